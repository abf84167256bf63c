// Paths, whole-file input and output, generated text and the busy guard.
#include "BusyGuard.h"
#include "Errors.h"
#include "FileUtils.h"
#include "Utils.h"
#include "../../common/FailureMessage.h"
#include "../../common/SpecialFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace fileutils;

namespace {

// Gives a test its own temporary directory, which goes away with the fixture. put() and contents()
// use QFile directly and not the load and save functions under test, so a mistake that those two
// share, such as the same wrong translation both ways, still shows.
class FileTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Writes the bytes as they are over whatever the file held before; the data reaches the disk
    // when the local QFile closes at the end of the method. A failed ASSERT_TRUE here leaves put()
    // alone, and the calling test runs on.
    void put(const QString& name, const QByteArray& data) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // A file that cannot be opened reads as "<missing>", so a comparison tells it from a file that
    // exists and is empty.
    QByteArray contents(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir dir;
};

// Lowers the largest file size this process may write, so that a write fails
// half-way as on a full disk, then puts the limit back.
class FileSizeLimit {
public:
    // SIGXFSZ has to be ignored before the limit drops: its default action ends the process, while
    // an ignored signal lets the write return an error. Just the soft limit is lowered; with the
    // hard limit left alone, the destructor may raise it again without privileges. The limit holds
    // for the whole process, so keep the scope of this object small.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The limit goes back up before the old signal handling returns, so there is no moment at
    // which a long write could end the process.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

} // namespace

// --- path helpers -------------------------------------------------------------

TEST(Paths, ExtensionBelongsToTheFileNameOnly)
{
    // An extension starts at the last dot of the last path component. In "/a.b/c.d/e.tar.gz" the
    // directory dots do not count and just ".gz" is replaced; "dir.v2/prog" has none, so the new
    // one is appended. A closing dot is an extension of its own: "prog." gives "prog.lr" and not
    // "prog..lr".
    const struct {
        const char* path;
        const char* extension;
        const char* changed; // to ".lr"
    } cases[] = {
        {"dir/prog.m", ".m", "dir/prog.lr"},
        {"dir.v2/prog", "", "dir.v2/prog.lr"},
        {"/a.b/c.d/e.tar.gz", ".gz", "/a.b/c.d/e.tar.lr"},
        {"prog", "", "prog.lr"},
        {"prog.", ".", "prog.lr"},
        {"/x/", "", "/x/.lr"},
        {"", "", ".lr"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extensionOf(c.path), c.extension) << c.path;
        EXPECT_EQ(changeExtension(c.path, ".lr"), c.changed) << c.path;
    }
    // An empty new extension takes the dot away as well.
    EXPECT_EQ(changeExtension("dir.x/prog.m", ""), "dir.x/prog");
}

TEST(Paths, NamesDirectoriesAndJoins)
{
    EXPECT_EQ(fileNameOf("/a/b/c.lr"), "c.lr");
    EXPECT_EQ(fileNameOf("c.lr"), "c.lr");
    EXPECT_EQ(directoryOf("/a/b/c.lr"), "/a/b");
    EXPECT_EQ(directoryOf("/c.lr"), "/");
    // A bare name has an empty directory, not ".", and joining an empty directory with a name
    // gives the bare name back, so splitting and joining return what went in.
    EXPECT_EQ(directoryOf("c.lr"), "");
    EXPECT_TRUE(isAbsolutePath("/a"));
    EXPECT_FALSE(isAbsolutePath("a/b"));
    EXPECT_EQ(joinPath("/a", "b.m"), "/a/b.m");
    EXPECT_EQ(joinPath("/a/", "b.m"), "/a/b.m");
    // An absolute second part wins over the directory.
    EXPECT_EQ(joinPath("/a", "/c/b.m"), "/c/b.m");
    EXPECT_EQ(joinPath("", "b.m"), "b.m");
    // The key drops "." and "name/.." steps and ignores case, so two spellings of one path compare
    // equal. The test compares keys with each other and leaves their exact form open.
    EXPECT_EQ(pathKey("/Dir/./Sub/../PROG.m"), pathKey("/dir/prog.M"));
    EXPECT_NE(pathKey("/dir/prog.m"), pathKey("/dir/prog.l"));
}

TEST_F(FileTest, FindsAFileWithoutRegardToCaseWithinItsDirectory)
{
    put("SupRom28.lr", "x");
    // Two names that differ in case alone need a file system that tells case apart. With both
    // present, the exact spelling must win over the other candidate.
    put("exact.h", "x");
    put("EXACT.H", "y");
    EXPECT_EQ(findFileNoCase(path("SUPROM28.LR")), path("SupRom28.lr"));
    EXPECT_EQ(findFileNoCase(path("exact.h")), path("exact.h"));
    EXPECT_EQ(findFileNoCase(path("EXACT.H")), path("EXACT.H"));
    // Without a match the name comes back as it was asked for, also when its directory does not
    // exist; the search itself reports no error.
    EXPECT_EQ(findFileNoCase(path("missing.lr")), path("missing.lr"));
    EXPECT_EQ(findFileNoCase(path("nodir/SUPROM28.LR")), path("nodir/SUPROM28.LR"));
    EXPECT_EQ(findFileNoCase(""), "");
}

// --- whole files ------------------------------------------------------------

TEST_F(FileTest, SaveAndLoadAreByteExact)
{
    // The 256 byte values include NUL, CR and LF, so a text-mode translation or a cut at the first
    // NUL on either side would change the result.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    SaveStringToFile(all, path("bytes"));
    EXPECT_EQ(LoadFileToString(path("bytes")), all);
    SaveStringToFile("ab", path("bytes")); // an existing file is replaced
    EXPECT_EQ(LoadFileToString(path("bytes")), "ab");
    CopyFileContents(path("bytes"), path("copy"));
    EXPECT_EQ(contents("copy"), "ab");
    SaveStringToFile("", path("empty"));
    // Saving nothing still creates the file; the load below would throw if it were absent.
    EXPECT_TRUE(QFileInfo::exists(path("empty")));
    EXPECT_EQ(LoadFileToString(path("empty")), "");
}

TEST_F(FileTest, LoadingWithTabsExpandedGivesTheExpansionOfTheWholeFile)
{
    // The file is read a piece at a time (256 KiB): a tab whose column counts
    // from a line feed of the piece before, a tab or a line feed as the last
    // or the first byte of a piece, must come out as from the whole text.
    const qsizetype piece = 256 * 1024;
    // Three full pieces and a short one of 77 bytes. Neither stride below, 97 or 1013, divides the
    // piece size, so tabs and line feeds fall at different offsets from piece to piece.
    QByteArray acrossPieces(3 * piece + 77, 'x');
    for (qsizetype i = 5; i < acrossPieces.size(); i += 97)
        acrossPieces[i] = '\t';
    for (qsizetype i = 11; i < acrossPieces.size(); i += 1013)
        acrossPieces[i] = '\n';
    // The bytes around the piece ends are set after the loops, which could otherwise overwrite
    // them.
    acrossPieces[piece - 1] = '\t';      // a tab last in a piece
    acrossPieces[piece + 1] = '\t';      // mid-line, from the piece before
    acrossPieces[2 * piece - 1] = '\n';  // a line feed last in a piece
    acrossPieces[2 * piece] = '\t';      // a tab first, just after it
    // An ordinary byte here keeps the line open, so that the tab that follows must count its
    // column from text of the piece before.
    acrossPieces[3 * piece - 1] = 'y';
    acrossPieces[3 * piece] = '\t';      // a tab first, in a line begun a piece before
    // The lengths are given because these samples hold a NUL, at which a plain C string would end.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"an empty file", ""},
        {"no tab", QByteArray("no tab\r\n\0\xFF", 10)},
        {"tabs, NUL, CR and high bytes", QByteArray("\t\0\xE9\tx\r\ty\n\t", 10)},
        {"a file of several pieces", acrossPieces},
        {"a long line of tabs over piece ends", QByteArray(piece + 3, '\t')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put("source.s", c.bytes);
        // ExpandTabs over the whole text is the yardstick, so this shows that the two agree and
        // not that ExpandTabs itself is right. Width 1 turns a tab into a single column. 262144 is
        // a multiple of 8 but leaves 12 when divided by 13, so a column lost at a piece end cannot
        // hide behind a round size at that width.
        for (const int width : {1, 8, 13})
            EXPECT_EQ(LoadFileExpandingTabs(path("source.s"), width), ExpandTabs(c.bytes, width)) << width;
    }
    const QString missing = path("missing.s");
    try {
        LoadFileExpandingTabs(missing, 8);
        // Reached when nothing was thrown. An exception of another type is not caught here and
        // fails the test through the framework.
        ADD_FAILURE() << "a missing file loaded";
    } catch (const EStepwell& e) {
        EXPECT_TRUE(e.message().startsWith("Cannot open file \"" + missing + "\"")) << e.message().toStdString();
    }
}

TEST_F(FileTest, LoadFileHeadStopsAtTheLimit)
{
    put("small", QByteArray(100, 'a'));
    QByteArray big(30000, 'b');
    // The different first byte shows that the head comes from the start of the file.
    big[0] = 'B';
    put("big", big);
    EXPECT_EQ(LoadFileHead(path("small"), 20000), QByteArray(100, 'a'));
    EXPECT_EQ(LoadFileHead(path("big"), 20000), big.left(20000));
    // A limit of zero or below gives an empty result and no exception.
    EXPECT_EQ(LoadFileHead(path("big"), 0), "");
    EXPECT_EQ(LoadFileHead(path("big"), -1), "");
}

TEST_F(FileTest, MissingOrUnwritableFilesThrowWithTheirName)
{
    // Runs the call and returns the message of the EStepwell it throws, or an empty string if it
    // returns normally. A non-empty result therefore proves both the exception and its text.
    const auto messageOf = [](auto call) -> QString {
        try {
            call();
        } catch (const EStepwell& e) {
            return e.message();
        }
        return {};
    };
    const QString missing = path("missing.vx");
    EXPECT_TRUE(messageOf([&] { LoadFileToString(missing); }).startsWith("Cannot open file \"" + missing + "\""));
    EXPECT_FALSE(messageOf([&] { LoadFileHead(missing, 10); }).isEmpty());
    EXPECT_FALSE(messageOf([&] { LoadFileToString(dir.path()); }).isEmpty()); // a directory
    EXPECT_FALSE(messageOf([&] { LoadObjectFileNibbles(missing); }).isEmpty());
    EXPECT_FALSE(messageOf([&] { CopyFileContents(missing, path("dest")); }).isEmpty());
    // A copy whose source cannot be read must not leave an empty destination behind.
    EXPECT_FALSE(QFileInfo::exists(path("dest")));
    EXPECT_FALSE(messageOf([&] { TVXStream().LoadFromFile(missing); }).isEmpty());
    const QString nowhere = path("no/such/dir/out.txt");
    EXPECT_TRUE(messageOf([&] { SaveStringToFile("x", nowhere); }).startsWith("Cannot create file \"" + nowhere + "\""));
}

TEST_F(FileTest, AFailedWriteKeepsTheOldFile)
{
    put("project.prj", "old contents");
    {
        // 4096 bytes against a limit of 16 lets the write begin and then break off. The 12 bytes
        // of old contents are written before the limit applies. One call has an old file to keep,
        // the other has none and must not leave a partial one.
        FileSizeLimit limit(16);
        EXPECT_THROW(SaveStringToFile(QByteArray(4096, 'n'), path("project.prj")), EStepwell);
        EXPECT_THROW(writeWholeFile(path("fresh.txt"), QByteArray(4096, 'n')), EStepwell);
    }
    EXPECT_EQ(contents("project.prj"), "old contents");
    EXPECT_FALSE(QFileInfo::exists(path("fresh.txt")));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"project.prj"});
}

