#pragma once
// The message of what a call threw, for tests that expect a refusal in words:
// anything but the program's own error says so, so the test fails plainly.

#include "Errors.h"

#include <QString>

#include <exception>

inline QString MessageOfFailure(std::exception_ptr thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const EStepwell& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("not an EStepwell: ") + QString::fromLocal8Bit(e.what());
    }
}
