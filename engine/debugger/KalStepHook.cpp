// The KAL step hook of TDebugger and its plain helpers: memory watch,
// profiler, flash-pointer tally, KAL history, the two reports and GotoSymbol.

#include "KalStepHook.h"

#include "Prompt.h"
#include "UDebugger.h"
#include "Utils.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace {

const char* const LineEnd = "\r\n";

// Copy(text + blanks, 1, width): the text cut or padded to a column.
QString column(const QString& text, int width)
{
    return (text + QString(26, QLatin1Char(' '))).left(width);
}

} // namespace

QString CyclesAsMs(double cycles)
{
    // General format, up to 15 significant digits, no trailing zeros.
    return QString::number(cycles / 4000.0, 'g', 15);
}

bool WatchFires(const QByteArray& memory, const QByteArray& value, const QByteArray& mask,
                bool onEqual)
{
    bool equal = true;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const int nibble = i < memory.size() ? memory[i] & 15 : 0;
        const int m = i < mask.size() ? mask[i] & 15 : 15;
        if ((nibble & m) != static_cast<uint8_t>(value[i])) {
            equal = false;
            break;
        }
    }
    return equal == onEqual;
}

// --- profiler --------------------------------------------------------------------

void TKalProfiler::Start(uint64_t cycles)
{
    table_.clear();
    depth_ = 0;
    cycles_ = cycles;
    std::fill(stack_.begin(), stack_.end(), ProfileFrame{0, 0});
}

void TKalProfiler::Stop(uint64_t cycles)
{
    cycles_ = cycles - cycles_;
}

void TKalProfiler::Step(int64_t depth, uint64_t cycles, int32_t logicalD0)
{
    if (depth < 1 || depth > MaxDepth || depth == depth_)
        return;
    // Cycle arithmetic on the low half wraps around.
    const uint32_t now = static_cast<uint32_t>(cycles);
    const int d = static_cast<int>(depth);
    if (d > depth_) {
        if (static_cast<int>(stack_.size()) <= d)
            stack_.resize(static_cast<size_t>(d + 20));
        // Levels pushed without a KAL dispatch between them.
        for (int level = depth_ + 1; level < d; ++level)
            stack_[static_cast<size_t>(level)] = {now, -1};
        depth_ = d;
        stack_[static_cast<size_t>(d)] = {now, logicalD0};
        return;
    }
    while (d < depth_)
        leaveLevel(now);
}

void TKalProfiler::leaveLevel(uint32_t now)
{
    const ProfileFrame frame = stack_[static_cast<size_t>(depth_)];
    const uint32_t elapsed = now - frame.StartCycles;
    // A callee's time does not count for its callers.
    for (int level = 0; level < depth_; ++level)
        stack_[static_cast<size_t>(level)].StartCycles += elapsed;
    if (frame.Address != -1) {
        auto entry = std::find_if(table_.begin(), table_.end(),
                                  [&](const ProfileEntry& e) { return e.Address == frame.Address; });
        if (entry != table_.end()) {
            entry->Calls += 1;
            entry->Cycles += elapsed;
        } else {
            table_.push_back({frame.Address, elapsed, 1});
        }
    }
    --depth_;
}

QString TKalProfiler::Report(const TNameOfAddress& nameOf)
{
    std::stable_sort(table_.begin(), table_.end(),
                     [](const ProfileEntry& a, const ProfileEntry& b) { return a.Cycles > b.Cycles; });
    QString text;
    uint64_t sum = 0;
    for (const ProfileEntry& e : table_) {
        QString name = QString::fromLatin1(nameOf(e.Address - 10));
        if (name.isEmpty())
            name = QString::fromLatin1(IntToHexN(6, e.Address));
        text += column(name, 20);
        text += (CyclesAsMs(static_cast<double>(e.Cycles)) + QStringLiteral("ms") + QString(14, QLatin1Char(' '))).left(15);
        text += QString::number(e.Calls) + LineEnd;
        sum += e.Cycles;
    }
    text += QString(LineEnd) + LineEnd + CyclesAsMs(static_cast<double>(sum)) + QStringLiteral("ms") + LineEnd +
            CyclesAsMs(static_cast<double>(cycles_)) + QStringLiteral("ms");
    return text;
}

// --- flash tally ---------------------------------------------------------------------

void TFlashTally::Count(uint32_t id)
{
    for (flashptr& record : records_) {
        if (record.Id == id) {
            ++record.Count;
            return;
        }
    }
    if (static_cast<int>(records_.size()) < MaxRecords)
        records_.push_back({id, 1});
}

