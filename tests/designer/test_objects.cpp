/*
 * Covers the model behind each thing the designer places: its defaults, the limits on its bounds,
 * the digits it adds to the form's data and the record it is saved as. One class serves title,
 * label and field, and its kind decides which rules hold. Designer coordinates are four times the
 * calculator's, so a label of 120 x 24 has a picture of 30 x 6. SaveRecord and FromRecord must
 * mirror each other exactly, and FromRecord must refuse damage with EStepwell, because records are
 * read from files.
 */
#include "VXObjects.h"

#include "Errors.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Marks the object as placed before its bounds are set, and hands the kind's own default size back
// in, so only the position changes.
TVXObjectModel placedAt(TVXKind kind, int left, int top)
{
    TVXObjectModel object(kind);
    object.placed = true;
    object.SetBounds(left, top, object.Width, object.Height);
    return object;
}

// A new object counts as modified, while one read from a record does not. The title's 524 x 28 are
// the 131 x 7 pixels of the title bar, already filled with its grey pattern.
TEST(DesignerObjects, NewObjectsHaveTheirDefaults)
{
    const TVXObjectModel label(TVXKind::Label);
    EXPECT_EQ(label.Width, 120);
    EXPECT_EQ(label.Height, 24);
    EXPECT_EQ(label.Grob.Width, 30);
    EXPECT_EQ(label.Grob.Height, 6);
    const TVXObjectModel field(TVXKind::Field);
    EXPECT_EQ(field.Width, 160);
    EXPECT_EQ(field.Height, 32);
    EXPECT_EQ(field.Fieldtype, VXFText);
    EXPECT_EQ(field.help, "Help");
    EXPECT_EQ(field.DecompObject, "BINT2");
    EXPECT_EQ(field.ChooseD, "TWO");
    EXPECT_TRUE(field.Modified);
    const TVXObjectModel title(TVXKind::Title);
    EXPECT_EQ(title.Width, 524);
    EXPECT_EQ(title.Height, 28);
    EXPECT_EQ(title.Grob.GetPixel(0, 0), 1);
}

// The area is 524 wide and 200 high, and an object at most 160 high. An object that would stick
// out keeps its size, if that is allowed, and moves back: at 190 with height 24 it would end at
// 214, so its top becomes 200 - 24 = 176. One as wide as the area can only start at 0.
TEST(DesignerObjects, BoundsStayInsideTheDesignArea)
{
    struct Case {
        const char* name;
        int left, top, width, height;
        int wantLeft, wantTop, wantWidth, wantHeight;
    };
    const std::vector<Case> cases = {
        {"bottom past 200", 40, 190, 120, 24, 40, 176, 120, 24},
        {"height 200 becomes 160", 40, 0, 120, 200, 40, 0, 120, 160},
        {"taller at 180 moves up", 40, 180, 120, 40, 40, 160, 120, 40},
        {"negative corner", -8, -4, 120, 24, 0, 0, 120, 24},
        {"too wide", 500, 0, 600, 24, 0, 0, 524, 24},
    };
    for (const auto& c : cases) {
        TVXObjectModel object(TVXKind::Label);
        object.placed = true;
        object.SetBounds(c.left, c.top, c.width, c.height);
        EXPECT_EQ(object.Left, c.wantLeft) << c.name;
        EXPECT_EQ(object.Top, c.wantTop) << c.name;
        EXPECT_EQ(object.Width, c.wantWidth) << c.name;
        EXPECT_EQ(object.Height, c.wantHeight) << c.name;
    }
    // The title is fixed: neither the position nor the size asked for is taken over.
    TVXObjectModel title(TVXKind::Title);
    title.SetBounds(8, 8, 100, 20);
    EXPECT_EQ(title.Left, 0);
    EXPECT_EQ(title.Width, 524);
}