// --- names that are no regular files ----------------------------------------------

TEST_F(FileTest, EveryWholeFileReadRefusesPipesDevicesAndDirectoriesAtOnce)
{
    // Opening a pipe for reading waits until someone opens it for writing, and /dev/zero has no
    // end, so a reader that did not look at the kind first would hang or fill the memory.
    specialfiles::makeFifo(path("pipe.s"));
    specialfiles::makeLink("/dev/zero", path("zeros.s"));
    specialfiles::makeLink(path("pipe.s"), path("to-pipe.s"));
    // The kind is that of the node a link leads to, so "to-pipe.s" is reported as a named pipe.
    // The row with the empty name stands for the temporary directory itself.
    const struct {
        const char* name;
        const char* kind;
    } names[] = {
        {"pipe.s", "a named pipe"},
        {"zeros.s", "a character device"},
        {"to-pipe.s", "a named pipe"},
        {"", "a directory"},
    };
    const struct {
        const char* reader;
        std::function<void(const QString&)> read;
    } readers[] = {
        {"LoadFileToString", [](const QString& p) { LoadFileToString(p); }},
        {"LoadFileExpandingTabs", [](const QString& p) { LoadFileExpandingTabs(p, 8); }},
        {"LoadFileHead", [](const QString& p) { LoadFileHead(p, 20000); }},
        {"LoadObjectFileNibbles", [](const QString& p) { LoadObjectFileNibbles(p); }},
        {"TVXStream::LoadFromFile", [](const QString& p) { TVXStream().LoadFromFile(p); }},
        {"CopyFileContents", [this](const QString& p) { CopyFileContents(p, path("copy")); }},
    };
    for (const auto& reader : readers) {
        for (const auto& n : names) {
            const QString name = n.name[0] ? path(n.name) : dir.path();
            SCOPED_TRACE(std::string(reader.reader) + " of " + n.kind + " " + name.toStdString());
            const specialfiles::CallOutcome outcome = specialfiles::BoundedSpecialFileCall(
                {path("pipe.s")}, [&] { reader.read(name); }, MessageOfFailure);
            // Stops the test here, since without an exception there is no message for the checks
            // below.
            ASSERT_TRUE(outcome.threw) << "read without a word";
            EXPECT_TRUE(outcome.error.startsWith("Cannot open file \"" + name + "\"")) << outcome.error.toStdString();
            EXPECT_TRUE(outcome.error.contains(n.kind)) << outcome.error.toStdString();
            EXPECT_TRUE(outcome.error.contains("not a regular file")) << outcome.error.toStdString();
        }
    }
    // No refused source may have left a destination behind, and the pipe must still be a pipe.
    EXPECT_FALSE(QFileInfo::exists(path("copy")));
    EXPECT_EQ(specialfiles::nodeKind(path("pipe.s")), 'p');
}

