/*
 * Shows the CPU's registers, flags, recent instructions and memory at a stop, and writes edited
 * registers back. A DebuggerStopEvent runs WMDebuggerStop, which fills the controls, remembers the
 * block in shown_ and unlocks the fields if the machine is halted. Stepping, continuing, or a
 * timer that sees the CPU has moved on calls leaveStop, which locks them again. ApplyRegisters
 * writes only while ShowsCurrentStop holds, so values of a past stop never overwrite a CPU that
 * has run on. The CpuWindow functions hold the display rules apart from the widgets.
 */
#include "emuDebugForm.h"

#include "CpuCompare.h"
#include "Desasm.h"
#include "EditLabel.h"
#include "HexaView.h"
#include "Prompt.h"
#include "SlotGuard.h"
#include "StringBlock.h"
#include "UDebugger.h"
#include "Utils.h"
#include "windowsPosSave.h"
#include "WindowForward.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TDebugF* DebugF = nullptr;

// --- the window's rules -------------------------------------------------------------

namespace CpuWindow {

// The first row is the instruction at pc, followed by the history from newest to oldest. The
// newest entry sits at the end of the array.
QStringList InstructionLines(const TInstructionHistory& history, uint32_t pc, const NibbleReader& readNibbles)
{
    // If the newest entry is pc itself it is skipped, so that pc is not listed twice. There are
    // newest + 1 history rows and one for pc, which makes newest + 2.
    const int newest = static_cast<uint32_t>(history[InstructionHistorySize - 1]) == pc ? InstructionHistorySize - 2
                                                                                         : InstructionHistorySize - 1;
    const int rows = newest + 2;
    // Every row is read into the same buffer and decoded straight into the
    // rows' one allocation, which has room past the last row for the
    // decoder's whole-entry copies.
    std::array<uint8_t, 22> nibbles;   // 22 nibbles cover the longest instruction
    TStringBlock texts(rows * (DesasmRowMaxLength + 1) + DesasmRowRoom, rows);
    auto row = [&](uint32_t address) {
        // Cleared for each row, so a read that fills fewer nibbles doesn't leave the previous
        // row's in the buffer.
        nibbles.fill(0);
        readNibbles(nibbles.data(), address, static_cast<int>(nibbles.size()));
        return texts.Written(DesasmRowRoom, [&](char16_t* out) { return DesasmRowUtf16(nibbles, address, out); });
    };
    QStringList lines(rows);
    // The pointer steps through the presized list; the pc row and the loop together write exactly
    // the number of rows set aside above.
    QString* out = lines.data();
    *out++ = row(pc);
    // Addresses have 20 bits, so higher bits of an entry are masked off before it is read.
    for (int i = newest; i >= 0; --i)
        *out++ = row(static_cast<uint32_t>(history[static_cast<size_t>(i)]) & 0xFFFFF);
    return lines;
}

// The order is a contract with the marked array in WMDebuggerStop, which colours fields by the
// same index: 0 is A, 9 is D0 and 10 is D1. Change both together.
std::array<bool, MarkCount> ChangedRegisters(const TCpuRegisterBlock& previous, const TCpuRegisterBlock& current)
{
    return {previous.A != current.A,   previous.B != current.B,   previous.C != current.C,
            previous.D != current.D,   previous.R0 != current.R0, previous.R1 != current.R1,
            previous.R2 != current.R2, previous.R3 != current.R3, previous.R4 != current.R4,
            previous.D0 != current.D0, previous.D1 != current.D1};
}

// Rows count from 1 to 8. Row 1 shows index 6, row 7 shows index 0, and row 8 stands apart with
// index 7.
int RstkIndexOfRow(int row)
{
    return row == 8 ? 7 : 7 - row;
}

// The inverse of RstkIndexOfRow: index 6 gives row 1, index 0 gives row 7 and index 7 gives row 8.
int RowOfRstkIndex(int index)
{
    return index == 7 ? 8 : 7 - index;
}

// Reads the address back from the first five characters of a list line. If 01A2B maps to itself as
// a logical address, the result is $01A2B; a line that doesn't start with an address gives an
// empty text.
QString GotoTextOfLine(const QString& line, const std::function<int32_t(int32_t)>& logicalAddress)
{
    bool ok = false;
    const int32_t address = line.left(5).toInt(&ok, 16);
    // The length is checked as well, since a short text such as 1A would parse as a number without
    // being a full address.
    if (!ok || line.size() < 5)
        return {};
    return QLatin1Char('$') +
           QString::number(static_cast<uint32_t>(logicalAddress(address)), 16).toUpper().rightJustified(5, QLatin1Char('0'));
}

// Only a machine stop uses pc and readNibbles. Callers that pass another state may hand in 0 and
// an empty function, as leaveStop and noteRunState do.
QString StateNote(RunState state, Shown shown, uint32_t pc,
                  const std::function<QByteArray(uint32_t address, int count)>& readNibbles)
{
    switch (state) {
    case RunState::NoEmulator:
        return {};
    case RunState::Running:
        return shown == Shown::Nothing ? QStringLiteral("running, not stopped: no stop shown yet")
                                       : QStringLiteral("running, not stopped: the last stop is shown");
    case RunState::KalStop:
        return shown == Shown::ThisStop ? QStringLiteral("halted at a KAL stop: step and continue in the KAL window")
                                        : QStringLiteral("halted at a KAL stop: Update shows its registers");
    case RunState::MachineStop:
        break;
    }
    // SHUTDN is 807; a sleeping CPU stands just past it.
    const QByteArray before = readNibbles((pc - 3) & 0xFFFFF, 3);
    // The length 3 must be given, because the middle byte is zero and would otherwise end the
    // string after one byte.
    if (before == QByteArray("\x08\x00\x07", 3))
        return QStringLiteral("asleep in SHUTDN: a step waits until a key (or ON) wakes the calculator");
    return {};
}

} // namespace CpuWindow

