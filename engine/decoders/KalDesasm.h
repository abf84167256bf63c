#pragma once
// KAL objects in calculator memory: the decompiler that turns one object into
// one line of source text, the prolog table it identifies objects by, and the
// runstream scanner of the entry-point browser. Memory is read only through
// the reader functions the caller hands in; nothing is ever written.

#include "KalSymbolLookup.h"

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// --- prolog table -------------------------------------------------------------

inline constexpr int PrologCount = 37;

// Indexes into PrologNames and the prolog table.
enum PrologIndex : int {
    piDOACPTR, piDOAPLET, piDOARRY, piDOBAK, piDOBINT, piDOCHAR, piDOCMP, piDOCODE,
    piDOCOL, piDOCSTR, piDOECMP, piDOEREL, piDOEXT, piDOEXT0, piDOEXT2, piDOEXT3,
    piDOEXT4, piDOFLASHP, piDOFONT, piDOGROB, piDOHXS, piDOIDNT, piDOINT, piDOLAM,
    piDOLIB, piDOLIST, piDOLNGCMP, piDOLNGREAL, piDOLNKARRY, piDOMATRIX, piDOMINIFONT,
    piDOREAL, piDOROMP, piDORRP, piDOSYMB, piDOTAG, piSEMI
};

// The entry names of the prolog routines, and SEMI (the end of composites) last.
extern const std::array<const char*, PrologCount> PrologNames;

// Entry i: the address of PrologNames[i], masked with 0x3FFFF (so an unknown
// name gives 0x3FFFF).
using TPrologTable = std::array<qint32, PrologCount>;

void InitPrologTable(TPrologTable& table, const TKalSymbolLookup& symbols = GlobalSymbolLookup());

// --- memory readers ------------------------------------------------------------

// The 5 nibbles at a 20-bit address as a 20-bit value, least significant first.
using TReadAddrFn = std::function<quint32(quint32 address)>;
// The 16 nibbles at an address; nibble i in bits 4i to 4i+3.
using TRead64Fn = std::function<quint64(quint32 address)>;
// Takes the hex dump of a grob or an array (one digit per nibble, in address
// order) and returns the short text printed after the type word.
using TDumpFn = std::function<QByteArray(const QByteArray& hexDump)>;
using TKalClock = std::function<std::chrono::steady_clock::time_point()>;
// Memory in bulk, one nibble per byte: buffer[i] := the nibble at address + i
// (0-15), i = 0 .. count - 1. The decompiler never asks past the last nibble
// (address + count <= 2^20); what the reader leaves untouched reads as 0.
using TReadNibblesFn = std::function<void(quint8* buffer, quint32 address, int count)>;

// --- decompiler ----------------------------------------------------------------

// Bounds of one decompilation. Past the time limit every object prints
// "Error TimeOut"; past the depth the object prints "Error " + NestingTooDeep.
inline constexpr std::chrono::milliseconds KalDecompileTimeLimit{3000};
inline constexpr int KalMaxNesting = 256;
inline constexpr char KalNestingTooDeep[] = "Nesting too deep";
// Objects one decompilation may print (memory holds at most about 200000):
// past it, as past the depth, the object prints "Error " + TooManyObjects.
inline constexpr int KalMaxObjects = 500000;
inline constexpr char KalTooManyObjects[] = "Too many objects";
// Texts longer than these are cut and end with KalCutMark: the characters of
// one string, hex string or integer, and one composite's whole line.
inline constexpr int KalMaxItemText = 8192;
inline constexpr int KalMaxLineText = 256 * 1024;
inline constexpr char KalCutMark[] = "...";

// What a whole refresh of several panels may spend on decompiling, shared by
// every call that is handed it: time from its first use, and characters.
// Past the time every object prints "Error TimeOut"; once the characters are
// spent, a call's line is cut there and further calls give only KalCutMark.
inline constexpr std::chrono::milliseconds KalRefreshTimeLimit{3000};
inline constexpr qint64 KalRefreshTextLimit = 1024 * 1024;

struct TKalBudget {
    std::chrono::milliseconds time = KalRefreshTimeLimit;
    qint64 textLeft = KalRefreshTextLimit;
    // Set by the first decompilation that uses the budget.
    bool started = false;
    std::chrono::steady_clock::time_point start{};
};

// One decompiler over a prolog table, readers and a symbol lookup. Never
// raises: a failing object prints "Error " and the failure's message.
class TKalDecompiler {
public:
    // Reads every field through the word and 64-bit readers, as it comes.
    TKalDecompiler(const TPrologTable& prologs, TReadAddrFn readAddr, TRead64Fn read64,
                   const TKalSymbolLookup& symbols = GlobalSymbolLookup());
    // Reads memory in blocks, each block at most once per call (memory must
    // not change during one call): far fewer calls than a read per field.
    TKalDecompiler(const TPrologTable& prologs, TReadNibblesFn readNibbles,
                   const TKalSymbolLookup& symbols = GlobalSymbolLookup());
    ~TKalDecompiler();
    TKalDecompiler(const TKalDecompiler&) = delete;
    TKalDecompiler& operator=(const TKalDecompiler&) = delete;

