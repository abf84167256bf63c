// The program block: the debugger first, then the windows in their start-up
// order; the command line one second after start; at the end the emulator is
// stopped and the windows go in reverse order.

#include "CpuCompare.h"
#include "FBreakPointChoice.h"
#include "FInformEdit.h"
#include "FRamView.h"
#include "FSpeed.h"
#include "FontWarmUp.h"
#include "FTxtEval.h"
#include "InformEditFullPageEdit.h"
#include "Prompt.h"
#include "QuillBackend.h"
#include "Settings.h"
#include "SlotGuard.h"
#include "SourceEditForm.h"
#include "TerminationSignals.h"
#include "UAbout.h"
#include "UDebugger.h"
#include "UFProject.h"
#include "UnResolved.h"
#include "WidgetPrompt.h"
#include "emuDebugForm.h"
#include "kaldebform.h"
#include "mainform.h"
#include "mapnebra.h"
#include "stepwell_version.h"
#include "windowsPosSave.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The windows of the program, in start-up order.
//
// A window joins with one creation line at its place in the list below and
// the offer of its menu item right after it; its shutdown step, if any, goes
// to its place in the shutdown list further down.
class ProgramWindows {
public:
    // The main window first: it is shown before the others are built.
    ProgramWindows() : debugger_(std::make_unique<TDebugger>())
    {
        FMainForm = keep(new TFMainForm);
        // The second emulator: its back-end and its menu item.
        RegisterQuillMBackend(*debugger_);
        if (RealQuillMachine())
            FMainForm->offer(FMainForm->QuillM1, [] { FMainForm->None1Click(2); });
    }

    // The other windows, hidden until asked for, once the main window is on
    // the screen: building them first cost most of the start-up.
    void createTheRest()
    {
        DebugF = keep(new TDebugF);
        FMainForm->offer(FMainForm->DebuggerASM1, [] { DebugF->show(); DebugF->raise(); });
        MemoryView = keep(new TMemoryView);
        FMainForm->offer(FMainForm->MemoryMap1, [] { MemoryView->show(); MemoryView->raise(); });
        TKalDebForm = keep(new TTKalDebForm);
        FMainForm->offer(FMainForm->DebuggerKAL1, [] { TKalDebForm->show(); TKalDebForm->raise(); });
        BreakPointChoice = keep(new TBreakPointChoice);
        FMainForm->offer(FMainForm->Breakpoints1, [] { Debugger->ShowBreakpointDialog(); });
        TextView = keep(new TTextView);
        RefError = keep(new TRefError);
        FMainForm->offer(FMainForm->Entrypoints1, [] { RefError->show(); RefError->raise(); });
        RefError->openReport = [](const QString& file) { SourceLevelForm->OpenForEditing(file); };
        FMapNebra = keep(new TFMapNebra);
        FMainForm->offer(FMainForm->FilesLoading1, [] { FMapNebra->show(); FMapNebra->raise(); });
        FMainForm->onSymbolOptions = [](const QStringList& options) { FMapNebra->SetArgs(options); };
        FMapNebra->openSource = [](const QString& file) { SourceLevelForm->OpenForEditing(file); };
        SourceLevelForm = keep(new TSourceLevelForm);
        FMainForm->offer(FMainForm->Editor1, [] {
            SourceLevelForm->show();
            SourceLevelForm->raise();
            SourceLevelForm->activateWindow();
        });
        FMainForm->offer(FMainForm->open1, [] { SourceLevelForm->Open1Click(); });
        FMainForm->offer(FMainForm->newfile1, [] { SourceLevelForm->New1->trigger(); });
        FMainForm->onAddMessage = [](const QString& line) { SourceLevelForm->AddMessage(line); };
        FMainForm->addAfterSymbolLoad([] { SourceLevelForm->AfterSymbolLoad(); });
        BreakPointChoice->onRefreshBreakpointMarks = [] { SourceLevelForm->RefreshBreakpointMarks(); };
        About = keep(new TAbout(FMainForm));
        IfEdit = keep(new TIfEdit);
        SourceLevelForm->onShowInformEdit = [] {
            IfEdit->show();
            IfEdit->raise();
        };
        FIFullPageEdit = keep(new TFIFullPageEdit);
        FProject = keep(new TFProject);
        joinProject();
        Speed = keep(new TSpeed(ConfigureQuillSpeed));
        TTextExec = keep(new TTTextExec);
        FMainForm->offer(FMainForm->TextExec1, [] { TTextExec->show(); TTextExec->raise(); });

        // F7 and F8 step from every debugger window, not only from this one.
        for (QWidget* window : std::initializer_list<QWidget*>{DebugF, MemoryView, TKalDebForm, BreakPointChoice})
            FMainForm->ShareDebuggingKeys(window);

        // The emulators' windows take the focus when chosen: the program's keys
        // (F5 to F9 and the hidden menu's) act there too.
        FMainForm->ShareKeysWithEmulatorWindows({SourceLevelForm->AsmBreak1, SourceLevelForm->KalBreak1});

        // Every editor control that exists now offers completion and templates.
        AttachCompletion();

        // Shutdown steps, in the order they run after the main window's own
        // position: the positions of DebugF, MemoryView and TKalDebForm; the
        // editor's SaveOnClose, then its position; the positions of
        // BreakPointChoice and RefError; the project's AskSaveOnExit, then its
        // position; the positions of IfEdit and Speed.
        FMainForm->addShutdownStep([] { DebugF->WindowPosSave1->Save(); });
        FMainForm->addShutdownStep([] { MemoryView->WindowPosSave1->Save(); });
        FMainForm->addShutdownStep([] { TKalDebForm->WindowPosSave1->Save(); });
        FMainForm->addShutdownStep([] { SourceLevelForm->SaveOnClose(); });
        FMainForm->addShutdownStep([] { SourceLevelForm->WindowPosSave1->Save(); });
        FMainForm->addShutdownStep([] { BreakPointChoice->WindowPosSave1->Save(); });
        FMainForm->addShutdownStep([] { RefError->WindowPosSave1->Save(); });
        FMainForm->addShutdownStep([] { FProject->AskSaveOnExit(); });
        FMainForm->addShutdownStep([] { FProject->WindowPosSave1->Save(); });
        FMainForm->addShutdownStep([] { IfEdit->AskSaveOnExit(); });
        FMainForm->addShutdownStep([] { IfEdit->WindowPosSave1->Save(); });
        FMainForm->addShutdownStep([] { Speed->WindowPosSave1->Save(); });
    }

