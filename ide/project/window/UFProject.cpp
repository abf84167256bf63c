#include "UFProject.h"

#include "BrowseFileName.h"
#include "BuildFiles.h"
#include "BuildPipeline.h"
#include "CalculatorState.h"
#include "CurrentDirKeeper.h"
#include "EmulatorWindows.h"
#include "Errors.h"
#include "FileUtils.h"
#include "HexaEdit.h"
#include "InformEditFullPageEdit.h"
#include "Latin1Entry.h"
#include "ObjectSearch.h"
#include "Progress.h"
#include "Prompt.h"
#include "SlotGuard.h"
#include "SourceEditForm.h"
#include "UDebugger.h"
#include "Utils.h"
#include "lrworking.h"
#include "ToolchainLibrary.h"
#include "windowsPosSave.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <string>

#include <pwd.h>
#include <unistd.h>

TFProject* FProject = nullptr;

namespace {

const QString NoProject = QStringLiteral("No Project");
const QString NewProjectCaption = QStringLiteral("New_Project");


QLineEdit* lineEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// A group holding a field and its buttons on one line.
QGroupBox* fieldGroup(const QString& title, QWidget* field, std::initializer_list<QWidget*> buttons)
{
    auto* group = new QGroupBox(title);
    auto* layout = new QHBoxLayout(group);
    layout->addWidget(field, 1);
    for (QWidget* b : buttons)
        layout->addWidget(b);
    return group;
}

// The text of the 219-character input form that New InformBox writes.
QByteArray newInformBoxText()
{
    QList<QByteArray> lines{"( Inform Box File )", "( Internal Datas: Do not touch! ",
                            "l00000000020C001C000100000005005400690074006C0065"};
    for (int i = 0; i < 5; ++i)
        lines.append("0002000D000A");
    lines.append("00090059006F007500720020004E0061006D0065");
    lines.append(")");
    return lines.join("\r\n");
}

// The user's login name for a new file's comment line; empty when the system
// has none, or none that a Latin-1 source can carry.
QString loginName()
{
    QString name;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name)
        name = QFile::decodeName(entry->pw_name);
    if (name.isEmpty())
        name = QFile::decodeName(qgetenv("USER"));
    const bool printable = std::all_of(name.begin(), name.end(),
                                       [](QChar c) { return c.unicode() > 32 && c.unicode() <= 0xFF; });
    return printable ? name : QString();
}

} // namespace

// What the build asks of the windows around it.
class TFProject::Host : public BuildHost {
public:
    explicit Host(TFProject& project) : project_(project) {}

    // A build starts: nothing said, nothing loaded yet.
    void begin()
    {
        lastLine_.clear();
        loaded_ = false;
        notLoaded_ = false;
        doneLine_.clear();
        outcomeWaits_ = false;
    }
    // How the build ended, shown where the user is: a failure, or an object
    // that went nowhere, brings the editor's message pane forward; a loaded
    // object, the emulator that runs it. While the search for the object is
    // still to come (after the typing), it shows the outcome.
    void showOutcome(bool built)
    {
        if (built && !doneLine_.isEmpty()) {
            outcomeWaits_ = true;
            return;
        }
        const bool failed = !built || notLoaded_;
        if (project_.onBuildOutcome && !lastLine_.isEmpty())
            project_.onBuildOutcome(lastLine_, failed);
        if (failed) {
            if (TSourceLevelForm* editor = Needed(SourceLevelForm))
                editor->ShowMessages();
        } else if (loaded_) {
            BringEmulatorWindowForward();
        }
    }

    // A build that ended with an error before or beside its steps' own reports.
    void showRefusal(const QString& reason)
    {
        const QString line = QStringLiteral("Build stopped: ") + reason;
        addMessage(line);
        if (project_.onBuildOutcome)
            project_.onBuildOutcome(line, true);
    }

    void statusWindow(const QString& caption) override
    {
        status_ = std::make_unique<TLoadForm>(&project_);
        status_->setWindowTitle(caption);
    }
    void end() { status_.reset(); }

