#include "kaldebform.h"

#include "HexaEdit.h"
#include "KalFormat.h"
#include "KalStepping.h"
#include "MouseScroolControl.h"
#include "SlotGuard.h"
#include "AddressReader.h"
#include "UDebugger.h"
#include "lrworking.h"
#include "windowsPosSave.h"
#include "WindowForward.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

TTKalDebForm* TKalDebForm = nullptr;

namespace {

QFont courier()
{
    // Where Courier New is not installed, the style hint makes Qt look for another fixed-width
    // font, which keeps the hex columns aligned.
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(15);
    return font;
}

// Memory-map colours, index 0 the bar segment before the first region.
const QColor MapColours[11] = {QColor(0, 255, 255), QColor(255, 0, 255), QColor(0, 0, 255), QColor(128, 128, 128),
                               QColor(0, 128, 0),   QColor(0, 255, 0),   QColor(0, 128, 128), QColor(128, 0, 0),
                               QColor(0, 0, 128),   QColor(128, 128, 0), QColor(255, 0, 0)};

QPlainTextEdit* memo(QWidget* parent, const char* name, bool mono = true)
{
    auto* m = new QPlainTextEdit(parent);
    // As in the helpers below, the widget belongs to the parent panel, which deletes it.
    m->setObjectName(QLatin1String(name));
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    if (mono)
        m->setFont(courier());
    return m;
}

QListWidget* list(QWidget* parent, const char* name, bool mono = false)
{
    auto* l = new QListWidget(parent);
    l->setObjectName(QLatin1String(name));
    if (mono)
        l->setFont(courier());
    return l;
}

QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

QVBoxLayout* column(QWidget* panel)
{
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(3, 3, 10, 10);  // room for the grip
    layout->setSpacing(2);
    return layout;
}

int32_t symbolAddress(const char* name)
{
    // Each caller takes -1 as an unknown symbol and returns without touching its panel.
    return Symbols.EvalAddress(name);
}

QByteArray nibblesOf(const THexaEdit* edit)
{
    const std::vector<uint8_t> nibbles = edit->GetNibbles();
    // This constructor copies the bytes, so the result does not depend on the local vector.
    return QByteArray(reinterpret_cast<const char*>(nibbles.data()), qsizetype(nibbles.size()));
}

// A picture stretched to the label's size pixel by pixel (no smoothing, so
// that a small graphics object stays sharp).
class StretchedImage : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // Without a picture the label paints itself as usual; ListBox1Click relies on this to show
        // an error text in the same place.
        const QPixmap picture = pixmap();
        if (picture.isNull()) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.drawPixmap(contentsRect(), picture);
    }
};

} // namespace

TTKalDebForm::TTKalDebForm(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("TKalDebForm"));
    setWindowTitle(QStringLiteral("Kal Debugging"));
    QFont font = this->font();
    font.setPixelSize(14);
    setFont(font);
    setGeometry(238, 99, 305, 236);
    // The first window takes the global pointer; a further one leaves it alone, and the destructor
    // clears it just when it points to the window being destroyed.
    if (!TKalDebForm)
        TKalDebForm = this;

    // Creation: the object stores exist as members; the step-over list, the
    // KAL stops followed, the map labels, the panel menu, the positions.
    createPanels();
    // Memo5 holds the working copy of the exclusion list. It is filled before the stops are
    // followed, because WMDebuggerStop reads the list from the memo and not from the settings.
    Memo5->setPlainText(KalStepping::ExclusionLines(KalStepping::LoadStepOverList()).join(QLatin1Char('\n')));
    if (Debugger) {
        Debugger->FollowStops(TDebugger::StopKind::Kal, this);
        // "Mem EQ" starts unchecked: the watch fires on equal.
        Debugger->SetWatchStopOnEqual(!CheckBox2->isChecked());
    }
    // Needs Memory_Map, so it comes after createPanels. Until it has run, MapLabels is what
    // UpdateMemoryMap tests to see that it is too early.
    createMapLabels();
    WindowPosSave1 = new TWindowPosSave(this);
    WindowPosSave1->setMainKey(QStringLiteral("debugger"));
    // Hands the panel names to WindowPosSave1, hence after its creation and ahead of Restore.
    buildPanelMenu();
    // Kept in a variable so that the layout for the screen can follow Restore; a window with a
    // stored place keeps what was restored.
    const bool firstRun = !WindowPosSave1->HasStoredPlace();
    WindowPosSave1->Restore();
    if (firstRun)
        layOutForTheScreen();

    connect(&symbolEvents(), &SymbolEvents::reloaded, this, guardSlot([this] { UpdatePrologTable(); }));
    UpdatePrologTable();
}

TTKalDebForm::~TTKalDebForm()
{
    if (TKalDebForm == this)
        TKalDebForm = nullptr;
}

// --- construction -------------------------------------------------------------

TSizeAndScroolPanel* TTKalDebForm::addPanel(const char* name, const QRect& geometry, const QSize& minimum,
                                            bool shown)
{
    auto* panel = new TSizeAndScroolPanel(this);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setMinimumSize(minimum);
    panel->setGeometry(geometry);
    panel->setVisible(shown);
    // The order of panels_ is also the order of the menu entries; buildPanelMenu pairs the two by
    // index.
    panels_.push_back(panel);
    return panel;
}

