#pragma once
// The build of a project: compile and assemble every row, generate the
// library's files, link in two phases, head the object, reload the listings,
// load the object into the emulator and find it in RAM.
//
// Each tool's result and required outputs are checked: a failing step stops
// the build (its messages are in the message pane, with one closing line), so
// that nothing stale is linked or loaded. Stale outputs are deleted before the
// tool that writes them runs.

#include "BuildFiles.h"
#include "ProjectSettings.h"
#include "ToolRuns.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <stdexcept>

// What the build asks of the windows around it.
class BuildHost {
public:
    virtual ~BuildHost() = default;
    // A status window with this caption replaces the previous one ("Compiling", "Building project").
    virtual void statusWindow(const QString& caption) {}
    virtual void status(const QString& text) {}
    virtual void clearMessages() {}
    virtual void addMessage(const QString& line) {}
    // The build linked its object: the line that says so. A host that loads
    // the object may say it only once the calculator took the object.
    virtual void built(const QString& line) { addMessage(line); }
    virtual void saveAllFiles() {}
    // The project window's Reload: the listings of LRFiles into the symbol tables.
    virtual void reloadSymbols() {}
    // False when the calculator cannot take the object now (a program runs,
    // or the CPU is halted): the host has said why, and the build ends there.
    virtual bool loadObject(const QString& fileName) { return true; }
    virtual void pause(int milliseconds) {}
    // Types keys on the calculator; done runs when the typing has finished.
    virtual void typeKeys(const QByteArray& keys, std::function<void()> done) {}
    // Search: finds the loaded object in RAM and sets the relocation base.
    virtual void search() {}
};

// A step of the build failed; its reason is the message.
class BuildStopped : public std::runtime_error {
public:
    explicit BuildStopped(const QString& reason) : std::runtime_error(reason.toStdString()) {}
    QString reason() const { return QString::fromUtf8(what()); }
};

// The process's environment for the project's tools: KAL_INCLUDE and the
// current directory (the project directory).
void SetupBuildEnv(const TProjectSettings& settings, const QString& projectDir);
// A project folder (or the program's) whose path holds ";", which the list
// would split; an empty text when both are usable.
QString checkIncludeFolders(const QString& projectDir);

class TProjectBuild {
public:
    // projectPath: the project file's full path.
    TProjectBuild(const TProjectSettings& settings, const QString& projectPath, ToolRunner& runner, BuildHost& host);

    // The whole build (F9). False when a step failed: the pane says which.
    // Throws EStepwell for what the build refuses before it starts.
    bool build();
    // Compile and assemble one file (Ctrl+F9 in the editor): a KAL source is
    // compiled, then assembled; any other file is only assembled.
    bool compileFile(const QString& fileName);
    // The project header (libraries; also "Recreate Header").
    void GenerateHeader();
    // The message table; true when it holds a message.
    bool GenerateMessageTable();

    // The support library's source (EntryPointList, or the program directory's SUPROM28.a).
    QString SupportSourcePath() const;
    // Where the build's files are (the project directory).
    QString projectDir() const { return projectDir_; }

private:
    void CompileAll();
    void libraryStage();
    // The message table compiled and assembled when there is one (_message.o).
    bool messageStage();
    bool hasInformBoxes() const;
    void programStage();
    void autoLoadStage();
    void afterLink();

    // A name the build replaces or deletes, relative to the project directory.
    struct OwnName {
        QString name;
        buildfiles::OwnFile kind;
    };
    QList<OwnName> ownNames(bool messages) const;
    bool hasMessages() const;
    // Why the file of that name is not the build's to replace; empty when it is, or when there is none.
    QString foreignFile(const OwnName& own) const;
    // Stops the build at the first file of its names that it did not write.
    void checkOwnFiles(bool messages) const;

    void compileRow(const QString& row);
    // Runs a tool step and checks its result and the outputs it must leave.
    void require(int result, const QString& step, const QStringList& outputs);
    void removeFiles(const QStringList& names);
    void prependObjectHeader(const QString& fileName);
    QList<QByteArray> rowContents() const;

    TProjectSettings settings_;
    QString projectPath_;
    QString projectDir_;
    QString projectFileName_;
    ToolRunner& runner_;
    BuildHost& host_;
    TToolRuns tools_;
};
