#include "Lumo2Deb.h"

#include "LazyLibraries.h"
#include "Prompt.h"

#include <algorithm>

std::atomic<TLumo2Deb*> CurrentLumoBackend{nullptr};

namespace {

// Serialises the library's close callback with a back-end's destruction.
std::mutex& callbackMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool isRomAddress(int32_t address)
{
    return (static_cast<uint32_t>(address) & 0xF00000) != 0;
}

// A bank-tagged address as the library's ROM image offset: bank * 0x40000 + offset.
uint32_t romOffset(int32_t bankAddress)
{
    const uint32_t a = static_cast<uint32_t>(bankAddress);
    return (a & 0x3FFFF) + ((a & 0xF00000) >> 2);
}

// The library's reason for a failed start, when it can give one.
QString startError(const TLumoFunctions* lib)
{
    if (!lib || !lib->LumoStartError)
        return {};
    QByteArray text(static_cast<qsizetype>(lib->LumoStartError(nullptr, 0)) + 1, '\0');
    lib->LumoStartError(text.data(), static_cast<uint32_t>(text.size()));
    return QString::fromLocal8Bit(text.constData());
}

bool bit(uint32_t word, int n)
{
    return (word >> n) & 1;
}

// The register block by the first emulator's mapping, in its order; reg(id)
// reads one register (the status word anew for each field).
template <class Reg>
void fillBlock(TCpuRegisterBlock& block, Reg reg)
{
    auto pair = [&reg](int low) {
        return static_cast<uint64_t>(reg(low)) | (static_cast<uint64_t>(reg(low + 1)) << 32);
    };
    auto status = [&reg] { return reg(LDebRegister::Status); };
    block.A = pair(LDebRegister::A);
    block.B = pair(LDebRegister::B);
    block.C = pair(LDebRegister::C);
    block.D = pair(LDebRegister::D);
    block.R0 = pair(LDebRegister::R0);
    block.R1 = pair(LDebRegister::R0 + 2);
    block.R2 = pair(LDebRegister::R0 + 4);
    block.R3 = pair(LDebRegister::R0 + 6);
    block.R4 = pair(LDebRegister::R0 + 8);
    block.D0 = reg(LDebRegister::D0);
    block.D1 = reg(LDebRegister::D1);
    block.PC = reg(LDebRegister::PC);
    block.P = status() & 15;
    block.Carry = bit(status(), 9);
    block.InInterrupt = bit(status(), 10) ? 0 : 1;
    block.DecimalMode = bit(status(), 8);
    block.V1 = reg(LDebRegister::V1);
    block.V2 = reg(LDebRegister::V2);
    block.Cycles = pair(LDebRegister::CyclesLow);
    const uint32_t st = status();
    for (int i = 0; i < 16; ++i)
        block.ST[static_cast<size_t>(i)] = bit(st, 16 + i);
    const uint32_t hst = status();
    for (int i = 0; i < 4; ++i)
        block.HST[static_cast<size_t>(i)] = bit(hst, 4 + i);
    const uint32_t r = reg(LDebRegister::RstkPointer);
    for (uint32_t level = 0; level < 8; ++level)
        block.RSTK[level] = reg(LDebRegister::Rstk0 + static_cast<int>((r + level) & 7));
}

} // namespace

