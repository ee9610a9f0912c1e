/*
 * Turns a caught failure into text by rethrowing it into typed catch clauses, and logs that text
 * as a warning when a caller lets the failure go.
 */
#include "core/failures.h"

#include "core/net/api.h"

#include <QtGlobal>

QString failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Something went wrong.");
    }
}

void logLetGo(const char* where) noexcept {
    try {
        // Null outside a catch block; rethrowing null is undefined, so failureText() is then not
        // called.
        const std::exception_ptr failure = std::current_exception();
        const QString text =
            failure ? failureText(failure) : QStringLiteral("no failure being handled");
        qWarning("%s failed, carrying on: %s", where, qUtf8Printable(text));
    } catch (...) {
        // Logging itself failed (out of memory): nothing is left to tell.
    }
}
