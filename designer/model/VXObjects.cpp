/*
 * Keeps form objects as plain data and turns them into a picture, calculator digits and a designer
 * record, and a record back into an object. SetBounds applies the rules of the kind and hands the
 * result to applyBounds, which resizes the picture; labels and the title then redraw their text in
 * it. FromRecord goes straight to applyBounds instead, so a stored size is kept as read.
 * SaveRecord and FromRecord must agree on the order of the values, since after its first letter a
 * record holds nothing that tells them apart.
 */
#include "VXObjects.h"

#include "Errors.h"

#include <algorithm>

QPoint FreePlaceFor(int32_t width, int32_t height, const std::vector<QRect>& taken)
{
    constexpr int32_t step = 4; // one calculator pixel
    constexpr int32_t titleHeight = 28;
    const QPoint first(step, titleHeight + step);
    // Starting at (4, 32) and moving by fours keeps the place on whole calculator pixels. A size
    // that does not fit the area at all skips the loops and gets the first place too.
    for (int32_t top = first.y(); top + height <= kDesignHeight; top += step)
        for (int32_t left = first.x(); left + width <= kDesignWidth; left += step) {
            const QRect place(left, top, width, height);
            const bool free = std::none_of(taken.begin(), taken.end(), [&](const QRect& other) {
                // Growing the taken object by one step keeps the gap. With a 160 x 32 field at (4,
                // 32), grown to cover columns 0 to 167, a second field of that size lands at (168,
                // 32).
                return place.intersects(other.adjusted(-step, -step, step, step));
            });
            if (free)
                return place.topLeft();
        }
    return first;
}

// Replaces one for one, so the length stays and an empty name stays empty. Different inputs can
// meet in one name: "a b" and "a-b" both give "a_b".
QByteArray SanitizeName(const QByteArray& value)
{
    QByteArray out = value;
    for (char& c : out)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            c = '_';
    return out;
}

// A new object starts out marked modified, because SetVisible2 sets the flag. placed is still
// false here, so the default bounds are not clamped to the design area.
TVXObjectModel::TVXObjectModel(TVXKind kind) : kind_(kind)
{
    SetVisible2(true);
    switch (kind) {
    case TVXKind::Label:
        SetBounds(0, 0, 120, 24);
        break;
    case TVXKind::Field:
        SetFieldtype(VXFText);
        SetBounds(0, 0, 160, 32);
        help = "Help";
        DecompObject = "BINT2";
        ChooseD = "TWO";
        Modified = true;
        break;
    case TVXKind::Title:
        SetBounds(0, 0, kDesignWidth, 28);
        FillTitlePattern(Grob);
        break;
    }
}

// Stores the bounds without applying any rule; callers have checked or clamped them. A pure move
// leaves the picture alone.
void TVXObjectModel::applyBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
{
    const bool sizeChanged = AWidth != Width || AHeight != Height;
    Left = ALeft;
    Top = ATop;
    Width = AWidth;
    Height = AHeight;
    if (sizeChanged)
        resized();
}

void TVXObjectModel::resized()
{
    // Four screen pixels make one picture pixel, rounded down: a width of 30 gives 7 columns.
    Grob.SetWidth(Width / 4);
    Grob.SetHeight(Height / 4);
    Modified = true;
}

bool TVXObjectModel::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
{
    if (kind_ == TVXKind::Title) {
        ALeft = 0;
        ATop = 0;
        AWidth = kDesignWidth;
        AHeight = 28;
    }
    // A check field has one fixed size once its type is stored, whatever size is asked for.
    if (kind_ == TVXKind::Field && Fieldtype == VXFChecked) {
        AWidth = 24;
        AHeight = 32;
    }
    if (placed) {
        ATop = std::max(ATop, 0);
        ALeft = std::max(ALeft, 0);
        AHeight = std::min(AHeight, kMaxObjectHeight);
        // An object that would stick out is moved back, not cut: a 120 wide object asked for at
        // left 500 ends at 404. The sizes are capped first so that this subtraction cannot go
        // below zero.
        if (ATop + AHeight > kDesignHeight)
            ATop = kDesignHeight - AHeight;
        AWidth = std::min(AWidth, kDesignWidth);
        if (ALeft + AWidth > kDesignWidth)
            ALeft = kDesignWidth - AWidth;
    }
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    if (ALeft == Left && ATop == Top && AWidth == Width && AHeight == Height)
        return false;
    const bool sizeChanged = AWidth != Width || AHeight != Height;
    applyBounds(ALeft, ATop, AWidth, AHeight);
    // A label's text is drawn anew in its resized picture.
    if (sizeChanged && kind_ != TVXKind::Field)
        SetCaption(Caption);
    return true;
}

void TVXObjectModel::SetName(const QByteArray& value)
{
    Name = SanitizeName(value);
}

