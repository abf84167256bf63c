/*
 * Lets the user pick a breakpoint from a list, edit its address and boxes, and writes the result
 * back to the debugger. Edits go through ApplyEdit, reached by Enter, the Valid button, a click on
 * a box, and SetCurrent when a breakpoint is left. The debugger's change callback leads to
 * RefreshList, which rebuilds the list and finds the edited breakpoint again through
 * locateCurrent. These methods share current_, a copy of the breakpoint with its position, so a
 * write must store the new copy before the next refresh looks for it.
 */
#include "FBreakPointChoice.h"

#include "EditorControl.h"
#include "Errors.h"
#include "Prompt.h"
#include "SlotGuard.h"
#include "lrworking.h"
#include "windowsPosSave.h"
#include "WindowForward.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>

TBreakPointChoice* BreakPointChoice = nullptr;

namespace {
constexpr int kClientWidth = 422;
constexpr int kClientHeight = 91;

// The cast to unsigned keeps a negative value from printing with a minus sign: -1 gives FFFFFFFF.
// The digit count is a minimum, so hex(0x1A2B, 5) gives 01A2B and a longer number is not cut.
QString hex(int32_t value, int digits)
{
    return QStringLiteral("%1").arg(static_cast<quint32>(value), digits, 16, QLatin1Char('0')).toUpper();
}

// A lone line break counts as nothing typed. Spaces do not: they go on to typedAddress, which
// trims them and evaluates what is left.
bool isBlankEntry(const QString& text)
{
    return text.isEmpty() || text == QLatin1String("\n") || text == QLatin1String("\r\n");
}
} // namespace

TBreakPointChoice::TBreakPointChoice(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("BreakPointChoice"));
    setWindowTitle(QStringLiteral("New Break Point"));
    QFont font = this->font();
    font.setPixelSize(14);
    setFont(font);
    setFixedSize(kClientWidth, kClientHeight);
    move(225, 1);

    WindowPosSave1 = new TWindowPosSave(this);
    WindowPosSave1->setObjectName(QStringLiteral("WindowPosSave1"));
    WindowPosSave1->setMainKey(QStringLiteral("debugger"));

    // The controls come before FormCreate, because the callbacks installed there run RefreshList,
    // which fills the list box.
    createControls();
    FormCreate();
}

TBreakPointChoice::~TBreakPointChoice()
{
    // Both callbacks hold this dialog's pointer. Left in place, the next change of the list would
    // call into a destroyed object.
    if (Debugger) {
        Debugger->OnBreakpointsChanged = nullptr;
        Debugger->OnShowBreakpointDialog = nullptr;
    }
    if (BreakPointChoice == this)
        BreakPointChoice = nullptr;
}

