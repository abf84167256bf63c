/*
 * Turns raw calculator memory into the lines, legend texts and tree that the debugging panels
 * show. Memory comes through a read function and object text through a callback, so no widget is
 * touched here. The walks keep their cursors in 64-bit integers, so a sum past 20 bits reaches the
 * InRam test unwrapped. A walk that meets a bad pointer ends and keeps what it has gathered;
 * ScanTempObjects can also report why.
 */
#include "KalWalkers.h"

#include <algorithm>

namespace KalWalk {

namespace {

// Takes the address by value, so the callback's move past the object does not reach the caller's
// variable.
QString objectText(const TObjectText& text, uint32_t address)
{
    return QString::fromLatin1(text(address));
}

// Text of the nibbles of one word, in memory order.
QString wordNibbles(uint32_t word)
{
    QString digits;
    // The lowest nibble comes first: the word 12345 gives "54321".
    for (int i = 0; i < 5; ++i)
        digits += QLatin1Char("0123456789ABCDEF"[(word >> (4 * i)) & 15]);
    return digits;
}

} // namespace

bool InRam(int64_t address, int64_t count)
{
    // The end is exclusive: five nibbles still fit at FFFFB, but not at FFFFC.
    return address >= RamStart && address + count <= RamEnd;
}

TRefreshBudget::TRefreshBudget(TKalBudget*& current) : current_(current)
{
    // current_ then points into this very object, so the object must outlive the walks that use
    // it, and a copy would leave the pointer aimed at the original.
    if (!current_) {
        current_ = &own_;
        opened_ = true;
    }
}

TRefreshBudget::~TRefreshBudget()
{
    // An inner scope must leave the pointer alone, or the rest of the refresh would lose the
    // shared budget.
    if (opened_)
        current_ = nullptr;
}

QString Hex5(int64_t value)
{
    return QStringLiteral("%1").arg(uint32_t(value) & 0xFFFFF, 5, 16, QLatin1Char('0')).toUpper();
}

QStringList ReturnStackLines(uint32_t returnSP, const TReadAddrFn& read, const TObjectText& text)
{
    QStringList lines;
    // The first level lies just below the pointer: with returnSP 80200, level 1 is read at 801FB
    // and level 2 at 801F6.
    int64_t cursor = int64_t(returnSP) - 5;
    for (int level = 1; level <= ReturnStackLevels && InRam(cursor); ++level, cursor -= 5) {
        const uint32_t a = read(uint32_t(cursor));
        if (a == 0)
            break;
        lines << QString::number(level) + QStringLiteral(": ") + Hex5(a) + QLatin1Char(' ') + objectText(text, a);
    }
    return lines;
}

QStringList DataStackLines(uint32_t dataSP, int spinValue, const TReadAddrFn& read, const TObjectText& text,
                           const TNameOf& nameOf, int32_t bintProlog)
{
    QStringList lines;
    int64_t cursor = dataSP;
    for (int level = 1; level < spinValue && InRam(cursor); ++level, cursor += 5) {
        const uint32_t a = read(uint32_t(cursor));
        if (a == 0)
            break;
        QString body;
        if (int32_t(read(a) & 0x3FFFF) != bintProlog) {
            const QByteArray name = nameOf(a);
            if (!name.isEmpty())
                body = QString::fromLatin1(name);
        }
        if (body.isEmpty())
            body = objectText(text, a);
        lines.prepend(QString::number(level) + QStringLiteral(": ") + Hex5(a) + QLatin1Char(' ') + body);
    }
    return lines;
}

QStringList VirtualStackLines(uint32_t vstackCell, const TReadAddrFn& read, const TObjectText& text)
{
    QStringList lines;
    if (!InRam(vstackCell))
        return lines;
    const int64_t p = read(vstackCell);
    if (p == 0 || !InRam(p + 15))
        return lines;
    const int64_t blocks = read(uint32_t(p + 15));
    int64_t q = p + 25;
    for (int64_t block = 0; block < blocks && lines.size() < MaxListLines; ++block) {
        if (!InRam(q, 10))
            return lines;
        const int64_t size = read(uint32_t(q));
        lines << QStringLiteral("---==Block: ") + QString::number(read(uint32_t(q + 5))) + QStringLiteral("==---");
        q += 10;
        // size covers the whole block: 10 nibbles of header, the entries and 10 at the end. A size
        // of 40 gives k from 0 to 3, and 10 + 20 + 10 is 40 again. A size of 0 lists nothing, yet
        // q still moves on by 20.
        for (int64_t k = 0; k <= size / 5 - 5; ++k) {
            if (!InRam(q) || lines.size() >= MaxListLines)
                return lines;
            const uint32_t a = read(uint32_t(q));
            lines << QString::number(k) + QStringLiteral(": ") + Hex5(a) + QStringLiteral(": ") + objectText(text, a);
            q += 5;
        }
        q += 10;
    }
    return lines;
}

QStringList LastInstructionLines(const std::array<int32_t, 256>& history)
{
    QStringList lines;
    for (int i = 255; i >= 0; --i)
        lines << QString::number(i) + QStringLiteral(": ") + Hex5(history[size_t(i)]);
    return lines;
}

QStringList LocalsLines(uint32_t tempenvCell, const TReadAddrFn& read, const TObjectText& text)
{
    QStringList lines;
    if (!InRam(tempenvCell))
        return lines;
    int64_t p = read(tempenvCell);
    // The bounds 2 and 1 below the maximum leave room for a block's protection and end lines, so
    // the total stays within MaxListLines.
    while (InRam(p) && lines.size() < MaxListLines - 2) {
        const int64_t size = read(uint32_t(p));
        if (size != 0) {
            lines << QStringLiteral(" Protection: ") + QString::number(InRam(p + 5) ? read(uint32_t(p + 5)) : 0);
            // A size of 30 gives pairs at p + 10 and p + 20; the next block starts at p + 30.
            for (int64_t k = 1; k <= size / 10 - 1; ++k) {
                const int64_t pair = p + 10 * k;
                if (!InRam(pair, 10) || lines.size() >= MaxListLines - 1)
                    break;
                lines << objectText(text, read(uint32_t(pair))) + QStringLiteral(" = ")
                        + objectText(text, read(uint32_t(pair + 5)));
            }
        }
        lines << QString::fromLatin1(EndOfBlock);
        // A size of 0 is the end mark; without this exit p would stand still.
        if (size == 0)
            break;
        p += size;  // strictly forward; past the end of RAM the walk stops
    }
    return lines;
}

std::array<QString, 10> MemoryMapLegend(uint32_t tempob, const TReadAddrFn& read)
{
    static const char* const names[10] = {"Tmp", "RSTK", "Free", "Stack", "CmdL", "Loc", "lops", "TpEv", "Home", "P0"};
    std::array<int64_t, 11> p{};
    for (int k = 0; k <= 10; ++k)
        p[size_t(k)] = read(tempob + 5u * uint32_t(k));
    std::array<QString, 10> legend;
    // Each length is the distance to the next word, in nibbles: 80100 followed by 80150 gives "Tmp
    // 80100 80". Words out of order give a negative length.
    for (size_t i = 0; i < 10; ++i)
        legend[i] = QString::fromLatin1(names[i]) + QLatin1Char(' ') + Hex5(p[i]) + QLatin1Char(' ')
            + QString::number(p[i + 1] - p[i]);
    return legend;
}

int MapSegmentX(int width, int j)
{
    // Rounds width * j / 11 to the nearest pixel in integers: for a width of 400, j = 5 gives 4011
    // / 22 = 182, and j = 11 gives 400 exactly.
    return int((int64_t(width) * j * 2 + 11) / 22);
}

TTempObjectScan ScanTempObjects(uint32_t tempob, const TReadAddrFn& read, const TObjectText& text,
                                const std::function<void(int)>& progress)
{
    TTempObjectScan scan;
    if (!InRam(tempob, 10))
        return scan;
    const int64_t bottom = int64_t(read(tempob)) + 5;
    int64_t top = read(tempob + 5);
    if (top > RamEnd || bottom < RamStart) {
        scan.error = QStringLiteral("temporary area %1-%2 outside RAM").arg(Hex5(bottom), Hex5(top));
        return scan;
    }
    std::vector<QString> found;  // from the last object down
    while (top > bottom) {
        if (scan.count >= MaxTempObjects) {
            scan.error = QStringLiteral("stopped after %1 objects").arg(scan.count);
            break;
        }
        const int64_t linkAt = top - 5;
        const int64_t link = read(uint32_t(linkAt));
        // Each step moves strictly down and stays in the area.
        if (link < 1 || top - link < bottom) {
            scan.error = QStringLiteral("bad link %1 at %2").arg(link).arg(Hex5(linkAt));
            break;
        }
        // This equals top - link + 1. With top 80200 and link 25 the link word is at 801FB and
        // start is 801E8, which leaves 19 nibbles for the object; the next top is 801E7.
        const int64_t start = linkAt - link + 6;
        uint32_t end = uint32_t(start);
        // Called just to move end past the object; the text itself is dropped.
        text(end);
        const int64_t length = (int64_t(end) - start) & 0xFFFFF;
        found.push_back(Hex5(start - 1) + QStringLiteral(": ")
                        + QLatin1Char("0123456789ABCDEF"[read(uint32_t(start - 1)) & 15]) + QLatin1Char(' ')
                        + QString::number(length) + QLatin1Char(' ') + QString::number(link));
        top = start - 1;
        ++scan.count;
        if (progress && scan.count % 1024 == 0)
            progress(scan.count);
    }
    // The walk went down from the top, so after the reversal the lowest address comes first.
    std::reverse(found.begin(), found.end());
    scan.lines = QStringList(found.begin(), found.end());
    return scan;
}

QStringList NibbleDump(uint32_t start, uint32_t end, const TReadAddrFn& read)
{
    QStringList lines;
    // A line holds 15 nibbles even when fewer remain: 80000 to 80010 gives two lines. An end at or
    // below start gives none.
    for (int64_t s = start; s < end && lines.size() < MaxListLines; s += 15) {
        QString line;
        for (int g = 0; g < 3; ++g)
            line += wordNibbles(read(uint32_t(s + 5 * g) & 0xFFFFF)) + QLatin1Char(' ');
        lines << line;
    }
    return lines;
}

namespace {

// entries counts across the whole tree, so its bound holds for all subdirectories together, not
// for each one.
struct DirectoryWalk {
    const TReadAddrFn& read;
    int32_t dorrp;
    int entries = 0;