void TVXObjectModel::SetVisible2(bool value)
{
    Visible2 = value;
    Modified = true;
}

void TVXObjectModel::SetCaption(const QByteArray& text)
{
    if (kind_ == TVXKind::Title) {
        FillTitlePattern(Grob);
        // Centred across, and one pixel down from the top (16 div 16), which leaves the six text
        // rows the rest of the seven-row bar.
        DrawGrobText(Grob, text, 0, 16);
        Caption = text;
        return;
    }
    Caption = text;
    Grob.Clear();
    DrawGrobText(Grob, text, 1, 0);
    Modified = true;
}

TVXGrob TVXObjectModel::ScreenPicture() const
{
    if (kind_ != TVXKind::Label)
        return Grob;
    int32_t textWidth = 0, textHeight = 0;
    MeasureGrobText(Caption, textWidth, textHeight);
    // Drawn from the same corner with the same alignment as the box's picture,
    // which it therefore holds unchanged.
    TVXGrob picture;
    // The text may widen the picture up to the screen's edge. At Left 400 there are 131 - 100 = 31
    // columns left, so a text of 20 characters (80 columns) in a box of 30 gets a picture of 31.
    picture.SetWidth(std::max(Grob.Width, std::min(textWidth, kScreenWidth - Left / 4)));
    picture.SetHeight(std::max(Grob.Height, std::min(textHeight, kScreenHeight - Top / 4)));
    DrawGrobText(picture, Caption, 1, 0);
    return picture;
}

bool TVXObjectModel::SetFieldtype(int value)
{
    if (value < VXFChoose || value > VXFChooseEdit)
        throw EStepwell(QStringLiteral("Field type %1 is not one of 0 to 3").arg(value));
    const auto type = TVXFieldtype(value);
    if (type == VXFChecked) {
        // The old type lets the width of 20 stand, giving a picture of 5 x 8 for the glyph. Called
        // again with the check type already stored, SetBounds makes it 24 x 32.
        SetBounds(Left, Top, 20, 32); // made while the stored type is still the old one
        DrawGlyph(Grob, CheckedGlyph(), 0, 0);
    } else {
        Grob.Clear();
    }
    // Setting the same type again still redraws the picture above, which the document loader
    // relies on.
    if (type == Fieldtype)
        return false;
    Fieldtype = type;
    Modified = true;
    return true;
}

void TVXObjectModel::SetFieldText(QByteArray TVXObjectModel::*property, const QByteArray& value)
{
    this->*property = value;
    Modified = true;
}

namespace {

// The number written after "BINT" in DecompObject is odd.
bool decompFlagOdd(const QByteArray& decomp)
{
    bool ok = false;
    // Skips the four letters without checking them: "BINT5" is odd, "BINT2" is not, and a text
    // without a number after them counts as not odd.
    const int value = decomp.mid(4).toInt(&ok);
    return ok && (value & 1);
}

QByteArray withLength(bool visible, const QByteArray& body)
{
    // The length counts its own five digits but not the leading visibility digit: a body of 100
    // digits gives 105, hex 69, written "96000".
    return QByteArray(visible ? "1" : "0") + NibbleHex5(uint32_t(body.size() + 5)) + body;
}

} // namespace

QByteArray TVXObjectModel::GetData() const
{
    const int32_t x = Left / 4, y = Top / 4;
    // Row before column: Top 32 and Left 168 are row 8 and column 42, written "800" and "A2".
    QByteArray body = NibbleHex3(uint32_t(y)) + NibbleHex2(uint32_t(x));
    switch (kind_) {
    case TVXKind::Title:
        return {};
    case TVXKind::Label:
        body += GrobToNibbles(Grob, x, false);
        break;
    case TVXKind::Field:
        if (Fieldtype == VXFChecked) {
            body += decompFlagOdd(DecompObject) ? "8" : "0";
            body += GrobToNibbles(UncheckedGlyph(), x, true);
            body += GrobToNibbles(CheckedGlyph(), x, true);
        } else {
            body += "3";
            body += GrobToNibbles(Grob, x, false);
        }
        body += QByteArray(66, '0');
        break;
    }
    return withLength(Visible2, body);
}

QByteArray TVXObjectModel::baseRecord() const
{
    return Hex4(uint32_t(Top)) + Hex4(uint32_t(Left)) + Hex4(uint32_t(Width)) + Hex4(uint32_t(Height))
        + Hex4(Visible2 ? 1 : 0) + EncodeString(Name);
}

