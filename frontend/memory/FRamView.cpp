/*
 * Puts the memory window together and carries its data between the hex view and the global
 * Debugger. Enter in the address box leads to GoToText, which turns the text into a CPU address
 * and moves the scroll bar and the hex view there. The hex view fetches and changes bytes through
 * two callbacks set in the constructor, and both check for a null Debugger. Layout is done by hand
 * in resizeEvent, so a child that follows the window's size needs its place there.
 */
#include "FRamView.h"

#include "EditorControl.h"
#include "HexaView.h"
#include "SlotGuard.h"
#include "AddressReader.h"
#include "UDebugger.h"
#include "lrworking.h"
#include "windowsPosSave.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

TMemoryView* MemoryView = nullptr;

namespace {
const char* const HelpText[] = {
    "This windows allows you to view and modify the ",
    "memory.",
    "",
    "In the edit box, you can specify an address (press ",
    "Enter to go at the address).",
    "This address can be:",
    "",
    "An hex number : 806F8",
    "",
    "A constant name: SWAP",
    "",
    "An expression: $806F8+5-10+(SWAP)",
    "(note that in an expression, an hex number starts with ",
    "a '$' and that you must protect a constant name in ",
    "parenthesis.",
    "",
    "(A), (B), (C), (D), (D0), (D1), (PC) are valid constant ",
    "names and are equal to the Corvid CPU register ",
    "contents.",
    "",
    "[expression] allows you to go at the address that you ",
    "can read in memory at the address specified by the ",
    "expression : [$80711] allows you to see the home dir.",
    "",
};

QFont courierNew()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}
} // namespace

TMemoryView::TMemoryView(QWidget* parent) : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("MemoryView"));
    setWindowTitle(QStringLiteral("RamView"));
    // Qt holds back the resize event of a widget that is not shown yet, so this call does not
    // reach resizeEvent while the child widgets used there are still null.
    resize(326, 447);

    znCustomEdit1 = new TEditorControl(this);
    znCustomEdit1->setObjectName(QStringLiteral("znCustomEdit1"));
    znCustomEdit1->setOneLineMode(true);
    znCustomEdit1->setEditorFont(courierNew());
    znCustomEdit1->setGeometry(0, 0, 247, 26);
    znCustomEdit1->setToolTip(QStringLiteral(
        "Thpe a symbol name or an address then enter to go to the source (Tips: start typing and them press Ctrl-Space)"));
    znCustomEdit1->onKeyDown = [this](QKeyEvent* event) {
        if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
            return false;
        runGuarded([this] { GoToText(QString::fromLatin1(znCustomEdit1->latin1Text())); });
        return true;  // consumed either way
    };

    HexaView1 = new THexaView(this);
    HexaView1->setObjectName(QStringLiteral("HexaView1"));
    HexaView1->setNbBytePerLine(8);
    HexaView1->setNibbles(true);
    HexaView1->setMinAdr(0);
    HexaView1->setMaxAdr(1048575);
    HexaView1->setAdrWidth(5);
    HexaView1->setReadOnly(false);
    HexaView1->setHexaEdit(true);
    // Only the low byte counts. Without a debugger, or when the read throws, the view gets 0,
    // which looks the same as a real zero byte; the catch keeps the exception from passing through
    // the view's own code.
    HexaView1->setOnRead([](int adr) -> uint8_t {
        try {
            return Debugger ? static_cast<uint8_t>(Debugger->ReadAddress(adr) & 0xFF) : 0;
        } catch (...) {
            return 0;
        }
    });
    HexaView1->setOnWrite([this](int adr, uint8_t value, bool nibble) {
        if (!Debugger)
            return;
        // Memory is written one nibble per array element, low nibble first: value 0xA7 becomes {7,
        // 0xA}. A nibble edit writes the first element alone, so the edited digit must arrive in
        // the low four bits of value.
        const uint8_t nibbles[2] = {static_cast<uint8_t>(value & 15), static_cast<uint8_t>(value >> 4 & 15)};
        Debugger->WriteMemory(nibbles, adr, nibble ? 1 : 2);
        setWindowTitle(QString::number(adr & 0xFFFFF, 16).toUpper().rightJustified(5, QLatin1Char('0')));
    });

    ScrollBar1 = new QScrollBar(Qt::Vertical, this);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
    ScrollBar1->setRange(0, 1049000);
    ScrollBar1->setPageStep(2048);
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this](int value) { HexaView1->setCurrentTop(value); });

    CheckBox1 = new QCheckBox(QStringLiteral("Help"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->adjustSize();

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Memo1 = new QPlainTextEdit(Panel1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    QStringList help;
    for (const char* line : HelpText)
        help << QString::fromLatin1(line);
    Memo1->setPlainText(help.join(QLatin1Char('\n')));
    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(Memo1);
    Panel1->hide();
    connect(CheckBox1, &QCheckBox::toggled, Panel1, &QWidget::setVisible);

    WindowPosSave1 = new TWindowPosSave(this);
    WindowPosSave1->setMainKey(QStringLiteral("debugger"));
    runGuarded([this] { WindowPosSave1->Restore(true, true); });
}

bool TMemoryView::GoToText(const QString& text)
{
    const int32_t evaluated = Symbols.EvalAddress(text);
    if (evaluated == -1)
        return false;
    // Names of ROM entries are bank-tagged: the view needs the CPU address.
    const TCpuRegisterBlock regs = Debugger ? Debugger->Registers() : TCpuRegisterBlock{};
    // An empty result leaves the view where it is, just as -1 does above. Without a debugger the
    // default register block is used.
    const std::optional<quint32> address = CpuAddressWithBanks(evaluated, regs.V1, regs.V2);
    if (!address)
        return false;
    ScrollBar1->setValue(int(*address));
    // setValue signals only when the value changes, so the direct call is needed for an address at
    // which the bar already stands.
    HexaView1->setCurrentTop(int(*address));
    return true;
}

void TMemoryView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int barWidth = ScrollBar1->sizeHint().width();
    const int top = znCustomEdit1->y() + znCustomEdit1->height() + 1;
    // With the starting size of 326 by 447 and an edit box 26 high, top is 27 and the view is 420
    // high, which ends exactly at the window's lower edge.
    HexaView1->setGeometry(0, top, width() - barWidth - 1, height() - znCustomEdit1->height() - 1);
    ScrollBar1->setGeometry(HexaView1->x() + HexaView1->width(), top, barWidth, HexaView1->height());
    CheckBox1->move(width() - CheckBox1->width() - 4, (znCustomEdit1->height() - CheckBox1->height()) / 2);
    // The help covers the lower part of the hex view: at height 447 it takes min(420, 300) = 300
    // pixels from y = 147 down, and it does not reach up over the address box.
    const int helpHeight = std::min(height() - top, 300);
    Panel1->setGeometry(0, height() - helpHeight, width(), helpHeight);
}