// --- TDebugF ----------------------------------------------------------------------------

namespace {
QFont courier12()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(12);
    return font;
}

const QColor Navy(0, 0, 128);
const QColor Changed(255, 0, 0);

QCheckBox* makeBox(QWidget* parent, const char* name, const QString& caption, const QString& hint)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setToolTip(hint);
    return box;
}
} // namespace

// The digit count sets the length of the edit zone, which starts as all zeros. A field takes
// either hex or decimal digits, never both, and only hex fields answer a click by moving the
// memory pane.
TEditLabel* TDebugF::makeField(const char* name, const QString& caption, int digits, bool hex)
{
    auto* field = new TEditLabel(this);
    field->setObjectName(QString::fromLatin1(name));
    field->setFont(courier12());
    field->setCaptionColor(Navy);
    field->setCaption(caption);
    field->setHexOnly(hex);
    field->setDecOnly(!hex);
    field->setEditZone(QString(digits, QLatin1Char('0')));
    // Enter in any field writes all registers back, not just the one edited. The guard is needed
    // because this is a plain callback, not a connected slot.
    field->OnAfterKeyPress = [this](TEditLabel&, QChar key) {
        if (key == QChar(13))
            runGuarded([this] { ApplyRegisters(); });
    };
    if (hex) {
        // A click on an address-holding register shows that memory.
        connect(field, &TEditLabel::clicked, this, guardSlot([this, field] {
            // Only the low 20 bits are an address: a register holding 123456789ABCDEF0 moves the
            // pane to CDEF0.
            HexaView1->setCurrentTop(static_cast<int>(field->Value() & 0xFFFFF));
        }));
    }
    return field;
}

