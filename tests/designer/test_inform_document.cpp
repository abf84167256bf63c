/*
 * Checks that the designer records kept in a generated form source can be written, found again and
 * read back into a design. DesignerRecords turns the title, the objects and six texts into lines,
 * long ones broken up as SplitRecordLines does it. ReadInformDocument goes the other way and
 * collects problems in a list, so that one bad section does not cost the rest of the design. A
 * document without designer data throws instead.
 */
#include "InformDocument.h"

#include "Errors.h"

#include <gtest/gtest.h>

namespace {

// A text of just CR and LF in record form: the length 2, then both characters at four digits each.
const QByteArray kEmptyLine = "0002000D000A";

// A line holds 100 characters. The rest goes to lines that begin with S, which is no hex digit, so
// 101 characters become a full line and "SB".
TEST(InformDocument, SplitRecordLines)
{
    EXPECT_EQ(SplitRecordLines(QByteArray(100, 'A')), QByteArrayList{QByteArray(100, 'A')});
    const QByteArrayList split = SplitRecordLines(QByteArray(100, 'A') + "B");
    EXPECT_EQ(split, (QByteArrayList{QByteArray(100, 'A'), "SB"}));
    EXPECT_EQ(SplitRecordLines(QByteArray(250, '1')).size(), 3);
}

// After the title come five texts and the designer's name, told apart by their order alone. With
// no field or label records in between, the first empty line is already the form handler.
TEST(InformDocument, ReadsTheEmptyDesignWithoutAProgramInFront)
{
    const QByteArray text = "( Inform Box File )\r\n( Internal Datas: Do not touch! \r\n"
                            "l00000000020C001C000100000005005400690074006C0065\r\n"
                            + kEmptyLine + "\r\n" + kEmptyLine + "\r\n" + kEmptyLine + "\r\n" + kEmptyLine + "\r\n"
                            + kEmptyLine + "\r\n00090059006F007500720020004E0061006D0065\r\n)\r\n";
    const InformReadResult read = ReadInformDocument(text);
    EXPECT_TRUE(read.problems.isEmpty()) << read.problems.join('\n').toStdString();
    EXPECT_EQ(read.design.title->Caption, "Title");
    EXPECT_TRUE(read.design.objects.empty());
    EXPECT_EQ(read.design.formHandler, "\r\n");
    EXPECT_EQ(read.design.definitions, "\r\n");
    EXPECT_EQ(read.design.designerName, "Your Name");
}

TEST(InformDocument, RoundTripPutsFieldsBeforeLabels)
{
    TVXObjectModel title(TVXKind::Title);
    title.SetCaption("My Form");
    TVXObjectModel label(TVXKind::Label), field(TVXKind::Field);
    label.placed = field.placed = true;
    label.SetName("L");
    // The caption alone takes 4 + 60 * 4 = 244 digits, more than two full lines.
    label.SetCaption(QByteArray(60, 'x')); // a long record: several "S" lines
    field.SetName("F");
    field.SetBounds(40, 80, 160, 32);
    field.SetFieldText(&TVXObjectModel::help, "Type a name");
    const QByteArray records = DesignerRecords(title, {&label, &field}, "' H", "", "end\r\n", "init\r\n",
                                               "defs\r\n", "Me");
    EXPECT_TRUE(records.contains("\r\nS"));
    const QByteArray text = "program\r\n" + QByteArray(kDesignerDataLine) + "\r\n" + records + "\r\n)\r\n";
    const InformReadResult read = ReadInformDocument(text);
    ASSERT_TRUE(read.problems.isEmpty()) << read.problems.join('\n').toStdString();
    // The label was passed first and comes back second: the order between fields and labels does
    // not survive a save.
    ASSERT_EQ(read.design.objects.size(), 2u);
    EXPECT_EQ(read.design.objects[0]->SaveRecord(), field.SaveRecord());
    EXPECT_EQ(read.design.objects[1]->SaveRecord(), label.SaveRecord());
    EXPECT_EQ(read.design.title->Caption, "My Form");
    EXPECT_EQ(read.design.formHandler, "' H");
    EXPECT_EQ(read.design.endingCode, "end\r\n");
    EXPECT_EQ(read.design.initCode, "init\r\n");
    EXPECT_EQ(read.design.definitions, "defs\r\n");
    EXPECT_EQ(read.design.designerName, "Me");
}

TEST(InformDocument, DamageIsReportedSectionBySection)
{
    EXPECT_THROW(ReadInformDocument("( Inform Box File )\r\nno data\r\n"), EStepwell);
    TVXObjectModel title(TVXKind::Title);
    title.SetCaption("T");
    TVXObjectModel field(TVXKind::Field);
    QByteArray records = DesignerRecords(title, {&field}, "", "", "", "", "", "N");
    // Z is no hex digit, so the field's record is refused whole. The search minds case, and hex
    // digits are written in capitals, so the small f is found only at the start of the field's
    // record.
    records.replace("f0000", "f00Z0"); // a damaged field record
    const InformReadResult read = ReadInformDocument(QByteArray(kDesignerDataLine) + "\r\n" + records);
    EXPECT_EQ(read.problems.size(), 1) << read.problems.join('\n').toStdString();
    EXPECT_TRUE(read.problems.value(0).contains("a field"));
    EXPECT_TRUE(read.design.objects.empty());
    EXPECT_EQ(read.design.designerName, "N") << "the sections after the damage are read";

    // Nothing after the marker: a fresh title and every section named.
    const InformReadResult bare = ReadInformDocument(QByteArray(kDesignerDataLine));
    EXPECT_EQ(bare.design.title->Caption, "Title");
    // The title and the six texts after it make seven. Missing fields and labels are no problem,
    // since a design may have none.
    EXPECT_EQ(bare.problems.size(), 7);
}

TEST(InformDocument, NoCrashOnRandomAndTruncatedDocuments)
{
    TVXObjectModel title(TVXKind::Title);
    TVXObjectModel label(TVXKind::Label), field(TVXKind::Field);
    const QByteArray good = QByteArray(kDesignerDataLine) + "\r\n"
        + DesignerRecords(title, {&label, &field}, "a", "b", "c", "d", "e", "f") + "\r\n)\r\n";
    uint32_t seed = 3;
    for (int round = 0; round < 300; ++round) {
        QByteArray text = good;
        seed = seed * 1103515245u + 12345u;
        text.truncate(int(seed % uint32_t(good.size())));
        // Changes begin at byte 40, so the start of the document stays as it was. The size test
        // also keeps the modulus above zero.
        for (int i = 0; i < 3 && text.size() > 40; ++i) {
            seed = seed * 1103515245u + 12345u;
            text[40 + int(seed % uint32_t(text.size() - 40))] = char(seed >> 24);
        }
        // EStepwell is a proper answer to a damaged document. A crash or another exception fails
        // the test.
        try {
            ReadInformDocument(text);
        } catch (const EStepwell&) {
        }
    }
}

} // namespace
