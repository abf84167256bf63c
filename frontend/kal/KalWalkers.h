#pragma once
// The walks of the KAL window's panels over calculator memory: return stack,
// data stack, virtual stack, local environments, temporary objects, home
// directory, memory map and the last KAL instructions.
//
// Memory may hold anything, so every walk stays inside RAM, moves strictly
// forward or backward as its rule says and stops at a count (and, for
// directories, a depth) bound: garbage shows garbage, never hangs.

#include "KalDesasm.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace KalWalk {

// Calculator RAM: [RamStart, RamEnd).
inline constexpr uint32_t RamStart = 0x80000;
inline constexpr uint32_t RamEnd = 0x100000;
// Does a read of count nibbles at address stay inside RAM?
bool InRam(int64_t address, int64_t count = 5);

// Bounds of the walks.
inline constexpr int ReturnStackLevels = 99;
inline constexpr int MaxListLines = 20000;      // virtual stack, locals
inline constexpr int MaxDirectoryEntries = 20000;
inline constexpr int MaxDirectoryDepth = 32;
inline constexpr int MaxTempObjects = 200000;

// Text of the object at address (the decompiler); address moves past it.
using TObjectText = std::function<QByteArray(uint32_t& address)>;
// Symbol name of an address, empty when none.
using TNameOf = std::function<QByteArray(uint32_t address)>;

QString Hex5(int64_t value);

// One decompiling budget shared by every panel walk of a refresh: the
// outermost scope opens a fresh budget in current, scopes opened inside it
// share that one, and the outermost one's end closes it again.
class TRefreshBudget {
public:
    explicit TRefreshBudget(TKalBudget*& current);
    ~TRefreshBudget();
    TRefreshBudget(const TRefreshBudget&) = delete;
    TRefreshBudget& operator=(const TRefreshBudget&) = delete;

private:
    TKalBudget*& current_;
    TKalBudget own_;
    bool opened_ = false;
};

// "level: address text", the top of the return stack first; a 0 entry ends.
QStringList ReturnStackLines(uint32_t returnSP, const TReadAddrFn& read, const TObjectText& text);

// The data-stack memo's lines, level 1 last; at most spinValue - 1 levels.
// A level that is no system binary and whose address has a name shows the name.
QStringList DataStackLines(uint32_t dataSP, int spinValue, const TReadAddrFn& read, const TObjectText& text,
                           const TNameOf& nameOf, int32_t bintProlog);

// The virtual stack's blocks, from the value at the VSTACK cell.
QStringList VirtualStackLines(uint32_t vstackCell, const TReadAddrFn& read, const TObjectText& text);

// The last 256 KAL instruction addresses (oldest first in history), newest line first.
QStringList LastInstructionLines(const std::array<int32_t, 256>& history);

inline constexpr char EndOfBlock[] = " ---=== End Of Block ===--- ";
// The local environments from the value at the TEMPENV cell.
QStringList LocalsLines(uint32_t tempenvCell, const TReadAddrFn& read, const TObjectText& text);

// The ten legend texts of the memory map, from the eleven words at TEMPOB.
std::array<QString, 10> MemoryMapLegend(uint32_t tempob, const TReadAddrFn& read);
// The map's x position j of eleven equal segments in a width.
int MapSegmentX(int width, int j);

// The temporary-object area, last object first. Each line: object address
// (its leading 0 nibble), that nibble, the object's length, the link value.
struct TTempObjectScan {
    QStringList lines;
    int count = 0;
    QString error;  // a broken link or the count bound ended the scan
};
// progress(count) runs every 1024 objects.
TTempObjectScan ScanTempObjects(uint32_t tempob, const TReadAddrFn& read, const TObjectText& text,
                                const std::function<void(int)>& progress = {});
// Lines of three groups of five nibbles from start while below end.
QStringList NibbleDump(uint32_t start, uint32_t end, const TReadAddrFn& read);

// One directory entry; address -1 for a directory's own node.
struct TDirNode {
    QString text;
    int64_t address = -1;
    std::vector<TDirNode> children;
};
// The home directory from the value at the USEROB cell; a root "Home" with
// its entries, subdirectories (objects whose first word is the DORRP prolog,
// compared masked) walked too. False when there is no home directory.
bool HomeTree(uint32_t userobCell, const TReadAddrFn& read, int32_t dorrpProlog, TDirNode& root);

} // namespace KalWalk
