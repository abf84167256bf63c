#pragma once
// The open files of the source editor: one record per tab (TFiles), the list
// that keeps them in tab order (TFileList), and the rules for their names and
// bytes. Plain classes: the window shows them, tests use them without widgets.
//
// Names. A file is known by its normalised path (absolute, '/' separators,
// "." and ".." resolved, symbolic links followed when the file exists), and
// two names are the same file when their normalised paths are equal as Linux
// compares them (case counts). Tab 0 is always the scratch text, named
// "scratch", which is never read from or written to a file.
//
// Bytes. A file is read whole, its tabs expanded to blanks (stops every 8
// columns); its line endings and its Latin-1 bytes are kept as they are, and a
// save writes the record's text whole (temporary file, then rename).

#include "FileUtils.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class QsciDocument;
class TLFile;

inline constexpr char ScratchName[] = "scratch";
inline constexpr int SourceTabWidth = 8;

// The normalised path of name, relative names taken against baseDir; "" and
// "scratch" stay "scratch".
QString NormalisedSourcePath(const QString& name, const QString& baseDir);
bool IsScratchName(const QString& name);

// How a text ends its lines (the first line end found; CR LF for a text without one).
enum class LineEnding { CrLf, Lf, Cr };
LineEnding DetectLineEnding(const QByteArray& text);

// The state of one open file while another tab is shown.
class TFiles {
public:
    // Reads the file (raises EStepwell when it cannot) unless the name is "scratch".
    explicit TFiles(const QString& fileName);

    int CaretX = 0;         // caret column (from 1) when the tab was left
    int CaretY = 0;         // caret line (from 1) when the tab was left
    QByteArray Text;        // the whole text, as the editor had it when the tab was left
    bool Modified = false;  // cleared by every save
    QString FileName;       // normalised path, or "scratch"
    TLFile* LFile = nullptr;  // the link module of the file; dropped at every symbol load
    LineEnding Ending = LineEnding::CrLf;

    // The editor's document of this file (undo, marks, modified flag); the window owns it.
    std::shared_ptr<QsciDocument> Document;
    bool DocumentFilled = false;  // the document holds Text (it is filled when first shown)
    int FirstVisibleLine = 0;
    // The text was written while another tab was shown: the document is
    // clean again the next time it is shown.
    bool SavedWhileHidden = false;
    // The file on disk as it was last read or written here.
    fileutils::DiskStamp Stamp;
    // A disk state whose reload the user declined, or that failed: not offered again.
    fileutils::DiskStamp ReloadDeclined;

    bool IsScratch() const { return IsScratchName(FileName); }
    // Whether another program has written the file since it was read or
    // saved here. A file removed since counts as no change (a save only puts
    // it back), and so does a name that is no regular file now (the save
    // refuses it with its reason).
    bool ChangedOnDisk() const;
    // Writes Text whole to FileName, clears Modified and takes the new
    // stamp; the scratch text is never written. Raises EStepwell "Can not
    // save the file <name>" followed by the reason.
    void Save();
};

// The question before a save over a file that another program has changed
// since it was read here (asked through the program's prompt service): true
// when the user wants it overwritten.
bool ConfirmOverwriteOfChangedFile(const QString& fileName);
// What a No to that question leaves: said in the window's note and the build's line.
QString KeptChangedFileText(const QString& fileName);
// The offer to read again a file without edits that another program has
// changed: true when the user wants it reloaded.
bool ConfirmReloadOfChangedFile(const QString& fileName);

// The records in tab order: index i is tab i; index 0 the scratch record.
class TFileList {
public:
    TFileList();

    int Count() const { return static_cast<int>(files_.size()); }
    TFiles& At(int index) { return *files_.at(static_cast<size_t>(index)); }
    const TFiles& At(int index) const { return *files_.at(static_cast<size_t>(index)); }
    // Index of the record of a normalised name; -1 when none.
    int IndexOf(const QString& normalisedName) const;
    // Appends a record; its index.
    int Append(std::unique_ptr<TFiles> file);
    // Removes a record (never the scratch record); false when nothing was removed.
    bool Remove(int index);
    // Drops every record's link module (the source map is about to be rebuilt).
    void DropModules();

private:
    std::vector<std::unique_ptr<TFiles>> files_;
};

// The tab that Ctrl+Tab (forward) or Ctrl+Shift+Tab selects, cycling through scratch.
int CycledTabIndex(int current, int count, bool forward);
// Blanks that Tab types at a caret column (from 1): up to the next stop 1, 9, 17, ...
int BlanksForTab(int caretColumn);
