/*
 * Maps addresses to source lines and back through the assembler listings of a link.
 * LoadLinkModules turns the module records into TLFile entries without opening their listings; the
 * first lookup that falls inside a module reads its listing into Positions, and later ones search
 * that. A module with no listing but with a link listing of its own gives way to the modules named
 * there, added to the same TLFileList. Replaced modules leave the list but stay allocated until
 * FreeModules, because walks higher up the call stack may still be using them.
 */
#include "SourceMap.h"

#include "FileUtils.h"
#include "Prompt.h"
#include "Utils.h"
#include "lrworking.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <optional>

TLFileList LFiles;

namespace {

// Sub-libraries may hold sub-libraries; a listing that names itself must not
// make a lookup run away.
constexpr int MaxSubLibraryDepth = 8;
// The depth limit alone would let reads multiply when each listing names several sub-libraries, so
// their total is bounded as well.
constexpr int MaxSubLibraryReads = 64;

// Comparison key of a path: '\' read as '/', runs of '/' collapsed, case folded.
QString keyOf(const QString& path)
{
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return fileutils::pathKey(slashed);
}

// The key of a name taken against the current directory when it is relative:
// listings read through a relative name carry that directory's full path.
QString fullKeyOf(const QString& path)
{
    return keyOf(fileutils::isAbsolutePath(path) ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

// Exactly five hex digits at pos; nullopt otherwise.
std::optional<qint32> fiveHexDigits(const QByteArray& line, qsizetype pos)
{
    // sliced requires a range inside the line, so a field cut off by the line end is rejected
    // first.
    if (pos < 0 || pos + 5 > line.size())
        return std::nullopt;
    const std::optional<uint32_t> value = TryHexToUInt32(QByteArrayView(line).sliced(pos, 5));
    if (!value)
        return std::nullopt;
    return static_cast<qint32>(*value);
}

// The module name of a record: the path written after "Module=", without a
// leading "objs/" and without the file name's last extension.
QByteArray moduleNameOf(const QByteArray& line, qsizetype markerEnd)
{
    qsizetype start = markerEnd;
    while (start < line.size() && isBlank(line[start]))
        ++start;
    qsizetype end = start;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    QByteArray name = line.mid(start, end - start);
    name.replace('\\', '/');
    if (name.startsWith("objs/"))
        name.remove(0, 5);
    // Only a dot after the last '/' starts an extension: "objs/lib.v2/main.o" gives "lib.v2/main",
    // while "lib.v2/main" keeps its dot. With neither character both searches give -1 and the name
    // stays whole.
    qsizetype dot = name.lastIndexOf('.');
    if (dot > name.lastIndexOf('/'))
        name.truncate(dot);
    return name;
}

} // namespace

// --- module records -------------------------------------------------------------

bool NextModuleRecord(const QList<QByteArray>& lines, int& index, QByteArray& name, qint32& start,
                      qint32& end)
{
    // A record is two lines: the "Module=" line and the one after it with the range. The result is
    // false both at the end of the text and at a malformed record, so a caller's loop stops at
    // either.
    static const QByteArray moduleMarker("Module=");
    for (int i = std::max(index, 0); i < lines.size(); ++i) {
        qsizetype marker = lines[i].indexOf(moduleMarker);
        if (marker < 0)
            continue;
        if (i + 1 >= lines.size())
            return false;
        // The next call resumes at the second line, which is how repeated calls with the same
        // index walk through the records.
        index = i + 1;
        name = moduleNameOf(lines[i], marker + moduleMarker.size());
        const QByteArray& second = lines[i + 1];
        qsizetype startField = second.indexOf("Start=");
        qsizetype endField = second.indexOf("End=");
        if (startField >= 0 && endField >= 0) {
            // Both fields are parsed before start and end are assigned, so a bad number leaves the
            // caller's values untouched.
            std::optional<qint32> startValue = fiveHexDigits(second, startField + 6);
            std::optional<qint32> endValue = fiveHexDigits(second, endField + 4);
            if (!startValue || !endValue)
                return false;
            start = *startValue;
            end = *endValue;
            return true;
        }
        // A start of -1 marks a module without code, which LoadLinkModules leaves out of the map.
        if (second.contains("Module Contains No Code")) {
            start = -1;
            end = -1;
            return true;
        }
        return false;
    }
    return false;
}

void LoadLinkModules(TLFileList& files, const QString& listName, qint32 offset, qint32 port,
                     const QByteArray& head)
{
    // A caller that already holds the text before the entries passes it as head; an empty head
    // means the listing file is read here.
    const QByteArray text =
        head.isEmpty() ? LoadFileToString(fileutils::findFileNoCase(listName)) : head;
    const QList<QByteArray> lines = fileutils::splitLines(text);
    int index = 0;
    QByteArray name;
    qint32 start = 0;
    qint32 end = 0;
    // The first record stands for the link as a whole.
    if (!NextModuleRecord(lines, index, name, start, end))
        return;
    // A link that does not start at 0 already carries its final addresses, so the offset is
    // dropped. With offset 0x2000, a module at 0x100 lands at 0x2100 when the link starts at 0,
    // but stays at 0x100 when the link starts at, say, 0x80.
    if (start != 0)
        offset = 0;
    const QString listFileName = fileutils::fileNameOf(listName);
    // A listing named relative to the current directory keeps its place when
    // the directory changes later, and matches the editor's full paths.
    const QString directory = fileutils::isAbsolutePath(listName)
                                  ? fileutils::directoryOf(listName)
                                  : QDir::cleanPath(QFileInfo(listName).absolutePath());
    while (NextModuleRecord(lines, index, name, start, end)) {
        if (start == -1)
            continue; // no code
        const QString moduleName = QFile::decodeName(name);
        const QString listing = fileutils::isAbsolutePath(moduleName)
                                    ? moduleName + QStringLiteral(".l")
                                    : fileutils::joinPath(directory, moduleName + QStringLiteral(".l"));
        // The link's own record has no assembler listing; a source module that
        // bears the link's name (prog.s in the project prog) has one and stays.
        if (moduleName + QStringLiteral(".lr") == listFileName
            && !QFileInfo::exists(fileutils::findFileNoCase(listing)))
            continue;
        // Add also sets the module's back link to this map, which it needs later to replace itself
        // with a sub-library.
        files.Add(new TLFile(listing, start + offset, end + offset, port));
    }
}

// --- TLFile --------------------------------------------------------------------------

TLFile::TLFile(const QString& listingName, qint32 start, qint32 end, qint32 port)
    : ListingFileName(listingName), Port(port), Start(start), End(end)
{
}

// Without relocation the start is folded into a 0x40000 bank and tagged with the port: Start
// 0x41000 on port 2 gives 0x201000. The sums are done unsigned so that large values wrap instead
// of overflowing a signed integer.
qint32 TLFile::StartAddress() const
{
    if (IsRelocatable())
        return static_cast<qint32>(static_cast<quint32>(Start) + static_cast<quint32>(RelocationBase));
    return static_cast<qint32>((static_cast<quint32>(Start) & 0x3FFFF) + (static_cast<quint32>(Port) << 20));
}

// End is the module's last address, not the one after it: PosOfAddress accepts it, and the closing
// entry of a listing adds 1.
qint32 TLFile::EndAddress() const
{
    if (IsRelocatable())
        return static_cast<qint32>(static_cast<quint32>(End) + static_cast<quint32>(RelocationBase));
    return static_cast<qint32>((static_cast<quint32>(End) & 0x3FFFF) + (static_cast<quint32>(Port) << 20));
}

void TLFile::LoadListing()
{
    // Loaded is set only once a listing has been read completely, so a call after a failed read
    // tries again.
    if (Loaded)
        return;
    LoadListingText(LoadFileToString(fileutils::findFileNoCase(ListingFileName)));
}

void TLFile::LoadListingText(const QByteArray& text)
{
    // Each "* File" line opens a position with address -1, and the first following line that
    // carries an address fills it in. The result is built in a local vector and moved into
    // Positions at the end, so an exception on the way leaves the earlier positions in place.
    Absolute = false;
    const QString directory = fileutils::directoryOf(ListingFileName);
    std::vector<TPos> positions;
    positions.reserve(1000);
    QHash<QByteArray, QString> sourcePaths;  // as written -> path
    bool addressSeen = false;
    for (const QByteArray& line : fileutils::splitLines(text)) {
        qsizetype fileMark = line.indexOf("* File");
        if (fileMark >= 0) {
            qsizetype p = fileMark + 6;
            while (p < line.size() && isBlank(line[p]))
                ++p;
            qsizetype nameEnd = p;
            while (nameEnd < line.size() && !isBlank(line[nameEnd]))
                ++nameEnd;
            const QByteArray writtenName = line.mid(p, nameEnd - p);
            // The same few names recur throughout a listing, so the file search runs once per
            // written spelling.
            auto known = sourcePaths.constFind(writtenName);
            if (known == sourcePaths.cend()) {
                QString fileName = QFile::decodeName(writtenName);
                if (!fileutils::isAbsolutePath(fileName))
                    fileName = fileutils::joinPath(directory, fileName);
                // The compiler may write the name in another case than the file has.
                known = sourcePaths.insert(writtenName, fileutils::findFileNoCase(fileName));
            }
            const QString& fileName = *known;
            bool isNumber = false;
            int lineNumber = line.mid(nameEnd).trimmed().toInt(&isNumber, 10);
            if (positions.size() == positions.capacity())
                positions.reserve(positions.size() + 1000);
            positions.push_back({fileName, -1, isNumber ? lineNumber : 0, this});
            continue;
        }
        // Only the first address after a mark counts. A mark directly followed by another mark
        // keeps -1, and lookups step over it.
        if (positions.empty() || positions.back().Address != -1)
            continue;
        // Skips the listing's own decimal line number to reach the address column: "  12 0001A"
        // yields the field "0001A", address 0x1A.
        qsizetype p = 0;
        while (p < line.size() && isBlank(line[p]))
            ++p;
        while (p < line.size() && line[p] >= '0' && line[p] <= '9')
            ++p;
        while (p < line.size() && isBlank(line[p]))
            ++p;
        const QByteArray field = line.mid(p, 5);
        if (field.isEmpty() || !std::all_of(field.begin(), field.end(), isHexDigit))
            continue;
        const qint32 address = field.toInt(nullptr, 16);
        positions.back().Address = address;
        // The first address decides how all of them are read: 0 means offsets from the module's
        // start, anything else means absolute addresses.
        if (!addressSeen) {
            Absolute = address != 0;
            addressSeen = true;
        }
    }
    // The closing entry bounds the last real position: the module's length,
    // or the address after its last nibble for an absolute listing.
    const qint32 closing = Absolute ? static_cast<qint32>((static_cast<quint32>(End) + 1) & 0xFFFFF)
                                    : static_cast<qint32>(static_cast<quint32>(EndAddress()) -
                                                          static_cast<quint32>(StartAddress()) + 1);
    // For Start 0x2100 and End 0x21FF in the same bank the closing address is 0x100 in a relative
    // listing and 0x2200 in an absolute one. Without this entry, addresses after the last mark
    // would have no greater address to be found by.
    positions.push_back({ListingFileName, closing, 0, this});
    positions.shrink_to_fit();
    // Lookups hand out pointers into this vector, so replacing it invalidates those from an
    // earlier load.
    Positions = std::move(positions);
    Loaded = true;
    // The index stores subscripts into Positions and must be rebuilt whenever that vector changes.
    BuildLookupIndex();
}

// Pairs each known address with its subscript for a binary search. Entry 0 is left out because a
// lookup wants the entry before the one it finds. Addresses 0, -1, 4, 4, 9 give (4,2), (4,3),
// (9,4). Should an address ever decrease, the index is emptied and PosOfOffset scans Positions
// instead.
void TLFile::BuildLookupIndex()
{
    ordered_.clear();
    orderedLookup_ = true;
    for (int i = 1; i < static_cast<int>(Positions.size()); ++i) {
        qint32 address = Positions[static_cast<size_t>(i)].Address;
        if (address == -1)
            continue;
        if (!ordered_.empty() && address < ordered_.back().first)
            orderedLookup_ = false;
        ordered_.emplace_back(address, i);
    }
    if (!orderedLookup_)
        ordered_.clear();
}

TPos* TLFile::PosOfOffset(qint32 address)
{
    if (Positions.empty())
        return nullptr;
    if (Positions.size() == 1)
        return &Positions[0];
    // Brings the address into the listing's own terms: 0x20101A in a relative module starting at
    // 0x201000 becomes 0x1A.
    const qint32 a = Absolute ? (address & 0xFFFFF)
                              : static_cast<qint32>(static_cast<quint32>(address) -
                                                    static_cast<quint32>(StartAddress()));
    int next = -1;
    if (orderedLookup_ && Loaded) {
        // Finds the first entry strictly above a, as the scan below does, so the last of several
        // positions with equal addresses wins. With addresses 0, -1, 4, 4, 9 and a = 4, next is 4
        // and the result is entry 3.
        auto it = std::upper_bound(ordered_.begin(), ordered_.end(), a,
                                   [](qint32 value, const std::pair<qint32, int>& entry) {
                                       return value < entry.first;
                                   });
        if (it != ordered_.end())
            next = it->second;
    } else {
        for (int i = 1; i < static_cast<int>(Positions.size()); ++i) {
            if (Positions[static_cast<size_t>(i)].Address > a) {
                next = i;
                break;
            }
        }
    }
    // Nothing lies above a, so it is at or beyond the closing address.
    if (next < 0)
        return nullptr;
    // The entry before may have no address: with addresses 0, -1, 4 and a = 2, next is 2, entry 1
    // is skipped and entry 0 is the answer.
    int found = next - 1;
    while (found > 0 && Positions[static_cast<size_t>(found)].Address == -1)
        --found;
    return &Positions[static_cast<size_t>(found)];
}

void TLFile::ReportOnce(const QString& caption, const QString& text)
{
    if (missingReported_)
        return;
    // Set before the message is shown, so a lookup made while it is open does not report again.
    // PosOfAddress also reads this flag to stop searching for the files.
    missingReported_ = true;
    Prompt::current().message(caption, text, PromptButtons::Ok, PromptIcon::Error);
}

TPos* TLFile::PosOfAddress(qint32 address)
{
    // The modules of its sub-library now answer for this range.
    if (replaced_)
        return nullptr;
    // Checked before any file is touched, so a lookup reads only the listings of modules that
    // cover the address.
    if (address < StartAddress() || address > EndAddress())
        return nullptr;
    if (Loaded)
        return PosOfOffset(address);
    // Files found missing stay missing until the next load: no search at every lookup.
    if (missingReported_)
        return nullptr;
    // A call from outside any sub-library load starts with a fresh read budget; nested calls share
    // the one already running.
    if (list_ && list_->subLibraryDepth_ == 0)
        list_->subLibraryReads_ = 0;

    // For "lib/io.l" the base is "io": the source is looked for as "lib/io.s" and the sub-library
    // as "lib/io/io.lr".
    const QString base = fileutils::fileNameOf(fileutils::changeExtension(ListingFileName, QString()));
    const QString listing = fileutils::findFileNoCase(ListingFileName);
    if (QFileInfo(listing).isFile()) {
        const QString source =
            fileutils::findFileNoCase(fileutils::changeExtension(ListingFileName, QStringLiteral(".s")));
        // A listing without its source beside it is not read at all, and the module then answers
        // no address.
        if (!QFileInfo(source).isFile()) {
            ReportOnce(QStringLiteral("error"),
                       QStringLiteral("Can not load data because ") + base + QStringLiteral(".a Is the source file"));
            return nullptr;
        }
        try {
            LoadListing();
        } catch (const EStepwell& failure) {
            ReportOnce(QStringLiteral("Error"), failure.message());
            return nullptr;
        }
        return PosOfOffset(address);
    }
    const QString subListing = fileutils::findFileNoCase(fileutils::joinPath(
        fileutils::joinPath(fileutils::directoryOf(ListingFileName), base), base + QStringLiteral(".lr")));
    if (QFileInfo(subListing).isFile())
        return LoadSubListing(subListing, address);
    ReportOnce(QStringLiteral("Error"), QStringLiteral("Can not find file ") + base + QStringLiteral(".*"));
    return nullptr;
}

TPos* TLFile::LoadSubListing(const QString& subListing, qint32 address)
{
    TLFileList* list = list_;
    // Beyond a limit the module stays in the map and simply has no position; no message is shown
    // and later lookups may try again.
    if (!list || list->subLibraryDepth_ >= MaxSubLibraryDepth ||
        list->subLibraryReads_ >= MaxSubLibraryReads)
        return nullptr;
    // The module leaves the map; it stays allocated until the map is freed, so
    // that walks and holders of it never see freed memory.
    list->Remove(this);
    // The list no longer holds the module, so replaced_ is what lets FreeModules delete it.
    list->replaced_.push_back(this);
    replaced_ = true;
    ++list->subLibraryReads_;
    ++list->subLibraryDepth_;
    // Lowers the depth on every way out, including an exception; a depth left above 0 would keep
    // the read budget from being reset.
    struct DepthRestore {
        TLFileList* list;
        ~DepthRestore() { --list->subLibraryDepth_; }
    } restore{list};
    try {
        // This module's Start becomes the offset of the sub-library: with Start 0x2000, a part at
        // 0x100 is added at 0x2100. The empty head makes the loader read the file.
        LoadLinkModules(*list, subListing, Start, Port, QByteArray());
    } catch (const EStepwell& failure) {
        ReportOnce(QStringLiteral("Error"), failure.message());
        return nullptr;
    }
    // Nested replacements may change the map under this walk; modules are
    // never freed during it, and a replaced one answers no position.
    for (int i = 0; i < list->Count(); ++i) {
        // This call can itself load a deeper sub-library and come back here, which is what the
        // depth and read limits bound.
        if (TPos* pos = list->Get(i)->PosOfAddress(address))
            return pos;
    }
    return nullptr;
}

qint32 TLFile::AddressOfLine(const QString& fileName, qint32 line) const
{
    const QString wanted = keyOf(fileName);
    const QString wantedFull = fullKeyOf(fileName);
    const QString bareName = fileutils::fileNameOf(wanted);
    QString lastName;
    QString lastKey;
    for (const TPos& pos : Positions) {
        if (pos.Address == -1 || pos.Line < line)
            continue;
        // Neighbouring positions tend to share a file, so the key is computed again only when the
        // name changes.
        if (pos.FileName != lastName) {
            lastName = pos.FileName;
            lastKey = keyOf(pos.FileName);
        }
        // Reverses the subtraction in PosOfOffset: offset 0x1A in a module starting at 0x201000
        // gives 0x20101A.
        if (lastKey == wanted || lastKey == wantedFull || lastKey == bareName)
            return Absolute ? pos.Address
                            : static_cast<qint32>(static_cast<quint32>(pos.Address) +
                                                  static_cast<quint32>(StartAddress()));
    }
    return -1;
}

// --- the map -------------------------------------------------------------------------

TLFileList::~TLFileList()
{
    // Cleared first so that emptying the list cannot call a handler while the map is being
    // destroyed.
    OnChange = nullptr;
    FreeModules();
}

QByteArray TLFileList::GetItemName(const TLFile* item) const
{
    return QFile::encodeName(item->ListingFileName);
}

int TLFileList::Add(TLFile* file)
{
    // A module that was never added has no list, and LoadSubListing then declines to replace it.
    file->list_ = this;
    return TMyList<TLFile>::Add(file);
}

void TLFileList::FreeModules()
{
    FreeAll();
    // These modules are outside the list, so FreeAll does not reach them; clearing the vector
    // afterwards prevents a second delete.
    for (TLFile* file : replaced_)
        delete file;
    replaced_.clear();
}

void TLFileList::TakeOver(TLFileList& other)
{
    // The two maps exchange both their listed and their replaced modules. Every back link is then
    // set again on both sides, since a module with a stale one would remove itself from the wrong
    // map.
    std::swap(replaced_, other.replaced_);
    SwapItems(other);
    for (TLFile* file : *this)
        file->list_ = this;
    for (TLFile* file : replaced_)
        file->list_ = this;
    for (TLFile* file : other)
        file->list_ = &other;
    for (TLFile* file : other.replaced_)
        file->list_ = &other;
}

TPos* FindSourcePosIn(TLFileList& files, qint32 address)
{
    // Index walk: a module that gives way to its sub-library leaves the list
    // (it is not freed), and its replacement has searched the whole list.
    for (int i = 0; i < files.Count(); ++i) {
        if (TPos* pos = files.Get(i)->PosOfAddress(address))
            return pos;
    }
    return nullptr;
}

TLFile* FindLFileIn(TLFileList& files, const QString& sourceName)
{
    const QString wanted = keyOf(sourceName);
    const QString wantedFull = fullKeyOf(sourceName);
    for (TLFile* file : files) {
        // Derives the source name from the listing name, so "lib/io.l" is compared as "lib/io.S";
        // the folded key lets it match "io.s" too.
        const QString key = keyOf(fileutils::changeExtension(file->ListingFileName, QStringLiteral(".S")));
        if (key != wanted && key != wantedFull)
            continue;
        // The listing is read here so that the returned module has its positions. A failed read
        // ends the search with nullptr instead of trying further modules.
        try {
            file->LoadListing();
        } catch (const EStepwell& failure) {
            file->ReportOnce(QStringLiteral("Error"), failure.message());
            return nullptr;
        }
        return file;
    }
    return nullptr;
}

QString SourcePosTextIn(TLFileList& files, qint32 address)
{
    // The lookup may read listings, change the map and show a message. A hit gives text such as
    // "main.c: 42: ", a miss an empty string.
    TPos* pos = FindSourcePosIn(files, address);
    if (!pos)
        return {};
    return pos->FileName + QStringLiteral(": ") + QString::number(pos->Line) + QStringLiteral(": ");
}

TLFile* FindLFile(const QString& sourceName)
{
    return FindLFileIn(LFiles, sourceName);
}

TPos* FindSourcePos(qint32 address)
{
    // The pointer refers into a module's Positions and holds only while that module exists and its
    // listing is not read again.
    return FindSourcePosIn(LFiles, address);
}

QString SourcePosText(qint32 address)
{
    return SourcePosTextIn(LFiles, address);
}
