// The program block: creates the windows in their start-up order, runs the
// event loop and takes the windows down again in reverse order.

#include "InformEditFullPageEdit.h"
#include "Prompt.h"
#include "Settings.h"
#include "SlotGuard.h"
#include "TerminationSignals.h"
#include "UAbout.h"
#include "WidgetPrompt.h"
#include "mainform.h"
#include "stepwell_version.h"

#include <QApplication>
#include <QWidget>
#include <vector>

namespace {

// The windows of the program, in start-up order. Windows that join the program
// take their place in this list, and offer their menu items and shutdown steps
// to the main window right after they are created.
class ProgramWindows {
public:
    ProgramWindows()
    {
        FMainForm = keep(new TFMainForm);
        // DebugF, MemoryView, TKalDebForm, BreakPointChoice, TextView, RefError,
        // FMapNebra and SourceLevelForm join here.
        About = keep(new TAbout(FMainForm));
        // IfEdit joins here.
        FIFullPageEdit = keep(new TFIFullPageEdit);
        // FProject, Speed and TTextExec join here; then every editor control is
        // attached to the main window's completion and templates
        // (TEditorControl::attachAllWindows).

        // Shutdown steps, registered here in the order they run after the main
        // window's own position: the positions of DebugF, MemoryView and
        // TKalDebForm; the editor's SaveOnClose, then its position; the positions
        // of BreakPointChoice and RefError; the project's AskSaveOnExit, then its
        // position; the positions of IfEdit and Speed.
    }

    ~ProgramWindows()
    {
        FIFullPageEdit = nullptr;
        About = nullptr;
        FMainForm = nullptr;
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
            delete *it;
    }

    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

private:
    template <class Window>
    Window* keep(Window* window)
    {
        windows_.push_back(window);
        return window;
    }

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
    int exitCode = 0;
    {
        ProgramWindows windows;
        TerminationSignals termination([] {
            if (FMainForm)
                FMainForm->close();
        });
        QObject::connect(FMainForm, &TFMainForm::closed, &application, &QCoreApplication::quit);
        FMainForm->show();
        exitCode = QApplication::exec();
    }
    runGuarded([] { Settings::sync(); });
    Prompt::install(nullptr);
    return exitCode;
}