    void walk(int64_t address, TDirNode& node, int depth)
    {
        node.address = -1;
        if (!InRam(address))
            return;
        // The word at address is the distance to the last entry; 0 means an empty directory.
        const int64_t offset = read(uint32_t(address));
        if (offset == 0)
            return;
        int64_t p = address + offset;
        for (;;) {
            // Entries lie after the offset word; each step moves strictly back.
            if (p <= address || !InRam(p - 5, 7) || entries >= MaxDirectoryEntries)
                return;
            ++entries;
            const int n = int(read(uint32_t(p)) & 0xFF);
            QString name;
            int64_t object;
            if (n == 0) {
                name = QStringLiteral("NullName");
                object = p + 2;
            } else {
                // Characters take two nibbles each: with n = 3 they are at p + 2, p + 4 and p + 6,
                // and the object is at p + 10.
                for (int j = 1; j <= n; ++j)
                    name += QChar(char16_t(read(uint32_t(p + 2 * j) & 0xFFFFF) & 0xFF));
                object = p + 2 * n + 4;
            }
            TDirNode child;
            child.text = name + QLatin1Char(' ') + Hex5(object);
            child.address = object & 0xFFFFF;
            // The nested walk sets child.address back to -1. A subdirectory beyond the depth bound
            // is not entered and keeps its object address.
            if (InRam(object) && int32_t(read(uint32_t(object)) & 0x3FFFF) == dorrp && depth < MaxDirectoryDepth)
                walk(object + 8, child, depth + 1);
            node.children.push_back(std::move(child));
            const int64_t prev = read(uint32_t(p - 5));
            if (prev == 0)
                return;
            // The word before an entry leads to the one before it: from 80150 with prev 20 hex, p
            // becomes 8012B.
            p = p - 5 - prev;
        }
    }
};

} // namespace

bool HomeTree(uint32_t userobCell, const TReadAddrFn& read, int32_t dorrpProlog, TDirNode& root)
{
    root = TDirNode{};
    if (!InRam(userobCell))
        return false;
    const int64_t home = read(userobCell);
    if (home == 0 || !InRam(home, 8))
        return false;
    // The count is three nibbles wide, and 13 nibbles per item are skipped: with libs = 2 the
    // directory's offset word is at home + 34.
    const int64_t libs = read(uint32_t(home + 5)) & 0xFFF;
    root.text = QStringLiteral("Home");
    DirectoryWalk walk{read, dorrpProlog & 0x3FFFF};
    walk.walk(home + 13 * libs + 8, root, 0);
    return true;
}

} // namespace KalWalk
