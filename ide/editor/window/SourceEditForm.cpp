/*
 * Runs the source editor window: one editor control serves all tabs, over a list of file records
 * whose indexes match those of the tabs. TabControl1Changing stores the editor's state in the
 * record of the shown tab, and TabControl1Change puts the current tab's document into the editor.
 * Code that reads a record's text or modified flag must store first, because the record lags
 * behind the editor. Tab 0 is the scratch text and cannot be closed. The debugger and the
 * toolchain call in with addresses and messages; breakpoints go out to the debugger and come back
 * as marks.
 */
#include "SourceEditForm.h"

#include "AutoComplete.h"
#include "EditorControl.h"
#include "EditorOptions.h"
#include "EditorServices.h"
#include "Errors.h"
#include "FileUtils.h"
#include "FindReplaceDialog.h"
#include "InformEditFullPageEdit.h"
#include "Latin1Entry.h"
#include "Prompt.h"
#include "Settings.h"
#include "SlotGuard.h"
#include "SourcePrinter.h"
#include "SourceScans.h"
#include "UDebugger.h"
#include "Utils.h"
#include "lrworking.h"
#include "raCheckBrackets.h"
#include "ToolchainLibrary.h"
#include "windowsPosSave.h"
#include "WindowForward.h"
#include "WrappedLine.h"

#include <algorithm>

#include <Qsci/qscidocument.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

// The tool callbacks reach the window through this pointer; the destructor clears it when it still
// names the window going away.
TSourceLevelForm* SourceLevelForm = nullptr;

namespace {
// The stored editor settings are read once, at the first show of the window.
bool FirstShow = true;

// At this interval the timer refreshes the status bar and checks whether the stop behind the
// current-line mark has ended.
constexpr int kStatusIntervalMs = 250;
// How long a note keeps the status panels hidden.
constexpr int kNoteMs = 6000;
const QString ModifiedSuffix = QStringLiteral(" (modified)");
// The message pane's height, as the user left it.
const QString kFormKey = QStringLiteral("SourceLevelForm");
const QString kMessagePaneHeight = QStringLiteral("MessagePaneHeight");
// On a first run the pane shows this many lines.
constexpr int kMessagePaneRows = 8;

// Pads to six digits: 0x1A2B gives "001A2B". A negative value shows its two's-complement bits, so
// -1 gives "FFFFFFFF", wider than six.
QString hex6(qint32 value)
{
    return QStringLiteral("%1").arg(static_cast<quint32>(value), 6, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// The order counts: FormCreate uses the editor, the options page and the timer that createControls
// makes, and it restores the saved position over the geometry set just before.
TSourceLevelForm::TSourceLevelForm(QWidget* parent) : QMainWindow(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("SourceLevelForm"));
    setWindowTitle(QString::fromLatin1(ScratchName));
    WindowPosSave1 = new TWindowPosSave(this);
    WindowPosSave1->setObjectName(QStringLiteral("WindowPosSave1"));
    WindowPosSave1->setMainKey(QStringLiteral("debugger"));
    createControls();
    createMenus();
    setGeometry(268, 83, 647, 614);
    FormCreate();
}

// The debugger's callbacks capture this window, so they are taken away before it goes; a later
// call would reach a destroyed object.
TSourceLevelForm::~TSourceLevelForm()
{
    if (Debugger) {
        Debugger->OnShowAddress = nullptr;
        Debugger->OnBreakpointNote = nullptr;
    }
    if (SourceLevelForm == this)
        SourceLevelForm = nullptr;
}

// Stacks the options page (hidden until Visibles1 shows it), the tab row, and a splitter with the
// editor above the message pane. The shared editor services are installed before the window's own
// key handler, which wraps the one it finds. The tab row is connected last, so adding the first
// tab starts no switch.
void TSourceLevelForm::createControls()
{
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PageControl1 = new TEditorOptionsPage(client);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setMinimumHeight(113);  // and as much as its pages need
    PageControl1->hide();
    layout->addWidget(PageControl1);

    TabControl1 = new QTabBar(client);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    TabControl1->setExpanding(false);
    TabControl1->setDocumentMode(true);
    TabControl1->setFocusPolicy(Qt::NoFocus);
    TabControl1->addTab(QString::fromLatin1(ScratchName));
    TabControl1->setCurrentIndex(0);
    layout->addWidget(TabControl1);

    Splitter1 = new QSplitter(Qt::Vertical, client);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(4);
    // Neither the text nor the pane can be dragged away altogether.
    Splitter1->setChildrenCollapsible(false);
    layout->addWidget(Splitter1, 1);

    znEdit = new TEditorControl(Splitter1);
    znEdit->setObjectName(QStringLiteral("znEdit"));
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(12);
    znEdit->setEditorFont(font);
    znEdit->setGutterVisible(true);
    // The line numbers' margin grows with the number of the last line.
    connect(znEdit, &QsciScintilla::linesChanged, this, [this] { FitLineNumberMargin(*znEdit); });
    znEdit->setEdgeMode(QsciScintilla::EdgeLine);
    znEdit->setEdgeColumn(40);
    // The breakpoint marks sit in a margin of their own beside the line numbers.
    znEdit->setMarginType(1, QsciScintilla::SymbolMargin);
    znEdit->setMarginWidth(1, 14);
    // The current-line marker is left out of this mask, as it is a background for the line and not
    // a symbol for the margin.
    znEdit->setMarginMarkerMask(1, (1 << BreakpointMarker) | (1 << WaitingBreakpointMarker));
    znEdit->markerDefine(QsciScintilla::Circle, BreakpointMarker);
    znEdit->setMarkerBackgroundColor(QColor(0xE0, 0x20, 0x20), BreakpointMarker);
    znEdit->setMarkerForegroundColor(QColor(0x80, 0, 0), BreakpointMarker);
    // A breakpoint that waits for its program: the same circle, hollow.
    znEdit->markerDefine(QsciScintilla::Circle, WaitingBreakpointMarker);
    znEdit->setMarkerBackgroundColor(QColor(0xFF, 0xFF, 0xFF), WaitingBreakpointMarker);
    znEdit->setMarkerForegroundColor(QColor(0xE0, 0x20, 0x20), WaitingBreakpointMarker);
    znEdit->markerDefine(QsciScintilla::Background, CurrentLineMarker);
    znEdit->setMarkerBackgroundColor(QColor(0, 255, 255), CurrentLineMarker);
    InstallEditorServices(*znEdit);
    PageControl1->setEditor(znEdit);
    // The window's own keys come first; what the shared services do with a key follows.
    auto servicesKeyDown = znEdit->onKeyDown;
    // True means the key is used up. The window's handler is asked first, so a Tab it has turned
    // into blanks does not reach the services.
    znEdit->onKeyDown = [this, servicesKeyDown](QKeyEvent* event) {
        return znEditKeyDown(event) || (servicesKeyDown && servicesKeyDown(event));
    };
    // Mouse presses arrive at the viewport, not at the editor widget; eventFilter looks for
    // Ctrl+click there.
    znEdit->viewport()->installEventFilter(this);
    connect(znEdit, &QsciScintilla::textChanged, this, [this] { znEditChange(); });
    connect(znEdit, &TEditorControl::refusedCharacters, this, [this](const QString& characters) {
        note(NotEnteredMessage(characters));
    });
    // A save clears the modified flag without changing the text, so textChanged alone would leave
    // the caption behind.
    connect(znEdit, &QsciScintilla::modificationChanged, this, [this] { znEditChange(); });

    ListBox1 = new QListWidget(Splitter1);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setMinimumHeight(1);
    // A long line (a build's outcome with a full path) wraps instead of hiding behind a scroll bar.
    ListBox1->setWordWrap(true);
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(ListBox1, &QListWidget::itemClicked, this,
            guardSlot([this](QListWidgetItem* item) { ListBox1Click(ListBox1->row(item)); }));
    // The second press of a double click gives the pane the focus again: the
    // double click itself goes to the line once more and hands the keys back.
    connect(ListBox1, &QListWidget::itemDoubleClicked, this,
            guardSlot([this](QListWidgetItem* item) { ListBox1Click(ListBox1->row(item)); }));
    // When the window grows, the extra height goes to the text and the pane keeps its own.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    // A first split, until showEvent restores the stored height.
    Splitter1->setSizes({500, 50});
    // The height the user gives the pane is kept for the next run.
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
        runGuarded([this] {
            SettingsKey(kFormKey).writeInteger(kMessagePaneHeight, Splitter1->sizes().value(1));
        });
    });

