#pragma once
// Symbol tables built from the linker's cross-reference listings (.lr): every
// resolved entry sorted by effective address (Symbols), the entries without an
// address (UnresolvedSymbols), the relocation base of relocatable links, the
// loader that rebuilds them together with the source map (LFiles), and the
// reader of entry-point lists. Use from the UI thread only.

#include "AddressReader.h"
#include "SourceMap.h"
#include "Utils2.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// References of an entry: from the store of its load, or from the heap for
// an entry made on its own.
using TRefList = std::pmr::vector<qint32>;

// One symbol.
class TEntry {
public:
    static constexpr int MaxNameLength = 33;

    TEntry() = default;
    // Name is cut after its 33rd character.
    TEntry(QByteArrayView name, qint32 address, qint32 port);
    // A copy is an entry on its own (its references on the heap), whatever
    // the original; an assignment keeps where the references live.
    TEntry(const TEntry& other);
    TEntry& operator=(const TEntry& other);

    qint32 Address = -1;        // as listed (bank-tagged for fixed ports); -1: unresolved
    qint32 Port = 0;            // -1: relocatable link
    QByteArray Name;            // at most 33 bytes
    TRefList Refs;              // (offset & 0x3FFFF) + Port << 20; negative when relocatable

    // Effective address: relocated by RelocationBase when relocatable, except
    // names beginning with '^' or '~' and addresses of 0x80000 or more.
    qint32 GetAddress() const;
    bool IsRelocatable() const { return Port == -1; }
    // An unresolved entry takes other's address and port; other's references follow ours.
    void MergeFrom(const TEntry& other);
    // A stored (not relocated) reference lies in lo..hi.
    bool RefersInto(qint32 lo, qint32 hi) const;
    // The index-th reference; a negative one is returned + 0x100000 + RelocationBase.
    qint32 RefAddress(int index) const;
    // Made by a TEntryStore, which frees it (never delete it).
    bool InStore() const { return inStore_; }

private:
    friend class TEntryStore;
    explicit TEntry(std::pmr::memory_resource* refs) : Refs(refs), inStore_(true) {}
    bool inStore_ = false;
};

// The entries of one listing with their names and references, in a few large
// blocks: a load of 100 000 entries allocates, and later frees, some dozens
// of blocks rather than three heap blocks per entry. Names are slices of
// shared byte blocks (NUL-terminated), so a copy of a name keeps its block
// alive and stays valid after the store is gone. Fill from one thread.
class TEntryStore {
public:
    TEntryStore() = default;
    TEntryStore(const TEntryStore&) = delete;
    TEntryStore& operator=(const TEntryStore&) = delete;
    ~TEntryStore();

    // A new entry (no name, unresolved, port 0) that lives as long as the store.
    TEntry* NewEntry();
    // The bytes copied into the store's name blocks.
    QByteArray KeepName(QByteArrayView name);
    int Count() const { return count_; }

private:
    static constexpr int BlockEntries = 4096;
    static constexpr qsizetype NameBlockBytes = 64 * 1024;

    std::vector<TEntry*> blocks_;   // BlockEntries each; the last one filled up to count_
    int count_ = 0;
    std::pmr::monotonic_buffer_resource refs_{64 * 1024};
    QByteArray names_;              // the name block being filled
    char* namesFree_ = nullptr;     // its first unused byte
    qsizetype namesLeft_ = 0;
};

// A list of entries; owns them (whoever removes an entry for good frees it),
// except the entries of stores, which go with their stores.
class TSymbolList : public TMyList<TEntry> {
public:
    ~TSymbolList() override;
    QByteArray GetItemName(const TEntry* item) const override;
    // Frees the entries made on their own and lets go of the stores.
    void FreeAll() override;
    // Keeps store (whose entries the list holds or will hold) as long as the list.
    void KeepStore(std::shared_ptr<TEntryStore> store);

    // Binary search by effective address (the list must be sorted); "" when
    // none. The name stays valid until the list changes.
    const QByteArray& NameOfAddress(qint32 address) const;
    // NameOfAddress of the bank-tagged form of a CPU address.
    const QByteArray& NameOfCpuAddress(qint32 address) const;
    // Effective address of the first entry named exactly so, else of the first
    // named so without regard to case; -1 when neither exists.
    qint32 AddressOf(QByteArrayView name) const;
    int IndexOfNameNoCase(QByteArrayView name) const;
    // Address expression (hex number first, then terms joined by + and -);
    // always evaluated over Symbols; -1 when it cannot be evaluated.
    qint32 EvalAddress(QByteArrayView text) const;
    qint32 EvalAddress(const QString& text) const { return EvalAddress(QByteArrayView(text.toLatin1())); }
    qint32 EvalAddress(const char* text) const { return EvalAddress(QByteArrayView(text)); }

