/*
 * Prints the object at a calculator address as one line of text and moves the address past it.
 * Each top-level call makes a Walk, whose Object reads a word, matches it against the prolog table
 * and lets Print format the body; composites and tags call Object again for their contents. The
 * Walk shares its start time, depth, object count and abandoned flag over the whole recursion,
 * which bounds damaged or endless data. Failures become "Error" text inside the line, and a
 * failure that could not move the address also closes the composites around it.
 */
#include "KalDesasm.h"

#include "Errors.h"
#include "Utils.h"

#include <exception>

// The position in this list is the index that IndexOfProlog returns and that Print compares with
// the pi constants, so the order must stay in step with them.
const std::array<const char*, PrologCount> PrologNames = {
    "DOACPTR", "DOAPLET", "DOARRY", "DOBAK", "DOBINT", "DOCHAR", "DOCMP", "DOCODE",
    "DOCOL", "DOCSTR", "DOECMP", "DOEREL", "DOEXT", "DOEXT0", "DOEXT2", "DOEXT3",
    "DOEXT4", "DOFLASHP", "DOFONT", "DOGROB", "DOHXS", "DOIDNT", "DOINT", "DOLAM",
    "DOLIB", "DOLIST", "DOLNGCMP", "DOLNGREAL", "DOLNKARRY", "DOMATRIX", "DOMINIFONT",
    "DOREAL", "DOROMP", "DORRP", "DOSYMB", "DOTAG", "SEMI"};

void InitPrologTable(TPrologTable& table, const TKalSymbolLookup& symbols)
{
    for (int i = 0; i < PrologCount; ++i)
        table[i] = symbols.AddressOfName(PrologNames[i]) & 0x3FFFF;
}