    setCentralWidget(client);

    // A note of a command takes the whole bar for a while, as many lines high
    // as it needs to show whole; then the panels come back.
    NoteLabel = new TWrappedLine(this);
    NoteLabel->setObjectName(QStringLiteral("NoteLabel"));
    NoteLabel->hide();
    statusBar()->addWidget(NoteLabel, 1);
    // By index: 0 tells the caret's line, 1 to 3 the start and end of the module and the address
    // last shown, 4 the address that belongs to the caret's line.
    for (size_t i = 0; i < StatusPanels.size(); ++i) {
        auto* panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setMinimumWidth(100);
        statusBar()->addWidget(panel);
        StatusPanels[i] = panel;
    }
    noteTimer_ = new QTimer(this);
    noteTimer_->setObjectName(QStringLiteral("NoteTimer"));
    noteTimer_->setSingleShot(true);
    noteTimer_->setInterval(kNoteMs);
    connect(noteTimer_, &QTimer::timeout, this, [this] { endNote(); });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kStatusIntervalMs);
    connect(Timer1, &QTimer::timeout, this, guardSlot([this] {
                UpdateStatusBar();
                dropMarkOfEndedStop();
            }));

    znFindReplaceDialog1 = new TFindReplaceDialog(znEdit, this);

    // Handles a click on a tab and CycleTab. Switches made by the code set switching_ and run both
    // steps themselves. When the signal arrives the tab row already has its new index, so
    // TabControl1Changing goes by shownIndex_, which still names the old tab.
    connect(TabControl1, &QTabBar::currentChanged, this, guardSlot([this](int index) {
                if (switching_ || index == shownIndex_)
                    return;
                TabControl1Changing();
                TabControl1Change();
            }));
}

// Makes a named action whose handler runs behind guardSlot; an empty handler connects nothing. An
// action's shortcut works only while the action belongs to a widget, so one without a menu is
// added to the window itself.
QAction* TSourceLevelForm::addItem(QMenu* menu, const char* name, const QString& caption,
                                   const QKeySequence& shortcut, std::function<void()> handler)
{
    auto* item = new QAction(caption, this);
    item->setObjectName(QString::fromLatin1(name));
    item->setShortcut(shortcut);
    // The window's keys act wherever the focus is inside it.
    item->setShortcutContext(Qt::WindowShortcut);
    if (handler)
        connect(item, &QAction::triggered, this, guardSlot(std::move(handler)));
    if (menu)
        menu->addAction(item);
    else
        addAction(item);
    return item;
}

// Actions added without a menu still get their keys through the window: stepping and the tab keys
// have no visible entry, while InformEdit1 sits on the menu bar itself.
void TSourceLevelForm::createMenus()
{
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    Save1 = addItem(file, "Save1", QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S), [this] { Save1Click(); });
    Open1 = addItem(file, "Open1", QStringLiteral("Open"), QKeySequence(Qt::CTRL | Qt::Key_O), [this] { Open1Click(); });
    SaveAll1 = addItem(file, "SaveAll1", QStringLiteral("Save All"), QKeySequence(Qt::CTRL | Qt::Key_L),
                       [this] { SaveAll1Click(); });
    Close1 = addItem(file, "Close", QStringLiteral("Close"), QKeySequence(Qt::CTRL | Qt::Key_F4), [this] { CloseClick(); });
    New1 = addItem(file, "New1", QStringLiteral("New"), QKeySequence(Qt::CTRL | Qt::Key_N), {});
    Addfiletoproject1 = addItem(file, "Addfiletoproject1", QStringLiteral("Add to project"), {},
                                [this] { Addfiletoproject1Click(); });
    Print1 = addItem(file, "Print1", QStringLiteral("Print"), {}, [this] { Print(); });

    QMenu* find = bar->addMenu(QStringLiteral("Find"));
    Find2 = addItem(find, "Find2", QStringLiteral("Find"), QKeySequence(Qt::CTRL | Qt::Key_F), [this] { Find2Click(); });
    Replace1 = addItem(find, "Replace1", QStringLiteral("Replace"), QKeySequence(Qt::CTRL | Qt::Key_R),
                       [this] { Replace1Click(); });
    ReplaceAll1 = addItem(find, "ReplaceAll1", QStringLiteral("Replace All"), QKeySequence(Qt::CTRL | Qt::Key_F3),
                          [this] { ReplaceAll1Click(); });
    Next1 = addItem(find, "Next1", QStringLiteral("Next"), QKeySequence(Qt::Key_F3), [this] { Next1Click(); });
    Labels1 = addItem(find, "Labels1", QStringLiteral("Labels"), QKeySequence(Qt::CTRL | Qt::Key_G),
                      [this] { Labels1Click(); });
    Back1 = addItem(find, "Back1", QStringLiteral("Back"), QKeySequence(Qt::CTRL | Qt::Key_U), [this] { Back1Click(); });
    Findbracket1 = addItem(find, "Findbracket1", QStringLiteral("Find bracket"), QKeySequence(Qt::ALT | Qt::Key_B),
                           [this] { Findbracket1Click(); });

    QMenu* breakpoints = bar->addMenu(QStringLiteral("Breakpoints"));
    AsmBreak1 = addItem(breakpoints, "AsmBreak1", QStringLiteral("Asm Break"), QKeySequence(Qt::Key_F5),
                        [this] { AsmBreak1Click(); });
    KalBreak1 = addItem(breakpoints, "KalBreak1", QStringLiteral("Kal Break"), QKeySequence(Qt::Key_F6),
                        [this] { KalBreak1Click(); });

    QMenu* attributes = bar->addMenu(QStringLiteral("Attributes"));
    Visibles1 = addItem(attributes, "Visibles1", QStringLiteral("Visibles?"), {}, [this] { Visibles1Click(); });
    Visibles1->setCheckable(true);

    QMenu* compilation = bar->addMenu(QStringLiteral("Compilation"));
    Errors1 = addItem(compilation, "Errors1", QStringLiteral("Errors"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R),
                      [this] { Errors1Click(); });
    Built1 = addItem(compilation, "Built1", QStringLiteral("Built current file"), QKeySequence(Qt::CTRL | Qt::Key_F9),
                     [this] { Built1Click(); });
    CompileAll1 = addItem(compilation, "CompileAll1", QStringLiteral("Build project"), QKeySequence(Qt::Key_F9),
                          [this] { CompileAll1Click(); });
    Sumary1 = addItem(compilation, "Sumary1", QStringLiteral("Summary"), {}, [this] { Sumary1Click(); });

    InformEdit1 = addItem(nullptr, "InformEdit1", QStringLiteral("InformEdit"), {}, [this] {
        if (onShowInformEdit)
            onShowInformEdit();
    });
    bar->addAction(InformEdit1);

    // Stepping goes on from the source: F7 and F8 as in the main window.
    addItem(nullptr, "StepIn1", QString(), QKeySequence(Qt::Key_F7), [] {
        if (Debugger)
            Debugger->Step();
    });
    addItem(nullptr, "stepover1", QString(), QKeySequence(Qt::Key_F8), [] {
        if (Debugger)
            Debugger->StepOver();
    });

    // The tab keys of the window, whatever control has the focus.
    NextTab = addItem(nullptr, "NextTab", QString(), QKeySequence(Qt::CTRL | Qt::Key_Tab), [this] { CycleTab(true); });
    PreviousTab = addItem(nullptr, "PreviousTab", QString(),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), [this] { CycleTab(false); });
    // Shift+Tab can reach Qt as Backtab or as Tab with Shift, so both are bound; setShortcuts
    // replaces the single key given above.
    PreviousTab->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)});
}