QByteArray TVXObjectModel::SaveRecord() const
{
    switch (kind_) {
    case TVXKind::Title:
        return "l" + Hex4(0) + Hex4(0) + Hex4(uint32_t(kDesignWidth)) + Hex4(28) + Hex4(1)
            + EncodeString({}) + EncodeString(Caption);
    case TVXKind::Label:
        return "l" + baseRecord() + EncodeString(Caption);
    case TVXKind::Field:
        // The name is written a second time after the one in baseRecord; FromRecord reads the
        // first copy only when ReadName is set.
        return "f" + baseRecord() + EncodeString(Name) + EncodeString(MessageHandler)
            + Hex4(Fieldtype) + EncodeString(AllowedTypes) + EncodeString(DecompObject)
            + EncodeString(ChooseL) + EncodeString(ChooseD) + EncodeString(Reset)
            + EncodeString(Init) + EncodeString(help);
    }
    return {};
}

namespace {

// Strict readers for records from a file: every digit must be an upper-case hex
// digit inside the record, so that a damaged document is reported instead of
// turning into objects of nonsense sizes.
class RecordReader {
public:
    RecordReader(const QByteArray& record, int& pos) : record_(record), pos_(pos) {}

    int32_t hex4()
    {
        // Positions count from 1, so the last of the four characters is at pos_ + 3. The digits
        // are checked before ReadHex4 runs, as that would take a bad one as -1.
        if (pos_ < 1 || pos_ + 3 > record_.size())
            fail(QStringLiteral("it ends too early"));
        for (int i = 0; i < 4; ++i) {
            const char c = record_[pos_ - 1 + i];
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
                fail(QStringLiteral("'%1' at position %2 is not a hex digit").arg(QLatin1Char(c)).arg(pos_ + i));
        }
        return ReadHex4(record_, pos_);
    }

    QByteArray text()
    {
        const int32_t n = hex4();
        // Tested before anything is reserved, so a damaged count cannot ask for memory the record
        // does not back. A count of 0 at the record's end passes and gives an empty text.
        if (pos_ + 4 * n - 1 > record_.size())
            fail(QStringLiteral("a text of %1 characters runs past its end").arg(n));
        QByteArray out;
        out.reserve(n);
        for (int32_t i = 0; i < n; ++i)
            out += char(uint8_t(hex4() & 255));
        return out;
    }

    [[noreturn]] void fail(const QString& why) const
    {
        throw EStepwell(QStringLiteral("Damaged designer record: %1.").arg(why));
    }

private:
    const QByteArray& record_;
    int& pos_;
};

} // namespace

QByteArray ReadRecordText(const QByteArray& record, int& Pos)
{
    return RecordReader(record, Pos).text();
}

std::unique_ptr<TVXObjectModel> TVXObjectModel::FromRecord(TVXKind kind, const QByteArray& record,
                                                           bool ReadName, int& Pos)
{
    RecordReader read(record, Pos);
    auto object = std::make_unique<TVXObjectModel>(kind);
    if (kind == TVXKind::Title) {
        for (int i = 0; i < 5; ++i)
            read.hex4(); // the title keeps its fixed bounds and stays visible
        // With ReadName this first text is the empty name that SaveRecord writes, and the caption
        // follows it; without it, this is the caption.
        object->SetCaption(read.text());
        if (ReadName)
            object->SetCaption(read.text());
        object->Modified = false;
        return object;
    }
    // One declaration evaluates its parts from left to right, so the four reads follow the
    // record's order. As arguments of one call their order would not be fixed.
    const int32_t top = read.hex4(), left = read.hex4(), width = read.hex4(), height = read.hex4();
    if (width > kDesignWidth || height > kDesignHeight || left > kDesignWidth || top > kDesignHeight)
        read.fail(QStringLiteral("bounds %1, %2, %3 x %4 lie outside the design area").arg(left).arg(top).arg(width).arg(height));
    const bool visible = read.hex4() != 0;
    // A read object starts from its record, not from the defaults of a new one.
    object->Fieldtype = VXFChoose;
    object->help.clear();
    object->DecompObject.clear();
    object->ChooseD.clear();
    object->Caption.clear();
    object->applyBounds(left, top, width, height);
    object->Grob.SetWidth(width / 4);
    object->Grob.SetHeight(height / 4);
    object->Grob.Clear();
    object->Visible2 = visible;
    if (ReadName)
        object->SetName(read.text());
    object->Modified = false;
    if (kind == TVXKind::Label) {
        object->SetCaption(read.text()); // a label read so stays marked modified
        return object;
    }
    object->SetName(read.text());
    object->MessageHandler = read.text();
    const int32_t type = read.hex4();
    // Tested here so that a bad type is reported as a damaged record, before SetFieldtype raises
    // its own error.
    if (type < VXFChoose || type > VXFChooseEdit)
        read.fail(QStringLiteral("field type %1 is not one of 0 to 3").arg(type));
    object->SetFieldtype(type);
    object->AllowedTypes = read.text();
    object->DecompObject = read.text();
    object->ChooseL = read.text();
    object->ChooseD = read.text();
    object->Reset = read.text();
    object->Init = read.text();
    object->help = read.text();
    object->Modified = false;
    return object;
}
