/*
 * Turns a project's rows into one linked object, P.VX, by running external tools on generated
 * scripts in the project directory. build() refuses bad input first, then CompileAll makes the row
 * objects, and a library or program stage links them in two phases through temp.o. The steps hand
 * data on through files with fixed names, so the current directory must be the project directory
 * while they run. A failing step throws BuildStopped, which build() and compileFile() turn into a
 * message and false; EStepwell reports what is refused before the tools start. After a good link,
 * afterLink() passes the object to the host.
 */
#include "BuildPipeline.h"

#include "BuildFiles.h"
#include "BusyGuard.h"
#include "CurrentDirKeeper.h"
#include "Errors.h"
#include "FileUtils.h"
#include "Utils.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString withExt(const QString& f, const char* ext) { return fileutils::changeExtension(f, QLatin1String(ext)); }

// The name is looked up without regard to case, so a file stored as suprom28.a counts as
// SUPROM28.a. A bare name is sought in the current directory.
bool exists(const QString& name) { return QFileInfo::exists(fileutils::findFileNoCase(name)); }

} // namespace

// Changes the whole process, not just one tool run: the environment variable and the current
// directory stay set after the return. Callers that must not leave the directory changed hold a
// CurrentDirKeeper around it.
void SetupBuildEnv(const TProjectSettings& settings, const QString& projectDir)
{
    QString include = projectDir + QLatin1Char(';') + GetProgramDir();
    // The project's own folders go in front: with KAL_INCLUDE "inc" the list becomes
    // "inc;projectDir;programDir".
    if (!settings.KAL_INCLUDE.isEmpty())
        include = settings.KAL_INCLUDE + QLatin1Char(';') + include;
    qputenv("KAL_INCLUDE", QFile::encodeName(include));
    // An empty project directory leaves the current directory as it was.
    if (!projectDir.isEmpty())
        QDir::setCurrent(projectDir);
}

// The settings are copied, so later edits to the caller's settings do not reach this build. The
// runner and the host are held by reference and must outlive this object.
TProjectBuild::TProjectBuild(const TProjectSettings& settings, const QString& projectPath, ToolRunner& runner,
                             BuildHost& host)
    : settings_(settings), projectPath_(projectPath), projectDir_(fileutils::directoryOf(projectPath)),
      projectFileName_(fileutils::fileNameOf(projectPath)), runner_(runner), host_(host),
      tools_(runner, settings.CasmParams)
{
}

QString TProjectBuild::SupportSourcePath() const
{
    return settings_.EntryPointList.isEmpty() ? GetProgramDir() + QStringLiteral("/SUPROM28.a") : settings_.EntryPointList;
}

// Throws BuildStopped, so callers need no result checks of their own. Callers delete the outputs
// before running the tool; that is what makes a file found here proof that this run wrote it.
void TProjectBuild::require(int result, const QString& step, const QStringList& outputs)
{
    if (result != 0)
        throw BuildStopped(step + QStringLiteral(" failed"));
    // A tool can return 0 and still write nothing, so the outputs are looked for as well.
    for (const QString& output : outputs)
        if (!QFileInfo::exists(output))
            throw BuildStopped(step + QStringLiteral(" did not write ") + output);
}

// The result of the removal is ignored, since many of the names do not exist yet when a step
// clears its old outputs.
void TProjectBuild::removeFiles(const QStringList& names)
{
    for (const QString& name : names)
        QFile::remove(name);
}

// Keeps the order of settings_.files, one entry for each row, because projectHeader pairs
// rowContents[i] with rows[i]. The text comes from disk, so unsaved editor changes are not in it.
QList<QByteArray> TProjectBuild::rowContents() const
{
    QList<QByteArray> contents;
    for (const QString& row : settings_.files)
        contents.append(LoadFileToString(fileutils::joinPath(projectDir_, row)));
    return contents;
}