void TBreakPointChoice::createControls()
{
    Label1 = new QLabel(QStringLiteral("Address"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(10, 10);

    znCustomEdit1 = new TEditorControl(this);
    znCustomEdit1->setObjectName(QStringLiteral("znCustomEdit1"));
    QFont editFont(QStringLiteral("Courier New"));
    editFont.setStyleHint(QFont::TypeWriter);
    editFont.setPixelSize(17);
    znCustomEdit1->setEditorFont(editFont);
    znCustomEdit1->setOneLineMode(true);
    znCustomEdit1->setToolTip(QStringLiteral(
        "Thys a symbol name or an address then enter to go to the source (Tips: start typing and them press Ctrl-Space)"));
    znCustomEdit1->setGeometry(5, 30, 134, 25);
    znCustomEdit1->onKeyDown = [this](QKeyEvent* event) { return znCustomEdit1KeyDown(event); };

    auto button = [this](const char* name, const QString& caption, int x, int y) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, y, 50, 25);
        // Enter belongs to the edit line; no button is pressed by it.
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };
    Button1 = button("Button1", QStringLiteral("Delete"), 148, 10);
    Button4 = button("Button4", QStringLiteral("Source"), 201, 10);
    Button3 = button("Button3", QStringLiteral("Add"), 148, 49);
    Button2 = button("Button2", QStringLiteral("Valid"), 201, 49);
    connect(Button1, &QPushButton::clicked, this, guardSlot([this] { Button1Click(); }));
    // Source shares the double click's handler and so works on the list's current row, which
    // RefreshList keeps on the breakpoint being edited.
    connect(Button4, &QPushButton::clicked, this, guardSlot([this] { ListBox1DblClick(); }));
    connect(Button3, &QPushButton::clicked, this, guardSlot([this] { Button3Click(); }));
    connect(Button2, &QPushButton::clicked, this, guardSlot([this] { ApplyEdit(); }));

    CheckBox3 = new QCheckBox(QStringLiteral("Kal"), this);
    CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
    CheckBox3->move(10, 69);
    CheckBox4 = new QCheckBox(QStringLiteral("Active"), this);
    CheckBox4->setObjectName(QStringLiteral("CheckBox4"));
    CheckBox4->move(69, 69);
    // Only the user's clicks apply; filling the boxes does not.
    connect(CheckBox3, &QCheckBox::clicked, this, guardSlot([this] { ApplyEdit(); }));
    connect(CheckBox4, &QCheckBox::clicked, this, guardSlot([this] { ApplyEdit(); }));

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(256, 10, 159, 80);
    QFont listFont(QStringLiteral("Courier New"));
    listFont.setStyleHint(QFont::TypeWriter);
    listFont.setPixelSize(13);
    ListBox1->setFont(listFont);
    // This signal also fires when code moves the row, which is why RefreshList blocks the list's
    // signals while it refills it.
    connect(ListBox1, &QListWidget::currentRowChanged, this, guardSlot([this] { ListBox1Click(); }));
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, guardSlot([this] { ListBox1DblClick(); }));

    Button1->setEnabled(false);
    Button4->setEnabled(false);
}

void TBreakPointChoice::FormCreate()
{
    if (Debugger) {
        Debugger->OnBreakpointsChanged = [this](TDebugger&) { BreakpointsChanged(); };
        Debugger->OnShowBreakpointDialog = [this] { BringForward(*this); };
    }
    // The names in the list come from the symbol tables.
    connect(&symbolEvents(), &SymbolEvents::reloaded, this, guardSlot([this] { RefreshList(); }));
    runGuarded([this] { WindowPosSave1->Restore(true, true); });
}

// A spontaneous show comes from the window system, such as restoring a minimised window, and keeps
// the selection. A show by the program starts with nothing selected; SetCurrent first applies what
// was still typed for the former breakpoint.
void TBreakPointChoice::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        runGuarded([this] { SetCurrent(std::nullopt); });
}

QString TBreakPointChoice::ListLine(const TBreakPoint& breakpoint)
{
    // One that waits is at no address: its line says where it belongs.
    if (breakpoint.Waiting())
        return QStringLiteral("waits  ") + QFileInfo(breakpoint.Source.File).fileName() + QLatin1Char(':')
               + QString::number(breakpoint.Source.Line);
    return hex(breakpoint.Address, 5) + QStringLiteral("  ") +
           QString::fromLatin1(Symbols.NameOfCpuAddress(breakpoint.Address));
}

// Tries the remembered position first, so of two equal breakpoints the one at that position wins.
// Otherwise the first equal value is taken: if position 2 was remembered and entry 0 is deleted,
// the search finds it at 1. A breakpoint whose value was changed elsewhere matches nothing and
// counts as gone.
std::optional<int> TBreakPointChoice::locateCurrent() const
{
    if (!current_ || !Debugger)
        return std::nullopt;
    const int count = Debugger->BreakpointCount();
    if (current_->index < count && Debugger->Breakpoint(current_->index) == current_->value)
        return current_->index;
    for (int i = 0; i < count; ++i)
        if (Debugger->Breakpoint(i) == current_->value)
            return i;
    return std::nullopt;
}