TDebugF::TDebugF(QWidget* parent) : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("DebugF"));
    setWindowTitle(QStringLiteral("QUILL Window"));

    RA = makeField("RA", QStringLiteral("A = "), 16, true);
    RB = makeField("RB", QStringLiteral("B = "), 16, true);
    RC = makeField("RC", QStringLiteral("C = "), 16, true);
    RD = makeField("RD", QStringLiteral("D = "), 16, true);
    for (int i = 0; i < 5; ++i)
        RR[i] = makeField(QStringLiteral("RR%1").arg(i).toLatin1().constData(), QStringLiteral("R%1= ").arg(i), 16, true);
    RPC = makeField("RPC", QStringLiteral("PC= "), 5, true);
    RD0 = makeField("RD0", QStringLiteral("D0= "), 5, true);
    RD1 = makeField("RD1", QStringLiteral("D1= "), 5, true);
    // The array is indexed by row - 1. Row 8 gets the object name RRSTK0 but keeps the caption 8.
    for (int row = 1; row <= 8; ++row) {
        const QString name = QStringLiteral("RRSTK%1").arg(row == 8 ? 0 : row);
        RRSTK[row - 1] = makeField(name.toLatin1().constData(), QStringLiteral("%1 ").arg(row), 5, true);
    }
    RP = makeField("RP", QStringLiteral("P ="), 2, false);
    RV1 = makeField("RV1", QStringLiteral("V1="), 2, false);
    RV2 = makeField("RV2", QStringLiteral("V2="), 2, false);
    // These limits bound the decimal fields: P and V2 go up to 15, V1 up to 3.
    for (auto [field, max] : {std::pair{RP, 15}, std::pair{RV1, 3}, std::pair{RV2, 15}}) {
        field->setSpinEdit(true);
        field->setMaxValue(max);
    }

    for (int i = 0; i < 16; ++i)
        StChecks[i] = makeBox(this, QStringLiteral("RST%1").arg(i).toLatin1().constData(), QString(),
                              QStringLiteral("ST%1").arg(i));
    const char* hstHints[] = {"XM", "SB", "SR", "MP"};
    for (int i = 0; i < 4; ++i)
        HstChecks[i] = makeBox(this, QStringLiteral("RHST%1").arg(i).toLatin1().constData(), QString(),
                               QString::fromLatin1(hstHints[i]));
    RCarry = makeBox(this, "RCarry", QStringLiteral("Carry"), QStringLiteral("Checked if carry set"));
    // This box follows DecimalMode: a stop checks it when the value is not zero, and
    // ApplyRegisters writes 1 back when it is checked.
    RBinary = makeBox(this, "RBinary", QStringLiteral("Bin."), QStringLiteral("Checked if decimal mode set"));
    CheckBox1 = makeBox(this, "CheckBox1", QStringLiteral("Int."), QStringLiteral("Checked if we are in the interupt system"));
    // Shown for information only. It stays disabled even when the other flags are unlocked, and
    // ApplyRegisters writes its state back as it stands.
    CheckBox1->setEnabled(false);
    CheckBox2 = makeBox(this, "CheckBox2", QStringLiteral("Db. It"), QStringLiteral("If set, allows you to debug the interupt system"));
    CheckBox3 = makeBox(this, "CheckBox3", QStringLiteral("Er Stk"),
                        QStringLiteral("If check, will ensure that the program does not use more than 6 RSTK levels"));
    // Connected to clicked, which setChecked doesn't emit, so showEvent can load the debugger's
    // setting without sending it straight back.
    connect(CheckBox2, &QCheckBox::clicked, this, guardSlot([this] {
        if (Debugger)
            Debugger->SetDebugInterrupts(CheckBox2->isChecked());
    }));
    connect(CheckBox3, &QCheckBox::clicked, this, guardSlot([this] {
        if (Debugger)
            Debugger->SetStackCheck(CheckBox3->isChecked());
    }));

    Label19 = new QLabel(QStringLiteral("0"), this);
    Label19->setObjectName(QStringLiteral("Label19"));
    Label19->setFont(courier12());
    Label19->setToolTip(QStringLiteral("Current CPU ticks"));
    Label17 = new QLabel(QStringLiteral("0"), this);
    Label17->setObjectName(QStringLiteral("Label17"));
    Label17->setToolTip(QStringLiteral("last instruction or step over time"));
    Label18 = new QLabel(QStringLiteral("CRC 0000"), this);
    Label18->setObjectName(QStringLiteral("Label18"));
    Label18->setToolTip(QStringLiteral("Current CRC value"));

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setFont(courier12());
    ListBox1->setToolTip(QStringLiteral("Last asm instruction. Click on it to go the source."));
    ListBox1->setUniformItemSizes(true);
    connect(ListBox1, &QListWidget::itemClicked, this, guardSlot([this] { ListBox1Click(); }));

    HexaView1 = new THexaView(this);
    HexaView1->setObjectName(QStringLiteral("HexaView1"));
    HexaView1->setNbBytePerLine(8);
    HexaView1->setNibbles(true);
    HexaView1->setMinAdr(0);
    HexaView1->setMaxAdr(0xFFFFF);
    HexaView1->setAdrWidth(5);
    HexaView1->setReadOnly(false);
    HexaView1->setHexaEdit(true);
    HexaView1->setToolTip(QStringLiteral("View and modify the memory throught this window."));
    HexaView1->setOnRead([](int adr) -> uint8_t {
        uint8_t nibbles[2] = {0, 0};
        try {
            if (Debugger)
                Debugger->ReadMemory(nibbles, adr, 2);
        } catch (...) {
            return 0;  // a failing read shows 0
        }
        // The nibble at the lower address becomes the low half of the byte: 3 followed by A reads
        // as A3.
        return static_cast<uint8_t>((nibbles[0] & 15) | (nibbles[1] & 15) << 4);
    });
    HexaView1->setOnWrite([](int adr, uint8_t value, bool nibble) {
        // Mirrors the read: A3 is split into 3 and then A. For a single-nibble edit only the
        // first, the low half, is written.
        const uint8_t nibbles[2] = {static_cast<uint8_t>(value & 15), static_cast<uint8_t>(value >> 4)};
        if (Debugger)
            Debugger->WriteMemory(nibbles, adr, nibble ? 1 : 2);
    });

    auto makeButton = [this](const char* name, const QString& caption, const QString& hint) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(hint);
        button->setAutoDefault(false);
        return button;
    };
    Button1 = makeButton("Button1", QStringLiteral("Step In"), QStringLiteral("Step In (F7)"));
    Button3 = makeButton("Button3", QStringLiteral("Step Over"), QStringLiteral("Step Over (F8)"));
    Button2 = makeButton("Button2", QStringLiteral("Continue"), QStringLiteral("Continue execution up to the next breakpoint"));
    Button4 = makeButton("Button4", QStringLiteral("Stp by Stp"), QStringLiteral("Enter in debug mode"));
    Button5 = makeButton("Button5", QStringLiteral("mod reg"), QStringLiteral("Modify the CPU values according to the displyed values."));
    Button10 = makeButton("Button10", QStringLiteral("Update"), QStringLiteral("Re Display the window using the current CPU values"));
    Button6 = makeButton("Button6", QStringLiteral("Img"), QStringLiteral("Takes a 'snapshot' of the CPU state"));
    Button7 = makeButton("Button7", QStringLiteral("Cmp"), QStringLiteral("Compare previous cpu snapshot with current CPU state"));

    ActionStepIn = new QAction(QStringLiteral("Step In (F7)"), this);
    ActionStepOver = new QAction(QStringLiteral("Step Over (F8)"), this);
    ActionContinue = new QAction(QStringLiteral("Continue (F10)"), this);
    // F10 continues from this window, as its caption says; F7 and F8 are the
    // main window's keys, which act from every window.
    ActionContinue->setShortcut(QKeySequence(Qt::Key_F10));
    ActionContinue->setShortcutContext(Qt::WindowShortcut);
    addAction(ActionContinue);
    connect(ActionStepIn, &QAction::triggered, this, guardSlot([this] { ActionStepInExecute(); }));
    connect(ActionStepOver, &QAction::triggered, this, guardSlot([this] { ActionStepOverExecute(); }));
    connect(ActionContinue, &QAction::triggered, this, guardSlot([this] { ActionContinueExecute(); }));
    // The buttons trigger the actions instead of calling the handlers, so a button and its action
    // share one guarded path.
    connect(Button1, &QPushButton::clicked, ActionStepIn, &QAction::trigger);
    connect(Button3, &QPushButton::clicked, ActionStepOver, &QAction::trigger);
    connect(Button2, &QPushButton::clicked, ActionContinue, &QAction::trigger);
    connect(Button4, &QPushButton::clicked, this, guardSlot([] {
        if (Debugger)
            Debugger->AsmStop();
    }));
    connect(Button5, &QPushButton::clicked, this, guardSlot([this] { ApplyRegisters(); }));
    connect(Button10, &QPushButton::clicked, this, guardSlot([this] {
        // Update posts the same event a debugger stop does, so the refresh takes the usual path
        // through event(). The event queue owns the posted object and deletes it.
        QCoreApplication::postEvent(this, new QEvent(DebuggerStopEvent));
    }));
    connect(Button6, &QPushButton::clicked, this, guardSlot([this] {
        if (Debugger) {
            Snapshot = Debugger->Registers();
            // The serial is kept with the snapshot so that Button7Click can tell whether it came
            // from the emulator running now.
            snapshotEmulator_ = Debugger->BackendSerial();
        }
    }));
    connect(Button7, &QPushButton::clicked, this, guardSlot([this] { Button7Click(); }));

    // Layout: registers | return stack | pointers and counters | flags; the
    // buttons; the instruction list beside the memory pane.
    auto* registers = new QVBoxLayout;
    registers->setSpacing(0);
    for (TEditLabel* field : {RA, RB, RC, RD, RR[0], RR[1], RR[2], RR[3], RR[4]})
        registers->addWidget(field);
    registers->addStretch();
    auto* rstk = new QVBoxLayout;
    rstk->setSpacing(0);
    rstk->addWidget(new QLabel(QStringLiteral("RSTK"), this));
    for (TEditLabel* field : RRSTK)
        rstk->addWidget(field);
    rstk->addStretch();
    auto* pointers = new QVBoxLayout;
    pointers->setSpacing(0);
    for (TEditLabel* field : {RPC, RD0, RD1, RP, RV1, RV2})
        pointers->addWidget(field);
    pointers->addSpacing(4);
    for (QLabel* label : {Label19, Label17, Label18})
        pointers->addWidget(label);
    pointers->addStretch();
    auto* flags = new QGridLayout;
    flags->setSpacing(0);
    flags->addWidget(new QLabel(QStringLiteral("ST"), this), 0, 0, 1, 4);
    // Four boxes to a row below the heading: box 5 lands in row 2, column 1.
    for (int i = 0; i < 16; ++i)
        flags->addWidget(StChecks[i], 1 + i / 4, i % 4);
    flags->addWidget(new QLabel(QStringLiteral("HST"), this), 5, 0, 1, 4);
    for (int i = 0; i < 4; ++i)
        flags->addWidget(HstChecks[i], 6, i);
    flags->addWidget(RCarry, 7, 0, 1, 2);
    flags->addWidget(RBinary, 7, 2, 1, 2);
    flags->addWidget(CheckBox1, 8, 0, 1, 2);
    flags->addWidget(CheckBox2, 9, 0, 1, 2);
    flags->addWidget(CheckBox3, 9, 2, 1, 2);
    flags->setRowStretch(10, 1);
    auto* top = new QHBoxLayout;
    top->addLayout(registers);
    top->addLayout(rstk);
    top->addLayout(pointers);
    top->addLayout(flags);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    for (QPushButton* button : {Button1, Button3, Button2, Button4, Button5, Button10, Button6, Button7})
        buttons->addWidget(button);
    auto* bottom = new QHBoxLayout;
    const int listWidth = QFontMetrics(courier12()).horizontalAdvance(QString(30, QLatin1Char('W')));
    ListBox1->setMinimumSize(listWidth, 10 * QFontMetrics(courier12()).height());
    HexaView1->setMinimumWidth(QFontMetrics(HexaView1->font()).horizontalAdvance(QLatin1Char('W')) * 32 + 4);
    bottom->addWidget(ListBox1, 1);
    bottom->addWidget(HexaView1);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);
    main->setSpacing(4);
    main->addLayout(top);
    main->addLayout(buttons);
    main->addLayout(bottom, 1);
    // The window takes the size its layout asks for and can't be resized by the user.
    main->setSizeConstraint(QLayout::SetFixedSize);

    // Until a stop is shown there is nothing to write back.
    setFieldsWritable(false);
    // The CPU can start to run without this window's buttons being used, so its state is polled
    // four times a second. The timer is a child of the window and ends with it.
    auto* watch = new QTimer(this);
    watch->setInterval(250);
    connect(watch, &QTimer::timeout, this, [this] {
        if (!isVisible())
            return;
        // Leaving the stop here locks the fields soon after the CPU has moved on. ApplyRegisters
        // makes the same check itself, so it doesn't depend on the timer having run.
        if (stopShown_ && !ShowsCurrentStop())
            leaveStop();
        // A KAL stop comes and goes without a refresh of this window.
        if (!stopShown_)
            noteRunState();
    });
    watch->start();

    // FormCreate.
    WindowPosSave1 = new TWindowPosSave(this);
    WindowPosSave1->setMainKey(QStringLiteral("debugger"));
    runGuarded([this] { WindowPosSave1->Restore(true, true); });
    // Done last, when every control that WMDebuggerStop fills exists.
    if (Debugger)
        Debugger->FollowStops(TDebugger::StopKind::Machine, this);
}