// Ties the finished widgets to the rest of the program: the templates, the debugger's callbacks,
// the symbol events, the toolchain's text channels and the receiver of the summary. The timer
// starts after that, since its handler reads the editor and the debugger.
void TSourceLevelForm::FormCreate()
{
    lastWasFind_ = true;
    if (TAutoComplete* templates = SharedTemplates())
        runGuarded([this, templates] { PageControl1->LoadTemplates(*templates); });
    onSaveSettings = [this] { PageControl1->SaveSettings(); };
    if (Debugger) {
        Debugger->OnShowAddress = [this](TDebugger&, int32_t address) { ShowAddressHandler(address); };
        // Why a breakpoint went stays in the message pane, below the build's lines.
        Debugger->OnBreakpointNote = [this](const QString& text) { AddMessage(text); };
    }
    // The modules of the old source map go with the load that replaces them;
    // the new map gives them back.
    connect(&symbolEvents(), &SymbolEvents::aboutToReload, this, [this] { dropModules(); });
    connect(&symbolEvents(), &SymbolEvents::reloaded, this, guardSlot([this] { afterSymbolLoad(); }));
    shownIndex_ = 0;
    // The scratch record adopts the document the editor was created with. Marked as filled, it is
    // not loaded again when its tab is shown.
    fileList_.At(0).Document = std::make_shared<QsciDocument>(znEdit->document());
    fileList_.At(0).DocumentFilled = true;
    SetToolCallbacks(&ToolOutputCallback, &ToolMessageCallback);
    onShowSummary = [](const QString& text) {
        if (TFIFullPageEdit* fullPage = Needed(FIFullPageEdit))
            fullPage->EditText(text);
    };
    Timer1->start();
    runGuarded([this] { WindowPosSave1->Restore(true, true); });
}

// --- files and tabs -------------------------------------------------------------------

QString TSourceLevelForm::CurrentFileName() const
{
    // Without a valid tab the scratch name is returned, which the commands that need a real file
    // turn away.
    const int index = TabControl1->currentIndex();
    if (index < 0 || index >= fileList_.Count())
        return QString::fromLatin1(ScratchName);
    return fileList_.At(index).FileName;
}

// Selects the tab of a file already open, or reads the file and adds a tab; returns the tab's
// index. The name is normalised before the lookup, because the records hold normalised names. The
// record is read before list or tab row change, so a failed read leaves both as they were.
int TSourceLevelForm::OpenFile(const QString& FileName)
{
    const QString name = NormalisedSourcePath(FileName, QDir::currentPath());
    if (fileList_.IndexOf(name) < 0) {
        std::unique_ptr<TFiles> record;
        try {
            record = std::make_unique<TFiles>(name);  // a read failure adds nothing
        } catch (const EStepwell& failure) {
            // A link was followed: the message names what the user chose too.
            const QString chosen = QDir::cleanPath(QDir::current().absoluteFilePath(FileName));
            // Equal names mean that no link was followed, and the failure goes on as it is.
            if (chosen == name)
                throw;
            throw EStepwell(chosen + QStringLiteral(" leads to ") + name + QStringLiteral(".\n") + failure.message());
        }
        // Still empty: TabControl1Change fills the document when the tab is first shown.
        record->Document = std::make_shared<QsciDocument>();
        fileList_.Append(std::move(record));
        // Record and tab are added as a pair, so their indexes stay equal. switching_ keeps the
        // tab row's signal from starting a switch in between; SelectTab makes the switch below.
        switching_ = true;
        const int tab = TabControl1->addTab(fileutils::fileNameOf(name));
        TabControl1->setTabToolTip(tab, name);
        switching_ = false;
    }
    return SelectTab(name);
}

// Stores the old tab, moves the tab row, then loads the new tab; the old state must be taken while
// its document is still in the editor. A file that is not open leaves the current tab and returns
// its index, so the result alone does not prove that the file was found.
int TSourceLevelForm::SelectTab(const QString& FileName)
{
    const QString name = NormalisedSourcePath(FileName, QDir::currentPath());
    const int current = TabControl1->currentIndex();
    if (current >= 0 && current < fileList_.Count() && fileList_.At(current).FileName == name)
        return current;
    const int index = fileList_.IndexOf(name);
    if (index < 0)
        return current;
    TabControl1Changing();
    switching_ = true;
    TabControl1->setCurrentIndex(index);
    switching_ = false;
    TabControl1Change();
    return index;
}

void TSourceLevelForm::TabControl1Changing()
{
    if (shownIndex_ < 0 || shownIndex_ >= fileList_.Count())
        return;
    TFiles& record = fileList_.At(shownIndex_);
    int line = 0;
    int index = 0;
    znEdit->getCursorPosition(&line, &index);
    record.CaretY = line + 1;
    record.CaretX = index + 1;
    record.Text = znEdit->latin1Text();
    record.Modified = znEdit->isModified();
    record.LFile = currentLFile_;
    record.FirstVisibleLine = znEdit->firstVisibleLine();
    // The mark moved with the lines edited above it.
    if (record.FileName == currentMarkFile_ && currentMarkHandle_ >= 0) {
        // markerLine gives -1 once the marker is gone; the last known line is kept then.
        const int markLine = znEdit->markerLine(currentMarkHandle_);
        if (markLine >= 0)
            currentMarkLine_ = markLine + 1;
    }
}

