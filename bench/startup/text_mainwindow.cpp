// The fair anchor of the start-up timing: the same kind of window the user
// sees first, a bare Qt main window with a menu bar and a line of text, shown
// at once. Any window that shows a word pays for the font system before it
// maps; the bare anchor draws no text and so pays nothing of it.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Debugger"));
    for (const char* title : {"Debugging", "Project", "Emulator"})
        window.menuBar()->addMenu(QString::fromLatin1(title))->addAction(QStringLiteral("Item"));
    window.menuBar()->addAction(QStringLiteral("About"));
    window.setCentralWidget(new QLabel(QStringLiteral("Go to source at label")));
    window.resize(217, 70);
    window.show();
    return QApplication::exec();
}