TEST_F(FileTest, AWholeReadRefusesAFileLargerThanItsBoundAndSaysTheBound)
{
    // The bound is inclusive: 3145728 bytes load and 3145729 are refused.
    put("big.s", QByteArray(3 * 1024 * 1024 + 1, 'x'));
    put("fits.s", QByteArray(3 * 1024 * 1024, 'x'));
    const qint64 bound = 3 * 1024 * 1024;
    EXPECT_EQ(LoadFileToString(path("fits.s"), bound).size(), bound);
    // The file holds no tab, so expansion leaves its length unchanged and the size can be compared
    // with the bound.
    EXPECT_EQ(LoadFileExpandingTabs(path("fits.s"), 8, bound).size(), bound);
    // The lambdas have different types; wrapping both in std::function lets one loop run them.
    for (const auto& read : {std::function<void()>([&] { LoadFileToString(path("big.s"), bound); }),
                             std::function<void()>([&] { LoadFileExpandingTabs(path("big.s"), 8, bound); })}) {
        try {
            read();
            ADD_FAILURE() << "a file over the bound was read";
        } catch (const EStepwell& e) {
            EXPECT_TRUE(e.message().startsWith("Cannot open file \"" + path("big.s") + "\"")) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("3 MiB")) << e.message().toStdString();
        }
    }
    // A head is read from a file of any size.
    EXPECT_EQ(LoadFileHead(path("big.s"), 5), "xxxxx");
}

