// THexaEdit, TEditLabel and THexaView: their plain rules as tables, and the
// widgets' keys and clicks on the offscreen platform.

#include "EditLabel.h"
#include "HexaEdit.h"
#include "HexaView.h"
#include "QtTestApp.h"

#include <QTest>

#include <map>

STEPWELL_QT_TEST_APP;

namespace {

// --- THexaEdit ------------------------------------------------------------------

TEST(HexaEditText, KeyFilterValueTextAndNibbles)
{
    // A result of nullopt means the key is refused. Hex letters come back in upper case, and the
    // control characters in the table come back unchanged.
    struct KeyCase { char key; std::optional<char> result; };
    for (const KeyCase& c : std::vector<KeyCase>{{'a', 'A'}, {'f', 'F'}, {'0', '0'}, {'9', '9'}, {'C', 'C'},
                                                 {'g', std::nullopt}, {'G', std::nullopt}, {' ', std::nullopt},
                                                 {'-', std::nullopt}, {'\b', '\b'}, {'\r', '\r'}, {'\x16', '\x16'}}) {
        const auto got = HexaEditText::FilterKey(QLatin1Char(c.key));
        // Both sides must agree on having a value before *c.result is read below, so a mismatch
        // ends the test here.
        ASSERT_EQ(got.has_value(), c.result.has_value()) << int(c.key);
        if (got) {
            EXPECT_EQ(got->toLatin1(), *c.result);
        }
    }
    struct ValueCase { const char* text; uint64_t value; };
    // Reading stops at the first character that is no hex digit: "1G" gives 1 and "G1" gives 0. Of
    // more than sixteen digits only the first sixteen count, so the 17-digit text loses its last
    // 1.
    for (const ValueCase& c : std::vector<ValueCase>{{"", 0}, {"1G", 1}, {"8a2c5", 0x8A2C5}, {"G1", 0},
                                                     {"FFFFFFFFFFFFFFFF", ~0ull}, {"123456789ABCDEF01", 0x123456789ABCDEF0ull}})
        EXPECT_EQ(HexaEditText::ValueOf(QString::fromLatin1(c.text)), c.value) << c.text;
    struct TextCase { uint64_t value; int maxLength; const char* text; };
    // The maximum length decides the digit count, and the low digits win: 0x123456 in 5 places is
    // "23456". A length of 0 or one above 16 gives the full sixteen digits of a 64-bit value,
    // padded with zeros.
    for (const TextCase& c : std::vector<TextCase>{{0x12345, 5, "12345"}, {0x200, 3, "200"}, {0x8A2C5, 5, "8A2C5"},
                                                   {0x123456, 5, "23456"}, {0xAB, 0, "00000000000000AB"},
                                                   {0xAB, 32767, "00000000000000AB"}, {0xAB, 16, "00000000000000AB"}})
        EXPECT_EQ(HexaEditText::TextOf(c.value, c.maxLength), QString::fromLatin1(c.text));
    // One entry per character, first character first; 255 marks a character that is no hex digit,
    // which no real nibble can equal.
    EXPECT_EQ(HexaEditText::NibblesOf(QStringLiteral("09AFa-")), (std::vector<uint8_t>{0, 9, 10, 15, 255, 255}));
}

TEST(HexaEditWidget, TypingKeepsHexDigitsOnlyAndValuesRoundTrip)
{
    THexaEdit edit;
    edit.setMaxLength(5);
    // The '-', 'g' and 'Z' are refused and take up no room, so exactly five digits are left for
    // the five places.
    QTest::keyClicks(&edit, "8a-g2C5Z");
    EXPECT_EQ(edit.text(), QStringLiteral("8A2C5"));
    EXPECT_EQ(edit.GetValue(), 0x8A2C5u);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), QStringLiteral("8A2C"));
    // Six digits do not fit the maximum length of 5, so the leading 1 is dropped, and the nibbles
    // below start from the 2.
    edit.SetValue(0x123456);
    EXPECT_EQ(edit.text(), QStringLiteral("23456"));
    EXPECT_EQ(edit.GetNibbles(), (std::vector<uint8_t>{2, 3, 4, 5, 6}));
    edit.setText(QStringLiteral("1G"));  // pasted text is not filtered
    EXPECT_EQ(edit.GetValue(), 1u);
}

// --- TEditLabel -------------------------------------------------------------------

TEditLabelZone hexZone(int digits)
{
    TEditLabelZone zone;
    zone.HexOnly = true;
    // The length of this text is the digit count that SetValue formats into later.
    zone.EditZone = QString(digits, QLatin1Char('0'));
    return zone;
}