// Public, and also a step of CompileAll. The ownership check builds its path from projectDir_, so
// it can run before the current directory is set.
void TProjectBuild::GenerateHeader()
{
    if (const QString refused = foreignFile({withExt(projectFileName_, ".H"), buildfiles::OwnFile::ProjectHeader});
        !refused.isEmpty())
        throw EStepwell(refused);
    CurrentDirKeeper keep;
    SetupBuildEnv(settings_, projectDir_);
    SaveStringToFile(buildfiles::projectHeader(projectPath_, settings_.Romid, settings_.files, rowContents(),
                                               settings_.library),
                     withExt(projectPath_, ".H"));
}

// With a count of 0 no file is written, so a caller must not expect _message.s after a false
// result.
bool TProjectBuild::GenerateMessageTable()
{
    CurrentDirKeeper keep;
    SetupBuildEnv(settings_, projectDir_);
    const buildfiles::MessageTable table =
        buildfiles::messageTable(projectPath_, settings_.Romid, settings_.Memo1, rowContents());
    if (table.count != 0)
        SaveStringToFile(table.text, QStringLiteral("_message.s"));
    return table.count != 0;
}

// A KAL row goes from tick.s through tick.a to tick.o; another row goes straight to its object.
// Names are relative, so SetupBuildEnv must have run. AutoLoad.s passes through here too, though
// it is not a row of the project.
void TProjectBuild::compileRow(const QString& row)
{
    const bool kal = buildfiles::isKalSource(row);
    if (kal) {
        // The compiler writes F with .a: one there that it did not write is the user's, and stays.
        const QString assembly = withExt(row, ".a");
        // This must come before the removal below, which would otherwise delete a hand-written
        // tick.a. The first 64 bytes are enough to tell the compiler's output.
        if (QFileInfo::exists(assembly)
            && !buildfiles::isOwnWork(buildfiles::OwnFile::CompilerOutput, LoadFileHead(assembly, 64)))
            throw BuildStopped(assembly + QStringLiteral(" lies beside ") + row
                               + QStringLiteral(" and was not written by the compiler, which would replace it; "
                                                "rename or move one of them"));
        removeFiles({assembly, withExt(row, ".ext")});
        require(tools_.RunVudodor(row), QStringLiteral("Compiling ") + row, {withExt(row, ".a")});
    }
    removeFiles({withExt(row, ".o")});
    require(tools_.RunCasm(row), QStringLiteral("Assembling ") + row, {withExt(row, ".o")});
    // For a KAL row the .a file is an intermediate. For a row that is itself tick.a it is the
    // user's source, hence the condition.
    if (kal)
        removeFiles({withExt(row, ".a")});
}

// The support files come first, then the header, then the rows, since rows may include the header.
// The first failing row ends the loop by exception, and later rows are not compiled.
void TProjectBuild::CompileAll()
{
    CurrentDirKeeper keep;
    SetupBuildEnv(settings_, projectDir_);
    host_.clearMessages();
    host_.statusWindow(QStringLiteral("Compiling"));
    host_.status(QStringLiteral("Compile Entry point list"));
    // Each of the three support files is made only when it is missing. A SUPROM28.a already in the
    // project directory is used as it is, without a look at SupportSourcePath().
    if (!exists(QStringLiteral("SUPROM28.a"))) {
        const QString source = SupportSourcePath();
        if (!QFileInfo::exists(source))
            throw BuildStopped(QStringLiteral("The entry point list ") + source + QStringLiteral(" does not exist"));
        CopyFileContents(source, QStringLiteral("SUPROM28.a"));
    }
    if (!exists(QStringLiteral("SUPROM28.o")))
        require(tools_.RunCasmGenerated(fileutils::findFileNoCase(QStringLiteral("SUPROM28.a"))),
                QStringLiteral("Assembling the entry point list"), {QStringLiteral("SUPROM28.o")});
    if (!exists(QStringLiteral("SUPROM28.lr")))
        require(tools_.RunCloadScript(buildfiles::supportLinkScript()), QStringLiteral("Linking the entry point list"),
                {QStringLiteral("SUPROM28.lr")});
    // Must precede the header and the rows: both the scan for input forms and the tools read the
    // files from disk.
    host_.saveAllFiles();
    // A program's input forms include the project header as a library's do.
    if (settings_.library || hasInformBoxes()) {
        host_.status(QStringLiteral("Creating header file"));
        GenerateHeader();
    }
    for (const QString& row : settings_.files) {
        host_.status(QStringLiteral("compiling ") + row);
        compileRow(row);
    }
}