// Builds the panels with their controls and connections. The mouse handling comes last, when the
// controls exist: the captions must be registered as forwarders before bringToFrontOnPress runs,
// since it leaves those out.
void TTKalDebForm::createPanels()
{
    // Memory map
    Memory_Map = addPanel("Memory_Map", {775, 595, 420, 165}, {400, 81}, false);
    Memory_Map->setFont(courier());
    Label10 = label(Memory_Map, "Label10", QStringLiteral("Memory map"));
    Label10->move(4, 48);  // below the first two legend lines, left of the third
    connect(Memory_Map, &TSizeAndScroolPanel::OnPaint, this,
            [this](TSizeAndScroolPanel*, QPainter* painter) { paintMemoryMap(*painter); });
    connect(Memory_Map, &TSizeAndScroolPanel::OnResize, this, guardSlot([this] { UpdateMemoryMap(); }));

    // Step-over exclusion list
    Step_Over_Entry_Points = addPanel("Step_Over_Entry_Points", {905, 290, 150, 175}, {89, 85}, true);
    {
        auto* layout = column(Step_Over_Entry_Points);
        Memo5 = memo(Step_Over_Entry_Points, "Memo5");
        Memo5->setToolTip(QStringLiteral("for All entry points in this list, the Step Over option is disabled"));
        Memo5->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        Button6 = button(Step_Over_Entry_Points, "Button6", QStringLiteral("Save List"));
        // A caption beside the button: the panel's place to grab.
        Label5 = label(Step_Over_Entry_Points, "Label5", QStringLiteral("Step Over"));
        auto* bottom = new QHBoxLayout;
        bottom->addWidget(Label5, 1);
        bottom->addWidget(Button6);
        layout->addWidget(Memo5, 1);
        layout->addLayout(bottom);
        connect(Button6, &QPushButton::clicked, this, guardSlot([this] { Button6Click(); }));
    }

    // Local variables
    Local_Variables = addPanel("Local_Variables", {0, 290, 260, 175}, {60, 50}, true);
    {
        auto* layout = column(Local_Variables);
        Label8 = label(Local_Variables, "Label8", QStringLiteral("Local"));
        ListBox4 = list(Local_Variables, "ListBox4");
        layout->addWidget(Label8);
        layout->addWidget(ListBox4, 1);
        connect(ListBox4, &QListWidget::itemClicked, this, guardSlot([this] { ListBox2Click(ListBox4); }));
    }

    // Memory watch: a fixed size
    Memory_Test = addPanel("Memory_Test", {905, 470, 193, 65}, {193, 65}, false);
    Memory_Test->setMaximumSize(193, 65);
    {
        auto* grid = new QGridLayout(Memory_Test);
        grid->setContentsMargins(3, 3, 10, 10);
        grid->setSpacing(2);
        HexaEdit1 = new QLineEdit(Memory_Test);
        HexaEdit1->setObjectName(QStringLiteral("HexaEdit1"));
        HexaEdit1->setFont(courier());
        HexaEdit2 = new THexaEdit(Memory_Test);
        HexaEdit2->setObjectName(QStringLiteral("HexaEdit2"));
        HexaEdit2->setToolTip(QStringLiteral("Enter value to check"));
        HexaEdit3 = new THexaEdit(Memory_Test);
        HexaEdit3->setObjectName(QStringLiteral("HexaEdit3"));
        HexaEdit3->setToolTip(QStringLiteral("Enter test mask"));
        CheckBox2 = new QCheckBox(QStringLiteral("Mem EQ"), Memory_Test);
        CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
        CheckBox2->setToolTip(QStringLiteral("Test for memory Equal or diferent to value"));
        grid->addWidget(HexaEdit1, 0, 0);
        grid->addWidget(CheckBox2, 0, 1);
        grid->addWidget(HexaEdit2, 1, 0);
        grid->addWidget(HexaEdit3, 1, 1);
        // A watch is armed when a field holds a complete value: Enter or leaving it.
        connect(HexaEdit1, &QLineEdit::editingFinished, this, guardSlot([this] { WatchAddressEntered(); }));
        connect(HexaEdit2, &QLineEdit::editingFinished, this, guardSlot([this] { WatchValueEntered(); }));
        connect(HexaEdit3, &QLineEdit::editingFinished, this, guardSlot([this] { WatchMaskEntered(); }));
        connect(CheckBox2, &QCheckBox::toggled, this, guardSlot([](bool checked) {
                    if (Debugger)
                        Debugger->SetWatchStopOnEqual(!checked);
                }));
    }

    // Control
    Control = addPanel("Control", {0, 0, 260, 285}, {121, 201}, true);
    {
        auto* layout = column(Control);
        auto* top = new QHBoxLayout;
        Label4 = label(Control, "Label4", QStringLiteral("D0= "));
        Label9 = label(Control, "Label9", QString());
        top->addWidget(Label4);
        top->addStretch(1);
        top->addWidget(Label9);
        auto* next = new QHBoxLayout;
        Label1 = label(Control, "Label1", QStringLiteral("Next Object"));
        ms = label(Control, "ms", QString());
        next->addWidget(Label1);
        next->addStretch(1);
        next->addWidget(ms);
        Memo2 = memo(Control, "Memo2");
        Memo2->setReadOnly(true);
        Memo2->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        auto* buttons = new QGridLayout;
        Button1 = button(Control, "Button1", QStringLiteral("Step in"));
        Button4 = button(Control, "Button4", QStringLiteral("Step Over"));
        Button2 = button(Control, "Button2", QStringLiteral("Continue"));
        Button3 = button(Control, "Button3", QStringLiteral("Stp by Stp"));
        Button5 = button(Control, "Button5", QStringLiteral("Redraw"));
        SpinEdit1 = new QSpinBox(Control);
        SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
        SpinEdit1->setRange(0, 1000);
        // DataStackLines stops below this value, so 50 shows at most 49 levels. Nothing is
        // connected to the spin box: a new value shows at the next refresh.
        SpinEdit1->setValue(50);
        SpinEdit1->setToolTip(QStringLiteral("Max number of visible Stack level"));
        buttons->addWidget(Button1, 0, 0);
        buttons->addWidget(Button4, 0, 1);
        buttons->addWidget(Button2, 1, 0);
        buttons->addWidget(Button3, 1, 1);
        buttons->addWidget(Button5, 2, 0);
        buttons->addWidget(SpinEdit1, 2, 1);
        Edit1 = new QLineEdit(Control);
        Edit1->setObjectName(QStringLiteral("Edit1"));
        Edit1->setFont(courier());
        Edit1->setToolTip(QStringLiteral(
            "Type here a stack instruction to execute (xDUP xROLL xROLLD xPEEK xDROP SWAP xPUSH) where x is an "
            "optional number. No tests are performed on the stack size!"));
        layout->addLayout(top);
        layout->addLayout(next);
        layout->addWidget(Memo2, 1);
        layout->addLayout(buttons);
        layout->addWidget(Edit1);
        connect(Button1, &QPushButton::clicked, this, guardSlot([this] { Button1Click(); }));
        connect(Button4, &QPushButton::clicked, this, guardSlot([this] { Button4Click(); }));
        connect(Button2, &QPushButton::clicked, this, guardSlot([this] { Button2Click(); }));
        connect(Button3, &QPushButton::clicked, this, guardSlot([this] { Button3Click(); }));
        connect(Button5, &QPushButton::clicked, this, guardSlot([this] { Button5Click(); }));
        connect(Edit1, &QLineEdit::returnPressed, this, guardSlot([this] { ExecuteEntry(); }));
    }

    // Virtual stack
    Virtual_Stack = addPanel("Virtual_Stack", {265, 290, 330, 175}, {60, 50}, true);
    {
        auto* layout = column(Virtual_Stack);
        Label3 = label(Virtual_Stack, "Label3", QStringLiteral("VStack"));
        ListBox3 = list(Virtual_Stack, "ListBox3");
        layout->addWidget(Label3);
        layout->addWidget(ListBox3, 1);
        connect(ListBox3, &QListWidget::itemClicked, this, guardSlot([this] { ListBox2Click(ListBox3); }));
    }

    // Temporary objects
    Temporary_Objects = addPanel("Temporary_Objects", {600, 290, 300, 300}, {80, 80}, true);
    {
        auto* layout = column(Temporary_Objects);
        auto* top = new QHBoxLayout;
        Button8 = button(Temporary_Objects, "Button8", QStringLiteral("Update Tempobj"));
        NbTempObj = label(Temporary_Objects, "NbTempObj", QString());
        top->addWidget(Button8);
        top->addWidget(NbTempObj, 1);
        TempObjsList = list(Temporary_Objects, "TempObjsList", true);
        Memo7 = memo(Temporary_Objects, "Memo7", false);
        Memo7->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        Memo8 = memo(Temporary_Objects, "Memo8");
        layout->addLayout(top);
        layout->addWidget(TempObjsList, 2);
        layout->addWidget(Memo7, 1);
        layout->addWidget(Memo8, 1);
        // The slot names do not follow the widgets: Button8 runs Button9Click, Button9 runs
        // Button7Click, and TreeView1 runs ListBox4Click.
        connect(Button8, &QPushButton::clicked, this, guardSlot([this] { Button9Click(); }));
        connect(TempObjsList, &QListWidget::itemClicked, this, guardSlot([this] { TempObjsListClick(); }));
    }

    // Last instructions
    Last_Instructions = addPanel("Last_Instructions", {905, 0, 150, 285}, {60, 50}, true);
    {
        auto* layout = column(Last_Instructions);
        Label7 = label(Last_Instructions, "Label7", QStringLiteral("Last Instructions"));
        ListBox5 = list(Last_Instructions, "ListBox5", true);
        layout->addWidget(Label7);
        layout->addWidget(ListBox5, 1);
        connect(ListBox5, &QListWidget::itemClicked, this, guardSlot([this] { ListBox2Click(ListBox5); }));
    }

    // Return stack
    Return_Stack = addPanel("Return_Stack", {600, 0, 300, 285}, {60, 50}, true);
    {
        auto* layout = column(Return_Stack);
        Label6 = label(Return_Stack, "Label6", QStringLiteral("Return Stack"));
        ListBox2 = list(Return_Stack, "ListBox2");
        layout->addWidget(Label6);
        layout->addWidget(ListBox2, 1);
        connect(ListBox2, &QListWidget::itemClicked, this, guardSlot([this] { ListBox2Click(ListBox2); }));
    }

    // Data stack
    Kal_Stack = addPanel("Kal_Stack", {265, 0, 330, 285}, {60, 50}, true);
    {
        auto* layout = column(Kal_Stack);
        auto* top = new QHBoxLayout;
        Label2 = label(Kal_Stack, "Label2", QStringLiteral("Stack"));
        CheckBox4 = new QCheckBox(QStringLiteral("Word Wrap?"), Kal_Stack);
        CheckBox4->setObjectName(QStringLiteral("CheckBox4"));
        CheckBox4->hide();
        top->addWidget(Label2);
        top->addStretch(1);
        top->addWidget(CheckBox4);
        Memo4 = memo(Kal_Stack, "Memo4", false);
        Memo4->setReadOnly(true);
        layout->addLayout(top);
        layout->addWidget(Memo4, 1);
        connect(CheckBox4, &QCheckBox::toggled, this, [this](bool on) {
            Memo4->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        });
    }

    // Flash pointers
    FlashPointers = addPanel("FlashPointers", {0, 470, 260, 170}, {80, 80}, true);
    {
        auto* layout = column(FlashPointers);
        CheckBox1 = new QCheckBox(QStringLiteral("Flash Prts"), FlashPointers);
        CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
        Memo1 = memo(FlashPointers, "Memo1");
        layout->addWidget(CheckBox1);
        layout->addWidget(Memo1, 1);
        connect(CheckBox1, &QCheckBox::toggled, this, guardSlot([this](bool on) {
                    if (!Debugger)
                        return;
                    if (on) {
                        Memo1->clear();
                        Debugger->SetFlashTrace(true);
                    } else {
                        // The report is fetched while the trace is still on; the profiler below
                        // does it the other way round, stopping first and then reporting. Keep
                        // each order.
                        Memo1->setPlainText(Debugger->FlashReport());
                        Debugger->SetFlashTrace(false);
                    }
                }));
    }

    // Profiler
    Profiler = addPanel("Profiler", {265, 470, 330, 170}, {120, 120}, true);
    {
        auto* layout = column(Profiler);
        CheckBox3 = new QCheckBox(QStringLiteral("Profiler"), Profiler);
        CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
        Memo3 = memo(Profiler, "Memo3");
        layout->addWidget(CheckBox3);
        layout->addWidget(Memo3, 1);
        connect(CheckBox3, &QCheckBox::toggled, this, guardSlot([this](bool on) {
                    if (!Debugger)
                        return;
                    if (on) {
                        Memo3->clear();
                        Debugger->SetProfiling(true);
                    } else {
                        Debugger->SetProfiling(false);
                        Memo3->setPlainText(Debugger->ProfileReport());
                    }
                }));
    }

    // Home directory
    Home_Directory = addPanel("Home_Directory", {0, 645, 260, 115}, {80, 80}, true);
    {
        auto* layout = column(Home_Directory);
        Button9 = button(Home_Directory, "Button9", QStringLiteral("Update Home"));
        Label13 = label(Home_Directory, "Label13", QStringLiteral("Home"));
        auto* top = new QHBoxLayout;
        top->addWidget(Button9);
        top->addWidget(Label13, 1);
        TreeView1 = new QTreeWidget(Home_Directory);
        TreeView1->setObjectName(QStringLiteral("TreeView1"));
        TreeView1->setHeaderHidden(true);
        Memo9 = memo(Home_Directory, "Memo9", false);
        Memo9->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        layout->addLayout(top);
        layout->addWidget(TreeView1, 2);
        layout->addWidget(Memo9, 1);
        connect(Button9, &QPushButton::clicked, this, guardSlot([this] { Button7Click(); }));
        connect(TreeView1, &QTreeWidget::itemClicked, this, guardSlot([this] { ListBox4Click(); }));
    }

    // Bitmaps
    BITMAPS = addPanel("BITMAPS", {265, 645, 200, 115}, {40, 20}, true);
    {
        auto* layout = new QHBoxLayout(BITMAPS);
        layout->setContentsMargins(3, 3, 10, 10);
        auto* left = new QVBoxLayout;
        Label11 = label(BITMAPS, "Label11", QStringLiteral("Bitmaps"));
        ListBox1 = list(BITMAPS, "ListBox1");
        ListBox1->setFixedWidth(70);
        left->addWidget(Label11);
        left->addWidget(ListBox1, 1);
        Image1 = new StretchedImage(BITMAPS);
        Image1->setObjectName(QStringLiteral("Image1"));
        Image1->setWordWrap(true);
        // A label holding a pixmap asks for at least the picture's size; the explicit minimum lets
        // the panel be made smaller than the picture.
        Image1->setMinimumSize(1, 1);
        layout->addLayout(left);
        layout->addWidget(Image1, 1);
        connect(ListBox1, &QListWidget::itemClicked, this, guardSlot([this] { ListBox1Click(); }));
    }

    // Matrices
    MATRIX = addPanel("MATRIX", {470, 645, 300, 115}, {60, 50}, true);
    {
        auto* layout = new QHBoxLayout(MATRIX);
        layout->setContentsMargins(3, 3, 10, 10);
        auto* left = new QVBoxLayout;
        Label12 = label(MATRIX, "Label12", QStringLiteral("Matrix"));
        ListBox6 = list(MATRIX, "ListBox6");
        ListBox6->setFixedWidth(90);
        left->addWidget(Label12);
        left->addWidget(ListBox6, 1);
        StringGrid1 = new QTableWidget(MATRIX);
        StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
        StringGrid1->horizontalHeader()->hide();
        StringGrid1->verticalHeader()->hide();
        layout->addLayout(left);
        layout->addWidget(StringGrid1, 1);
        connect(ListBox6, &QListWidget::itemClicked, this, guardSlot([this] { ListBox6Click(); }));
    }

    // Captions (and the three check boxes) drag their panels; a press on any
    // other control brings its panel to the front.
    // Every panel has one at least (the count of temporary objects, the
    // watch's check box and two captions of our own included).
    for (QWidget* control : std::initializer_list<QWidget*>{Label10, Label8, Label5, ms, Label1, Label4,
                                                           Label3, Label7, Label6, Label2, Label11, Label12,
                                                           Label13, NbTempObj, CheckBox4, CheckBox1, CheckBox3,
                                                           CheckBox2})
        if (control)
            forwardMouse(control);
    for (TSizeAndScroolPanel* panel : panels_)
        bringToFrontOnPress(panel);
}

