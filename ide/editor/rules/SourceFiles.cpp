/*
 * Keeps the text, name and disk state of each open file, and the small rules for tabs and names
 * around them. A record loads its file on construction and takes a disk stamp with it;
 * ChangedOnDisk compares that stamp with the file as it is now, and Save renews it. TFileList
 * finds records by exact name, so names have to go through NormalisedSourcePath before they are
 * stored or looked up. The Confirm functions only ask; acting on the answer is left to the caller.
 */
#include "SourceFiles.h"

#include "Errors.h"
#include "FileUtils.h"
#include "Prompt.h"
#include "Utils.h"

#include <QDir>
#include <QFileInfo>

bool IsScratchName(const QString& name)
{
    return name.isEmpty() || name == QLatin1String(ScratchName);
}

QString NormalisedSourcePath(const QString& name, const QString& baseDir)
{
    if (IsScratchName(name))
        return QString::fromLatin1(ScratchName);
    QString path = name;
    // Names from listings and projects of the other platform carry backslashes.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!fileutils::isAbsolutePath(path))
        path = fileutils::joinPath(baseDir.isEmpty() ? QDir::currentPath() : baseDir, path);
    path = QDir::cleanPath(path);
    // canonicalFilePath is empty for a file that does not exist, so a new file keeps the cleaned
    // path: "src\..\a.s" against "/home/p" gives "/home/p/a.s".
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

LineEnding DetectLineEnding(const QByteArray& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n')
            return LineEnding::Lf;
        // A CR directly before LF is one line end, so "a\r\nb" gives CrLf; a CR as the very last
        // byte gives Cr.
        if (text[i] == '\r')
            return i + 1 < text.size() && text[i + 1] == '\n' ? LineEnding::CrLf : LineEnding::Cr;
    }
    return LineEnding::CrLf;
}

TFiles::TFiles(const QString& fileName) : FileName(fileName)
{
    // An empty name also lands here and is stored as "scratch", so that IndexOf finds the record.
    if (IsScratch()) {
        FileName = QString::fromLatin1(ScratchName);
        return;
    }
    Text = LoadFileExpandingTabs(fileName, SourceTabWidth, fileutils::MaxSourceFileBytes, &Stamp);
    Ending = DetectLineEnding(Text);
}

bool TFiles::ChangedOnDisk() const
{
    if (IsScratch() || !Stamp.exists)
        return false;
    // Only another file counts: what is no regular file now (a directory, a
    // device) is refused by the save itself, with its reason.
    const fileutils::DiskStamp now = fileutils::DiskStamp::of(FileName);
    return now.regular && now != Stamp;
}

// Does not look at ChangedOnDisk itself, so that question has to be settled before the call. When
// writing fails, Modified and Stamp keep their values and the text still counts as unsaved.
void TFiles::Save()
{
    if (IsScratch())
        return;
    try {
        SaveStringToFile(Text, FileName);
    } catch (const EStepwell& failure) {
        // The writer's message says why (a read-only directory, a full disk, no regular file).
        throw EStepwell(QStringLiteral("Can not save the file ") + FileName + QStringLiteral("\n") + failure.message());
    }
    // Without a new stamp, ChangedOnDisk would take this write for one by another program.
    Stamp = fileutils::DiskStamp::of(FileName);
    Modified = false;
}

bool ConfirmOverwriteOfChangedFile(const QString& fileName)
{
    return Prompt::current().message(
               QStringLiteral("File changed on disk"),
               fileName
                   + QStringLiteral("\nwas changed on disk by another program since it was opened here.\n\n"
                                    "Overwrite it with your version?\n(No keeps both: the file as the other "
                                    "program left it, and your edit in the editor, not saved.)"),
               PromptButtons::YesNo, PromptIcon::Warning)
        == PromptResult::Yes;
}

QString KeptChangedFileText(const QString& fileName)
{
    return QStringLiteral("Not saved: ") + fileName
        + QStringLiteral(" was changed on disk by another program; it keeps that version and your edit stays in "
                         "the editor");
}

bool ConfirmReloadOfChangedFile(const QString& fileName)
{
    return Prompt::current().message(
               QStringLiteral("File changed on disk"),
               fileName
                   + QStringLiteral("\nwas changed on disk by another program.\n\nReload it?\n(No keeps the "
                                    "text shown here.)"),
               PromptButtons::YesNo, PromptIcon::Question)
        == PromptResult::Yes;
}

TFileList::TFileList()
{
    files_.push_back(std::make_unique<TFiles>(QString::fromLatin1(ScratchName)));
}

int TFileList::IndexOf(const QString& normalisedName) const
{
    const QString wanted = IsScratchName(normalisedName) ? QString::fromLatin1(ScratchName) : normalisedName;
    for (size_t i = 0; i < files_.size(); ++i)
        if (files_[i]->FileName == wanted)
            return static_cast<int>(i);
    return -1;
}

int TFileList::Append(std::unique_ptr<TFiles> file)
{
    files_.push_back(std::move(file));
    return Count() - 1;
}

bool TFileList::Remove(int index)
{
    // Refusing index 0 keeps the scratch record in place and the list never empty. Later records
    // move down by one, so indexes held elsewhere must be adjusted.
    if (index <= 0 || index >= Count())
        return false;
    files_.erase(files_.begin() + index);
    return true;
}

void TFileList::DropModules()
{
    // The records do not own their modules; the pointers are cleared, not deleted.
    for (auto& file : files_)
        file->LFile = nullptr;
}

int CycledTabIndex(int current, int count, bool forward)
{
    if (count <= 0)
        return 0;
    if (current < 0 || current >= count)
        return 0;
    // Adding count before subtracting keeps the dividend from going negative: with 3 tabs, back
    // from 0 gives (0 + 2) % 3 = 2.
    return forward ? (current + 1) % count : (current + count - 1) % count;
}

int BlanksForTab(int caretColumn)
{
    const int column = caretColumn < 1 ? 1 : caretColumn;
    // The result is 1 to 8, never 0: column 8 needs 1 blank to reach 9, and column 9 needs 8 to
    // reach 17.
    return SourceTabWidth - (column - 1) % SourceTabWidth;
}
