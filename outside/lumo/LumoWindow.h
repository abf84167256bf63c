// The emulator's own small window: the display, the PC keyboard mapped onto
// the key matrix, and an ON button. It lives on the GUI thread and reaches
// the emulator only through its thread-safe calls; closing it closes the
// emulator (the close callback runs once, on the emulator thread).
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>

class QLabel;

namespace lumo {

class Emulator;

class LumoWindow : public QWidget {
    Q_OBJECT
public:
    explicit LumoWindow(std::weak_ptr<Emulator> emulator);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    bool sendKey(QKeyEvent* event, bool press);

    std::weak_ptr<Emulator> emulator_;
    QLabel* annunciators_ = nullptr;
    QLabel* display_ = nullptr;
    QImage image_;
    QTimer timer_;
    bool closing_ = false;
};

// Opens the window for `emulator` on the GUI thread when the process has a
// QApplication; does nothing otherwise.
void openWindow(std::weak_ptr<Emulator> emulator);

// The key-matrix position of a PC key; false when the key has none.
bool matrixKeyFor(int qtKey, uint32_t& outLine, uint32_t& inBit);

} // namespace lumo
