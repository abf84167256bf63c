// The project file: its ini text, the settings' keys and the rows' order.

#include "ProjectIni.h"
#include "ProjectSettings.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// Builds the settings the tests compare against. The values are picked to break careless code: a
// doubled blank in CasmParams, a memo with line breaks and an indented line, an absolute path, and
// b.s listed twice, so a list that sorts or drops duplicates fails the equality checks.
TProjectSettings sample()
{
    TProjectSettings s = TProjectSettings::newProject();
    s.library = false;
    s.AutoLoad = true;
    s.Title = QStringLiteral("MYLIB");
    s.ExtPrg = QStringLiteral("Start");
    s.Romid = QStringLiteral("2A0");
    s.KAL_INCLUDE = QStringLiteral("/opt/kal;/home/me/inc");
    s.CasmParams = QStringLiteral("-I  inc");
    s.EmuRam = QStringLiteral("ram.e28");
    s.Memo1 = QStringLiteral("Bad value\r\nToo big\r\n  indented");
    s.files = {QStringLiteral("b.s"), QStringLiteral("/other/a.s"), QStringLiteral("b.s")};
    return s;
}

TEST(ProjectFile, RoundTripKeepsEverySettingRowsInOrderAndForeignLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("demo.vxp"));
    // The old text differs from what the writer emits: TITLE in capitals, a key and a section the
    // project does not know, and stale rows. In [Main] unknown keys survive a write, but [files]
    // is replaced whole, so file7 and even note disappear.
    ProjectIni foreign(QByteArray("; made by hand\r\n[Main]\r\nTITLE=old\r\nColour=blue\r\n[Other]\r\nx=1\r\n"
                                  "[files]\r\nfile0=gone.s\r\nfile7=gone2.s\r\nnote=also gone\r\n"));
    projectfile::write(foreign, sample());
    foreign.save(path);

    const ProjectIni back = ProjectIni::load(path);
    EXPECT_EQ(projectfile::read(back), sample());
    // Keys the project does not write stay, in their sections; TITLE is the same key as Title.
    EXPECT_EQ(back.value("main", "colour"), "blue");
    // Lookups ignore case in section and key names: the line x=1 is found as X, and Colour under
    // main as colour.
    EXPECT_EQ(back.value("Other", "X"), "1");
    EXPECT_TRUE(back.text().startsWith("; made by hand\r\n[Main]\r\nTitle=MYLIB\r\nColour=blue\r\n"));
    // The memo is one line; the rows are exactly file0..file2.
    EXPECT_EQ(back.value("Main", "Memo1"), QByteArray("Bad value\xF3\xF6Too big\xF3\xF6  indented"));
    EXPECT_TRUE(back.text().endsWith("[files]\r\nfile0=b.s\r\nfile1=/other/a.s\r\nfile2=b.s\r\n"));
    EXPECT_EQ(back.entries("files").size(), 3);
}

TEST(ProjectFile, FirstWriteHoldsTheKeysInTheirOrder)
{
    ProjectIni ini;
    TProjectSettings s = TProjectSettings::newProject();
    s.files = {QStringLiteral("a.s")};
    projectfile::write(ini, s);
    // Comparing the whole text fixes the key order, the CRLF line ends and the rule that an empty
    // setting still gets its line, such as ExtPrg=.
    EXPECT_EQ(ini.text(), QByteArray("[Main]\r\nlibrary=1\r\nAutoLoad=1\r\nTitle=New_Project\r\nExtPrg=\r\n"
                                     "Config=CONFIG\r\nRomid=200\r\nQuillRam=\r\nRom=\r\nFilePath=New_Project.VX\r\n"
                                     "KAL_INCLUDE=\r\nCasmParams=\r\nEntryPointList=\r\n"
                                     "LRFiles=-V 1 SUPROM28.LR -R New_Project.LR\r\nEmuRam=\r\nMemo1=\r\n"
                                     "[files]\r\nfile0=a.s\r\n"));
}

TEST(ProjectFile, ShrinkingTheListLeavesExactlyItsRows)
{
    ProjectIni ini;
    TProjectSettings s = sample();
    projectfile::write(ini, s);
    // The second write goes into the same ini, which already holds file0 to file2. Unless the
    // writer clears the old rows, file2 stays and comes back as a third file.
    s.files.removeLast();
    projectfile::write(ini, s);
    const auto rows = ini.entries("files");
    // ASSERT rather than EXPECT, because the next lines index rows 0 and 1.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].first, "file0");
    EXPECT_EQ(rows[1].first, "file1");
    EXPECT_EQ(projectfile::read(ini).files, s.files);
}