    ~ProgramWindows()
    {
        // The emulator stops (and its threads end) while every window still stands.
        debugger_.reset();
        TTextExec = nullptr;
        Speed = nullptr;
        FProject = nullptr;
        FIFullPageEdit = nullptr;
        IfEdit = nullptr;
        About = nullptr;
        SourceLevelForm = nullptr;
        FMapNebra = nullptr;
        RefError = nullptr;
        BreakPointChoice = nullptr;
        TextView = nullptr;
        TKalDebForm = nullptr;
        MemoryView = nullptr;
        DebugF = nullptr;
        FMainForm = nullptr;
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
            delete *it;
    }

    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

private:
    // The project manager's menu items, its hooks in the main window and the editor's build keys.
    static void joinProject()
    {
        FMainForm->offer(FMainForm->ViewProject1, [] { FProject->show(); FProject->raise(); });
        FMainForm->offer(FMainForm->build1, [] { FProject->Buildproject1->trigger(); });
        FMainForm->offer(FMainForm->openprg1, [] { FProject->Open1->trigger(); });
        FMainForm->offer(FMainForm->SavePrg1, [] { FProject->Save1->trigger(); });
        FMainForm->offer(FMainForm->NewProject1, [] { FProject->NewProject1->trigger(); });
        FMainForm->offer(FMainForm->AddToPrj1, [] { FProject->Addtoproject1->trigger(); });
        FMainForm->offer(FMainForm->NewProjectFile1, [] { FProject->Newfile1->trigger(); });
        FMainForm->offer(FMainForm->NewInformBox1, [] { FProject->NewInformBox1->trigger(); });
        FMainForm->onLoadProject = [](const QString& fileName) { FProject->LoadProject(fileName); };
        FMainForm->onEmuRam = [] { return FProject->settings().EmuRam; };
        FMainForm->onQuillRam = [] { return FProject->settings().QuillRam; };
        FProject->onOpenInformBox = [](const QString& fileName) { IfEdit->LoadFromFile(fileName); };
        IfEdit->projectFileName = [] { return FProject->ProjectFileName(); };
        if (SourceLevelForm) {
            SourceLevelForm->onBuildProject = [] { FProject->Buildproject1->trigger(); };
            SourceLevelForm->onCompileFile = [](const QString& fileName) { FProject->CompileFile(fileName); };
            SourceLevelForm->onAddFileToProject = [](const QString& fileName) { FProject->AddFileToList(fileName); };
            // The editor's New (Ctrl+N, also from the main window) makes a new source of the project.
            QObject::connect(SourceLevelForm->New1, &QAction::triggered, FProject->Newfile1, &QAction::trigger);
        }
    }

    template <class Window>
    Window* keep(Window* window)
    {
        windows_.push_back(window);
        return window;
    }

    std::unique_ptr<TDebugger> debugger_;
    std::vector<QWidget*> windows_;
};

// Runs then once, after window's first paint has been handled (or after a
// while when no paint comes, a window that starts minimised).
void whenFirstPainted(QWidget* window, std::function<void()> then)
{
    class FirstPaint : public QObject {
    public:
        FirstPaint(QWidget* window, std::function<void()> then) : QObject(window), then_(std::move(then))
        {
            window->installEventFilter(this);
            QTimer::singleShot(1000, this, [this] { run(); });
        }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                QTimer::singleShot(0, this, [this] { run(); });
            return false;
        }

    private:
        void run()
        {
            if (!then_)
                return;
            std::exchange(then_, nullptr)();
            deleteLater();
        }
        std::function<void()> then_;
    };
    new FirstPaint(window, std::move(then));
}

} // namespace

int main(int argc, char* argv[])
{
    // The menus stay in the main window (as on every desktop): asking the
    // session bus for a global menu bar cost a good part of the start-up.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    std::optional<FontWarmUp> fonts(std::in_place);
    QApplication application(argc, argv);
    fonts->applicationReady();
    QCoreApplication::setApplicationName(applicationTitle());
    QCoreApplication::setApplicationVersion(QStringLiteral(STEPWELL_FILE_VERSION));
    // The main window ends the program when it closes, whatever else is open.
    QApplication::setQuitOnLastWindowClosed(false);

    WidgetPrompt prompt;
    Prompt::install(&prompt);
    {
        ProgramWindows windows;
        TerminationSignals termination([] {
            if (FMainForm)
                FMainForm->close();
        });
        QObject::connect(FMainForm, &TFMainForm::closed, &application, &QCoreApplication::quit);
        FMainForm->show();
        fonts.reset();
        whenFirstPainted(FMainForm, [&windows] {
            windows.createTheRest();
            FMainForm->Timer1->start();
        });
        QApplication::exec();
    }
    runGuarded([] { Settings::sync(); });
    Prompt::install(nullptr);
    // The shutdown steps report their own failures; the program ends normally.
    return 0;
}