    void status(const QString& text) override
    {
        if (status_)
            status_->SetStatus(text);
    }
    void clearMessages() override
    {
        if (SourceLevelForm)
            SourceLevelForm->ClearMessages();
    }
    void addMessage(const QString& line) override
    {
        lastLine_ = line;
        if (TSourceLevelForm* editor = Needed(SourceLevelForm))
            editor->AddMessage(line);
    }
    void saveAllFiles() override
    {
        if (!SourceLevelForm)
            return;
        // A source another program changed, kept by the user: nothing is built over it.
        const QStringList kept = SourceLevelForm->SaveAllFiles();
        if (!kept.isEmpty())
            throw BuildStopped(KeptChangedFileText(kept.join(QStringLiteral(", ")))
                               + QStringLiteral("; nothing was saved. Save or reload it, then build again."));
    }
    void built(const QString& line) override
    {
        // An object that goes to an emulator is done only once the calculator took it.
        if (Debugger && Debugger->EmulatorKind() != 0)
            doneLine_ = line;
        else
            addMessage(line);
    }
    void reloadSymbols() override { project_.Button11Click(); }
    bool loadObject(const QString& fileName) override
    {
        if (Debugger && Debugger->EmulatorKind() != 0) {
            // A halted CPU neither takes the object nor sees ON: the user
            // continues it first; ending their program is theirs to do.
            if (CalculatorHalted(*Debugger))
                return refuseLoad(SearchResult::Halted);
            try {
                Debugger->LoadObject(fileName);
            } catch (const ECalculatorBusy&) {
                return refuseLoad(SearchResult::Busy);
            }
            loaded_ = true;
            // The program in RAM is the one this build replaces: the source
            // breakpoints, placed on the new listings, wait until the new one
            // is found. A library is found where AutoLoad stores it, after the keys.
            if (!project_.CheckBox1->isChecked()) {
                Debugger->SetProgramAwaited(true);
                Debugger->UpdateBreakpoints();
            }
            // Held back by a calculator that does not come to sleep in its
            // idle loop: a program runs. Keys typed now would wait for it to
            // end and then run the program again, right after ON stopped it.
            if (Debugger->ObjectWaiting() && !comesToSleep())
                return refuseLoad(SearchResult::Busy);
            if (!project_.CheckBox1->isChecked())
                placeBeforeItRuns();
        } else if (fileName.compare(QLatin1String("AutoLoad.VX"), Qt::CaseInsensitive) != 0) {
            addMessage(QStringLiteral("No emulator: ") + fileName
                       + QStringLiteral(" is not loaded (choose one in the Emulator menu, then build again)"));
            notLoaded_ = true;
        }
        return true;
    }
    void pause(int milliseconds) override
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            QThread::msleep(5);
        }
    }
    void typeKeys(const QByteArray& keys, std::function<void()> done) override
    {
        if (!Debugger)
            return;
        QPointer<TFProject> project(&project_);
        Debugger->TypeKeys(
            keys,
            [project, done = std::move(done)] {
                if (project)
                    runGuarded(done);
            },
            [project, this] {
                if (project)
                    typingAbandoned();
            });
    }
    void search() override
    {
        if (doneLine_.isEmpty()) {  // not the build's own search
            project_.Button7Click();
            return;
        }
        // The build's last line says whether the calculator took the object;
        // a search that fails with an error leaves it at done (the error says why).
        SearchResult result;
        try {
            result = project_.FindLoadedObject();
        } catch (...) {
            endWithSearch(SearchResult::Found);
            throw;
        }
        endWithSearch(result);
        if (result == SearchResult::NotFound)
            project_.reportNotFound();
    }

private:
    using SearchResult = TFProject::SearchResult;
    // The keys that run the object come before the build's search: it is
    // looked for now (or at its take, when the calculator has not taken it
    // yet), so that the source breakpoints stand in it when it runs. The
    // build's search after the keys says the last word.
    void placeBeforeItRuns()
    {
        try {
            project_.FindLoadedObject();
        } catch (const std::exception&) {
            // the build's search reports it
        }
    }
    // The emulator went before the calculator read the keys: whether it
    // took the object is unknown, and the build says so rather than nothing.
    void typingAbandoned()
    {
        if (doneLine_.isEmpty())
            return;
        doneLine_.clear();
        addMessage(QStringLiteral("Build stopped: the emulator closed before the calculator took ")
                   + project_.FilePath->text()
                   + QStringLiteral("; choose an emulator in the Emulator menu, then F9 again"));
        notLoaded_ = true;
        if (std::exchange(outcomeWaits_, false))
            showOutcome(true);
    }
    // Whether the calculator sleeps in its idle loop within a moment.
    bool comesToSleep()
    {
        constexpr int SettleMs = 500, LookMs = 20;
        QElapsedTimer timer;
        timer.start();
        while (Debugger && !Debugger->AsleepInShutdn()) {
            if (timer.elapsed() >= SettleMs)
                return false;
            pause(LookMs);
        }
        return Debugger != nullptr;
    }
    // The calculator takes no object now: the build ends with why.
    bool refuseLoad(SearchResult why)
    {
        endWithSearch(why);
        return false;
    }
    void endWithSearch(SearchResult result)
    {
        const QString done = std::exchange(doneLine_, QString());
        const QString object = project_.FilePath->text();
        // The copy of an object not taken yet is not the program, and its
        // address is no relocation base.
        if (result == SearchResult::Busy) {
            addMessage(QStringLiteral("Calculator busy: ") + object
                       + QStringLiteral(" is built, but a running program keeps the calculator from taking it. ")
                       + StopProgramAdvice() + QStringLiteral(", then F9 again"));
            notLoaded_ = true;
        } else if (result == SearchResult::Halted) {
            addMessage(QStringLiteral("Calculator halted: ") + object
                       + QStringLiteral(" is built, but the CPU is halted at a breakpoint or a step and takes "
                                        "no object. ")
                       + ContinueAdvice() + QStringLiteral(", then F9 again"));
            notLoaded_ = true;
        } else if (result == SearchResult::WaitsForKey) {
            addMessage(QStringLiteral("Loaded: ") + object
                       + QStringLiteral(" waits for the calculator, which takes it at its next key (left shift P "
                                        "runs it); then Search (Debug info) finds it"));
        } else {
            addMessage(done);
        }
        if (std::exchange(outcomeWaits_, false))
            showOutcome(true);
    }

    TFProject& project_;
    std::unique_ptr<TLoadForm> status_;
    QString lastLine_;
    bool loaded_ = false;
    bool notLoaded_ = false;
    // "Build done", held until the search knows the calculator took the object.
    QString doneLine_;
    bool outcomeWaits_ = false;
};

