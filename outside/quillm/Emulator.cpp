/*
 * Runs the CPU on its own thread and lets other threads read and change the machine between
 * instructions. A call makes an Access, which counts itself as a waiter and ends the current
 * batch; the loop then parks until no waiter is left. A free turn of the loop delivers serial
 * events, executes a batch, looks for a changed display and slows down to the set speed. Handlers
 * called from the loop mostly run with the mutex released, so state is read again after they
 * return. Where both locks are taken, mutex_ comes before mapMutex_.
 */
#include "Emulator.h"

#include "SavedState.h"

#include <algorithm>

#ifdef QUILLM_FIRMWARE_SERVICES
#include "FirmwareServices.h"
#endif

namespace quillm {
namespace {

// Instructions per turn of the loop when the speed is not limited.
constexpr uint64_t Batch = 1 << 16;
// How often a running emulator looks for a changed display.
constexpr auto FramePeriod = std::chrono::milliseconds(16);
constexpr uint32_t MaxLog = 1u << 16;
// Clock ticks per CPU cycle in the cycle registers.
constexpr uint64_t TicksPerCycle = 4;

// PC, D0, D1 and the bank values taken from C are cut to these 20 bits.
constexpr uint64_t mask20 = 0xFFFFF;

uint32_t statusWord(const corvid::CpuState& s) {
    return uint32_t(s.p & 0xF) | uint32_t(s.hst & 0xF) << QM_STATUS_HST_SHIFT |
           (s.inInterrupt ? QM_STATUS_IN_INTERRUPT : 0) | (s.carry ? QM_STATUS_CARRY : 0) |
           (s.decimal ? QM_STATUS_DECIMAL : 0) | (s.interruptsEnabled ? QM_STATUS_INT_ENABLE : 0) |
           uint32_t(s.st) << QM_STATUS_ST_SHIFT;
}

// The inverse of statusWord: both must agree on the layout, or a status read and written back
// would change the CPU.
void setStatusWord(corvid::CpuState& s, uint32_t v) {
    s.p = uint8_t(v & QM_STATUS_P_MASK);
    s.hst = uint8_t(v >> QM_STATUS_HST_SHIFT & 0xF);
    s.inInterrupt = v & QM_STATUS_IN_INTERRUPT;
    s.carry = v & QM_STATUS_CARRY;
    s.decimal = v & QM_STATUS_DECIMAL;
    s.interruptsEnabled = v & QM_STATUS_INT_ENABLE;
    s.st = uint16_t(v >> QM_STATUS_ST_SHIFT);
}

// Registers come as low/high index pairs, so the distance from A_LO halved picks the register:
// A_LO + 2 gives 1, which is B. Callers check the range first, since the default case indexes the
// array unchecked.
uint64_t* wide(corvid::CpuState& s, int32_t index) {
    switch ((index - QM_REG_A_LO) / 2) {
    case 0: return &s.a;
    case 1: return &s.b;
    case 2: return &s.c;
    case 3: return &s.d;
    default: return &s.r[size_t((index - QM_REG_R0_LO) / 2)];
    }
}

// One register by its index (with the emulator's lock held).
inline uint32_t registerValue(corvid::CpuState& s, const ModuleMap& map, int32_t index) {
    switch (index) {
    case QM_REG_PC: return s.pc;
    case QM_REG_D0: return s.d0;
    case QM_REG_D1: return s.d1;
    case QM_REG_STATUS: return statusWord(s);
    case QM_REG_V1: return map.v1();
    case QM_REG_V2: return map.v2();
    case QM_REG_RSTK_INDEX: return s.rstk.top;
    // The tick count is split over two registers: 0x40000000 cycles are 0x100000000 ticks, so the
    // low half reads 0 and the high half 1.
    case QM_REG_CYCLES_LO: return uint32_t(s.cycles * TicksPerCycle);
    case QM_REG_CYCLES_HI: return uint32_t((s.cycles * TicksPerCycle) >> 32);
    default: break;
    }
    if (index >= QM_REG_A_LO && index <= QM_REG_R4_HI) {
        uint64_t v = *wide(s, index & ~1);
        return uint32_t((index & 1) ? v >> 32 : v);
    }
    if (index >= QM_REG_RSTK_0 && index < QM_REG_RSTK_0 + corvid::ReturnStackDepth)
        return s.rstk.ring[size_t(index - QM_REG_RSTK_0)];
    return 0;
}

} // namespace

Emulator::Access::Access(Emulator& e) : e_(e) {
    if (e_.lockHeldHere())
        return;   // code 0's handler: the lock is held for it
    // Counted before asking for the mutex: a loop that sees a waiter parks on yield_ instead of
    // going on with the next batch, so the caller is not starved.
    e_.waiters_.fetch_add(1);
    e_.attention_.store(true, std::memory_order_relaxed);
    lock_ = std::unique_lock<std::mutex>(e_.mutex_);
    // Dropped only with the mutex held. The loop needs that mutex to leave its wait, so it cannot
    // run on before this access ends.
    e_.waiters_.fetch_sub(1);
}

// Called with the lock held. On the emulator thread it must not wait, because the handler would be
// waiting for its own end.
void Emulator::Access::waitForHandlers() {
    if (e_.onEmulatorThread())
        return;   // a handler itself (or a callback) calls
    e_.handlerDone_.wait(lock_, [this] { return e_.handlersRunning_ == 0; });
}

// Wakes the parked loop, which checks the waiter count again. Without this notification it would
// stay parked after the last caller left.
Emulator::Access::~Access() {
    if (!lock_.owns_lock())
        return;
    lock_.unlock();
    e_.yield_.notify_all();
}

Emulator::Lock Emulator::lockHere() {
    if (lockHeldByHandler_)
        return Lock(mutex_, std::defer_lock);
    return Lock(mutex_);
}

Emulator::Emulator() {
    installServices();
    cpu_.reset();
    io_.setHold(true);
    // Started last, because the thread uses the services, CPU and keyboard state set up above. The
    // machine begins halted, so nothing executes before run() or step().
    loop_.start([this] { threadMain(); });
}

Emulator::~Emulator() { shutdown(); }

// The access must end before the join, since the thread needs the mutex to see quit_. Both
// conditions are notified because the loop may be sleeping on either.
void Emulator::shutdown() {
    {
        Access access(*this);
        quit_ = true;
    }
    signal();
    yield_.notify_all();
    loop_.join();
}

void Emulator::installServices() {
#ifdef QUILLM_FIRMWARE_SERVICES
    firmware::installFirmwareServices(services_);
#endif
    // The banks are the module map's: it remaps the bus when they change.
    services_.set(corvid::ServiceSetV1, [this](corvid::Cpu& cpu) {
        std::lock_guard<std::mutex> mapLock(mapMutex_);
        // Each of the two services changes one bank and passes the other one back unchanged.
        map_.setBanks(uint32_t(cpu.state.c & mask20), map_.v2());
        return corvid::ServiceResult::Continue;
    });
    services_.set(corvid::ServiceSetV2, [this](corvid::Cpu& cpu) {
        std::lock_guard<std::mutex> mapLock(mapMutex_);
        map_.setBanks(map_.v1(), uint32_t(cpu.state.c & mask20));
        return corvid::ServiceResult::Continue;
    });
    services_.set(corvid::ServiceGetBanks, [this](corvid::Cpu& cpu) {
        // Only the low 20 bits of A and C are replaced; the upper 44 keep their contents.
        cpu.state.a = (cpu.state.a & ~mask20) | map_.v1();
        cpu.state.c = (cpu.state.c & ~mask20) | map_.v2();
        return corvid::ServiceResult::Continue;
    });
    // Services run inside the loop with the mutex held: the serial events
    // wait until the batch ends.
    services_.set(ServiceSerialSend, [this](corvid::Cpu& cpu) {
        serialEvents_.emplace_back(QM_SERIAL_SENT, uint32_t(cpu.state.a & 0xFF));
        // Ends the batch, so that deliverSerial hands the event over on the next turn of the loop.
        attention_.store(true, std::memory_order_relaxed);
        return corvid::ServiceResult::Continue;
    });
    services_.set(ServiceSerialReceive, [this](corvid::Cpu& cpu) {
        cpu.state.carry = !received_;
        if (received_) {
            cpu.state.c = (cpu.state.c & ~uint64_t(0xFF)) | receivedByte_;
            received_ = false;
            // The one-byte receiver is empty again, so serialSend accepts another byte from here
            // on.
            serialEvents_.emplace_back(QM_SERIAL_READY, 0);
            attention_.store(true, std::memory_order_relaxed);
        }
        return corvid::ServiceResult::Continue;
    });
}

// The flag ends a batch under way and the notification ends a sleep; the caller does not know
// which of the two the loop is in.
void Emulator::signal() {
    attention_.store(true, std::memory_order_relaxed);
    wake_.notify_all();
}

void Emulator::threadMain() {
    // Stored before any handler can run, because onEmulatorThread compares against it.
    threadId_.store(std::this_thread::get_id());
    Lock lock(mutex_);
    for (;;) {
        if (quit_)
            return;
        if (waiters_.load() > 0) {
            yield_.wait(lock, [this] { return waiters_.load() == 0 || quit_; });
            continue;
        }
        // Cleared before the work of this turn, so a request that arrives from now on sets it
        // again and is not lost.
        attention_.store(false, std::memory_order_relaxed);
        deliverSerial(lock);
        // Delivering events releases the lock, so a caller or a shutdown may have come in
        // meanwhile.
        if (quit_ || waiters_.load() > 0)
            continue;
        if (halted_ || cpu_.asleep) {
            maybeFrame(lock, true);
            // The display handler also runs without the lock. Whatever it or another thread asked
            // for must be handled before the loop goes to sleep.
            if (quit_ || waiters_.load() > 0 || attention_.load(std::memory_order_relaxed))
                continue;
            wake_.wait_for(lock, std::chrono::milliseconds(cpu_.asleep && !halted_ ? 20 : 100));
            continue;
        }
        uint64_t cycles = cpu_.state.cycles;
        uint64_t budget = Batch;
        // The speed is in cycles per millisecond: 4000 gives 1000 instructions, about 8000 cycles
        // or 2 ms. The lower bound of 16 keeps very low speeds from getting an empty batch.
        if (speed_ != QM_SPEED_UNLIMITED)
            budget = std::clamp<uint64_t>(speed_ / 4, 16, Batch);   // ~2 ms of cycles, at ~8 per instruction
        runBatch(lock, budget);
        maybeFrame(lock, false);
        if (speed_ != QM_SPEED_UNLIMITED && !halted_)
            throttle(lock, cycles);
    }
}

void Emulator::runBatch(Lock& lock, uint64_t budget) {
    // The core's run loop with this emulator's checks compiled in: marks in
    // the image bytes, the log, and the debugging codes only when a
    // debugging handler is set. Every hook is called with the log put back
    // (the handler may step or resize it).
    struct Hooks final : corvid::RunHooks {
        Emulator& e;
        Lock& lock;
        Hooks(Emulator& e, Lock& lock) : e(e), lock(lock) {
            markPages = e.map_.markPages().data();
            markBit = QM_BREAKPOINT_MARK;
            marksOn = e.breakpointHandler_ != nullptr;
        }
        // The handler is tested again here, since a handler called earlier in the same batch may
        // have removed it.
        bool atMark() override { return e.breakpointHandler_ && e.breakpointHit(lock); }
        bool afterHardBreak() override {
            // A break instruction stops like a mark (the handler decides),
            // after itself.
            if (!e.breakpointHandler_) {
                e.halted_ = true;
                return true;
            }
            const bool end = e.breakpointHit(lock);
            // The break instruction has already run and PC is past it. Left set, the flag would
            // make the next run() skip a mark on the following instruction.
            e.stoppedAtMark_ = false;
            return end;
        }
        // Code 1 is not raised when code 0 has already ended the batch.
        bool afterKalAdvance() override { return e.raise(lock, 0) || e.raise(lock, 1); }
        bool afterPush() override { return e.raise(lock, 2); }
    } hooks(*this, lock);
    // Taken over and cleared, so the permission to pass a mark holds for one instruction and not
    // for later batches.
    const bool skip = skipMark_;
    skipMark_ = false;
    const corvid::RunResult result =
        corvid::runWithHooks(cpu_, log_, hooks, debuggingHandler_ != nullptr, budget, skip, attention_);
    skipMark_ = skipMark_ || (skip && result.executed == 0);   // a batch ended before the resumed mark ran
    executed_.fetch_add(result.executed, std::memory_order_relaxed);
}

bool Emulator::breakpointHit(Lock& lock) {
    // Copied while the lock is held, because another thread may replace the handler once it is
    // released.
    QMBreakpointHandler handler = breakpointHandler_;
    // The running batch adds its own count only when it ends, so a difference after the call comes
    // from instructions executed on a handler's or another thread's request.
    uint64_t before = executed_.load(std::memory_order_relaxed);
    uint32_t pc = cpu_.state.pc;
    ++handlersRunning_;
    lock.unlock();
    handler();
    lock.lock();
    --handlersRunning_;
    handlerDone_.notify_all();
    // Both tests are needed: an instruction that jumps to itself leaves PC as it was but raises
    // the count, while setting PC moves the CPU without executing anything.
    bool moved = executed_.load(std::memory_order_relaxed) != before || cpu_.state.pc != pc;
    if (halted_ || quit_) {
        // Remembered for run(), which then executes the marked instruction instead of stopping at
        // it again.
        stoppedAtMark_ = !moved;
        return true;
    }
    // Moved: the handler stepped, start over at the new PC. Else the marked
    // instruction runs now, without calling the handler again.
    return moved;
}

bool Emulator::raise(Lock& lock, int32_t code) {
    QMDebuggingHackHandler handler = debuggingHandler_;
    // A code nobody wants costs no handover of the lock.
    if (!handler || code >= 32 || !(debuggingCodes_ >> code & 1))
        return false;
    if (code == 0) {
        // The KAL step, the most frequent code by far: the handler keeps the
        // lock, so that neither this handover nor its own calls cost a lock.
        // Nobody can see it under way, so nobody waits for its end.
        lockHeldByHandler_ = true;
        handler(code);
        lockHeldByHandler_ = false;
    } else {
        ++handlersRunning_;
        lock.unlock();
        handler(code);
        lock.lock();
        --handlersRunning_;
        handlerDone_.notify_all();
    }
    // A replaced or removed handler ends the batch too, because the batch was started with the
    // debugging hooks chosen for the old one.
    return halted_ || quit_ || debuggingHandler_ != handler;
}

// Needs the lock. The sleep test follows the interrupt, so it sees the state that taking it left.
// A CPU still asleep executes nothing, and its log, count and mark flags stay as they are.
void Emulator::stepLocked() {
    if (cpu_.interruptPending())
        cpu_.takeInterrupt();
    if (cpu_.asleep)
        return;
    log_.push(cpu_.state.pc);
    cpu_.step();
    executed_.fetch_add(1, std::memory_order_relaxed);
    skipMark_ = stoppedAtMark_ = false;
}

void Emulator::deliverSerial(Lock& lock) {
    if (serialEvents_.empty())
        return;
    QMSerialHandler handler = serialHandler_;
    std::vector<std::pair<int32_t, uint32_t>> events;
    // The events are moved out before the lock is released, so a service run on behalf of a
    // handler can queue new ones without disturbing this loop. They go out on a later turn.
    // Without a handler the events are dropped.
    events.swap(serialEvents_);
    if (!handler)
        return;
    lock.unlock();
    for (auto [code, value] : events)
        handler(code, value);
    lock.lock();
}

// With `now` set, the frame period is ignored. The loop does this when the CPU stands still, as
// its own sleep already spaces the checks.
void Emulator::maybeFrame(Lock& lock, bool now) {
    QMDisplayHandler handler = displayHandler_;
    if (!handler)
        return;
    Clock::time_point t = Clock::now();
    if (!now && t - lastFrameCheck_ < FramePeriod)
        return;
    lastFrameCheck_ = t;
    std::array<uint8_t, corvid::DisplayNibbles> memory;
    // The display is copied first, so the comparison, the drawing and the remembered picture all
    // use the same contents.
    for (uint32_t i = 0; i < corvid::DisplayNibbles; ++i)
        memory[i] = bus_.read(corvid::DisplayBase + i);
    if (memory == shown_ && !frameWanted_)
        return;
    uint8_t* frame = frames_.take();
    if (!frame)
        return;   // every frame is out: try again at the next check
    drawFrame(frame, displayWidth_, displayHeight_, corvid::DisplayWidth, corvid::DisplayHeight,
              corvid::DisplayRowNibbles, [&](uint32_t offset) { return memory[offset]; });
    // Recorded before the lock is released: a handler that sets a new display size sets
    // frameWanted_ again, and clearing it afterwards would lose that request.
    shown_ = memory;
    frameWanted_ = false;
    lock.unlock();
    handler(frame, 0, FramePool::Stride);
    lock.lock();
}

void Emulator::throttle(Lock& lock, uint64_t cyclesBefore) {
    Clock::time_point t = Clock::now();
    // Pacing restarts when it was cleared and after a second, so a long delay is not made up by a
    // burst at full speed.
    if (paceStart_ == Clock::time_point{} || t - paceStart_ > std::chrono::seconds(1)) {
        paceStart_ = t;
        paceCycles_ = cyclesBefore;
    }
    // Seconds the cycles since paceStart_ should have taken. At speed 4000, 8000 cycles are due
    // 0.002 s after the start; if 0.5 ms have passed, the wait is 1.5 ms.
    double due = double(cpu_.state.cycles - paceCycles_) / (double(speed_) * 1000.0);
    auto ahead = std::chrono::duration<double>(due) - (t - paceStart_);
    // The wait releases the mutex, so callers get in. One that ends early costs no accuracy,
    // because the next batch is measured from the same start.
    if (ahead > std::chrono::duration<double>(0))
        wake_.wait_for(lock, std::min<std::chrono::duration<double>>(ahead, std::chrono::milliseconds(20)));
}

void Emulator::run() {
    Access access(*this);
    // A call while the machine already runs leaves the mark flags and the pacing alone.
    if (halted_) {
        halted_ = false;
        // Resuming where the handler stopped at a mark executes that
        // instruction; a mark reached by a step since stops the run.
        skipMark_ = stoppedAtMark_;
        stoppedAtMark_ = false;
        // Forces new pacing, so the time spent halted does not count as time to catch up.
        paceStart_ = {};
    }
    wake_.notify_all();
}

void Emulator::stop() {
    Access access(*this);
    halted_ = true;
    // A handler under way may still step: the CPU is still once it is done.
    access.waitForHandlers();
}

void Emulator::step() {
    Access access(*this);
    // Stepping a running machine also halts it; run() is needed to go on.
    halted_ = true;
    stepLocked();
}

// Leaves halted_ alone: a running machine goes on from the reset state, a halted one stays halted.
void Emulator::reset() {
    Access access(*this);
    cpu_.reset();
    io_ = corvid::Io{};
    // Typed keys arrive however little time the thread gets (see Io::setHold).
    io_.setHold(true);
    {
        std::lock_guard<std::mutex> mapLock(mapMutex_);
        map_.powerOn();
    }
    skipMark_ = stoppedAtMark_ = false;
    frameWanted_ = true;
}

bool Emulator::configure(int32_t id, uint32_t value) {
    Access access(*this);
    if (id == QM_CONFIG_SPEED) {
        // throttle divides by the speed, so zero is refused.
        if (value == 0)
            return false;
        speed_ = value;
        paceStart_ = {};
        wake_.notify_all();
        return true;
    }
    if (id == QM_CONFIG_MODEL && value <= 1) {
        model_ = uint8_t(value);
        return true;
    }
    return false;
}

uint32_t Emulator::getRegister(int32_t index) {
    Access access(*this);
    return registerValue(cpu_.state, map_, index);
}

void Emulator::getRegisters(const int32_t* indices, uint32_t* values, uint32_t count) {
    auto read = [&] {
        if (count <= 16) {
            for (uint32_t i = 0; i < count; ++i)
                values[i] = registerValue(cpu_.state, map_, indices[i]);
            return;
        }
        // Many at once (a whole register block): every register once, then
        // picked by index.
        constexpr uint32_t Indices = QM_REG_CYCLES_HI + 1;
        const corvid::CpuState& st = cpu_.state;
        // Starts as zeros, so an index that nothing below fills reads 0, as in registerValue.
        uint32_t all[Indices] = {};
        all[QM_REG_PC] = st.pc;
        all[QM_REG_D0] = st.d0;
        all[QM_REG_D1] = st.d1;
        // The order must follow the register indices, because entry i lands at A_LO + 2 * i.
        const uint64_t pairs[9] = {st.a, st.b, st.c, st.d, st.r[0], st.r[1], st.r[2], st.r[3], st.r[4]};
        for (int i = 0; i < 9; ++i) {
            all[QM_REG_A_LO + 2 * i] = uint32_t(pairs[i]);
            all[QM_REG_A_HI + 2 * i] = uint32_t(pairs[i] >> 32);
        }
        all[QM_REG_STATUS] = statusWord(st);
        all[QM_REG_V1] = map_.v1();
        all[QM_REG_V2] = map_.v2();
        all[QM_REG_RSTK_INDEX] = st.rstk.top;
        for (int i = 0; i < corvid::ReturnStackDepth; ++i)
            all[QM_REG_RSTK_0 + i] = st.rstk.ring[size_t(i)];
        all[QM_REG_CYCLES_LO] = uint32_t(st.cycles * TicksPerCycle);
        all[QM_REG_CYCLES_HI] = uint32_t((st.cycles * TicksPerCycle) >> 32);
        // The cast turns a negative index into a huge one: -1 becomes 0xFFFFFFFF, fails the bound
        // and reads 0.
        for (uint32_t i = 0; i < count; ++i)
            values[i] = uint32_t(indices[i]) < Indices ? all[indices[i]] : 0;
    };
    if (onEmulatorThread()) {
        // A handler, which the loop waits for: asking the loop for a pause
        // would only end its batch.
        Lock lock = lockHere();
        read();
        return;
    }
    Access access(*this);
    read();
}


void Emulator::setRegister(int32_t index, uint32_t value) {
    Access access(*this);
    corvid::CpuState& s = cpu_.state;
    switch (index) {
    // A new PC ends the stop at the old mark, so a mark at the new address stops the next run.
    case QM_REG_PC: s.pc = value & mask20; skipMark_ = stoppedAtMark_ = false; return;
    case QM_REG_D0: s.d0 = value & mask20; return;
    case QM_REG_D1: s.d1 = value & mask20; return;
    case QM_REG_STATUS: setStatusWord(s, value); return;
    case QM_REG_V1:
    case QM_REG_V2: {
        std::lock_guard<std::mutex> mapLock(mapMutex_);
        map_.setBanks(index == QM_REG_V1 ? value : map_.v1(), index == QM_REG_V2 ? value : map_.v2());
        return;
    }
    // The mask wraps the index into the ring, which relies on a depth that is a power of two.
    case QM_REG_RSTK_INDEX: s.rstk.top = value & (corvid::ReturnStackDepth - 1); return;
    case QM_REG_CYCLES_LO:
    case QM_REG_CYCLES_HI: {
        uint64_t ticks = s.cycles * TicksPerCycle;
        ticks = index == QM_REG_CYCLES_LO ? (ticks & ~uint64_t(0xFFFFFFFF)) | value
                                          : (ticks & 0xFFFFFFFF) | uint64_t(value) << 32;
        // Rounds down to whole cycles: a low half of 7 ticks is stored as 1 cycle and reads back
        // as 4.
        s.cycles = ticks / TicksPerCycle;
        return;
    }
    default: break;
    }
    if (index >= QM_REG_A_LO && index <= QM_REG_R4_HI) {
        uint64_t& r = *wide(s, index & ~1);
        r = (index & 1) ? (r & 0xFFFFFFFF) | uint64_t(value) << 32 : (r & ~uint64_t(0xFFFFFFFF)) | value;
        return;
    }
    if (index >= QM_REG_RSTK_0 && index < QM_REG_RSTK_0 + corvid::ReturnStackDepth)
        s.rstk.ring[size_t(index - QM_REG_RSTK_0)] = value;
}

uint32_t Emulator::saveState(void* buffer, uint32_t size) {
    Access access(*this);
    MachineState state{cpu_.state, cpu_.asleep, io_.out(), model_, map_.config()};
    return uint32_t(quillm::saveState(state, static_cast<uint8_t*>(buffer), size));
}

bool Emulator::restoreState(const void* buffer, uint32_t size) {
    // Decoded before the lock is taken and before anything changes, so a buffer that is refused
    // leaves the machine as it was.
    std::optional<MachineState> state = loadState(static_cast<const uint8_t*>(buffer), size);
    if (!state)
        return false;
    Access access(*this);
    cpu_.state = state->cpu;
    cpu_.asleep = state->asleep;
    io_.setOut(state->outLines);
    // Keys held for the firmware of the state that is replaced are over.
    io_.endHolds();
    model_ = state->model;
    {
        std::lock_guard<std::mutex> mapLock(mapMutex_);
        map_.setConfig(state->bus);
    }
    skipMark_ = stoppedAtMark_ = false;
    frameWanted_ = true;
    return true;
}

// Bit 15 is the ON key, whatever the line, though the line must still be in range. Other bits
// become a mask within the line: bit 3 gives 8.
void Emulator::setKey(int32_t line, int32_t bit, bool press) {
    if (bit < 0 || bit > 15 || line < 0 || line >= corvid::Io::OutLines)
        return;
    {
        Access access(*this);
        bool down = bit == 15 ? io_.setOnKey(press) : io_.setKey(uint32_t(line), 1u << bit, press);
        if (down)
            cpu_.wake();
    }
    // Access does not notify wake_, so without this a sleeping loop would notice the key only when
    // its timed wait ends.
    signal();
}

bool Emulator::keysWaiting() {
    Access access(*this);
    return io_.keysWaiting();
}

uint32_t Emulator::annunciators() {
    Access access(*this);
    // Two nibbles, low one first, cut to six bits: 5 and C make 0xC5, which gives 0x05.
    return (bus_.read(corvid::DisplayAnnunciators) | uint32_t(bus_.read(corvid::DisplayAnnunciators + 1)) << 4) &
           0x3F;
}

void Emulator::setBreakpointHandler(QMBreakpointHandler handler) {
    Access access(*this);
    breakpointHandler_ = handler;
}

void Emulator::setDebuggingHandler(QMDebuggingHackHandler handler) {
    Access access(*this);
    debuggingHandler_ = handler;
    // A new handler starts with all codes on, so setDebuggingCodes must be called after this, not
    // before.
    debuggingCodes_ = ~0u;
}

void Emulator::setDebuggingCodes(uint32_t mask) {
    Access access(*this);
    debuggingCodes_ = mask;
}

void Emulator::configureLog(int32_t id, uint32_t count) {
    if (id != 1 || count == 0 || count > MaxLog)
        return;
    Access access(*this);
    log_.resize(count);
}

uint32_t Emulator::readLog(uint32_t* buffer, uint32_t count) {
    if (!buffer)
        return 0;
    Access access(*this);
    std::vector<uint32_t> all(log_.capacity());
    log_.copyOldestFirst(all.data());
    // Fewer than the whole log means the newest entries, still oldest first: 10 of 256 are entries
    // 246 to 255. The buffer must have room for the smaller of count and the log's size.
    uint32_t n = std::min<uint32_t>(count, uint32_t(all.size()));
    std::copy(all.end() - n, all.end(), buffer);
    return n;
}

void Emulator::setModule(int32_t id, uint8_t* image, uint32_t mask) {
    Access access(*this);
    std::lock_guard<std::mutex> mapLock(mapMutex_);
    map_.attach(id, image, mask);
}

uint32_t Emulator::translate(uint32_t address, int32_t* id) {
    // The map's own lock: the helper library translates every nibble it
    // reads, and the CPU need not pause for that. Code 0's handler holds the
    // machine's lock, without which the map does not change.
    std::unique_lock<std::mutex> mapLock(mapMutex_, std::defer_lock);
    if (!lockHeldHere())
        mapLock.lock();
    ModuleMap::Where w = map_.translate(address);
    if (id)
        *id = w.id;
    // Offset 0 can also be a valid answer, so a caller that must tell the two apart has to ask for
    // the id.
    return w.id == QM_MODULE_NONE ? 0 : w.offset;
}

void Emulator::memoryReset() {
    Access access(*this);
    std::lock_guard<std::mutex> mapLock(mapMutex_);
    map_.unconfigure();
}

void Emulator::memoryConfig(uint32_t value) {
    Access access(*this);
    std::lock_guard<std::mutex> mapLock(mapMutex_);
    map_.configure(value);
}

// Calls the routine as a subroutine and steps it here with the lock held. No marks are checked and
// no debugging codes raised on the way.
bool Emulator::executeRoutine(uint32_t address) {
    Access access(*this);
    corvid::CpuState& s = cpu_.state;
    const uint32_t back = s.pc;
    s.rstk.push(back);
    // The stack index expected once the pushed address has been popped. Testing it along with PC
    // keeps a routine that merely passes through the return address at another depth from ending
    // early.
    const uint32_t level = (s.rstk.top + 1) & (corvid::ReturnStackDepth - 1);
    s.pc = address & mask20;
    bool wasAsleep = cpu_.asleep;
    cpu_.asleep = false;
    // Gives up when the routine puts the CPU to sleep or after 16777216 instructions. PC and the
    // return stack then stay where the routine left them.
    for (uint64_t n = 0; n < RoutineBudget && !cpu_.asleep; ++n) {
        log_.push(s.pc);
        cpu_.step();
        executed_.fetch_add(1, std::memory_order_relaxed);
        if (s.rstk.top == level && s.pc == back) {
            cpu_.asleep = wasAsleep;
            skipMark_ = stoppedAtMark_ = false;
            return true;
        }
    }
    cpu_.asleep = wasAsleep;
    return false;
}

void Emulator::setDisplaySize(int32_t width, int32_t height) {
    Access access(*this);
    displayWidth_ = std::clamp(width, 1, FramePool::MaxWidth);
    displayHeight_ = std::clamp(height, 1, FramePool::MaxHeight);
    frameWanted_ = true;
}

void Emulator::setDisplayHandler(QMDisplayHandler handler) {
    {
        Access access(*this);
        displayHandler_ = handler;
        frameWanted_ = true;
    }
    // Gets a halted or sleeping loop to draw the first frame at once instead of after its timed
    // wait.
    signal();
}

void Emulator::discardFrame(const uint8_t* frame) { frames_.giveBack(frame); }

void Emulator::setSerialHandler(QMSerialHandler handler) {
    {
        Access access(*this);
        serialHandler_ = handler;
    }
    // Called on the caller's own thread, after the lock is released, to announce the port number
    // that serialSend requires.
    if (handler)
        handler(QM_SERIAL_PORT, SerialPort);
}

// The receiver holds one byte. While the firmware has not read it, further bytes are refused with
// false, and the sender can try again after QM_SERIAL_READY.
bool Emulator::serialSend(int32_t port, uint32_t byte) {
    Access access(*this);
    if (port != SerialPort || received_)
        return false;
    received_ = true;
    receivedByte_ = uint8_t(byte);
    return true;
}

} // namespace quillm