bool TProjectBuild::hasInformBoxes() const
{
    const QList<QByteArray> contents = rowContents();
    return std::any_of(contents.begin(), contents.end(),
                       [](const QByteArray& c) { return buildfiles::isInformBoxFile(c); });
}

// Tells the link stages whether _message.o exists to be linked. When the table is empty nothing is
// compiled, and the link script must leave the object out.
bool TProjectBuild::messageStage()
{
    const bool messages = GenerateMessageTable();
    if (messages) {
        removeFiles({QStringLiteral("_message.a"), QStringLiteral("_message.o")});
        require(tools_.RunVudodor2(QStringLiteral("_message.s"), QStringLiteral("_message.a")),
                QStringLiteral("Compiling the message table"), {QStringLiteral("_message.a")});
        require(tools_.RunCasmGenerated(QStringLiteral("_message.a")), QStringLiteral("Assembling the message table"),
                {QStringLiteral("_message.o")});
    }
    return messages;
}

// The .MN script is turned by the library builder into P.M and three assembly files. Phase 1 links
// with that P.M into temp.o, and phase 2 uses a new P.M to make P.VX. The script and the parts are
// deleted once used.
void TProjectBuild::libraryStage()
{
    host_.status(QStringLiteral("Creating lib infos"));
    const QString p = projectFileName_;
    const bool messages = messageStage();
    const bool extPrg = !settings_.ExtPrg.isEmpty();
    if (extPrg) {
        SaveStringToFile(buildfiles::extPrgStub(settings_.ExtPrg), QStringLiteral("_extprg.a"));
        removeFiles({QStringLiteral("_extprg.o")});
        require(tools_.RunCasmGenerated(QStringLiteral("_extprg.a")), QStringLiteral("Assembling _extprg.a"),
                {QStringLiteral("_extprg.o")});
    }
    SaveStringToFile(buildfiles::libraryScript(p, settings_.Title, settings_.Config, messages, extPrg, settings_.files),
                     withExt(p, ".MN"));
    const QStringList parts{QStringLiteral("_head"), QStringLiteral("_table"), QStringLiteral("_end")};
    // The old outputs go first, so that a P.M left by an earlier phase 2 cannot pass for the
    // library builder's.
    removeFiles({withExt(p, ".M"), QStringLiteral("_head.a"), QStringLiteral("_table.a"), QStringLiteral("_end.a")});
    require(tools_.RunLibForge(withExt(p, ".MN"), withExt(p, ".M")), QStringLiteral("Building the library"),
            {withExt(p, ".M"), QStringLiteral("_head.a"), QStringLiteral("_table.a"), QStringLiteral("_end.a")});
    for (const QString& part : parts) {
        removeFiles({part + QStringLiteral(".o")});
        require(tools_.RunCasmGenerated(part + QStringLiteral(".a")), QStringLiteral("Assembling ") + part + QStringLiteral(".a"),
                {part + QStringLiteral(".o")});
    }
    removeFiles({withExt(p, ".MN")});

    host_.status(QStringLiteral("Linking phase 1"));
    removeFiles({QStringLiteral("temp.o")});
    require(tools_.RunCload(withExt(p, ".M")), QStringLiteral("Linking phase 1"), {QStringLiteral("temp.o")});
    // P.M serves twice: here it is still the library builder's phase 1 script, and the phase 2
    // script is saved under the same name next.
    removeFiles({withExt(p, ".M")});

    host_.status(QStringLiteral("Linking phase 2"));
    SaveStringToFile(buildfiles::libraryLinkScript(p, settings_.Romid), withExt(p, ".M"));
    removeFiles({withExt(p, ".VX")});
    require(tools_.RunCload(QStringLiteral("-H"), withExt(p, ".M")), QStringLiteral("Linking phase 2"), {withExt(p, ".VX")});
    removeFiles({QStringLiteral("temp.o"), withExt(p, ".M"), QStringLiteral("_head.a"), QStringLiteral("_table.a"),
                 QStringLiteral("_end.a"), QStringLiteral("_head.o"), QStringLiteral("_table.o"), QStringLiteral("_end.o")});
    if (messages)
        removeFiles({QStringLiteral("_message.s"), QStringLiteral("_message.a"), QStringLiteral("_message.o")});
}

