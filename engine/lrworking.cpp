/*
 * Builds the global symbol tables from link listings named by command-line options and answers
 * lookups by name and by address. A load parses the files, merges their name-sorted entries,
 * splits off those without an address and sorts the rest by address, all in temporary tables that
 * are swapped into the globals only when every step succeeded. Lookups go through index caches,
 * built on demand and dropped whenever items move. Entry addresses may depend on a shared
 * relocation base, so changing it sorts the global table again. Lists of entry-point labels are
 * loaded and searched separately, ignoring case.
 */
#include "lrworking.h"

#include "BusyGuard.h"
#include "FileUtils.h"
#include "LinkListing.h"
#include "Prompt.h"
#include "Utils.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace {

qint32 relocationBaseValue = 0;

// Folds ASCII letters only, whatever the locale; bytes above 127 pass unchanged, so index keys and
// comparisons agree everywhere.
char foldCase(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

QByteArray upperAscii(QByteArrayView name)
{
    QByteArray folded(name.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < name.size(); ++i)
        folded[i] = foldCase(name[i]);
    return folded;
}

// Byte order of names, as the merge compares them.
bool nameLess(const QByteArray& a, const QByteArray& b)
{
    // The cast to unsigned puts bytes above 127 after ASCII; with a signed char they would come
    // first.
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

// Compares the common length first, then lets the shorter name come first: "ab" against "ABC" ties
// on two characters and gives -1.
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
// A read-only view of the file-local value: other code must go through SetRelocationBase, which
// also restores the sort order.
const qint32& RelocationBase = relocationBaseValue;

// --- TEntry -------------------------------------------------------------------

TEntry::TEntry(QByteArrayView name, qint32 address, qint32 port)
    : Address(address), Port(port),
      Name(name.first(std::min<qsizetype>(name.size(), MaxNameLength)).toByteArray())
{
}

// Yields the effective address. -1 marks an unresolved entry and is tested first so that the base
// is never added to it. Entries with a port, names starting with ^ or ~, and addresses from
// 0x80000 up are absolute. The rest are relocated: 0x100 with base 0x40000 gives 0x40100. The sum
// is unsigned so that overflow wraps instead of being undefined.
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

// The first resolved address wins: the other entry's address and port are taken, as a pair, only
// while this one is unresolved. References are gathered in either case, so no use of the name is
// lost.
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

// A negative reference is relative to the relocation base, counted from -0x100000: -0x80000 with
// base 0x1000 gives 0x80000 + 0x1000 = 0x81000. Others are returned as stored. Throws on an index
// out of range.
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

// --- TSymbolList ------------------------------------------------------------------

TSymbolList::~TSymbolList()
{
    // Dropped before the entries are freed, so that no listener is called for a list that is being
    // destroyed.
    OnChange = nullptr;
    FreeAll();
}

QByteArray TSymbolList::GetItemName(const TEntry* item) const
{
    return item->Name;
}

// Caches effective addresses in item order. They depend on the relocation base, so the base they
// were computed with is part of the validity test. This refreshes values only; it doesn't sort the
// items.
void TSymbolList::buildAddressIndex() const
{
    if (addressIndexValid_ && addressIndexBase_ == RelocationBase)
        return;
    addressIndex_.resize(items_.size());
    for (size_t i = 0; i < items_.size(); ++i)
        addressIndex_[i] = items_[i]->GetAddress();
    addressIndexBase_ = RelocationBase;
    addressIndexValid_ = true;
}

// Binary search, valid only while the items are in address order, which SortByAddress establishes.
// When several entries share an address, whichever the search meets first is returned; a miss
// gives an empty name.
QByteArray TSymbolList::NameOfAddress(qint32 address) const
{
    buildAddressIndex();
    int low = 0;
    int high = Count() - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        qint32 found = addressIndex_[static_cast<size_t>(middle)];
        if (found == address)
            return items_[static_cast<size_t>(middle)]->Name;
        if (found < address)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return {};
}

QByteArray TSymbolList::NameOfCpuAddress(qint32 address) const
{
    // Without a current reader there is no bank setting to ask for, so both banks count as 0.
    AddressReader* reader = CurrentAddressReader();
    return NameOfAddress(reader ? reader->logicalAddress(address)
                                : LogicalAddressWithBanks(address, 0, 0));
}

// Maps names to positions in the list, not to entries, so any reordering makes both maps stale;
// itemsChanged marks them so.
void TSymbolList::buildNameIndex() const
{
    if (nameIndexValid_)
        return;
    exactIndex_.clear();
    foldedIndex_.clear();
    exactIndex_.reserve(items_.size());
    foldedIndex_.reserve(items_.size());
    for (int i = 0; i < Count(); ++i) {
        const QByteArray& name = items_[static_cast<size_t>(i)]->Name;
        // The first index of a name wins.
        exactIndex_.try_emplace(name.toStdString(), i);
        foldedIndex_.try_emplace(upperAscii(name).toStdString(), i);
    }
    nameIndexValid_ = true;
}

// An exact match is tried first, so that names differing only in case stay distinct: with both Abc
// and ABC present, each finds its own address, while abc falls back to whichever comes first in
// the list. Returns -1 for an unknown name.
qint32 TSymbolList::AddressOf(QByteArrayView name) const
{
    buildNameIndex();
    buildAddressIndex();
    auto exact = exactIndex_.find(std::string_view(name.data(), static_cast<size_t>(name.size())));
    if (exact != exactIndex_.end())
        return addressIndex_[static_cast<size_t>(exact->second)];
    int index = IndexOfNameNoCase(name);
    return index < 0 ? -1 : addressIndex_[static_cast<size_t>(index)];
}

int TSymbolList::IndexOfNameNoCase(QByteArrayView name) const
{
    // Names are at most 33 bytes: a longer one is no name of the list.
    if (name.size() > TEntry::MaxNameLength)
        return -1;
    buildNameIndex();
    // The length check above keeps the name within this buffer. The folding must stay the same as
    // in upperAscii, which made the keys.
    char folded[TEntry::MaxNameLength];
    for (qsizetype i = 0; i < name.size(); ++i)
        folded[i] = foldCase(name[i]);
    auto found = foldedIndex_.find(std::string_view(folded, static_cast<size_t>(name.size())));
    return found == foldedIndex_.end() ? -1 : found->second;
}

void TSymbolList::SortByAddress()
{
    // A stable sort keeps entries with equal addresses in their previous order; after a merge that
    // is name order.
    std::stable_sort(items_.begin(), items_.end(), [](const TEntry* a, const TEntry* b) {
        return a->GetAddress() < b->GetAddress();
    });
    itemsChanged();
}

void TSymbolList::itemsChanged()
{
    nameIndexValid_ = false;
    addressIndexValid_ = false;
}

// Relocated entries move with the base while absolute ones stay, so their order can flip: with
// base 0x90000 a plain 0x100 becomes 0x90100 and passes an absolute 0x80000. Without the new sort,
// NameOfAddress would miss entries.
void SetRelocationBase(qint32 value)
{
    relocationBaseValue = value;
    Symbols.SortByAddress();
}

// --- hooks and announcements ------------------------------------------------------

SymbolLoadHooks& symbolLoadHooks()
{
    // Created on first call, so code running during static initialisation can already use it.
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

// One listing on its way through the load. The cursor marks the next entry to merge; the slots
// before it have been moved from and are null.
struct ListingFile {
    QString name;
    qint32 port = 0;
    QByteArray text;
    std::vector<std::unique_ptr<TEntry>> entries;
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
    // toLongLong ignores blanks around a number, so the test for a space is what rejects " 5". The
    // value is parsed in 64 bits and then checked: 0x80000000 is a number but too big for the
    // result.
    if (!ok || value < INT32_MIN || value > INT32_MAX || word.contains(QLatin1Char(' ')))
        return std::nullopt;
    return static_cast<qint32>(value);
}

// Used in two steps: takeOptions fills files_, then build consumes it. The order of files_ is the
// order of the options, and it decides which file wins when names are equal.
class SymbolLoader {
public:
    explicit SymbolLoader(QStringList& options) : options_(options) {}

    // Consumes the caller's list until it is empty. Each branch removes at least one word before
    // it can throw, so the loop ends, and a bad option is reported without stopping the ones after
    // it.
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
            // Byte order per file, so that the merge meets equal names side by side.
            std::stable_sort(file.entries.begin(), file.entries.end(),
                             [](const auto& a, const auto& b) { return nameLess(a->Name, b->Name); });
            file.text.clear();
            LoadLinkModules(files, file.name, 0, file.port, parsed.head);
        }

        setStatus(QStringLiteral("Merging Tables"));
        merge(symbols);

        // Needs the module records loaded above, because the messages turn reference addresses
        // into source positions.
        setStatus(QStringLiteral("Ref Error table"));
        separateUnresolved(symbols, unresolved, files);

        setStatus(QStringLiteral("Building Helpers"));
        // The callback sees the new list, not yet the global one, without unresolved entries and
        // still in name order; searches by address work only after the sort below.
        if (onBuildHelpers)
            onBuildHelpers(symbols);

        setStatus(QStringLiteral("Sorting table"));
        symbols.SortByAddress();
    }

private:
    // Handles an option with its following words: for "-V 3 file", following is 2, the port word
    // is at 1 and the file name at 2. The words are copied and removed before the file is checked,
    // so a failure leaves the list at the next option.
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
            // Unlike a word that is no integer, a number outside 0 to 15 leaves the file out of
            // the load altogether.
            if (*value < 0 || *value > 15)
                throw EStepwell(QStringLiteral("Error, invalid command line '%1'").arg(optionText));
            file.port = *value;
        }
        // Read before the file is queued: if reading throws, nothing is added.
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
                // The strict comparison keeps the earlier file on equal names, so its entry is
                // added first and later ones merge into it.
                if (!smallest || nameLess(file.entries[file.cursor]->Name,
                                          smallest->entries[smallest->cursor]->Name))
                    smallest = &file;
            }
            if (!smallest)
                return;
            std::unique_ptr<TEntry> entry = std::move(smallest->entries[smallest->cursor++]);
            if (entry->Name.startsWith('*'))
                continue;
            // Looking at the last entry is enough, since names arrive in ascending order. If two
            // files both hold DUP, the first is added and the second merges into it, then is freed
            // at the end of the pass.
            if (!symbols.IsEmpty() && symbols.Last()->Name == entry->Name) {
                symbols.Last()->MergeFrom(*entry);
                continue;
            }
            symbols.Add(entry.release());
        }
    }

    void separateUnresolved(TSymbolList& symbols, TSymbolList& unresolved, TLFileList& files)
    {
        // Takes ownership of the entries while the list is refilled. What is not handed on, namely
        // resolved entries with an empty name, is freed with this vector.
        std::vector<std::unique_ptr<TEntry>> merged;
        merged.reserve(static_cast<size_t>(symbols.Count()));
        for (TEntry* entry : symbols)
            merged.emplace_back(entry);
        symbols.Clear();
        for (std::unique_ptr<TEntry>& entry : merged) {
            if (entry->GetAddress() == -1) {
                // The list owns the entry from here on; the plain pointer is kept for the report.
                TEntry* moved = entry.release();
                unresolved.Add(moved);
                if (reporting_)
                    reportReferences(*moved, files);
            } else if (!entry->Name.isEmpty()) {
                symbols.Add(entry.release());
            }
        }
    }

    // Sends one message per reference, so an unresolved name that nothing refers to gives none.
    // Positions come from the files of this load, since the global ones are not replaced yet.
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

} // namespace

