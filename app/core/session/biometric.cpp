/*
 * Asks for the user's verification and keeps one remembered sign-in record in the secure store,
 * under a single key. Each operation has two forms: one takes its platform channel as a parameter
 * and does the work, the other passes in the session's channel. Exceptions from the channel calls
 * end in the first form, as false, as no record or as a log entry.
 */
#include "core/session/biometric.h"

#include "core/failures.h"
#include "core/session/session.h"

using corvane::Json;

namespace {

QString rememberedKey() {
    return QString::fromLatin1(Biometric::kRememberedKey);
}

}  // namespace

QCoro::Task<bool> Biometric::available(channels::UserVerification auth) {
    try {
        co_return co_await auth.isAvailable();
    } catch (...) {
        co_return false;
    }
}

// False covers both a refusal and an error, so callers cannot tell them apart.
QCoro::Task<bool> Biometric::unlock(channels::UserVerification auth, QString reason) {
    // The plug-in's prompt accepts biometrics or the device's own credential, survives a
    // loss of focus and shows no error dialogs of its own; refusal and errors mean "no".
    try {
        co_return co_await auth.authenticate(reason);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<std::optional<Json>> Biometric::remembered(channels::SecureStore store) {
    try {
        const std::optional<QString> text = co_await store.read(rememberedKey());
        if (!text)
            co_return std::nullopt;
        const QByteArray bytes = text->toUtf8();
        // With exceptions switched off, malformed text parses to a discarded value, which is not
        // an object, so the test below turns it into "nothing remembered".
        Json record = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (!record.is_object())
            co_return std::nullopt;
        co_return record;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Replaces the record under the same key. A failure is logged and not passed on, so the caller's
// sign-in goes on without it.
QCoro::Task<void> Biometric::save(channels::SecureStore store, Json record) {
    try {
        co_await store.write(rememberedKey(), QString::fromStdString(record.dump()));
    } catch (...) {
        logLetGo("remembering this device's sign-in");
    }
}

QCoro::Task<void> Biometric::clear(channels::SecureStore store) {
    try {
        co_await store.remove(rememberedKey());
    } catch (...) {
        logLetGo("forgetting this device's sign-in");
    }
}

// ---- Over the session's platform ----

QCoro::Task<bool> Biometric::available() {
    // The channel is passed by value, so the coroutine holds its own copy while suspended.
    co_return co_await available(Session::I().platform().userVerification);
}

QCoro::Task<bool> Biometric::unlock(QString reason) {
    co_return co_await unlock(Session::I().platform().userVerification, std::move(reason));
}

QCoro::Task<std::optional<Json>> Biometric::remembered() {
    co_return co_await remembered(Session::I().platform().secureStore);
}

QCoro::Task<void> Biometric::save(Json record) {
    co_await save(Session::I().platform().secureStore, std::move(record));
}

QCoro::Task<void> Biometric::clear() {
    co_await clear(Session::I().platform().secureStore);
}
