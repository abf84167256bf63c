// The source editor's plain rules, without widgets: open-file records and
// their names, the Tab column rule, tab cycling, history and Back, message-line
// targets, which lines carry breakpoint marks, and the three scans.

#include "../common/TestFiles.h"
#include "Errors.h"
#include "SourceFiles.h"
#include "SourceNavigation.h"
#include "SourceScans.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testfiles::readFile;
using testfiles::writeFile;

// The temporary directory belongs to the fixture object, which gtest makes anew for each test, so
// files written by one test cannot reach another. It is removed with the object.
class SourceFilesTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    QTemporaryDir dir;
};

TEST_F(SourceFilesTest, SpellingsOfOnePathNormaliseToOneName)
{
    writeFile(file("a.s"), "x\n");
    QDir(dir.path()).mkdir("sub");
    // The link's folder has to exist before the link is made. The link is the one spelling here
    // that text rules alone cannot resolve: the file system must be asked where it points.
    ASSERT_TRUE(QFile::link(file("a.s"), file("sub/link.s")));
    // The name is absolute, so the base directory may be empty. The bare "a.s" in the table below
    // depends on the base it is given.
    const QString expected = NormalisedSourcePath(file("a.s"), {});
    const QString spellings[] = {
        dir.path() + "//a.s",         dir.path() + "/./a.s",  dir.path() + "/sub/../a.s",
        dir.path() + "\\\\a.s",       QStringLiteral("a.s"),  dir.path() + "/sub/link.s",
    };
    for (const QString& spelling : spellings)
        EXPECT_EQ(NormalisedSourcePath(spelling, dir.path()), expected) << spelling.toStdString();
    // Linux tells names apart by case.
    EXPECT_NE(NormalisedSourcePath(file("A.S"), {}), expected);
    // An empty name stands for the scratch record, and the word "scratch" is not joined to the
    // base directory. Otherwise the scratch text would turn into a file name in that directory.
    EXPECT_EQ(NormalisedSourcePath(QString(), {}), "scratch");
    EXPECT_EQ(NormalisedSourcePath("scratch", dir.path()), "scratch");
}

TEST_F(SourceFilesTest, ListKeepsScratchFirstAndFindsRecordsByName)
{
    writeFile(file("a.s"), "a\r\n");
    writeFile(file("b.s"), "b\r\n");
    TFileList list;
    // A new list already holds the scratch record, so the first file appended gets index 1 and the
    // second index 2.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_TRUE(list.At(0).IsScratch());
    EXPECT_TRUE(list.At(0).Text.isEmpty());
    const QString a = NormalisedSourcePath(file("a.s"), {});
    const QString b = NormalisedSourcePath(file("b.s"), {});
    EXPECT_EQ(list.Append(std::make_unique<TFiles>(a)), 1);
    EXPECT_EQ(list.Append(std::make_unique<TFiles>(b)), 2);
    EXPECT_EQ(list.IndexOf(b), 2);
    EXPECT_EQ(list.IndexOf("scratch"), 0);
    EXPECT_EQ(list.IndexOf(file("c.s")), -1);

    EXPECT_FALSE(list.Remove(0));  // the scratch record stays
    // The list holds scratch, a and b at 0 to 2, so 3 is one past the end. Removal refuses it by
    // its result and does not throw.
    EXPECT_FALSE(list.Remove(3));
    EXPECT_TRUE(list.Remove(1));
    EXPECT_EQ(list.IndexOf(b), 1);  // records move with their tabs
    EXPECT_EQ(list.IndexOf(a), -1);
}

TEST_F(SourceFilesTest, ReadExpandsTabsAndSaveKeepsLineEndsAndBytes)
{
    // Tabs become blanks to the next multiple of 8; CR LF and a Latin-1 byte stay.
    writeFile(file("t.s"), QByteArray("\tA\r\nab\tc\xE9\r\n"));
    TFiles record(file("t.s"));
    // Columns start again after a line end. The tab at the start of the first line becomes 8
    // blanks; the one after "ab" stands at offset 2 and becomes 6, so "c" lands at offset 8.
    EXPECT_EQ(record.Text, QByteArray("        A\r\nab      c\xE9\r\n"));
    EXPECT_EQ(record.Ending, LineEnding::CrLf);
    EXPECT_FALSE(record.Modified);
    // The added text carries its own CR LF, because Save is expected to write the bytes of Text as
    // they stand. The expanded blanks therefore replace the tabs in the file on disk as well.
    record.Text += "new\r\n";
    record.Modified = true;
    record.Save();
    EXPECT_FALSE(record.Modified);
    EXPECT_EQ(readFile(file("t.s")), QByteArray("        A\r\nab      c\xE9\r\nnew\r\n"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"t.s"});
}