QString TFlashTally::Report(const TNameOfAddress& nameOf, const std::function<int32_t(int)>& baseOf)
{
    std::stable_sort(records_.begin(), records_.end(),
                     [](const flashptr& a, const flashptr& b) { return a.Count > b.Count; });
    QString text;
    for (const flashptr& r : records_) {
        const int32_t id = static_cast<int32_t>(r.Id);
        QString name = QString::fromLatin1(nameOf(id));
        if (name.isEmpty() || !name.startsWith(QLatin1Char('^'))) {
            // Flash pointers without a name of their own are named through the
            // table of their bank.
            const int k = (id + 1) & 15;
            const int32_t base = baseOf(k);
            name = QString::fromLatin1(nameOf(base + (id >> 12) - 1));
            if (name.isEmpty())
                name = QString::fromLatin1(IntToHexN(7, id));
        }
        text += column(name, 20) + QString::number(r.Count) + LineEnd;
    }
    return text;
}

// --- history ---------------------------------------------------------------------------

std::array<int32_t, TKalHistory::Size> TKalHistory::Ordered() const
{
    std::array<int32_t, Size> ordered{};
    for (int j = 0; j < Size; ++j)
        ordered[static_cast<size_t>(j)] = ring_[static_cast<size_t>((index_ + j) & (Size - 1))];
    return ordered;
}

// --- TDebugger: the hook -------------------------------------------------------------------

bool TDebugger::KalStepHook(TLDeb& sender, uint32_t address)
{
    // The first step after the calculator took a watched object waits for
    // its handler; while none is watched this costs one load.
    if (watchedTake_.load(std::memory_order_relaxed) != 0 && haltForTakenObject(sender, address))
        return true;
    // It runs at every KAL instruction: one lock for the whole step, the
    // back-end read under it. Nothing holds this lock while it calls into a
    // back-end, so no two locks are ever taken in the other order.
    bool watchFired = false;
    bool stop = false;
    {
        std::lock_guard lock(mutex_);
        if (watchAddress_ != 0 && watchAddress_ != -1 && !watchValue_.isEmpty()) {
            QByteArray memory(watchValue_.size(), '\0');
            sender.ReadMemory(reinterpret_cast<uint8_t*>(memory.data()),
                              static_cast<uint32_t>(watchAddress_) & 0xFFFFF, static_cast<int>(memory.size()));
            watchFired = WatchFires(memory, watchValue_, watchMask_, watchStopOnEqual_);
        }
        // A watch hit halts; the KAL breakpoints stay as they are.
        if (watchFired)
            kalFreeRun_ = false;

        // Only what this step uses: the banks, and the stack pointers and the
        // cycle count for the profiler and the tally. A halt reads the whole
        // block below; until then Registers() reads it on demand.
        ++kalSteps_;
        TCpuRegisterBlock regs;
        sender.GetKalStepRegisters(regs, profiling_ || flashTrace_);

        // Without TEMPTOP the depths would mean nothing.
        const uint32_t b = static_cast<uint32_t>(regs.B) & 0xFFFFF;
        if (profiling_ && tempTopAddress_ > 0 && b < regs.D1) {
            const int64_t top = readAddressFrom(sender, static_cast<uint32_t>(tempTopAddress_));
            profiler_.Step((static_cast<int64_t>(b) - top) / 5, regs.Cycles,
                           LogicalAddressWithBanks(static_cast<int32_t>(regs.D0), static_cast<int32_t>(regs.V1),
                                                   static_cast<int32_t>(regs.V2)));
        }

        // The KAL pointer in its bank-tagged form, as ROM names are loaded.
        const int32_t logical = LogicalAddressWithBanks(static_cast<int32_t>(address),
                                                        static_cast<int32_t>(regs.V1),
                                                        static_cast<int32_t>(regs.V2));

        // FLASHPSEC is a ROM name, bank-tagged under the usual -V load: the KAL
        // pointer matches it as the CPU address or through the current banks.
        const int64_t flashEntry = static_cast<int64_t>(flashPSecAddress_) + 5;
        if (flashTrace_ && flashPSecAddress_ > 0 &&
            (static_cast<int64_t>(address) == flashEntry || logical == flashEntry)) {
            // The flash pointer on stack level 1: its 7 body nibbles behind the prolog.
            const uint32_t p = static_cast<uint32_t>(readAddressFrom(sender, regs.D1)) + 5;
            flashTally_.Count((static_cast<uint32_t>(readAddressFrom(sender, p)) & 0xFFF) +
                              (static_cast<uint32_t>(readAddressFrom(sender, p + 3)) & 0xFFFF) * 0x1000);
        }

        kalHistory_.Add(logical);
        stop = kalStepHalts(sender, address, logical);
        registersPartial_ = !stop;
    }

    if (watchFired && !watchBoxPending_.exchange(true)) {
        QMetaObject::invokeMethod(this, [this] {
            Prompt::current().message(QStringLiteral("Debugger"), QStringLiteral("memory change"));
            watchBoxPending_ = false;
        }, Qt::QueuedConnection);
    }
    if (stop)
        postStop(StopKind::Kal);
    return stop;
}