// Like libraryStage from phase 1 on, but both link scripts are generated here and the library
// builder is not run.
void TProjectBuild::programStage()
{
    const QString p = projectFileName_;
    // Input forms find their texts in a message table linked into the program.
    const bool messages = hasInformBoxes() && messageStage();
    host_.status(QStringLiteral("Linking phase 1"));
    SaveStringToFile(buildfiles::programLinkScript1(p, settings_.files, messages), withExt(p, ".M"));
    removeFiles({QStringLiteral("temp.o")});
    require(tools_.RunCload(withExt(p, ".M")), QStringLiteral("Linking phase 1"), {QStringLiteral("temp.o")});
    removeFiles({withExt(p, ".M")});
    // The message object went into temp.o in phase 1, and phase 2 does not need it.
    if (messages)
        removeFiles({QStringLiteral("_message.s"), QStringLiteral("_message.a"), QStringLiteral("_message.o")});

    host_.status(QStringLiteral("Linking phase 2"));
    SaveStringToFile(buildfiles::programLinkScript2(p), withExt(p, ".M"));
    removeFiles({withExt(p, ".VX")});
    require(tools_.RunCload(QStringLiteral("-H"), withExt(p, ".M")), QStringLiteral("Linking phase 2"), {withExt(p, ".VX")});
    removeFiles({QStringLiteral("temp.o"), withExt(p, ".M")});
}

// Makes a second, separate object, AutoLoad.VX, with its own header. build() calls it for
// libraries only, after the library has been linked.
void TProjectBuild::autoLoadStage()
{
    bool ok = false;
    // The romid is hexadecimal while the generated program takes a decimal number: "200" becomes
    // 512. build() has already refused a romid that does not parse.
    const int number = settings_.Romid.toInt(&ok, 16);
    SaveStringToFile(buildfiles::autoLoadSource(ok ? number : 0), QStringLiteral("AutoLoad.s"));
    compileRow(QStringLiteral("AutoLoad.s"));
    SaveStringToFile(buildfiles::autoLoadLinkScript(), QStringLiteral("AutoLoad.M"));
    removeFiles({QStringLiteral("AutoLoad.VX")});
    require(tools_.RunCload(QStringLiteral("-H"), QStringLiteral("AutoLoad.M")), QStringLiteral("Linking AutoLoad"),
            {QStringLiteral("AutoLoad.VX")});
    removeFiles({QStringLiteral("AutoLoad.o"), QStringLiteral("AutoLoad.M"), QStringLiteral("tmp.lr")});
    prependObjectHeader(QStringLiteral("AutoLoad.VX"));
}

