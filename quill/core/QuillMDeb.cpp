#include "QuillMDeb.h"

#include "KeyTyping.h"

#include <algorithm>
#include <array>

std::atomic<TQuillMDeb*> CurrentQuillBackend{nullptr};

namespace {

std::mutex& callbackMutex()
{
    static std::mutex mutex;
    return mutex;
}

// What KalStepCheck reads in one snapshot: PC, then the registers of
// GetKalStepRegisters (D0 among them), which the KAL step hook asks for next.
constexpr std::array<int32_t, 1 + LDebRegister::KalStepIds.size()> KalCheckIds = [] {
    std::array<int32_t, 1 + LDebRegister::KalStepIds.size()> ids{LDebRegister::PC};
    for (size_t i = 0; i < LDebRegister::KalStepIds.size(); ++i)
        ids[i + 1] = LDebRegister::KalStepIds[i];
    return ids;
}();
constexpr size_t KalCheckD0 = 1 + 4;
static_assert(KalCheckIds[KalCheckD0] == LDebRegister::D0);

// The snapshot of the KAL step under way on this thread: the hook's register
// read is answered from it, the emulator standing still in between.
struct KalStepSnapshot {
    const TQuillMDeb* backend;
    std::array<uint32_t, KalCheckIds.size()> values;
};
thread_local const KalStepSnapshot* stepUnderWay = nullptr;

} // namespace

TQuillMDeb::TQuillMDeb(TLDebHooks hooks, TQuillMachine& machine, std::function<bool()> stackCheck)
    : TLDeb(std::move(hooks)), m_(machine), stackCheck_(std::move(stackCheck)),
      uiContext_(std::make_unique<QObject>())
{
}

TQuillMDeb::~TQuillMDeb()
{
    {
        std::lock_guard lock(callbackMutex());
        dying_ = true;
        TQuillMDeb* self = this;
        if (CurrentQuillBackend.compare_exchange_strong(self, nullptr)) {
            m_.SetBreakpointHandler(nullptr);
            m_.SetDebuggingHandler(nullptr);
        }
    }
    m_.Stop();
    JoinWorker();
    // Queued calls to the UI thread that have not run yet are dropped with it.
    uiContext_.reset();
    frontEnd_.reset();
}

void TQuillMDeb::SetFrontEnd(std::unique_ptr<TQuillFrontEnd> frontEnd)
{
    frontEnd_ = std::move(frontEnd);
}

void TQuillMDeb::Hook()
{
    std::lock_guard lock(callbackMutex());
    CurrentQuillBackend = this;
    m_.SetBreakpointHandler(&TQuillMDeb::BreakpointCallback);
    m_.SetDebuggingHandler(&TQuillMDeb::DebuggingCallback);
    m_.SetDebuggingCodes(stackCheck_ && stackCheck_() ? AllCodes : KalStepCodes);
    m_.LogConfigure(HistoryCount);
}

void TQuillMDeb::SetStackCheck(bool on)
{
    // Unless the callbacks are ours, the codes are not ours to choose.
    std::lock_guard lock(callbackMutex());
    if (CurrentQuillBackend.load() == this)
        m_.SetDebuggingCodes(on ? AllCodes : KalStepCodes);
}

void TQuillMDeb::FrontEndClosed()
{
    // The window is in its own close event: the release comes after it.
    QMetaObject::invokeMethod(uiContext_.get(), [this] {
        if (Hooks.OnEnded)
            Hooks.OnEnded(*this);
    }, Qt::QueuedConnection);
}

// --- the library's callbacks ----------------------------------------------------------

void TQuillMDeb::BreakpointCallback()
{
    TQuillMDeb* backend = CurrentQuillBackend.load();
    if (backend && !backend->dying_)
        backend->BreakpointHit();
}

int32_t TQuillMDeb::DebuggingCallback(int32_t code)
{
    TQuillMDeb* backend = CurrentQuillBackend.load();
    if (!backend || backend->dying_)
        return 1;
    switch (code) {
    case 0: backend->KalStepCheck(); break;
    case 1: backend->StackCheckMark(); break;
    case 2: backend->StackCheckStop(); break;
    default: break;
    }
    return 1;
}