TEST(ProjectFile, RowsComeInFileOrderWhateverTheirKeys)
{
    const ProjectIni ini(QByteArray("[files]\nzz=second.s\na1=third.s\n[Main]\nlibrary=0\n"));
    // Line order decides, not the key: a1 would sort before zz, yet third.s comes second. The rows
    // are also found when [files] stands before [Main].
    EXPECT_EQ(projectfile::read(ini).files, (QStringList{QStringLiteral("second.s"), QStringLiteral("third.s")}));
}

TEST(ProjectFile, ValuesAreReadWholeAndMissingOnesAreEmpty)
{
    const QByteArray longValue(5000, 'x');
    // Blanks at the ends of a value are trimmed and those inside are kept: " -a  b " reads as "-a
    // b" with both inner blanks.
    const ProjectIni ini("[Main]\nTitle=" + longValue + "\nCasmParams= -a  b \n");
    const TProjectSettings s = projectfile::read(ini);
    EXPECT_EQ(s.Title.size(), 5000);
    EXPECT_EQ(s.CasmParams, QStringLiteral("-a  b"));
    // The reader does not fill gaps with newProject's values; a missing Config is empty, not
    // CONFIG.
    EXPECT_TRUE(s.Config.isEmpty());
    EXPECT_TRUE(s.files.isEmpty());
}

TEST(ProjectFile, HandEditedFilesReadAsMeant)
{
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"blanks around values and keys", "[Main]\r\nlibrary = 0\r\nTitle =  MYLIB \r\n[files]\r\nfile0 = a.s\r\n"},
        {"tabs and a byte-order mark", "\xEF\xBB\xBF[Main]\nlibrary=\t0\nTitle=MYLIB\t\n[files]\nfile0=a.s\t\n"},
    };
    for (const auto& c : cases) {
        const TProjectSettings s = projectfile::read(ProjectIni(c.text));
        // False proves that the key was found, since a missing library key reads as true.
        EXPECT_FALSE(s.library) << c.what;
        EXPECT_EQ(s.Title, QStringLiteral("MYLIB")) << c.what;
        EXPECT_EQ(s.files, QStringList{QStringLiteral("a.s")}) << c.what;
        EXPECT_TRUE(ProjectIni::isProjectText(c.text)) << c.what;
    }
    // The mark stays where the other program put it.
    ProjectIni marked(cases[1].text);
    // cases[1] is the entry with the byte-order mark, so keep its position when adding cases. Its
    // lines end in a bare LF, and writing turns them into CRLF behind the mark.
    projectfile::write(marked, projectfile::read(marked));
    EXPECT_TRUE(marked.text().startsWith("\xEF\xBB\xBF[Main]\r\n"));
}