bool TDebugger::kalStepHalts(TLDeb& sender, uint32_t address, int32_t logical)
{
    if (kalFreeRun_ && std::ranges::any_of(kalBreakpoints_, [&](int32_t bp) {
            return bp == logical || bp == static_cast<int32_t>(address);
        }))
        kalFreeRun_ = false;
    if (kalFreeRun_ || (kalRunTo_ != -1 && kalRunTo_ != static_cast<int32_t>(address)))
        return false;
    kalRunTo_ = -1;
    // Halted in this call, the registers are those of this step.
    registers_ = TCpuRegisterBlock{};
    sender.GetRegisters(registers_);
    lastRunCycles_ = registers_.Cycles - cyclesAtResume_;
    lastRunFromStop_ = runFromStop_;
    kalStopped_ = true;
    return true;
}

// --- TDebugger: watch, tally, profiler, history, GotoSymbol ------------------------------------

void TDebugger::SetWatchAddress(int32_t address)
{
    setLocked(watchAddress_, address);
}

void TDebugger::SetWatchValue(const QByteArray& nibbles)
{
    setLocked(watchValue_, nibbles);
}

void TDebugger::SetWatchMask(const QByteArray& nibbles)
{
    setLocked(watchMask_, nibbles);
}

void TDebugger::SetWatchStopOnEqual(bool onEqual)
{
    setLocked(watchStopOnEqual_, onEqual);
}

int32_t TDebugger::WatchAddress() const
{
    return locked(watchAddress_);
}

QByteArray TDebugger::WatchValue() const
{
    return locked(watchValue_);
}

bool TDebugger::WatchStopOnEqual() const
{
    return locked(watchStopOnEqual_);
}

TDebuggerSymbols& TDebugger::symbols()
{
    return symbols_ ? *symbols_ : *globalSymbols_;
}

void TDebugger::SetSymbols(TDebuggerSymbols* symbols)
{
    symbols_ = symbols;
}

void TDebugger::lookUpFlashPSec()
{
    setLocked(flashPSecAddress_, symbols().EvalAddress("FLASHPSEC"));
}

void TDebugger::SetFlashTrace(bool value)
{
    if (value == FlashTrace())
        return;
    if (value)
        lookUpFlashPSec();
    std::lock_guard lock(mutex_);
    flashTrace_ = value;
    if (value)
        flashTally_.Clear();
}

bool TDebugger::FlashTrace() const
{
    return locked(flashTrace_);
}

int32_t TDebugger::FlashPSecAddress() const
{
    return locked(flashPSecAddress_);
}

QString TDebugger::FlashReport()
{
    TFlashTally tally = FlashTally();
    TDebuggerSymbols& names = symbols();
    QString text = tally.Report([&](int32_t a) { return names.NameOfAddress(a); },
                                [&](int k) { return names.EvalAddress("FlashList" + QByteArray::number(k)); });
    std::lock_guard lock(mutex_);
    if (!flashTrace_)
        flashTally_ = tally;  // the report leaves the records sorted
    return text;
}

TFlashTally TDebugger::FlashTally() const
{
    return locked(flashTally_);
}

void TDebugger::SetProfiling(bool value)
{
    const int32_t tempTop = value ? symbols().EvalAddress("TEMPTOP") : 0;
    TCpuRegisterBlock regs;
    GetRegisters(regs);
    std::lock_guard lock(mutex_);
    if (value) {
        tempTopAddress_ = tempTop;
        profiler_.Start(regs.Cycles);
        profiling_ = true;
    } else {
        profiling_ = false;
        profiler_.Stop(regs.Cycles);
    }
}

bool TDebugger::Profiling() const
{
    return locked(profiling_);
}

int32_t TDebugger::TempTopAddress() const
{
    return locked(tempTopAddress_);
}

TKalProfiler TDebugger::Profiler() const
{
    return locked(profiler_);
}

QString TDebugger::ProfileReport()
{
    TKalProfiler profiler = Profiler();
    TDebuggerSymbols& names = symbols();
    QString text = profiler.Report([&](int32_t a) { return names.NameOfAddress(a); });
    std::lock_guard lock(mutex_);
    if (!profiling_)
        profiler_ = profiler;
    return text;
}

void TDebugger::GetKalHistory(std::array<int32_t, TKalHistory::Size>& history) const
{
    std::lock_guard lock(mutex_);
    history = kalHistory_.Ordered();
}

void TDebugger::GotoSymbol(const QString& text)
{
    TDebuggerSymbols& names = symbols();
    const QByteArray name = text.toLatin1();
    int32_t a = names.EvalAddress(name);
    if (a == -1 || !OnShowAddress)
        return;
    // A flash pointer's entry holds 11111: its code has a name of its own.
    const int32_t word = a >= 0x100000 ? ReadRomAddress(a) : ReadAddress(a);
    if (word == 0x11111) {
        for (const QByteArray& alias : {"_fp_" + name, name + "j", "j" + name}) {
            const int32_t found = names.EvalAddress(alias);
            if (found != -1) {
                a = found;
                break;
            }
        }
    }
    const auto show = OnShowAddress;  // the handler may replace itself
    show(*this, a);
}