// The first width of 20 is the check glyph's 5 columns times 4. Passing the same 20 back through
// SetBounds gives 24, so code that moves a check field must not expect its width to stay.
// SetFieldtype returns true only when the type changes, and throws for a number that is no field
// type.
TEST(DesignerObjects, CheckFieldIsTwentyThenTwentyFourWide)
{
    TVXObjectModel field = placedAt(TVXKind::Field, 40, 40);
    EXPECT_TRUE(field.SetFieldtype(VXFChecked));
    EXPECT_EQ(field.Width, 20);
    EXPECT_EQ(field.Height, 32);
    field.SetBounds(44, 40, field.Width, field.Height);
    EXPECT_EQ(field.Width, 24);
    EXPECT_FALSE(field.SetFieldtype(VXFChecked));
    EXPECT_THROW(field.SetFieldtype(4), EStepwell);
}

// An object's digits begin with its kind, a five-digit length, the row in three digits and the
// column in two, all numbers lowest digit first. For the label at 8, 8 the length is 14000, or 41
// hex: 65 digits, which is all 66 but the first. Row and column are 2, and the picture is shifted
// by the column, so 30 columns take up 32.
TEST(DesignerObjects, CalculatorData)
{
    TVXObjectModel label = placedAt(TVXKind::Label, 8, 8);
    EXPECT_EQ(label.GetData(), "1" "14000" "200" "20" "02600E1" + QByteArray(48, '0'));

    TVXObjectModel check = placedAt(TVXKind::Field, 40, 40);
    check.SetFieldtype(VXFChecked);
    struct Case {
        QByteArray decomp;
        char flag;
    };
    // The digit at 11 depends on the number that follows BINT: 3 gives 8 and 2 gives 0. A name
    // with no number or with a letter there gives 0 as well and does not throw. The glyph comes
    // next, 23 digits shifted for column 40 / 4 = 10.
    for (const Case& c : std::vector<Case>{{"BINT3", '8'}, {"BINT2", '0'}, {"BINT", '0'}, {"BINTx", '0'}}) {
        check.DecompObject = c.decomp;
        const QByteArray data = check.GetData();
        EXPECT_EQ(data[11], c.flag) << c.decomp.constData();
        EXPECT_EQ(data.mid(12, 23), GrobToNibbles(UncheckedGlyph(), 10, true));
        EXPECT_TRUE(data.endsWith(QByteArray(66, '0')));
    }

    TVXObjectModel text = placedAt(TVXKind::Field, 0, 0);
    const QByteArray data = text.GetData();
    EXPECT_EQ(data.mid(6, 6), "00000" "3");
    int length = 0;
    // The length is stored lowest digit first, so the loop walks from its last digit back to its
    // first.
    for (int i = 4; i >= 0; --i)
        length = length * 16 + QByteArray("0123456789ABCDEF").indexOf(data[1 + i]);
    EXPECT_EQ(length, data.size() - 1) << "the length field counts itself and what follows";
    EXPECT_TRUE(TVXObjectModel(TVXKind::Title).GetData().isEmpty());
}

// A record is a letter, five numbers of four digits (left, top, width and height come first) and
// then the texts. The title has only its caption, a label its name and caption. The position is
// kept in designer pixels, 10 being 000A, and not rounded to the calculator's. Names end up as
// words in the generated source, so SetName turns blanks and dashes into underscores.
TEST(DesignerObjects, Records)
{
    TVXObjectModel title(TVXKind::Title);
    title.SetCaption("Title");
    EXPECT_EQ(title.SaveRecord(), "l00000000020C001C000100000005005400690074006C0065");

    TVXObjectModel label = placedAt(TVXKind::Label, 10, 10);
    label.SetName("TitleLabel0");
    label.SetCaption("TitleLabel0");
    const QByteArray name = "000B005400690074006C0065004C006100620065006C0030";
    EXPECT_EQ(label.SaveRecord(), "l000A000A007800180001" + name + name);

    label.SetName("a b-c");
    EXPECT_EQ(label.Name, "a_b_c");
}