// Puts the current tab's record into the editor. switching_ stays on until the caret is placed, so
// the signals of the loading do not touch the caption. Module, caption and marks follow, as they
// depend on the new document being in place. The reload offer comes last, because accepting it
// runs this method again through ReloadFile.
void TSourceLevelForm::TabControl1Change()
{
    const int index = TabControl1->currentIndex();
    shownIndex_ = index;
    if (index < 0 || index >= fileList_.Count()) {
        setWindowTitle(QString());
        currentLFile_ = nullptr;
        RefreshBreakpointMarks();
        return;
    }
    TFiles& record = fileList_.At(index);
    if (!record.Document)
        record.Document = std::make_shared<QsciDocument>();
    switching_ = true;
    znEdit->setDocument(*record.Document);
    znEdit->setUtf8(false);  // the character set belongs to the document: Latin-1, one byte a character
    switch (record.Ending) {
    case LineEnding::CrLf: znEdit->setEolMode(QsciScintilla::EolWindows); break;
    case LineEnding::Lf: znEdit->setEolMode(QsciScintilla::EolUnix); break;
    case LineEnding::Cr: znEdit->setEolMode(QsciScintilla::EolMac); break;
    }
    // A document shown for the first time takes the file's text; its loading is no edit.
    bool caretInPlace = false;
    if (!record.DocumentFilled) {
        znEdit->setLatin1Text(record.Text);
        // Without this, undo could take back the loading itself and leave an empty text.
        znEdit->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
        znEdit->setModified(record.Modified);
        record.DocumentFilled = true;
        // The text just loaded has its caret at its start, nothing selected:
        // where a new (or reloaded) record wants it, so no move, whose
        // measuring of the first line is a large part of opening a big file.
        caretInPlace = record.CaretY <= 1 && record.CaretX <= 1;
    }
    // The modified flag belongs to the document, which was not in the editor when writeRecord
    // saved this file; it is cleared now that it is.
    if (record.SavedWhileHidden) {
        znEdit->setModified(false);
        record.SavedWhileHidden = false;
    }
    // Scrolling comes before the caret: setCursorPosition brings the caret into view, so the caret
    // wins where the two disagree.
    znEdit->setFirstVisibleLine(record.FirstVisibleLine);
    if (!caretInPlace)
        znEdit->setCursorPosition(qMax(0, record.CaretY - 1), qMax(0, record.CaretX - 1));
    switching_ = false;
    currentLFile_ = record.LFile;
    // A module the record already has is used as it is; the search runs for a real file without
    // one.
    if (!currentLFile_ && !record.IsScratch()) {
        // A missing listing means no module; FindLFile reports it once.
        try {
            currentLFile_ = FindLFile(record.FileName);
        } catch (const EStepwell&) {
            currentLFile_ = nullptr;
        }
        record.LFile = currentLFile_;
    }
    updateCaption();
    showCurrentLineMark();
    RefreshBreakpointMarks();
    runGuarded([this] { OfferReloadIfChanged(); });
}

// Rebuilds the caption from the file name and the modified state, whatever stood there before;
// that also ends the "Compiling" caption of Built1Click.
void TSourceLevelForm::updateCaption()
{
    const int index = TabControl1->currentIndex();
    if (index < 0 || index >= fileList_.Count()) {
        setWindowTitle(QString());
        return;
    }
    const QString name = fileList_.At(index).FileName;
    setWindowTitle(znEdit->isModified() ? name + ModifiedSuffix : name);
}

// Runs at each text change, so it writes the title just when the suffix and the modified state
// disagree. During a tab switch the editor may already hold another file than the caption names,
// and switching_ keeps this out.
void TSourceLevelForm::znEditChange()
{
    if (switching_)
        return;
    const QString caption = windowTitle();
    if (znEdit->isModified() && !caption.endsWith(ModifiedSuffix))
        setWindowTitle(caption + ModifiedSuffix);
    else if (!znEdit->isModified() && caption.endsWith(ModifiedSuffix))
        setWindowTitle(caption.chopped(ModifiedSuffix.size()));
}

// The caption is set here directly, because the editor's signal comes only when the flag really
// changes.
void TSourceLevelForm::setShownModified(bool modified)
{
    znEdit->setModified(modified);
    updateCaption();
}

// Draws the mark anew from currentMarkFile_ and currentMarkLine_, after removing the one in the
// document shown. It appears only while its own file is shown. The handle is kept so that
// TabControl1Changing can ask where edits have moved the mark.
void TSourceLevelForm::showCurrentLineMark()
{
    znEdit->removeMarker(CurrentLineMarker);
    currentMarkHandle_ = -1;
    if (currentMarkLine_ > 0 && CurrentFileName() == currentMarkFile_)
        currentMarkHandle_ = znEdit->markerAdd(currentMarkLine_ - 1, CurrentLineMarker);
}

void TSourceLevelForm::clearCurrentLineMark()
{
    currentMarkFile_.clear();
    currentMarkLine_ = 0;
    currentMarkHalt_.reset();
    showCurrentLineMark();
}

// The halt as it is now, or none while the program runs or there is no back-end. A KAL stop counts
// even when the back-end does not report itself stopped. Because the cycle count is part of it, a
// stop on the same line after further cycles is another halt.
std::optional<HaltPoint> TSourceLevelForm::currentHalt()
{
    if (!Debugger || !Debugger->Backend())
        return std::nullopt;
    if (!Debugger->Backend()->Stopped() && !Debugger->AtKalStop())
        return std::nullopt;
    return HaltPoint{Debugger->BackendSerial(), Debugger->Registers().Cycles};
}

// Compares the halt the mark was set at with the present one. A running program gives none, which
// differs as well, so the mark goes as soon as the program moves on. A mark set while nothing was
// halted has no halt to compare and stays.
void TSourceLevelForm::dropMarkOfEndedStop()
{
    if (currentMarkLine_ > 0 && currentMarkHalt_ && currentHalt() != currentMarkHalt_)
        clearCurrentLineMark();
}

// Asks the editor's marker and not currentMarkLine_, so the line is right after edits above it,
// and 0 when the marked file is not the one shown.
int TSourceLevelForm::CurrentLineMarkLine() const
{
    const QList<int> lines = MarkedLines(CurrentLineMarker);
    return lines.isEmpty() ? 0 : lines.first();
}

// markerFindNext takes a bit mask of markers and gives -1 when none follows; each search starts
// one line below the last hit. Editor lines count from 0 and the result from 1, so a hit at 6 is
// listed as 7.
QList<int> TSourceLevelForm::MarkedLines(int marker) const
{
    QList<int> lines;
    int line = znEdit->markerFindNext(0, 1u << marker);
    while (line >= 0) {
        lines.append(line + 1);
        line = znEdit->markerFindNext(line + 1, 1u << marker);
    }
    return lines;
}

// Lines count from 1 here; 0 or less leads to the first line.
void TSourceLevelForm::goToLine(int line)
{
    const int target = qMax(0, line - 1);
    znEdit->setCursorPosition(target, 0);
    znEdit->ensureLineVisible(target);
}

// Opens the file with the caret at Line. A Line above 0 also moves the current-line mark there and
// ties it to the present halt; 0, as OpenForEditing passes, goes to the top and leaves the mark
// alone. A given Module replaces the record's. Without one it is searched if the record has none,
// and unlike in TabControl1Change an error of that search goes on to the caller.
void TSourceLevelForm::OpenFileAt(const QString& FileName, int Line, TLFile* Module)
{
    const int index = OpenFile(FileName);
    if (index < 0 || index >= fileList_.Count())
        return;
    goToLine(Line);
    TFiles& record = fileList_.At(index);
    if (Module)
        record.LFile = Module;
    else if (!record.LFile && !record.IsScratch())
        record.LFile = FindLFile(record.FileName);
    currentLFile_ = record.LFile;
    if (Line > 0) {
        currentMarkFile_ = record.FileName;
        currentMarkLine_ = Line;
        currentMarkHalt_ = currentHalt();
        showCurrentLineMark();
    }
    if (isHidden())
        show();
    znEdit->viewport()->update();
}

int TSourceLevelForm::indexOfOpenFile(const QString& FileName) const
{
    // An open file's own name first: normalising it again would follow a
    // link put in its place since, and miss the file.
    const int index = fileList_.IndexOf(FileName);
    return index >= 0 ? index : fileList_.IndexOf(NormalisedSourcePath(FileName, QDir::currentPath()));
}

// Save works on the record, not on the editor, so TabControl1Changing must have run before. If it
// throws, the modified state stays as it was. A hidden document's flag cannot be cleared from
// here; SavedWhileHidden leaves that to TabControl1Change.
void TSourceLevelForm::writeRecord(int index)
{
    TFiles& record = fileList_.At(index);
    record.Save();
    if (index == shownIndex_)
        setShownModified(false);
    else
        record.SavedWhileHidden = true;
}