TLumo2Deb::TLumo2Deb(const QString& config, TLDebHooks hooks, const TLumoFunctions* library,
                     std::shared_ptr<TKeyClock> keyClock)
    : TLDeb(std::move(hooks)),
      lib_(library),
      maxStopLoopSteps_(100000),
      uiContext_(std::make_unique<QObject>()),
      keyClock_(std::move(keyClock))
{
    CurrentLumoBackend = this;
    const QByteArray configName = config.toLocal8Bit();
    if (!lib_ || !(lib_->EmuCreate(configName.constData()) & 0xFF)) {
        libraryClosed_ = true;
        QString text = QStringLiteral("The first emulator (lumo) could not be started.");
        QString why = startError(lib_);
        if (!why.isEmpty()) {
            why[0] = why[0].toUpper();
            text += QLatin1Char('\n') + why + QLatin1Char('.');
        }
        Prompt::current().message(QStringLiteral("Error"), text, PromptButtons::Ok, PromptIcon::Error);
        // Nothing runs: the debugger is to forget this back-end, as when the
        // emulator's window closes.
        QMetaObject::invokeMethod(uiContext_.get(), [this] {
            if (Hooks.OnEnded)
                Hooks.OnEnded(*this);
        }, Qt::QueuedConnection);
        return;
    }
    lib_->EmuCallBackClose(&TLumo2Deb::LumoCloseCallback);
    lib_->EmuCallBackDebugNotify(&TLumo2Deb::LumoNotifyCallback);
    {
        std::lock_guard lock(historyMutex_);
        lib_->EmuInitLastInstr(InstructionHistorySize, history_.data());
    }
    lib_->EmuEnableKalBreakpoint(1);
}

TLumo2Deb::~TLumo2Deb()
{
    // Typing ends with the back-end, before the library goes.
    keys_.reset();
    bool closed;
    {
        std::lock_guard lock(callbackMutex());
        dying_ = true;
        closed = libraryClosed_;
    }
    if (!closed) {
        lib_->EmuStop();
        lib_->EmuDestroy();
    }
    TLumo2Deb* self = this;
    CurrentLumoBackend.compare_exchange_strong(self, nullptr);
    // Queued calls to the UI thread that have not run yet are dropped with it.
    uiContext_.reset();
}

// --- the library's callbacks (on its thread) ----------------------------------------

void TLumo2Deb::LumoCloseCallback()
{
    std::lock_guard lock(callbackMutex());
    TLumo2Deb* backend = CurrentLumoBackend.load();
    if (!backend || backend->dying_)
        return;
    backend->libraryClosed_ = true;
    // The back-end is released on the UI thread, which may be using it now.
    QMetaObject::invokeMethod(backend->uiContext_.get(), [backend] {
        if (backend->Hooks.OnEnded)
            backend->Hooks.OnEnded(*backend);
    }, Qt::QueuedConnection);
}

void TLumo2Deb::LumoNotifyCallback(LUMO_BOOL kal)
{
    TLumo2Deb* backend = CurrentLumoBackend.load();
    if (!backend || backend->dying_)
        return;
    if (kal)
        backend->KalNotify();
    else
        backend->MachineStop();
}

void TLumo2Deb::MachineStop()
{
    if (dying_)
        return;
    {
        std::lock_guard lock(runStateMutex_);
        // A run asked for after this stop (Stop then Run in a row) resumes the
        // emulator as soon as this returns: the stop is over already, and the
        // run, with its run-to mark, is what the debugger has now.
        if (usable() && lib_->LumoRunWaiting && lib_->LumoRunWaiting())
            return;
        stopped_ = true;
    }
    if (const auto runTo = breakpoints_.EndRunTo(); runTo && usable())
        lib_->EmuClearBreakpoint(*runTo, LUMO_BREAK_CPU);
    // The hook answers false inside interrupt handlers: step through them, but
    // not for ever.
    int steps = 0;
    while (Hooks.OnStop && !Hooks.OnStop(*this, false)) {
        if (dying_)
            return;  // the back-end is going: no stop to report
        if (++steps > maxStopLoopSteps_ || !usable()) {
            Hooks.OnStop(*this, true);
            break;
        }
        lib_->EmuStep();
    }
    if (Hooks.SetRstkOverflow)
        Hooks.SetRstkOverflow(false);
}

void TLumo2Deb::KalNotify()
{
    if (dying_)
        return;
    // Stop came while the emulator halted for this notification: the library
    // answers that Stop with a machine stop of its own once this returns,
    // and that one reports it. Stay halted and report nothing here, or the
    // one stop would reach the debugger twice.
    if (stopped_ || !usable())
        return;
    const uint32_t at = historyEntry(HistoryKalEntry) & 0xFFFFF;
    if (InnerLoopStepAt(at) && Hooks.OnKalStep) {
        const uint32_t d0 = lib_->EmuGetRegister(LDebRegister::D0);
        if (Hooks.OnKalStep(*this, KalAddressAfterInnerLoopStep(d0)))
            return;  // a KAL-level stop: halted, but not stopped at machine level
    }
    lib_->EmuRun();
}

