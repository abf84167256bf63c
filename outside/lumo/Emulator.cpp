#include "Emulator.h"

#include "ImageFiles.h"
#include "Registers.h"

#include <cstdio>

#ifdef LUMO_FIRMWARE_SERVICES
#include "FirmwareServices.h"
#endif

namespace lumo {
namespace {

// Instructions per turn of the loop; callers get in between two turns, and a
// stop request cuts a turn short.
constexpr uint64_t Batch = 1 << 16;

// Status word flags of this emulator (bits 8-11 of register 28).
const corvid::StatusLayout statusLayout{
    LUMO_STATUS_DECIMAL, LUMO_STATUS_CARRY, LUMO_STATUS_NOT_IN_INTERRUPT, LUMO_STATUS_INT_ENABLE};

} // namespace

Emulator::Access::Access(Emulator& e) : e_(e), fromLoopThread_(e.onEmulatorThread()) {
    // On the emulator thread (inside a callback) the loop is not running: the
    // lock alone keeps other callers out.
    if (fromLoopThread_) {
        lock_ = e_.lockHere();
        return;
    }
    e_.waiters_.fetch_add(1);
    e_.attention_.store(true, std::memory_order_relaxed);
    lock_ = std::unique_lock<std::mutex>(e_.mutex_);
    e_.waiters_.fetch_sub(1);
}

Emulator::Access::~Access() {
    if (lock_.owns_lock())
        lock_.unlock();
    if (!fromLoopThread_)
        e_.yield_.notify_all();
}

namespace {
// Initial-exec: the library is loaded with the program, and every call of a
// callback asks for it.
__attribute__((tls_model("initial-exec"))) thread_local Emulator* emulatorOfThisThread = nullptr;
} // namespace

Emulator* Emulator::ofThisThread() { return emulatorOfThisThread; }

std::unique_lock<std::mutex> Emulator::lockHere() {
    if (lockHeldByCallback_)
        return std::unique_lock<std::mutex>(mutex_, std::defer_lock);
    return std::unique_lock<std::mutex>(mutex_);
}

Emulator::Emulator(std::vector<uint8_t> rom, const std::vector<uint8_t>& ram, bool startHalted,
                   std::string ramFile)
    : ramFile_(std::move(ramFile)) {
    machine_.bus.setRom(std::move(rom));
    machine_.reset();
    // A typed key is held until the firmware has read it, so that keys typed
    // while this thread gets no time (a loaded machine, a halted emulator)
    // all arrive, in order (see Io::setHold).
    machine_.io.setHold(true);
#ifdef LUMO_FIRMWARE_SERVICES
    firmware::installFirmwareServices(machine_.services);
#endif
    // Runs inside machine_.run, on the emulator thread with mutex_ held.
    machine_.services.set(ObjectInboxService, [this](corvid::Cpu&) {
        deliverWaitingObject();
        return corvid::ServiceResult::Continue;
    });
    if (ram.size() == corvid::Bus::RamSize)
        std::copy(ram.begin(), ram.end(), machine_.bus.ram());
    halted_ = startHalted;
    loop_.start([this] { threadMain(); });
}

Emulator::~Emulator() { shutdown(); }

void Emulator::shutdown() {
    {
        Access access(*this);
        quit_ = true;
    }
    signal();
    yield_.notify_all();
    loop_.join([this] { saveRam(); });
}

void Emulator::saveRam() {
    if (ramFile_.empty() || ramSaved_)
        return;
    ramSaved_ = true;
    std::string why;
    if (!saveImageFile(ramFile_, machine_.bus.ram(), corvid::Bus::RamSize, why))
        std::fprintf(stderr, "lumo: cannot save RAM to %s: %s\n", ramFile_.c_str(), why.c_str());
}

void Emulator::requestQuit() {
    Access access(*this);
    quit_ = true;
}

void Emulator::signal() {
    attention_.store(true, std::memory_order_relaxed);
    wake_.notify_all();
}

void Emulator::threadMain() {
    emulatorOfThisThread = this;
    threadId_.store(std::this_thread::get_id());
    runLoop();
    threadId_.store(std::thread::id{});   // the id may be reused by a later thread
    emulatorOfThisThread = nullptr;
}

void Emulator::runLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (quit_)
            return;
        if (waiters_.load() > 0) {
            yield_.wait(lock, [this] { return waiters_.load() == 0 || quit_; });
            continue;
        }
        attention_.store(false, std::memory_order_relaxed);
        if (closeRequest_ && !closed_) {
            closeRequest_ = false;
            closed_ = true;
            halted_ = true;
            saveRam();
            // The caller's history buffer may go with the caller now.
            historyBuffer_ = nullptr;
            LumoCloseProc proc = closeProc_;
            std::function<void()> hook = closedHook_;
            lock.unlock();
            if (hook)
                hook();
            if (proc)
                proc();
            lock.lock();
            continue;
        }
        if (closed_) {
            wake_.wait(lock);
            continue;
        }
        if (!requests_.empty()) {
            // One at a time, in the order asked for: what comes right after a
            // stop (the debugger's next step, or a run) is not part of it.
            const Request r = requests_.front();
            requests_.pop_front();
            switch (r) {
            case Request::Run:
                if (halted_) {
                    halted_ = false;
                    // A KAL halt comes before the breakpoint at PC was looked
                    // at: only a run from another stop goes past it.
                    skipBreakpoint_ = !haltedForKal_;
                }
                break;
            case Request::Stop:
                halted_ = true;
                haltedForKal_ = false;
                machine_.cancelPendingKal();
                notify(lock, false);
                break;
            case Request::Step:
                if (halted_) {
                    machine_.stepOne();
                    ++executed_;
                }
                halted_ = true;
                haltedForKal_ = false;
                notify(lock, false);
                break;
            }
            continue;
        }
        if (halted_ || machine_.cpu.asleep) {
            wake_.wait(lock);
            continue;
        }
        corvid::RunResult result = machine_.run(Batch, skipBreakpoint_, &attention_);
        executed_ += result.executed;
        if (result.executed)
            skipBreakpoint_ = false;
        switch (result.reason) {
        case corvid::StopReason::Breakpoint:
        case corvid::StopReason::HardBreak:
            halted_ = true;
            haltedForKal_ = false;
            notify(lock, false);
            break;
        case corvid::StopReason::Kal:
            halted_ = true;
            haltedForKal_ = true;
            notify(lock, true);
            break;
        default: break;
        }
    }
}