void TTKalDebForm::layOutForTheScreen()
{
    // Nothing stored: the window opens as large as its shown panels need,
    // within the screen, the panels scaled down where the screen is smaller.
    const QScreen* screen = QGuiApplication::screenAt(geometry().center());
    // screenAt gives null when the window's centre lies on no screen. The primary screen then
    // stands in, and with none at all the geometry stays as the constructor set it.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame is not known before the window is shown: allow for a usual one.
    const QSize frame(16, 40);
    std::vector<QRect> places;
    std::vector<QSize> minimums;
    std::vector<bool> shown;
    for (const TSizeAndScroolPanel* panel : panels_) {
        places.push_back(panel->ChosenGeometry());
        minimums.push_back(panel->minimumSize());
        // The window is not shown yet at this point, so isVisible would be false for every panel;
        // isHidden tells which ones were hidden on purpose.
        shown.push_back(!panel->isHidden());
    }
    const PanelGeometry::ScaledLayout layout =
        PanelGeometry::ScaledToRoom(places, minimums, shown, available.size() - frame, 5);
    const QSize client = layout.client.boundedTo(available.size() - frame);
    QPoint at = pos();
    // right() is the last pixel inside, hence the + 1. On a screen from 0 to 1919 with a client
    // width of 1195, the largest x is 1920 - 16 - 1195 = 709, so the default 238 stays. The inner
    // max keeps the upper bound from falling below the lower one, which std::clamp requires.
    at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() + 1 - frame.width() - client.width())));
    at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - frame.height() - client.height())));
    setGeometry(QRect(at, client));
    // The places come back in the order they were pushed, which is that of panels_.
    for (size_t i = 0; i < panels_.size(); ++i)
        panels_[i]->SetChosenGeometry(layout.places[i]);
}