std::optional<int> TBreakPointChoice::CurrentIndex() const
{
    return locateCurrent();
}

void TBreakPointChoice::BreakpointsChanged()
{
    RefreshList();
}

void TBreakPointChoice::RefreshList()
{
    // Looked up before the list is rebuilt, since the result decides the selected row and whether
    // the edit line survives.
    const std::optional<int> currentIndex = locateCurrent();
    {
        // Without the blocker, clear and setCurrentRow would run ListBox1Click, and through it
        // SetCurrent and ApplyEdit, in the middle of the refill.
        const QSignalBlocker blocker(ListBox1);
        ListBox1->clear();
        const int count = Debugger ? Debugger->BreakpointCount() : 0;
        for (int i = 0; i < count; ++i)
            ListBox1->addItem(ListLine(Debugger->Breakpoint(i)));
        ListBox1->setCurrentRow(currentIndex ? *currentIndex : -1);
    }
    if (currentIndex) {
        // The entry may have moved; storing its new position lets the next lookup match at once
        // and keeps equal entries apart.
        current_->index = *currentIndex;
    } else if (current_) {
        // The breakpoint went away under the dialog: nothing is selected and
        // what was typed for it is dropped.
        current_.reset();
        znCustomEdit1->clear();
        Button1->setEnabled(false);
        Button4->setEnabled(false);
    }
    if (onRefreshBreakpointMarks)
        onRefreshBreakpointMarks();
}

// The index must be valid in the debugger's list, as it is read without a check. Choosing the
// breakpoint that is already current returns at once and leaves the typed text alone.
void TBreakPointChoice::SetCurrent(std::optional<int> index)
{
    if (index == locateCurrent())
        return;
    // The target is copied before ApplyEdit runs, because applying can add a breakpoint and shift
    // the positions; the index alone could then name another one.
    std::optional<TBreakPoint> target;
    if (index && Debugger)
        target = Debugger->Breakpoint(*index);
    ApplyEdit(); // what was typed goes to the breakpoint being left

    current_.reset();
    znCustomEdit1->clear();
    // Applying may have changed the list: look the target up again.
    std::optional<int> targetIndex;
    if (target) {
        // current_ is lent to locateCurrent for this one search and emptied again, so the dialog
        // has no current breakpoint until its fields are filled.
        current_ = Current{*index, *target};
        targetIndex = locateCurrent();
        current_.reset();
    }
    Button1->setEnabled(targetIndex.has_value());
    Button4->setEnabled(targetIndex.has_value());
    if (targetIndex) {
        // While this flag is set ApplyEdit returns at once, so half-filled fields can't be written
        // to a breakpoint.
        updating_ = true;
        // A waiting breakpoint has no address to show; an empty line keeps it waiting.
        znCustomEdit1->setText(target->Waiting() ? QString() : hex(target->Address, 6));
        CheckBox3->setChecked(target->Kal);
        CheckBox4->setChecked(target->Active);
        current_ = Current{*targetIndex, *target};
        updating_ = false;
    }
    RefreshList();
}

// EvalAddress answers -1 for text it can't evaluate; that becomes a message quoting the trimmed
// text and an empty result, so callers need no message of their own.
std::optional<int32_t> TBreakPointChoice::typedAddress()
{
    const QString text = znCustomEdit1->text().trimmed();
    const int32_t address = Symbols.EvalAddress(text);
    if (address != -1)
        return address;
    Prompt::current().message(windowTitle(), QStringLiteral("\"%1\" is no address or symbol name").arg(text),
                              PromptButtons::Ok, PromptIcon::Warning);
    return std::nullopt;
}