bool SymbolLoadRunning()
{
    return BusyGuard::isBusy(LoadOperation);
}

bool LoadSymbolTables(TSymbolList& list, QStringList& options,
                      const std::function<void(TSymbolList&)>& onBuildHelpers)
{
    Q_UNUSED(list); // every caller passes Symbols, on which the loader works
    // Held until the function returns, so the hooks and both signals run while SymbolLoadRunning()
    // is true. A nested call returns false here, before any signal and with its options untouched.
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

    // If build throws, these temporaries free the partial tables and the globals keep their
    // contents.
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
        Symbols.SwapItems(*symbols);
        UnresolvedSymbols.SwapItems(*unresolved);
        LFiles.TakeOver(*files);
    }
    // Also reached after a failed build, so that each begin and aboutToReload gets its
    // counterpart. Old entries that were swapped out still exist here and go when the function
    // returns.
    if (hooks.end)
        hooks.end();
    emit symbolEvents().reloaded();
    return complete;
}

// --- entry-point lists ------------------------------------------------------------

int TLabelList::IndexOf(QByteArrayView name) const
{
    // Relies on the order LoadLabelList sorts by. lower_bound gives only the first name not less
    // than the one sought, so the check below must confirm a match: "b" in ABC, DUP lands on DUP
    // and yields -1.
    auto it = std::lower_bound(Names.begin(), Names.end(), name, [](const QByteArray& a, QByteArrayView b) {
        return compareNoCase(a, b) < 0;
    });
    if (it == Names.end() || compareNoCase(*it, name) != 0)
        return -1;
    return static_cast<int>(it - Names.begin());
}

bool LoadLabelList(const QString& fileName, TLabelList& list)
{
    // Cleared before reading, so a file that can't be read leaves an empty list, not the previous
    // names.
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
        // The name runs from after the = to the first blank or control character: for "=DUP 1" end
        // stops at 4 and the three characters DUP are taken. The unsigned cast keeps bytes above
        // 127 in the name.
        qsizetype end = 1;
        while (end < line.size() && static_cast<unsigned char>(line[end]) > 32)
            ++end;
        list.Names.append(line.mid(1, end - 1));
    }
    // Must use the same comparison as IndexOf, or its binary search would miss names.
    std::stable_sort(list.Names.begin(), list.Names.end(),
                     [](const QByteArray& a, const QByteArray& b) { return compareNoCase(a, b) < 0; });
    return true;
}