TDebugF::~TDebugF()
{
    if (DebugF == this)
        DebugF = nullptr;
}

// setFieldsWritable works from this list, so a register field missing here would never be locked
// or unlocked with the rest.
std::vector<TEditLabel*> TDebugF::registerFields() const
{
    std::vector<TEditLabel*> fields = {RA, RB, RC, RD, RPC, RD0, RD1, RP, RV1, RV2};
    fields.insert(fields.end(), RR.begin(), RR.end());
    fields.insert(fields.end(), RRSTK.begin(), RRSTK.end());
    return fields;
}

// CheckBox2 and CheckBox3 are left out because they are debugger settings, not CPU flags. That
// keeps ActionContinueExecute from unchecking them and setFieldsWritable from disabling them.
std::vector<QCheckBox*> TDebugF::flagBoxes() const
{
    std::vector<QCheckBox*> boxes(StChecks.begin(), StChecks.end());
    boxes.insert(boxes.end(), HstChecks.begin(), HstChecks.end());
    boxes.push_back(RCarry);
    boxes.push_back(RBinary);
    boxes.push_back(CheckBox1);
    return boxes;
}

// Locks or unlocks the registers, the flags and the button that applies them as one, so nothing
// can be edited that could not be written back.
void TDebugF::setFieldsWritable(bool writable)
{
    for (TEditLabel* field : registerFields())
        field->setReadOnly(!writable);
    for (QCheckBox* box : flagBoxes())
        if (box != CheckBox1)
            box->setEnabled(writable);
    Button5->setEnabled(writable);
}