QWidget* TTKalDebForm::GrabPlace(const TSizeAndScroolPanel* panel) const
{
    // The widest one: an empty label (the run time) is hard to hit.
    QWidget* best = nullptr;
    // Looks at direct children of the panel that are not hidden. The first of equally wide ones
    // wins, and a panel without such a control gives null.
    for (QWidget* control : forwarders_)
        if (control->parentWidget() == panel && !control->isHidden() && (!best || control->width() > best->width()))
            best = control;
    return best;
}

void TTKalDebForm::forwardMouse(QWidget* control)
{
    // Membership in this list is what makes eventFilter drag the panel; a control that has just
    // the filter raises it instead.
    forwarders_.push_back(control);
    control->installEventFilter(this);
}

void TTKalDebForm::bringToFrontOnPress(QWidget* panel)
{
    // The search goes through all levels, so it also reaches the viewports inside lists and memos,
    // which are the widgets that receive the mouse presses. Children created later, such as the
    // map labels, get no filter.
    for (QWidget* child : panel->findChildren<QWidget*>()) {
        if (std::find(forwarders_.begin(), forwarders_.end(), child) == forwarders_.end())
            child->installEventFilter(this);
    }
}

bool TTKalDebForm::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    auto* control = qobject_cast<QWidget*>(watched);
    TSizeAndScroolPanel* panel = nullptr;
    // Climbs from the control to the nearest panel around it, because a viewport's direct parent
    // is the list or memo and not the panel.
    for (QWidget* w = control; w && !panel; w = w->parentWidget())
        panel = qobject_cast<TSizeAndScroolPanel*>(w);
    if (!control || !panel)
        return QWidget::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    const bool forwarding = std::find(forwarders_.begin(), forwarders_.end(), control) != forwarders_.end();
    if (!forwarding) {
        // The press brings the panel forward and then goes on to the control, so buttons, lists
        // and memos work as usual.
        if (type == QEvent::MouseButtonPress)
            panel->raise();
        return QWidget::eventFilter(watched, event);
    }
    // The position is relative to the control, not to the panel; press, move and release all use
    // it that way.
    const QPoint at = mouse->position().toPoint();
    if (type == QEvent::MouseButtonPress)
        panel->PanelPress(mouse->button(), at);
    else if (type == QEvent::MouseMove)
        panel->PanelMove(at);
    else
        panel->PanelRelease(mouse->button(), at);
    // Captions only drag; the check boxes still toggle.
    return qobject_cast<QLabel*>(control) != nullptr;
}