// --- memory -----------------------------------------------------------------------

void TLumo2Deb::ReadMemory(uint8_t* buffer, uint32_t address, int count)
{
    if (!usable() || count <= 0)
        return;
    if (lib_->LumoGetMemBlock) {
        lib_->LumoGetMemBlock(address, buffer, static_cast<uint32_t>(count));
        return;
    }
    for (int i = 0; i < count; ++i)
        lib_->EmuGetMem(address + static_cast<uint32_t>(i), &buffer[i]);
}

void TLumo2Deb::WriteMemory(const uint8_t* buffer, uint32_t address, int count)
{
    if (!usable())
        return;
    for (int i = 0; i < count; ++i)
        lib_->EmuSetMem(address + static_cast<uint32_t>(i), buffer[i]);
}

int32_t TLumo2Deb::ReadRomAddress(int32_t bankAddress)
{
    if (!usable())
        return 0;
    uint32_t size = 0;
    const uint8_t* rom = lib_->EmuGetRom(&size);
    const uint64_t offset = romOffset(bankAddress);
    if (!rom || offset + 5 > size)
        return 0;
    int32_t value = 0;
    for (int i = 4; i >= 0; --i)
        value = value * 16 + (rom[offset + static_cast<uint64_t>(i)] & 15);
    return value;
}

// --- run control ----------------------------------------------------------------------

void TLumo2Deb::SetBanks(int32_t value)
{
    if (!usable())
        return;
    lib_->EmuSetRegister(LDebRegister::V1, static_cast<uint32_t>(value / 32));
    lib_->EmuSetRegister(LDebRegister::V2, static_cast<uint32_t>(value / 2));
}

void TLumo2Deb::Run()
{
    if (!usable())
        return;
    std::lock_guard lock(runStateMutex_);
    stopped_ = false;
    lib_->EmuRun();
}

void TLumo2Deb::Stop()
{
    if (!usable())
        return;
    stopped_ = true;
    lib_->EmuStop();
}

void TLumo2Deb::Step()
{
    if (usable() && stopped_)
        lib_->EmuStep();
}

void TLumo2Deb::RunTo(uint32_t address)
{
    if (!usable() || !stopped_)
        return;
    std::lock_guard lock(runStateMutex_);
    stopped_ = false;
    breakpoints_.ArmRunTo(address);
    lib_->EmuSetBreakpoint(address, LUMO_BREAK_CPU);
    lib_->EmuRun();
}

uint32_t TLumo2Deb::RunToAddress() const
{
    return breakpoints_.RunToAddress();
}

// --- registers ----------------------------------------------------------------------------

void TLumo2Deb::GetRegisters(TCpuRegisterBlock& block)
{
    if (!usable())
        return;
    if (!lib_->LumoGetRegisters) {
        fillBlock(block, [this](int id) { return lib_->EmuGetRegister(id); });
        return;
    }
    // The same mapping over one snapshot of the registers it reads.
    std::array<uint32_t, LDebRegister::BlockIds.size()> values{};
    lib_->LumoGetRegisters(LDebRegister::BlockIds.data(), values.data(), static_cast<uint32_t>(values.size()));
    fillBlock(block, [&values](int id) {
        return values[static_cast<size_t>(LDebRegister::BlockPosition[static_cast<size_t>(id)])];
    });
}

void TLumo2Deb::GetKalStepRegisters(TCpuRegisterBlock& block, bool stackAndCycles)
{
    if (!usable())
        return;
    if (!lib_->LumoGetRegisters) {
        GetRegisters(block);
        return;
    }
    // Only what the step uses, in one snapshot, mapped as GetRegisters maps it.
    std::array<uint32_t, LDebRegister::KalStepIds.size()> values{};
    const uint32_t count = stackAndCycles ? static_cast<uint32_t>(values.size()) : LDebRegister::KalStepBanksOnly;
    lib_->LumoGetRegisters(LDebRegister::KalStepIds.data(), values.data(), count);
    block.V1 = values[0];
    block.V2 = values[1];
    if (!stackAndCycles)
        return;
    block.B = static_cast<uint64_t>(values[2]) | (static_cast<uint64_t>(values[3]) << 32);
    block.D0 = values[4];
    block.D1 = values[5];
    block.Cycles = static_cast<uint64_t>(values[6]) | (static_cast<uint64_t>(values[7]) << 32);
}