// False means that the user refused to overwrite a file changed on disk. True covers more than a
// write: a file that is not open, has no edits or is the scratch text needs none, and the caller
// may go on.
bool TSourceLevelForm::SaveFile(const QString& FileName)
{
    const int index = indexOfOpenFile(FileName);
    if (index < 0)
        return true;
    TabControl1Changing();
    TFiles& record = fileList_.At(index);
    if (!record.Modified || record.IsScratch())
        return true;
    // Another program's lines are never lost without a word.
    if (record.ChangedOnDisk() && !ConfirmOverwriteOfChangedFile(record.FileName)) {
        note(KeptChangedFileText(record.FileName));
        return false;
    }
    writeRecord(index);
    return true;
}

// True lets the caller go on, also after the answer No, which gives up the edits when a tab is
// being closed. False comes from SaveFile, when the file on disk was kept.
bool TSourceLevelForm::AskSaveFile(const QString& FileName)
{
    const int index = indexOfOpenFile(FileName);
    if (index < 0)
        return true;
    TabControl1Changing();
    if (!fileList_.At(index).Modified || fileList_.At(index).IsScratch())
        return true;
    if (Prompt::current().message(QStringLiteral("warning"), QStringLiteral("Save file first"),
                                  PromptButtons::YesNo, PromptIcon::Question) == PromptResult::Yes)
        return SaveFile(FileName);
    return true;
}

// False for index 0, the scratch text, and for -1, a file that is not open.
bool TSourceLevelForm::HasUnsavedEdits(const QString& FileName)
{
    const int index = indexOfOpenFile(FileName);
    if (index <= 0)
        return false;
    TabControl1Changing();
    return fileList_.At(index).Modified;
}

// Takes the text from disk without asking; that is the caller's part, and edits in the record are
// replaced. Caret and scroll position go back to the start, since the old ones may not exist in
// the new text. The scratch text at index 0 has no file to read.
void TSourceLevelForm::ReloadFile(const QString& FileName)
{
    const int index = indexOfOpenFile(FileName);
    if (index <= 0)
        return;
    TabControl1Changing();
    TFiles fresh(fileList_.At(index).FileName);  // a read failure changes nothing
    TFiles& record = fileList_.At(index);
    record.Text = fresh.Text;
    record.Ending = fresh.Ending;
    record.Stamp = fresh.Stamp;
    record.Modified = false;
    record.SavedWhileHidden = false;
    record.CaretX = record.CaretY = 0;
    record.FirstVisibleLine = 0;
    // The document takes the new text the next time it is shown: now, when it is.
    record.DocumentFilled = false;
    if (index == shownIndex_)
        TabControl1Change();
}

QStringList TSourceLevelForm::SaveAllFiles()
{
    TabControl1Changing();
    // Every question first: a file kept as another program left it stops
    // the whole save (and the build that asked for it) before a byte is written.
    QStringList kept;
    for (int i = 0; i < fileList_.Count(); ++i) {
        const TFiles& record = fileList_.At(i);
        if (record.Modified && record.ChangedOnDisk() && !ConfirmOverwriteOfChangedFile(record.FileName))
            kept << record.FileName;
    }
    if (!kept.isEmpty()) {
        note(KeptChangedFileText(kept.join(QStringLiteral(", "))) + QStringLiteral("; nothing was saved"));
        return kept;
    }
    for (int i = 0; i < fileList_.Count(); ++i)
        if (fileList_.At(i).Modified && !fileList_.At(i).IsScratch())
            writeRecord(i);
    return {};
}

// Asks file by file and writes at once, so unlike in SaveAllFiles one refusal does not hold back
// the others. The result is false when an overwrite was refused; a plain No to saving does not
// count. The editor settings are stored after the last file.
bool TSourceLevelForm::SaveOnClose()
{
    TabControl1Changing();
    bool nothingKept = true;
    for (int i = 0; i < fileList_.Count(); ++i) {
        TFiles& record = fileList_.At(i);
        if (!record.Modified || record.IsScratch())
            continue;
        if (Prompt::current().message(QStringLiteral("Warning"),
                                      QStringLiteral("Save modifications in ") + record.FileName + QLatin1Char('?'),
                                      PromptButtons::YesNo, PromptIcon::Question) != PromptResult::Yes)
            continue;  // what was not written stays modified
        if (record.ChangedOnDisk() && !ConfirmOverwriteOfChangedFile(record.FileName)) {
            note(KeptChangedFileText(record.FileName));
            nothingKept = false;
            continue;
        }
        writeRecord(i);
    }
    if (onSaveSettings)
        onSaveSettings();
    return nothingKept;
}

// Called after a tab switch and when the window becomes active. offeringReload_ stops a second
// question on top of the first: the dialog itself changes the activation, and the reload ends in
// TabControl1Change, which calls this again. A refusal is kept as the stamp the file had, so the
// question returns once the file changes again.
void TSourceLevelForm::OfferReloadIfChanged()
{
    if (offeringReload_ || shownIndex_ <= 0 || shownIndex_ >= fileList_.Count())
        return;
    TFiles& record = fileList_.At(shownIndex_);
    // An edit is never thrown away here: the save asks about it instead.
    if (record.IsScratch() || znEdit->isModified() || !record.ChangedOnDisk())
        return;
    const fileutils::DiskStamp now = fileutils::DiskStamp::of(record.FileName);
    if (now == record.ReloadDeclined)
        return;
    offeringReload_ = true;
    // The destructor lowers the flag on each way out, also when the prompt or the reload throws.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{offeringReload_};
    const QString name = record.FileName;
    if (!ConfirmReloadOfChangedFile(name)) {
        record.ReloadDeclined = now;
        return;
    }
    try {
        ReloadFile(name);
    } catch (...) {
        // A reload that failed (a file past the read bound, say) has told why;
        // offering it again for the same file would only fail again.
        fileList_.At(shownIndex_).ReloadDeclined = now;
        throw;
    }
}

// The window and the records both hold module pointers, and both must go; one left behind would
// point into the source map being replaced.
void TSourceLevelForm::dropModules()
{
    currentLFile_ = nullptr;
    fileList_.DropModules();
}

// Looks up the module of the shown file only; the other tabs find theirs when they are shown. The
// marks are redrawn because an address may belong to another line in the new map.
void TSourceLevelForm::afterSymbolLoad()
{
    dropModules();  // also after a load that announced nothing
    const int index = TabControl1->currentIndex();
    if (index >= 0 && index < fileList_.Count() && !fileList_.At(index).IsScratch()) {
        currentLFile_ = FindLFile(fileList_.At(index).FileName);
        fileList_.At(index).LFile = currentLFile_;
    }
    RefreshBreakpointMarks();
}

// --- messages --------------------------------------------------------------------------

void TSourceLevelForm::AddMessage(const QString& Line)
{
    // A tool names files relative to the folder it ran in (a build's: the
    // project's), which is no longer current once the line is clicked.
    auto* item = new QListWidgetItem(Line);
    item->setData(MessageFolderRole, QDir::currentPath());
    ListBox1->addItem(item);
    // The newest line is the one that tells how a run ended.
    ListBox1->scrollToBottom();
}

void TSourceLevelForm::ShowMessages()
{
    BringForward(*this);
    ListBox1->scrollToBottom();
}

void TSourceLevelForm::OpenForEditing(const QString& FileName)
{
    OpenFileAt(FileName, 0);
    BringForward(*this);
    znEdit->setFocus();
}

void TSourceLevelForm::ClearMessages()
{
    ListBox1->clear();
}