TEST_F(SourceFilesTest, LineEndingsAreDetected)
{
    // The first line end found decides, even when a later one differs: "a\r\nb\n" counts as CR LF
    // and "a\nb\r\n" as LF. Text without a line end gets CR LF, so an empty file starts out with
    // it.
    const std::pair<QByteArray, LineEnding> cases[] = {
        {"a\r\nb\n", LineEnding::CrLf}, {"a\nb\r\n", LineEnding::Lf}, {"a\rb", LineEnding::Cr},
        {"abc", LineEnding::CrLf},      {"", LineEnding::CrLf},
    };
    for (const auto& [text, ending] : cases)
        EXPECT_EQ(DetectLineEnding(text), ending) << text.toStdString();
}

TEST_F(SourceFilesTest, FailuresReportTheFileAndLoseNothing)
{
    // Reading happens in the constructor, so a missing file throws there and leaves no half-made
    // record behind.
    EXPECT_THROW(TFiles(file("missing.s")), EStepwell);

    writeFile(file("keep.s"), "old\n");
    TFiles record(file("keep.s"));
    record.Text = "new\n";
    record.Modified = true;
    // A directory where the file should go cannot be written over.
    record.FileName = dir.path();
    try {
        record.Save();
        ADD_FAILURE() << "no failure";
    } catch (const EStepwell& failure) {
        // The name, and the reason the system gave.
        EXPECT_TRUE(failure.message().startsWith("Can not save the file " + dir.path() + "\n"))
            << failure.message().toStdString();
        EXPECT_TRUE(failure.message().contains("It is a directory, not a regular file")) << failure.message().toStdString();
    }
    // A failed save must leave the flag set. If it were cleared, the unsaved text would look saved
    // and could be dropped without a question.
    EXPECT_TRUE(record.Modified);

    // The scratch text is never written.
    TFiles scratch(QStringLiteral("scratch"));
    scratch.Text = "typed";
    scratch.Modified = true;
    const QString before = QDir::currentPath();
    // A relative name "scratch" would be written to the current directory, so the test moves into
    // its own directory, where a stray file can be seen. It goes back before checking, since the
    // current directory belongs to the whole process.
    QDir::setCurrent(dir.path());
    scratch.Save();
    QDir::setCurrent(before);
    EXPECT_FALSE(QFile::exists(file("scratch")));
}

TEST(EditorRules, TabTypesBlanksToTheNextStop)
{
    // Columns count from 1 and stops lie every 8, so the blanks are 8 - (column - 1) % 8. Column
    // 12 gives 8 - 11 % 8 = 5. Column 0 is taken as column 1 and gives 8.
    const std::pair<int, int> cases[] = {{1, 8}, {2, 7}, {8, 1}, {9, 8}, {12, 5}, {16, 1}, {17, 8}, {0, 8}};
    for (const auto& [column, blanks] : cases) {
        EXPECT_EQ(BlanksForTab(column), blanks) << column;
        // This checks the same rule from the other side: the last blank typed must fill a column
        // that is a multiple of 8. For column 12 that is 12 + 5 - 1 = 16, and 11 / 8 * 8 + 8 is 16
        // too.
        EXPECT_EQ((column < 1 ? 1 : column) + blanks - 1, ((column < 1 ? 1 : column) - 1) / 8 * 8 + 8);
    }
}