void TTKalDebForm::createMapLabels()
{
    for (int i = 0; i < 10; ++i) {
        auto* l = new QLabel(Memory_Map);
        l->setObjectName(QStringLiteral("MapLabel%1").arg(i + 1));
        QPalette palette = l->palette();
        // Region i begins at boundary i + 1, where the bar segment with colour i + 1 starts; index
        // 0 belongs to the segment before the first region and has no label.
        palette.setColor(QPalette::WindowText, MapColours[i + 1]);
        l->setPalette(palette);
        l->setFont(courier());
        MapLabels[size_t(i)] = l;
    }
}

void TTKalDebForm::buildPanelMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QStringList important;
    for (TSizeAndScroolPanel* panel : panels_) {
        QAction* item = PopupMenu1->addAction(panel->objectName());
        item->setCheckable(true);
        // TogglePanel: invert the mark and show or hide the panel with it.
        connect(item, &QAction::triggered, this, [panel](bool checked) {
            // Qt has already flipped the mark when triggered arrives, so checked is the new state
            // and can be applied directly.
            panel->setVisible(checked);
            if (checked)
                panel->raise();
        });
        important << panel->objectName();
    }
    // The marks are read afresh each time the menu opens, since a panel may also have been shown
    // or hidden by other means, such as a restored layout.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
        const QList<QAction*> items = PopupMenu1->actions();
        for (qsizetype i = 0; i < items.size() && i < qsizetype(panels_.size()); ++i)
            items[i]->setChecked(!panels_[size_t(i)]->isHidden());
    });
    WindowPosSave1->setImportantComponents(important);
}

void TTKalDebForm::contextMenuEvent(QContextMenuEvent* event)
{
    PopupMenu1->popup(event->globalPos());
}

void TTKalDebForm::UpdatePrologTable()
{
    // UpdateStack and UpdateHome read the DOBINT and DORRP prologs straight from this table, so
    // they see reloaded symbols at their next run.
    InitPrologTable(prologTable_);
    decompiler_.reset();   // it keeps what it found in the old table
}

// --- reading memory -------------------------------------------------------------

TReadAddrFn TTKalDebForm::reader() const
{
    // Debugger is looked up at each read and not captured, so the function stays usable when the
    // debugger comes or goes. Without one it reads 0, a value the stack walks take as the end.
    return [](quint32 address) -> quint32 {
        return Debugger ? quint32(Debugger->ReadAddress(int32_t(address & 0xFFFFF))) & 0xFFFFF : 0;
    };
}

TKalDecompiler& TTKalDebForm::decompiler()
{
    // Built on first use and then kept from one refresh to the next. UpdatePrologTable destroys
    // it, so don't hold the returned reference across a reload of the symbols.
    if (!decompiler_)
        decompiler_ = std::make_unique<TKalDecompiler>(prologTable_, [](quint8* buffer, quint32 address, int count) {
            // Without a back-end nothing is written: the nibbles read as 0.
            if (Debugger)
                Debugger->ReadMemory(buffer, int32_t(address & 0xFFFFF), count);
        });
    return *decompiler_;
}

QByteArray TTKalDebForm::objectText(uint32_t& address, bool withHandlers)
{
    quint32 at = address & 0xFFFFF;
    TKalDecompiler& d = decompiler();
    if (withHandlers)
        d.SetDumpHandlers([this](const QByteArray& hex) { return AddGrob(hex); },
                          [this](const QByteArray& hex) { return AddArray(hex); });
    else
        d.SetDumpHandlers({}, {});
    // Within a TRefreshBudget scope this is the budget shared by the whole refresh; the end of the
    // outermost scope sets it back to null.
    QByteArray text = d.Decompile(at, refreshBudget_);
    address = at;
    return text;
}

KalWalk::TObjectText TTKalDebForm::textWalker(bool withHandlers)
{
    return [this, withHandlers](uint32_t& address) { return objectText(address, withHandlers); };
}

bool TTKalDebForm::panelShown(const QWidget* panel)
{
    // Asks about the panel's own state. isVisible would also be false while the window itself is
    // not shown, and the panels would then stay empty.
    return !panel->isHidden();
}

// --- stops and refreshes --------------------------------------------------------

bool TTKalDebForm::event(QEvent* event)
{
    if (event->type() == DebuggerStopEvent) {
        runGuarded([this] { WMDebuggerStop(); });
        return true;
    }
    return QWidget::event(event);
}

void TTKalDebForm::WMDebuggerStop()
{
    if (!Debugger)
        return;
    // noteWhenAsleep compares this count with an earlier one to learn whether a stop has come
    // since.
    ++stops_;
    const TCpuRegisterBlock registers = Debugger->Registers();
    // D0 is already one cell past the element about to run: with D0 at 80105, IP is 80100.
    IP = (registers.D0 - 5) & 0xFFFFF;
    DataSP = registers.D1;
    ReturnSP = uint32_t(registers.B & 0xFFFFF);
    // Must come before RefreshAll, which moves IP past the next object.
    Debugger->ShowAddress(int32_t(IP));
    RefreshAll();
    // RefreshAll has just put the next object's text into Memo2 and left IP behind that object, so
    // this call depends on both and can't be moved ahead of it. The exclusion list is read from
    // the memo, so edits count without being saved.
    Debugger->SetKalStepOverTarget(
        KalStepping::StepOverTarget(Memo2->toPlainText(), KalStepping::ExclusionLines(Memo5->toPlainText()), IP));
    // A run time only for a run that began at a stop: before the first one
    // there is nothing to count from.
    ms->setText(Debugger->LastRunFromStop() ? KalStepping::MsText(Debugger->LastRunCycles()) : QString());
    // Set last: when something above throws, this line is not reached.
    atKalStop_ = true;
}

void TTKalDebForm::Button5Click()
{
    const int32_t r = symbolAddress("RSKTOP");
    if (r == -1)
        return;
    const TReadAddrFn read = reader();
    // A redraw takes the pointers from memory cells and not from the CPU registers: the return
    // stack at the symbol's address, the data stack 5 nibbles after it, IP 60 nibbles after it. IP
    // is used as read, without the step back of 5 that a stop needs.
    ReturnSP = read(uint32_t(r));
    IP = read(uint32_t(r + 60));
    DataSP = read(uint32_t(r + 5));
    ms->clear();
    RefreshAll();
}