// Reads the whole object and writes it back with the 8 characters of ObjectHeader in front. It
// must run once for each link, since a second run on the same file stops the build.
void TProjectBuild::prependObjectHeader(const QString& fileName)
{
    const QByteArray body = LoadFileToString(fileName);
    // The linker never writes the header; a file that has it is not this build's output.
    if (body.startsWith(buildfiles::ObjectHeader))
        throw BuildStopped(fileName + QStringLiteral(" already carries an object header"));
    SaveStringToFile(QByteArray(buildfiles::ObjectHeader) + body, fileName);
}

// The project folder is tested first. When both folders are the same path, the text calls it the
// project's.
QString checkIncludeFolders(const QString& projectDir)
{
    // KAL_INCLUDE is a list of folders separated by ";".
    const QString program = GetProgramDir();
    for (const QString& folder : {projectDir, program})
        if (folder.contains(QLatin1Char(';')))
            return QStringLiteral("The %1 folder %2 holds \";\", which would split the KAL_INCLUDE list that the tools "
                                  "search; move it to a folder whose path holds no \";\"")
                .arg(folder == program && folder != projectDir ? QStringLiteral("program's") : QStringLiteral("project"),
                     folder);
    return {};
}

// Must give the same answer as the stages will reach later, since it decides whether the _message
// files are checked for ownership. A program without input forms gets false even when its memo
// holds texts. Unlike GenerateMessageTable it writes nothing.
bool TProjectBuild::hasMessages() const
{
    if (!settings_.library && !hasInformBoxes())
        return false;
    return buildfiles::messageTable(projectPath_, settings_.Romid, settings_.Memo1, rowContents()).count != 0;
}

// The conditions mirror those of the stages, so a file that this build will not touch does not
// block it. A stage that starts to write or delete another name needs an entry here.
QList<TProjectBuild::OwnName> TProjectBuild::ownNames(bool messages) const
{
    using buildfiles::OwnFile;
    const QString p = projectFileName_;
    QList<OwnName> names;
    const auto add = [&](const QString& name, OwnFile kind) { names.append({name, kind}); };
    // A SUPROM28.o already present is reused and then deleted at the end of the build, so it is
    // checked. The name is added as it is spelled on disk.
    if (exists(fileutils::joinPath(projectDir_, QStringLiteral("SUPROM28.o"))))
        add(fileutils::fileNameOf(fileutils::findFileNoCase(fileutils::joinPath(projectDir_, QStringLiteral("SUPROM28.o")))),
            OwnFile::Object);
    // The support link runs only when SUPROM28.lr is missing, and only then is its script written.
    if (!exists(fileutils::joinPath(projectDir_, QStringLiteral("SUPROM28.lr"))))
        add(QStringLiteral("_temp.m"), OwnFile::SupportLinkScript);
    for (const QString& row : settings_.files) {
        if (buildfiles::isKalSource(row))
            add(withExt(row, ".a"), OwnFile::CompilerOutput);
        add(withExt(row, ".o"), OwnFile::Object);
    }
    if (settings_.library || hasInformBoxes())
        add(withExt(p, ".H"), OwnFile::ProjectHeader);
    if (messages) {
        add(QStringLiteral("_message.s"), OwnFile::MessageTable);
        add(QStringLiteral("_message.a"), OwnFile::CompilerOutput);
        add(QStringLiteral("_message.o"), OwnFile::Object);
    }
    // One entry covers both phases, since LinkScript accepts the build's phase scripts and the
    // library builder's.
    add(withExt(p, ".M"), OwnFile::LinkScript);
    add(QStringLiteral("temp.o"), OwnFile::Object);
    if (settings_.library) {
        if (!settings_.ExtPrg.isEmpty()) {
            add(QStringLiteral("_extprg.a"), OwnFile::ExtPrgStub);
            add(QStringLiteral("_extprg.o"), OwnFile::Object);
        }
        add(withExt(p, ".MN"), OwnFile::LibraryScript);
        for (const char* part : {"_head", "_table", "_end"}) {
            add(QLatin1String(part) + QStringLiteral(".a"), OwnFile::LibraryBuilderOutput);
            add(QLatin1String(part) + QStringLiteral(".o"), OwnFile::Object);
        }
        if (settings_.AutoLoad) {
            add(QStringLiteral("AutoLoad.s"), OwnFile::AutoLoadSource);
            add(QStringLiteral("AutoLoad.a"), OwnFile::CompilerOutput);
            add(QStringLiteral("AutoLoad.o"), OwnFile::Object);
            add(QStringLiteral("AutoLoad.M"), OwnFile::AutoLoadLinkScript);
        }
    }
    return names;
}