void TQuillMDeb::dropRunToMark()
{
    if (const auto at = breakpoints_.EndRunTo())
        m_.RemoveBreakpoint(int32_t(*at));
}

void TQuillMDeb::stopLoop()
{
    std::lock_guard loop(loopMutex_);
    int steps = 0;
    while (Hooks.OnStop && !Hooks.OnStop(*this, false)) {
        if (dying_)
            return;
        if (++steps > maxStopLoopSteps_) {
            Hooks.OnStop(*this, true);
            break;
        }
        m_.Step();
    }
}

void TQuillMDeb::BreakpointHit()
{
    if (dying_)
        return;
    m_.Stop();
    stopped_ = true;
    dropRunToMark();
    stopLoop();
    if (Hooks.SetRstkOverflow)
        Hooks.SetRstkOverflow(false);
}

void TQuillMDeb::KalStepCheck()
{
    if (dying_)
        return;
    KalStepSnapshot step{this, {}};
    m_.GetRegisters(KalCheckIds.data(), step.values.data(), uint32_t(KalCheckIds.size()));
    if (!InnerLoopStepAt((step.values[0] - 3) & 0xFFFFF) || !Hooks.OnKalStep)  // PC is just past it
        return;
    const KalStepSnapshot* outer = stepUnderWay;
    stepUnderWay = &step;
    const bool halt = Hooks.OnKalStep(*this, KalAddressAfterInnerLoopStep(step.values[KalCheckD0]));
    stepUnderWay = outer;
    if (halt) {
        m_.Stop();
        ++kalHalts_;
    }
}

void TQuillMDeb::StackCheckMark()
{
    if (dying_ || !stackCheck_ || !stackCheck_())
        return;
    if (m_.GetStatusBit(QuillStatus::InInterrupt))
        return;
    m_.SetRstk(1, m_.GetRstk(1) | 0xF00000);
    if (m_.GetStatusBit(QuillStatus::StShift + 15))
        m_.SetRstk(2, m_.GetRstk(2) | 0xF00000);
}

void TQuillMDeb::StackCheckStop()
{
    if (dying_ || !stackCheck_ || !stackCheck_())
        return;
    if ((m_.GetRstk(7) & 0xF00000) == 0)
        return;
    // A marked level reached level 7: the program uses more than six levels.
    if (Hooks.SetRstkOverflow)
        Hooks.SetRstkOverflow(true);
    stopped_ = true;
    dropRunToMark();
    m_.Stop();
    stopLoop();
}

// --- memory ----------------------------------------------------------------------------

void TQuillMDeb::ReadMemory(uint8_t* buffer, uint32_t address, int count)
{
    if (count > 0)
        m_.ReadNibbles(address & 0xFFFFF, buffer, uint32_t(count));
}

void TQuillMDeb::WriteMemory(const uint8_t* buffer, uint32_t address, int count)
{
    for (int i = 0; i < count; ++i)
        m_.WriteNibble((address + uint32_t(i)) & 0xFFFFF, buffer[i] & 0x0F);
}

int32_t TQuillMDeb::ReadRomAddress(int32_t bankAddress)
{
    const uint32_t a = uint32_t(bankAddress);
    const uint64_t offset = (a & 0x3FFFF) + ((a & 0xF00000) >> 2);
    uint32_t size = 0;
    const uint8_t* rom = m_.Rom(size);
    if (!rom || offset + 5 > size)
        return 0;
    int32_t value = 0;
    for (int i = 4; i >= 0; --i)
        value = value * 16 + (rom[offset + uint64_t(i)] & 0x0F);
    return value;
}

void TQuillMDeb::SetBanks(int32_t value)
{
    m_.SetRegisterShiftMasked(LDebRegister::V1, uint32_t(value / 32));
    m_.SetRegisterMasked(LDebRegister::V2, uint32_t(value / 2));
}

// --- run control --------------------------------------------------------------------------

void TQuillMDeb::Run()
{
    // The stop loop of the last Step or Stop ends first: it would stop the run again.
    JoinWorker();
    stopped_ = false;
    m_.Step();
    m_.Run();
}

