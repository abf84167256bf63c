#include "WindowForward.h"

#include <QWidget>

void BringForward(QWidget& window, WindowFocus focus)
{
    // show() and raise() alone leave a minimised window in the task bar.
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    if (focus == WindowFocus::Take)
        window.activateWindow();
}
