#include "windowsPosSave.h"

#include "Settings.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// Whether the window's frame is drawn by a window manager, known only once it
// has framed the window (never on the offscreen platforms).
bool framesComeLater(const QWidget& window)
{
    const QString platform = QGuiApplication::platformName();
    return !window.windowFlags().testFlag(Qt::FramelessWindowHint) && platform != QLatin1String("offscreen") &&
           platform != QLatin1String("minimal");
}

// How much of a window's top edge must lie on a screen for the user to grab it.
constexpr int kGrabWidth = 40;

bool topEdgeOnScreen(const QRect& window, const QRect& screen)
{
    if (window.top() < screen.top() || window.top() > screen.bottom())
        return false;
    const int left = qMax(window.left(), screen.left());
    const int right = qMin(window.right(), screen.right());
    return right - left + 1 >= qMin(kGrabWidth, window.width());
}

// In 64 bits: stored places reach 32767, whose squares overflow an int.
qint64 distanceSquared(const QPoint& a, const QPoint& b)
{
    const qint64 dx = qint64(a.x()) - b.x(), dy = qint64(a.y()) - b.y();
    return dx * dx + dy * dy;
}

QList<QRect> availableScreens()
{
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

QFont storedFont(const QFont& current, const QString& family, int size)
{
    QFont font = current;
    font.setFamily(family);
    if (size < 0)
        font.setPixelSize(-size);
    else if (size > 0)
        font.setPointSize(size);
    return font;
}

// A control that keeps a chosen place apart from the one it shows now (a
// movable panel in a window that shrank) is stored and restored by the former.
const char* const kChosenGeometry = "chosenGeometry";

QRect storedGeometry(const QWidget& control)
{
    const QVariant chosen = control.property(kChosenGeometry);
    return chosen.isValid() ? chosen.toRect() : control.geometry();
}

void restoreGeometry(QWidget& control, const QRect& bounds)
{
    if (control.property(kChosenGeometry).isValid())
        control.setProperty(kChosenGeometry, bounds);
    else
        control.setGeometry(bounds);
}

int fontSizeOf(const QFont& font)
{
    // Negative: character height in pixels; positive: points.
    return font.pixelSize() > 0 ? -font.pixelSize() : font.pointSize();
}

bool readableFontSize(int size)
{
    return (size >= Settings::kSmallestFontSize && size <= Settings::kLargestFontSize) ||
           (size <= -Settings::kSmallestFontSize && size >= -Settings::kLargestFontSize);
}

// The window system's coordinates; a stored number beyond them is damage.
constexpr int kCoordinateLimit = 32767;

// A stored place: each number within what the window system can show, else the current one.
QRect readPlace(const SettingsKey& key, const QString& prefix, const QRect& current)
{
    return QRect(key.readInteger(prefix + QStringLiteral("Left"), current.x(), -kCoordinateLimit, kCoordinateLimit),
                 key.readInteger(prefix + QStringLiteral("Top"), current.y(), -kCoordinateLimit, kCoordinateLimit),
                 key.readInteger(prefix + QStringLiteral("Width"), current.width(), 0, kCoordinateLimit),
                 key.readInteger(prefix + QStringLiteral("Height"), current.height(), 0, kCoordinateLimit));
}

} // namespace

QRect PlaceOnScreens(const QRect& window, const QList<QRect>& screens)
{
    if (screens.isEmpty())
        return window;
    for (const QRect& screen : screens)
        if (topEdgeOnScreen(window, screen))
            return window;
    const QRect* nearest = &screens.front();
    for (const QRect& screen : screens)
        if (distanceSquared(screen.center(), window.center()) < distanceSquared(nearest->center(), window.center()))
            nearest = &screen;
    QRect placed(window.topLeft(), window.size().boundedTo(nearest->size()));
    placed.moveLeft(qBound(nearest->left(), placed.left(), nearest->right() - placed.width() + 1));
    placed.moveTop(qBound(nearest->top(), placed.top(), nearest->bottom() - placed.height() + 1));
    return placed;
}

QRect FittedToScreen(const QPoint& at, const QSize& client, const QRect& available, const QSize& frame)
{
    const QSize size = client.boundedTo(available.size() - frame);
    const int lastLeft = available.right() + 1 - frame.width() - size.width();
    const int lastTop = available.bottom() + 1 - frame.height() - size.height();
    const int left = qBound(available.left(), at.x(), qMax(available.left(), lastLeft));
    const int top = qBound(available.top(), at.y(), qMax(available.top(), lastTop));
    return QRect(QPoint(left, top), size);
}

TWindowPosSave::TWindowPosSave(QWidget* owner) : QObject(owner)
{
    if (owner)
        owner->installEventFilter(this);
}

bool TWindowPosSave::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched == parent() && !shownOnce_) {
        shownOnce_ = true;
        // Where no window manager frames it, the screen is a virtual one: the window keeps its size.
        if (QWidget* form = window(); form && framesComeLater(*form) && !HasStoredPlace())
            whenFramed([this] { fitFrameOnScreen(); });
    }
    return false;
}

void TWindowPosSave::whenFramed(std::function<void()> then, int waitsLeft)
{
    QTimer::singleShot(waitsLeft == kFrameWaits ? 0 : kFrameWait, this, [this, then = std::move(then), waitsLeft] {
        QWidget* form = window();
        if (!form || !form->isVisible())
            return;
        const bool framed = form->windowHandle() && !form->windowHandle()->frameMargins().isNull();
        if (!framed && waitsLeft > 0 && framesComeLater(*form))
            whenFramed(then, waitsLeft - 1);
        else
            then();
    });
}