void TQuillMDeb::Stop()
{
    const bool atMachineStop = stopped_.exchange(true);
    const unsigned kalHaltsBefore = kalHalts_;
    m_.Stop();
    // A KAL step under way (the library lets this QMStop in only once the
    // step's handler has returned) halted the emulator, and its hook has
    // reported that stop. Stay at the KAL stop, not stopped at machine level
    // as after any KAL stop: stepping on would report the one stop twice and
    // leave the emulator past the point the KAL window shows.
    if (!atMachineStop && kalHalts_ != kalHaltsBefore) {
        stopped_ = false;
        return;
    }
    Step();
}

void TQuillMDeb::Step()
{
    if (!stopped_)
        return;
    m_.Step();
    startWorker();
}

void TQuillMDeb::startWorker()
{
    std::lock_guard lock(workerMutex_);
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
    else if (worker_.joinable())
        worker_.detach();   // asked from its own loop: it ends by itself
    worker_ = std::thread([this] { BreakpointHit(); });
}

void TQuillMDeb::JoinWorker()
{
    std::lock_guard lock(workerMutex_);
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
}

void TQuillMDeb::RunTo(uint32_t address)
{
    if (!stopped_)
        return;
    JoinWorker();
    stopped_ = false;
    breakpoints_.ArmRunTo(address);
    m_.AddBreakpoint(int32_t(address));
    m_.Step();
    m_.Run();
}

uint32_t TQuillMDeb::RunToAddress() const
{
    return breakpoints_.RunToAddress();
}

bool TQuillMDeb::RunToPending() const
{
    return breakpoints_.RunToPending();
}

// --- registers ---------------------------------------------------------------------------

void TQuillMDeb::GetRegisters(TCpuRegisterBlock& block)
{
    // One snapshot of every register the block is made of.
    std::array<uint32_t, LDebRegister::BlockIds.size()> values{};
    m_.GetRegisters(LDebRegister::BlockIds.data(), values.data(), uint32_t(values.size()));
    auto reg = [&values](size_t id) { return values[size_t(LDebRegister::BlockPosition[id])]; };
    auto wide = [&reg](int low) { return uint64_t(reg(size_t(low))) | (uint64_t(reg(size_t(low + 1))) << 32); };
    uint64_t* pairs[9] = {&block.A, &block.B, &block.C, &block.D, &block.R0, &block.R1, &block.R2, &block.R3, &block.R4};
    for (int i = 0; i < 9; ++i)
        *pairs[i] = wide(LDebRegister::A + 2 * i);
    block.D0 = reg(LDebRegister::D0);
    block.D1 = reg(LDebRegister::D1);
    block.PC = reg(LDebRegister::PC);
    const uint32_t status = reg(LDebRegister::Status);
    block.P = status & 15;
    block.Carry = (status >> QuillStatus::Carry) & 1;
    block.InInterrupt = (status >> QuillStatus::InInterrupt) & 1;
    block.DecimalMode = (status >> QuillStatus::Decimal) & 1;
    block.V1 = reg(LDebRegister::V1);
    block.V2 = reg(LDebRegister::V2);
    // Four clock ticks per CPU cycle; the pair is signed.
    block.Cycles = uint64_t(int64_t(wide(LDebRegister::CyclesLow)) / 4);
    for (int i = 0; i < 16; ++i)
        block.ST[size_t(i)] = (status >> (QuillStatus::StShift + i)) & 1;
    for (int i = 0; i < 4; ++i)
        block.HST[size_t(i)] = (status >> (QuillStatus::HstShift + i)) & 1;
    const uint32_t top = reg(LDebRegister::RstkPointer);
    for (uint32_t level = 0; level < 8; ++level)
        block.RSTK[level] = reg(size_t(LDebRegister::Rstk0) + ((level + top) & 7));
}

void TQuillMDeb::GetKalStepRegisters(TCpuRegisterBlock& block, bool stackAndCycles)
{
    // Only what the step uses, in one snapshot, mapped as GetRegisters maps
    // it; inside the KAL step the snapshot KalStepCheck took.
    std::array<uint32_t, LDebRegister::KalStepIds.size()> values{};
    if (stepUnderWay && stepUnderWay->backend == this)
        std::copy(stepUnderWay->values.begin() + 1, stepUnderWay->values.end(), values.begin());
    else
        m_.GetRegisters(LDebRegister::KalStepIds.data(), values.data(),
                        stackAndCycles ? uint32_t(values.size()) : LDebRegister::KalStepBanksOnly);
    block.V1 = values[0];
    block.V2 = values[1];
    if (!stackAndCycles)
        return;
    auto wide = [&values](size_t low) { return uint64_t(values[low]) | (uint64_t(values[low + 1]) << 32); };
    block.B = wide(2);
    block.D0 = values[4];
    block.D1 = values[5];
    block.Cycles = uint64_t(int64_t(wide(6)) / 4);
}