TEST(ProjectFile, OnlyProjectTextsAreRecognised)
{
    // Comments and blank lines may come before the first section, and stray lines may follow it,
    // but other text ahead of [Main] disqualifies the file. The ELF entry gives its length, 8,
    // because a plain literal would end at its first zero byte.
    const struct {
        QByteArray text;
        bool project;
    } cases[] = {
        {"[Main]\r\nlibrary=1\r\n", true},
        {"; a note\n\n[files]\nfile0=a.s\n", true},
        {"", true}, // a new, empty file
        {"KAL ( p1main )\r\nNULLNAME Main :: x=1 ;\r\n", false},
        {"[Main]\r\nlibrary=1\r\nnote pasted in by hand\r\n", true}, // kept on saving
        {"KAL ( p1main )\r\n[Main]\r\nlibrary=1\r\n", false},
        {"[Other]\r\nx=1\r\n", false},
        {QByteArray("\x7F" "ELF\x02\x01\x00\x00", 8), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectIni::isProjectText(c.text), c.project) << c.text.toStdString();
}

TEST(ProjectFile, NamesComeBackUnchangedAndOldLatin1FilesStillRead)
{
    TProjectSettings s = TProjectSettings::newProject();
    s.files = {QStringLiteral("caf\u00E9.s"), QStringLiteral("\u043C\u0438\u0440.s"), QStringLiteral("my tick.s"),
               QStringLiteral("\u6F22\u5B57/\U0001F600.s")};
    s.EmuRam = QStringLiteral("/home/\u00FCber/ram.e28");
    s.Memo1 = QStringLiteral("Mot trop \u00F3 long\r\nB\u00F6se\r\n\u041D\u0435\u0442"); // o-acute and o-umlaut stay letters, not line breaks
    ProjectIni ini;
    projectfile::write(ini, s);
    EXPECT_EQ(projectfile::read(ProjectIni(ini.text())), s);

    // ED followed by the letter c is not valid UTF-8, so the reader falls back to Latin-1 and gets
    // i-acute. The literal is split because c would otherwise be taken as another hex digit.
    const TProjectSettings old = projectfile::read(ProjectIni("[files]\r\nfile0=t\xED" "ck.s\r\n"));
    EXPECT_EQ(old.files, QStringList{QStringLiteral("t\u00EDck.s")});
}

// Older builds read the file as Latin-1: what fits it stays in Latin-1, byte for byte.
TEST(ProjectFile, ALatin1FileIsWrittenBackByteForByte)
{
    // The text already has every key the writer emits, so a write has nothing to add and the
    // comparison can be exact.
    const QByteArray old("[Main]\r\nlibrary=1\r\nAutoLoad=0\r\nTitle=Caf\xE9\r\nExtPrg=\r\nConfig=CONFIG\r\n"
                         "Romid=2A0\r\nQuillRam=\r\nRom=\r\nFilePath=caf\xE9.VX\r\nKAL_INCLUDE=/home/\xFC" "ber\r\n"
                         "CasmParams=\r\nEntryPointList=\r\nLRFiles=-V 1 SUPROM28.LR -R caf\xE9.LR\r\nEmuRam=\r\n"
                         "Memo1=Valeur \xE9lev\xE9" "e\xF3\xF6Trop \xB0" "C\r\n[files]\r\nfile0=caf\xE9.s\r\n"
                         "file1=/tmp/\xA9.s\r\n");
    ProjectIni ini(old);
    const TProjectSettings s = projectfile::read(ini);
    EXPECT_EQ(s.files.first(), QStringLiteral("caf\u00E9.s"));
    EXPECT_EQ(s.Memo1, QStringLiteral("Valeur \u00E9lev\u00E9" "e\r\nTrop \u00B0" "C"));
    projectfile::write(ini, s);
    EXPECT_EQ(ini.text(), old);
}

// Each value reads back as written, in the form the reader tells apart:
// Latin-1 where it fits and cannot pass for UTF-8, UTF-8 otherwise.
TEST(ProjectFile, EveryNameAndMessageReadsBackAsWritten)
{
    // In the fourth memo the letters would fit Latin-1 as F3 and F6, but those bytes also code CR
    // and LF. They are therefore written as C3 B3 and C3 B6, leaving the bare F3 F6 between them
    // as the line break.
    const struct {
        QString row;
        QString memo;
        QByteArray rowBytes;  // empty: not checked
        QByteArray memoBytes;
    } cases[] = {
        {QStringLiteral("caf\u00E9.s"), QStringLiteral("A\r\nB"), "caf\xE9.s", "A\xF3\xF6" "B"},
        {QStringLiteral("\u043C\u0438\u0440.s"), QStringLiteral("\u041D\u0435\u0442\r\nx"), "\xD0\xBC\xD0\xB8\xD1\x80.s",
         "\xD0\x9D\xD0\xB5\xD1\x82\xF3\xF6x"},
        // Latin-1 bytes that would pass for UTF-8 ("\u00C3\u00A9" is the UTF-8 form of e-acute).
        {QStringLiteral("\u00C3\u00A9.s"), QStringLiteral("\u00C3\u00A9\r\n"), "\xC3\x83\xC2\xA9.s", "\xC3\x83\xC2\xA9\xF3\xF6"},
        // The line-break codes as letters of a message.
        {QStringLiteral("\u00F3\u00F6.s"), QStringLiteral("\u00F3\r\n\u00F6"), "\xF3\xF6.s", "\xC3\xB3\xF3\xF6\xC3\xB6"},
        // Characters whose UTF-8 form begins with the byte 243, beside line breaks.
        {QStringLiteral("\U000F0000.s"), QStringLiteral("\U000F0000\r\n\U000FFFFD\r\r\n\U000F0041"), "\xF3\xB0\x80\x80.s", {}},
        // A line break followed by Latin-1 letters that would pass for one such character.
        {QStringLiteral("x.s"), QStringLiteral("A\r\u00A3\u00A3\u00A3"), "x.s", {}},
        {QStringLiteral("\U0001F600 \u00E9.s"), QStringLiteral("  \U0001F600 \r\n\r\n\u00E9 "), {}, {}},
        {QStringLiteral("plain.s"), QStringLiteral("\r\n\r\n"), "plain.s", "\xF3\xF6\xF3\xF6"},
    };
    for (const auto& c : cases) {
        TProjectSettings s = TProjectSettings::newProject();
        s.files = {c.row};
        // The same text goes into Title, so the encoding is tried on a [Main] value as well as on
        // a row.
        s.Title = c.row;
        s.Memo1 = c.memo;
        ProjectIni ini;
        projectfile::write(ini, s);
        const ProjectIni back(ini.text());
        // This also covers the entries without byte checks. One memo begins and ends with blanks,
        // which must survive here although CasmParams loses its outer ones.
        EXPECT_EQ(projectfile::read(back), s) << c.row.toStdString();
        if (!c.rowBytes.isEmpty()) {
            EXPECT_EQ(back.value("files", "file0"), c.rowBytes) << c.row.toStdString();
        }
        if (!c.memoBytes.isEmpty()) {
            EXPECT_EQ(back.rawValue("Main", "Memo1"), c.memoBytes) << c.row.toStdString();
        }
    }
}

TEST(ProjectFile, FlagsAreSetExactlyByTheNumberOne)
{
    // Text that is no number, such as "yes" or nothing, counts as set; only a number other than
    // one clears the flag. A $ or 0x prefix is accepted, so $1 is one.
    const struct {
        const char* value;
        bool flag;
    } cases[] = {{"1", true}, {"0", false}, {"2", false}, {"yes", true}, {"$1", true}, {"0x1", true},
                 {"$10", false}, {" 1 ", true}, {"", true}};
    for (const auto& c : cases)
        EXPECT_EQ(projectfile::readFlag(c.value), c.flag) << c.value;
    EXPECT_TRUE(projectfile::read(ProjectIni(QByteArray("[Main]\n"))).library); // a missing key
}

TEST(ProjectFile, SaveAsNamesAndRowTexts)
{
    EXPECT_EQ(projectfile::lrFilesFor(QStringLiteral("/any/where/demo.vxp")),
              QStringLiteral("-V 1 \"SUPROM28.LR\" -R \"demo.lr\""));
    // The directory is dropped and the extension replaced by VX, or added where the name has none.
    EXPECT_EQ(projectfile::filePathFor(QStringLiteral("/any/where/demo.vxp")), QStringLiteral("demo.VX"));
    EXPECT_EQ(projectfile::filePathFor(QStringLiteral("/w/noext")), QStringLiteral("noext.VX"));
    // A file in the project's folder is stored by its bare name, one elsewhere with its full path.
    // The folder comparison is case-sensitive, so /P is not /p.
    EXPECT_EQ(projectfile::rowText(QStringLiteral("/p/a.s"), QStringLiteral("/p")), QStringLiteral("a.s"));
    EXPECT_EQ(projectfile::rowText(QStringLiteral("/q/a.s"), QStringLiteral("/p")), QStringLiteral("/q/a.s"));
    EXPECT_EQ(projectfile::rowText(QStringLiteral("/P/a.s"), QStringLiteral("/p")), QStringLiteral("/P/a.s"));
}

TEST(ProjectFile, RandomAndTruncatedTextNeverCrashes)
{
    QByteArray good = ProjectIni().text();
    ProjectIni ini;
    projectfile::write(ini, sample());
    good = ini.text();
    // Cuts every 7 bytes end the text inside keys, values and section names. The result is
    // ignored; the loop only has to finish.
    for (int cut = 0; cut <= good.size(); cut += 7)
        projectfile::read(ProjectIni(good.left(cut)));
    // The fixed seed gives the same junk on each run, so a failure can be repeated.
    QRandomGenerator random(15);
    for (int round = 0; round < 300; ++round) {
        QByteArray junk(random.bounded(200), '\0');
        // The literal has ten characters and bounded(11) yields 0 to 10, so index 10 picks its
        // closing zero byte and the junk contains NULs too. Change the bound together with the
        // set.
        for (char& c : junk)
            c = "[]=\r\n;ab\xF3 "[random.bounded(11)];
        ProjectIni parsed(junk);
        projectfile::read(parsed);
        projectfile::write(parsed, sample());
        // Whatever the junk left behind, such as an unclosed bracket or a last line without an
        // end, the written sections must still be found and read back complete.
        EXPECT_EQ(projectfile::read(ProjectIni(parsed.text())), sample());
    }
}

} // namespace