void TLumo2Deb::SetRegisters(const TCpuRegisterBlock& block)
{
    if (!usable())
        return;
    const uint64_t wide[9] = {block.A, block.B, block.C, block.D, block.R0, block.R1, block.R2, block.R3, block.R4};
    for (int i = 0; i < 9; ++i)
        lib_->EmuSetRegister(LDebRegister::A + 2 * i, static_cast<uint32_t>(wide[i]));
    for (int i = 0; i < 9; ++i)
        lib_->EmuSetRegister(LDebRegister::A + 2 * i + 1, static_cast<uint32_t>(wide[i] >> 32));
    lib_->EmuSetRegister(LDebRegister::D0, block.D0);
    lib_->EmuSetRegister(LDebRegister::D1, block.D1);
    lib_->EmuSetRegister(LDebRegister::PC, block.PC);
    lib_->EmuSetRegister(LDebRegister::V1, block.V1);
    lib_->EmuSetRegister(LDebRegister::V2, block.V2);
    uint32_t st = 0;
    for (int i = 0; i < 16; ++i)
        if (block.ST[static_cast<size_t>(i)])
            st |= 1u << i;
    uint32_t hst = 0;
    for (int i = 0; i < 4; ++i)
        if (block.HST[static_cast<size_t>(i)])
            hst |= 1u << i;
    // Interrupt enable is not in the block: keep the emulator's own.
    uint32_t status = (st << 16) | (hst << 4) | (block.P & 15);
    if (block.Carry)
        status |= LUMO_STATUS_CARRY;
    if (!block.InInterrupt)
        status |= LUMO_STATUS_NOT_IN_INTERRUPT;
    if (block.DecimalMode)
        status |= LUMO_STATUS_DECIMAL;
    status |= lib_->EmuGetRegister(LDebRegister::Status) & LUMO_STATUS_INT_ENABLE;
    lib_->EmuSetRegister(LDebRegister::Status, status);
    for (uint32_t level = 0; level < 8; ++level) {
        const uint32_t r = lib_->EmuGetRegister(LDebRegister::RstkPointer);
        lib_->EmuSetRegister(LDebRegister::Rstk0 + static_cast<int>((r + level) & 7), block.RSTK[level]);
    }
}

// --- breakpoints ---------------------------------------------------------------------------

void TLumo2Deb::setBreakpointIn(int32_t address, bool set)
{
    const bool rom = isRomAddress(address);
    const uint32_t where = rom ? romOffset(address) : static_cast<uint32_t>(address);
    const uint32_t kind = rom ? LUMO_BREAK_ROM : LUMO_BREAK_CPU;
    if (set)
        lib_->EmuSetBreakpoint(where, kind);
    else
        lib_->EmuClearBreakpoint(where, kind);
}

void TLumo2Deb::SetBreakpoints(const std::vector<int32_t>& addresses)
{
    if (!usable())
        return;
    // The run-to mark is a CPU one: a ROM breakpoint never shares it.
    for (int32_t address : breakpoints_.Replace(addresses, [](int32_t a) { return !isRomAddress(a); }))
        setBreakpointIn(address, false);
    for (int32_t address : addresses)
        setBreakpointIn(address, true);
}

std::vector<int32_t> TLumo2Deb::Breakpoints() const
{
    return breakpoints_.Breakpoints();
}

// --- the rest -----------------------------------------------------------------------------