TFProject::TFProject(QWidget* parent) : QMainWindow(parent, Qt::Tool), host_(std::make_unique<Host>(*this))
{
    setObjectName(QStringLiteral("FProject"));
    runner_ = std::make_shared<LibraryToolRunner>();
    // The tools' text goes to the editor's message pane.
    SetToolCallbacks(&ToolOutputCallback, &ToolMessageCallback);
    createMenus();
    createPages();
    // The client area of 328 by 175, wide enough that every page's tab shows.
    resize(std::max(328, PageControl1->tabBar()->sizeHint().width() + 8), 175 + menuBar()->sizeHint().height());
    // At creation: the new-project state with a new project's values (an
    // empty romid could never be built as a library), unmodified.
    loading_ = true;
    setWindowTitle(NewProjectCaption);
    setSettings(TProjectSettings::newProject());
    loading_ = false;
    Modified = false;

    WindowPosSave1 = new TWindowPosSave(this);
    WindowPosSave1->setMainKey(QStringLiteral("debugger"));
    runGuarded([this] { WindowPosSave1->Restore(true, true); });
    // The main window tells which project is open and where its program was found.
    connect(this, &QWidget::windowTitleChanged, this, [this] { showProjectInfo(); });
    connect(FilePath, &QLineEdit::textChanged, this, [this] { showProjectInfo(); });
    connect(FileAdr, &QLineEdit::textChanged, this, [this] { showProjectInfo(); });
    // A glance at a few nibbles now and then tells whether the program is still there.
    auto* placeCheck = new QTimer(this);
    connect(placeCheck, &QTimer::timeout, this, [this] {
        try {
            CheckProgramInRam();
        } catch (const std::exception&) {
            // a glance that fails tells nothing; the next one may
        }
    });
    placeCheck->start(1000);
}

void TFProject::showProjectInfo()
{
    if (!onProjectInfo)
        return;
    const QString caption = windowTitle();
    const bool open = caption != NoProject && caption != NewProjectCaption;
    const auto address = static_cast<uint32_t>(FileAdr->GetValue() & 0xFFFFF);
    onProjectInfo(open ? caption : QString(), FilePath->text(), address, address == 0 ? lostAt_ : 0);
}

TFProject::~TFProject()
{
    if (FProject == this)
        FProject = nullptr;
}

void TFProject::setToolRunner(std::shared_ptr<ToolRunner> runner) { runner_ = std::move(runner); }

void TFProject::createMenus()
{
    const auto item = [this](QMenu* menu, const char* name, const QString& caption, const QKeySequence& keys,
                             std::function<void()> action) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, guardSlot(std::move(action)));
        return a;
    };
    Project1 = menuBar()->addMenu(QStringLiteral("Project"));
    Open1 = item(Project1, "Open1", QStringLiteral("Open"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O), [this] { Open1Click(); });
    Save1 = item(Project1, "Save1", QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), [this] { SaveProject(); });
    SaveAs1 = item(Project1, "SaveAs1", QStringLiteral("Save As"), {}, [this] { SaveProjectAs(); });
    NewProject1 = item(Project1, "NewProject1", QStringLiteral("New Project"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P),
                       [this] { NewProject1Click(); });
    Addtoproject1 = item(Project1, "Addtoproject1", QStringLiteral("Add to project"),
                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A), [this] { Addtoproject1Click(); });
    removefromproject1 = item(Project1, "removefromproject1", QStringLiteral("remove from project"), {},
                              [this] { removefromproject1Click(); });
    Newfile1 = item(Project1, "Newfile1", QStringLiteral("New file"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N),
                    [this] { Newfile1Click(); });
    NewInformBox1 = item(Project1, "NewInformBox1", QStringLiteral("New InformBox"),
                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I), [this] { NewInformBox1Click(); });
    build1 = menuBar()->addMenu(QStringLiteral("build"));
    build1->setObjectName(QStringLiteral("build1"));
    Buildproject1 = item(build1, "Buildproject1", QStringLiteral("Build project"), QKeySequence(Qt::Key_F9),
                         [this] { build1Click(); });
    RecreateHeader1 = item(build1, "RecreateHeader1", QStringLiteral("Recreate Header"),
                           QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H), [this] { RecreateHeader1Click(); });
}

