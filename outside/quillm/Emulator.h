// The second emulator: one Corvid CPU on the shared core, its memory the
// host's images (ModuleMap), run on a thread of its own. quillm.h says what
// callers rely on; this class does it, one instance per library.
//
// Locking: one mutex guards the machine. The run loop holds it while it
// executes and lets callers in between instructions (the attention flag
// ends a batch at once). Every handler but that of debugging code 0 is
// called with the mutex released, so handlers may call back into the
// library. Code 0 (the KAL step, once per object of the inner loop) keeps
// it: other threads' calls wait until that handler returns, and its own
// calls take no lock. The module map has a second lock of its own, so that
// translating an address never pauses the CPU.
#pragma once

#include "Cpu.h"
#include "FramePool.h"
#include "LoopThread.h"
#include "Machine.h"
#include "RunHooks.h"
#include "ModuleMap.h"
#include "quillm.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace quillm {

class Emulator {
public:
    Emulator();
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;
    // Ends the thread; afterwards nothing runs and no handler is called.
    void shutdown();

    void run();
    void stop();
    void step();
    void reset();
    bool configure(int32_t id, uint32_t value);

    uint32_t getRegister(int32_t index);
    void getRegisters(const int32_t* indices, uint32_t* values, uint32_t count);
    void setRegister(int32_t index, uint32_t value);
    uint32_t saveState(void* buffer, uint32_t size);
    bool restoreState(const void* buffer, uint32_t size);

    void setKey(int32_t line, int32_t bit, bool press);
    // Whether a key still waits to be read by the firmware (see Io::keysWaiting).
    bool keysWaiting();
    uint32_t annunciators();

    void setBreakpointHandler(QMBreakpointHandler handler);
    void setDebuggingHandler(QMDebuggingHackHandler handler);
    void setDebuggingCodes(uint32_t mask);
    void configureLog(int32_t id, uint32_t count);
    uint32_t readLog(uint32_t* buffer, uint32_t count);

    void setModule(int32_t id, uint8_t* image, uint32_t mask);
    uint32_t translate(uint32_t address, int32_t* id);
    void memoryReset();
    void memoryConfig(uint32_t value);
    bool executeRoutine(uint32_t address);

    void setDisplaySize(int32_t width, int32_t height);
    void setDisplayHandler(QMDisplayHandler handler);
    void discardFrame(const uint8_t* frame);

    void setSerialHandler(QMSerialHandler handler);
    bool serialSend(int32_t port, uint32_t byte);

    // Instructions executed so far (benchmarks and tests of this library).
    uint64_t instructionCount() const { return executed_.load(std::memory_order_relaxed); }

    static constexpr int32_t SerialPort = 1;
    // Firmware services of this emulator's serial port (80811s).
    static constexpr int ServiceSerialSend = 11;      // sends A.B
    static constexpr int ServiceSerialReceive = 12;   // C.B := the byte received, carry clear; carry set: none
    // Bound of QMExecuteRoutine, in instructions.
    static constexpr uint64_t RoutineBudget = 1u << 24;

private:
    class Access {
    public:
        explicit Access(Emulator& e);
        ~Access();
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;

        // Waits, the lock released meanwhile, until no breakpoint or
        // debugging handler runs on the emulator thread.
        void waitForHandlers();

    private:
        Emulator& e_;
        std::unique_lock<std::mutex> lock_;
    };
    using Lock = std::unique_lock<std::mutex>;
    using Clock = std::chrono::steady_clock;

    bool onEmulatorThread() const { return std::this_thread::get_id() == threadId_.load(std::memory_order_relaxed); }
    // A call from code 0's handler, which holds the lock already. Any other
    // thread reads no further than the thread test.
    bool lockHeldHere() const { return onEmulatorThread() && lockHeldByHandler_; }
    // On the emulator thread: the lock, or none when code 0's handler holds it.
    Lock lockHere();

    void threadMain();
    void signal();
    void runBatch(Lock& lock, uint64_t budget);
    // Calls the breakpoint handler at a mark; answers true when the batch
    // must end (halted, or the handler moved the CPU on).
    bool breakpointHit(Lock& lock);
    // Raises debugging code `code`; answers true when the batch must end.
    bool raise(Lock& lock, int32_t code);
    void stepLocked();
    void deliverSerial(Lock& lock);
    void maybeFrame(Lock& lock, bool now);
    void throttle(Lock& lock, uint64_t cyclesBefore);
    void installServices();

    corvid::Bus bus_;
    corvid::Io io_;
    corvid::ServiceTable services_;
    corvid::Cpu cpu_{bus_, io_, services_};
    ModuleMap map_{bus_};
    corvid::History log_{256};   // the instruction log
    FramePool frames_;

    corvid::LoopThread loop_;
    std::mutex mutex_;
    // Guards the module map for QMTranslateAddress; whoever changes the map
    // holds mutex_ as well, so the run loop reads it under mutex_ alone.
    std::mutex mapMutex_;
    std::condition_variable wake_;
    std::condition_variable yield_;
    std::atomic<bool> attention_{false};
    std::atomic<int> waiters_{0};
    std::atomic<uint64_t> executed_{0};
    std::condition_variable handlerDone_;
    std::atomic<std::thread::id> threadId_{};
    // Written and read on the emulator thread only: code 0's handler runs
    // with the lock held.
    bool lockHeldByHandler_ = false;

    // Guarded by mutex_.
    bool halted_ = true;
    int handlersRunning_ = 0;     // breakpoint or debugging handler under way
    bool quit_ = false;
    bool skipMark_ = false;       // the next instruction runs whatever its mark
    bool stoppedAtMark_ = false;  // halted by the handler at the mark of PC, not moved since
    uint8_t model_ = 0;
    uint32_t speed_ = QM_SPEED_UNLIMITED;   // cycles per millisecond
    Clock::time_point paceStart_{};
    uint64_t paceCycles_ = 0;
    QMBreakpointHandler breakpointHandler_ = nullptr;
    QMDebuggingHackHandler debuggingHandler_ = nullptr;
    uint32_t debuggingCodes_ = ~0u;   // bit n: code n is raised
    QMDisplayHandler displayHandler_ = nullptr;
    QMSerialHandler serialHandler_ = nullptr;
    int displayWidth_ = 131, displayHeight_ = 64;
    bool frameWanted_ = true;   // the next check makes a frame even without a change
    Clock::time_point lastFrameCheck_{};
    std::array<uint8_t, corvid::DisplayNibbles> shown_{};
    // Serial events (code, value) not yet handed to the handler, oldest first.
    std::vector<std::pair<int32_t, uint32_t>> serialEvents_;
    bool received_ = false;       // the receiver holds a byte
    uint8_t receivedByte_ = 0;
};

} // namespace quillm
