#pragma once
// The one exception type of the system: a failure that carries the message the
// user is shown. Windows catch it at their slot guard and show it in a box.

#include <QString>
#include <stdexcept>

class EStepwell : public std::runtime_error {
public:
    explicit EStepwell(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The calculator cannot take an object now: a program runs on it and never
// comes back to the idle loop. ON in the emulator's window ends the program.
class ECalculatorBusy : public EStepwell {
public:
    using EStepwell::EStepwell;
};