// Being halted is not enough, since the CPU may have run and halted again. Comparing the cycle
// count and PC with the block shown tells the two stops apart.
bool TDebugF::ShowsCurrentStop() const
{
    if (!stopShown_ || !Debugger || !Debugger->Backend() || !Debugger->Backend()->Stopped())
        return false;
    const TCpuRegisterBlock now = Debugger->Registers();
    return now.Cycles == shown_.Cycles && now.PC == shown_.PC;
}

// The old values stay on screen but can't be edited, and the caption says that the emulator is
// running. The note for a running CPU needs no pc and no memory, hence the 0 and the empty
// function.
void TDebugF::leaveStop()
{
    stopShown_ = false;
    setFieldsWritable(false);
    showStateNote(CpuWindow::StateNote(CpuWindow::RunState::Running, shownSoFar(), 0, {}));
}

// The machine stop is asked for first, so it wins should the debugger report a KAL stop as well.
CpuWindow::RunState TDebugF::runState()
{
    using CpuWindow::RunState;
    if (!Debugger || !Debugger->Backend())
        return RunState::NoEmulator;
    if (Debugger->Backend()->Stopped())
        return RunState::MachineStop;
    return Debugger->AtKalStop() ? RunState::KalStop : RunState::Running;
}

void TDebugF::noteRunState()
{
    const CpuWindow::RunState state = runState();
    // A machine stop not shown yet: its refresh, on the way, writes the caption.
    if (state == CpuWindow::RunState::MachineStop)
        return;
    CpuWindow::Shown shown = shownSoFar();
    // Update can show the registers of a KAL stop. If cycles and PC still match that block, the
    // caption no longer needs to point to Update. Before anything has been shown, shown_ holds no
    // stop to compare with.
    if (state == CpuWindow::RunState::KalStop && anyShown_) {
        const TCpuRegisterBlock now = Debugger->Registers();
        if (now.Cycles == shown_.Cycles && now.PC == shown_.PC)
            shown = CpuWindow::Shown::ThisStop;
    }
    showStateNote(CpuWindow::StateNote(state, shown, 0, {}));
}