// A maxValue of 0 leaves the zone without a range: such a zone spins freely, even below zero.
TEditLabelZone decZone(int digits, int32_t maxValue = 0)
{
    TEditLabelZone zone;
    zone.DecOnly = true;
    zone.SpinEdit = true;
    zone.EditZone = QString(digits, QLatin1Char('0'));
    // The digits are in place before the bound is set, because setting a bound checks the value
    // already there.
    zone.SetMaxValue(maxValue);
    return zone;
}

TEST(EditLabelZone, ValuesFormatIntoTheDigitCount)
{
    TEditLabelZone hex = hexZone(5);
    struct Case { int64_t value; const char* zone; int64_t readBack; };
    // The high digits that do not fit are cut, so readBack can differ from value: 0x123456 reads
    // back as 0x23456. A negative value shows its low 20 bits in five digits, hence FFFFF for -1.
    for (const Case& c : std::vector<Case>{{0x123456, "23456", 0x23456}, {0x12, "00012", 0x12}, {-1, "FFFFF", 0xFFFFF}}) {
        hex.SetValue(c.value);
        EXPECT_EQ(hex.EditZone, QString::fromLatin1(c.zone));
        EXPECT_EQ(hex.Value(), c.readBack);
    }
    TEditLabelZone wide = hexZone(16);
    // The top bit is set, so this value is negative as int64_t; the check below casts it back to
    // compare all 64 bits.
    wide.SetValue(static_cast<int64_t>(0xFEDCBA9876543210ull));
    EXPECT_EQ(wide.EditZone, QStringLiteral("FEDCBA9876543210"));
    EXPECT_EQ(static_cast<uint64_t>(wide.Value()), 0xFEDCBA9876543210ull);

    TEditLabelZone dec = decZone(2);
    dec.SetValue(7);
    EXPECT_EQ(dec.EditZone, QStringLiteral("07"));
    EXPECT_EQ(dec.Value(), 7);
    // Zones that do not parse read as -1.
    hex.EditZone = QStringLiteral("12 4G");
    EXPECT_EQ(hex.Value(), -1);
    dec.EditZone = QStringLiteral("x1");
    EXPECT_EQ(dec.Value(), -1);

    // The callback counts assignments, not differences in the text.
    int assigned = 0;
    dec.OnZoneAssigned = [&] { ++assigned; };
    dec.SetValue(7);
    dec.SetValue(7);
    EXPECT_EQ(assigned, 2);  // also when the text stays the same
}

TEST(EditLabelZone, KeysMoveTypeAndSpin)
{
    TEditLabelZone hex = hexZone(3);
    // EditPos counts the digits from 1; 0 means that no digit is chosen.
    hex.EditPos = 1;
    // The key comes back in upper case even when the zone refuses it; the refusal shows only in
    // the unchanged text and position.
    EXPECT_EQ(hex.KeyPress(QLatin1Char('g')), QLatin1Char('G'));
    EXPECT_EQ(hex.EditZone, QStringLiteral("000"));
    EXPECT_EQ(hex.EditPos, 1);
    hex.KeyPress(QLatin1Char('a'));
    EXPECT_EQ(hex.EditZone, QStringLiteral("A00"));
    EXPECT_EQ(hex.EditPos, 2);
    // The '1' goes into digit 2 and moves on to digit 3, where the 'f' is placed.
    hex.KeyPress(QLatin1Char('1'));
    hex.KeyPress(QLatin1Char('f'));
    EXPECT_EQ(hex.EditZone, QStringLiteral("A1F"));
    EXPECT_EQ(hex.EditPos, 3);  // typing at the last digit stays on it
    // Backspace only steps left and erases nothing: the position goes 3, 2, 1 and the text stays
    // A1F.
    hex.KeyPress(QChar(8));
    hex.KeyPress(QChar(8));
    hex.KeyPress(QChar(8));
    EXPECT_EQ(hex.EditPos, 1);  // Backspace stops at the first digit
    EXPECT_EQ(hex.EditZone, QStringLiteral("A1F"));
    hex.KeyDown(Qt::Key_Left);
    EXPECT_EQ(hex.EditPos, 1);
    // Five steps from digit 1 are more than the zone has, so the position must stop at 3.
    for (int i = 0; i < 5; ++i)
        hex.KeyDown(Qt::Key_Right);
    EXPECT_EQ(hex.EditPos, 3);
    hex.KeyDown(Qt::Key_Up);  // no spin arrows: no change
    EXPECT_EQ(hex.EditZone, QStringLiteral("A1F"));
    hex.EditPos = 0;
    hex.KeyPress(QLatin1Char('5'));  // no digit chosen: nothing typed
    EXPECT_EQ(hex.EditZone, QStringLiteral("A1F"));

    TEditLabelZone dec = decZone(2);
    dec.EditPos = 1;
    dec.KeyPress(QLatin1Char('A'));
    EXPECT_EQ(dec.EditZone, QStringLiteral("00"));
    // The 4 replaces the first digit and makes 40; one step up gives 41, and the two steps down
    // below give 39.
    dec.KeyPress(QLatin1Char('4'));
    dec.KeyDown(Qt::Key_Up);
    EXPECT_EQ(dec.EditZone, QStringLiteral("41"));
    dec.KeyDown(Qt::Key_Down);
    dec.KeyDown(Qt::Key_Down);
    EXPECT_EQ(dec.Value(), 39);

    // Read-only blocks both ways of changing the zone, the arrow keys and typing, so the 39 from
    // above must survive.
    dec.ReadOnly = true;
    dec.KeyDown(Qt::Key_Up);
    dec.EditPos = 1;
    dec.KeyPress(QLatin1Char('1'));
    EXPECT_EQ(dec.EditZone, QStringLiteral("39"));
}

