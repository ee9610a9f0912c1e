/*
 * Makes the signed-in user prove who they are before a caller goes on, but only while the till
 * sells as someone else after a cashier switch. The coroutine asks for the password in a popup,
 * hands it to the session for checking, and turns a thrown refusal into a snack bar. It waits
 * twice, and the owner widget may be gone after either wait, so each is followed by a look at the
 * guarded pointer.
 */
#include "screens/owner_check.h"

#include "core/net/api.h"
#include "core/session/session.h"
#include "ui/popup.h"
#include "ui/snack_bar.h"

#include <QPointer>

QCoro::Task<bool> confirmSignedInUser(QWidget* owner) {
    Session& session = Session::I();
    if (!session.cashierSwitched())
        co_return true;
    QPointer<QWidget> self(owner);
    const Session::Json& user = session.user();
    QString name;
    if (user.is_object() && user.contains("name") && user["name"].is_string())
        name = QString::fromStdString(user["name"].get<std::string>());
    ui::TextQuestion question;
    question.title = QStringLiteral("Password of ") +
                     (name.isEmpty() ? QStringLiteral("the signed-in user") : name);
    question.label = QStringLiteral("Password");
    question.hint = QStringLiteral("The till is selling as ") + session.cashier() +
                    QStringLiteral(". This needs the signed-in user.");
    question.confirmText = QStringLiteral("Continue");
    question.cancelText = QStringLiteral("Cancel");
    question.password = true;
    const std::optional<QString> password = co_await ui::askText(owner, question);
    // An empty password counts as a cancel: nothing is sent and nothing is said.
    if (!self || !password || password->isEmpty())
        co_return false;
    std::optional<QString> refused;
    try {
        co_await session.reauthenticate(*password);
    } catch (const ApiError& e) {
        refused = e.offline() ? QStringLiteral("No internet connection. Try again when online.")
                              : e.message();
    } catch (const std::exception& e) {
        refused = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return false;
    if (refused) {
        ui::SnackOptions options;
        options.error = true;
        ui::showSnack(self, *refused, options);
        co_return false;
    }
    co_return true;
}