TEST(EditorRules, CtrlTabCyclesThroughScratch)
{
    struct Case {
        int current, count;
        bool forward;
        int expected;
    };
    // Both directions wrap at the ends: with three tabs, forward from 2 gives 0 and back from 0
    // gives 2. A lone tab stays where it is, and a current index of -1, no tab at all, goes
    // forward to 0.
    const Case cases[] = {
        {0, 3, true, 1}, {2, 3, true, 0}, {0, 3, false, 2}, {1, 3, false, 0},
        {0, 1, true, 0}, {0, 1, false, 0}, {-1, 3, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CycledTabIndex(c.current, c.count, c.forward), c.expected)
            << c.current << "/" << c.count << (c.forward ? " forward" : " back");
}

TEST(EditorRules, BackReturnsTheNewestEntryFirst)
{
    TNavigationHistory history;
    EXPECT_FALSE(history.Pop().has_value());
    history.Push("/p/a.s", 3);
    history.Push("/p/b.s", 10);
    // The same file is pushed twice with different lines. Both entries must survive, so the
    // history may not merge them by name.
    history.Push("/p/a.s", 7);
    using Entry = TNavigationHistory::Entry;
    EXPECT_EQ(history.Pop(), (Entry{"/p/a.s", 7}));
    EXPECT_EQ(history.Pop(), (Entry{"/p/b.s", 10}));
    EXPECT_EQ(history.Pop(), (Entry{"/p/a.s", 3}));
    EXPECT_TRUE(history.IsEmpty());
    EXPECT_FALSE(history.Pop().has_value());
}

TEST(EditorRules, MessageLinesLeadToTheirLines)
{
    // An empty file name in the target means that the line gave a number and no file. A path may
    // contain blanks, so the name ends at the colon before the number, not at the first blank.
    // Without a number, as in "file: x: text", there is no target.
    const std::pair<QString, std::optional<MessageTarget>> cases[] = {
        {"12 ERROR: Unknown label X", MessageTarget{{}, 12}},
        {"  7   *LOOP", MessageTarget{{}, 7}},
        {"/p/inc.h: 7: ERROR: bad", MessageTarget{"/p/inc.h", 7}},
        {"inc.h:3: text", MessageTarget{"inc.h", 3}},
        {"/my dir/a.s: 4: Unexisting entry DUP", MessageTarget{"/my dir/a.s", 4}},
        {"Unexisting entry DUP", std::nullopt},
        {"file: x: text", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, target] : cases)
        EXPECT_EQ(ParseMessageLine(line), target) << line.toStdString();
}

TEST(EditorRules, BreakpointMarksGoToLinesOfTheFileShown)
{
    const std::vector<SourcePosition> positions = {
        {"/P/PROG.S", 4},       // the same path in the listing's upper case
        {"/p/inc.h", 2},        // another file
        {"/other/prog.s", 9},   // the same bare name elsewhere
        {"\\p\\prog.s", 11},    // backslashes of the other platform
        {"/p/prog.s2", 5},
    };
    // Names are compared without their directory and without regard to case, with a backslash
    // counted as a separator. That is why 9 from /other is marked here too. The whole name must
    // match, so prog.s2 gives no mark.
    EXPECT_EQ(BreakpointMarkLines("/p/prog.s", positions), (QList<int>{4, 9, 11}));
    EXPECT_EQ(BreakpointMarkLines("/p/inc.h", positions), (QList<int>{2}));
    EXPECT_TRUE(BreakpointMarkLines("scratch", positions).isEmpty());
    EXPECT_TRUE(BreakpointMarkLines("/p/prog.s", {}).isEmpty());
}

TEST(EditorScans, StripControlCharsRemovesThem)
{
    // The blank and the Latin-1 byte must stay. Where char is signed, \xE9 is negative, so a plain
    // comparison with a blank would take it for a control character.
    EXPECT_EQ(StripControlChars("a\tb\r\nc\x01 d\xE9"), QByteArray("abc d\xE9"));
}

TEST(EditorScans, ErrorsNameTheirSourceLines)
{
    const QByteArray listing =
        "casm listing\r\n"
        "00001 00000 8F  ERROR before any marker\r\n"
        "ERROR: first\r\n"
        "       in prog.a line 1\r\n"
        "      * File prog.s 5\r\n"
        "00002 00000 123\r\n"
        "ERROR: Unknown label X\r\n"
        "       in prog.a line 9\r\n"
        "      * File inc/Inc.h 3\r\n"
        "ERROR: in the include\r\n"
        "       in inc/Inc.h line 3\r\n"
        "      * File /abs/lib.h x\r\n"
        "ERROR: no number\r\n"
        "       cont\r\n"
        "      * File PROG.S 12\r\n"
        "ERROR: the last line";
    const QStringList entries = ScanListingErrors(listing, "/p/prog.s", "/p");
    EXPECT_EQ(entries, (QStringList{
                           "1 ERROR: first       in prog.a line 1",
                           "5 ERROR: Unknown label X       in prog.a line 9",
                           "/p/inc/Inc.h: 3: ERROR: in the include       in inc/Inc.h line 3",
                           "/abs/lib.h: 0: ERROR: no number       cont",
                           "12 ERROR: the last line",
                       }));
    // Every entry leads back to its line.
    for (const QString& entry : entries)
        EXPECT_TRUE(ParseMessageLine(entry).has_value()) << entry.toStdString();
    EXPECT_TRUE(ScanListingErrors("", "/p/prog.s", "/p").isEmpty());
}

TEST(EditorScans, RandomAndTruncatedListingsNeverBreakTheErrorScan)
{
    const QByteArray sample = "      * File prog.s 5\r\nERROR: Unknown label X\r\n       in prog.a line 9\r\n"
                              "      * File inc/Inc.h 3\r\nERROR: in the include\r\n";
    for (qsizetype cut = 0; cut <= sample.size(); ++cut)
        for (const QString& entry : ScanListingErrors(sample.left(cut), "/p/prog.s", "/p"))
            EXPECT_TRUE(ParseMessageLine(entry).has_value()) << entry.toStdString();
    // The fixed seed gives the same inputs on every run, so a failure can be repeated.
    QRandomGenerator random(14);
    const char pieces[] = {'*', ' ', 'F', 'i', 'l', 'e', 'E', 'R', 'O', ':', '\r', '\n', '\0', '\xFF', '7', '/'};
    for (int round = 0; round < 300; ++round) {
        QByteArray text;
        const int length = random.bounded(200);
        // Half of the bytes are arbitrary; the other half come from the letters of the markers and
        // from line ends, so pieces of "File" and "ERROR:" turn up far more often than in pure
        // noise.
        for (int i = 0; i < length; ++i)
            text += random.bounded(2) ? char(random.bounded(256)) : pieces[random.bounded(int(sizeof pieces))];
        // The results of these three calls are not checked: the test fails here only if a scan
        // crashes, hangs or throws.
        ScanListingErrors(text, "/p/prog.s", "/p");
        ScanLabels(QList<QByteArray>{text});
        ScanSummary(text.split('\n'));
    }
}

TEST(EditorScans, LabelsListTheNamedLines)
{
    const QList<QByteArray> lines = {
        "*LOOP",    "** comment", "*.x",       "=MAIN",    "xNAME FOO", "NAMELESS BAR",
        "LOCALNAME LN", "*",       "  *NOT",   "xname lower", "",         "* blank",
    };
    // Numbers are the lines' places counted from 1, unlisted lines included, so =MAIN is 4. The
    // mark must stand in the first column and be followed by a name. NAME is matched as a prefix
    // and by case, so NAMELESS is listed and xname is not.
    EXPECT_EQ(ScanLabels(lines), (QStringList{"1   *LOOP", "4   =MAIN", "5   xNAME FOO", "6   NAMELESS BAR",
                                              "7   LOCALNAME LN"}));
}

TEST(EditorScans, SummaryCollectsCommentedLabels)
{
    const QList<QByteArray> lines = {
        "*FIRST",  // the first line has nothing above it
        "% alone",
        "",
        "% one",
        "% two",
        "*DOC",
        "code",
        "% no label below",
        "code",
        "% three",
        "*NEXT",
        "*BARE",
    };
    // Comment lines count only when they run without a break down to a label. The blank line cuts
    // off "% alone", and code cuts off "% no label below". Each block ends with an empty line, and
    // a label without a comment, such as *BARE, is left out.
    EXPECT_EQ(ScanSummary(lines), QByteArray("% one\r\n% two\r\n*DOC\r\n\r\n% three\r\n*NEXT\r\n\r\n"));
    EXPECT_TRUE(ScanSummary({"*A", "*B"}).isEmpty());
}

} // namespace
