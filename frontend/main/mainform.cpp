#include "mainform.h"

#include "AutoComplete.h"
#include "CommandLine.h"
#include "CompletionProposal.h"
#include "EditorControl.h"
#include "Errors.h"
#include "FileUtils.h"
#include "FirmwareListing.h"
#include "LumoIni.h"
#include "ProgramKeys.h"
#include "Progress.h"
#include "Prompt.h"
#include "Settings.h"
#include "SlotGuard.h"
#include "UAbout.h"
#include "UDebugger.h"
#include "Utils.h"
#include "lrworking.h"
#include "windowsPosSave.h"
#include "WrappedLine.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPalette>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

TFMainForm* FMainForm = nullptr;

namespace {
constexpr int kClientWidth = 217;
constexpr int kClientHeight = 50;
constexpr int kCommandLineDelayMs = 1000;

// The UI thread yields to the emulator's thread (one step under normal).
void lowerUiThreadPriority()
{
    static bool lowered = false; // one step, however many main windows a process makes
    if (lowered)
        return;
    lowered = true;
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, thread);
    if (errno == 0)
        setpriority(PRIO_PROCESS, thread, nice + 1);
}
} // namespace

TFMainForm::TFMainForm(QWidget* parent) : QMainWindow(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("FMainForm"));
    setWindowTitle(QStringLiteral("Debugger"));
    QFont font = this->font();
    font.setPixelSize(11);
    setFont(font);

    WindowPosSave1 = new TWindowPosSave(this);
    WindowPosSave1->setObjectName(QStringLiteral("WindowPosSave1"));
    WindowPosSave1->setMainKey(QStringLiteral("debugger"));

    ZnCompletionProposal1 = std::make_unique<TCompletionProposal>();
    znAutoComplete1 = std::make_unique<TAutoComplete>();
    defaultSymbolFile = fileutils::joinPath(GetProgramDir(), QStringLiteral("SUPROM28.LR"));
    commandLine = QCoreApplication::arguments();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(kCommandLineDelayMs);
    connect(Timer1, &QTimer::timeout, this, guardSlot([this] { Timer1Timer(); }));

    createMenus();
    createGoToField();
    move(0, 0);
    // The final size now: a size that the layout still changed between the
    // window's creation and its show would cost the place taken below.
    resize(QSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height()).expandedTo(minimumSizeHint()));
    // The first show restores the stored place again; taken now, before the
    // window exists on screen, it is the place of the frame.
    WindowPosSave1->RestorePlace();
    onGotoSymbol = [](const QString& text) {
        if (Debugger)
            Debugger->GotoSymbol(text);
    };
    offerDebuggerItems();
    installSymbolLoadHooks();
    FormCreate();
}

TFMainForm::~TFMainForm()
{
    symbolLoadHooks() = SymbolLoadHooks{};
    if (Debugger && followsDebugger_)
        Debugger->SetOnStateChange(nullptr);
    if (FMainForm == this)
        FMainForm = nullptr;
}

void TFMainForm::FormCreate()
{
    // The first emulator reads lumo2.ini; a fresh install carries placeholders there.
    runGuarded([] {
        const QString programDir = GetProgramDir();
        SeedLumoIni(fileutils::findFileNoCase(fileutils::joinPath(programDir, QStringLiteral("lumo2.ini"))),
                    programDir);
    });
    lowerUiThreadPriority();
}

void TFMainForm::offerDebuggerItems()
{
    // The debugger exists before any window; without it (tests of the bare
    // window) these items stay hidden.
    if (!Debugger)
        return;
    for (QAction* item : {None1, Lumo1}) {
        const int tag = item->data().toInt();
        offer(item, [this, tag] { None1Click(tag); });
    }
    offer(StepIn1, [] {
        if (Debugger)
            Debugger->Step();
    });
    offer(stepover1, [] {
        if (Debugger)
            Debugger->StepOver();
    });
}

