/*
 * Shows the emulator's display memory in a Qt widget and passes PC keys on to the emulator. A
 * timer polls through a weak pointer: a tick either redraws from freshly read memory or closes the
 * window once the emulator is gone or closed. Presses and releases share one translation, and the
 * shortcut check uses the same key table, so they agree on which keys are taken. A flag separates
 * a close the user began, which the emulator is told of, from one that follows the emulator's own
 * end.
 */
#include "LumoWindow.h"

#include "Emulator.h"
#include "Io.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace lumo {
namespace {

constexpr int Zoom = 3;
constexpr int RefreshMs = 50;

struct MatrixKey {
    int qtKey;
    uint8_t outLine;
    uint8_t inBit;
};

// The calculator's keys as the debugger types them, on the PC keys that
// carry the same characters. Escape is ON (see sendKey), as in the second
// emulator's window: a hand that reaches for it to cancel gets the
// calculator's cancel, never ENTER.
const MatrixKey matrixKeys[] = {
    {Qt::Key_A, 5, 0}, {Qt::Key_B, 5, 1}, {Qt::Key_C, 5, 2}, {Qt::Key_D, 5, 3},
    {Qt::Key_E, 5, 4}, {Qt::Key_F, 5, 5}, {Qt::Key_G, 5, 7}, {Qt::Key_H, 4, 7},
    {Qt::Key_I, 3, 7}, {Qt::Key_J, 2, 7}, {Qt::Key_K, 1, 7}, {Qt::Key_L, 0, 7},
    {Qt::Key_M, 4, 6}, {Qt::Key_N, 3, 6}, {Qt::Key_O, 2, 6}, {Qt::Key_P, 1, 6},
    {Qt::Key_Q, 4, 5}, {Qt::Key_R, 3, 5}, {Qt::Key_S, 2, 5}, {Qt::Key_T, 1, 5},
    {Qt::Key_U, 0, 5}, {Qt::Key_V, 4, 4}, {Qt::Key_W, 3, 4}, {Qt::Key_X, 2, 4},
    {Qt::Key_Y, 1, 4}, {Qt::Key_Z, 0, 4}, {Qt::Key_Tab, 7, 3}, {Qt::Key_7, 3, 3},
    {Qt::Key_8, 2, 3}, {Qt::Key_9, 1, 3}, {Qt::Key_Asterisk, 0, 3}, {Qt::Key_Shift, 7, 2},
    {Qt::Key_4, 3, 2}, {Qt::Key_5, 2, 2}, {Qt::Key_6, 1, 2}, {Qt::Key_Minus, 0, 2},
    {Qt::Key_Control, 7, 1}, {Qt::Key_1, 3, 1}, {Qt::Key_2, 2, 1}, {Qt::Key_3, 1, 1},
    {Qt::Key_Plus, 0, 1}, {Qt::Key_0, 3, 0}, {Qt::Key_Period, 2, 0},
    {Qt::Key_Space, 1, 0}, {Qt::Key_Return, 0, 0}, {Qt::Key_Enter, 0, 0},
};

} // namespace

// Without a match the two outputs are left untouched, so callers must test the result first.
bool matrixKeyFor(int qtKey, uint32_t& outLine, uint32_t& inBit) {
    for (const MatrixKey& k : matrixKeys) {
        if (k.qtKey == qtKey) {
            outLine = k.outLine;
            inBit = k.inBit;
            return true;
        }
    }
    return false;
}

LumoWindow::LumoWindow(std::weak_ptr<Emulator> emulator)
    : emulator_(std::move(emulator)),
      image_(corvid::DisplayWidth, corvid::DisplayHeight, QImage::Format_RGB32) {
    setWindowTitle("Lumo");
    setObjectName("LumoWindow");
    // Qt deletes the widget once a close is accepted, which is why openWindow can drop its
    // pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    annunciators_ = new QLabel(this);
    annunciators_->setObjectName("annunciators");
    layout->addWidget(annunciators_);
    display_ = new QLabel(this);
    display_->setObjectName("display");
    display_->setFixedSize(corvid::DisplayWidth * Zoom, corvid::DisplayHeight * Zoom);
    layout->addWidget(display_);
    auto* on = new QPushButton("ON", this);
    // With focus, the button would take the Space key for itself after a click, and the calculator
    // would not get it.
    on->setFocusPolicy(Qt::NoFocus);
    on->setToolTip("The calculator's ON key; the Escape key presses it too");
    layout->addWidget(on);
    connect(on, &QPushButton::pressed, this, [this] {
        if (auto e = emulator_.lock())
            e->pressOn(true);
    });
    connect(on, &QPushButton::released, this, [this] {
        if (auto e = emulator_.lock())
            e->pressOn(false);
    });
    connect(&timer_, &QTimer::timeout, this, &LumoWindow::refresh);
    timer_.start(RefreshMs);
    refresh();
}