CpuWindow::Shown TDebugF::shownSoFar() const
{
    return anyShown_ ? CpuWindow::Shown::Older : CpuWindow::Shown::Nothing;
}

void TDebugF::showStateNote(const QString& note)
{
    const QString caption = QStringLiteral("QUILL Window");
    setWindowTitle(note.isEmpty() ? caption : caption + QStringLiteral(" - ") + note);
}

bool TDebugF::event(QEvent* event)
{
    if (event->type() == DebuggerStopEvent) {
        // The flag is read from the event here and handed on as a value, so WMDebuggerStop needs
        // no event. The guard is used because event() is not a slot and an exception must not
        // leave it.
        const bool overflow = StopReportsRstkOverflow(event);
        runGuarded([this, overflow] { WMDebuggerStop(overflow); });
        return true;
    }
    return QWidget::event(event);
}

void TDebugF::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Opened while no machine stop is shown: say at once where the emulator is.
    if (!stopShown_)
        noteRunState();
    // Read again at each show, so a setting changed while the window was hidden appears correctly.
    if (Debugger) {
        CheckBox2->setChecked(Debugger->DebugInterrupts());
        CheckBox3->setChecked(Debugger->StackCheck());
    }
}

// Closing the window lets the emulator run on, so it isn't left halted with its CPU window gone.
// An error while continuing is shown and the window still closes.
void TDebugF::closeEvent(QCloseEvent* event)
{
    runGuarded([this] { ActionContinueExecute(); });
    QWidget::closeEvent(event);
}