// With a current breakpoint the fields are written to it; with none, a typed address adds a new
// one. An empty line with nothing selected does nothing.
void TBreakPointChoice::ApplyEdit()
{
    if (updating_ || !Debugger)
        return;
    // Failures are not reported from here ("Too many Break Points" only from Add).
    try {
        if (const std::optional<int> index = locateCurrent()) {
            TBreakPoint breakpoint = Debugger->Breakpoint(*index);
            // An emptied line keeps the address; a line that is no address says so.
            if (!isBlankEntry(znCustomEdit1->text()))
                if (const std::optional<int32_t> address = typedAddress())
                    if (*address != breakpoint.Address || breakpoint.Waiting()) {
                        // An address typed by hand stays where it was typed:
                        // it follows neither a program nor a source line.
                        breakpoint = TBreakPoint{breakpoint.Active, *address, breakpoint.Kal, false, 0, {}};
                    }
            // The boxes are applied even when the typed text was no address; the breakpoint then
            // keeps its old address.
            breakpoint.Active = CheckBox4->isChecked();
            breakpoint.Kal = CheckBox3->isChecked();
            Debugger->SetBreakpoint(*index, breakpoint);
            // locateCurrent compares by value, so the new value must be stored before RefreshList.
            // With the old one the refresh would take the breakpoint for deleted and drop the
            // selection.
            current_ = Current{*index, breakpoint};
            Debugger->UpdateBreakpoints();
            RefreshList();
            return;
        }
        if (isBlankEntry(znCustomEdit1->text()))
            return;
        const std::optional<int32_t> address = typedAddress();
        if (!address)
            return;
        // A new breakpoint is always active.
        const int index = Debugger->ToggleBreakpoint(*address, CheckBox3->isChecked(), true);
        if (index != -1) {
            // Must come before SetCurrent, which calls ApplyEdit again: with the text still there
            // and nothing selected, the same address would be toggled a second time.
            znCustomEdit1->clear();
            SetCurrent(index);
        }
    } catch (const EStepwell&) {
    }
}

void TBreakPointChoice::ListBox1Click()
{
    const int row = ListBox1->currentRow();
    if (row >= 0)
        SetCurrent(row);
}

// The row is checked against the debugger's count before it is used. A waiting breakpoint is shown
// by file and line, any other by its address.
void TBreakPointChoice::ListBox1DblClick()
{
    const int row = ListBox1->currentRow();
    if (row < 0 || !Debugger || row >= Debugger->BreakpointCount())
        return;
    const TBreakPoint breakpoint = Debugger->Breakpoint(row);
    if (breakpoint.Waiting()) {
        if (onShowSourceLine)
            onShowSourceLine(breakpoint.Source.File, breakpoint.Source.Line);
        return;
    }
    Debugger->ShowAddress(breakpoint.Address);
}

void TBreakPointChoice::Button1Click()
{
    // The position is kept in a local, since current_ is emptied before the delete and could not
    // be looked up afterwards.
    const std::optional<int> index = locateCurrent();
    if (!index || !Debugger)
        return;
    // Delete takes the breakpoint as it is listed (a waiting one too); what
    // was typed for it goes with it.
    current_.reset();
    znCustomEdit1->clear();
    Button1->setEnabled(false);
    Button4->setEnabled(false);
    Debugger->DeleteBreakpoint(*index);
    RefreshList();
}

// Adds an active machine-level breakpoint at address 0 and selects it, so the edit line shows
// 000000, ready to be typed over. When the toggle returns -1 the selection stays as it was.
void TBreakPointChoice::Button3Click()
{
    if (!Debugger)
        return;
    const int index = Debugger->ToggleBreakpoint(0, false, true);
    if (index != -1)
        SetCurrent(index);
}

// Takes both the main Enter key and the one on the number pad, and returns true even when applying
// failed. The guard is needed here because the editor calls this as a plain callback, not through
// guardSlot.
bool TBreakPointChoice::znCustomEdit1KeyDown(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    runGuarded([this] { ApplyEdit(); });
    return true;
}