// A line that names no place does nothing. "12 ..." moves within the file shown, while "b.s: 7:
// ..." opens b.s first. A relative name is looked up in the folder stored with the item, then in
// that of the shown file; if neither holds it, the click is dropped before the mark or the caret
// moves.
void TSourceLevelForm::ListBox1Click(int row)
{
    if (row < 0 || row >= ListBox1->count())
        return;
    const std::optional<MessageTarget> target = ParseMessageLine(ListBox1->item(row)->text());
    if (!target)
        return;
    if (!target->FileName.isEmpty()) {
        QStringList folders{ListBox1->item(row)->data(MessageFolderRole).toString()};
        if (!IsScratchName(CurrentFileName()))
            folders.append(fileutils::directoryOf(CurrentFileName()));
        const QString path = MessageFilePath(target->FileName, folders);
        if (path.isEmpty())
            return;
        OpenFile(path);
    }
    // The user goes elsewhere: a stop's colour no longer tells where they are.
    clearCurrentLineMark();
    goToLine(target->Line);
    znEdit->setFocus(Qt::MouseFocusReason);
}

// The note takes the place of the panels until the timer ends. Starting the timer again gives a
// note that follows another its full time.
void TSourceLevelForm::note(const QString& text)
{
    NoteLabel->setText(text);
    NoteLabel->setToolTip(text);
    for (QLabel* panel : StatusPanels)
        panel->hide();
    NoteLabel->show();
    NoteLabel->fit();
    noteTimer_->start();
}

// Runs when the timer ends, or early from ShowAddressHandler. A timer still running then merely
// repeats it.
void TSourceLevelForm::endNote()
{
    NoteLabel->hide();
    NoteLabel->clear();
    NoteLabel->setMinimumHeight(0);  // the bar gives back the lines a long note took
    for (QLabel* panel : StatusPanels)
        panel->show();
}

// Empty while no note is shown, as endNote clears the label.
QString TSourceLevelForm::Note() const
{
    return NoteLabel->text();
}

// --- status bar and address navigation --------------------------------------------------------

void TSourceLevelForm::UpdateStatusBar()
{
    int line = 0;
    int index = 0;
    znEdit->getCursorPosition(&line, &index);
    StatusPanels[0]->setText(QStringLiteral("Line ") + QString::number(line + 1));
    // Without a module the last panel keeps its old text. A negative address means no code for the
    // line and is shown as 000000.
    if (currentLFile_) {
        const qint32 address = currentLFile_->AddressOfLine(CurrentFileName(), line + 1);
        StatusPanels[4]->setText(QStringLiteral("adr from line ") + hex6(address < 0 ? 0 : address));
    }
}

// Answers the debugger's OnShowAddress. An address without a known source position or module
// leaves the window as it is. The module found with the position is handed to OpenFileAt, so it
// need not be searched again.
void TSourceLevelForm::ShowAddressHandler(int32_t Address)
{
    TPos* pos = FindSourcePos(Address);
    if (!pos || !pos->Owner)
        return;
    // The position lives in the module; take what is needed before the editor moves on.
    const QString fileName = pos->FileName;
    const int line = pos->Line;
    TLFile* module = pos->Owner;
    const qint32 start = module->StartAddress();
    const qint32 end = module->EndAddress();
    OpenFileAt(fileName, line, module);
    endNote();  // the panels tell where the address lies
    StatusPanels[1]->setText(QStringLiteral("Start ") + hex6(start));
    StatusPanels[2]->setText(QStringLiteral("stop ") + hex6(end));
    StatusPanels[3]->setText(QStringLiteral("adr ") + hex6(Address));
}

// --- breakpoints ---------------------------------------------------------------------------

void TSourceLevelForm::RefreshBreakpointMarks()
{
    // The marks are built anew from the debugger's list instead of being adjusted, so none
    // outlives its breakpoint; without a debugger none remains.
    znEdit->removeMarker(BreakpointMarker);
    znEdit->removeMarker(WaitingBreakpointMarker);
    if (!Debugger)
        return;
    std::vector<SourcePosition> positions;
    std::vector<SourcePosition> waiting;
    const QString shown = CurrentFileName();
    // A breakpoint set from the source carries its own file and line and may be waiting. One set
    // by address goes through the source map, and gets no mark where the map has no position for
    // it. The try stands inside the loop so that a failure costs one mark and not the rest.
    for (int i = 0; i < Debugger->BreakpointCount(); ++i) {
        try {
            const TBreakPoint bp = Debugger->Breakpoint(i);
            if (bp.FromSource()) {
                // On its own line, in its own file only.
                if (bp.Source.File.compare(shown, Qt::CaseInsensitive) == 0)
                    (bp.Waiting() ? waiting : positions).push_back({bp.Source.File, bp.Source.Line});
            } else if (TPos* pos = FindSourcePos(bp.Address)) {
                positions.push_back({pos->FileName, pos->Line});
            }
        } catch (const std::exception&) {
            // that breakpoint gets no mark
        }
    }
    for (int line : BreakpointMarkLines(shown, positions))
        if (line > 0)
            znEdit->markerAdd(line - 1, BreakpointMarker);
    for (int line : BreakpointMarkLines(shown, waiting))
        if (line > 0)
            znEdit->markerAdd(line - 1, WaitingBreakpointMarker);
}

// Explains why the caret's file has no module, by two questions: does the open project hold it,
// and does a listing lie beside it (foo.l for foo.s, letter case aside). Without the projectHolds
// hook a file counts as not held, and the advice is then to open its project.
QString TSourceLevelForm::noModuleNote(const QString& fileName) const
{
    // F9 loads the listings of the open project's files only: a file it does
    // not hold needs its own project (or a place in this one) first.
    const QString name = fileutils::fileNameOf(fileName);
    const bool held = projectHolds && projectHolds(fileName);
    // A listing beside the file comes from a build whose listings are not loaded.
    const QString listing = fileutils::findFileNoCase(fileutils::changeExtension(fileName, QStringLiteral(".l")));
    if (QFileInfo(listing).isFile())
        return QStringLiteral("No listing loaded: no breakpoint set (the loaded listings do not cover ") + name
               + (held ? QStringLiteral("; build the project with F9 to load its listing)")
                       : QStringLiteral("; open the project it belongs to and build it with F9)"));
    if (held)
        return QStringLiteral("No code: this file belongs to no loaded module (build the project with F9 to load its "
                              "listing)");
    return QStringLiteral("No code: no open project holds ") + name
           + QStringLiteral(" (open the project it belongs to, or add the file to the open one with File > Add to "
                            "project, then build with F9)");
}

// Sets a breakpoint for the caret's line or removes the one there. Module, address and emulator
// are checked in that order, and the first one missing ends the command with a note that says what
// to do or why. The debugger is asked last and decides between setting and removing.
void TSourceLevelForm::toggleBreakpoint(bool kal)
{
    if (!currentLFile_) {
        note(noModuleNote(CurrentFileName()));
        return;
    }
    int line = 0;
    int index = 0;
    znEdit->getCursorPosition(&line, &index);
    const qint32 address = currentLFile_->AddressOfLine(CurrentFileName(), line + 1);
    if (address < 0) {
        note(QStringLiteral("No code at or after line ") + QString::number(line + 1));
        return;
    }
    if (!Debugger || Debugger->EmulatorKind() == 0) {
        note(QStringLiteral("No emulator: no breakpoint set (choose one in the Emulator menu)"));
        return;
    }
    try {
        // A line of a relocatable module moves with the program the search finds.
        const bool moves = !currentLFile_->Absolute && currentLFile_->IsRelocatable();
        const TSourceLine source{CurrentFileName(), codeLine(address, line + 1),
                                 fileutils::changeExtension(currentLFile_->ListingFileName, QStringLiteral(".S"))};
        // A result of 0 or more is the index of the breakpoint just set; a negative one means that
        // one was removed.
        const int added = Debugger->ToggleLineBreakpoint(source, address, kal, moves);
        note(added >= 0 ? breakpointSetNote(Debugger->Breakpoint(added))
                        : QStringLiteral("Breakpoint removed at line ") + QString::number(source.Line));
    } catch (const EStepwell& failure) {
        // The module is dropped with the failure, so the next try ends in the note of noModuleNote
        // until the module is looked up again.
        note(failure.message());
        currentLFile_ = nullptr;
    }
    RefreshBreakpointMarks();
}