void TLumo2Deb::GetInstructionHistory(TInstructionHistory& history)
{
    if (!usable())
        return;
    std::lock_guard lock(historyMutex_);
    uint32_t n = 0;
    lib_->EmuGetLastInstr(&n);
    for (int i = 0; i < InstructionHistorySize; ++i)
        history[static_cast<size_t>(i)] = static_cast<int32_t>(history_[static_cast<size_t>(i)]);
}

uint32_t TLumo2Deb::historyEntry(int index)
{
    if (lib_->LumoGetLastInstrEntry)
        return lib_->LumoGetLastInstrEntry(static_cast<uint32_t>(index));
    TInstructionHistory history{};
    GetInstructionHistory(history);
    return static_cast<uint32_t>(history[static_cast<size_t>(index)]);
}

void TLumo2Deb::LoadObject(const QString& fileName)
{
    if (!usable())
        return;
    const QByteArray name = fileName.toLocal8Bit();
    lib_->EmuLoadObject(name.constData());
}

bool TLumo2Deb::ObjectWaiting()
{
    return usable() && lib_->LumoObjectWaiting && lib_->LumoObjectWaiting();
}

void TLumo2Deb::TypeKeys(const QByteArray& text, std::function<void()> onDone)
{
    if (!usable())
        return;
    if (!keys_)
        keys_ = std::make_unique<TLumoKeyPressThread>(lib_->EmuSimulateKey, keyClock_, uiContext_.get(),
                                                     lib_->LumoKeysWaiting);
    keys_->Type(text, std::move(onDone));
}

std::chrono::milliseconds TLumo2Deb::LongestTyping(const QByteArray& text) const
{
    return TLumoKeyPressThread::LongestTyping(text);
}

// --- the library -------------------------------------------------------------------------

const TLumoFunctions* RealLumoFunctions()
{
#ifdef STEPWELL_HAVE_LUMO
    // Loaded at the first start of the emulator; a throw leaves the table
    // unset, so the next start tries again.
    static const TLumoFunctions functions = [] {
        static TLazyLibrary library("liblumo.so");
        library.Open();
        TLumoFunctions f{};
        library.Bind(f.EmuCreate, "EmuCreate");
        library.Bind(f.EmuDestroy, "EmuDestroy");
        library.Bind(f.EmuCallBackClose, "EmuCallBackClose");
        library.Bind(f.EmuCallBackDebugNotify, "EmuCallBackDebugNotify");
        library.Bind(f.EmuInitLastInstr, "EmuInitLastInstr");
        library.Bind(f.EmuGetLastInstr, "EmuGetLastInstr");
        library.Bind(f.EmuEnableKalBreakpoint, "EmuEnableKalBreakpoint");
        library.Bind(f.EmuRun, "EmuRun");
        library.Bind(f.EmuStop, "EmuStop");
        library.Bind(f.EmuStep, "EmuStep");
        library.Bind(f.EmuGetRegister, "EmuGetRegister");
        library.Bind(f.EmuSetRegister, "EmuSetRegister");
        library.Bind(f.EmuGetMem, "EmuGetMem");
        library.Bind(f.EmuSetMem, "EmuSetMem");
        library.Bind(f.EmuGetRom, "EmuGetRom");
        library.Bind(f.EmuSetBreakpoint, "EmuSetBreakpoint");
        library.Bind(f.EmuClearBreakpoint, "EmuClearBreakpoint");
        library.Bind(f.EmuLoadObject, "EmuLoadObject");
        library.Bind(f.EmuSimulateKey, "EmuSimulateKey");
        library.BindIfThere(f.LumoStartError, "LumoStartError");
        library.BindIfThere(f.LumoGetRegisters, "LumoGetRegisters");
        library.BindIfThere(f.LumoGetLastInstrEntry, "LumoGetLastInstrEntry");
        library.BindIfThere(f.LumoGetMemBlock, "LumoGetMemBlock");
        library.BindIfThere(f.LumoRunWaiting, "LumoRunWaiting");
        library.BindIfThere(f.LumoKeysWaiting, "LumoKeysWaiting");
        library.BindIfThere(f.LumoObjectWaiting, "LumoObjectWaiting");
        return f;
    }();
    return &functions;
#else
    return nullptr;
#endif
}
