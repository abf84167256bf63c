#pragma once
// TSpeed: the small stay-on-top dialog that sets the second emulator's speed.
// A scroll bar picks one of ten steps, the spin box holds the value (the
// speed sent, in cycles per millisecond, is value x 1216 / 4: the default 4
// runs 1.216 million cycles a second), and Fast runs the emulator unlimited. The
// Fast box and the emulator window's "Fast" menu mark follow the one Fast
// property.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QScrollBar;
class QSpinBox;
class TWindowPosSave;

struct SpeedSteps {
    static constexpr int Steps[10] = {32, 1, 2, 4, 8, 10, 20, 40, 80, 2000};
    static constexpr uint32_t Unlimited = 0x7FFFFFFF;
    // The largest spin value whose speed stays below Unlimited.
    static constexpr int MaxValue = int((int64_t(Unlimited) - 1) * 4 / 1216);
    // The speed sent for a spin value, the value first kept within 1..MaxValue.
    static uint32_t SpeedOf(int64_t value);
    // The step at a scroll-bar position (kept within 0..9).
    static int StepAt(int position);
};

class TSpeed : public QDialog {
public:
    // configure sends the speed (QMConfigure(1, value) in the program).
    explicit TSpeed(std::function<void(uint32_t)> configure, QWidget* parent = nullptr);

    bool Fast() const { return fast_; }
    void SetFast(bool value);
    // Called whenever Fast changes.
    void addFastListener(QObject* context, std::function<void(bool)> listener);

    QScrollBar* ScrollBar1 = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    TWindowPosSave* WindowPosSave1 = nullptr;

private:
    std::function<void(uint32_t)> configure_;
    bool fast_ = false;
    bool loading_ = true;
    struct Listener {
        QObject* context;
        std::function<void(bool)> call;
    };
    std::vector<Listener> listeners_;
};

// The one speed dialog of the program (created at start-up).
extern TSpeed* Speed;
// QMConfigure(1, value) on the linked emulator; nothing without it.
void ConfigureQuillSpeed(uint32_t value);
