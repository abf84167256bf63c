#pragma once
// The source map: link modules (from the module records at the head of a
// cross-reference listing) and their assembler listings (.l), which tie CPU
// addresses to source files and lines.
//
// Lifetimes: every TLFile and TPos pointer is valid only until the next symbol
// load (see symbolEvents() in lrworking.h) or until its module is replaced by
// the modules of its sub-library. Use from the UI thread only.

#include "Utils2.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class TLFile;

// One position of a module's line table.
struct TPos {
    QString FileName;     // the source file (real spelling, for opening)
    qint32 Address = -1;  // offset in the module (absolute address for an absolute listing); -1 when none
    qint32 Line = 0;      // source line number (0 when the listing gave no number)
    TLFile* Owner = nullptr;
};

// One linked module.
class TLFile {
public:
    TLFile(const QString& listingName, qint32 start, qint32 end, qint32 port);

    std::vector<TPos> Positions;  // listing order, closed by one entry for the module's end
    bool Loaded = false;
    QString ListingFileName;      // path of the module's .l file, as it is opened
    bool Absolute = false;
    qint32 Port = -1;             // -1: relocatable
    qint32 Start = 0;             // as listed (plus an enclosing module's offset)
    qint32 End = 0;               // the module's last nibble, as listed (plus the same offset)

    // Effective bounds; the module covers StartAddress..EndAddress, both included.
    qint32 StartAddress() const;
    qint32 EndAddress() const;
    bool IsRelocatable() const { return Port == -1; }

    // Reads the assembler listing once. A missing file raises EStepwell.
    void LoadListing();
    // Builds the line table from the text of an assembler listing.
    void LoadListingText(const QByteArray& text);
    // Position of an address of a loaded module; nullptr when it has none.
    TPos* PosOfOffset(qint32 address);
    // Position of an address, reading the listing (or the sub-library) first
    // when needed; nullptr when the address is outside the module or has no position.
    TPos* PosOfAddress(qint32 address);
    // Address of the first position of that source file whose line is Line or
    // more; -1 when there is none. The module must be loaded (FindLFile loads it).
    qint32 AddressOfLine(const QString& fileName, qint32 line) const;

    // The module was replaced by the modules of its sub-library; it stays
    // valid (answering no positions) until the next symbol load.
    bool IsReplaced() const { return replaced_; }

    // Shows a missing or unreadable listing or source once per module and
    // load; the module then gives no positions until the next load.
    void ReportOnce(const QString& caption, const QString& text);

private:
    friend class TLFileList;
    TPos* LoadSubListing(const QString& subListing, qint32 address);
    void BuildLookupIndex();

    class TLFileList* list_ = nullptr;  // the map that holds the module
    bool missingReported_ = false;      // a missing listing or source is reported once per load
    bool replaced_ = false;
    // Addresses of the positions from index 1 on that have one, with their
    // indexes, when they never decrease (binary search); empty otherwise.
    std::vector<std::pair<qint32, int>> ordered_;
    bool orderedLookup_ = false;
};

// The modules of the loaded links; owns its TLFile objects.
class TLFileList : public TMyList<TLFile> {
public:
    ~TLFileList() override;
    QByteArray GetItemName(const TLFile* item) const override;
    int Add(TLFile* file);
    // Frees every module, the replaced ones included.
    void FreeModules();
    // Takes the other map's modules; this map's old modules go to the other.
    void TakeOver(TLFileList& other);

private:
    friend class TLFile;
    std::vector<TLFile*> replaced_;  // modules replaced by their sub-library, freed with the map
    int subLibraryDepth_ = 0;        // nesting of sub-library reads in progress
    int subLibraryReads_ = 0;        // sub-library reads during the current lookup
};

// The source map of the loaded symbols, rebuilt by every symbol load.
extern TLFileList LFiles;

// First module whose listing name with the extension ".S" equals SourceName
// (compared without regard to case); its listing is read. nullptr when none
// matches or when its listing cannot be read (never raises).
TLFile* FindLFile(const QString& sourceName);
// Position of an address in the first module that has one; nullptr when none.
TPos* FindSourcePos(qint32 address);

// "name: line: " of an address, or "" when it has no source position.
QString SourcePosText(qint32 address);

// Reads the module records of one listing into `files`. The lines are those of
// `head`, or of the file listName itself when head is empty.
void LoadLinkModules(TLFileList& files, const QString& listName, qint32 offset, qint32 port,
                     const QByteArray& head);

// Scans lines from index for the next module record. True with start -1 for a
// module without code; index is left on the record's second line.
bool NextModuleRecord(const QList<QByteArray>& lines, int& index, QByteArray& name,
                      qint32& start, qint32& end);

// Map lookups on a given list (the loader works on its new tables).
TPos* FindSourcePosIn(TLFileList& files, qint32 address);
TLFile* FindLFileIn(TLFileList& files, const QString& sourceName);
QString SourcePosTextIn(TLFileList& files, qint32 address);