namespace {

constexpr quint32 AddressMask = 0xFFFFF;
// Long loops look at the clock once per this many steps.
constexpr int TimeCheckInterval = 256;

// The signed 64-bit offset lets callers step backwards and past the top: 00002 with -5 gives
// FFFFD.
quint32 At(quint32 address, qint64 offset)
{
    return static_cast<quint32>(address + offset) & AddressMask;
}

// A failure while printing one object; its message follows "Error ".
class DecompileFailure : public std::exception {
public:
    // Keeps the pointer without copying the text, so the message has to outlive the exception;
    // string literals do.
    explicit DecompileFailure(const char* message) : message_(message) {}
    const char* what() const noexcept override { return message_; }

private:
    const char* message_;
};

// Works only inside a catch block: the bare throw rethrows the exception in flight and would end
// the program if there were none.
QByteArray MessageOfCurrentException()
{
    try {
        throw;
    } catch (const EStepwell& e) {
        return e.message().toLatin1();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

} // namespace

// One top-level decompilation: the start time, the nesting depth and whether
// a failed element has to end every open composite.
class TKalDecompiler::Walk {
public:
    explicit Walk(const TKalDecompiler& owner) : d_(owner), start_(owner.clock_()) {}

    // DecompObj: the object or pointer word at address, under its own error guard.
    QByteArray Object(quint32& address);

private:
    enum class Composite { Secondary, List, Symbolic, Unit, Matrix };

    // Reads five nibbles with the addressed one lowest, so callers mask the result to get one
    // nibble, a byte or three nibbles.
    quint32 R(quint32 address) const { return d_.readAddr_(address) & AddressMask; }
    quint64 R64(quint32 address) const { return d_.read64_(address); }
    quint32 NibbleAt(quint32 address) const { return R(address) & 0xF; }
    int IndexOfProlog(quint32 word) const;
    void CheckTime() const;
    // With a loop counting from 0 the first look at the clock comes at step 255, so short items
    // never pay for it.
    void CheckTimeEvery(qint64 step) const
    {
        if (step % TimeCheckInterval == TimeCheckInterval - 1)
            CheckTime();
    }

    QByteArray Print(int prolog, quint32 a, quint32& end);
    QByteArray Real(quint32 a);
    QByteArray String(quint32 a, quint32 length);
    QByteArray HexString(quint32 a, quint32 length);
    QByteArray Characters(quint32 first, int count);
    QByteArray Integer(quint32 a, quint32& end);
    // count hex digits read downwards from the nibble at a + top, cut after
    // KalMaxItemText of them.
    QByteArray DigitsDown(quint32 a, qint64 top, qint64 count) const;
    QByteArray LongReal(quint32 a, quint32& end);
    QByteArray RomPointer(quint32 a);
    QByteArray FlashPointer(quint32 a);
    QByteArray CompositeText(Composite kind, quint32 a, quint32& end);
    QByteArray Dump(quint32 a, quint32 length);

    const TKalDecompiler& d_;
    const std::chrono::steady_clock::time_point start_;
    int depth_ = 0;
    // Counts the objects of the whole walk and is never lowered, unlike depth_, so wide data is
    // limited as well as deep data.
    int objects_ = 0;
    bool abandoned_ = false;   // an element failed in place: every composite ends
};

int TKalDecompiler::Walk::IndexOfProlog(quint32 word) const
{
    // The comparison is made in 64 bits, so a negative table entry can't match an unsigned word.
    // If two entries are equal, the earlier index wins.
    for (int i = 0; i < PrologCount; ++i)
        if (static_cast<qint64>(d_.prologs_[i]) == word)
            return i;
    return -1;
}

void TKalDecompiler::Walk::CheckTime() const
{
    if (d_.clock_() - start_ > KalDecompileTimeLimit)
        throw DecompileFailure("TimeOut");
}

// Catches its own failures, so a caller gets text back in any case and learns from the address
// whether the object was passed.
QByteArray TKalDecompiler::Walk::Object(quint32& address)
{
    const quint32 start = address;
    quint32 resume = start;   // where the address stays when the object fails
    // Raised outside the try block, so the decrement at the end matches it on the failure path
    // too.
    ++depth_;
    QByteArray text;
    try {
        if (depth_ > KalMaxNesting)
            throw DecompileFailure(KalNestingTooDeep);
        if (++objects_ > KalMaxObjects)
            throw DecompileFailure(KalTooManyObjects);
        CheckTime();
        const quint32 word = R(start);
        const int prolog = IndexOfProlog(word);
        // The prologs excluded here have no printer in Print and are treated like pointer words,
        // SEMI included when it is met outside a composite's loop.
        const bool hasPrinter = prolog >= 0 && prolog != piDOAPLET && prolog != piDOFONT
                                && prolog != piDOMINIFONT && prolog != piDORRP && prolog != piSEMI;
        if (hasPrinter) {
            quint32 end = start;
            text = Print(prolog, start, end);
            address = end;
        } else {
            // A pointer word: atomic objects it points at print inline.
            address = resume = At(start, 5);
            const int target = IndexOfProlog(R(word));
            switch (target) {
            case piDOBINT: case piDOCHAR: case piDOCMP: case piDOREAL: case piDOCSTR:
            case piDOHXS: case piDOIDNT: case piDOLAM: case piDOECMP: case piDOEREL:
            case piDOTAG: case piDOINT: case piDOLNGREAL: case piDOLNGCMP: case piDOFLASHP: {
                // The target's end is dropped, because the next element follows the pointer word
                // and not the object it points at.
                quint32 ignoredEnd = word;
                text = Print(target, word, ignoredEnd);
                break;
            }
            default: {
                const QByteArray name = d_.symbols_.NameOfCpuAddress(static_cast<qint32>(word));
                text = name.isEmpty() ? "PTR " + IntToHexN(5, word) : name;
            }
            }
        }
    } catch (...) {
        // Replaces whatever was printed of this object before it failed.
        text = "Error " + MessageOfCurrentException();
        address = resume;
        // The address has not moved, so a composite would read the same element again without end;
        // the flag stops all of them.
        if (resume == start)
            abandoned_ = true;
    }
    --depth_;
    return text;
}

// Sets end to the address after the object. Each fixed size counts the five nibbles of the prolog:
// a real is 5 + 16 = 21 and a complex 5 + 32 = 37.
QByteArray TKalDecompiler::Walk::Print(int prolog, quint32 a, quint32& end)
{
    // Length-prefixed objects occupy 5 + L nibbles.
    auto lengthField = [&] { return R(At(a, 5)); };
    // The length counts its own five nibbles but not the prolog. A string of 3 characters has L =
    // 5 + 6 = 11 and ends at a + 16.
    auto pastBody = [&](quint32 length) { return At(a, 5 + static_cast<qint64>(length)); };
    switch (prolog) {
    case piDOBINT:
        end = At(a, 10);
        return "# " + IntToHexN(5, R(At(a, 5)));
    case piDOCHAR:
        end = At(a, 7);
        return "CHR " + IntToHexN(2, R(At(a, 5)));
    case piDOREAL:
        end = At(a, 21);
        return Real(a);
    case piDOCMP:
        end = At(a, 37);
        return "Cmp " + IntToHexN(16, R64(At(a, 5))) + IntToHexN(16, R64(At(a, 21)));
    case piDOEREL:
        end = At(a, 26);
        return "%% " + IntToHexN(5, R(At(a, 5))) + " " + IntToHexN(16, R64(At(a, 10)));
    case piDOECMP:
        end = At(a, 47);
        return "ECmp " + IntToHexN(5, R(At(a, 5))) + " " + IntToHexN(16, R64(At(a, 10)))
               + IntToHexN(5, R(At(a, 26))) + " " + IntToHexN(16, R64(At(a, 31)));
    case piDOCSTR: {
        const quint32 length = lengthField();
        QByteArray text = String(a, length);
        end = pastBody(length);
        return text;
    }
    case piDOHXS: {
        const quint32 length = lengthField();
        QByteArray text = HexString(a, length);
        end = pastBody(length);
        return text;
    }
    case piDOIDNT:
    case piDOLAM: {
        // One byte holds the character count, so a name has at most 255 characters and needs no
        // cutting.
        const int n = static_cast<int>(R(At(a, 5)) & 0xFF);
        QByteArray text = (prolog == piDOIDNT ? "IDNT " : "LAM ") + Characters(At(a, 7), n);
        end = At(a, 7 + 2 * n);
        return text;
    }
    case piDOTAG: {
        const int n = static_cast<int>(R(At(a, 5)) & 0xFF);
        QByteArray text = ":" + Characters(At(a, 7), n) + ":";
        quint32 tagged = At(a, 7 + 2 * n);
        // The tagged object follows the name directly. If it fails in place, its error text stands
        // after the tag and end stays at its start.
        text += Object(tagged);
        end = tagged;
        return text;
    }
    case piDOINT:
        return Integer(a, end);
    case piDOLNGREAL:
        return LongReal(a, end);
    case piDOLNGCMP: {
        quint32 firstEnd = a;
        QByteArray text = "LNReal " + LongReal(a, firstEnd);
        // The second part has no prolog of its own. Starting five nibbles early puts its length
        // field where Integer looks for it, at a + 5.
        text += " " + LongReal(At(firstEnd, -5), end);
        return text;
    }
    case piDOROMP:
        end = At(a, 11);
        return RomPointer(a);
    case piDOFLASHP:
        end = At(a, 12);
        return FlashPointer(a);
    case piDOACPTR:
        end = At(a, 15);
        return "Ext pointer " + IntToHexN(5, R(At(a, 5))) + " " + IntToHexN(5, R(At(a, 10)));
    case piDOCOL:
        return CompositeText(Composite::Secondary, a, end);
    case piDOLIST:
        return CompositeText(Composite::List, a, end);
    case piDOSYMB:
        return CompositeText(Composite::Symbolic, a, end);
    case piDOEXT:
        return CompositeText(Composite::Unit, a, end);
    case piDOMATRIX:
        return CompositeText(Composite::Matrix, a, end);
    case piDOARRY: {
        const quint32 length = lengthField();
        QByteArray text = "Array of " + d_.symbols_.NameOfCpuAddress(static_cast<qint32>(R(At(a, 10))));
        // Without a handler the dump isn't built at all, and only the element type's name is
        // printed.
        if (d_.onArray_)
            text += " " + d_.onArray_(Dump(a, length));
        end = pastBody(length);
        return text;
    }
    case piDOGROB: {
        const quint32 length = lengthField();
        QByteArray text = "Grob";
        if (d_.onGrob_)
            text += " " + d_.onGrob_(Dump(a, length));
        end = pastBody(length);
        return text;
    }
    // The remaining kinds print just a word; their length field alone is enough to step over the
    // body.
    default: {
        const char* word = "";
        switch (prolog) {
        case piDOCODE: word = "Code"; break;
        case piDOLIB: word = "Lib"; break;
        case piDOBAK: word = "Bak"; break;
        case piDOEXT0: word = "Lib Data"; break;
        case piDOEXT2: word = "Ext1"; break;
        case piDOEXT3: word = "Ext2"; break;
        case piDOEXT4: word = "Ext3"; break;
        case piDOLNKARRY: word = "LnkArray"; break;
        }
        end = pastBody(lengthField());
        return word;
    }
    }
}

QByteArray TKalDecompiler::Walk::Real(quint32 a)
{
    const quint64 v = R64(At(a, 5));
    // Nibble 0 is the lowest: 0 to 2 hold the exponent, 3 to 13 the fraction, 14 the leading digit
    // and 15 the sign.
    auto nibble = [v](int i) { return static_cast<int>((v >> (4 * i)) & 0xF); };
    const int exponent = nibble(0) + 10 * nibble(1) + 100 * nibble(2);
    QByteArray text = "% ";
    if (nibble(15) != 0)
        text += "-";
    text += QByteArray::number(nibble(14)) + ".";
    for (int i = 13; i >= 3; --i)
        text += "0123456789ABCDEF"[nibble(i)];
    // Has to run before the exponent is added, or E10 would lose its zero. The point stops it, so
    // a whole number keeps its point, as in "% 2.".
    while (text.endsWith('0'))
        text.chop(1);
    if (exponent != 0)
        text += exponent < 500 ? "E" + QByteArray::number(exponent)
                               : "E-" + QByteArray::number(1000 - exponent);
    return text;
}

QByteArray TKalDecompiler::Walk::String(quint32 a, quint32 length)
{
    // A length below 5 gives a count of zero or less, the loop is skipped and empty quotes are
    // printed.
    const qint64 count = (static_cast<qint64>(length) - 5) / 2;
    QByteArray text = "\"";
    for (qint64 k = 1; k <= count; ++k) {
        if (k > KalMaxItemText) {
            text += KalCutMark;
            break;
        }
        CheckTimeEvery(k);
        // The first character, k = 1, is at a + 10, after the prolog and the length field.
        const quint32 c = R(At(a, 8 + 2 * k)) & 0xFF;
        text += c < 32 ? ' ' : static_cast<char>(c);
    }
    return text + "\"";
}

QByteArray TKalDecompiler::Walk::HexString(quint32 a, quint32 length)
{
    const qint64 digits = static_cast<qint64>(length) - 5;
    // From the last digit (A+L+4) down to the first (A+10).
    return "HXS " + IntToHexN(5, digits) + " " + DigitsDown(a, static_cast<qint64>(length) + 4, digits);
}

QByteArray TKalDecompiler::Walk::Characters(quint32 first, int count)
{
    QByteArray text;
    for (int k = 0; k < count; ++k)
        text += static_cast<char>(R(At(first, 2 * k)) & 0xFF);
    return text;
}

QByteArray TKalDecompiler::Walk::Integer(quint32 a, quint32& end)
{
    const quint32 length = R(At(a, 5));
    // Set before the early return, because LongReal finds its second part from this end even when
    // the first part is empty.
    end = At(a, static_cast<qint64>(length) + 5);
    if (length <= 5)
        return {};
    // The L-6 digits from A+L+3 down to A+10, then the sign nibble at A+L+4.
    QByteArray digits = DigitsDown(a, static_cast<qint64>(length) + 3, static_cast<qint64>(length) - 6);
    if (digits.isEmpty())
        digits = "0";
    const bool negative = NibbleAt(At(a, length + 4)) == 9;
    return (negative ? "ZINT -" : "ZINT ") + digits;
}

QByteArray TKalDecompiler::Walk::DigitsDown(quint32 a, qint64 top, qint64 count) const
{
    QByteArray digits;
    for (qint64 k = 0; k < count; ++k) {
        if (k >= KalMaxItemText) {
            digits += KalCutMark;
            break;
        }
        CheckTimeEvery(k);
        digits += "0123456789ABCDEF"[NibbleAt(At(a, top - k))];
    }
    return digits;
}

QByteArray TKalDecompiler::Walk::LongReal(quint32 a, quint32& end)
{
    quint32 mantissaEnd = a;
    QByteArray text = "LNReal " + Integer(a, mantissaEnd);
    // Both parts are stored as integers without a second prolog, so the next one is read from five
    // nibbles before its length field.
    text += "." + Integer(At(mantissaEnd, -5), end);
    return text;
}

QByteArray TKalDecompiler::Walk::RomPointer(quint32 a)
{
    // Both three-nibble numbers are looked up together as one 24-bit key, the first in the low 12
    // bits. The name counts only if it has text after its ~ mark; otherwise the two numbers are
    // printed in decimal.
    const QByteArray name = d_.symbols_.NameOfAddress(static_cast<qint32>(R64(At(a, 5)) & 0xFFFFFF));
    if (name.size() > 1 && name.startsWith('~'))
        return "ROMPTR " + name;
    return "ROMPTR " + QByteArray::number(R(At(a, 5)) & 0xFFF) + " "
           + QByteArray::number(R(At(a, 8)) & 0xFFF);
}

QByteArray TKalDecompiler::Walk::FlashPointer(quint32 a)
{
    // As for a ROM pointer, but the second number has four nibbles, which makes the key 28 bits
    // wide.
    const QByteArray name = d_.symbols_.NameOfAddress(static_cast<qint32>(R64(At(a, 5)) & 0xFFFFFFF));
    if (name.size() > 1 && name.startsWith('^'))
        return "FLASHPTR " + name;
    // Bit 5 of the second number is a flag, not part of it.
    return "FLASHPTR " + QByteArray::number(R(At(a, 5)) & 0xFFF) + " "
           + QByteArray::number(R(At(a, 8)) & 0xFFDF);
}

QByteArray TKalDecompiler::Walk::CompositeText(Composite kind, quint32 a, quint32& end)
{
    const bool matrix = kind == Composite::Matrix;
    QByteArray text;
    switch (kind) {
    case Composite::Secondary: text = ":: "; break;
    case Composite::List: text = "{ "; break;
    case Composite::Symbolic: text = "DOSYMB "; break;
    case Composite::Unit: text = "UNIT "; break;
    case Composite::Matrix: text = "DOMATRIX"; break;
    }
    const quint32 semi = static_cast<quint32>(d_.prologs_[piSEMI]);
    // Elements start right after the prolog; there is no length field, so only SEMI marks the
    // regular end.
    quint32 current = At(a, 5);
    // Ends at SEMI; early when an element fails in place (it would be read
    // again), when the line grows too long, or when an inner walk gave up.
    while (!abandoned_) {
        bool atSemi = false;
        try {
            // Looked at here rather than left to Object, which would take SEMI for a pointer word
            // and run past the end.
            atSemi = R(current) == semi;
        } catch (...) {
            // The element cannot even be looked at: it fails in place.
            text += "Error " + MessageOfCurrentException() + (matrix ? "" : " ");
            abandoned_ = true;
            break;
        }
        if (atSemi) {
            current = At(current, 5);
            break;
        }
        const quint32 before = current;
        text += Object(current);
        if (!matrix)
            text += ' ';
        // An element can finish without an error and still not move: a length of FFFFB plus 5
        // wraps to its own start. Without this the loop would never end.
        if (current == before)
            break;
        if (text.size() > KalMaxLineText) {
            text += KalCutMark;
            // Ends the enclosing composites too, since their lines contain this text and would be
            // too long as well.
            abandoned_ = true;
        }
    }
    // The closing mark is added however the loop ended, so the brackets stay paired even after an
    // error or a cut.
    switch (kind) {
    case Composite::Secondary: text += " ;"; break;
    case Composite::List: text += " }"; break;
    case Composite::Symbolic:
    case Composite::Unit: text += " [;]"; break;
    case Composite::Matrix: text += "[;]"; break;
    }
    // Past SEMI on a regular end, otherwise at the element where the walk stopped.
    end = current;
    return text;
}

QByteArray TKalDecompiler::Walk::Dump(quint32 a, quint32 length)
{
    // The whole object and the nibble after it: L + 6 nibbles from A.
    const qint64 count = static_cast<qint64>(length) + 6;
    QByteArray dump;
    dump.reserve(count);
    // Sixteen nibbles are fetched per read and written lowest first, which is memory order. For L
    // = 20 the count is 26, so the second read supplies 10 digits.
    for (qint64 done = 0; done < count; done += 16) {
        CheckTimeEvery(done / 16);
        const quint64 chunk = R64(At(a, done));
        for (qint64 i = 0; i < 16 && done + i < count; ++i)
            dump += "0123456789ABCDEF"[(chunk >> (4 * i)) & 0xF];
    }
    return dump;
}

TKalDecompiler::TKalDecompiler(const TPrologTable& prologs, TReadAddrFn readAddr, TRead64Fn read64,
                               const TKalSymbolLookup& symbols)
    : prologs_(prologs), readAddr_(std::move(readAddr)), read64_(std::move(read64)), symbols_(symbols),
      clock_([] { return std::chrono::steady_clock::now(); })
{
}

void TKalDecompiler::SetDumpHandlers(TDumpFn onGrob, TDumpFn onArray)
{
    onGrob_ = std::move(onGrob);
    onArray_ = std::move(onArray);
}

void TKalDecompiler::SetClock(TKalClock clock)
{
    clock_ = std::move(clock);
}

QByteArray TKalDecompiler::Decompile(quint32& address)
{
    // Masked first so that Object's comparison of start and end works on addresses of the same
    // 20-bit form that At returns.
    address &= AddressMask;
    try {
        Walk walk(*this);
        return walk.Object(address);
    } catch (...) {
        // Only the clock itself can fail here.
        return "Error " + MessageOfCurrentException();
    }
}

void DecompileObject(quint32& address, const TPrologTable& prologs, QByteArray& text,
                     const TReadAddrFn& readAddr, const TRead64Fn& read64,
                     const TDumpFn& onGrob, const TDumpFn& onArray)
{
    TKalDecompiler decompiler(prologs, readAddr, read64);
    decompiler.SetDumpHandlers(onGrob, onArray);
    text = decompiler.Decompile(address);
}