void TQuillMDeb::SetRegisters(const TCpuRegisterBlock& block)
{
    const uint64_t wide[9] = {block.A, block.B, block.C, block.D, block.R0, block.R1, block.R2, block.R3, block.R4};
    for (int i = 0; i < 9; ++i)
        m_.SetRegister64(LDebRegister::A + 2 * i, wide[i]);
    m_.SetRegister(LDebRegister::D0, block.D0 & 0xFFFFF);
    m_.SetRegister(LDebRegister::D1, block.D1 & 0xFFFFF);
    m_.SetRegister(LDebRegister::PC, block.PC & 0xFFFFF);
    // P, carry, interrupt, decimal, HST and ST; the other bits stay the emulator's.
    uint32_t status = m_.GetRegister(LDebRegister::Status);
    status &= ~(0xFu | (0xFu << QuillStatus::HstShift) | (0xFFFFu << QuillStatus::StShift) |
                (1u << QuillStatus::Carry) | (1u << QuillStatus::InInterrupt) | (1u << QuillStatus::Decimal));
    status |= block.P & 15;
    status |= uint32_t(block.Carry != 0) << QuillStatus::Carry;
    status |= uint32_t(block.InInterrupt != 0) << QuillStatus::InInterrupt;
    status |= uint32_t(block.DecimalMode != 0) << QuillStatus::Decimal;
    for (int i = 0; i < 16; ++i)
        status |= uint32_t(block.ST[size_t(i)] != 0) << (QuillStatus::StShift + i);
    for (int i = 0; i < 4; ++i)
        status |= uint32_t(block.HST[size_t(i)] != 0) << (QuillStatus::HstShift + i);
    m_.SetRegister(LDebRegister::Status, status);
    // The bank registers go through the model's mask: an unchanged block must
    // not move the banks.
    if (block.V1 != m_.GetRegister(LDebRegister::V1))
        m_.SetRegisterShiftMasked(LDebRegister::V1, block.V1);
    if (block.V2 != m_.GetRegister(LDebRegister::V2))
        m_.SetRegisterMasked(LDebRegister::V2, block.V2);
    for (int level = 0; level < 8; ++level)
        m_.SetRstk(level, block.RSTK[size_t(level)]);
}

// --- breakpoints -----------------------------------------------------------------------------

void TQuillMDeb::SetBreakpoints(const std::vector<int32_t>& addresses)
{
    for (int32_t address : breakpoints_.Replace(addresses))
        m_.RemoveBreakpoint(address);
    for (int32_t address : addresses)
        m_.AddBreakpoint(address);
}

std::vector<int32_t> TQuillMDeb::Breakpoints() const
{
    return breakpoints_.Breakpoints();
}

// --- the rest --------------------------------------------------------------------------------

void TQuillMDeb::GetInstructionHistory(TInstructionHistory& history)
{
    std::array<uint32_t, HistoryCount> log{};
    const uint32_t n = std::min<uint32_t>(m_.LogRead(log.data(), HistoryCount), HistoryCount);
    for (uint32_t i = 0; i < HistoryCount; ++i)
        history[i] = i < n ? int32_t(log[i]) : 0;
}

void TQuillMDeb::LoadObject(const QString& fileName)
{
    if (frontEnd_)
        frontEnd_->LoadObjectFile(fileName);
}

void TQuillMDeb::TypeKeys(const QByteArray& text, std::function<void()> onDone)
{
    if (frontEnd_)
        frontEnd_->TypeKeys(text, std::move(onDone));
}

std::chrono::milliseconds TQuillMDeb::LongestTyping(const QByteArray& text) const
{
    return std::chrono::milliseconds(QuillTyping::LongestMs(text));
}
