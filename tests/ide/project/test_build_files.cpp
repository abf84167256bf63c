// Golden texts of every file the build generates, and what it refuses.

#include "BuildFiles.h"
#include "ObjectSearch.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

using namespace buildfiles;

// Only the names matter here: the script tests expect each row's suffix replaced, so a.s becomes
// REL a.o, and the header test pairs these rows by position with the texts it passes.
const QStringList rows{QStringLiteral("a.s"), QStringLiteral("b.s")};

TEST(BuildFiles, ProjectHeaderListsTheEntriesOfEveryRow)
{
    // The first text ends its lines with CR LF, the second with a bare LF, and both must be read.
    // Hidden stands inside a comment, so no EXTERNAL line may name it, while xNAME First must come
    // out joined as xFirst.
    const QList<QByteArray> contents{
        "xNAME First :: DUP ;\r\n( NULLNAME Hidden in a comment )\r\nNULLNAME Helper :: ;\r\nxNAMEless\r\n",
        "KAL\nxNAME Second :: ;\n"};
    // The romid goes in twice, on the DC RomId line and after xROMID. The output uses CR LF
    // throughout, whatever line ends the sources had.
    EXPECT_EQ(projectHeader(QStringLiteral("/p/demo.vxp"), QStringLiteral("2A0"), rows, contents),
              QByteArray("* This Header file has been automaticaly\r\n"
                         "* generated from the /p/demo.vxp project files\r\n"
                         "* including:\r\n* a.s\r\n* b.s\r\n\r\n"
                         "ASSEMBLEM DC RomId 2A0 !KAL\r\nxROMID 2A0\r\n\r\n"
                         "* entries of the file a.s\r\n"
                         "EXTERNAL xFirst\r\nEXTERNAL NULLNAME\r\nEXTERNAL Helper\r\nEXTERNAL x\r\n\r\n"
                         "* entries of the file b.s\r\nEXTERNAL xSecond\r\n\r\n"));
}

// Two form blocks, each opened by a "% Add this" line followed by its DCCP line. The first carries
// two messages as starred lines; the second has none, yet its DCCP line must still reach the
// table.
const QByteArray informBox = "( Inform Box File )\r\n"
                             "( Internal Datas: Do not touch! \r\n"
                             "l000\r\n)\r\n"
                             "% Add this before the Error Message Table \r\n"
                             "DCCP 5 TitleMesBase\r\n"
                             " ( Error Messages of the Message Box )\r\n"
                             "* Bad value\r\n"
                             "*  \"Out of range\"\r\n" // as the designer writes it: quotes not doubled
                             "\r\n"
                             "% Add this before the Error Message Table \r\n"
                             "DCCP 5 OtherBase\r\n";

TEST(BuildFiles, MessageTableTakesTheMemoThenTheInputForms)
{
    // The memo mixes CR LF and LF and holds an empty line, which must not become a message: One,
    // Two and Three make 3. The form adds 2 more, giving the 5 expected below, and the first
    // source holds no form and adds nothing.
    const MessageTable table = messageTable(QStringLiteral("/p/demo.vxp"), QStringLiteral("2A0"),
                                            QStringLiteral("One\r\n\r\nTwo\nThree"), {"xNAME A :: ;\n", informBox});
    EXPECT_EQ(table.count, 5);
    // Both DCCP lines are gathered ahead of the array, and the memo's messages precede those of
    // the form. CP is the romid 2A0 followed by 04. The quotes around Out of range are taken off
    // before the table adds its own, so they do not double.
    EXPECT_EQ(table.text, QByteArray("* Message table of the project /p/demo.vxp\r\n"
                                     "ASSEMBLEM\r\nCP=2A004\r\nDCCP 5 TitleMesBase\r\nDCCP 5 OtherBase\r\n!KAL\r\n"
                                     "NULLNAME Messages ARRY [\r\n"
                                     "\"One\"\r\n\"Two\"\r\n\"Three\"\r\n\"Bad value\"\r\n\"Out of range\"\r\n]\r\n"));
}

TEST(BuildFiles, EmptyMemoAndNoFormsGiveNoMessages)
{
    // The source here is neither empty nor a form, so a zero count shows that ordinary text is not
    // mistaken for messages.
    const MessageTable table = messageTable(QStringLiteral("/p/demo.vxp"), QStringLiteral("200"), {}, {"x\n"});
    EXPECT_EQ(table.count, 0);
}

