/*
 * Keeps the breakpoint list, the register cache and the run state for one emulator back-end at a
 * time, and passes memory, run and typing requests on to it. The back-end reports through the
 * callbacks made in Hooks(), which may run on another thread, so the state they share is read and
 * written under mutex_, or is atomic. What follows from a report is posted to this object's own
 * thread, where stop followers and handlers are called. Breakpoint edits change the list first,
 * then UpdateBreakpoints sorts it into the KAL addresses kept here and the machine addresses the
 * back-end holds. Changing the emulator empties the list, releases the old back-end and only then
 * builds the new one from its factory.
 */
#include "UDebugger.h"

#include "Errors.h"
#include "Lumo2Deb.h"
#include "Prompt.h"
#include "SourceMap.h"
#include "lrworking.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>

// Set by the first debugger built and cleared when that one is destroyed; a second one built
// meanwhile does not replace it.
TDebugger* Debugger = nullptr;

namespace {

// The symbol service over the global symbol tables.
class TGlobalSymbols : public TDebuggerSymbols {
public:
    int32_t EvalAddress(const QByteArray& text) override { return Symbols.EvalAddress(QByteArrayView(text)); }
    QByteArray NameOfAddress(int32_t address) override { return Symbols.NameOfAddress(address); }
    std::optional<TLinePlace> PlaceOfLine(const TSourceLine& line) override
    {
        // The file's own module first, then the one the line was found in (an included file).
        TLFile* module = FindLFile(line.File);
        if (!module && !line.Module.isEmpty())
            module = FindLFile(line.Module);
        if (!module)
            return std::nullopt;
        // The address may be -1 when the module is known but the line has no code;
        // PlaceSourceBreakpoints tells that apart from an empty result, which means no module was
        // found.
        return TLinePlace{module->AddressOfLine(line.File, line.Line), !module->Absolute && module->IsRelocatable()};
    }
};

// The same file, as the editor and the source map name it.
bool sameFile(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The breakpoint is in the emulator at address.
bool placedAt(const TBreakPoint& bp, int32_t address)
{
    // A waiting breakpoint holds only an offset, which could equal a real address by chance, so it
    // does not count as being there.
    return bp.Address == address && !bp.Waiting();
}

// Nibbles read from memory, least significant first, as one value.
template <size_t N>
uint64_t nibblesValue(const std::array<uint8_t, N>& nibbles)
{
    uint64_t value = 0;
    // i-- > 0 tests before it decrements, so the unsigned index ends after 0 without wrapping into
    // the body. Nibbles 5, 4, 3, 2, 1 are taken from the back and give 0x12345.
    for (size_t i = N; i-- > 0;)
        value = value * 16 + (nibbles[i] & 15);
    return value;
}

} // namespace

// Registers the built-in factory but starts no emulator; that waits for SetEmulator. The global
// pointer and the address reader are taken only when nobody holds them yet.
TDebugger::TDebugger(QObject* owner)
    : QObject(owner), globalSymbols_(std::make_unique<TGlobalSymbols>())
{
    factories_[TLumo2Deb::LumoKind] = [](const QString& config, TLDebHooks hooks) {
        const TLumoFunctions* library = RealLumoFunctions();  // a missing library: a message, and no emulator
        return std::unique_ptr<TLDeb>(std::make_unique<TLumo2Deb>(config, std::move(hooks), library));
    };
    // A new symbol load may move FLASHPSEC.
    reloadConnection_ = connect(&symbolEvents(), &SymbolEvents::reloaded, this, [this] {
        lookUpFlashPSec();
        // New listings: every source breakpoint goes to its line's new address.
        PlaceSourceBreakpoints();
    });
    // No back-end exists here, so both calls only store the value, which SetEmulator hands on
    // later.
    SetDebugInterrupts(false);
    SetStackCheck(false);
    if (!Debugger)
        Debugger = this;
    if (!CurrentAddressReader())
        SetAddressReader(this);
}

TDebugger::~TDebugger()
{
    disconnect(reloadConnection_);
    // The windows that set the handlers may be gone by now.
    onStateChange_ = nullptr;
    OnBreakpointsChanged = nullptr;
    OnBreakpointNote = nullptr;
    OnShowAddress = nullptr;
    // Destroying the back-end calls CloseHook on this object, so it has to happen while the
    // members are still alive and after the handlers above are cleared. The abandon call it queues
    // is dropped by Qt together with this object, so typing still pending is not told.
    releaseBackend();
    if (Debugger == this)
        Debugger = nullptr;
    if (CurrentAddressReader() == this)
        SetAddressReader(nullptr);
}

// --- breakpoints ---------------------------------------------------------------

int TDebugger::BreakpointCount() const
{
    return static_cast<int>(breakpoints_.size());
}

TBreakPoint TDebugger::Breakpoint(int index) const
{
    if (index < 0 || index >= BreakpointCount())
        throw EStepwell(QStringLiteral("List index out of bounds (%1)").arg(index));
    return breakpoints_[static_cast<size_t>(index)];
}

// Replaces the entry and nothing more: the emulator keeps its old addresses until
// UpdateBreakpoints runs, and OnBreakpointsChanged is not called.
void TDebugger::SetBreakpoint(int index, const TBreakPoint& breakpoint)
{
    if (index < 0 || index >= BreakpointCount())
        throw EStepwell(QStringLiteral("List index out of bounds (%1)").arg(index));
    breakpoints_[static_cast<size_t>(index)] = breakpoint;
}

// Returns the index of the new breakpoint, or -1 when one was removed or there is no emulator. The
// existing entry is matched by address alone, so a KAL request also removes a machine breakpoint
// there.
int TDebugger::ToggleBreakpoint(int32_t address, bool kal, bool active, bool relocatable)
{
    if (!backend_)
        return -1;
    for (const TBreakPoint& existing : breakpoints_) {
        if (placedAt(existing, address)) {
            // Removing is always allowed, also at the limit.
            RemoveBreakpoint(address);
            // The erase has invalidated the loop's iterators, so the loop must be left at once.
            return -1;
        }
    }
    if (BreakpointCount() >= MaxBreakpoints)
        throw EStepwell(QStringLiteral("Too many Break Points"));
    // The base is stored beside the address so that relocateBreakpoints can later take it off
    // again. While a program is awaited, the update below already turns the new entry into a bare
    // offset.
    breakpoints_.push_back(TBreakPoint{active, address, kal, relocatable, relocatable ? RelocationBase : 0, {}});
    UpdateBreakpoints();
    breakpointsChanged();
    return BreakpointCount() - 1;
}

// Works like ToggleBreakpoint, but also finds the breakpoint by its source line, so one that waits
// without an address can still be switched off from the editor.
int TDebugger::ToggleLineBreakpoint(const TSourceLine& line, int32_t address, bool kal, bool relocatable)
{
    if (!backend_)
        return -1;
    // The line's own breakpoint, waiting or not; or one that sits at the
    // line's code (a waiting one only when this address waits as well).
    const int32_t base = relocatable ? RelocationBase : 0;
    for (size_t i = 0; i < breakpoints_.size(); ++i) {
        const TBreakPoint& existing = breakpoints_[i];
        const bool sameLine = existing.FromSource() && existing.Source.Line == line.Line
                              && sameFile(existing.Source.File, line.File);
        const bool sameAddress = existing.Address == address && existing.Relocatable == relocatable
                                 && existing.Base == base;
        if (sameLine || sameAddress) {
            // Deleted by index, because RemoveBreakpoint passes over waiting breakpoints.
            DeleteBreakpoint(static_cast<int>(i));
            return -1;
        }
    }
    if (BreakpointCount() >= MaxBreakpoints)
        throw EStepwell(QStringLiteral("Too many Break Points"));
    breakpoints_.push_back(TBreakPoint{true, address, kal, relocatable, base, line});
    UpdateBreakpoints();
    breakpointsChanged();
    return BreakpointCount() - 1;
}

// Removes the first placed breakpoint at the address and leaves further ones in the list; without
// a match nothing is updated or announced.
void TDebugger::RemoveBreakpoint(int32_t address)
{
    for (auto it = breakpoints_.begin(); it != breakpoints_.end(); ++it) {
        if (placedAt(*it, address)) {
            breakpoints_.erase(it);
            UpdateBreakpoints();
            breakpointsChanged();
            return;
        }
    }
}

void TDebugger::DeleteBreakpoint(int index)
{
    if (index < 0 || index >= BreakpointCount())
        throw EStepwell(QStringLiteral("List index out of bounds (%1)").arg(index));
    breakpoints_.erase(breakpoints_.begin() + index);
    UpdateBreakpoints();
    breakpointsChanged();
}

// Each source breakpoint ends in one of three ways: it moves to its line's address, it waits with
// address -1 because its module is not loaded, or it is removed with a note because the module has
// no code for the line. Breakpoints set by address alone stay untouched.
void TDebugger::PlaceSourceBreakpoints()
{
    bool changed = false;
    QStringList notes;
    // No increment in the header: after an erase the next entry sits at the same i, and stepping
    // on would skip it.
    for (size_t i = 0; i < breakpoints_.size();) {
        TBreakPoint& bp = breakpoints_[i];
        if (!bp.FromSource()) {
            ++i;
            continue;
        }
        const TBreakPoint before = bp;
        const std::optional<TLinePlace> place = symbols().PlaceOfLine(bp.Source);
        if (place && place->Address == -1) {
            notes << QStringLiteral("Breakpoint removed: line %1 of %2 has no code any more")
                         .arg(bp.Source.Line)
                         .arg(bp.Source.File);
            breakpoints_.erase(breakpoints_.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
            continue;
        }
        if (place) {
            // The new address counts from RelocationBase even if the program is still awaited;
            // UpdateBreakpoints below then shifts it back to an offset.
            bp.Address = place->Address;
            bp.Relocatable = place->Relocatable;
            bp.Base = place->Relocatable ? RelocationBase : 0;
        } else {
            bp.Address = -1;  // its module is not loaded: it waits for it
            bp.Base = 0;
        }
        // Two lines whose code now starts at the same place are one breakpoint.
        const auto twin = std::find_if(breakpoints_.begin(), breakpoints_.begin() + static_cast<std::ptrdiff_t>(i),
                                       [&bp](const TBreakPoint& other) {
                                           return bp.Address != -1 && other.FromSource() && other.Kal == bp.Kal
                                                  && other.Address == bp.Address && other.Base == bp.Base
                                                  && other.Relocatable == bp.Relocatable;
                                       });
        // Only entries before i are searched, so the earlier of two equal breakpoints stays. Those
        // with address -1 are left out of the match, or all waiting breakpoints would collapse
        // into one.
        if (twin != breakpoints_.begin() + static_cast<std::ptrdiff_t>(i)) {
            breakpoints_.erase(breakpoints_.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
            continue;
        }
        changed = changed || !(bp == before);
        ++i;
    }
    // A note is only added together with an erase that sets changed, so returning here loses none.
    if (!changed)
        return;
    UpdateBreakpoints();
    breakpointsChanged();
    if (OnBreakpointNote)
        for (const QString& note : notes)
            OnBreakpointNote(note);
}

void TDebugger::ClearBreakpoints()
{
    breakpoints_.clear();
    UpdateBreakpoints();
    breakpointsChanged();
}

void TDebugger::breakpointsChanged()
{
    if (OnBreakpointsChanged)
        OnBreakpointsChanged(*this);
}

// Moves relocatable breakpoints from the base they were stored with to the current one and tells
// whether any moved. Calling it again with the same base changes nothing.
bool TDebugger::relocateBreakpoints()
{
    // An awaited program is at no known place yet: base 0, the bare offsets.
    const int32_t base = programAwaited_ ? 0 : RelocationBase;
    bool moved = false;
    for (TBreakPoint& bp : breakpoints_) {
        if (!bp.Relocatable || bp.Base == base || bp.Address == -1)
            continue;
        // An entry at 0x80123 with base 0x80000 becomes 0x123 when the base turns 0, and gets its
        // new place when a base is known again. The unsigned arithmetic wraps where signed
        // overflow would be undefined.
        bp.Address = static_cast<int32_t>(static_cast<uint32_t>(bp.Address) - static_cast<uint32_t>(bp.Base)
                                          + static_cast<uint32_t>(base));
        bp.Base = base;
        moved = true;
    }
    return moved;
}

// Must follow every change to the list, the program's base or the awaited state. Relocation comes
// first, and also without an emulator, so that the list shows current addresses and the two lists
// below are built from them.
void TDebugger::UpdateBreakpoints()
{
    const bool moved = relocateBreakpoints();
    if (!backend_)
        return;
    std::vector<int32_t> kal;
    std::vector<int32_t> machine;
    bool registersRead = false;
    for (const TBreakPoint& bp : breakpoints_) {
        // An address that did not evaluate is no breakpoint; one whose
        // program is at no known place would land in ROM or in another program.
        if (!bp.Active || bp.Address == -1 || bp.Waiting())
            continue;
        if (!bp.Kal) {
            machine.push_back(bp.Address);
            continue;
        }
        // One register read serves the whole list and refreshes the cached block; with machine
        // breakpoints alone it is left out.
        if (!registersRead) {
            TCpuRegisterBlock scratch;
            GetRegisters(scratch);
            registersRead = true;
        }
        // On a secondary the KAL hook sees the instruction pointer at its first
        // inner object, just behind the DOCOL prolog.
        int32_t a = bp.Address;
        // Above 0x100000 the address names a place in a ROM bank and is read through
        // ReadRomAddress, below it through plain memory. The prolog is one five-nibble address, so
        // a breakpoint on a secondary at 0x80100 is kept as 0x80105.
        if ((a > 0x100000 && ReadRomAddress(a) == DoColProlog) ||
            (a < 0x100000 && ReadAddress(a) == DoColProlog))
            a += 5;
        kal.push_back(a);
    }
    // The new list is built aside and swapped in under the lock, so a hook on another thread sees
    // either the old list or the complete new one.
    setLocked(kalBreakpoints_, std::move(kal));
    backend_->SetBreakpoints(machine);
    // Announced last, when a handler that reads the breakpoints back finds both lists already in
    // step with them.
    if (moved)
        breakpointsChanged();
}

void TDebugger::ShowBreakpointDialog()
{
    if (OnShowBreakpointDialog)
        OnShowBreakpointDialog();
}

// --- addresses and memory ---------------------------------------------------------

int32_t TDebugger::LogicalAddress(int32_t address) const
{
    // V1 and V2 of the current registers select the banks, so the same address can give another
    // result after the calculator switches banks.
    const TCpuRegisterBlock regs = Registers();
    return LogicalAddressWithBanks(address, static_cast<qint32>(regs.V1), static_cast<qint32>(regs.V2));
}

void TDebugger::ShowAddress(int32_t address)
{
    // Called through a copy: the handler may replace itself (an editor built
    // at its first use sets its own).
    if (const auto show = OnShowAddress)
        show(*this, LogicalAddress(address));
}

// The address wraps to 20 bits. Without an emulator, or with a count of 0 or less, the buffer
// stays as it was, which is why the callers here that use the result fill it with zeros first.
void TDebugger::ReadMemory(uint8_t* buffer, int32_t address, int count)
{
    if (backend_ && count > 0)
        backend_->ReadMemory(buffer, static_cast<uint32_t>(address) & 0xFFFFF, count);
}

QByteArray TDebugger::ReadMemory(int32_t address, int count)
{
    // A negative count gives an empty array instead of a huge size.
    QByteArray nibbles(std::max(count, 0), '\0');
    ReadMemory(reinterpret_cast<uint8_t*>(nibbles.data()), address, count);
    return nibbles;
}

void TDebugger::WriteMemory(const uint8_t* buffer, int32_t address, int count)
{
    if (backend_ && count > 0)
        backend_->WriteMemory(buffer, static_cast<uint32_t>(address) & 0xFFFFF, count);
}

void TDebugger::WriteMemory(int32_t address, const QByteArray& nibbles)
{
    WriteMemory(reinterpret_cast<const uint8_t*>(nibbles.constData()), address,
                static_cast<int>(nibbles.size()));
}

int32_t TDebugger::readAddressFrom(TLDeb& backend, uint32_t address)
{
    std::array<uint8_t, 5> n{};
    backend.ReadMemory(n.data(), address & 0xFFFFF, 5);
    return static_cast<int32_t>(nibblesValue(n));
}

int32_t TDebugger::ReadAddress(int32_t address)
{
    return backend_ ? readAddressFrom(*backend_, static_cast<uint32_t>(address)) : 0;
}

int64_t TDebugger::Read64(int32_t address)
{
    std::array<uint8_t, 16> n{};
    ReadMemory(n.data(), address, 16);
    // Sixteen nibbles fill all 64 bits, so a top nibble of 8 or more gives a negative number.
    return static_cast<int64_t>(nibblesValue(n));
}

int32_t TDebugger::ReadRomAddress(int32_t bankAddress)
{
    return backend_ ? backend_->ReadRomAddress(bankAddress) : 0;
}

// --- registers ------------------------------------------------------------------

void TDebugger::GetRegisters(TCpuRegisterBlock& block)
{
    // The back-end is asked before mutex_ is taken: its hooks take mutex_ while it holds its own
    // lock, and the opposite order here could deadlock. Without an emulator the cache gets a
    // default block.
    TCpuRegisterBlock fresh;
    if (backend_)
        backend_->GetRegisters(fresh);
    {
        std::lock_guard lock(mutex_);
        registers_ = fresh;
        registersPartial_ = false;
    }
    block = fresh;
}

TCpuRegisterBlock TDebugger::Registers() const
{
    return ReadRegisters().Block;
}

// Answers from the cache while that holds a whole block, otherwise reads the emulator and
// completes the cache. The flag in the result is true only if the block is partial and no emulator
// is left to complete it.
TDebugger::TRegisterReading TDebugger::ReadRegisters() const
{
    uint64_t steps;
    {
        std::lock_guard lock(mutex_);
        if (!registersPartial_)
            return {registers_, false};
        // The emulator went before a whole read: what the steps read of the
        // block went with them, the last full read is what is left.
        if (!backend_)
            return {registers_, true};
        // Taken under the same lock as the partial flag, so that a KAL step arriving during the
        // unlocked read shows as a changed count.
        steps = kalSteps_;
    }
    // Read without our lock: the KAL hook takes it inside the back-end's own.
    TCpuRegisterBlock fresh;
    backend_->GetRegisters(fresh);
    std::lock_guard lock(mutex_);
    // A step since the read keeps its own state; the read is still a whole one.
    if (kalSteps_ == steps) {
        registers_ = fresh;
        registersPartial_ = false;
    }
    return {fresh, false};
}

void TDebugger::SetRegisters(const TCpuRegisterBlock& block)
{
    {
        std::lock_guard lock(mutex_);
        registers_ = block;
        registersPartial_ = false;
    }
    if (backend_)
        backend_->SetRegisters(block);
}

void TDebugger::SetRegisters()
{
    // Registers() completes a partial cache first, so the block written back is a whole one as
    // long as there is an emulator.
    SetRegisters(Registers());
}

void TDebugger::GetInstructionHistory(TInstructionHistory& history)
{
    if (backend_)
        backend_->GetInstructionHistory(history);
}

// --- run control ------------------------------------------------------------------

void TDebugger::AsmRun()
{
    // The Asm commands act only at a machine stop, the Kal ones only when the back-end is not
    // stopped in that sense; a KAL halt leaves Stopped() false.
    if (!backend_ || !backend_->Stopped())
        return;
    // Marked before the back-end is let go: a new stop could come at once, and marking afterwards
    // would wipe out its state.
    markResume(Registers().Cycles, true);
    backend_->Run();
}

void TDebugger::AsmStep()
{
    if (!backend_ || !backend_->Stopped())
        return;
    markResume(Registers().Cycles, true);
    backend_->Step();
}

void TDebugger::AsmStop()
{
    if (backend_)
        backend_->Stop();
}

// Runs to the address behind a call instruction and makes a plain single step for anything else.
void TDebugger::AsmStepOver()
{
    if (!backend_ || !backend_->Stopped())
        return;
    const TCpuRegisterBlock regs = Registers();
    const uint32_t pc = regs.PC;
    markResume(regs.Cycles, true);
    std::array<uint8_t, 2> op{};
    ReadMemory(op.data(), static_cast<int32_t>(pc), 2);
    // A call returns behind itself: run to there instead of stepping into it.
    int length = 0;
    // The opcode's leading nibbles give the instruction's length: a 7 at PC 0x1000 is four nibbles
    // long, so the run ends at 0x1004.
    if (op[0] == 7)
        length = 4;  // GOSUB
    else if (op[0] == 8 && op[1] == 0xE)
        length = 6;  // GOSUBL
    else if (op[0] == 8 && op[1] == 0xF)
        length = 7;  // GOSBVL
    // The sum wraps at the end of the address space: 0xFFFFE plus 4 becomes 0x00002.
    if (length)
        backend_->RunTo((pc + static_cast<uint32_t>(length)) & 0xFFFFF);
    else
        backend_->Step();
}

void TDebugger::KalRun()
{
    if (!backend_ || backend_->Stopped())
        return;
    const uint64_t cycles = Registers().Cycles;
    {
        // The lock covers only the two flags; AtKalStop and markResume below take mutex_
        // themselves.
        std::lock_guard lock(mutex_);
        kalRunTo_ = -1;
        kalFreeRun_ = true;
    }
    // The run time shown at the next stop counts from here.
    markResume(cycles, AtKalStop());
    backend_->Run();
}

void TDebugger::KalStep()
{
    if (!backend_ || backend_->Stopped())
        return;
    // AtKalStop() is evaluated before markResume clears the flag it reads. The run mode stays as
    // it is, so after KalBreak the emulator is still in stepping mode.
    markResume(Registers().Cycles, AtKalStop());
    backend_->Run();
}

void TDebugger::KalStepOver()
{
    if (!backend_ || backend_->Stopped())
        return;
    markResume(Registers().Cycles, AtKalStop());
    {
        std::lock_guard lock(mutex_);
        // A target below 1 means there is nothing to run to, and -1 turns the command into a plain
        // KAL step.
        kalRunTo_ = kalStepOverTarget_ >= 1 ? kalStepOverTarget_ : -1;
    }
    backend_->Run();
}

// Only sets the mode and does not call the back-end, so no stop has happened yet when it returns.
void TDebugger::KalBreak()
{
    std::lock_guard lock(mutex_);
    kalRunTo_ = -1;
    kalFreeRun_ = false;
}

void TDebugger::markResume(uint64_t cycles, bool fromStop)
{
    std::lock_guard lock(mutex_);
    cyclesAtResume_ = cycles;
    runFromStop_ = fromStop;
    kalStopped_ = false;
}

// Tells the mode, not a halt that has happened: neither running freely nor on the way to a
// step-over target.
bool TDebugger::kalHalted() const
{
    std::lock_guard lock(mutex_);
    return !kalFreeRun_ && kalRunTo_ == -1;
}

// The kind of step follows from where the emulator is: a machine step at a machine stop, otherwise
// a KAL step, and nothing during a free run or a run to a target.
void TDebugger::Step()
{
    if (!backend_)
        return;
    if (backend_->Stopped()) {
        AsmStep();
        return;
    }
    if (kalHalted())
        KalStep();
}

void TDebugger::StepOver()
{
    if (!backend_)
        return;
    if (backend_->Stopped()) {
        AsmStepOver();
        return;
    }
    if (kalHalted())
        KalStepOver();
}

// --- emulator choice ----------------------------------------------------------------

void TDebugger::SetEmulator(uint8_t kind)
{
    if (kind == EmulatorKind())
        return;
    // Cleared while the old back-end is still there, so it receives the empty list before it goes.
    ClearBreakpoints();
    releaseBackend();
    {
        std::lock_guard lock(mutex_);
        kalFreeRun_ = true;
        kalRunTo_ = -1;
    }
    auto factory = factories_.find(kind);
    // A kind without a factory leaves no back-end, and EmulatorKind() is then 0.
    if (factory != factories_.end() && factory->second)
        backend_ = factory->second(emulatorConfig_, Hooks());
    // Storing the same values again looks idle, but the setters also pass them to the back-end,
    // and the new one has not had them yet.
    SetDebugInterrupts(DebugInterrupts());
    SetStackCheck(StackCheck());
    fireStateChange();
}

uint8_t TDebugger::EmulatorKind() const
{
    return backend_ ? backend_->Kind() : 0;
}

// Takes effect at the next SetEmulator that builds this kind; a running back-end stays. An empty
// factory removes the entry.
void TDebugger::SetBackendFactory(uint8_t kind, TBackendFactory factory)
{
    if (factory)
        factories_[kind] = std::move(factory);
    else
        factories_.erase(kind);
}

void TDebugger::releaseBackend()
{
    // The destructor fires the close event; the close hook then finds no back-end.
    std::unique_ptr<TLDeb> old = std::move(backend_);
    // Typing is filed under the serial of its back-end, so the old number is kept to abandon
    // exactly that typing, while requests from now on carry the next one.
    const uint64_t oldSerial = backendSerial_++;
    {
        // The next emulator starts with no stop behind it.
        std::lock_guard lock(mutex_);
        kalStopped_ = false;
        runFromStop_ = false;
        lastRunFromStop_ = false;
    }
    // A take watched for on that emulator is no more.
    watchedTake_ = 0;
    armedTake_ = 0;
    // Calls to objectTaken may still be queued. With takeCount_ at 3, takes 1 to 3 are now ignored
    // there, and the next watch, number 4, passes.
    releasedTakes_ = takeCount_;
    onObjectTaken_ = nullptr;
    // Destroyed only after the run and take state is reset, because its close hook fires the state
    // change and a handler must find the new state.
    old.reset();
    abandonTyping(oldSerial);
}

void TDebugger::backendEnded(TLDeb& sender)
{
    if (QThread::currentThread() != thread()) {
        // Back-ends ask on the UI thread; should one not, the release goes there.
        TLDeb* ended = &sender;
        // The queued call only compares the pointer with the current back-end; if another has
        // taken its place by then, nothing is released.
        QMetaObject::invokeMethod(this, [this, ended] {
            if (backend_.get() == ended)
                releaseBackend();
        }, Qt::QueuedConnection);
        return;
    }
    if (backend_.get() == &sender)
        releaseBackend();
}

bool TDebugger::AsleepInShutdn()
{
    if (!backend_)
        return false;
    TCpuRegisterBlock now;
    // Read straight from the back-end, so the cached block and its partial flag stay as they are.
    backend_->GetRegisters(now);
    // The PC already stands behind the three-nibble instruction, so with PC 0x1003 the nibbles at
    // 0x1000 are compared. The explicit length is needed because the pattern contains a zero byte.
    return ReadMemory(static_cast<int32_t>((now.PC - 3) & 0xFFFFF), 3) == QByteArray("\x08\x00\x07", 3);
}

void TDebugger::LoadObject(const QString& fileName)
{
    if (backend_)
        backend_->LoadObject(fileName);
}

bool TDebugger::ObjectWaiting()
{
    return backend_ && backend_->ObjectWaiting();
}

void TDebugger::WhenObjectTaken(std::function<void()> onTaken)
{
    if (!backend_)
        return;
    onObjectTaken_ = std::move(onTaken);
    armedTake_ = onObjectTaken_ ? ++takeCount_ : 0;
    // Published last: once the emulator's side sees the number, the handler and armedTake_ are in
    // place. An empty handler publishes 0, which ends the watch.
    watchedTake_ = armedTake_;
}

// Returns true for one KAL step per watch, the first at which the object no longer waits. The
// caller then holds the emulator there until objectTaken has run the handler and resumes it.
bool TDebugger::haltForTakenObject(TLDeb& sender, uint32_t address)
{
    uint64_t take = watchedTake_.load(std::memory_order_relaxed);
    // The exchange claims the take. If the watch changed from 4 to 5 since the load, the exchange
    // of 4 fails and watch 5 stays armed for a later step.
    if (take == 0 || sender.ObjectWaiting() || !watchedTake_.compare_exchange_strong(take, 0))
        return false;
    TCpuRegisterBlock regs;
    sender.GetKalStepRegisters(regs, false);
    // Worked out now, from the banks in force at this step, since the handler may change the
    // registers before the posted call uses the address.
    const int32_t logical = LogicalAddressWithBanks(static_cast<int32_t>(address), static_cast<int32_t>(regs.V1),
                                                    static_cast<int32_t>(regs.V2));
    QMetaObject::invokeMethod(this, [this, take, address, logical] { objectTaken(take, address, logical); },
                              Qt::QueuedConnection);
    return true;
}

void TDebugger::objectTaken(uint64_t take, uint32_t address, int32_t logical)
{
    if (take <= releasedTakes_ || !backend_)
        return;  // that emulator went, and its halt with it
    // A watch replaced meanwhile only resumes.
    std::function<void()> onTaken;
    if (take == armedTake_) {
        armedTake_ = 0;
        // Emptied before the call, so the handler may arm a new watch without having it wiped out
        // afterwards.
        onTaken = std::exchange(onObjectTaken_, {});
    }
    // A failing handler must neither escape into Qt's event loop nor leave the emulator held, so
    // its message is shown and the resume below still happens.
    try {
        if (onTaken)
            onTaken();
    } catch (const std::exception& failure) {
        const auto* own = dynamic_cast<const EStepwell*>(&failure);
        Prompt::current().message(QStringLiteral("Debugger"),
                                  own ? own->message() : QString::fromLocal8Bit(failure.what()));
    }
    if (!backend_ || backend_->Stopped())
        return;  // gone, or stopped meanwhile: nothing to resume
    // The step halted at may itself be where a breakpoint was placed just now.
    bool stop = false;
    {
        std::lock_guard lock(mutex_);
        // Checked only after the handler has run, so that breakpoints it has just set count for
        // this very step.
        stop = kalStepHalts(*backend_, address, logical);
        registersPartial_ = false;
    }
    if (stop)
        postStop(StopKind::Kal);
    else
        backend_->Run();
}

// With a done handler, one of the two callbacks runs at most: onDone after the typing, or
// onAbandoned if the emulator goes first. Without one there is nothing to settle, and onAbandoned
// is not kept.
void TDebugger::TypeKeys(const QByteArray& text, std::function<void()> onDone, std::function<void()> onAbandoned)
{
    if (!onDone) {
        if (backend_)
            backend_->TypeKeys(text, {});
        return;
    }
    auto settled = std::make_shared<bool>(false);
    // Filed before the back-end gets the text, so the entry is already there if the emulator
    // closes during the call.
    pendingTyping_.push_back({backendSerial_, settled, std::move(onAbandoned)});
    if (!backend_) {
        // The notice is queued, so even without an emulator onAbandoned runs only after this
        // method has returned.
        abandonTyping(backendSerial_);
        return;
    }
    // The done handler is held by the back-end and may run when this object is gone; onDone is
    // then still called, only the bookkeeping is skipped.
    QPointer<TDebugger> self(this);
    backend_->TypeKeys(text, [self, settled, onDone = std::move(onDone)] {
        if (std::exchange(*settled, true))
            return;  // the emulator went before this ran: abandoned
        if (self)
            std::erase_if(self->pendingTyping_, [&](const TPendingTyping& p) { return p.Settled == settled; });
        onDone();
    });
}

void TDebugger::abandonTyping(uint64_t serial)
{
    // Settled on the UI thread, where the done handlers run, and told later,
    // never inside the close that caused it. Typing on a later emulator stays.
    QMetaObject::invokeMethod(this, [this, serial] {
        // The entries are moved out before any callback runs, because a callback may call TypeKeys
        // and change pendingTyping_ during the walk.
        std::vector<TPendingTyping> abandoned;
        std::erase_if(pendingTyping_, [&](TPendingTyping& pending) {
            if (pending.BackendSerial != serial)
                return false;
            abandoned.push_back(std::move(pending));
            return true;
        });
        // The exchange marks the typing as settled, so a done handler still in the queue finds
        // true and returns without calling onDone.
        for (TPendingTyping& pending : abandoned)
            if (!std::exchange(*pending.Settled, true) && pending.OnAbandoned)
                pending.OnAbandoned();
    }, Qt::QueuedConnection);
}

// --- options ------------------------------------------------------------------------

void TDebugger::SetDebugInterrupts(bool value)
{
    // Locked because StopHook reads it, possibly on another thread.
    setLocked(debugInterrupts_, value);
    if (backend_)
        backend_->SetDebugInterrupts(value);
}

bool TDebugger::DebugInterrupts() const
{
    return locked(debugInterrupts_);
}

void TDebugger::SetStackCheck(bool value)
{
    stackCheck_ = value;
    if (backend_)
        backend_->SetStackCheck(value);
}

bool TDebugger::StackCheck() const
{
    return stackCheck_;
}

bool TDebugger::RstkOverflow() const
{
    return locked(rstkOverflow_);
}

void TDebugger::SetRstkOverflow(bool value)
{
    // Stays set until StopHook reports a stop and spends it.
    setLocked(rstkOverflow_, value);
}

// --- events and receivers --------------------------------------------------------------

void TDebugger::SetOnStateChange(std::function<void(TDebugger&)> handler)
{
    // The outgoing handler gets one last call, and the new one is called at once, so it starts
    // from the present state without waiting for a change.
    if (onStateChange_)
        onStateChange_(*this);
    onStateChange_ = std::move(handler);
    if (onStateChange_)
        onStateChange_(*this);
}

void TDebugger::fireStateChange()
{
    // Off this object's thread the call is posted to it and returns at once, so the handler then
    // sees the state at delivery time.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { fireStateChange(); }, Qt::QueuedConnection);
        return;
    }
    if (onStateChange_)
        onStateChange_(*this);
}

void TDebugger::FollowStops(StopKind kind, QObject* receiver)
{
    if (!receiver)
        return;
    dropGoneFollowers();
    // A receiver that follows the same kind twice is listed once and so gets one event per stop;
    // it may follow both kinds.
    const auto follower = std::find_if(stopFollowers_.begin(), stopFollowers_.end(),
                                       [&](const TStopFollower& f) { return f.Kind == kind && f.Receiver == receiver; });
    if (follower == stopFollowers_.end())
        stopFollowers_.push_back({kind, receiver});
}

void TDebugger::UnfollowStops(StopKind kind, QObject* receiver)
{
    std::erase_if(stopFollowers_, [&](const TStopFollower& f) { return f.Kind == kind && f.Receiver == receiver; });
}

std::vector<QObject*> TDebugger::StopFollowers(StopKind kind) const
{
    std::vector<QObject*> receivers;
    for (const TStopFollower& follower : stopFollowers_)
        if (follower.Kind == kind && follower.Receiver)
            receivers.push_back(follower.Receiver.data());
    return receivers;
}

void TDebugger::dropGoneFollowers()
{
    std::erase_if(stopFollowers_, [](const TStopFollower& f) { return !f.Receiver; });
}

void TDebugger::postStop(StopKind kind, bool rstkOverflow)
{
    // Called from any thread: the list is read on the UI thread, where it is
    // kept and the receivers live, and each gets the event posted, never sent.
    QMetaObject::invokeMethod(this, [this, kind, rstkOverflow] {
        dropGoneFollowers();
        // Each receiver needs an event of its own, since postEvent takes ownership and Qt deletes
        // the event after delivery.
        for (QObject* receiver : StopFollowers(kind))
            QCoreApplication::postEvent(receiver, new TDebuggerStopEvent(rstkOverflow));
    }, Qt::QueuedConnection);
}

// --- hooks --------------------------------------------------------------------------

TLDebHooks TDebugger::Hooks()
{
    // The callbacks hold a plain pointer to this object, so the back-end must not outlive it; the
    // destructor releases the back-end for that reason.
    TLDebHooks hooks;
    hooks.OnStop = [this](TLDeb& sender, bool mustStop) { return StopHook(sender, mustStop); };
    hooks.OnKalStep = [this](TLDeb& sender, uint32_t address) { return KalStepHook(sender, address); };
    hooks.OnClose = [this](TLDeb& sender) { CloseHook(sender); };
    hooks.OnEnded = [this](TLDeb& sender) { backendEnded(sender); };
    hooks.SetRstkOverflow = [this](bool value) { SetRstkOverflow(value); };
    return hooks;
}

bool TDebugger::StopHook(TLDeb& sender, bool mustStop)
{
    // The sender, not backend_: the hook may run before the back-end is stored.
    TCpuRegisterBlock block;
    sender.GetRegisters(block);
    bool stop;
    bool overflow = false;
    {
        std::lock_guard lock(mutex_);
        registers_ = block;
        registersPartial_ = false;
        // Inside an interrupt (InInterrupt not 0) a stop that is not forced is passed over, unless
        // interrupts are being debugged or the return stack overflowed. The result tells the
        // back-end whether to stay stopped.
        stop = mustStop || rstkOverflow_ || debugInterrupts_ || block.InInterrupt == 0;
        // The overflow travels with the stop it caused and is spent there.
        if (stop)
            overflow = std::exchange(rstkOverflow_, false);
    }
    if (stop)
        postStop(StopKind::Machine, overflow);
    return stop;
}

// Comes by two ways. After releaseBackend backend_ is already empty, and only the state change is
// left to fire. If the back-end is destroyed from elsewhere, it still matches, and giving up
// ownership prevents a second delete.
void TDebugger::CloseHook(TLDeb& sender)
{
    if (backend_.get() == &sender) {
        (void)backend_.release();  // freed by someone else; it is being destroyed
        abandonTyping(backendSerial_);
    }
    fireStateChange();
}

// --- KAL state ---------------------------------------------------------------------

bool TDebugger::KalFreeRun() const
{
    return locked(kalFreeRun_);
}

int32_t TDebugger::KalRunTo() const
{
    return locked(kalRunTo_);
}

void TDebugger::SetKalStepOverTarget(int32_t target)
{
    setLocked(kalStepOverTarget_, target);
}

int32_t TDebugger::KalStepOverTarget() const
{
    return locked(kalStepOverTarget_);
}

uint64_t TDebugger::LastRunCycles() const
{
    return locked(lastRunCycles_);
}

bool TDebugger::LastRunFromStop() const
{
    return locked(lastRunFromStop_);
}

bool TDebugger::AtKalStop() const
{
    // The emulator counts as running during a KAL halt, so both conditions are needed to tell that
    // halt from a machine stop.
    return backend_ && !backend_->Stopped() && locked(kalStopped_);
}

uint64_t TDebugger::CyclesAtResume() const
{
    return locked(cyclesAtResume_);
}

std::vector<int32_t> TDebugger::KalBreakpoints() const
{
    // Returns a copy made under the lock, which later updates do not change.
    return locked(kalBreakpoints_);
}

// --- AddressReader ------------------------------------------------------------------

quint64 TDebugger::registerValue(AddressRegister reg)
{
    // One snapshot is read before the choice, and it may complete a partial cache from the
    // emulator first.
    const TCpuRegisterBlock r = Registers();
    switch (reg) {
    case AddressRegister::A: return r.A;
    case AddressRegister::B: return r.B;
    case AddressRegister::C: return r.C;
    case AddressRegister::D: return r.D;
    case AddressRegister::D0: return r.D0;
    case AddressRegister::D1: return r.D1;
    case AddressRegister::PC: return r.PC;
    }
    return 0;
}

std::optional<quint32> TDebugger::readAddress(quint32 address)
{
    // Always holds a value: without an emulator the answer is 0, not an empty optional.
    return static_cast<quint32>(ReadAddress(static_cast<int32_t>(address)));
}

qint32 TDebugger::logicalAddress(qint32 address)
{
    return LogicalAddress(address);
}