void TTKalDebForm::RefreshAll()
{
    // Held until the function ends. The Update methods open scopes of their own, which join this
    // one here and open a fresh budget when such a method is called alone.
    const KalWalk::TRefreshBudget budget(refreshBudget_);
    ClearObjectLists();
    BringForward(*this, WindowFocus::Leave);
    IP &= 0xFFFFF;
    DataSP &= 0xFFFFF;
    ReturnSP &= 0xFFFFF;
    Label4->setText(QStringLiteral("D0=") + KalWalk::Hex5(IP));
    // Moves IP on to the address after the next object; the D0 label above therefore has to be
    // written first.
    const QByteArray next = objectText(IP, true);
    Memo2->setPlainText(QString::fromLatin1(next));
    if (Debugger) {
        // Drops the target of the stop before; after a stop, WMDebuggerStop sets the new one once
        // this refresh is done.
        Debugger->SetKalStepOverTarget(0);
        const TCpuRegisterBlock registers = Debugger->Registers();
        Label9->setText(QString::number(registers.V1) + QLatin1Char(' ') + QString::number(registers.V2));
    }
    UpdateReturnStack();
    UpdateStack();
    UpdateVirtualStack();
    UpdateLastInstructions();
    UpdateLocals();
    UpdateMemoryMap();
}

void TTKalDebForm::ClearObjectLists()
{
    grobs_.clear();
    ListBox1->clear();
    ListBox6->clear();
    arrays_.clear();
}

void TTKalDebForm::ClearAll()
{
    // Empties the texts that are out of date once the program runs. The bitmap and matrix lists
    // stay, since their bytes are copies held in grobs_ and arrays_ and can still be looked at.
    Memo4->clear();
    ListBox2->clear();
    ListBox5->clear();
    Memo2->clear();
    ListBox4->clear();
    ListBox3->clear();
}

void TTKalDebForm::UpdateReturnStack()
{
    const KalWalk::TRefreshBudget budget(refreshBudget_);
    // A hidden panel is skipped before its list is cleared. When it is shown again it has its old
    // content until the next refresh; the other Update methods that test panelShown behave alike.
    if (!panelShown(Return_Stack))
        return;
    ListBox2->clear();
    ListBox2->addItems(KalWalk::ReturnStackLines(ReturnSP, reader(), textWalker(true)));
}

void TTKalDebForm::UpdateStack()
{
    const KalWalk::TRefreshBudget budget(refreshBudget_);
    if (!panelShown(Kal_Stack))
        return;
    const QStringList lines = KalWalk::DataStackLines(
        DataSP, SpinEdit1->value(), reader(), textWalker(true),
        [](uint32_t address) { return Symbols.NameOfCpuAddress(int32_t(address)); }, prologTable_[piDOBINT]);
    Memo4->setPlainText(lines.join(QLatin1Char('\n')));
    // Level 1 is the last line, so the view goes to the end; the second move returns to the start
    // of that line, or a long text would scroll the view to the right.
    Memo4->moveCursor(QTextCursor::End);
    Memo4->moveCursor(QTextCursor::StartOfLine);
    Memo4->ensureCursorVisible();
}

void TTKalDebForm::UpdateVirtualStack()
{
    const KalWalk::TRefreshBudget budget(refreshBudget_);
    const int32_t vstack = symbolAddress("VSTACK");
    if (vstack == -1 || !panelShown(Virtual_Stack))
        return;
    ListBox3->clear();
    ListBox3->addItems(KalWalk::VirtualStackLines(uint32_t(vstack), reader(), textWalker(true)));
}

void TTKalDebForm::UpdateLastInstructions()
{
    if (!panelShown(Last_Instructions) || !Debugger)
        return;
    std::array<int32_t, TKalHistory::Size> history{};
    Debugger->GetKalHistory(history);
    ListBox5->clear();
    ListBox5->addItems(KalWalk::LastInstructionLines(history));
}

void TTKalDebForm::UpdateLocals()
{
    const KalWalk::TRefreshBudget budget(refreshBudget_);
    const int32_t tempenv = symbolAddress("TEMPENV");
    if (tempenv == -1 || !panelShown(Local_Variables))
        return;
    ListBox4->clear();
    ListBox4->addItems(KalWalk::LocalsLines(uint32_t(tempenv), reader(), textWalker(true)));
}

void TTKalDebForm::UpdateMemoryMap()
{
    const int32_t tempob = symbolAddress("TEMPOB");
    // Memory_Map is connected to this method before createMapLabels has run, so a resize in
    // between finds no labels yet.
    if (tempob == -1 || !MapLabels[0])
        return;
    const std::array<QString, 10> legend = KalWalk::MemoryMapLegend(uint32_t(tempob), reader());
    const int width = Memory_Map->contentsRect().width();
    for (size_t i = 0; i < 10; ++i) {
        QLabel* l = MapLabels[i];
        l->setText(legend[i]);
        l->adjustSize();
        // A label starts at its region's boundary but is moved left when it would run over the
        // right edge. The max below keeps it at 0 or more in a narrow panel. Each label sits one
        // row lower than the last: with a height of 17, the third one is at y = 44.
        const int left = std::min(KalWalk::MapSegmentX(width, int(i) + 1), width - l->width() - 1);
        l->move(std::max(left, 0), l->height() * int(i) + 10);
        l->show();
    }
    Memory_Map->update();
}

void TTKalDebForm::paintMemoryMap(QPainter& painter)
{
    const int width = Memory_Map->contentsRect().width();
    painter.save();
    for (int i = 0; i <= 10; ++i) {
        // The same function places the labels in UpdateMemoryMap, so both must use the same width
        // for bars and labels to line up.
        const int x0 = KalWalk::MapSegmentX(width, i);
        const int x1 = KalWalk::MapSegmentX(width, i + 1);
        painter.setPen(Qt::black);
        painter.setBrush(MapColours[i]);
        painter.drawRect(QRect(QPoint(x0, 1), QPoint(x1, 5)));
        // Segment i ends where region i begins, so the line at x1 joins the bar to that region's
        // label. The eleventh segment has no label after it, hence i < 10.
        if (i < 10 && MapLabels[size_t(i)] && !MapLabels[size_t(i)]->text().isEmpty())
            painter.drawLine(x1, MapLabels[size_t(i)]->y(), x1, 0);
    }
    painter.restore();
}

// --- grobs and arrays -------------------------------------------------------------