void TFProject::createPages()
{
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    setCentralWidget(PageControl1);

    // Project info
    auto* info = new QWidget;
    auto* infoLayout = new QVBoxLayout(info);
    CheckBox1 = new QCheckBox(QStringLiteral("The project is a library"));
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    AutoLoad = new QCheckBox(QStringLiteral("AutoLoad after compil"));
    AutoLoad->setObjectName(QStringLiteral("AutoLoad"));
    CheckBox1->setChecked(true);
    AutoLoad->setChecked(true);
    auto* checks = new QHBoxLayout;
    checks->addWidget(CheckBox1);
    checks->addWidget(AutoLoad);
    infoLayout->addLayout(checks);
    auto* libraryGroup = new QGroupBox(QStringLiteral("Library informations"));
    LibraryInfo = libraryGroup;
    auto* form = new QFormLayout(libraryGroup);
    Title = lineEdit(this, "Title");
    Romid = new THexaEdit;
    Romid->setObjectName(QStringLiteral("Romid"));
    Romid->setMaxLength(3);
    Config = lineEdit(this, "Config");
    ExtPrg = lineEdit(this, "ExtPrg");
    auto* names = new QHBoxLayout;
    names->addWidget(new QLabel(QStringLiteral("title")));
    names->addWidget(Title, 2);
    names->addWidget(new QLabel(QStringLiteral("romid")));
    names->addWidget(Romid, 1);
    form->addRow(names);
    auto* more = new QHBoxLayout;
    more->addWidget(new QLabel(QStringLiteral("Config")));
    more->addWidget(Config);
    more->addWidget(new QLabel(QStringLiteral("ext prg")));
    more->addWidget(ExtPrg);
    form->addRow(more);
    auto* messages = new TLatin1TextEdit;
    Memo1 = messages;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->viewport()->installEventFilter(this);
    form->addRow(QStringLiteral("Error messages"), Memo1);
    infoLayout->addWidget(libraryGroup, 1);
    PageControl1->addTab(info, QStringLiteral("Project info"));
    connect(CheckBox1, &QCheckBox::clicked, this, guardSlot([this] { LibraryInfo->setEnabled(CheckBox1->isChecked()); }));

    // Files
    ListView1 = new QTreeWidget;
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumnCount(1);
    ListView1->setHeaderLabels({QStringLiteral("File")});
    ListView1->setColumnWidth(0, 320);
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->installEventFilter(this);
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, guardSlot([this] { ListView1DblClick(); }));
    PageControl1->addTab(ListView1, QStringLiteral("Files"));

    // Debug info
    auto* debug = new QWidget;
    auto* debugLayout = new QVBoxLayout(debug);
    LRFiles = lineEdit(this, "LRFiles");
    Button11 = button(this, "Button11", QStringLiteral("Reload"));
    debugLayout->addWidget(fieldGroup(QStringLiteral("LR Files"), LRFiles, {Button11}));
    FilePath = lineEdit(this, "FilePath");
    FilePath->setToolTip(QStringLiteral("Enter here the path of the file you loaded in the calculator"));
    FilePath->installEventFilter(this);
    FileAdr = new THexaEdit;
    FileAdr->setObjectName(QStringLiteral("FileAdr"));
    FileAdr->setMaxLength(5);
    FileAdr->setToolTip(QStringLiteral("Enter here the starting address of your object"));
    Button9 = button(this, "Button9", QStringLiteral("Browse"));
    Button10 = button(this, "Button10", QStringLiteral("Load"));
    Button7 = button(this, "Button7", QStringLiteral("Search"));
    auto* binary = new QGroupBox(QStringLiteral("Binary file and address"));
    auto* binaryLayout = new QGridLayout(binary);
    binaryLayout->addWidget(FilePath, 0, 0, 1, 2);
    binaryLayout->addWidget(Button9, 0, 2);
    binaryLayout->addWidget(FileAdr, 1, 0);
    binaryLayout->addWidget(Button10, 1, 1);
    binaryLayout->addWidget(Button7, 1, 2);
    debugLayout->addWidget(binary);
    debugLayout->addStretch();
    PageControl1->addTab(debug, QStringLiteral("Debug info"));
    connect(Button11, &QPushButton::clicked, this, guardSlot([this] { Button11Click(); }));
    connect(Button10, &QPushButton::clicked, this, guardSlot([this] { Button10Click(); }));
    connect(Button7, &QPushButton::clicked, this, guardSlot([this] { Button7Click(); }));
    connect(Button9, &QPushButton::clicked, this, guardSlot([this] { BrowseFileName(FilePath, QStringLiteral("*.VX")); }));
    connect(FileAdr, &QLineEdit::textChanged, this, guardSlot([this] { FileAdrChange(); }));

    // Emulator files
    auto* emu = new QWidget;
    auto* emuLayout = new QVBoxLayout(emu);
    Rom = lineEdit(this, "Rom");
    EmuRam = lineEdit(this, "EmuRam");
    QuillRam = lineEdit(this, "QuillRam");
    const struct {
        const char* title;
        QLineEdit* field;
        const char* name;
        const char* defaultName;
    } emuFields[] = {{"Rom file", Rom, "Button2", "rom.e28"},
                     {"Lumo2 RAM", EmuRam, "Button4", "ram.e28"},
                     {"QuillM RAM", QuillRam, "Button3", "ram.quill"}};
    for (const auto& f : emuFields) {
        QPushButton* browse = button(this, f.name, QStringLiteral("Browse"));
        QLineEdit* field = f.field;
        const QString defaultName = QLatin1String(f.defaultName);
        connect(browse, &QPushButton::clicked, this, guardSlot([field, defaultName] { BrowseFileName(field, defaultName); }));
        emuLayout->addWidget(fieldGroup(QLatin1String(f.title), f.field, {browse}));
    }
    emuLayout->addStretch();
    PageControl1->addTab(emu, QStringLiteral("Emulator files"));

    // Compilation
    auto* compile = new QWidget;
    auto* compileLayout = new QVBoxLayout(compile);
    KAL_INCLUDE = lineEdit(this, "KAL_INCLUDE");
    CasmParams = lineEdit(this, "CasmParams");
    EntryPointList = lineEdit(this, "EntryPointList");
    QPushButton* browseEntries = button(this, "Button1", QStringLiteral("Browse"));
    connect(browseEntries, &QPushButton::clicked, this,
            guardSlot([this] { BrowseFileName(EntryPointList, QStringLiteral("SUPROM28.a")); }));
    compileLayout->addWidget(fieldGroup(QStringLiteral("KAL_INCLUDE"), KAL_INCLUDE, {}));
    compileLayout->addWidget(fieldGroup(QStringLiteral("CASM parameters"), CasmParams, {}));
    compileLayout->addWidget(fieldGroup(QStringLiteral("Entry point list"), EntryPointList, {browseEntries}));
    compileLayout->addStretch();
    PageControl1->addTab(compile, QStringLiteral("Compilation"));

    bindSettingFields();

    // The library's title, its config and ext prg names and its messages go into
    // the generated library sources and message table: Latin-1 text only.
    QStatusBar* status = statusBar();
    status->setObjectName(QStringLiteral("StatusBar1"));
    const Latin1Note say = [status](const QString& message) { status->showMessage(message, 15000); };
    for (QLineEdit* edit : {Title, Config, ExtPrg})
        GuardLatin1(edit, say);
    GuardLatin1(messages, say);
}