int TSourceLevelForm::codeLine(qint32 address, int caretLine) const
{
    // The line whose code the address is: where the mark shows.
    const TPos* pos = currentLFile_->PosOfOffset(address);
    return pos && pos->Line >= caretLine && PositionNamesFile(pos->FileName, CurrentFileName()) ? pos->Line
                                                                                                 : caretLine;
}

// A breakpoint that is not waiting has an address to show. For a waiting one the note tells what
// it waits for: the calculator taking the object, or a build or search that finds the program.
// Debugger is used unchecked, as the caller has tested it.
QString TSourceLevelForm::breakpointSetNote(const TBreakPoint& bp)
{
    const QString line = QStringLiteral("line ") + QString::number(bp.Source.Line);
    if (!bp.Waiting())
        return QStringLiteral("Breakpoint set at ") + hex6(bp.Address) + QStringLiteral(" (") + line
               + QStringLiteral(")");
    if (Debugger->ObjectWaiting())
        return QStringLiteral("Breakpoint set on ") + line
               + QStringLiteral(" for now: the calculator has not taken the object yet; the breakpoint moves "
                                "into the program when it does");
    return QStringLiteral("Breakpoint set on ") + line
           + QStringLiteral(", waiting: the program is at no known place in RAM; it goes in when a build or "
                            "Search finds the program");
}

void TSourceLevelForm::AsmBreak1Click()
{
    toggleBreakpoint(false);
}

void TSourceLevelForm::KalBreak1Click()
{
    toggleBreakpoint(true);
}

// --- builds and scans ---------------------------------------------------------------------

void TSourceLevelForm::Built1Click()
{
    if (IsScratchName(CurrentFileName())) {
        note(QStringLiteral("The scratch text is no file to compile: open a source with Ctrl+O"));
        return;
    }
    ClearMessages();
    setWindowTitle(QStringLiteral("Compiling"));
    // Lets the caption and the emptied pane repaint before the work blocks the window. User input
    // is held back, so no click or key can start another command in the middle.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Brings the file name back on each way out: a refused save, no one to compile with, or an
    // exception.
    struct CaptionBack {
        TSourceLevelForm* form;
        ~CaptionBack() { form->updateCaption(); }
    } captionBack{this};
    const QString file = CurrentFileName();
    // The compile is given a file name, not the text, so the edits must be on disk first.
    if (!SaveFile(file))
        return;  // the user kept the file another program changed: nothing to compile
    setWindowTitle(QStringLiteral("Compiling"));  // the save showed the name again
    if (onCompileFile)
        onCompileFile(file);
    else
        note(QStringLiteral("No project manager to compile with"));
}

void TSourceLevelForm::CompileAll1Click()
{
    if (onBuildProject)
        onBuildProject();
    else
        note(QStringLiteral("No project manager to build with"));
}

// Compiles nothing: it reads the .l file that lies beside the source and lists the errors in it.
// Included files are named relative to the listing, so the listing's folder goes along and the
// entries can be clicked.
void TSourceLevelForm::Errors1Click()
{
    ClearMessages();
    const QString file = CurrentFileName();
    if (IsScratchName(file))
        return;
    const QString listing = fileutils::findFileNoCase(fileutils::changeExtension(file, QStringLiteral(".l")));
    QByteArray text;
    try {
        text = LoadFileToString(listing);
    } catch (const EStepwell& failure) {
        // A listing that is there but cannot be read (a pipe, a device) says why.
        AddMessage(QStringLiteral("Can not read the listing ") + listing
                   + QStringLiteral(" (compile the file with Ctrl+F9 first)")
                   + (QFileInfo::exists(listing) ? QStringLiteral(": ") + failure.message() : QString()));
        return;
    }
    for (const QString& entry : ScanListingErrors(text, file, fileutils::directoryOf(listing)))
        AddMessage(entry);
}

// Taken from the editor and not from disk, so labels and summary include unsaved edits and the
// line numbers fit the text shown.
QList<QByteArray> TSourceLevelForm::editorLines() const
{
    return fileutils::splitLines(znEdit->latin1Text());
}

void TSourceLevelForm::Labels1Click()
{
    ClearMessages();
    for (const QString& entry : ScanLabels(editorLines()))
        AddMessage(entry);
}

// The summary leaves through the onShowSummary hook, which FormCreate points at the full-page
// editor; the message pane is not touched.
void TSourceLevelForm::Sumary1Click()
{
    const QString text = QString::fromLatin1(ScanSummary(editorLines()));
    if (onShowSummary)
        onShowSummary(text);
}

// --- menu commands ---------------------------------------------------------------------------

void TSourceLevelForm::Open1Click()
{
    const QString name = Prompt::current().openFileName(QStringLiteral("Open"), QDir::currentPath(),
                                                        QStringLiteral("Sources (*.s);;All files (*)"));
    // An empty name means that the dialog was cancelled.
    if (!name.isEmpty())
        OpenForEditing(name);
}

// The object beside the source (foo.o for foo.s) is removed even if the text had no edits, since
// SaveFile gives true then as well. A refused overwrite ends the command before that, and the
// object stays.
void TSourceLevelForm::Save1Click()
{
    const QString file = CurrentFileName();
    if (TabControl1->currentIndex() < 0 || IsScratchName(file))
        return;
    if (!SaveFile(file))
        return;
    // The next build assembles the file again.
    const QString object = fileutils::changeExtension(file, QStringLiteral(".o"));
    if (QFileInfo::exists(object))
        QFile::remove(object);
}

void TSourceLevelForm::SaveAll1Click()
{
    SaveAllFiles();
}

// While tab and record are being removed the two lists are out of step, so switching_ holds back
// the tab row's signal, and a shownIndex_ of -1 keeps the closed text from being stored in another
// file's record. The tab that moves up is shown next, or the last one: closing index 2 of three
// tabs shows index 1.
void TSourceLevelForm::CloseClick()
{
    const int index = TabControl1->currentIndex();
    if (index <= 0 || index >= fileList_.Count())
        return;
    if (!AskSaveFile(fileList_.At(index).FileName))
        return;  // the edit stays open: it was not written
    switching_ = true;
    shownIndex_ = -1;
    TabControl1->removeTab(index);
    fileList_.Remove(index);
    TabControl1->setCurrentIndex(qMin(index, fileList_.Count() - 1));
    switching_ = false;
    TabControl1Change();
}

void TSourceLevelForm::Addfiletoproject1Click()
{
    const QString file = CurrentFileName();
    if (IsScratchName(file))
        return;
    if (onAddFileToProject)
        onAddFileToProject(file);
}

void TSourceLevelForm::Print()
{
    TSourcePrinter printer(windowTitle());
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        printer.PrintSource(*znEdit);
}

// lastWasFind_ decides what Next1Click repeats.
void TSourceLevelForm::Find2Click()
{
    lastWasFind_ = true;
    znFindReplaceDialog1->Execute(false);
}