TEST(BuildFiles, ExternalProgramStub)
{
    // The given name appears only after "=~" in the last line; the two lines before it are fixed.
    EXPECT_EQ(extPrgStub(QStringLiteral("Start")),
              QByteArray("\tCON(5)\t#0C5D0\r\n\tCON(5)\t=DOROMP\r\n\tCON(6)\t=~Start\r\n"));
}

TEST(BuildFiles, LibraryScripts)
{
    // With both flags off, the MESSAGE line and the _extprg.o and _message.o links are absent. An
    // empty configuration name likewise drops the CONFIGURE line instead of leaving it without a
    // value.
    EXPECT_EQ(libraryScript(QStringLiteral("demo.vxp"), QStringLiteral("MYLIB"), {}, false, false, rows),
              QByteArray("OUTPUT temp.o\r\nLLIST demo.lr\r\nSU LX\r\nSU UN\r\nNAME MYLIB\r\nROMPHEAD _head.a\r\n"
                         "TABLE _table.a\r\nREL a.o\r\nREL b.o\r\nFINISH _end.a\r\nEND\r\n\r\n"));
    // The opposite case: an empty title drops NAME and both flags are on. Order counts in this
    // text: _extprg.o comes before the table, _message.o after the rows. A row with a folder keeps
    // it, so /x/c.s is linked as /x/c.o.
    EXPECT_EQ(libraryScript(QStringLiteral("demo.vxp"), {}, QStringLiteral("CONFIG"), true, true,
                            {QStringLiteral("/x/c.s")}),
              QByteArray("OUTPUT temp.o\r\nLLIST demo.lr\r\nSU LX\r\nSU UN\r\nCONFIGURE CONFIG\r\nMESSAGE Messages\r\n"
                         "ROMPHEAD _head.a\r\nREL _extprg.o\r\nTABLE _table.a\r\nREL /x/c.o\r\nREL _message.o\r\n"
                         "FINISH _end.a\r\nEND\r\n\r\n"));
    // The second link reads the temp.o that the script above names as its output. The romid is
    // appended to both names on the CK line.
    EXPECT_EQ(libraryLinkScript(QStringLiteral("demo.vxp"), QStringLiteral("2A0")),
              QByteArray("OUTPUT demo.VX\r\nOPTION CODE\r\nLLIST demo.LRERR\r\nSU XR\r\nSEARCH SUPROM28.O\r\n"
                         "REL temp.o\r\nCK LIB2A0 SYSEND2A0\r\nEND\r\n"));
}

TEST(BuildFiles, ProgramScripts)
{
    // Phase one has no END line and writes temp.o, which the second script below takes as its
    // input; the two must agree on that name.
    EXPECT_EQ(programLinkScript1(QStringLiteral("prog.vxp"), rows),
              QByteArray("OUTPUT temp.o\r\nLLIST prog.lr\r\nSU LX\r\nSU UN\r\nREL a.o\r\nREL b.o\r\n"));
    EXPECT_EQ(programLinkScript2(QStringLiteral("prog.vxp")),
              QByteArray("OUTPUT prog.VX\r\nOPTION CODE\r\nLLIST prog.LRERR\r\nSU AL\r\nLI UN\r\n"
                         "SEARCH SUPROM28.O\r\nREL temp.o\r\nEND\r\n"));
    // The text has no line break after its last line, and the comparison is exact, so adding one
    // would fail here.
    EXPECT_EQ(supportLinkScript(), QByteArray("LLIST SUPROM28.lr\r\nREL SUPROM28.o"));
}

TEST(BuildFiles, AutoLoadProgramNamesTheLibraryInDecimal)
{
    // The number is given in hexadecimal but written in decimal with a trailing dot: 0x2A0 is
    // 2*256 + 10*16 = 672, hence "672." in each of its places.
    EXPECT_EQ(autoLoadSource(0x2A0),
              QByteArray(":: xIFERR  :: TAG 0 % 672. xPURGE ; xTHEN xDROP xIFEND % 0. xSTO % 672. xATTACH % 672. "
                         "xMENU ;\r\n"));
    EXPECT_EQ(autoLoadLinkScript(), QByteArray("LLIST tmp.lr\r\nOUTPUT AutoLoad.VX\r\nOPTION CODE\r\n"
                                               "SEARCH SUPROM28.O\r\nREL AutoLoad.o\r\nEND\r\n"));
}

