// The anchor of the start-up timing: a bare Qt main window, shown at once.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Debugger"));
    window.resize(217, 70);
    window.show();
    return QApplication::exec();
}