TEST_F(FileTest, TheStampOfARead)
{
    put("a.s", "first");
    DiskStamp stamp;
    // The read fills in the stamp along with returning the text. It must equal a stamp taken from
    // the path afterwards, as long as nobody has written the file in between.
    EXPECT_EQ(LoadFileExpandingTabs(path("a.s"), 8, MaxSourceFileBytes, &stamp), "first");
    EXPECT_TRUE(stamp.exists);
    EXPECT_EQ(stamp, DiskStamp::of(path("a.s")));
    SaveStringToFile("second", path("a.s")); // a new file under the old name
    EXPECT_NE(stamp, DiskStamp::of(path("a.s")));
    // A missing file gives a stamp with exists false, not an exception.
    EXPECT_FALSE(DiskStamp::of(path("missing")).exists);
}

TEST_F(FileTest, ASaveRefusesEverythingButARegularFileAndLeavesTheNodeAsItWas)
{
    // A device node of the test's own: never the system's /dev/null.
    const bool device = specialfiles::makeOwnNullDevice(path("null.dev"));
    // Creating a device node usually needs privileges. Where it fails, the two rows whose names
    // begin with "null" are skipped below and the others still run.
    if (device)
        specialfiles::makeLink(path("null.dev"), path("null.s"));
    specialfiles::makeFifo(path("pipe.s"));
    specialfiles::makeLink(path("pipe.s"), path("to-pipe.s"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // kind is what the message must say about the node at the end of a link, while node is what
    // must still be found under the name itself afterwards. "to-pipe.s" thus reports a named pipe
    // and stays a link, 'l'. For a directory nodeKind gives '?'.
    const struct {
        const char* name;
        const char* kind;
        char node;
    } cases[] = {
        {"null.s", "a character device", 'l'},
        {"null.dev", "a character device", 'c'},
        {"pipe.s", "a named pipe", 'p'},
        {"to-pipe.s", "a named pipe", 'l'},
        {"folder", "a directory", '?'},
    };
    for (const auto& c : cases) {
        if (!device && QByteArray(c.name).startsWith("null"))
            continue;  // this user makes no device nodes
        SCOPED_TRACE(c.name);
        try {
            writeWholeFile(path(c.name), "text");
            ADD_FAILURE() << "written";
        } catch (const EStepwell& e) {
            EXPECT_TRUE(e.message().startsWith("Cannot create file \"" + path(c.name) + "\"")) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(c.kind)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("nothing was written")) << e.message().toStdString();
        }
        // A save that moved a new file over the name would pass for a success and leave a regular
        // file where the pipe, device or link had been.
        EXPECT_EQ(specialfiles::nodeKind(path(c.name)), c.node);
    }
    if (device)
        EXPECT_EQ(QFile::symLinkTarget(path("null.s")), path("null.dev"));
}

TEST_F(FileTest, ASaveThroughALinkToARegularFileWritesTheTargetAndKeepsTheLink)
{
    put("real.s", "old");
    specialfiles::makeLink(path("real.s"), path("alias.s"));
    // Moving a new file over "alias.s" would turn the link into a regular file and leave "old" in
    // "real.s", so both the node and the target are checked.
    SaveStringToFile("new", path("alias.s"));
    EXPECT_EQ(specialfiles::nodeKind(path("alias.s")), 'l');
    EXPECT_EQ(contents("real.s"), "new");
}

TEST_F(FileTest, AFailedSaveSaysWhy)
{
    put("project.prj", "old");
    {
        // The limit makes the system report its error for an oversized file, and the save must
        // pass that text on. The inner block ends the limit before the second case, which has to
        // fail for its own reason.
        FileSizeLimit fullDisk(16);
        try {
            writeWholeFile(path("project.prj"), QByteArray(4096, 'n'));
            ADD_FAILURE() << "written past the limit";
        } catch (const EStepwell& e) {
            EXPECT_TRUE(e.message().contains("File too large", Qt::CaseInsensitive)) << e.message().toStdString();
        }
    }
    try {
        writeWholeFile(path("gone/a.s"), "new");
        ADD_FAILURE() << "written into a missing directory";
    } catch (const EStepwell& e) {
        EXPECT_TRUE(e.message().contains("No such file or directory", Qt::CaseInsensitive)) << e.message().toStdString();
    }
    EXPECT_EQ(contents("project.prj"), "old");
}

// --- object files -------------------------------------------------------------

TEST_F(FileTest, ObjectFileLoadsIntoAStream)
{
    // Eight header bytes and three body bytes. Each body byte becomes two nibbles, the low one
    // first: 0x21 gives 1 and then 2.
    put("prog.vx", QByteArray("VXVX28-C\x21\x43\x65", 11));
    EXPECT_EQ(LoadObjectFileNibbles(path("prog.vx")), QByteArray("\x01\x02\x03\x04\x05\x06", 6));
    TVXStream stream;
    // The stream starts with a size and a position of its own, so the checks after the load show
    // that both were replaced and not added to.
    stream.SetSize(3);
    stream.Seek(2, TVXStream::FromBeginning);
    stream.LoadFromFile(path("prog.vx"));
    EXPECT_EQ(stream.Size(), 6);
    EXPECT_EQ(stream.Position(), 0);
    // An address takes five nibbles, the lowest first: 1, 2, 3, 4, 5 read as 0x54321. The sixth
    // nibble stays unread, hence position 5.
    EXPECT_EQ(stream.ReadAddress(), 0x54321);
    EXPECT_EQ(stream.Position(), 5);

    put("raw.vx", QByteArray("\xA1", 1)); // no header: the whole file is the body
    EXPECT_EQ(LoadObjectFileNibbles(path("raw.vx")), QByteArray("\x01\x0A", 2));
}

// --- generated text -------------------------------------------------------------

TEST(CrLfText, EveryLineEndsWithCrLf)
{
    // CR LF, a lone CR and a lone LF each end one line, and a last line without an ending gets
    // one. Empty lines are kept: "a\n\nb" becomes three lines. Empty text has no line and stays
    // empty.
    const struct {
        const char* text;
        const char* crlf;
    } cases[] = {
        {"a\r\nb", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\nb\rc", "a\r\nb\r\nc\r\n"},
        {"a\n\nb", "a\r\n\r\nb\r\n"},
        {"\n", "\r\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toCrLfText(c.text), QByteArray(c.crlf)) << c.text;
        // A second pass must change nothing, so text that already went through the function can go
        // through it again.
        EXPECT_EQ(toCrLfText(toCrLfText(c.text)), QByteArray(c.crlf)) << c.text;
    }
    EXPECT_EQ(splitLines("a\r\n\r\nb"), (QList<QByteArray>{"a", "", "b"}));

    CrLfTextWriter writer;
    writer.addLine("first");
    writer.addLine("");
    // The text is split at its own line ends, and "y" gets its ending although the input has none.
    writer.addLines("x\ny");
    EXPECT_EQ(writer.text(), QByteArray("first\r\n\r\nx\r\ny\r\n"));
}

TEST_F(FileTest, CrLfWriterSavesWhole)
{
    CrLfTextWriter writer;
    writer.addLine("EQU");
    writer.saveToFile(path("out.h"));
    EXPECT_EQ(contents("out.h"), "EQU\r\n");
}

// --- program directory and busy guard ------------------------------------------

TEST(ProgramDir, IsTheDirectoryOfThisExecutable)
{
    const QString programDir = GetProgramDir();
    // Callers append "/name" themselves, as the next line does. That line also ties the test to
    // the name of the built executable, test_engine_utils.
    EXPECT_FALSE(programDir.endsWith('/'));
    EXPECT_TRUE(QFileInfo::exists(programDir + "/test_engine_utils")) << programDir.toStdString();
}

TEST(BusyGuard, RefusesASecondRunOfTheSameOperation)
{
    // Which operations are running is shared state keyed by name, and isBusy() and anyBusy() read
    // it without a guard object. A guard claims its name when it is built and gives it up when it
    // goes out of scope. A refusal throws nothing, so the caller has to ask acquired().
    EXPECT_FALSE(BusyGuard::isBusy("symbol load"));
    {
        BusyGuard load("symbol load");
        ASSERT_TRUE(load.acquired());
        EXPECT_TRUE(BusyGuard::isBusy("symbol load"));
        EXPECT_TRUE(BusyGuard::anyBusy());
        {
            // Both guards of this block end with it: "build" is released, while the refused one
            // holds nothing and must not free the name that the outer guard still owns.
            BusyGuard again("symbol load");
            EXPECT_FALSE(again.acquired());
            BusyGuard build("build");
            EXPECT_TRUE(build.acquired()); // other operations are independent
        }
        // The refused guard did not release the running operation.
        EXPECT_TRUE(BusyGuard::isBusy("symbol load"));
        EXPECT_FALSE(BusyGuard::isBusy("build"));
    }
    EXPECT_FALSE(BusyGuard::isBusy("symbol load"));
    // Holds as long as no other guard is alive in the process, so a test that left one behind
    // would fail here.
    EXPECT_FALSE(BusyGuard::anyBusy());
    BusyGuard later("symbol load");
    EXPECT_TRUE(later.acquired());
}