TEST(BuildFiles, RowsCollidingWithTheBuildsOwnFilesAreRefused)
{
    // Rows are judged by base name alone. Letter case is ignored (AUTOLOAD.s), and so are the
    // folder (/elsewhere/temp.s) and the suffix (suprom28.a). The last row shows that a .a file is
    // not refused for its suffix.
    const struct {
        const char* row;
        bool refused;
    } cases[] = {{"main.s", false}, {"prog3.s", false}, {"_message.s", true}, {"AUTOLOAD.s", true},
                 {"/elsewhere/temp.s", true}, {"suprom28.a", true}, {"_head.s", true}, {"helper.a", false}};
    // An empty answer from checkRows means accepted; otherwise it carries the reason for the
    // refusal.
    for (const auto& c : cases)
        EXPECT_EQ(!checkRows({QString::fromLatin1(c.row)}).isEmpty(), c.refused) << c.row;
}

TEST(BuildFiles, QuotesAndTooManyMessagesAreRefusedClearly)
{
    // Passing each memo through messageTable means that the check sees messages as a build would
    // produce them, already split into lines.
    const auto tableOf = [](const QString& memo) { return messageTable(QStringLiteral("/p/d.vxp"), QStringLiteral("200"), memo, {}); };
    EXPECT_TRUE(checkLibraryTexts(QStringLiteral("LIB"), tableOf(QStringLiteral("fine"))).isEmpty());
    EXPECT_TRUE(checkLibraryTexts(QStringLiteral("LI\"B"), tableOf({})).contains(QLatin1String("title")));
    EXPECT_TRUE(checkLibraryTexts(QStringLiteral("LIB"), tableOf(QStringLiteral("say \"hi\""))).contains(QLatin1String("double quote")));
    // Letters beyond Latin-1 would reach the calculator as "?": refused, named.
    EXPECT_EQ(checkLibraryTexts(QStringLiteral("LIB"), tableOf(QStringLiteral("fine\r\n\u041D\u0435\u0442"))),
              QStringLiteral("The message \u041D\u0435\u0442 holds a letter beyond Latin-1, which a message cannot carry"));
    // The title is held to the same limit as the messages: U+0130 lies above U+00FF and is
    // refused, while the U+00E9 in the next check fits.
    EXPECT_TRUE(checkLibraryTexts(QStringLiteral("L\u0130B"), tableOf({})).contains(QLatin1String("beyond Latin-1")));
    EXPECT_TRUE(checkLibraryTexts(QStringLiteral("LIB"), tableOf(QStringLiteral("caf\u00E9"))).isEmpty());
    // The list is filled to exactly MaxMessages, which must still pass; one message more must be
    // refused, so both sides of the limit are checked.
    QStringList many;
    for (int i = 0; i < MaxMessages; ++i)
        many.append(QStringLiteral("m%1").arg(i));
    EXPECT_TRUE(checkLibraryTexts({}, tableOf(many.join(QLatin1Char('\n')))).isEmpty());
    many.append(QStringLiteral("one more"));
    EXPECT_TRUE(checkLibraryTexts({}, tableOf(many.join(QLatin1Char('\n')))).contains(QLatin1String("255 messages")));
}

TEST(ObjectSearch, LastOccurrenceOfTheObjectWithoutItsLast100Nibbles)
{
    QByteArray object(150, '\0');
    // The fixed seed gives the same nibbles on each run, so a failure can be repeated. Each byte
    // holds one nibble, 0 to 15.
    QRandomGenerator random(3);
    for (char& nibble : object)
        nibble = static_cast<char>(random.bounded(16));
    const QByteArray pattern = objectsearch::searchPattern(object);
    EXPECT_EQ(pattern, object.left(50));
    QByteArray image(4096, '\0');
    // The bare pattern lies at 100 and the whole object at 2000. Both match the 50 nibbles
    // searched for (150 - 100), so a search that stopped at the first match would answer 100.
    image.replace(100, 50, object.left(50));
    image.replace(2000, 150, object);
    EXPECT_EQ(objectsearch::lastOccurrence(image, pattern), 2000);
    EXPECT_EQ(objectsearch::searchPattern(object.left(100)), object.left(100));
    // An empty pattern would match anywhere, so it must be answered with -1, as a pattern that is
    // not in the image is.
    EXPECT_EQ(objectsearch::lastOccurrence(image, QByteArray()), -1);
    EXPECT_EQ(objectsearch::lastOccurrence(image, QByteArray(30, '\x05')), -1);
}

