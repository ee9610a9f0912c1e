// Sign-in, renewal, sign-out and the cashier switch.
//
// PLACEHOLDER: only setServer is real; every other operation here is a stub that the sign-in
// work replaces (this whole file may be rewritten).
#include "core/session.h"

#include "core/db.h"

#include <stdexcept>

namespace {
[[noreturn]] void notYet() { throw std::runtime_error("This is not available yet."); }
}  // namespace

void Session::setServer(const QString& address) {
    QString server = address.trimmed();
    while (server.endsWith(QLatin1Char('/'))) server.chop(1);
    api().setServer(server);
    LocalDb::set(QStringLiteral("server"), server);
}

QCoro::Task<void> Session::signIn(QString, QString, QString) {
    notYet();
    co_return;
}

QCoro::Task<void> Session::deviceLogin(QString) {
    notYet();
    co_return;
}

QCoro::Task<void> Session::reauthenticate(QString) {
    notYet();
    co_return;
}

QCoro::Task<void> Session::reauthenticateWithDevice() {
    notYet();
    co_return;
}

QCoro::Task<void> Session::rememberThisDevice() {
    notYet();
    co_return;
}

QCoro::Task<void> Session::forgetThisDevice() { co_return; }

QCoro::Task<void> Session::signOut() {
    notYet();
    co_return;
}

QCoro::Task<QString> Session::deleteAccount(QString) {
    notYet();
    co_return QString();
}

bool Session::switchCashier(const QString&, const QString&) { return false; }

QCoro::Task<std::optional<QString>> Session::renewToken() { co_return std::nullopt; }

QCoro::Task<void> Session::afterLogin(Json, QString) {
    notYet();
    co_return;
}