bool TFProject::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonDblClick && Needed(FIFullPageEdit)) {
        runGuarded([this] {
            const QString text = FIFullPageEdit->EditText(Memo1->toPlainText());
            Memo1->setPlainText(text);
            Modified = true;
        });
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (watched == ListView1 && key->key() == Qt::Key_Backspace) {
            runGuarded([this] { removefromproject1Click(); });
            return true;
        }
        if (watched == FilePath && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            runGuarded([this] { Button7Click(); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Each setting's field, by the name its row gives; a change in it marks the project modified.
void TFProject::bindSettingFields()
{
    using Kind = projectfile::SettingRow::Kind;
    const auto changed = [this] { TitleChange(); };
    for (const projectfile::SettingRow& row : projectfile::settingRows()) {
        const QList<QWidget*> named = findChildren<QWidget*>(QLatin1String(row.field));
        QWidget* field = named.size() == 1 ? named.front() : nullptr;
        bool bound = false;
        switch (row.kind) {
        case Kind::Flag:
            if (auto* box = qobject_cast<QCheckBox*>(field))
                bound = static_cast<bool>(connect(box, &QCheckBox::toggled, this, changed));
            break;
        case Kind::Text:
            if (auto* edit = qobject_cast<QLineEdit*>(field))
                bound = static_cast<bool>(connect(edit, &QLineEdit::textChanged, this, changed));
            break;
        case Kind::Memo:
            if (auto* memo = qobject_cast<QPlainTextEdit*>(field))
                bound = static_cast<bool>(connect(memo, &QPlainTextEdit::textChanged, this, changed));
            break;
        }
        if (!bound)
            throw std::logic_error(std::string("The project window has no single field ") + row.field
                                   + " of the right kind for the setting " + row.key);
        settingFields_.push_back({&row, field});
    }
}

void TFProject::TitleChange()
{
    if (!loading_)
        Modified = true;
}

void TFProject::FileAdrChange()
{
    SetRelocationBase(static_cast<qint32>(FileAdr->GetValue() & 0xFFFFF));
    if (Debugger) {
        Debugger->SetProgramAwaited(false);  // the place is set now, or known to be none
        Debugger->UpdateBreakpoints();
    }
    if (SourceLevelForm)
        SourceLevelForm->RefreshBreakpointMarks();
}

void TFProject::forgetProgramPlace()
{
    foundPattern_.clear();
    foundAt_ = 0;
    FileAdr->clear();
    FileAdrChange();  // also when it was empty: the base may have been set elsewhere
}

bool TFProject::CheckProgramInRam()
{
    if (foundPattern_.isEmpty() || !Debugger || Debugger->EmulatorKind() == 0
        || static_cast<uint32_t>(FileAdr->GetValue() & 0xFFFFF) != foundAt_)
        return true;  // nothing found, or an address typed by hand
    // Its head and its tail: a cold start or another object changes both.
    constexpr int Ends = 64;
    const int size = static_cast<int>(foundPattern_.size());
    const int head = std::min(size, Ends);
    const int tailAt = std::max(head, size - Ends);
    const auto at = static_cast<int32_t>(foundAt_);
    if (Debugger->ReadMemory(at, head) == foundPattern_.left(head)
        && Debugger->ReadMemory(at + tailAt, size - tailAt) == foundPattern_.mid(tailAt))
        return true;
    lostAt_ = foundAt_;
    forgetProgramPlace();
    showProjectInfo();
    return false;
}

void TFProject::setPagesEnabled(bool enabled)
{
    for (int i = 0; i < PageControl1->count(); ++i)
        PageControl1->widget(i)->setEnabled(enabled);
    LibraryInfo->setEnabled(enabled && CheckBox1->isChecked());
}

// --- settings ---------------------------------------------------------------------

TProjectSettings TFProject::settings() const
{
    using Kind = projectfile::SettingRow::Kind;
    TProjectSettings s;
    for (const auto& [row, field] : settingFields_) {
        switch (row->kind) {
        case Kind::Flag:
            s.*row->flag = static_cast<QCheckBox*>(field)->isChecked();
            break;
        case Kind::Text:
            s.*row->text = static_cast<QLineEdit*>(field)->text();
            break;
        case Kind::Memo:
            s.*row->text = static_cast<QPlainTextEdit*>(field)->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"));
            break;
        }
    }
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        s.files.append(ListView1->topLevelItem(i)->text(0));
    return s;
}

void TFProject::setSettings(const TProjectSettings& s)
{
    const bool wasLoading = loading_;
    loading_ = true;
    using Kind = projectfile::SettingRow::Kind;
    for (const auto& [row, field] : settingFields_) {
        switch (row->kind) {
        case Kind::Flag:
            static_cast<QCheckBox*>(field)->setChecked(s.*row->flag);
            break;
        case Kind::Text:
            static_cast<QLineEdit*>(field)->setText(s.*row->text);
            break;
        case Kind::Memo: {
            QString memo = s.*row->text;
            static_cast<QPlainTextEdit*>(field)->setPlainText(
                memo.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n')));
            break;
        }
        }
    }
    ListView1->clear();
    for (const QString& row : s.files)
        ListView1->addTopLevelItem(new QTreeWidgetItem(QStringList{row}));
    LibraryInfo->setEnabled(s.library && PageControl1->widget(0)->isEnabled());
    loading_ = wasLoading;
}

// --- the project ------------------------------------------------------------------

QString TFProject::ProjectDir() const
{
    const QString caption = windowTitle();
    if (caption == NewProjectCaption || caption == NoProject)
        return {};
    return fileutils::directoryOf(caption);
}

QString TFProject::ProjectFileName() const { return fileutils::fileNameOf(windowTitle()); }

bool TFProject::IsModifiedProject() const { return Modified && windowTitle() != NoProject; }

bool TFProject::IsNewProject() const
{
    if (windowTitle() == NoProject)
        throw EStepwell(QStringLiteral("You must open a project (or create a new project) frst"));
    return windowTitle() == NewProjectCaption;
}

QString TFProject::SupportSourcePath() const
{
    return EntryPointList->text().isEmpty() ? GetProgramDir() + QStringLiteral("/SUPROM28.a") : EntryPointList->text();
}

void TFProject::SetupBuildEnv() { ::SetupBuildEnv(settings(), ProjectDir()); }

namespace {

// The project file's text; a file that is not one is refused, so that the
// project never takes it over and saves into it.
QByteArray readProjectFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        throw EStepwell(QStringLiteral("Inexisting file ") + path);
    const QByteArray text = LoadFileToString(path, fileutils::MaxSourceFileBytes);
    if (!ProjectIni::isProjectText(text))
        throw EStepwell(path + QStringLiteral(" is not a project file (it does not begin with a section "
                                              "such as [Main]); it was not opened"));
    return text;
}

} // namespace

void TFProject::LoadProject(const QString& FileName)
{
    const QString path = QFileInfo(FileName).absoluteFilePath();
    const ProjectIni ini(readProjectFile(path));
    loading_ = true;
    setWindowTitle(path);
    setPagesEnabled(true);
    TProjectSettings s = projectfile::read(ini);
    // The rows already present stay (callers start from an empty list).
    const QStringList present = settings().files;
    s.files = present + s.files;
    setSettings(s);
    loading_ = false;
    Modified = false;
}

bool TFProject::SaveProject()
{
    if (IsNewProject())
        return SaveProjectAs();
    const QString path = windowTitle();
    const QByteArray old = QFileInfo::exists(path) ? LoadFileToString(path, fileutils::MaxSourceFileBytes) : QByteArray();
    if (!ProjectIni::isProjectText(old))
        throw EStepwell(path + QStringLiteral(" is not a project file; the project is not saved into it"));
    ProjectIni ini(old);
    projectfile::write(ini, settings());
    ini.save(path);
    // Only a written file clears the mark: a failed save keeps the exit's question.
    Modified = false;
    return true;
}

bool TFProject::SaveProjectAs()
{
    IsNewProject();
    const QString chosen = Prompt::current().saveFileName(QStringLiteral("Save project as"), ProjectDir(),
                                                          QStringLiteral("Project files (*.vxp)"));
    if (chosen.isEmpty())
        return false;
    QString path = QFileInfo(chosen).absoluteFilePath();
    if (fileutils::extensionOf(path).isEmpty())
        path += QStringLiteral(".vxp");
    if (!QFileInfo(fileutils::directoryOf(path)).isDir())
        throw EStepwell(QStringLiteral("The directory of ") + path + QStringLiteral(" does not exist"));
    // A save that fails leaves the project as it was: its name, its two derived settings, its mark.
    const QString oldCaption = windowTitle(), oldLRFiles = LRFiles->text(), oldFilePath = FilePath->text();
    const bool wasModified = Modified;
    setWindowTitle(path);
    LRFiles->setText(projectfile::lrFilesFor(path));
    FilePath->setText(projectfile::filePathFor(path));
    Modified = true;
    try {
        return SaveProject();
    } catch (...) {
        loading_ = true;
        setWindowTitle(oldCaption);
        LRFiles->setText(oldLRFiles);
        FilePath->setText(oldFilePath);
        loading_ = false;
        Modified = wasModified;
        throw;
    }
}

bool TFProject::CloseProject()
{
    if (!offerSave(QStringLiteral("save")))
        return false;
    loading_ = true;
    // Where the closed project's program was found, and how its last build
    // ended, tell nothing of the next one; its breakpoints wait.
    lostAt_ = 0;
    forgetProgramPlace();
    if (onBuildOutcome)
        onBuildOutcome(QString(), false);
    setWindowTitle(NoProject);
    TProjectSettings empty;
    empty.library = CheckBox1->isChecked();
    empty.AutoLoad = AutoLoad->isChecked();
    setSettings(empty);
    setPagesEnabled(false);
    loading_ = false;
    Modified = false;
    return true;
}

bool TFProject::AskSaveOnExit() { return offerSave(QStringLiteral("Debugger")); }

bool TFProject::offerSave(const QString& title)
{
    if (!IsModifiedProject()
        || Prompt::current().message(title, QStringLiteral("Do you want to save the current project?"),
                                     PromptButtons::YesNo, PromptIcon::Question)
               != PromptResult::Yes)
        return true;
    // A failed save has shown why; a cancelled Save As has nothing to show.
    bool saved = false;
    runGuarded([&] { saved = SaveProject(); });
    return saved;
}

void TFProject::AddFileToList(const QString& FileName)
{
    // Listed twice, a file would be assembled and linked twice ("entry X defined in x.o and in x.o").
    if (projectfile::rowOfFile(settings().files, FileName, ProjectDir()) >= 0)
        return;
    const QString row = projectfile::rowText(FileName, ProjectDir());
    // A name the project file or the build could not carry unchanged is refused now, not at the build.
    if (const QString refused = buildfiles::checkFileName(row); !refused.isEmpty())
        throw EStepwell(refused);
    ListView1->addTopLevelItem(new QTreeWidgetItem(QStringList{row}));
    if (!loading_)
        Modified = true;
}

bool TFProject::HoldsFile(const QString& FileName) const
{
    return windowTitle() != NoProject && projectfile::rowOfFile(settings().files, FileName, ProjectDir()) >= 0;
}

// --- commands -----------------------------------------------------------------------

void TFProject::Open1Click()
{
    const QString chosen = Prompt::current().openFileName(QStringLiteral("Open project"), ProjectDir(),
                                                          QStringLiteral("Project files (*.vxp)"));
    if (chosen.isEmpty())
        return;
    readProjectFile(QFileInfo(chosen).absoluteFilePath()); // refused before the open project is closed
    if (!CloseProject())
        return;
    LoadProject(chosen);
}

void TFProject::NewProject1Click()
{
    if (!CloseProject())
        return;
    loading_ = true;
    setPagesEnabled(true);
    setWindowTitle(NewProjectCaption);
    // Every value a new project's, the two check boxes included: nothing of
    // the project closed before stays.
    setSettings(TProjectSettings::newProject());
    loading_ = false;
    SaveProjectAs();
}

bool TFProject::guardNewProject(const QString& refusal)
{
    if (IsNewProject() && !SaveProjectAs()) {
        Prompt::current().message(QStringLiteral("error"), refusal, PromptButtons::Ok, PromptIcon::Error);
        return false;
    }
    return true;
}

void TFProject::Addtoproject1Click()
{
    if (!guardNewProject(QStringLiteral("You must save the project before adding new files in it")))
        return;
    const QString chosen = Prompt::current().openFileName(QStringLiteral("Add to project"), ProjectDir(),
                                                          QStringLiteral("KAL sources (*.s)"));
    if (chosen.isEmpty())
        return;
    AddFileToList(QFileInfo(chosen).absoluteFilePath());
}

void TFProject::removefromproject1Click()
{
    QTreeWidgetItem* item = ListView1->currentItem();
    if (!item)
        return;
    delete item;
    Modified = true;
}

bool TFProject::confirmOverwrite(const QString& fileName)
{
    return !QFileInfo::exists(fileName)
        || Prompt::current().message(QStringLiteral("Confirm"),
                                     fileName + QStringLiteral(" already exists. Do you want to replace it?"),
                                     PromptButtons::YesNo, PromptIcon::Warning)
               == PromptResult::Yes;
}

void TFProject::writeNewSource(const QString& fileName, const QByteArray& text)
{
    // The editor's edits of a file of that name would be lost, or written back over the new file.
    if (SourceLevelForm && SourceLevelForm->HasUnsavedEdits(fileName))
        throw EStepwell(fileName + QStringLiteral(" is open in the editor with changes not saved: "
                                                  "save or close it first. Nothing was written."));
    SaveStringToFile(text, fileName);
    if (SourceLevelForm)
        SourceLevelForm->ReloadFile(fileName);
}

QString TFProject::askNewFileName()
{
    const QString chosen = Prompt::current().saveFileName(QStringLiteral("New file"), ProjectDir(),
                                                          QStringLiteral("KAL sources (*.s)"));
    if (chosen.isEmpty())
        return {};
    QString path = QFileInfo(chosen).absoluteFilePath();
    if (fileutils::extensionOf(path).isEmpty())
        path += QStringLiteral(".s");
    if (const QString refused = buildfiles::checkFileName(projectfile::rowText(path, ProjectDir())); !refused.isEmpty())
        throw EStepwell(refused);
    return confirmOverwrite(path) ? path : QString();
}

void TFProject::Newfile1Click()
{
    if (!guardNewProject(QStringLiteral("You must save the project first")))
        return;
    const QString f = askNewFileName();
    if (f.isEmpty())
        return;
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    fileutils::CrLfTextWriter text;
    text.addLine("KAL ( Ensure VUDODOR and the syntax highlighter are in KAL mode )");
    const QString user = loginName();
    text.addLine(("( " + f + ", part of the " + ProjectFileName() + " project, created "
                  + (user.isEmpty() ? QString() : QStringLiteral("by ") + user + QLatin1Char(' ')) + "on "
                  + locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                  + locale.toString(now.time(), QLocale::LongFormat) + " )")
                     .toLatin1());
    text.addLine("");
    if (CheckBox1->isChecked()) {
        text.addLine("INCLUDE " + fileutils::quotedFileName(fileutils::changeExtension(ProjectFileName(), QStringLiteral(".H"))));
        text.addLine("");
    }
    writeNewSource(f, text.text());
    // The user types into the new source next, whichever window asked for it
    // and whichever one the window system activated when the dialog closed.
    if (TSourceLevelForm* editor = Needed(SourceLevelForm))
        editor->OpenForEditing(f);
    AddFileToList(f);
}

void TFProject::NewInformBox1Click()
{
    if (!guardNewProject(QStringLiteral("You must save the project first")))
        return;
    const QString f = askNewFileName();
    if (f.isEmpty())
        return;
    writeNewSource(f, newInformBoxText());
    AddFileToList(f);
    if (onOpenInformBox)
        onOpenInformBox(f);
}

void TFProject::ListView1DblClick()
{
    CurrentDirKeeper keep;
    SetupBuildEnv();
    QTreeWidgetItem* item = ListView1->currentItem();
    if (!item)
        return;
    const QString path = QFileInfo(fileutils::joinPath(ProjectDir(), item->text(0))).absoluteFilePath();
    if (LoadFileHead(path, 19) == "( Inform Box File )") {
        if (onOpenInformBox)
            onOpenInformBox(path);
    } else if (TSourceLevelForm* editor = Needed(SourceLevelForm)) {
        editor->OpenForEditing(path);
    }
}

void TFProject::Button11Click()
{
    if (onLoadSymbols)
        onLoadSymbols(QStringLiteral("a ") + LRFiles->text());
}

void TFProject::Button10Click()
{
    if (Debugger)
        Debugger->LoadObject(FilePath->text());
}

void TFProject::Button7Click()
{
    const auto notTakenYet = [this](const QString& why) {
        Prompt::current().message(QStringLiteral("Search"),
                                  QStringLiteral("The calculator has not taken the object ") + FilePath->text()
                                      + QStringLiteral(" yet: ") + why + QStringLiteral(", then Search again"),
                                  PromptButtons::Ok, PromptIcon::Warning);
    };
    switch (FindLoadedObject()) {
    case SearchResult::NotFound:
        reportNotFound();
        break;
    case SearchResult::Busy:
        notTakenYet(QStringLiteral("a running program keeps it busy. ") + StopProgramAdvice());
        break;
    case SearchResult::WaitsForKey:
        notTakenYet(QStringLiteral("it takes it at its next key. Press a key in the emulator's window (left shift "
                                   "P runs it)"));
        break;
    default:
        break;
    }
}

TFProject::SearchResult TFProject::FindLoadedObject()
{
    if (!Debugger || Debugger->EmulatorKind() == 0)
        return SearchResult::NoEmulator;
    CurrentDirKeeper keep;
    SetupBuildEnv();
    const QString object = FilePath->text();
    if (!QFileInfo::exists(object))
        throw EStepwell(QStringLiteral("Error, the file does not exists"));
    const QByteArray pattern = objectsearch::searchPattern(LoadObjectFileNibbles(object));
    if (pattern.isEmpty())
        throw EStepwell(QStringLiteral("The object ") + object + QStringLiteral(" holds nothing to search for: build it again"));
    // Until the calculator takes it, the object's only fresh copy is the one
    // waiting for it: never the program, and no relocation base. The search
    // runs again once it is taken, before the program runs, so that the
    // breakpoints set meanwhile land in it. The watch is armed before the
    // look, so that a take in between still runs it.
    QPointer<TFProject> self(this);
    Debugger->WhenObjectTaken([self] {
        if (self)
            runGuarded([&self] { self->FindLoadedObject(); });
    });
    if (Debugger->ObjectWaiting())
        return Debugger->AsleepInShutdn() ? SearchResult::WaitsForKey : SearchResult::Busy;
    // Taken already: this search finds it, and the watch goes (a take it saw
    // meanwhile only resumes the calculator).
    Debugger->WhenObjectTaken({});
    QByteArray image;
    image.reserve(objectsearch::RamNibbles);
    for (int i = 0; i < 512; ++i)
        image += Debugger->ReadMemory(objectsearch::RamStart + i * 1024, 1024);
    const qsizetype at = objectsearch::objectPlace(image, pattern);
    if (at == objectsearch::Ambiguous)
        throw EStepwell(QStringLiteral("The object ") + object
                        + QStringLiteral(" (%1 nibbles) lies at several places in RAM and is too short to tell which "
                                         "one it is: type its address in the project's address field (Debug info)")
                              .arg(pattern.size()));
    if (at < 0)
        return SearchResult::NotFound;
    foundPattern_ = pattern;
    foundAt_ = static_cast<uint32_t>(objectsearch::RamStart + at);
    lostAt_ = 0;
    FileAdr->SetValue(static_cast<uint64_t>(objectsearch::RamStart + at));
    // An unchanged address still sets the relocation base (the listings may be new).
    FileAdrChange();
    return SearchResult::Found;
}

void TFProject::reportNotFound()
{
    Prompt::current().message(QStringLiteral("Search"),
                              QStringLiteral("The object ") + FilePath->text()
                                  + QStringLiteral(" was not found in RAM: load it (Load, or build with F9), "
                                                   "then Search again"),
                              PromptButtons::Ok, PromptIcon::Warning);
}

void TFProject::build1Click()
{
    host_->begin();
    bool built = false;
    try {
        if (windowTitle() == NoProject)
            throw EStepwell(QStringLiteral("You must open a project (or create a new project) frst"));
        SaveProject();
        if (IsNewProject())
            throw EStepwell(QStringLiteral("You must save the project before building it"));
        TProjectBuild build(settings(), windowTitle(), *runner_, *host_);
        built = build.build();
    } catch (const std::exception& error) {
        // Refused, or stopped by an error the default box shows: the main
        // window's build line says so as well.
        host_->end();
        const auto* own = dynamic_cast<const EStepwell*>(&error);
        host_->showRefusal(own ? own->message() : QString::fromLocal8Bit(error.what()));
        throw;
    } catch (...) {
        host_->end();
        host_->showRefusal(QStringLiteral("Unknown error"));
        throw;
    }
    host_->end();
    host_->showOutcome(built);
}

void TFProject::RecreateHeader1Click()
{
    IsNewProject();
    TProjectBuild build(settings(), windowTitle(), *runner_, *host_);
    build.GenerateHeader();
}

void TFProject::CompileFile(const QString& fileName)
{
    // Without a saved project the file is compiled where it lies.
    const QString caption = windowTitle();
    const bool saved = caption != NoProject && caption != NewProjectCaption;
    TProjectBuild build(settings(), saved ? caption : QString(), *runner_, *host_);
    build.compileFile(fileName);
}