void Emulator::notify(std::unique_lock<std::mutex>& lock, bool kal) {
    LumoNotifyProc proc = notifyProc_;
    if (!proc || closed_ || quit_)
        return;
    inCallback_ = true;
    if (kal) {
        // A debugger looks at the emulator at every KAL notification and
        // mostly resumes it at once: the lock stays held, so that the calls
        // the callback makes need none of their own. Other threads' calls
        // wait until it returns.
        lockHeldByCallback_ = true;
        proc(1);
        lockHeldByCallback_ = false;
    } else {
        lock.unlock();
        proc(0);
        lock.lock();
    }
    inCallback_ = false;
}

void Emulator::setCloseCallback(LumoCloseProc proc) {
    Access access(*this);
    closeProc_ = proc;
}

void Emulator::setClosedHook(std::function<void()> hook) {
    Access access(*this);
    closedHook_ = std::move(hook);
}

void Emulator::setNotifyCallback(LumoNotifyProc proc) {
    Access access(*this);
    notifyProc_ = proc;
}

void Emulator::setHistoryBuffer(uint32_t count, uint32_t* buffer) {
    Access access(*this);
    constexpr uint32_t MaxHistory = 1u << 16;
    if (!buffer || count == 0 || count > MaxHistory) {
        historyBuffer_ = nullptr;
        return;
    }
    historyBuffer_ = buffer;
    machine_.history.resize(count);
}

void Emulator::fillHistoryBuffer() {
    Access access(*this);
    if (historyBuffer_)
        machine_.history.copyOldestFirst(historyBuffer_);
}

uint32_t Emulator::historyEntry(uint32_t index) {
    Access access(*this);
    if (!historyBuffer_ || index >= machine_.history.capacity())
        return 0;
    return machine_.history.entryOldestFirst(index);
}

void Emulator::enableKal(bool on) {
    Access access(*this);
    machine_.kalNotifications = on;
}

void Emulator::request(Request r) {
    if (r != Request::Step && !requests_.empty() && requests_.back() == r)
        return;
    requests_.push_back(r);
}

void Emulator::run() {
    if (onEmulatorThread()) {
        std::unique_lock<std::mutex> lock = lockHere();
        request(Request::Run);
        return;
    }
    {
        Access access(*this);
        request(Request::Run);
    }
    signal();
}

void Emulator::stop() {
    if (inCallbackHere()) {
        std::unique_lock<std::mutex> lock = lockHere();
        // Stay halted when the callback returns.
        std::erase(requests_, Request::Run);
        return;
    }
    {
        Access access(*this);
        request(Request::Stop);
    }
    signal();
}

bool Emulator::keysWaiting() {
    Access access(*this);
    return machine_.io.keysWaiting();
}