// Reading starts at 2, just after the letter, and must end one past the record, or whatever
// follows it would be read from the wrong place. Saving the copy again compares every stored value
// at once. For the label GetData is compared too, since its picture is not in the record and has
// to be drawn anew.
TEST(DesignerObjects, RecordsReadBackIdentical)
{
    TVXObjectModel field = placedAt(TVXKind::Field, 16, 48);
    field.SetName("Age");
    field.SetFieldText(&TVXObjectModel::MessageHandler, "DROP FALSE\r\n");
    field.SetFieldText(&TVXObjectModel::AllowedTypes, "03A");
    field.SetFieldText(&TVXObjectModel::Reset, "%0");
    field.SetFieldText(&TVXObjectModel::Init, "\"x\"");
    field.SetFieldtype(VXFChooseEdit);
    const QByteArray record = field.SaveRecord();
    int pos = 2;
    auto back = TVXObjectModel::FromRecord(TVXKind::Field, record, true, pos);
    EXPECT_EQ(pos, record.size() + 1);
    EXPECT_EQ(back->SaveRecord(), record);
    EXPECT_FALSE(back->Modified);

    TVXObjectModel label = placedAt(TVXKind::Label, 4, 12);
    label.SetName("L1");
    label.SetCaption("Name");
    pos = 2;
    auto labelBack = TVXObjectModel::FromRecord(TVXKind::Label, label.SaveRecord(), true, pos);
    EXPECT_EQ(labelBack->SaveRecord(), label.SaveRecord());
    EXPECT_EQ(labelBack->GetData(), label.GetData());
}

TEST(DesignerObjects, OldRecordsWithoutNames)
{
    // "L": the base record without the name; the first text is the caption.
    const QByteArray caption = EncodeString("Hi");
    // A capital letter marks the older form, and the false given to FromRecord says that the name
    // after the five numbers is absent.
    QByteArray old = "L" + Hex4(8) + Hex4(4) + Hex4(120) + Hex4(24) + Hex4(1) + caption;
    int pos = 2;
    auto label = TVXObjectModel::FromRecord(TVXKind::Label, old, false, pos);
    EXPECT_EQ(label->Caption, "Hi");
    EXPECT_TRUE(label->Name.isEmpty());

    // "F": no name in the base record, but the second name is there.
    TVXObjectModel field(TVXKind::Field);
    field.SetName("Second");
    const QByteArray full = field.SaveRecord();
    // Cuts the first name out of a new record to make an old one: 1 letter and 20 digits, then 4 +
    // 6 * 4 = 28 digits for "Second", so the rest begins at 49.
    const QByteArray base = full.mid(1, 20);
    const QByteArray rest = full.mid(21 + EncodeString("Second").size());
    pos = 2;
    auto oldField = TVXObjectModel::FromRecord(TVXKind::Field, "F" + base + rest, false, pos);
    EXPECT_EQ(oldField->Name, "Second");

    // An old title record: the first text is the caption.
    QByteArray oldTitle = "L" + Hex4(8) + Hex4(8) + Hex4(100) + Hex4(20) + Hex4(0) + EncodeString("T");
    // The bounds and the 0 in the old record have no effect: the title is still 524 wide and
    // visible.
    pos = 2;
    auto title = TVXObjectModel::FromRecord(TVXKind::Title, oldTitle, false, pos);
    EXPECT_EQ(title->Caption, "T");
    EXPECT_EQ(title->Width, 524);
    EXPECT_TRUE(title->Visible2);
}

TEST(DesignerObjects, DamagedRecordsAreRefused)
{
    TVXObjectModel field(TVXKind::Field);
    const QByteArray good = field.SaveRecord();
    QByteArray badType = good;
    // The handler's encoded length is measured and not written as a number, so the offset stays
    // right if the default handler changes. Four digits replace four, so nothing but the type
    // differs from the good record.
    const int typeAt = 1 + 20 + 4 + 4 + 4 + int(EncodeString(field.MessageHandler).size()) - 4;
    badType.replace(typeAt, 4, "0009");
    const std::vector<QByteArray> bad = {
        good.left(30),                                       // cut short
        "f" + Hex4(0) + Hex4(0) + Hex4(0x2000) + good.mid(13), // wider than the design area
        "f00g0" + good.mid(5),                               // not a hex digit
        badType,                                             // field type 9
    };
    for (const QByteArray& record : bad) {
        int pos = 2;
        EXPECT_THROW(TVXObjectModel::FromRecord(TVXKind::Field, record, true, pos), EStepwell)
            << record.constData();
    }
    uint32_t seed = 1;
    for (int round = 0; round < 500; ++round) {
        QByteArray record = good;
        seed = seed * 1103515245u + 12345u;
        record.truncate(int(seed % uint32_t(good.size())));
        seed = seed * 1103515245u + 12345u;
        // The record may have been cut to nothing, and then there is no byte to change and no size
        // to divide by.
        if (!record.isEmpty())
            record[int(seed % uint32_t(record.size()))] = char(seed >> 24);
        int pos = 2;
        try {
            TVXObjectModel::FromRecord(TVXKind::Field, record, true, pos);
        } catch (const EStepwell&) {
        }
    }
}

