/*
 * Runs an action and turns whatever it throws into an error box and a false result, so the caller
 * sees no exception.
 */
#include "SlotGuard.h"

#include "Errors.h"
#include "Prompt.h"

#include <exception>

QString applicationTitle()
{
    return QStringLiteral("Debugger");
}

bool runGuarded(const std::function<void()>& action)
{
    QString message;
    try {
        action();
        return true;
    } catch (const EStepwell& error) {
        message = error.message();
    } catch (const std::exception& error) {
        message = QString::fromLocal8Bit(error.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    // Showing the box can throw as well, and outside the handlers above nothing else would stop
    // it.
    try {
        Prompt::current().message(applicationTitle(), message, PromptButtons::Ok, PromptIcon::Error);
    } catch (...) {
        // The box itself failed; nothing more can be shown.
    }
    return false;
}