void LumoWindow::refresh() {
    // The shared pointer is held for the whole refresh, so the emulator cannot be freed between
    // the check and the read.
    std::shared_ptr<Emulator> e = emulator_.lock();
    if (!e || e->isClosed()) {
        // The emulator went away (destroyed, or closed as by this window):
        // nothing more to show, and nothing to tell it.
        closing_ = true;
        close();
        return;
    }
    // The two nibbles that follow the pixels carry the annunciator bits, so one read fetches both.
    uint8_t nibbles[corvid::DisplayNibbles + 2];
    e->readMem(corvid::DisplayBase, nibbles, corvid::DisplayNibbles + 2);
    // The first nibble gives bits 0-3, the second bits 4-7: 1 and 2 make 0x21, which fills marks 0
    // and 5.
    unsigned lit = nibbles[corvid::DisplayNibbles] | (nibbles[corvid::DisplayNibbles + 1] << 4);
    QString marks;
    for (int i = 0; i < 6; ++i)
        marks += (lit >> i) & 1 ? QChar(0x25CF) : QChar(0x25CB);   // filled or empty circle
    annunciators_->setText(marks);
    for (int y = 0; y < corvid::DisplayHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
        for (int x = 0; x < corvid::DisplayWidth; ++x) {
            // A nibble holds four pixels, lowest bit leftmost: x = 6 is bit 2 of the row's nibble
            // 1.
            bool on = (nibbles[y * corvid::DisplayRowNibbles + x / 4] >> (x % 4)) & 1;
            line[x] = on ? qRgb(0x20, 0x28, 0x20) : qRgb(0xB8, 0xC8, 0xA8);
        }
    }
    display_->setPixmap(QPixmap::fromImage(image_.scaled(display_->size())));
}

bool LumoWindow::sendKey(QKeyEvent* event, bool press) {
    if (event->key() == Qt::Key_Escape) {
        // Repeats of a held Escape are swallowed, so ON stays down until the real release.
        if (!event->isAutoRepeat())
            if (auto e = emulator_.lock())
                e->pressOn(press);
        return true;
    }
    uint32_t outLine = 0, inBit = 0;
    if (event->isAutoRepeat() || !matrixKeyFor(event->key(), outLine, inBit))
        return false;
    if (auto e = emulator_.lock())
        e->simulateKey(press, outLine, 1u << inBit);
    return true;
}

bool LumoWindow::event(QEvent* event) {
    // A key of the calculator's key map is the calculator's, before any
    // shortcut the program has given this window.
    if (event->type() == QEvent::ShortcutOverride) {
        // The two outputs are only needed for the call; what counts here is whether the key is in
        // the table.
        uint32_t outLine = 0, inBit = 0;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || matrixKeyFor(key, outLine, inBit)) {
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // running the shortcut.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void LumoWindow::keyPressEvent(QKeyEvent* event) {
    if (!sendKey(event, true))
        QWidget::keyPressEvent(event);
}

void LumoWindow::keyReleaseEvent(QKeyEvent* event) {
    if (!sendKey(event, false))
        QWidget::keyReleaseEvent(event);
}

void LumoWindow::closeEvent(QCloseEvent* event) {
    // No refresh may run between the close and the widget's deletion.
    timer_.stop();
    if (!closing_) {
        closing_ = true;
        if (auto e = emulator_.lock())
            e->requestClose();
    }
    event->accept();
}

void openWindow(std::weak_ptr<Emulator> emulator) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // The lambda captures the weak pointer, so a queued call does not keep the emulator alive; it
    // may have ended by the time the call runs, hence the check.
    auto create = [emulator] {
        if (emulator.expired())
            return;
        (new LumoWindow(emulator))->show();
    };
    // Widgets may only be made on the application's thread. There the window exists on return;
    // from another thread the creation is queued and this returns before it.
    if (QThread::currentThread() == app->thread())
        create();
    else
        QMetaObject::invokeMethod(app, create, Qt::QueuedConnection);
}

} // namespace lumo