TEST(EditLabelZone, RangeKeepsSpinTypingAndCheckRangeInside)
{
    // P: 0..15.
    TEditLabelZone p = decZone(2, 15);
    // Both ends of the range are tried: a step up from 15 and a step down from 0 leave the value
    // where it is.
    p.SetValue(15);
    p.Spin(1);
    EXPECT_EQ(p.Value(), 15);
    p.SetValue(0);
    p.Spin(-1);
    EXPECT_EQ(p.EditZone, QStringLiteral("00"));
    p.EditPos = 1;
    // The refused 90 is not dropped but pulled back to the bound, giving 15, and the position
    // still moves to digit 2. The 2 typed next therefore replaces the 5 and gives 12.
    p.KeyPress(QLatin1Char('9'));  // 90 would leave the range
    EXPECT_EQ(p.Value(), 15);
    p.KeyPress(QLatin1Char('2'));
    EXPECT_EQ(p.Value(), 12);

    // CheckRange when a bound is set: 20 becomes 15 (into [0, 15]).
    TEditLabelZone q = decZone(2);
    q.SetValue(20);
    q.SetMaxValue(15);
    EXPECT_EQ(q.Value(), 15);
    // The range is now 3 to 15, so the 1 set next lies below it and CheckRange raises it to 3.
    q.SetMinValue(3);
    q.SetValue(1);
    q.CheckRange();
    EXPECT_EQ(q.Value(), 3);
    // Without a range, spinning is free (also below zero).
    TEditLabelZone free = decZone(2);
    free.Spin(-1);
    EXPECT_EQ(free.EditZone, QStringLiteral("-1"));
    free.SetValue(15);
    free.Spin(1);
    EXPECT_EQ(free.Value(), 16);
}