QByteArray TTKalDebForm::AddGrob(const QByteArray& hex)
{
    grobs_ << hex;
    // The size after appending, so numbers count from 1, and object n is found in row n - 1 of the
    // list.
    const int n = int(grobs_.size());
    ListBox1->addItem(GrobListLine(n, hex));
    return QByteArray::number(n);
}

QByteArray TTKalDebForm::AddArray(const QByteArray& hex)
{
    arrays_ << hex;
    const int n = int(arrays_.size());
    // ListBox6Click looks up the same five digits again, so the list line and the grid work with
    // the same name.
    const QByteArray name = Symbols.NameOfCpuAddress(int32_t(HexDigitsValue(hex, 11, 5)));
    ListBox6->addItem(ArrayListLine(n, hex, name));
    return QByteArray::number(n);
}

void TTKalDebForm::ListBox1Click()
{
    const int row = ListBox1->currentRow();
    // currentRow is -1 when no row is current; the upper bound guards the index into grobs_.
    if (row < 0 || row >= grobs_.size())
        return;
    const QByteArray& hex = grobs_[row];
    const TGrobPicture picture = GrobToImage(hex);
    if (picture.image.isNull()) {
        // The order matters: a label shows either a picture or a text, and setting the pixmap
        // after the text would wipe the message.
        Image1->setPixmap(QPixmap());
        Image1->setText(picture.error);
        return;
    }
    const int width = int(HexDigitsValue(hex, 16, 5));
    const int height = int(HexDigitsValue(hex, 11, 5));
    // Makes room for the picture at about twice its size: 131 by 64 pixels gives a panel of 344 by
    // 145. The panel's own minimum size still applies to small pictures.
    BITMAPS->resize(width * 2 + 82, height * 2 + 17);
    Image1->setPixmap(QPixmap::fromImage(picture.image));
}

void TTKalDebForm::ListBox6Click()
{
    const int row = ListBox6->currentRow();
    if (row < 0 || row >= arrays_.size())
        return;
    const QByteArray& hex = arrays_[row];
    const QByteArray name = Symbols.NameOfCpuAddress(int32_t(HexDigitsValue(hex, 11, 5)));
    const TArrayGrid grid = ArrayToGrid(hex, name);
    // Deletes the items but keeps the row and column counts, which is why both branches below set
    // them.
    StringGrid1->clear();
    if (!grid.error.isEmpty()) {
        StringGrid1->setColumnCount(1);
        StringGrid1->setRowCount(1);
        StringGrid1->setItem(0, 0, new QTableWidgetItem(grid.error));
        return;
    }
    // Row 0 and column 0 carry the numbers, because the table's own headers are hidden; hence one
    // more of each.
    StringGrid1->setColumnCount(grid.columns + 1);
    StringGrid1->setRowCount(grid.rows + 1);
    for (int c = 1; c <= grid.columns; ++c)
        StringGrid1->setItem(0, c, new QTableWidgetItem(QString::number(c)));
    for (int r = 1; r <= grid.rows; ++r)
        StringGrid1->setItem(r, 0, new QTableWidgetItem(QString::number(r)));
    // The cells are stored row by row: with 3 columns, r = 1 and c = 2 is cell 5, which goes to
    // row 2, column 3 of the table.
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.columns; ++c)
            StringGrid1->setItem(r + 1, c + 1, new QTableWidgetItem(grid.cells[r * grid.columns + c]));
    StringGrid1->resizeColumnsToContents();
}

// --- lists ---------------------------------------------------------------------------

void TTKalDebForm::ListBox2Click(QListWidget* list)
{
    const QListWidgetItem* item = list->currentItem();
    if (!item || !Debugger)
        return;
    // Serves several lists whose lines have the address as the second word: "3: 0312B SEMI" gives
    // 0312B. A block heading such as "---==Block: 5==---" gives "5==---", which is no hex number,
    // so the click does nothing.
    const QStringList words = item->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return;
    QString word = words[1];
    // The virtual stack writes a colon right after the address.
    if (word.endsWith(QLatin1Char(':')))
        word.chop(1);
    bool ok = false;
    const qint64 address = word.toLongLong(&ok, 16);
    if (ok)
        Debugger->ShowAddress(int32_t(address));
}