void TFMainForm::None1Click(int tag)
{
    if (!Debugger)
        return;
    if (tag == 1 || tag == 3)
        Debugger->SetEmulatorConfig(onEmuRam ? onEmuRam() : QString());
    else if (tag == 2)
        Debugger->SetEmulatorConfig(onQuillRam ? onQuillRam() : QString());
    const int breakpoints = Debugger->BreakpointCount();
    try {
        Debugger->SetEmulator(static_cast<uint8_t>(tag));
    } catch (...) {
        UpdateEmulatorMenu(Debugger->EmulatorKind());
        throw;
    }
    // A click toggles the item by itself; the mark shows what the debugger has.
    UpdateEmulatorMenu(Debugger->EmulatorKind());
    // Another emulator starts without breakpoints: a run that went past the
    // lines they marked would otherwise leave the user guessing why. Without
    // an emulator now (None) there is nothing to run and nothing to set them
    // on: no box.
    if (Debugger->EmulatorKind() != 0 && breakpoints > 0 && Debugger->BreakpointCount() == 0)
        Prompt::current().message(
            QStringLiteral("Emulator"),
            QStringLiteral("Choosing another emulator cleared the breakpoints (%1): they belong to the emulator "
                           "they were set on. Set them again with F5 or F6.")
                .arg(breakpoints),
            PromptButtons::Ok, PromptIcon::Information);
}

void TFMainForm::followEmulatorState()
{
    // The state changes also when an emulator ends by itself, possibly on its
    // own thread: the menu is only touched on the UI thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { followEmulatorState(); }, Qt::QueuedConnection);
        return;
    }
    UpdateEmulatorMenu(Debugger ? Debugger->EmulatorKind() : 0);
}

// --- symbols ---------------------------------------------------------------------

void TFMainForm::installSymbolLoadHooks()
{
    SymbolLoadHooks& hooks = symbolLoadHooks();
    hooks.begin = [this] { loadForm_ = std::make_unique<TLoadForm>(); };
    hooks.setStatus = [this](const QString& text) {
        if (loadForm_)
            loadForm_->SetStatus(text);
    };
    hooks.end = [this] { loadForm_.reset(); };
    hooks.addMessage = [this](const QString& line) { AddMessage(line); };
}