bool Emulator::runWaiting() {
    Access access(*this);
    return !requests_.empty() && requests_.back() == Request::Run;
}

bool Emulator::objectWaiting() {
    Access access(*this);
    return !waitingObjects_.empty() || machine_.bus.readNibbles(ObjectInbox, 5) != 0;
}

void Emulator::step() {
    if (inCallbackHere()) {
        std::unique_lock<std::mutex> lock = lockHere();
        machine_.stepOne();
        ++executed_;
        return;
    }
    {
        Access access(*this);
        request(Request::Step);
    }
    signal();
}

void Emulator::requestClose() {
    {
        Access access(*this);
        closeRequest_ = true;
    }
    signal();
}

uint32_t Emulator::getRegister(int id) {
    Access access(*this);
    return corvid::readRegister(machine_.cpu.state, machine_.bus, statusLayout, id);
}

void Emulator::getRegisters(const int32_t* ids, uint32_t* values, uint32_t count) {
    Access access(*this);
    corvid::readRegisters(machine_.cpu.state, machine_.bus, statusLayout, ids, values, count);
}

void Emulator::setRegister(int id, uint32_t value) {
    Access access(*this);
    corvid::writeRegister(machine_.cpu.state, machine_.bus, statusLayout, id, value);
}

uint8_t Emulator::getMem(uint32_t address) {
    Access access(*this);
    return machine_.bus.read(address);
}

void Emulator::setMem(uint32_t address, uint8_t nibble) {
    Access access(*this);
    machine_.bus.write(address, nibble);
}

void Emulator::readMem(uint32_t address, uint8_t* out, uint32_t count) {
    Access access(*this);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = machine_.bus.read(address + i);
}

const uint8_t* Emulator::rom(uint32_t& size) const {
    size = machine_.bus.romSize();
    return machine_.bus.romData();
}

void Emulator::setBreakpoint(uint32_t address, uint32_t kind, bool on) {
    Access access(*this);
    if (kind == LUMO_BREAK_CPU)
        machine_.breakpoints.setCpu(address, on);
    else if (kind == LUMO_BREAK_ROM)
        machine_.breakpoints.setRom(address, on);
}

bool Emulator::loadObject(std::vector<uint8_t> nibbles) {
    if (nibbles.size() > ObjectInboxEnd - ObjectInbox - 5)
        return false;
    if (nibbles.empty())
        return true;
    Access access(*this);
    if (waitingObjects_.size() >= MaxWaitingObjects)
        return false;
    waitingObjects_.push_back(std::move(nibbles));
    // A free inbox (count 0: the firmware clears it only once it is done
    // with an object, wipe included) gets the object at once, written while
    // the CPU stands between two instructions; the firmware takes it at its
    // next wake. Otherwise it waits until the firmware asks for the next one.
    deliverWaitingObject();
    return true;
}

void Emulator::deliverWaitingObject() {
    if (waitingObjects_.empty() || machine_.bus.readNibbles(ObjectInbox, 5) != 0)
        return;
    writeInbox(waitingObjects_.front());
    waitingObjects_.erase(waitingObjects_.begin());
}

void Emulator::writeInbox(const std::vector<uint8_t>& nibbles) {
    corvid::Bus& bus = machine_.bus;
    uint32_t at = ObjectInbox + 5;
    for (uint8_t n : nibbles)
        bus.write(at++, n);
    // What is left of a longer object loaded before goes, so that no stale
    // part of it can be taken for a loaded object.
    for (uint32_t k = uint32_t(nibbles.size()); k < inboxExtent_; ++k)
        bus.write(at++, 0);
    inboxExtent_ = uint32_t(nibbles.size());
    bus.writeNibbles(ObjectInbox, nibbles.size(), 5);   // the count last: the object is complete
}

void Emulator::simulateKey(bool press, uint32_t outLine, uint32_t inMask) {
    {
        Access access(*this);
        machine_.setKey(outLine, inMask, press);
    }
    signal();
}

void Emulator::pressOn(bool press) {
    {
        Access access(*this);
        machine_.setOnKey(press);
    }
    signal();
}

void Emulator::raiseKeyInterrupt() {
    {
        Access access(*this);
        machine_.raiseKeyInterrupt();
    }
    signal();
}

bool Emulator::isRunning() {
    Access access(*this);
    return !halted_ && !closed_ && !machine_.cpu.asleep;
}

bool Emulator::isClosed() {
    Access access(*this);
    return closed_ || closeRequest_;
}

bool Emulator::isAsleep() {
    Access access(*this);
    return machine_.cpu.asleep;
}

uint64_t Emulator::instructionCount() {
    Access access(*this);
    return executed_;
}

} // namespace lumo