    // Optional display callbacks (see TDumpFn).
    void SetDumpHandlers(TDumpFn onGrob, TDumpFn onArray);
    // The clock of the time limits; the coarse monotonic clock unless replaced (tests).
    void SetClock(TKalClock clock);

    // Text of the object or pointer word at address; address moves to the
    // first nibble after it (modulo 2^20). Starts the time limit afresh; with
    // a budget, also keeps within what is left of it and takes its share.
    QByteArray Decompile(quint32& address, TKalBudget* budget = nullptr);

private:
    class FieldReader;
    class BlockCache;
    template <class Memory>
    class Walk;
    template <class Memory>
    QByteArray Run(Memory& memory, quint32& address, TKalBudget* budget);
    std::chrono::steady_clock::time_point Now() const;
    // The name of the entry at a CPU address, looked up once per call (a
    // long name again each time); valid until the next lookup.
    std::string_view NameOfCpuAddress(quint32 word);
    // The name NameOfCpuAddress found for word in this call; false if none yet.
    bool CachedName(quint32 word, std::string_view& name) const
    {
        if (!namesCleared_)
            return false;
        const NameSlot& slot = names_[NameSlotOf(word)];
        name = std::string_view(slot.text, slot.size);
        return slot.key == (generation_ << 20 | word);
    }
    static size_t NameSlotOf(quint32 word) { return (word * 2654435761u >> 16) & (NameSlots - 1); }
    // Index of the first prolog equal to word, -1 for none: one probe of a
    // table whose multiplier puts every prolog in a slot of its own (without
    // one, the table stays empty and every word is looked for in turn).
    int IndexOfProlog(quint32 word) const
    {
        const PrologSlot& s = prologSlots_[(word * prologMultiplier_) >> (32 - PrologHashBits)];
        if (s.word == static_cast<qint32>(word))
            return s.index;
        return prologHashPerfect_ ? -1 : ScanForProlog(word);
    }
    int ScanForProlog(quint32 word) const;
    void HashPrologs();
    static constexpr int PrologHashBits = 8;

    TPrologTable prologs_;
    struct PrologSlot {
        qint32 word = -1;   // the prolog address (as the table holds it); -1: empty
        qint32 index = -1;
    };
    std::array<PrologSlot, size_t{1} << PrologHashBits> prologSlots_{};
    quint32 prologMultiplier_ = 0;
    bool prologHashPerfect_ = false;
    TReadAddrFn readAddr_;
    TRead64Fn read64_;
    TReadNibblesFn readNibbles_;
    std::unique_ptr<BlockCache> blocks_;   // with readNibbles_ only
    const TKalSymbolLookup& symbols_;  // outlives the decompiler
    // Names found during the current call: entries of older calls (an older
    // generation) are stale, as the symbols may have changed since.
    struct NameSlot {
        quint64 key;   // generation << 20 | word; 0 (generation 0): empty
        quint32 size;
        char text[52];
    };
    static constexpr size_t NameSlots = 64;   // power of two
    std::array<NameSlot, NameSlots> names_;   // cleared on first use
    bool namesCleared_ = false;
    std::string longName_;   // the last name too long for a slot
    quint64 generation_ = 0;   // of the current call; the first is 1
    TDumpFn onGrob_;
    TDumpFn onArray_;
    TKalClock clock_;
    std::string line_;   // the line being built, kept for its capacity
};

// The decompiler over the global symbol tables, with the real clock.
void DecompileObject(quint32& address, const TPrologTable& prologs, QByteArray& text,
                     const TReadAddrFn& readAddr, const TRead64Fn& read64,
                     const TDumpFn& onGrob = {}, const TDumpFn& onArray = {},
                     TKalBudget* budget = nullptr);
// The same reading memory in blocks (see TKalDecompiler).
void DecompileObject(quint32& address, const TPrologTable& prologs, QByteArray& text,
                     const TReadNibblesFn& readNibbles, const TDumpFn& onGrob = {},
                     const TDumpFn& onArray = {}, TKalBudget* budget = nullptr);

// --- runstream scanner -----------------------------------------------------------

inline constexpr int RunStreamCount = 18;

// The entries that take their arguments from the runstream.
extern const std::array<const char*, RunStreamCount> RunStreamNames;

// Entry i: the address of RunStreamNames[i] masked with 0x3FFFF (to match the
// words read from memory), or -1 when the symbols lack the name.
using TRunStreamTable = std::array<qint32, RunStreamCount>;

void InitRunStreamTable(TRunStreamTable& table, const TKalSymbolLookup& symbols = GlobalSymbolLookup());

// Bounds of one scan: it never leaves the 0x40000-nibble bank of its start
// address, scans at most this many objects and nests at most this deep. A scan
// stopped by a bound answers true (the program could not be cleared).
inline constexpr int RunStreamMaxObjects = 100000;
inline constexpr int RunStreamMaxNesting = 256;

// Does the object at address (normally a secondary) call one of entries,
// hold a composite or extended object other than a secondary, or a string
// not directly followed by TOTEMPOB?
bool ProgramUsesEntries(quint32 address, const TPrologTable& prologs,
                        std::span<const qint32> entries, const TReadAddrFn& readAddr,
                        const TKalSymbolLookup& symbols = GlobalSymbolLookup());