// Uses full paths, so it does not depend on the current directory. A folder of that name is
// refused too, because it fails isFile().
QString TProjectBuild::foreignFile(const OwnName& own) const
{
    const QString path = fileutils::joinPath(projectDir_, own.name);
    const QFileInfo info(path);
    // exists() follows links and is false for a link whose target is gone; the second test keeps
    // such a link from counting as no file.
    if (!info.exists() && !info.isSymLink())
        return {};
    // Scripts and generated sources are small; more than this is not one of them.
    if (info.isFile() && buildfiles::isOwnWork(own.kind, LoadFileHead(path, 1 << 20)))
        return {};
    // For a row's own .a file, such as tick.a beside tick.s, the text names the row. _message.a
    // and AutoLoad.a normally match no row and get the general text.
    if (own.kind == buildfiles::OwnFile::CompilerOutput) {
        for (const QString& row : settings_.files)
            if (withExt(row, ".a") == own.name)
                return own.name + QStringLiteral(" lies beside ") + row
                    + QStringLiteral(" and was not written by the compiler, which would replace it; "
                                     "rename or move one of them");
    }
    return own.name + QStringLiteral(" was not written by the build, which would replace or delete it; "
                                     "rename or move it, then build again");
}

// Runs before the first tool, so a refusal here leaves the project directory as it was.
void TProjectBuild::checkOwnFiles(bool messages) const
{
    for (const OwnName& own : ownNames(messages))
        if (const QString refused = foreignFile(own); !refused.isEmpty())
            throw BuildStopped(refused);
}

// The order matters: the guard, then the checks that throw EStepwell, then the steps that write
// files. False means that a step stopped the build; true means that P.VX was linked, even if the
// host then declines to load it.
bool TProjectBuild::build()
{
    // compileFile takes a guard of the same name, so the two keep each other out until the guard's
    // scope ends.
    BusyGuard busy(QStringLiteral("build"));
    if (!busy.acquired())
        throw EStepwell(QStringLiteral("A build is already running"));
    if (projectPath_.isEmpty() || !fileutils::isAbsolutePath(projectPath_))
        throw EStepwell(QStringLiteral("You must save the project before building it"));
    if (const QString refused = buildfiles::checkFileName(projectFileName_); !refused.isEmpty())
        throw EStepwell(refused);
    if (const int repeated = projectfile::repeatedRow(settings_.files, projectDir_); repeated >= 0)
        throw EStepwell(QStringLiteral("The file list holds %1 twice: it would be assembled and linked twice; "
                                       "remove one of its rows in the project window")
                            .arg(settings_.files[repeated]));
    if (const QString refused = buildfiles::checkRows(settings_.files); !refused.isEmpty())
        throw EStepwell(refused);
    if (const QString refused = checkIncludeFolders(projectDir_); !refused.isEmpty())
        throw EStepwell(refused);
    if (settings_.library) {
        bool ok = false;
        const int number = settings_.Romid.toInt(&ok, 16);
        // The largest number is 0xFFF, or 4095: "200" gives 512 and passes, "1000" gives 4096 and
        // is refused.
        if (!ok || number < 0 || number > 0xFFF)
            throw EStepwell(QStringLiteral("The romid ") + settings_.Romid
                            + QStringLiteral(" is not a library number; enter the library's number, 1 to 3 "
                                             "hexadecimal digits such as 200, in the romid field of Project info"));
        // Built in memory just for the check, so that bad titles or messages are refused before a
        // tool runs.
        const buildfiles::MessageTable table =
            buildfiles::messageTable(projectPath_, settings_.Romid, settings_.Memo1, rowContents());
        if (const QString refused = buildfiles::checkLibraryTexts(settings_.Title, table); !refused.isEmpty())
            throw EStepwell(refused);
    }
    try {
        // Files of the build's names that it did not write stay untouched.
        checkOwnFiles(hasMessages());
        CompileAll();
        // CompileAll set the directory within the scope of its own CurrentDirKeeper, so it is set
        // again for the stages below, which use bare file names.
        SetupBuildEnv(settings_, projectDir_);
        host_.statusWindow(QStringLiteral("Building project"));
        if (settings_.library)
            libraryStage();
        else
            programStage();
        if (settings_.library && settings_.AutoLoad)
            autoLoadStage();
        // Reached only when the links succeeded. A stopped build skips this and leaves the objects
        // made so far, which the next build recognizes as its own.
        for (const QString& row : settings_.files)
            removeFiles({withExt(row, ".o")});
        removeFiles({fileutils::findFileNoCase(QStringLiteral("SUPROM28.o"))});
        // Must follow the link, which writes P.VX without the header, and precede the loading in
        // afterLink().
        prependObjectHeader(withExt(projectFileName_, ".VX"));
    } catch (const BuildStopped& stopped) {
        host_.addMessage(QStringLiteral("Build stopped: ") + stopped.reason());
        return false;
    }
    // A build that went through says so: without an emulator nothing else would show it.
    host_.built(QStringLiteral("Build done: ") + withExt(projectFileName_, ".VX"));
    afterLink();
    return true;
}