// Brings the window up, fills the controls from the registers, marks what changed since the
// previous stop, rebuilds the instruction list, and last decides whether the fields may be edited.
// Without a debugger it does nothing.
void TDebugF::WMDebuggerStop(bool rstkOverflow)
{
    if (!Debugger)
        return;
    BringForward(*this, WindowFocus::Leave);
    // The overflow is reported once, with the stop that raised it.
    if (rstkOverflow) {
        Prompt::current().message(QStringLiteral("Message"), QStringLiteral("To many RSTK pop"));
    }
    // One copy feeds all the controls below, so they show the same moment.
    const TCpuRegisterBlock regs = Debugger->Registers();
    Debugger->ShowAddress(static_cast<int32_t>(regs.PC));

    RPC->SetValue(regs.PC);
    RD0->SetValue(regs.D0);
    RD1->SetValue(regs.D1);
    // The rows are not in array order: row 1 takes index 6 and row 8 takes index 7. ApplyRegisters
    // uses the same mapping, so an unedited stack is written back unchanged.
    for (int row = 1; row <= 8; ++row)
        RRSTK[row - 1]->SetValue(regs.RSTK[static_cast<size_t>(CpuWindow::RstkIndexOfRow(row))]);
    // The two arrays are matched by position, so their orders must stay the same.
    const uint64_t wide[] = {regs.A, regs.B, regs.C, regs.D, regs.R0, regs.R1, regs.R2, regs.R3, regs.R4};
    TEditLabel* wideFields[] = {RA, RB, RC, RD, RR[0], RR[1], RR[2], RR[3], RR[4]};
    for (int i = 0; i < 9; ++i)
        wideFields[i]->SetValue(static_cast<int64_t>(wide[i]));
    for (int i = 0; i < 16; ++i)
        StChecks[i]->setChecked(regs.ST[i] != 0);
    for (int i = 0; i < 4; ++i)
        HstChecks[i]->setChecked(regs.HST[i] != 0);
    RP->SetValue(regs.P);
    RV1->SetValue(regs.V1);
    RV2->SetValue(regs.V2);
    RBinary->setChecked(regs.DecimalMode != 0);
    RCarry->setChecked(regs.Carry != 0);
    CheckBox1->setChecked(regs.InInterrupt != 0);

    // The previous stop's values belong to the emulator that made it: the
    // first stop of another one (or of a new one of the same kind) is shown
    // as the window's first stop, not as a difference of two machines.
    if (Debugger->BackendSerial() != prevEmulator_) {
        prevEmulator_ = Debugger->BackendSerial();
        // After this reset the step time equals the whole cycle count, and each marked register
        // that isn't zero is shown as changed.
        PrevCycles = 0;
        PrevRegisters = {};
    }
    HexaView1->update();
    Label19->setText(QString::number(regs.Cycles));
    // The difference has to be taken before PrevCycles is overwritten: 1500 cycles after a stop at
    // 1200 shows 300. The signed cast lets a count that went back show as negative.
    Label17->setText(QString::number(static_cast<int64_t>(regs.Cycles - PrevCycles)));
    PrevCycles = regs.Cycles;

    // Compared while PrevRegisters still holds the previous stop; it is replaced further down.
    const auto changed = CpuWindow::ChangedRegisters(PrevRegisters, regs);
    // Same order as the result of ChangedRegisters, with RD0 and RD1 last.
    TEditLabel* marked[] = {RA, RB, RC, RD, RR[0], RR[1], RR[2], RR[3], RR[4], RD0, RD1};
    for (int i = 0; i < CpuWindow::MarkCount; ++i)
        marked[i]->SetEditColor(changed[static_cast<size_t>(i)] ? Changed : QColor(Qt::black));

    ListBox1->clear();
    // History and memory come from the emulator, so without one the list stays empty.
    if (Debugger->Backend()) {
        Debugger->GetInstructionHistory(history_);
        ListBox1->addItems(CpuWindow::InstructionLines(history_, regs.PC, [](uint8_t* buffer, uint32_t address, int count) {
            Debugger->ReadMemory(buffer, static_cast<int32_t>(address), count);
        }));
    }
    PrevRegisters = regs;

    // This block is what ShowsCurrentStop and noteRunState later compare the CPU with.
    shown_ = regs;
    anyShown_ = true;
    const CpuWindow::RunState state = runState();
    // Update can bring this method here while the CPU runs or halts at a KAL stop. The values are
    // then shown, but the fields stay locked.
    stopShown_ = state == CpuWindow::RunState::MachineStop;
    setFieldsWritable(stopShown_);
    showStateNote(CpuWindow::StateNote(state, CpuWindow::Shown::ThisStop, regs.PC, [](uint32_t address, int count) {
        return Debugger->ReadMemory(static_cast<int32_t>(address), count);
    }));
}

