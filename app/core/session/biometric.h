#pragma once
// Fingerprint sign-in support: the operating system's user verification and the one
// remembered login of this device, kept in the protected store. No operation here fails:
// the protected store's failures count as "no record" or are ignored.

#include "core/channels.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class Biometric {
public:
    Biometric() = delete;

    // Protected-store key of the remembered login record.
    static constexpr const char* kRememberedKey = "zel_remembered_login";

    // The device offers user verification; false on any failure.
    static QCoro::Task<bool> available();
    // Shows the platform's prompt with the reason; true only when the user confirmed.
    static QCoro::Task<bool> unlock(QString reason);
    // The remembered record {token, name, login, server}, or nothing.
    static QCoro::Task<std::optional<corvane::Json>> remembered();
    static QCoro::Task<void> save(corvane::Json record);
    static QCoro::Task<void> clear();

    // The same over explicit channels (the statics above use the session's platform).
    static QCoro::Task<bool> available(channels::UserVerification auth);
    static QCoro::Task<bool> unlock(channels::UserVerification auth, QString reason);
    static QCoro::Task<std::optional<corvane::Json>> remembered(channels::SecureStore store);
    static QCoro::Task<void> save(channels::SecureStore store, corvane::Json record);
    static QCoro::Task<void> clear(channels::SecureStore store);
};