// Without AutoLoad the object is loaded and searched for at once. With it, keys are typed first,
// and a library also needs AutoLoad.VX loaded last, because the keys run the latest object.
void TProjectBuild::afterLink()
{
    host_.reloadSymbols();
    // A refusal by the host ends the work quietly, since the host has already said why; build()
    // still returns true.
    if (!host_.loadObject(settings_.FilePath))
        return;
    host_.pause(200);
    if (!settings_.AutoLoad) {
        host_.search();
        return;
    }
    if (settings_.library) {
        if (!host_.loadObject(QStringLiteral("AutoLoad.VX")))
            return;
        host_.pause(200);
    }
    // Left shift (character 19), then P: the calculator runs what was loaded last.
    BuildHost& host = host_;
    // The escape ends before P, which is not a hex digit, so two characters are sent: 19 and P.
    // The search waits for the typing to finish. The callback captures the host rather than this
    // object, so the host is what must still exist when it runs.
    host_.typeKeys(QByteArray("\x13P"), [&host] { host.search(); });
}

// Shares the guard, the environment and compileRow with build(), but makes no header and links
// nothing, so a source that includes the project header needs it to exist already.
bool TProjectBuild::compileFile(const QString& fileName)
{
    BusyGuard busy(QStringLiteral("build"));
    if (!busy.acquired())
        throw EStepwell(QStringLiteral("A build is already running"));
    if (const QString refused = checkIncludeFolders(projectDir_); !refused.isEmpty())
        throw EStepwell(refused);
    CurrentDirKeeper keep;
    SetupBuildEnv(settings_, projectDir_);
    host_.clearMessages();
    try {
        // The object it replaces must be one the assembler wrote (the compiler's output is checked as it runs).
        if (const QString refused = foreignFile({withExt(fileName, ".o"), buildfiles::OwnFile::Object}); !refused.isEmpty())
            throw BuildStopped(refused);
        compileRow(fileName);
        // A single compile leaves its object for the next build to replace.
    } catch (const BuildStopped& stopped) {
        host_.addMessage(QStringLiteral("Build stopped: ") + stopped.reason());
        return false;
    }
    return true;
}