// Returns true only when the registers were handed over. If the CPU is no longer at the stop
// shown, nothing is written and the window leaves that stop.
bool TDebugF::ApplyRegisters()
{
    if (!ShowsCurrentStop()) {
        leaveStop();
        return false;
    }
    // Starts from the debugger's own block and overwrites what has a control here, so other
    // members, such as the cycle count, keep their values.
    TCpuRegisterBlock regs = Debugger->Registers();
    // Keeps the low 32 bits of a field's value, for the registers stored in 32 bits.
    auto low32 = [](TEditLabel* field) { return static_cast<uint32_t>(field->Value()); };
    regs.V1 = low32(RV1);
    regs.V2 = low32(RV2);
    regs.D0 = low32(RD0);
    regs.D1 = low32(RD1);
    regs.PC = low32(RPC);
    regs.A = static_cast<uint64_t>(RA->Value());
    regs.B = static_cast<uint64_t>(RB->Value());
    regs.C = static_cast<uint64_t>(RC->Value());
    regs.D = static_cast<uint64_t>(RD->Value());
    regs.R0 = static_cast<uint64_t>(RR[0]->Value());
    regs.R1 = static_cast<uint64_t>(RR[1]->Value());
    regs.R2 = static_cast<uint64_t>(RR[2]->Value());
    regs.R3 = static_cast<uint64_t>(RR[3]->Value());
    regs.R4 = static_cast<uint64_t>(RR[4]->Value());
    for (int i = 0; i < 16; ++i)
        regs.ST[i] = StChecks[i]->isChecked() ? 1 : 0;
    for (int i = 0; i < 4; ++i)
        regs.HST[i] = HstChecks[i]->isChecked() ? 1 : 0;
    regs.P = low32(RP);
    regs.DecimalMode = RBinary->isChecked() ? 1 : 0;
    regs.Carry = RCarry->isChecked() ? 1 : 0;
    regs.InInterrupt = CheckBox1->isChecked() ? 1 : 0;
    for (int row = 1; row <= 8; ++row)
        regs.RSTK[static_cast<size_t>(CpuWindow::RstkIndexOfRow(row))] = low32(RRSTK[row - 1]);
    // Errors of the write-back are not reported.
    try {
        Debugger->SetRegisters(regs);
    } catch (...) {
        return false;
    }
    // Read back because the edit may have changed PC. With the old block ShowsCurrentStop would
    // see a different stop, and the timer would lock the fields although the CPU has not moved.
    shown_ = Debugger->Registers();
    return true;
}

// The fields are locked before the step begins, and the next stop event unlocks them. Values typed
// but not yet applied are not written by a step.
void TDebugF::ActionStepInExecute()
{
    leaveStop();
    if (Debugger)
        Debugger->AsmStep();
}

void TDebugF::ActionStepOverExecute()
{
    leaveStop();
    if (Debugger)
        Debugger->AsmStepOver();
}

// Clears the flags and the instruction list, while the register values stay readable until the
// next stop. closeEvent uses it too.
void TDebugF::ActionContinueExecute()
{
    for (QCheckBox* box : flagBoxes())
        box->setChecked(false);
    ListBox1->clear();
    leaveStop();
    if (Debugger)
        Debugger->AsmRun();
}

void TDebugF::Button7Click()
{
    TTextView* view = Needed(TextView);
    if (!view || !Debugger)
        return;
    // Emptied first, so the view holds one comparison and not a pile of earlier ones.
    view->Clear();
    // A snapshot of another emulator is no earlier state of this one: compared
    // as with no snapshot taken.
    const TCpuRegisterBlock before =
        snapshotEmulator_ == Debugger->BackendSerial() ? Snapshot : TCpuRegisterBlock{};
    // Against an empty block each register that isn't zero is listed with an old value of zero,
    // and the ticks are the whole cycle count.
    for (const QString& line : CpuCompareLines(before, Debugger->Registers()))
        view->AddLine(line);
    BringForward(*view);
}

void TDebugF::ListBox1Click()
{
    QListWidgetItem* item = ListBox1->currentItem();
    if (!item || !Debugger)
        return;
    // The list shows CPU addresses, while the jump takes a logical one; GotoTextOfLine converts
    // between them and gives an empty text for a line without an address, which is then ignored.
    const QString text = CpuWindow::GotoTextOfLine(item->text(), [](int32_t address) { return Debugger->LogicalAddress(address); });
    if (!text.isEmpty())
        Debugger->GotoSymbol(text);
}
