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
