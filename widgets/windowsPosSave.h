#pragma once
// TWindowPosSave: kept by a window, it stores the window's position, size,
// visibility and font (and those of chosen child controls) in the settings
// store under a key named after the window's object name, and restores them,
// so that windows reopen where and as they were at the last exit.

#include <QObject>
#include <QRect>
#include <QStringList>

#include <functional>

class QWidget;
class SettingsKey;

// A window rectangle moved (and shrunk where needed) so that its top edge lies
// on one of the available screen areas; unchanged when it already does.
QRect PlaceOnScreens(const QRect& window, const QList<QRect>& screens);

// The first place of a window with nothing stored: the client size wanted,
// shrunk to the available area less the frame, and the frame's top-left corner
// (the result's top-left) moved so that the whole window lies on the area.
QRect FittedToScreen(const QPoint& at, const QSize& client, const QRect& available, const QSize& frame);

class TWindowPosSave : public QObject {
    Q_OBJECT
public:
    // The owner is the window it serves.
    explicit TWindowPosSave(QWidget* owner);

    QString MainKey() const { return mainKey_; }
    void setMainKey(const QString& key) { mainKey_ = key; }
    // Names of child controls whose geometry and visibility are kept too (compared without regard to case);
    // a control with a "chosenGeometry" property is kept by that place.
    QStringList ImportantComponents() const { return importantComponents_; }
    void setImportantComponents(const QStringList& names) { importantComponents_ = names; }

    void Restore(bool recurseChildren = true, bool restoreForm = true);
    // The stored place and size of the window alone. A window that restores
    // while it is being shown takes its place here first, before it exists on
    // screen: only then is the place that of its frame, as stored.
    void RestorePlace();
    void Save();
    // Whether a size of the window was ever stored (false on a first run).
    bool HasStoredPlace() const;
    // On a first run (nothing stored) the window takes the client size wanted,
    // fitted to its screen so that every control is in reach.
    void FitOnFirstRun(const QSize& client);
    // A window with nothing stored is also fitted at its first show, frame
    // included, once the window manager has framed it (on the offscreen
    // platforms, with no manager, it keeps its size).
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Whether the window of that name (kept under the "debugger" key) was shown
    // at the last exit: a window built at its first use is built at start-up then.
    static bool WasShown(const QString& windowName);

private:
    QWidget* window() const;
    QString keyPath(const QWidget& window) const;
    bool isImportant(const QWidget& control) const;
    QList<QWidget*> importantControls(QWidget& window) const;
    // Runs then once the window manager has framed the shown window (at once
    // where none frames windows).
    void whenFramed(std::function<void()> then, int waitsLeft = kFrameWaits);
    void fitFrameOnScreen();

    // How long, at most, a shown window waits for its frame: kFrameWaits times kFrameWait.
    static constexpr int kFrameWaits = 40;
    static constexpr int kFrameWait = 25;  // ms
    bool shownOnce_ = false;
    QString mainKey_ = QStringLiteral("debugger");
    QStringList importantComponents_;
};