void TFMainForm::AddMessage(const QString& line)
{
    if (onAddMessage) {
        onAddMessage(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

void TFMainForm::LoadSymbols(const QString& command)
{
    const QStringList options = CmdParamWords(command);
    if (!options.isEmpty())
        LoadSymbolWords(options);
}

void TFMainForm::LoadSymbolWords(const QStringList& options)
{
    // One load at a time: a load shows its progress and keeps the window live.
    if (options.isEmpty() || SymbolLoadRunning())
        return;
    // A build's listing of the firmware's entries names no source: the
    // firmware's own listing is read in its place.
    Options = WithFirmwareSources(options, fileutils::findFileNoCase(defaultSymbolFile));
    if (onSymbolOptions)
        onSymbolOptions(Options);
    QStringList consumed = Options; // the loader takes its words off the list
    const bool loaded = LoadSymbolTables(Symbols, consumed, [this](TSymbolList& list) { BuildCompletionList(list); });
    if (!loaded)
        BuildCompletionList(Symbols); // the old tables stay; so do their names
    // An empty or garbage listing loads without an error, and nothing would
    // tell the user that no name is known now.
    if (loaded && Symbols.Count() == 0 && UnresolvedSymbols.Count() == 0)
        runGuarded([&options] {
            Prompt::current().message(QStringLiteral("Warning"), NoSymbolLoadedText(options), PromptButtons::Ok,
                                      PromptIcon::Warning);
        });
}

QString NoSymbolLoadedText(const QStringList& options)
{
    // The listing files are the words that are not options nor a port number.
    QStringList files;
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString& word = options[i];
        if (word.compare(QLatin1String("-V"), Qt::CaseInsensitive) == 0) {
            ++i;
            continue;
        }
        if (!word.startsWith(QLatin1Char('-')))
            files << word;
    }
    return QStringLiteral("No symbol was loaded: %1 holds no symbol entry.")
        .arg(files.isEmpty() ? QStringLiteral("the command line") : files.join(QStringLiteral(", ")));
}

QString TFMainForm::DefaultSymbolsCommand() const
{
    // A file named by the system may stand under another case on disk.
    return QStringLiteral("a -V 1 \"") + fileutils::findFileNoCase(defaultSymbolFile) + QLatin1Char('"');
}

void TFMainForm::LoadDefaultSymbols()
{
    // The words of DefaultSymbolsCommand, taken as they are: any program
    // directory works, also one with a double quote in its name.
    LoadSymbolWords({QStringLiteral("-V"), QStringLiteral("1"), fileutils::findFileNoCase(defaultSymbolFile)});
}

void TFMainForm::BuildCompletionList(TSymbolList& list)
{
    ZnCompletionProposal1->ItemList = ::BuildCompletionList(list);
}

void TFMainForm::Timer1Timer()
{
    Timer1->stop();
    const StartupCommand command = ChooseStartupCommand(commandLine);
    switch (command.kind) {
    case StartupCommand::LoadSymbolOptions:
        LoadSymbolWords(command.words);
        break;
    case StartupCommand::OpenProject:
        openStartupProject(command.words.first());
        LoadDefaultSymbols();
        break;
    case StartupCommand::LoadDefaultSymbols:
        LoadDefaultSymbols();
        break;
    }
}

void TFMainForm::openStartupProject(const QString& fileName)
{
    if (onLoadProject) {
        onLoadProject(fileName);
        return;
    }
    // Without the project manager the file can only be checked.
    if (!QFileInfo::exists(fileName))
        throw EStepwell(QStringLiteral("Inexisting file ") + fileName);
}

bool TFMainForm::complete(TEditorControl& editor)
{
    return ZnCompletionProposal1->Execute(editor);
}

bool TFMainForm::expandTemplate(TEditorControl& editor)
{
    return znAutoComplete1->Execute(editor);
}

void AttachCompletion()
{
    if (FMainForm)
        TEditorControl::attachAllWindows(FMainForm);
}

QAction* TFMainForm::addItem(QMenu* menu, const char* name, const QString& caption,
                             const QKeySequence& shortcut)
{
    auto* item = new QAction(caption, this);
    item->setObjectName(QString::fromLatin1(name));
    item->setShortcut(shortcut);
    item->setVisible(false); // until what it opens has joined the program
    menu->addAction(item);
    return item;
}

void TFMainForm::createMenus()
{
    QMenuBar* bar = menuBar();

    Debugging1 = bar->addMenu(QStringLiteral("Debugging"));
    Debugging1->setObjectName(QStringLiteral("Debugging1"));
    DebuggerASM1 = addItem(Debugging1, "DebuggerASM1", QStringLiteral("Debugger ASM"), QKeySequence(Qt::CTRL | Qt::Key_A));
    DebuggerKAL1 = addItem(Debugging1, "DebuggerKAL1", QStringLiteral("Debugger KAL"), QKeySequence(Qt::CTRL | Qt::Key_D));
    Breakpoints1 = addItem(Debugging1, "Breakpoints1", QStringLiteral("Breakpoints"), QKeySequence(Qt::CTRL | Qt::Key_B));
    MemoryMap1 = addItem(Debugging1, "MemoryMap1", QStringLiteral("Memory Map"), QKeySequence(Qt::CTRL | Qt::Key_M));

    Project1 = bar->addMenu(QStringLiteral("Project"));
    Project1->setObjectName(QStringLiteral("Project1"));
    ViewProject1 = addItem(Project1, "ViewProject1", QStringLiteral("View Project"), QKeySequence(Qt::CTRL | Qt::Key_P));
    FilesLoading1 = addItem(Project1, "FilesLoading1", QStringLiteral("Files Loading"));
    Entrypoints1 = addItem(Project1, "Entrypoints1", QStringLiteral("Entry points"), QKeySequence(Qt::CTRL | Qt::Key_U));
    Editor1 = addItem(Project1, "Editor1", QStringLiteral("Editor"), QKeySequence(Qt::CTRL | Qt::Key_E));

    Emulator1 = bar->addMenu(QStringLiteral("Emulator"));
    Emulator1->setObjectName(QStringLiteral("Emulator1"));
    None1 = addItem(Emulator1, "None1", QStringLiteral("None"));
    Lumo21 = addItem(Emulator1, "Lumo21", QStringLiteral("Lumo2"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E));
    QuillM1 = addItem(Emulator1, "QuillM1", QStringLiteral("QuillM"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Y));
    Lumo1 = addItem(Emulator1, "Lumo1", QStringLiteral("Lumo"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
    const int kinds[] = {0, 1, 2, 3};
    QAction* emulatorItems[] = {None1, Lumo21, QuillM1, Lumo1};
    for (int i = 0; i < 4; ++i) {
        emulatorItems[i]->setData(kinds[i]);
        emulatorItems[i]->setCheckable(true);
    }
    None1->setChecked(true);
    N1 = Emulator1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    TextExec1 = addItem(Emulator1, "TextExec1", QStringLiteral("Text Execution"));

    About1 = bar->addAction(QStringLiteral("About"));
    About1->setObjectName(QStringLiteral("About1"));
    connect(About1, &QAction::triggered, this, guardSlot([this] { Button6Click(); }));

    unvisible = bar->addMenu(QStringLiteral("unvisible"));
    unvisible->setObjectName(QStringLiteral("unvisible"));
    unvisible->menuAction()->setVisible(false);
    open1 = addItem(unvisible, "open1", QStringLiteral("open"), QKeySequence(Qt::CTRL | Qt::Key_O));
    build1 = addItem(unvisible, "build1", QStringLiteral("build prg"), QKeySequence(Qt::Key_F9));
    buildall1 = addItem(unvisible, "buildall1", QStringLiteral("buildall"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_F9));
    openprg1 = addItem(unvisible, "openprg1", QStringLiteral("open prg"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O));
    SavePrg1 = addItem(unvisible, "SavePrg1", QStringLiteral("SavePrg"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    NewProject1 = addItem(unvisible, "NewProject1", QStringLiteral("NewProject"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));
    AddToPrj1 = addItem(unvisible, "AddToPrj1", QStringLiteral("AddToPrj"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
    StepIn1 = addItem(unvisible, "StepIn1", QStringLiteral("StepIn"), QKeySequence(Qt::Key_F7));
    stepover1 = addItem(unvisible, "stepover1", QStringLiteral("stepover"), QKeySequence(Qt::Key_F8));
    newfile1 = addItem(unvisible, "newfile1", QStringLiteral("newfile"), QKeySequence(Qt::CTRL | Qt::Key_N));
    NewProjectFile1 = addItem(unvisible, "NewProjectFile1", QStringLiteral("NewProjectFile"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));
    NewInformBox1 = addItem(unvisible, "NewInformBox1", QStringLiteral("NewInformBox"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
    // The hidden menu's keys act while the main window has the focus.
    addActions(unvisible->actions());
    buildall1->setVisible(true); // Shift+Ctrl+F9 is taken and does nothing

    updateMenuVisibility();
}

void TFMainForm::createGoToField()
{
    auto* client = new QWidget(this);
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(8, 0, 8, 1);
    GroupBox1 = new QGroupBox(QStringLiteral("Go to source at label"), client);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    clientLayout->addWidget(GroupBox1);
    auto* groupLayout = new QVBoxLayout(GroupBox1);
    groupLayout->setContentsMargins(8, 2, 8, 4);

    znCustomEdit1 = new TEditorControl(GroupBox1);
    znCustomEdit1->setObjectName(QStringLiteral("znCustomEdit1"));
    QFont editFont(QStringLiteral("Courier New"));
    editFont.setStyleHint(QFont::TypeWriter);
    editFont.setPixelSize(15);
    znCustomEdit1->setEditorFont(editFont);
    znCustomEdit1->setOneLineMode(true);
    znCustomEdit1->setToolTip(QStringLiteral(
        "Thpe a symbol name or an address then enter to go to the source (Tips: start typing and them press Ctrl-Space)"));
    znCustomEdit1->onKeyDown = [this](QKeyEvent* event) { return znCustomEdit1KeyDown(event); };
    groupLayout->addWidget(znCustomEdit1);
    // What the user looks for first, in the window that is always there: the
    // project open, where its program lies, and how the last build ended.
    const auto infoLine = [client, clientLayout](QLabel* label, const char* name) {
        label->setObjectName(QLatin1String(name));
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        clientLayout->addWidget(label);
        return label;
    };
    ProjectInfo = infoLine(new QLabel(client), "ProjectInfo");
    // The outcome tells what to do next (a busy calculator, say): all of it
    // shows, wrapped, however narrow the window.
    auto* outcome = new TWrappedLine(client, TWrappedLine::Room::GivenBack);
    BuildOutcome = infoLine(outcome, "BuildOutcome");
    BuildOutcome->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    ShowProjectInfo({}, {}, 0);
    setCentralWidget(client);
}

void TFMainForm::ShowProjectInfo(const QString& projectPath, const QString& programPath, uint32_t programAddress,
                                 uint32_t lostAt)
{
    if (projectPath.isEmpty()) {
        ProjectInfo->setText(QStringLiteral("No project open"));
        ProjectInfo->setToolTip(QStringLiteral("Open one with Project > View Project (Ctrl+P), Project > Open"));
        return;
    }
    const auto hex5 = [](uint32_t value) {
        return QString::number(value, 16).rightJustified(5, QLatin1Char('0')).toUpper();
    };
    const QString where = programAddress != 0 ? QStringLiteral("program at #") + hex5(programAddress)
                          : lostAt != 0 ? QStringLiteral("program no longer in RAM (it was at #") + hex5(lostAt)
                                              + QStringLiteral("; build or Search finds it again)")
                                        : QStringLiteral("program not found in RAM");
    ProjectInfo->setText(QFileInfo(projectPath).fileName() + QStringLiteral(", ") + where);
    ProjectInfo->setToolTip(QStringLiteral("Project: ") + projectPath + QStringLiteral("\nProgram: ") + programPath
                            + QStringLiteral("\nThe address is the relocation base of the breakpoints"));
}

void TFMainForm::ShowBuildOutcome(const QString& line, bool failed)
{
    BuildOutcome->setText(line);
    BuildOutcome->setToolTip(line);
    // A colour of its palette, not a style sheet: a style sheet gives the
    // label the application's font in place of the window's, for good.
    if (failed) {
        QPalette red = BuildOutcome->palette();
        red.setColor(QPalette::WindowText, QColor(0xb0, 0, 0));
        BuildOutcome->setPalette(red);
    } else {
        BuildOutcome->setPalette(QPalette());  // the window's again
    }
    static_cast<TWrappedLine*>(BuildOutcome)->fit();
}

void TFMainForm::ShareProgramKeys(const QList<QAction*>& withEmulators)
{
    if (!programKeys_)
        programKeys_ = new ProgramKeySharing(this);
    QList<QAction*> keys;
    for (QMenu* menu : {Debugging1, Project1, Emulator1, unvisible})
        for (QAction* item : menu->actions())
            if (!item->shortcuts().isEmpty())
                keys.append(item);
    programKeys_->shareEverywhere(keys);
    programKeys_->shareWithEmulators(withEmulators);
}

bool TFMainForm::znCustomEdit1KeyDown(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    if (onGotoSymbol) {
        const QString text = znCustomEdit1->text();
        runGuarded([&] { onGotoSymbol(text); });
    }
    return true; // never a line break in the field
}

void TFMainForm::offer(QAction* item, std::function<void()> action)
{
    connect(item, &QAction::triggered, this, guardSlot(std::move(action)));
    item->setVisible(true);
    updateMenuVisibility();
}

void TFMainForm::addShutdownStep(std::function<void()> step)
{
    exitSteps_.push_back({[step = std::move(step)] {
                              step();
                              return true;
                          },
                          false});
}

void TFMainForm::addSaveStep(std::function<bool()> step)
{
    exitSteps_.push_back({std::move(step), true});
}

void TFMainForm::SavePlacesWithoutQuestions()
{
    const auto quietly = [](const std::function<bool()>& step) {
        try {
            step();
        } catch (...) {
            // nobody is there to read a box
        }
    };
    quietly([this] {
        WindowPosSave1->Save();
        return true;
    });
    for (const ExitStep& step : exitSteps_)
        if (!step.savesWork)
            quietly(step.run);
}

QAction* TFMainForm::emulatorItem(int kind) const
{
    for (QAction* item : {None1, Lumo21, QuillM1, Lumo1})
        if (item->data().toInt() == kind)
            return item;
    return nullptr;
}

void TFMainForm::UpdateEmulatorMenu(int emulatorKind)
{
    for (QAction* item : {None1, Lumo21, QuillM1, Lumo1})
        item->setChecked(false);
    if (QAction* item = emulatorItem(emulatorKind))
        item->setChecked(true);
}

void TFMainForm::updateMenuVisibility()
{
    for (QMenu* menu : {Debugging1, Project1, Emulator1}) {
        bool anyShown = false;
        for (const QAction* item : menu->actions())
            anyShown = anyShown || (!item->isSeparator() && item->isVisible());
        menu->menuAction()->setVisible(anyShown);
    }
    // Every menu title stays in sight: a bar wider than the window would hide
    // the last ones (About) behind its overflow button.
    const int needed = menuBar()->sizeHint().width();
    if (needed > width())
        resize(needed, height());
}

void TFMainForm::Button6Click()
{
    if (TAbout* about = Needed(About))
        about->exec();
}

void TFMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TFMainForm::FormShow()
{
    // The main window takes its stored place when it is shown, then follows the
    // debugger's choice of emulator (which marks it at once).
    runGuarded([this] { WindowPosSave1->Restore(true, true); });
    if (Debugger) {
        Debugger->SetOnStateChange([this](TDebugger&) { followEmulatorState(); });
        followsDebugger_ = true;
    }
}

void TFMainForm::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        // A second close while the exit asks its questions: the first one decides.
        event->ignore();
        return;
    }
    closing_ = true;
    runGuarded([this] { WindowPosSave1->Save(); });
    for (const ExitStep& step : exitSteps_) {
        if (!step.savesWork) {
            runGuarded([&step] { step.run(); });  // a place not kept stops nothing
            continue;
        }
        bool saved = false;
        runGuarded([&step, &saved] {
            try {
                saved = step.run();
            } catch (const EStepwell& failure) {
                throw EStepwell(failure.message() + QStringLiteral("\n\nThe program stays open with your work as "
                                                                   "it was: mend the cause, then exit again."));
            }
        });
        if (!saved) {
            // Nothing after the failed save runs: every file and the project stay as they are.
            closing_ = false;
            runGuarded([] { Settings::sync(); });
            event->ignore();
            return;
        }
    }
    runGuarded([] { Settings::sync(); });
    event->accept();
    emit closed();
}