void TWindowPosSave::fitFrameOnScreen()
{
    QWidget* form = window();
    if (!form || form->isMaximized() || form->isFullScreen())
        return;
    const QRect frame = form->frameGeometry();
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = form->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    if (available.contains(frame))
        return;
    const QRect place = FittedToScreen(frame.topLeft(), form->size(), available, frame.size() - form->size());
    form->resize(place.size());
    form->move(place.topLeft());
}

QWidget* TWindowPosSave::window() const
{
    auto* owner = qobject_cast<QWidget*>(parent());
    return owner && owner->isWindow() ? owner : nullptr;
}

QString TWindowPosSave::keyPath(const QWidget& window) const
{
    // The store itself is the "debugger" key; any other main key is a key inside it.
    if (mainKey_.compare(QLatin1String("debugger"), Qt::CaseInsensitive) == 0)
        return window.objectName();
    return mainKey_ + QLatin1Char('/') + window.objectName();
}

bool TWindowPosSave::isImportant(const QWidget& control) const
{
    return !control.objectName().isEmpty()
           && importantComponents_.contains(control.objectName(), Qt::CaseInsensitive);
}

QList<QWidget*> TWindowPosSave::importantControls(QWidget& window) const
{
    QList<QWidget*> controls;
    for (QWidget* child : window.findChildren<QWidget*>())
        if (!child->isWindow() && isImportant(*child))
            controls.append(child);
    return controls;
}

void TWindowPosSave::Restore(bool recurseChildren, bool restoreForm)
{
    QWidget* form = window();
    if (!form)
        return;
    const SettingsKey key(keyPath(*form));
    if (restoreForm) {
        RestorePlace();
        form->setVisible(key.readBool(QStringLiteral("Visible"), form->isVisible()));
        const QString family = key.readString(QStringLiteral("Font"), form->font().family());
        int size = key.readInteger(QStringLiteral("FontSize"), fontSizeOf(form->font()));
        if (!readableFontSize(size))
            size = fontSizeOf(form->font());
        form->setFont(storedFont(form->font(), family, size));
    }
    if (recurseChildren) {
        for (QWidget* control : importantControls(*form)) {
            const QString name = control->objectName();
            const QRect bounds = readPlace(key, name, storedGeometry(*control));
            restoreGeometry(*control, bounds);
            control->setVisible(key.readBool(name + QStringLiteral("Visible"), !control->isHidden()));
        }
    }
}

void TWindowPosSave::RestorePlace()
{
    QWidget* form = window();
    if (!form)
        return;
    const SettingsKey key(keyPath(*form));
    const QRect current(form->pos(), form->size());
    const QRect bounds = PlaceOnScreens(readPlace(key, QString(), current), availableScreens());
    // A window already created but not yet framed by the window manager would
    // take a move as the place of its client area, one frame away from the
    // stored place; a window that is there already is left alone.
    if (form->pos() != bounds.topLeft())
        form->move(bounds.topLeft());
    // The size the window can take, its layout's least included: a window
    // that grows to it as it is shown, created but not yet framed, would
    // take its place for that of the client area too.
    QSize least = form->minimumSize();
    if (form->layout())
        least = least.expandedTo(form->minimumSizeHint());
    const QSize size = bounds.size().expandedTo(least).boundedTo(form->maximumSize());
    if (form->size() != size) {
        const bool unframed = form->windowHandle() && !form->windowHandle()->isVisible();
        form->resize(size);
        // So would a resize: the frame goes to the place once it is there.
        if (unframed)
            whenFramed([this, place = bounds.topLeft()] {
                if (QWidget* framed = window(); framed && framed->pos() != place)
                    framed->move(place);
            });
    }
}

bool TWindowPosSave::HasStoredPlace() const
{
    QWidget* form = window();
    return form && SettingsKey(keyPath(*form)).valueExists(QStringLiteral("Width"));
}

bool TWindowPosSave::WasShown(const QString& windowName)
{
    return SettingsKey(windowName).readBool(QStringLiteral("Visible"), false);
}

void TWindowPosSave::FitOnFirstRun(const QSize& client)
{
    QWidget* form = window();
    if (!form || HasStoredPlace())
        return;
    const QScreen* screen = QGuiApplication::screenAt(form->geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame is not known before the window is shown: allow for a usual one.
    const QSize frame(16, 40);
    const QRect place = FittedToScreen(form->pos(), client.expandedTo(form->minimumSizeHint()),
                                       screen->availableGeometry(), frame);
    form->move(place.topLeft());
    form->resize(place.size());
}

void TWindowPosSave::Save()
{
    QWidget* form = window();
    if (!form)
        return;
    SettingsKey key(keyPath(*form));
    key.writeInteger(QStringLiteral("Top"), form->y());
    key.writeInteger(QStringLiteral("Left"), form->x());
    key.writeInteger(QStringLiteral("Width"), form->width());
    key.writeInteger(QStringLiteral("Height"), form->height());
    key.writeBool(QStringLiteral("Visible"), form->isVisible());
    key.writeString(QStringLiteral("Font"), form->font().family());
    key.writeInteger(QStringLiteral("FontSize"), fontSizeOf(form->font()));
    for (QWidget* control : importantControls(*form)) {
        const QString name = control->objectName();
        const QRect bounds = storedGeometry(*control);
        key.writeInteger(name + QStringLiteral("Top"), bounds.y());
        key.writeInteger(name + QStringLiteral("Left"), bounds.x());
        key.writeInteger(name + QStringLiteral("Width"), bounds.width());
        key.writeInteger(name + QStringLiteral("Height"), bounds.height());
        key.writeBool(name + QStringLiteral("Visible"), !control->isHidden());
    }
}