TEST(EditLabelWidget, ClickAndKeysEditTheValueAndRaiseTheEvents)
{
    QWidget window;
    TEditLabel label(&window);
    label.setCaption(QStringLiteral("PC= "));
    label.setHexOnly(true);
    label.setEditZone(QStringLiteral("00000"));
    label.resize(label.sizeHint());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // repaint() paints at once, where update() would only schedule it. The digit rectangles used
    // for the clicks are checked right after.
    label.repaint();
    ASSERT_TRUE(label.DigitRect(5).isValid());

    int changes = 0;
    int clicks = 0;
    std::vector<QChar> after;
    QObject::connect(&label, &TEditLabel::OnChange, [&] { ++changes; });
    QObject::connect(&label, &TEditLabel::clicked, [&] { ++clicks; });
    label.OnAfterKeyPress = [&](TEditLabel&, QChar key) { after.push_back(key); };

    // Digits count from 1 here as well, so this click chooses the second of five.
    QTest::mouseClick(&label, Qt::LeftButton, {}, label.DigitRect(2).center());
    EXPECT_EQ(label.EditPos(), 2);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(label.hasFocus());
    // The 8 lands in digit 2 and the a in digit 3, which turns 00000 into 08A00 and accounts for
    // the two changes counted.
    QTest::keyClicks(&label, "8a");
    EXPECT_EQ(label.EditZone(), QStringLiteral("08A00"));
    EXPECT_EQ(label.Value(), 0x8A00);
    EXPECT_EQ(changes, 2);
    QTest::keyClick(&label, Qt::Key_Return);
    // Calling back() on an empty vector is undefined, so the test stops here if no key was
    // reported.
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), QChar(13));
    // Losing the focus gives up the chosen digit, which sets the position back to 0.
    label.clearFocus();
    EXPECT_EQ(label.EditPos(), 0);

    // Spin arrows.
    TEditLabel spin(&window);
    spin.setCaption(QStringLiteral("P ="));
    spin.setDecOnly(true);
    spin.setSpinEdit(true);
    spin.setEditZone(QStringLiteral("14"));
    spin.setMaxValue(15);
    spin.resize(spin.sizeHint());
    // A child created after its parent was shown stays hidden until it is shown itself, and a
    // hidden widget is not painted.
    spin.show();
    spin.repaint();
    // Two clicks from 14: the first reaches 15, the second is held there by the maximum.
    QTest::mouseClick(&spin, Qt::LeftButton, {}, spin.UpArrowRect().center());
    QTest::mouseClick(&spin, Qt::LeftButton, {}, spin.UpArrowRect().center());
    EXPECT_EQ(spin.Value(), 15);
    QTest::mouseClick(&spin, Qt::LeftButton, {}, spin.DownArrowRect().center());
    EXPECT_EQ(spin.Value(), 14);
}

// --- THexaView -------------------------------------------------------------------

// Nibble memory as a map; nibbles default to 0.
struct NibbleMemory {
    std::map<int, uint8_t> nibbles;
    // Each call of OnWrite as address, value and the nibble flag, in call order.
    std::vector<std::tuple<int, int, bool>> writes;
    uint8_t at(int adr) const
    {
        // Reads wrap at 20 bits, so address 0x100000 finds the nibble stored at 0. The tests at
        // the top of the address space rely on this to notice a view that shows a cell past the
        // end.
        auto it = nibbles.find(adr & 0xFFFFF);
        return it == nibbles.end() ? 0 : it->second;
    }
    // The callbacks keep a pointer to this memory, so it must stay in place and outlive the view;
    // the tests declare it before the view for that.
    void attach(THexaViewModel& view)
    {
        // The nibble at the lower address is the low half of the byte: 1 at address 4 and 4 at
        // address 5 read as 0x41, an 'A'.
        view.OnRead = [this](int adr) { return static_cast<uint8_t>(at(adr) | at(adr + 1) << 4); };
        view.OnWrite = [this](int adr, uint8_t value, bool nibble) {
            writes.emplace_back(adr, value, nibble);
            // A nibble write touches one address. A byte write fills two, low half first, which
            // mirrors OnRead.
            if (nibble) {
                nibbles[adr] = value & 15;
            } else {
                nibbles[adr] = value & 15;
                nibbles[adr + 1] = value >> 4;
            }
        };
    }
};

// The memory window's view: nibble mode, 8 cells, 5-digit addresses, 10 lines painted.
THexaViewModel memoryView(NibbleMemory& memory)
{
    THexaViewModel view;
    view.Nibbles = true;
    view.ReadOnly = false;
    view.HexaEdit = true;
    view.LineCount = 10;
    // Set by hand because no widget paints this model, and Click refuses everything while it is
    // false.
    view.Painted = true;
    memory.attach(view);
    return view;
}

