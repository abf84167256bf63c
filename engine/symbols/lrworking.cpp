#include "lrworking.h"

#include "BusyGuard.h"
#include "FileUtils.h"
#include "LinkListing.h"
#include "Prompt.h"
#include "Utils.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

namespace {

qint32 relocationBaseValue = 0;

// What NameOfAddress gives for an address without a name.
const QByteArray NoName;

char foldCase(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// FNV-1a over the bytes, upper-cased first when folded.
quint32 nameHash(QByteArrayView name, bool folded)
{
    quint32 hash = 2166136261u;
    for (char c : name) {
        hash ^= static_cast<unsigned char>(folded ? foldCase(c) : c);
        hash *= 16777619u;
    }
    // The table takes the low bits: mix the high ones in.
    return hash ^ (hash >> 15);
}

// FNV-1a of the name as it is and upper-cased, in one pass over its bytes.
std::pair<quint32, quint32> nameHashes(QByteArrayView name)
{
    quint32 exact = 2166136261u;
    quint32 folded = exact;
    for (char c : name) {
        exact = (exact ^ static_cast<unsigned char>(c)) * 16777619u;
        folded = (folded ^ static_cast<unsigned char>(foldCase(c))) * 16777619u;
    }
    return {exact ^ (exact >> 15), folded ^ (folded >> 15)};
}

// Byte order of names, as the merge compares them (memcmp compares bytes as
// unsigned).
bool nameLess(const QByteArray& a, const QByteArray& b)
{
    const qsizetype common = std::min(a.size(), b.size());
    const int order = common ? std::memcmp(a.constData(), b.constData(), static_cast<size_t>(common)) : 0;
    return order < 0 || (order == 0 && a.size() < b.size());
}

int compareNoCase(QByteArrayView a, QByteArrayView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(foldCase(a[i]));
        unsigned char y = static_cast<unsigned char>(foldCase(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void showError(const QString& caption, const QString& text)
{
    Prompt::current().message(caption, text, PromptButtons::Ok, PromptIcon::Error);
}

void setStatus(const QString& text)
{
    if (symbolLoadHooks().setStatus)
        symbolLoadHooks().setStatus(text);
}

} // namespace

TSymbolList Symbols;
TSymbolList UnresolvedSymbols;
const qint32& RelocationBase = relocationBaseValue;

// --- TEntry -------------------------------------------------------------------

TEntry::TEntry(QByteArrayView name, qint32 address, qint32 port)
    : Address(address), Port(port),
      Name(name.first(std::min<qsizetype>(name.size(), MaxNameLength)).toByteArray())
{
}

TEntry::TEntry(const TEntry& other)
    : Address(other.Address), Port(other.Port), Name(other.Name), Refs(other.Refs.begin(), other.Refs.end())
{
}

TEntry& TEntry::operator=(const TEntry& other)
{
    if (this == &other)
        return *this;
    Address = other.Address;
    Port = other.Port;
    Name = other.Name;
    Refs.assign(other.Refs.begin(), other.Refs.end());
    return *this;
}

qint32 TEntry::GetAddress() const
{
    if (Address == -1)
        return -1;
    if (Port != -1)
        return Address;
    if (Name.startsWith('^') || Name.startsWith('~') || Address >= 0x80000)
        return Address;
    return static_cast<qint32>(static_cast<quint32>(Address) + static_cast<quint32>(RelocationBase));
}

void TEntry::MergeFrom(const TEntry& other)
{
    if (GetAddress() == -1) {
        Address = other.Address;
        Port = other.Port;
    }
    Refs.insert(Refs.end(), other.Refs.begin(), other.Refs.end());
}

bool TEntry::RefersInto(qint32 lo, qint32 hi) const
{
    return std::any_of(Refs.begin(), Refs.end(), [=](qint32 ref) { return ref >= lo && ref <= hi; });
}

qint32 TEntry::RefAddress(int index) const
{
    if (index < 0 || index >= static_cast<int>(Refs.size()))
        throw EStepwell(QStringLiteral("List index out of bounds (%1)").arg(index));
    qint32 ref = Refs[static_cast<size_t>(index)];
    if (ref < 0)
        return static_cast<qint32>(static_cast<quint32>(ref) + 0x100000u +
                                   static_cast<quint32>(RelocationBase));
    return ref;
}

// --- TEntryStore ------------------------------------------------------------------

TEntryStore::~TEntryStore()
{
    for (size_t block = 0; block < blocks_.size(); ++block) {
        const int used = block + 1 < blocks_.size() ? BlockEntries : count_ - static_cast<int>(block) * BlockEntries;
        for (int i = 0; i < used; ++i)
            blocks_[block][i].~TEntry();
        ::operator delete(static_cast<void*>(blocks_[block]));
    }
}

TEntry* TEntryStore::NewEntry()
{
    if (count_ == static_cast<int>(blocks_.size()) * BlockEntries) {
        void* block = ::operator new(sizeof(TEntry) * BlockEntries);
        try {
            blocks_.push_back(static_cast<TEntry*>(block));
        } catch (...) {
            ::operator delete(block);
            throw;
        }
    }
    TEntry* entry = new (blocks_.back() + count_ % BlockEntries) TEntry(&refs_);
    ++count_;
    return entry;
}

QByteArray TEntryStore::KeepName(QByteArrayView name)
{
    const qsizetype needed = name.size() + 1;
    if (needed > namesLeft_) {
        names_ = QByteArray(std::max(NameBlockBytes, needed), Qt::Uninitialized);
        namesFree_ = names_.data();   // not shared yet: no copy
        namesLeft_ = names_.size();
    }
    std::memcpy(namesFree_, name.data(), static_cast<size_t>(name.size()));
    namesFree_[name.size()] = '\0';
    // A slice of the block that holds a reference to it, as a QByteArray
    // with its bytes moved to the front would.
    QByteArray::DataPointer slice = names_.data_ptr();
    slice.ptr = namesFree_;
    slice.size = name.size();
    namesFree_ += needed;
    namesLeft_ -= needed;
    return QByteArray(std::move(slice));
}

// --- TSymbolList ------------------------------------------------------------------

TSymbolList::~TSymbolList()
{
    OnChange = nullptr;
    FreeAll();
}

void TSymbolList::FreeAll()
{
    while (!items_.empty()) {
        TEntry* item = items_.back();
        items_.pop_back();
        if (!item->InStore())
            delete item;
    }
    stores_.clear();
    changed();
}

void TSymbolList::KeepStore(std::shared_ptr<TEntryStore> store)
{
    if (store && std::find(stores_.begin(), stores_.end(), store) == stores_.end())
        stores_.push_back(std::move(store));
}

QByteArray TSymbolList::GetItemName(const TEntry* item) const
{
    return item->Name;
}

void TSymbolList::buildAddressIndex() const
{
    if (addressIndexValid_ && addressIndexBase_ == RelocationBase)
        return;
    addressIndex_.resize(items_.size());
    addressNames_.resize(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
        addressIndex_[i] = items_[i]->GetAddress();
        addressNames_[i] = items_[i]->Name;
    }
    addressIndexBase_ = RelocationBase;
    addressIndexValid_ = true;
}

const QByteArray& TSymbolList::NameOfAddress(qint32 address) const
{
    // The index is checked here and built out of line: the check is all that
    // a lookup after the first one pays.
    if (!addressIndexValid_ || addressIndexBase_ != RelocationBase) [[unlikely]]
        buildAddressIndex();
    // The bisection by middles, which finds a given one of equal addresses
    // (the first it meets). Its jumps stay: a half chosen by masks waits for
    // each load, where a predicted jump fetches the next middle early.
    const qint32* addresses = addressIndex_.data();
    int low = 0;
    int high = Count() - 1;
    while (low <= high) {
        const int middle = static_cast<int>(static_cast<unsigned>(low + high) / 2);   // both are 0 or more
        const qint32 found = addresses[middle];
        if (found == address) [[unlikely]]
            return addressNames_[static_cast<size_t>(middle)];
        if (found < address)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return NoName;
}

const QByteArray& TSymbolList::NameOfCpuAddress(qint32 address) const
{
    AddressReader* reader = CurrentAddressReader();
    return NameOfAddress(reader ? reader->logicalAddress(address)
                                : LogicalAddressWithBanks(address, 0, 0));
}

int TSymbolList::findName(const NameIndex& index, QByteArrayView name, quint32 hash, bool folded) const
{
    if (index.table.empty())
        return -1;
    for (quint32 slot = hash & index.mask;; slot = (slot + 1) & index.mask) {
        const NameSlot& s = index.table[slot];
        if (s.index < 0)
            return -1;
        if (s.hash != hash)
            continue;
        const QByteArray& candidate = items_[static_cast<size_t>(s.index)]->Name;
        if (folded ? compareNoCase(candidate, name) == 0 : QByteArrayView(candidate) == name)
            return s.index;
    }
}

void TSymbolList::buildNameIndex() const
{
    if (nameIndexValid_)
        return;
    size_t size = 16;
    while (size < 2 * items_.size())
        size *= 2;
    for (NameIndex* index : {&exactIndex_, &foldedIndex_}) {
        index->table.assign(size, NameSlot{});
        index->mask = static_cast<quint32>(size - 1);
    }
    laterNames_.clear();
    auto insert = [this](NameIndex& index, int item, quint32 hash, bool folded) {
        // The first index of a name wins.
        const QByteArray& name = items_[static_cast<size_t>(item)]->Name;
        for (quint32 slot = hash & index.mask;; slot = (slot + 1) & index.mask) {
            NameSlot& s = index.table[slot];
            if (s.index < 0) {
                s = NameSlot{item, hash};
                return;
            }
            if (s.hash == hash) {
                const QByteArray& other = items_[static_cast<size_t>(s.index)]->Name;
                if (folded ? compareNoCase(other, name) == 0 : other == name) {
                    laterNames_.push_back({folded, slot, item});
                    return;
                }
            }
        }
    };
    // Both hashes of every name first, in one pass over the names: the
    // inserts land at random in tables of some megabytes, and knowing the
    // slots ahead lets them be fetched before they are needed.
    const int count = Count();
    std::vector<std::pair<quint32, quint32>> hashes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        hashes[static_cast<size_t>(i)] = nameHashes(items_[static_cast<size_t>(i)]->Name);
    constexpr int Ahead = 16;
    for (int i = 0; i < count; ++i) {
        if (i + Ahead < count) {
            const auto& [exact, folded] = hashes[static_cast<size_t>(i + Ahead)];
            __builtin_prefetch(&exactIndex_.table[exact & exactIndex_.mask], 1);
            __builtin_prefetch(&foldedIndex_.table[folded & foldedIndex_.mask], 1);
        }
        const auto& [exact, folded] = hashes[static_cast<size_t>(i)];
        insert(exactIndex_, i, exact, false);
        insert(foldedIndex_, i, folded, true);
    }
    nameIndexValid_ = true;
}

qint32 TSymbolList::AddressOf(QByteArrayView name) const
{
    buildNameIndex();
    buildAddressIndex();
    const int exact = findName(exactIndex_, name, nameHash(name, false), false);
    if (exact >= 0)
        return addressIndex_[static_cast<size_t>(exact)];
    int index = IndexOfNameNoCase(name);
    return index < 0 ? -1 : addressIndex_[static_cast<size_t>(index)];
}

int TSymbolList::IndexOfNameNoCase(QByteArrayView name) const
{
    // Names are at most 33 bytes: a longer one is no name of the list.
    if (name.size() > TEntry::MaxNameLength)
        return -1;
    buildNameIndex();
    return findName(foldedIndex_, name, nameHash(name, true), true);
}

void TSymbolList::SortByAddress()
{
    // Each effective address taken once; equal addresses keep their order.
    // Key: the address, sign bit flipped so that unsigned order is signed
    // order, over the place before the sort. A radix sort by the address
    // bytes, least significant first, is stable, so the places of equal
    // addresses stay ascending; a byte all keys share costs no pass.
    const size_t count = items_.size();
    std::vector<quint64> keys(count);
    std::vector<quint64> spare(count);
    for (size_t i = 0; i < count; ++i)
        keys[i] = (quint64(static_cast<quint32>(items_[i]->GetAddress()) ^ 0x80000000u) << 32) | i;
    std::array<std::array<size_t, 256>, 4> counts{};
    for (const quint64 key : keys)
        for (int byte = 0; byte < 4; ++byte)
            ++counts[static_cast<size_t>(byte)][(key >> (32 + 8 * byte)) & 0xFF];
    for (int byte = 0; byte < 4; ++byte) {
        std::array<size_t, 256>& bucket = counts[static_cast<size_t>(byte)];
        const int shift = 32 + 8 * byte;
        if (count == 0 || bucket[(keys[0] >> shift) & 0xFF] == count)
            continue;
        size_t start = 0;
        for (size_t& c : bucket)
            start += std::exchange(c, start);
        for (const quint64 key : keys)
            spare[bucket[(key >> shift) & 0xFF]++] = key;
        keys.swap(spare);
    }
    std::vector<TEntry*> sorted(count);
    std::vector<qint32> newPlace(count);
    addressIndex_.resize(count);
    addressNames_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t place = static_cast<size_t>(keys[i] & 0xFFFFFFFFu);
        addressIndex_[i] = static_cast<qint32>(static_cast<quint32>(keys[i] >> 32) ^ 0x80000000u);
        addressNames_[i] = items_[place]->Name;
        sorted[i] = items_[place];
        newPlace[place] = static_cast<qint32>(i);
    }
    items_.swap(sorted);
    // The names are where they were: a name index built before follows them
    // (building it over the list in load order is the cheaper way round).
    const bool keepNames = nameIndexValid_;
    itemsChanged();
    if (keepNames) {
        for (NameIndex* index : {&exactIndex_, &foldedIndex_})
            for (NameSlot& slot : index->table)
                if (slot.index >= 0)
                    slot.index = newPlace[static_cast<size_t>(slot.index)];
        // The first of equal names takes the slot; the others stay listed
        // for the next sort.
        for (LaterName& later : laterNames_) {
            NameSlot& slot = (later.folded ? foldedIndex_ : exactIndex_).table[later.slot];
            later.item = newPlace[static_cast<size_t>(later.item)];
            if (later.item < slot.index)
                std::swap(later.item, slot.index);
        }
        nameIndexValid_ = true;
    }
    addressIndexBase_ = RelocationBase;
    addressIndexValid_ = true;
}

void TSymbolList::SwapTables(TSymbolList& other)
{
    const bool namesValid[2] = {nameIndexValid_, other.nameIndexValid_};
    const bool addressesValid[2] = {addressIndexValid_, other.addressIndexValid_};
    SwapItems(other);   // drops both lists' indexes
    nameIndexValid_ = namesValid[0];
    other.nameIndexValid_ = namesValid[1];
    addressIndexValid_ = addressesValid[0];
    other.addressIndexValid_ = addressesValid[1];
    std::swap(nameIndexValid_, other.nameIndexValid_);
    std::swap(laterNames_, other.laterNames_);
    std::swap(exactIndex_, other.exactIndex_);
    std::swap(foldedIndex_, other.foldedIndex_);
    std::swap(addressIndexValid_, other.addressIndexValid_);
    std::swap(addressIndexBase_, other.addressIndexBase_);
    std::swap(addressIndex_, other.addressIndex_);
    std::swap(addressNames_, other.addressNames_);
    std::swap(stores_, other.stores_);
}

void TSymbolList::BuildIndexes() const
{
    buildAddressIndex();
    buildNameIndex();
}

void TSymbolList::itemsChanged()
{
    nameIndexValid_ = false;
    addressIndexValid_ = false;
}

void SetRelocationBase(qint32 value)
{
    relocationBaseValue = value;
    Symbols.SortByAddress();
}

// --- hooks and announcements ------------------------------------------------------

SymbolLoadHooks& symbolLoadHooks()
{
    static SymbolLoadHooks hooks;
    return hooks;
}

SymbolEvents& symbolEvents()
{
    static SymbolEvents events;
    return events;
}

// --- the loader -------------------------------------------------------------------

namespace {

// Not the name the front end guards its own symbol loading with.
const QString LoadOperation = QStringLiteral("symbol tables rebuild");

struct ListingFile {
    QString name;
    qint32 port = 0;
    QByteArray text;
    std::shared_ptr<TEntryStore> store;   // owns the entries
    std::vector<TEntry*> entries;
    size_t cursor = 0;
};

// The option's integer: decimal, or hexadecimal after '$' or "0x".
std::optional<qint32> parsePortWord(const QString& word)
{
    bool ok = false;
    qint64 value = 0;
    if (word.startsWith(QLatin1Char('$')))
        value = word.mid(1).toLongLong(&ok, 16);
    else if (word.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = word.mid(2).toLongLong(&ok, 16);
    else
        value = word.toLongLong(&ok, 10);
    if (!ok || value < INT32_MIN || value > INT32_MAX || word.contains(QLatin1Char(' ')))
        return std::nullopt;
    return static_cast<qint32>(value);
}

class SymbolLoader {
public:
    explicit SymbolLoader(QStringList& options) : options_(options) {}

    void takeOptions()
    {
        while (!options_.isEmpty()) {
            const QString word = options_.first();
            const QString option = word.toUpper();
            try {
                if (option == QLatin1String("-ER")) {
                    reporting_ = false;
                    options_.removeFirst();
                } else if (option == QLatin1String("-V")) {
                    takeFileOption(2, true, 0);
                } else if (option == QLatin1String("-R")) {
                    takeFileOption(1, false, -1);
                } else if (option == QLatin1String("-A")) {
                    takeFileOption(1, false, 1);
                } else {
                    options_.removeFirst();
                    throw EStepwell(QStringLiteral("Error, invalid command line '%1'").arg(word));
                }
            } catch (const EStepwell& failure) {
                showError(QStringLiteral("Error"), failure.message());
            } catch (const std::exception& failure) {
                showError(QStringLiteral("Error"), QString::fromLocal8Bit(failure.what()));
            }
        }
    }

    // Steps that build the new tables; any failure leaves the old ones in place.
    void build(TSymbolList& symbols, TSymbolList& unresolved, TLFileList& files,
               const std::function<void(TSymbolList&)>& onBuildHelpers)
    {
        for (ListingFile& file : files_) {
            setStatus(QStringLiteral("File ") + file.name);
            ParsedLinkListing parsed = ParseLinkListing(file.text, file.port);
            file.entries = std::move(parsed.entries);
            file.store = std::move(parsed.store);
            // Entries of the store end in either list; the dropped ones go with it.
            symbols.KeepStore(file.store);
            unresolved.KeepStore(file.store);
            // Byte order per file, so that the merge meets equal names side by
            // side (the linker lists them so already, mostly).
            auto byName = [](const auto& a, const auto& b) { return nameLess(a->Name, b->Name); };
            if (!std::is_sorted(file.entries.begin(), file.entries.end(), byName))
                std::stable_sort(file.entries.begin(), file.entries.end(), byName);
            file.text.clear();
            LoadLinkModules(files, file.name, 0, file.port, parsed.head);
        }

        setStatus(QStringLiteral("Merging Tables"));
        merge(symbols);

        setStatus(QStringLiteral("Ref Error table"));
        separateUnresolved(symbols, unresolved, files);

        setStatus(QStringLiteral("Building Helpers"));
        if (onBuildHelpers)
            onBuildHelpers(symbols);

        setStatus(QStringLiteral("Sorting table"));
        symbols.BuildIndexes();   // in name order, the order the entries lie in memory
        symbols.SortByAddress();
    }

private:
    void takeFileOption(int following, bool withPort, qint32 port)
    {
        if (options_.size() < following + 1) {
            options_.clear();
            throw EStepwell(QStringLiteral("Error, invalid command line : More expected arguements"));
        }
        const QString portWord = withPort ? options_.at(1) : QString();
        const QString fileName = options_.at(following);
        const QString optionText = options_.mid(0, following + 1).join(QLatin1Char(' '));
        for (int i = 0; i <= following; ++i)
            options_.removeFirst();
        const QString path = fileutils::findFileNoCase(fileName);
        if (!QFileInfo(path).isFile())
            throw EStepwell(QStringLiteral("Error, inexisting file ") + fileName);
        ListingFile file;
        file.name = path;
        file.port = withPort ? 0 : port;
        if (withPort) {
            std::optional<qint32> value = parsePortWord(portWord);
            if (!value) {
                // Counts with port 0 and no entries; its module records come from the file.
                files_.push_back(std::move(file));
                throw EStepwell(QStringLiteral("'%1' is not a valid integer value").arg(portWord));
            }
            if (*value < 0 || *value > 15)
                throw EStepwell(QStringLiteral("Error, invalid command line '%1'").arg(optionText));
            file.port = *value;
        }
        file.text = LoadFileToString(path);
        files_.push_back(std::move(file));
    }

    // Takes the smallest head name over all files (the first file wins on equal
    // names); equal names collapse into one entry.
    void merge(TSymbolList& symbols)
    {
        for (;;) {
            ListingFile* smallest = nullptr;
            for (ListingFile& file : files_) {
                if (file.cursor >= file.entries.size())
                    continue;
                if (!smallest || nameLess(file.entries[file.cursor]->Name,
                                          smallest->entries[smallest->cursor]->Name))
                    smallest = &file;
            }
            if (!smallest)
                return;
            TEntry* entry = smallest->entries[smallest->cursor++];
            if (entry->Name.startsWith('*'))
                continue;
            if (!symbols.IsEmpty() && symbols.Last()->Name == entry->Name) {
                symbols.Last()->MergeFrom(*entry);
                continue;
            }
            symbols.Add(entry);
        }
    }

    void separateUnresolved(TSymbolList& symbols, TSymbolList& unresolved, TLFileList& files)
    {
        // Every entry comes from a store the lists keep: one left out needs no freeing.
        const std::vector<TEntry*> merged(symbols.begin(), symbols.end());
        symbols.Clear();
        for (TEntry* entry : merged) {
            if (entry->GetAddress() == -1) {
                unresolved.Add(entry);
                if (reporting_)
                    reportReferences(*entry, files);
            } else if (!entry->Name.isEmpty()) {
                symbols.Add(entry);
            }
        }
    }

    void reportReferences(const TEntry& entry, TLFileList& files)
    {
        const auto& addMessage = symbolLoadHooks().addMessage;
        if (!addMessage)
            return;
        for (int i = 0; i < static_cast<int>(entry.Refs.size()); ++i) {
            QString line = SourcePosTextIn(files, entry.RefAddress(i));
            line += QStringLiteral("Unexisting entry ") + QString::fromLatin1(entry.Name);
            addMessage(line);
        }
    }

    QStringList& options_;
    std::vector<ListingFile> files_;
    bool reporting_ = true;
};


// Frees the tables that a load replaced on a worker thread: their entries lie
// in a few stores of large blocks, but each entry's destructor still runs, and
// nobody need wait for that. One disposal at a time; the last one is waited
// for at exit.
class TableDisposer {
public:
    ~TableDisposer() { wait(); }
    void dispose(std::unique_ptr<TSymbolList> symbols, std::unique_ptr<TSymbolList> unresolved)
    {
        wait();
        worker_ = std::thread([symbols = std::move(symbols), unresolved = std::move(unresolved)]() mutable {
            symbols.reset();
            unresolved.reset();
        });
    }

private:
    void wait()
    {
        if (worker_.joinable())
            worker_.join();
    }
    std::thread worker_;
};

TableDisposer& tableDisposer()
{
    static TableDisposer disposer;
    return disposer;
}

} // namespace

bool SymbolLoadRunning()
{
    return BusyGuard::isBusy(LoadOperation);
}

bool LoadSymbolTables(TSymbolList& list, QStringList& options,
                      const std::function<void(TSymbolList&)>& onBuildHelpers)
{
    Q_UNUSED(list); // every caller passes Symbols, on which the loader works
    BusyGuard busy(LoadOperation);
    if (!busy.acquired())
        return false;

    emit symbolEvents().aboutToReload();
    SymbolLoadHooks& hooks = symbolLoadHooks();
    if (hooks.begin)
        hooks.begin();
    setStatus(QStringLiteral("Loading files"));

    SymbolLoader loader(options);
    loader.takeOptions();

    auto symbols = std::make_unique<TSymbolList>();
    auto unresolved = std::make_unique<TSymbolList>();
    auto files = std::make_unique<TLFileList>();
    bool complete = false;
    try {
        loader.build(*symbols, *unresolved, *files, onBuildHelpers);
        complete = true;
    } catch (const EStepwell& failure) {
        showError(QStringLiteral("Error while loading files"), failure.message());
    } catch (const std::exception& failure) {
        showError(QStringLiteral("Error while loading files"), QString::fromLocal8Bit(failure.what()));
    }
    if (complete) {
        // The old tables go with the temporaries.
        Symbols.SwapTables(*symbols);
        UnresolvedSymbols.SwapTables(*unresolved);
        LFiles.TakeOver(*files);
        // Part of the load, not of the first lookup after it.
        Symbols.BuildIndexes();
        tableDisposer().dispose(std::move(symbols), std::move(unresolved));
    }
    if (hooks.end)
        hooks.end();
    emit symbolEvents().reloaded();
    return complete;
}

// --- entry-point lists ------------------------------------------------------------

int TLabelList::IndexOf(QByteArrayView name) const
{
    auto it = std::lower_bound(Names.begin(), Names.end(), name, [](const QByteArray& a, QByteArrayView b) {
        return compareNoCase(a, b) < 0;
    });
    if (it == Names.end() || compareNoCase(*it, name) != 0)
        return -1;
    return static_cast<int>(it - Names.begin());
}

bool LoadLabelList(const QString& fileName, TLabelList& list)
{
    list.Clear();
    QByteArray text;
    try {
        text = LoadFileToString(fileName);
    } catch (const EStepwell&) {
        return false;
    }
    for (const QByteArray& line : fileutils::splitLines(text)) {
        if (line.isEmpty() || line[0] != '=')
            continue;
        qsizetype end = 1;
        while (end < line.size() && static_cast<unsigned char>(line[end]) > 32)
            ++end;
        list.Names.append(line.mid(1, end - 1));
    }
    std::stable_sort(list.Names.begin(), list.Names.end(),
                     [](const QByteArray& a, const QByteArray& b) { return compareNoCase(a, b) < 0; });
    return true;
}
