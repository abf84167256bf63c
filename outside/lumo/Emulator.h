// The first emulator: one Corvid machine run on a thread of its own, halted
// and resumed through requests from any thread, reporting halts through the
// notify callback on its own thread.
//
// Halting rules (what the debugger relies on):
// - a breakpoint, a hard break, stop() and step() from outside the callback
//   halt the machine and call notify(false); so do stop() when already
//   halted and step() while running; every step() is carried out, also one
//   asked for before an earlier stop() was taken up; run(), stop() and
//   step() from outside the callback take effect in the order asked for, so
//   stop() then run() halts, notifies once and runs again;
// - D0=D0+5 with KAL notifications on halts and calls notify(true);
// - inside the callback step() executes one instruction at once, run()
//   resumes when the callback returns, stop() cancels such a resume;
// - other threads' calls wait while a KAL callback runs (it keeps the lock);
// - resuming on a breakpoint executes that instruction without a new hit;
// - after close (the window's close) the close callback runs once and no
//   callback comes afterwards.
#pragma once

#include "LoopThread.h"
#include "Machine.h"
#include "lumo.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumo {

// Where the debugger's object load puts an object: its nibble count (5
// nibbles) at ObjectInbox, the nibbles from ObjectInbox + 5, up to the
// display area. The firmware takes it from there and clears the count.
// An object loaded while the inbox is in use (the count not yet cleared, or
// the calculator busy) waits in a queue; the firmware asks for the next one
// with the native service ObjectInboxService once it has taken one, so no
// load is ever lost or overwritten.
constexpr uint32_t ObjectInbox = 0xE0000;
constexpr uint32_t ObjectInboxEnd = 0xFF000;
constexpr int ObjectInboxService = 3;
constexpr size_t MaxWaitingObjects = 64;


class Emulator {
public:
    // rom: the image, one nibble per byte; ram: empty or exactly
    // corvid::Bus::RamSize nibbles. When ramFile is not empty, RAM is saved
    // there once the emulator ends (closed or shut down).
    Emulator(std::vector<uint8_t> rom, const std::vector<uint8_t>& ram, bool startHalted,
             std::string ramFile = {});
    ~Emulator();
    // Ends the thread (joins it unless called on it); no callback afterwards.
    void shutdown();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void setCloseCallback(LumoCloseProc proc);
    // The library's own step when the window closes, on the emulator thread
    // before the close callback (set once, before the emulator runs).
    void setClosedHook(std::function<void()> hook);
    void setNotifyCallback(LumoNotifyProc proc);
    void setHistoryBuffer(uint32_t count, uint32_t* buffer);
    void fillHistoryBuffer();
    // The entry fillHistoryBuffer would write at buffer[index]; 0 without a
    // buffer or past its count.
    uint32_t historyEntry(uint32_t index);
    void enableKal(bool on);

    void run();
    void stop();
    void step();
    // Quit without joining (called on the emulator thread, from a callback).
    void requestQuit();
    // The window closed: the close callback runs once on the emulator thread.
    void requestClose();
    bool onEmulatorThread() const { return std::this_thread::get_id() == threadId_.load(); }
    // The emulator whose thread this is (nullptr on any other thread).
    static Emulator* ofThisThread();

    uint32_t getRegister(int id);
    // Several registers read together.
    void getRegisters(const int32_t* ids, uint32_t* values, uint32_t count);
    void setRegister(int id, uint32_t value);
    uint8_t getMem(uint32_t address);
    void setMem(uint32_t address, uint8_t nibble);
    void readMem(uint32_t address, uint8_t* out, uint32_t count);
    const uint8_t* rom(uint32_t& size) const;   // immutable while the emulator lives

    void setBreakpoint(uint32_t address, uint32_t kind, bool on);
    // False when the object cannot fit the inbox or too many wait already.
    bool loadObject(std::vector<uint8_t> nibbles);
    void simulateKey(bool press, uint32_t outLine, uint32_t inMask);
    void pressOn(bool press);
    void raiseKeyInterrupt();

    bool isRunning();
    bool isClosed();
    bool isAsleep();
    uint64_t instructionCount();

    // Whether the emulator goes on running once the requests waiting now are
    // carried out: the last of them is a run. Asked inside a notification,
    // it tells a halt that a later run already takes back.
    bool runWaiting();
    // Whether a typed key still waits to be read by the firmware (Io::keysWaiting).
    bool keysWaiting();
    // An object loaded is not taken yet: the inbox holds one, or more wait.
    bool objectWaiting();

private:
    enum class Request { Run, Stop, Step };
    // Appends a request, merging it into a run or stop just before it.
    void request(Request r);

    // Lets a caller in between two batches of the run loop.
    class Access {
    public:
        explicit Access(Emulator& e);
        ~Access();
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;

    private:
        Emulator& e_;
        std::unique_lock<std::mutex> lock_;
        bool fromLoopThread_;   // a callback: the loop waits for it anyway
    };

    void threadMain();
    // With the lock held (or on the emulator thread inside a run).
    void deliverWaitingObject();
    void writeInbox(const std::vector<uint8_t>& nibbles);
    void saveRam();   // with the lock held or the thread ended
    void runLoop();
    void notify(std::unique_lock<std::mutex>& lock, bool kal);
    void signal();   // a request arrived: wake or interrupt the loop
    // inCallback_ is written only on the emulator thread, so that thread may
    // read it without the lock; any other thread must not read it at all.
    bool inCallbackHere() const { return onEmulatorThread() && inCallback_.load(std::memory_order_relaxed); }
    // On the emulator thread: the lock, or none when a KAL callback holds it.
    std::unique_lock<std::mutex> lockHere();

    corvid::Machine machine_;
    corvid::LoopThread loop_;
    std::atomic<std::thread::id> threadId_{};     // set by the thread itself
    std::mutex mutex_;
    std::condition_variable wake_;       // requests for the loop
    std::condition_variable yield_;      // the loop waits here while callers hold the lock
    std::atomic<bool> attention_{false};
    std::atomic<int> waiters_{0};

    // Guarded by mutex_.
    bool halted_ = false;
    bool haltedForKal_ = false;   // the last halt was a KAL notification's
    // Run, stop and step as asked for from outside a callback, carried out
    // in that order (a run asked for right after a stop resumes once the
    // stop has been notified); adjacent runs, and adjacent stops, count once.
    std::deque<Request> requests_;
    bool closeRequest_ = false;
    bool quit_ = false;
    bool closed_ = false;
    std::atomic<bool> inCallback_{false};
    // Written and read on the emulator thread only: a KAL callback runs with
    // the lock held.
    bool lockHeldByCallback_ = false;
    std::function<void()> closedHook_;
    bool skipBreakpoint_ = false;
    uint64_t executed_ = 0;
    LumoCloseProc closeProc_ = nullptr;
    LumoNotifyProc notifyProc_ = nullptr;
    uint32_t* historyBuffer_ = nullptr;
    std::string ramFile_;
    bool ramSaved_ = false;
    std::vector<std::vector<uint8_t>> waitingObjects_;
    uint32_t inboxExtent_ = 0;   // nibbles of the last object written there
};

} // namespace lumo