// Dropping the last 100 nibbles never leaves fewer than a sure search needs:
// an object of 101 to 119 nibbles keeps its first 20, one of 100 or fewer is
// searched whole, a longer one loses its last 100.
TEST(ObjectSearch, ThePatternKeepsWhatASureSearchNeedsUpToTheWholeObject)
{
    const struct {
        int objectNibbles;
        int patternNibbles;
    } cases[] = {{0, 0},     {18, 18},   {40, 40},   {100, 100}, {101, 20}, {106, 20},
                 {119, 20},  {120, 20},  {121, 21},  {150, 50},  {1000, 900}};
    for (const auto& c : cases) {
        QByteArray object(c.objectNibbles, '\0');
        // Since 7 and 16 share no factor, 16 different values pass before the sequence repeats.
        // With a constant filling, the prefix check below could not tell the start of the object
        // from another part of it.
        for (int i = 0; i < object.size(); ++i)
            object[i] = static_cast<char>(i * 7 % 16);
        const QByteArray pattern = objectsearch::searchPattern(object);
        EXPECT_EQ(pattern.size(), c.patternNibbles) << c.objectNibbles << " nibbles";
        EXPECT_TRUE(object.startsWith(pattern)) << c.objectNibbles << " nibbles";
        // Objects of fewer nibbles than the minimum are left out, because a pattern cannot be
        // longer than its object.
        if (c.objectNibbles >= objectsearch::MinPatternNibbles) {
            EXPECT_GE(pattern.size(), objectsearch::MinPatternNibbles) << c.objectNibbles << " nibbles";
        }
    }
}

// The last occurrence is the object's place; a pattern shorter than a sure
// one says where the object is only when it occurs once.
TEST(ObjectSearch, AShortObjectIsPlacedOnlyWhereItOccursOnce)
{
    // The length is passed explicitly because the last byte is zero; read as a C string, the array
    // would end one nibble early.
    const QByteArray shortOne("\x02\x0D\x09\x0D\x02\x0B\x02\x01\x03\x00", 10);
    const QByteArray sure = shortOne + shortOne;
    // The filler 0x0F does not occur in the pattern, so the only matches are those placed below.
    QByteArray image(4096, '\x0F');
    EXPECT_EQ(objectsearch::objectPlace(image, shortOne), objectsearch::NotFound);
    EXPECT_EQ(objectsearch::objectPlace(image, QByteArray()), objectsearch::NotFound);
    image.replace(3000, shortOne.size(), shortOne);
    EXPECT_EQ(objectsearch::objectPlace(image, shortOne), 3000);
    // The doubled pattern brings the short one in at 500 and 510, besides 3000. With three places
    // to choose from, the answer must be Ambiguous and not the last one.
    image.replace(500, sure.size(), sure);
    EXPECT_EQ(objectsearch::objectPlace(image, shortOne), objectsearch::Ambiguous);
    // The 20-nibble pattern now occurs at 500 and 1000. It is long enough to be sure, so the last
    // place wins and there is no ambiguity.
    image.replace(1000, sure.size(), sure);
    EXPECT_EQ(objectsearch::objectPlace(image, sure), 1000);
}

} // namespace

// A program with input forms: its header names no library and no externals,
// and the message table is linked into it.
TEST(BuildFiles, ProgramWithFormsGetsAPlainHeaderAndItsMessageTable)
{
    // The final false asks for the header without its library part: neither the romid 200 nor an
    // EXTERNAL line for Main may appear.
    const QByteArray header = projectHeader(QStringLiteral("/p/box.vxp"), QStringLiteral("200"),
                                            {QStringLiteral("main.s")}, {"NULLNAME Main :: ;\n"}, false);
    EXPECT_EQ(header, QByteArray("* This Header file has been automaticaly\r\n* generated from the /p/box.vxp project "
                                 "files\r\n* including:\r\n* main.s\r\n\r\n"));
    // The third argument adds _message.o after the rows; ProgramScripts leaves it out and gets the
    // rows alone.
    EXPECT_TRUE(programLinkScript1(QStringLiteral("box.vxp"), {QStringLiteral("main.s")}, true)
                    .endsWith("REL main.o\r\nREL _message.o\r\n"));
}
