// The program block: the debugger first, then the windows in their start-up
// order; the command line one second after start; at the end the emulator is
// stopped and the windows go in reverse order.

#include "CpuCompare.h"
#include "FBreakPointChoice.h"
#include "FRamView.h"
#include "InformEditFullPageEdit.h"
#include "Prompt.h"
#include "Settings.h"
#include "SlotGuard.h"
#include "TerminationSignals.h"
#include "UAbout.h"
#include "UFProject.h"
#include "UDebugger.h"
#include "WidgetPrompt.h"
#include "emuDebugForm.h"
#include "kaldebform.h"
#include "SourceEditForm.h"
#include "mainform.h"
#include "stepwell_version.h"
#include "windowsPosSave.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

namespace {

// The windows of the program, in start-up order.
//
// A window joins with one creation line at its place in the list below and
// the offer of its menu item right after it; its shutdown step, if any, goes
// to its place in the shutdown list further down.
class ProgramWindows {
public:
    ProgramWindows() : debugger_(std::make_unique<TDebugger>())
    {
        FMainForm = keep(new TFMainForm);
        DebugF = keep(new TDebugF);
        FMainForm->offer(FMainForm->DebuggerASM1, [] { DebugF->show(); DebugF->raise(); });
        MemoryView = keep(new TMemoryView);
        FMainForm->offer(FMainForm->MemoryMap1, [] { MemoryView->show(); MemoryView->raise(); });
        TKalDebForm = keep(new TTKalDebForm);
        FMainForm->offer(FMainForm->DebuggerKAL1, [] { TKalDebForm->show(); TKalDebForm->raise(); });
        BreakPointChoice = keep(new TBreakPointChoice);
        FMainForm->offer(FMainForm->Breakpoints1, [] { Debugger->ShowBreakpointDialog(); });
        TextView = keep(new TTextView);
        // RefError, FMapNebra and SourceLevelForm join here.
        About = keep(new TAbout(FMainForm));
        // IfEdit joins here.
        FIFullPageEdit = keep(new TFIFullPageEdit);
        FProject = keep(new TFProject);
        joinProject();
        // Speed and TTextExec join here.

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
        FMainForm->addShutdownStep([] { BreakPointChoice->WindowPosSave1->Save(); });
        FMainForm->addShutdownStep([] { FProject->AskSaveOnExit(); });
        FMainForm->addShutdownStep([] { FProject->WindowPosSave1->Save(); });
    }

    ~ProgramWindows()
    {
        // The emulator stops (and its threads end) while every window still stands.
        debugger_.reset();
        FProject = nullptr;
        FIFullPageEdit = nullptr;
        About = nullptr;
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
        if (SourceLevelForm) {
            SourceLevelForm->onBuildProject = [] { FProject->Buildproject1->trigger(); };
            SourceLevelForm->onCompileFile = [](const QString& fileName) { FProject->CompileFile(fileName); };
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

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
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
        FMainForm->Timer1->start();
        QApplication::exec();
    }
    runGuarded([] { Settings::sync(); });
    Prompt::install(nullptr);
    // The shutdown steps report their own failures; the program ends normally.
    return 0;
}
