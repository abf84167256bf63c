// The program block: the debugger first, then the windows in their start-up
// order; the command line one second after start; at the end the emulator is
// stopped and the windows go in reverse order.

#include "FontWarmUp.h"
#include "Prompt.h"
#include "ProgramWindows.h"
#include "Settings.h"
#include "SlotGuard.h"
#include "TerminationSignals.h"
#include "WidgetPrompt.h"
#include "mainform.h"
#include "stepwell_version.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

namespace {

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
    // The windows below are the first to use fonts.
    fonts.reset();
    QCoreApplication::setApplicationName(applicationTitle());
    QCoreApplication::setApplicationVersion(QStringLiteral(STEPWELL_FILE_VERSION));
    // The main window ends the program when it closes, whatever else is open.
    QApplication::setQuitOnLastWindowClosed(false);

    WidgetPrompt prompt;
    Prompt::install(&prompt);
    {
        ProgramWindows windows;
        // A signal asks nothing: an open question would keep the program alive.
        TerminationSignals termination([] { EndProgramOnSignal(); });
        EndProgramWhenMainWindowCloses();
        FMainForm->show();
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