    // Sorts by ascending effective address (stable: equal addresses keep their order).
    void SortByAddress();
    // Builds the lookup indexes now rather than at the first lookup.
    void BuildIndexes() const;
    // Swaps the items with other's, together with the indexes built for them.
    void SwapTables(TSymbolList& other);

protected:
    void itemsChanged() override;

private:
    // An open-addressing table of item indexes keyed by name: each slot keeps
    // the name's hash, so that a probe reads a name only when hashes agree.
    struct NameSlot {
        qint32 index = -1;   // -1: empty
        quint32 hash = 0;
    };
    struct NameIndex {
        std::vector<NameSlot> table;   // a power of two, at least twice the items
        quint32 mask = 0;
    };

    // Lookup indexes, built on first use and dropped when the list changes.
    // (An entry renamed in place needs a call of SortByAddress or a change of
    // the list before the next lookup.)
    void buildNameIndex() const;
    void buildAddressIndex() const;
    // First index of name in index (folded: compared without regard to case).
    int findName(const NameIndex& index, QByteArrayView name, quint32 hash, bool folded) const;
    mutable bool nameIndexValid_ = false;
    mutable NameIndex exactIndex_;   // first index of each name
    mutable NameIndex foldedIndex_;  // first index of each upper-cased name
    // Items whose name a slot already held when the index was built: after a
    // sort, the one that comes first takes the slot.
    struct LaterName {
        bool folded;
        quint32 slot;
        qint32 item;
    };
    mutable std::vector<LaterName> laterNames_;
    mutable bool addressIndexValid_ = false;
    mutable qint32 addressIndexBase_ = 0;  // RelocationBase the addresses were taken with
    mutable std::vector<qint32> addressIndex_;  // effective address of each item
    // The name of each item beside it: a lookup by address reads the name it
    // found without going through the entry first.
    mutable std::vector<QByteArray> addressNames_;
    std::vector<std::shared_ptr<TEntryStore>> stores_;
};

// Resolved entries sorted by effective address / entries without address.
extern TSymbolList Symbols;
extern TSymbolList UnresolvedSymbols;
// 0 at start; changed only by SetRelocationBase.
extern const qint32& RelocationBase;

// Sets the relocation base and sorts Symbols again by effective address.
void SetRelocationBase(qint32 value);

// The loader reports upward through these; the front end fills them in.
struct SymbolLoadHooks {
    std::function<void()> begin;                       // the status window opens
    std::function<void(const QString&)> setStatus;     // progress text
    std::function<void()> end;                         // the status window closes
    std::function<void(const QString&)> addMessage;    // one line per unresolved reference
};
SymbolLoadHooks& symbolLoadHooks();

// "About to reload": drop every TEntry, TLFile and TPos pointer.
// "Reloaded": the tables are settled (new ones, or the old ones after a failed load).
// Whatever follows a load connects here, whoever starts the load.
class SymbolEvents : public QObject {
    Q_OBJECT
signals:
    void aboutToReload();
    void reloaded();
};
SymbolEvents& symbolEvents();

// Rebuilds Symbols, UnresolvedSymbols and LFiles from the listings that the
// option words name (-V port file, -R file, -A file, -ER); consumes options.
// Every failure is reported through the prompt service; nothing is raised.
// The new tables replace the old ones only when the load completes. Returns
// false when the load was refused (one is running) or failed.
bool LoadSymbolTables(TSymbolList& list, QStringList& options,
                      const std::function<void(TSymbolList&)>& onBuildHelpers = {});
bool SymbolLoadRunning();

// Names of an entry-point list, sorted without regard to case for binary searches.
class TLabelList {
public:
    QList<QByteArray> Names;
    int Count() const { return static_cast<int>(Names.size()); }
    void Clear() { Names.clear(); }
    // Index of a name compared without regard to case; -1 when absent.
    int IndexOf(QByteArrayView name) const;
    bool Contains(QByteArrayView name) const { return IndexOf(name) >= 0; }
};

// Reads an entry-point list ("=NAME<tabs>EQU<tab>#ADDR" lines). False, with
// the list empty, when the file cannot be read.
bool LoadLabelList(const QString& fileName, TLabelList& list);