void TTKalDebForm::Button9Click()
{
    const int32_t tempob = symbolAddress("TEMPOB");
    if (tempob == -1)
        return;
    Memo7->clear();
    Memo8->clear();
    TempObjsList->clear();
    // The scan runs without handlers; with them, each graphics object and array in the temporary
    // area would be added to the bitmap and matrix lists.
    const KalWalk::TTempObjectScan scan =
        KalWalk::ScanTempObjects(uint32_t(tempob), reader(), textWalker(false), [this](int count) {
            NbTempObj->setText(QString::number(count));
            // Lets the count be painted during a long scan. User input is held back, so a second
            // click can't start another scan inside this one.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    TempObjsList->addItems(scan.lines);
    // Objects found before an error are still listed, and the reason stands behind their number,
    // as in "12 (bad link 0 at 80123)".
    NbTempObj->setText(scan.error.isEmpty() ? QString::number(scan.count)
                                            : QString::number(scan.count) + QStringLiteral(" (") + scan.error
                           + QLatin1Char(')'));
}

void TTKalDebForm::TempObjsListClick()
{
    const QListWidgetItem* item = TempObjsList->currentItem();
    Memo7->clear();
    Memo8->clear();
    if (!item)
        return;
    bool ok = false;
    const uint32_t a = item->text().left(5).toUInt(&ok, 16);
    if (!ok)
        return;
    // The line starts with the address of the nibble in front of the object, so the object itself
    // is one further on.
    const uint32_t start = (a + 1) & 0xFFFFF;
    uint32_t end = start;
    // Has to run before the dump below: it moves end past the object, and the dump stops there.
    Memo7->setPlainText(QString::fromLatin1(objectText(end, false)));
    Memo8->setPlainText(KalWalk::NibbleDump(start, end, reader()).join(QLatin1Char('\n')));
}

void TTKalDebForm::Button7Click()
{
    UpdateHome();
}

namespace {
void fillTree(QTreeWidgetItem* item, const KalWalk::TDirNode& node)
{
    item->setText(0, node.text);
    // Stored as a signed 64-bit value so that the -1 of a directory node survives; ListBox4Click
    // tests for it.
    item->setData(0, Qt::UserRole, qlonglong(node.address));
    for (const KalWalk::TDirNode& child : node.children)
        fillTree(new QTreeWidgetItem(item), child);
}
} // namespace

void TTKalDebForm::UpdateHome()
{
    const int32_t userob = symbolAddress("USEROB");
    if (!panelShown(Home_Directory) || userob == -1)
        return;
    // Cleared before the walk, so when no home directory is found the tree stays empty instead of
    // showing an old one.
    TreeView1->clear();
    Memo9->clear();
    KalWalk::TDirNode root;
    if (!KalWalk::HomeTree(uint32_t(userob), reader(), prologTable_[piDORRP], root))
        return;
    auto* item = new QTreeWidgetItem(TreeView1);
    fillTree(item, root);
    TreeView1->expandAll();
}

void TTKalDebForm::ListBox4Click()
{
    const QTreeWidgetItem* item = TreeView1->currentItem();
    if (!item)
        return;
    const qlonglong address = item->data(0, Qt::UserRole).toLongLong();
    if (address == -1)
        return;
    uint32_t at = uint32_t(address);
    // Runs with handlers and without clearing the lists, so graphics objects and arrays inside the
    // clicked object are added behind those of the last refresh.
    Memo9->setPlainText(QString::fromLatin1(objectText(at, true)));
}

// --- control ---------------------------------------------------------------------------

void TTKalDebForm::resume()
{
    // Does not start anything; it just withdraws the permission to change registers. The callers
    // run it before they call the debugger, so that a stop arriving at once is not overwritten
    // afterwards.
    atKalStop_ = false;
}

void TTKalDebForm::Button1Click()
{
    resume();
    if (Debugger)
        Debugger->KalStep();
    noteWhenAsleep();
}

void TTKalDebForm::Button4Click()
{
    resume();
    if (Debugger)
        Debugger->KalStepOver();
    noteWhenAsleep();
}

void TTKalDebForm::noteWhenAsleep()
{
    // A step at the idle loop's SHUTDN does nothing until a key wakes the
    // calculator: when no stop has come a moment later, say so.
    const int stopsBefore = stops_;
    // With this as the context object, Qt drops the timer when the window is destroyed, so the
    // lambda can't run on a dead window. The count is captured by value, to be compared with
    // stops_ 300 ms later.
    QTimer::singleShot(300, this, guardSlot([this, stopsBefore] {
        if (stops_ == stopsBefore && Debugger && Debugger->AsleepInShutdn())
            Memo2->setPlainText(
                QStringLiteral("The calculator sleeps in SHUTDN: the step waits until a key (or ON) wakes it."));
    }));
}

void TTKalDebForm::Button2Click()
{
    resume();
    if (Debugger)
        Debugger->KalRun();
    // The stack and object texts describe the stop that has just been left, so they are emptied
    // and not kept on view while the program changes memory.
    ClearAll();
}

void TTKalDebForm::Button3Click()
{
    // Requests a stop and runs nothing, so atKalStop_ is left as it is; WMDebuggerStop sets it
    // when the stop arrives.
    if (Debugger)
        Debugger->KalBreak();
}

void TTKalDebForm::closeEvent(QCloseEvent* event)
{
    // Closing the window acts like Continue, so the calculator is not left waiting at a stop whose
    // controls are gone.
    runGuarded([this] { Button2Click(); });
    QWidget::closeEvent(event);
}

void TTKalDebForm::Button6Click()
{
    // Needed only to keep the list for a later session; the current one already works from the
    // memo.
    KalStepping::SaveStepOverList(Memo5->toPlainText());
}

void TTKalDebForm::ExecuteEntry()
{
    const int32_t tagged = Symbols.AddressOf(Edit1->text().toLatin1());
    // The emulator waits in the KAL hook only at a KAL stop; anywhere else the
    // registers belong to a running program.
    const bool atStop = atKalStop_ && Debugger && Debugger->Backend() && !Debugger->Backend()->Stopped()
        && !Debugger->KalFreeRun() && Debugger->KalRunTo() == -1;
    // An unknown name and a wrong moment are refused alike, with a beep and before a register is
    // read or changed.
    if (tagged == -1 || !atStop) {
        QApplication::beep();
        return;
    }
    const TCpuRegisterBlock registers = Debugger->Registers();
    // The symbol's address is turned into a CPU address with the banks given by V1 and V2 at this
    // stop. An empty result means it can't be reached that way, and nothing is executed.
    const std::optional<uint32_t> entry = CpuAddressWithBanks(tagged, registers.V1, registers.V2);
    if (!entry) {
        QApplication::beep();
        return;
    }
    // The object's first word is the address of the code that runs it, which becomes PC.
    const uint32_t code = uint32_t(Debugger->ReadAddress(int32_t(*entry))) & 0xFFFFF;
    // For an entry at 03188 whose first word is 0318D, the low digits of A become 03188 and PC
    // becomes 0318D. D0 goes back by 5, so the element that was next is still waiting after the
    // entry.
    Debugger->SetRegisters(KalStepping::ExecuteEntryRegisters(registers, *entry, code));
    Edit1->selectAll();
    resume();
    // A single step and not a run, and it must follow SetRegisters, since it starts from the
    // registers just written.
    Debugger->KalStep();
}

// --- memory watch -------------------------------------------------------------------------

void TTKalDebForm::WatchAddressEntered()
{
    // Both Enter and leaving the field end up here, so an unchanged text is skipped. Without a
    // debugger the text is not remembered either, and the same entry is still taken later.
    if (!Debugger || HexaEdit1->text() == watchAddressText_)
        return;
    watchAddressText_ = HexaEdit1->text();
    Debugger->SetWatchAddress(Symbols.EvalAddress(watchAddressText_));
}

void TTKalDebForm::WatchValueEntered()
{
    if (!Debugger || HexaEdit2->text() == watchValueText_)
        return;
    watchValueText_ = HexaEdit2->text();
    Debugger->SetWatchValue(nibblesOf(HexaEdit2));
    // A new value compares every bit until a narrower mask is typed.
    HexaEdit3->setText(QString(watchValueText_.size(), QLatin1Char('F')));
    // setText does not emit editingFinished, so the new mask has to be sent from here. Remembering
    // its text keeps WatchMaskEntered from sending it again when the field is left. A value of
    // "1A3" gives the mask "FFF".
    watchMaskText_ = HexaEdit3->text();
    Debugger->SetWatchMask(nibblesOf(HexaEdit3));
}

void TTKalDebForm::WatchMaskEntered()
{
    if (!Debugger || HexaEdit3->text() == watchMaskText_)
        return;
    // The mask holds until another value is entered, which replaces it with one of all F; a
    // narrower mask is therefore typed after the value.
    watchMaskText_ = HexaEdit3->text();
    Debugger->SetWatchMask(nibblesOf(HexaEdit3));
}