TEST(HexaViewModel, LinesShowAddressNibblesInMemoryOrderAndCharacters)
{
    NibbleMemory memory;
    // In pairs, low nibble first, these make 0x21, 0x43 and 0x41, which is the "!CA" of the
    // character column; the zero bytes after them show as blanks.
    memory.nibbles = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 4}};
    THexaViewModel view = memoryView(memory);
    EXPECT_EQ(view.LineText(0), QByteArray("00000 1234140000000000 !CA     "));
    EXPECT_EQ(view.LineText(1).left(6), QByteArray("00010 "));
    // Byte mode: one address per cell, high digit first.
    THexaViewModel bytes;
    bytes.OnRead = [](int adr) { return static_cast<uint8_t>(0x40 + adr); };
    bytes.SetNbBytePerLine(4);
    bytes.AdrWidth = 4;
    EXPECT_EQ(bytes.LineText(1), QByteArray("0004 44454647 DEFG"));
    // Never less than one cell per line.
    bytes.SetNbBytePerLine(0);
    EXPECT_EQ(bytes.NbBytePerLine(), 1);
    EXPECT_EQ(bytes.LineText(0), QByteArray("0000 40 @"));

    // The top of the address space: the cell at FFFFF shows its nibble, past it zeros.
    memory.nibbles = {{0xFFFFE, 0xA}, {0xFFFFF, 0xB}, {0x00000, 0xC}};
    // The line covers FFFF1 to 100000. FFFFE is its cell 13, so A and B stand at 13 and 14; the
    // last cell must be 0 and not the C that a wrapped read would fetch from address 0.
    view.SetCurrentTop(0xFFFF1);
    EXPECT_EQ(view.LineText(0).mid(6, 16), QByteArray("0000000000000AB0"));
    view.SetCurrentTop(0xFFFF7);
    EXPECT_EQ(view.LineText(0).mid(6, 16), QByteArray("0000000AB0000000"));
    EXPECT_EQ(view.LineText(0).left(5), QByteArray("FFFF7"));
    // The scroll bar's end lies past the address space: zeros there.
    view.SetCurrentTop(0x100010);
    EXPECT_EQ(view.LineText(0).mid(6, 16), QByteArray(16, '0'));
}

TEST(HexaViewModel, TypingNibblesAndCharacters)
{
    NibbleMemory memory;
    THexaViewModel view = memoryView(memory);
    // In hex mode a key writes one nibble and moves one address; a refused key moves nothing.
    view.SetCurrentEdit(5);
    EXPECT_TRUE(view.KeyPress('F'));
    EXPECT_EQ(memory.at(5), 15);
    EXPECT_EQ(view.CurrentEdit(), 6);
    EXPECT_FALSE(view.KeyPress('x'));
    EXPECT_EQ(view.CurrentEdit(), 6);
    view.HexaEdit = false;
    // In character mode a key writes a whole byte over two addresses: 'A' is 0x41, so 1 goes to
    // address 6 and 4 to address 7, and the cursor moves by two.
    EXPECT_TRUE(view.KeyPress('A'));
    EXPECT_EQ(memory.at(6), 1);
    EXPECT_EQ(memory.at(7), 4);
    EXPECT_EQ(view.CurrentEdit(), 8);
    EXPECT_FALSE(view.KeyPress('\r'));

    // A character at the last address writes only the nibble that exists.
    view.SetCurrentEdit(0xFFFFF);
    memory.writes.clear();
    view.KeyPress('A');
    ASSERT_EQ(memory.writes.size(), 1u);
    // The single write is the low half of 0x41, flagged as a nibble; the high half would belong to
    // 0x100000. The cursor has nowhere to go and stays.
    EXPECT_EQ(memory.writes[0], std::make_tuple(0xFFFFF, 1, true));
    EXPECT_EQ(view.CurrentEdit(), 0xFFFFF);

    // Read-only: no cursor and no writes.
    view.ReadOnly = true;
    memory.writes.clear();
    EXPECT_FALSE(view.KeyPress('A'));
    EXPECT_TRUE(memory.writes.empty());
    EXPECT_FALSE(view.CursorCell().has_value());
}