void TSourceLevelForm::Replace1Click()
{
    lastWasFind_ = false;
    znFindReplaceDialog1->Execute(true);
}

// Runs at once with the texts and options the dialog holds, without opening it, and leaves what
// Next1Click repeats as it was.
void TSourceLevelForm::ReplaceAll1Click()
{
    znFindReplaceDialog1->ReplaceAll();
}

// Goes by the page opened last: after Find it selects the next occurrence, after Replace it
// replaces one and selects the one behind it.
void TSourceLevelForm::Next1Click()
{
    if (lastWasFind_)
        znFindReplaceDialog1->FindNext();
    else
        znFindReplaceDialog1->ReplaceNext();
}

// Returns to the place a Ctrl+click left. Pop removes the entry, so repeated calls walk further
// back, and an empty history does nothing. The stored line is above 0, so OpenFileAt marks it as
// the current line too.
void TSourceLevelForm::Back1Click()
{
    const std::optional<TNavigationHistory::Entry> entry = history_.Pop();
    if (entry)
        OpenFileAt(entry->FileName, entry->Line);
}

void TSourceLevelForm::Findbracket1Click()
{
    FindBracket(*znEdit);
}

void TSourceLevelForm::Visibles1Click()
{
    PageControl1->setVisible(Visibles1->isChecked());
}

// Takes the word around the click, up to a blank or control character on either side, and selects
// it. In "GOSUB =NAME" a click on the last part looks up "NAME", without the "=". The place is
// pushed before the debugger is asked for the address, because that may change the file shown.
void TSourceLevelForm::CtrlClickAt(int line, int index)
{
    const QString text = znEdit->text(line);
    // An index past the text is pulled back to its end, which keeps the two loops inside the
    // string.
    int start = qMin(index, static_cast<int>(text.size()));
    int end = start;
    while (start > 0 && text[start - 1].unicode() > 32)
        --start;
    while (end < text.size() && text[end].unicode() > 32)
        ++end;
    znEdit->setSelection(line, start, line, end);
    QString word = text.mid(start, end - start);
    if (word.startsWith(QLatin1Char('=')))
        word.remove(0, 1);
    if (word.isEmpty())
        return;
    const qint32 address = Symbols.EvalAddress(word);
    // -1 stands for no address: the word stays selected, and nothing goes into the history.
    if (address == -1)
        return;
    history_.Push(CurrentFileName(), line + 1);
    if (Debugger)
        Debugger->ShowAddress(address);
}

void TSourceLevelForm::CycleTab(bool forward)
{
    const int index = CycledTabIndex(TabControl1->currentIndex(), TabControl1->count(), forward);
    if (index != TabControl1->currentIndex())
        TabControl1->setCurrentIndex(index);  // the tab row's change stores and loads
}

// Types spaces in place of a tab character, their number given by BlanksForTab for the column
// counted from 1. The caret is read again after the selection is removed, because that moves it.
// insert leaves the caret in front of the new text, so it is moved behind the blanks by hand.
void TSourceLevelForm::TypeTabBlanks()
{
    int line = 0;
    int index = 0;
    znEdit->getCursorPosition(&line, &index);
    if (znEdit->hasSelectedText())
        znEdit->removeSelectedText();
    znEdit->getCursorPosition(&line, &index);
    znEdit->insert(QString(BlanksForTab(index + 1), QLatin1Char(' ')));
    znEdit->setCursorPosition(line, index + BlanksForTab(index + 1));
}

// Tab and Shift+Tab both type blanks. With Ctrl the key is left alone, since the window switches
// tabs with it.
bool TSourceLevelForm::znEditKeyDown(QKeyEvent* event)
{
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (!tab || (event->modifiers() & Qt::ControlModifier))
        return false;
    TypeTabBlanks();
    return true;
}

// Turns a Ctrl+left click in the text into CtrlClickAt. Returning true keeps the press from the
// editor, which would set caret and selection by its own rules.
bool TSourceLevelForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == znEdit->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && (mouse->modifiers() & Qt::ControlModifier)) {
            const QPoint at = mouse->position().toPoint();
            // Scintilla gives the position in the text nearest to the pixel, so a click to the
            // right of a line counts as its end; the position is then split into line and index.
            const long position = znEdit->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINT,
                                                        static_cast<unsigned long>(at.x()), static_cast<long>(at.y()));
            int line = 0;
            int index = 0;
            znEdit->lineIndexFromPosition(static_cast<int>(position), &line, &index);
            runGuarded([&] { CtrlClickAt(line, index); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// FirstShow is shared by all windows of this class, so the settings are read once a run, while
// paneRestored_ belongs to one window. The pane's height waits for the show because the splitter
// has no final height before it.
void TSourceLevelForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FirstShow) {
        FirstShow = false;
        runGuarded([this] { PageControl1->LoadSettings(); });
    }
    if (!paneRestored_) {
        paneRestored_ = true;
        runGuarded([this] { restoreMessagePane(); });
    }
}

// With a line height of 15 and a frame of 1, the first-run height is 8 * 15 + 2 + 4 = 126. If the
// splitter has 500 to share and the editor's lines are 15 high too, the pane gets at most 440, so
// a stored 600 becomes 440. In a very low window the inner max keeps the upper bound at 1, as
// std::clamp needs a bound not below the lower one.
void TSourceLevelForm::restoreMessagePane()
{
    // Room for a build's outcome and the tool lines before it, unless the user chose otherwise.
    const int rows = ListBox1->fontMetrics().lineSpacing();
    const int firstRun = kMessagePaneRows * rows + 2 * ListBox1->frameWidth() + 4;
    const int wanted = SettingsKey(kFormKey).readInteger(kMessagePaneHeight, firstRun);
    const int total = Splitter1->height() - Splitter1->handleWidth();
    // The text keeps some lines of its own.
    const int pane = std::clamp(wanted, 1, std::max(1, total - 4 * znEdit->fontMetrics().lineSpacing()));
    Splitter1->setSizes({total - pane, pane});
}

// The offer waits for the event loop, so its dialog opens after the activation is through and not
// in the middle of it.
void TSourceLevelForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Back from another program: the file shown may have been written there.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        QTimer::singleShot(0, this, [this] { runGuarded([this] { OfferReloadIfChanged(); }); });
}

// The result of SaveOnClose is not used: a refused overwrite does not keep the window open, and
// the edits remain in their tabs.
void TSourceLevelForm::closeEvent(QCloseEvent* event)
{
    // Closing only hides the window; the files stay open.
    runGuarded([this] { SaveOnClose(); });
    QMainWindow::closeEvent(event);
}

// --- the toolchain's text channels -------------------------------------------------------------

QString ToolText(const char* Text)
{
    // Null becomes an empty text. Line ends go with the other control characters, so "done\n"
    // gives "done" and fills one line of the pane.
    return Text ? QString::fromLatin1(StripControlChars(QByteArray(Text))) : QString();
}

// A plain function, as the toolchain's callback carries no object; it finds the window through
// SourceLevelForm and drops the text if there is none.
void ToolOutputCallback(const char* Text)
{
    TSourceLevelForm* editor = Needed(SourceLevelForm);
    if (!editor)
        return;
    editor->AddMessage(ToolText(Text));
    // The pane repaints while the tool runs; the user's input waits for its end.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Messages reach the pane while CurrentTool is 2 or 3; with another value they are dropped.
void ToolMessageCallback(const char* Text)
{
    if (CurrentTool == 2 || CurrentTool == 3)
        ToolOutputCallback(Text);
}
