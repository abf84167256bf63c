/*
 * Turns a scroll step or typed value into an emulator speed and passes it to a callback given at
 * construction. The scroll bar only moves the spin box, and the spin box's change signal sends the
 * speed, so both inputs share one path. Fast goes through SetFast, which keeps the flag and check
 * box together, sends the speed and then tells the listeners.
 */
#include "FSpeed.h"

#include "Errors.h"
#include "QuillMachine.h"
#include "windowsPosSave.h"

#include <QCheckBox>
#include <QPointer>
#include <QScrollBar>
#include <QSpinBox>

#include <algorithm>

TSpeed* Speed = nullptr;

uint32_t SpeedSteps::SpeedOf(int64_t value)
{
    value = std::clamp<int64_t>(value, 1, MaxValue);
    // The product is formed in 64 bits, since near MaxValue it exceeds 32 bits before the
    // division; 4 gives 4 * 1216 / 4 = 1216.
    return uint32_t(value * 1216 / 4);
}

int SpeedSteps::StepAt(int position)
{
    return Steps[std::clamp(position, 0, 9)];
}

void ConfigureQuillSpeed(uint32_t value)
{
    TQuillMachine* machine = RealQuillMachine();
    if (!machine)
        return;
    try {
        machine->Require();
    } catch (const EStepwell&) {
        return;  // without its library there is no emulator to set; starting it says why
    }
    machine->Configure(1, value);
}

TSpeed::TSpeed(std::function<void(uint32_t)> configure, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), configure_(std::move(configure))
{
    setObjectName(QStringLiteral("Speed"));
    setWindowTitle(QStringLiteral("Speed"));
    setFixedSize(180, 58);
    ScrollBar1 = new QScrollBar(Qt::Horizontal, this);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
    ScrollBar1->setGeometry(0, 0, 100, 31);
    ScrollBar1->setRange(0, 9);
    // Position 3 is the step of value 4, matching the spin box's start value below.
    ScrollBar1->setValue(3);
    SpinEdit1 = new QSpinBox(this);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    SpinEdit1->setGeometry(0, 30, 178, 26);
    SpinEdit1->setRange(1, SpeedSteps::MaxValue);
    SpinEdit1->setValue(4);
    CheckBox1 = new QCheckBox(QStringLiteral("Fast"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(108, 0, 120, 21);
    WindowPosSave1 = new TWindowPosSave(this);
    WindowPosSave1->setMainKey(QStringLiteral("Debugger"));

    connect(ScrollBar1, &QScrollBar::valueChanged, this,
            [this](int position) { SpinEdit1->setValue(SpeedSteps::StepAt(position)); });
    // loading_ holds back sending until the constructor has finished restoring.
    connect(SpinEdit1, &QSpinBox::valueChanged, this, [this](int value) {
        if (!loading_ && configure_)
            configure_(SpeedSteps::SpeedOf(value));
    });
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool checked) {
        if (checked != fast_)
            SetFast(checked);
    });
    WindowPosSave1->Restore();
    loading_ = false;
}

void TSpeed::SetFast(bool value)
{
    const bool changed = fast_ != value;
    // Set before the check box, whose toggled handler then finds no difference and does not call
    // SetFast again.
    fast_ = value;
    if (CheckBox1->isChecked() != value)
        CheckBox1->setChecked(value);
    // Sent even when the flag is unchanged; leaving Fast returns to the spin box's value.
    if (configure_)
        configure_(value ? SpeedSteps::Unlimited : SpeedSteps::SpeedOf(SpinEdit1->value()));
    if (changed) {
        std::erase_if(listeners_, [](const Listener& l) { return l.context == nullptr; });
        // Iterating a copy lets a listener add or remove listeners during the calls.
        const auto copy = listeners_;
        for (const Listener& l : copy)
            l.call(value);
    }
}

void TSpeed::addFastListener(QObject* context, std::function<void(bool)> listener)
{
    listeners_.push_back({context, std::move(listener)});
    // A listener goes with its context.
    connect(context, &QObject::destroyed, this, [this, context] {
        std::erase_if(listeners_, [context](const Listener& l) { return l.context == context; });
    });
}