// The calculator draws a label's text whole from the label's place, past the
// label's box when it is longer, up to the screen's edge; the box, sent as the
// label's shape, keeps its size and its picture.
TEST(DesignerObjects, TheScreenPictureShowsALabelsTextWhole)
{
    // The picture sizes follow from 4 columns for a character and 6 rows for a line: 9 characters
    // need 36 columns, more than the box's 30. At 480 the text starts in column 120 and 131 - 120
    // = 11 columns are left, one more than the box has. A picture is never smaller than the box
    // here.
    const struct {
        const char* text;
        int left, width, height;
        int32_t pictureWidth, pictureHeight;
    } cases[] = {
        {"Rectangle", 8, 120, 24, 36, 6},  // 9 characters in a box of 30 columns
        {"HEIGHT", 8, 80, 24, 24, 6},      // 6 characters in 20 columns
        {"Rectangle", 480, 40, 24, 11, 6},  // from column 120: cut at the screen's edge (131)
        {"Name", 8, 120, 24, 30, 6},       // fits: the box as it is
        {"A`B", 8, 120, 24, 30, 12},       // two lines in a box of one
        {"A`B", 8, 120, 160, 30, 40},      // two lines in a tall box: centred in it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.left));
        TVXObjectModel label = placedAt(TVXKind::Label, c.left, 8);
        // The bounds are given again in full, because at 480 the default width of 120 would pass
        // 524 and the label would have been moved to the left.
        label.SetBounds(c.left, 8, c.width, c.height);
        label.SetCaption(c.text);
        const TVXGrob picture = label.ScreenPicture();
        EXPECT_EQ(picture.Width, c.pictureWidth);
        EXPECT_EQ(picture.Height, c.pictureHeight);
        EXPECT_EQ(label.Grob.Width, c.width / 4) << "the box keeps its size";
        // The text drawn with the box's alignment in a picture wide enough for all of it.
        TVXGrob whole;
        // Room for each character on a single line, so nothing is cut. For "A`B" that is wider
        // than needed, which leaves empty columns and does no harm.
        whole.SetWidth(4 * int32_t(strlen(c.text)));
        whole.SetHeight(c.pictureHeight);
        DrawGrobText(whole, c.text, 1, 0);
        for (int32_t y = 0; y < picture.Height; ++y)
            for (int32_t x = 0; x < picture.Width; ++x) {
                const uint8_t expected = x < whole.Width && y < whole.Height ? whole.GetPixel(x, y) : 0;
                ASSERT_EQ(picture.GetPixel(x, y), expected) << "pixel " << x << ", " << y;
                // Inside the box its own picture must show the same pixels, so a longer text is
                // cut there and not moved.
                if (x < label.Grob.Width && y < label.Grob.Height) {
                    ASSERT_EQ(label.Grob.GetPixel(x, y), expected) << "box pixel " << x << ", " << y;
                }
            }
    }
    // A field or the title: its own picture.
    const TVXObjectModel field = placedAt(TVXKind::Field, 8, 40);
    EXPECT_EQ(field.ScreenPicture().pixels(), field.Grob.pixels());
    EXPECT_EQ(field.ScreenPicture().Width, field.Grob.Width);
}

} // namespace