TEST(HexaViewModel, CursorMovesScrollAndClamp)
{
    NibbleMemory memory;
    THexaViewModel view = memoryView(memory);
    view.SetCurrentEdit(0x10);
    EXPECT_EQ(view.CursorCell(), QPoint(6, 1));
    view.HexaEdit = false;
    // Column 23 is 6 plus 16 hex digits plus a blank. Nibble 3 of the line lies in its second
    // character, hence the + 1.
    view.SetCurrentEdit(0x13);
    EXPECT_EQ(view.CursorCell(), QPoint(23 + 1, 1));

    // Moving down past the bottom line scrolls by one line.
    view.SetCurrentEdit(0x90);
    view.KeyDown(Qt::Key_Down);
    EXPECT_EQ(view.CurrentTop(), 0x10);
    EXPECT_EQ(view.CurrentEdit(), 0xA0);
    view.SetCurrentEdit(0x10);
    view.KeyDown(Qt::Key_Up);
    EXPECT_EQ(view.CurrentTop(), 0);
    EXPECT_EQ(view.CurrentEdit(), 0);
    view.KeyDown(Qt::Key_Left);
    EXPECT_EQ(view.CurrentEdit(), 0);

    // Far below the screen: that address becomes the last on screen.
    view.SetCurrentEdit(0x1234);
    EXPECT_EQ(view.CurrentTop(), 0x1234 - 10 * 16 + 1);
    EXPECT_EQ(view.CursorCell(), QPoint(23 + 7, 9));
    // An address above the screen becomes the new top instead, so the cursor lands on the first
    // line.
    view.SetCurrentEdit(0x100);
    EXPECT_EQ(view.CurrentTop(), 0x100);
    // MinAdr is the floor for both the cursor and the top; 0xFFFFF is the cursor's ceiling.
    view.MinAdr = 0x20;
    view.SetCurrentEdit(3);
    EXPECT_EQ(view.CurrentEdit(), 0x20);
    view.SetCurrentEdit(0x200000);
    EXPECT_EQ(view.CurrentEdit(), 0xFFFFF);
    view.SetCurrentTop(0);
    EXPECT_EQ(view.CurrentTop(), 0x20);

    // The cursor columns follow the view's layout.
    THexaViewModel narrow;
    narrow.ReadOnly = false;
    narrow.HexaEdit = true;
    narrow.LineCount = 4;
    narrow.AdrWidth = 4;
    narrow.SetNbBytePerLine(4);
    narrow.SetCurrentEdit(6);
    EXPECT_EQ(narrow.CursorCell(), QPoint(5 + 4, 1));
    narrow.HexaEdit = false;
    EXPECT_EQ(narrow.CursorCell(), QPoint(5 + 9 + 2, 1));
}

TEST(HexaViewModel, MouseHitTests)
{
    NibbleMemory memory;
    THexaViewModel view = memoryView(memory);
    view.SetCurrentTop(0x100);
    struct Case { int col, line; bool belongs; bool hexa; int edit; };
    // Columns count from the first hex digit: digits at 0 to 15, a blank at 16, characters at 17
    // to 24. The cases share one view and their order matters, since a click that picks no cell
    // must leave the cursor and mode of the click before it.
    const std::vector<Case> cases = {
        {3, 2, true, true, 0x123},       // hex digits
        {15, 0, true, true, 0x10F},
        {17, 1, true, false, 0x110},      // first character
        {24, 1, true, false, 0x11E},      // last character
        {30, 1, true, false, 0x11E},      // past the characters, within the limit: last cell
        {14, 0, true, true, 0x10E},
        {-2, 0, true, true, 0x10E},       // address column: focus only
        {16, 3, true, true, 0x10E},       // the blank between: nothing
        {3 * 8 + 5 + 2, 0, false, true, 0x10E},  // beyond the line
        {3, 10, false, true, 0x10E},      // below the last line
        {3, -1, false, true, 0x10E},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view.Click(c.col, c.line), c.belongs) << c.col << "," << c.line;
        EXPECT_EQ(view.HexaEdit, c.hexa) << c.col;
        EXPECT_EQ(view.CurrentEdit(), c.edit) << c.col;
    }
    EXPECT_EQ(THexaViewModel::TextPosition(QPoint(2 + 7 * 6, 1 + 2 * 10), 7, 10, 5), QPoint(0, 2));
    // Inside the margin the division must round down, not towards zero: -2 / 7 becomes -1 and then
    // -7, and the line becomes -1 rather than 0.
    EXPECT_EQ(THexaViewModel::TextPosition(QPoint(0, 0), 7, 10, 5), QPoint(-7, -1));
    view.Painted = false;
    EXPECT_FALSE(view.Click(3, 2));
}

TEST(HexaViewWidget, ClickThenTypeWritesThroughOnWrite)
{
    NibbleMemory memory;
    THexaView view;
    view.setNibbles(true);
    view.setReadOnly(false);
    view.setHexaEdit(true);
    memory.attach(view.Model());
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.repaint();
    ASSERT_TRUE(view.Painted());
    ASSERT_GT(view.LineCount(), 2);
    // Line 1, third hex digit.
    const QPoint at(2 + (5 + 1 + 2) * view.CharWidth() + 1, 1 + view.CharHeight() + 2);
    QTest::mouseClick(&view, Qt::LeftButton, {}, at);
    EXPECT_TRUE(view.hasFocus());
    EXPECT_EQ(view.CurrentEdit(), 0x12);
    QTest::keyClicks(&view, "c");
    EXPECT_EQ(memory.at(0x12), 0xC);
    QTest::keyClick(&view, Qt::Key_Down);
    // Typing moved the cursor from 0x12 to 0x13, and one line down adds 16.
    EXPECT_EQ(view.CurrentEdit(), 0x23);
}

} // namespace
