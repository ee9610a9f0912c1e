#pragma once
// The sign-in page: password sign-in with an e-mail address or a phone number, fingerprint
// sign-in for the login this device remembers, the till's name, and the server address.
// It never navigates: after a sign-in the session notifies and the root view shows the till.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <corvane/json.h>

#include <exception>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QFrame;

namespace ui {
class BusyButton;
class TextField;
}  // namespace ui

class LoginScreen : public QWidget {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    // How long the login field stays without focus when the mode switches while it has it.
    static constexpr int kRefocusDelayMs = 80;
    static constexpr const char* kOfferBiometricKey = "offer_biometric";
    static constexpr const char* kTillNameStart = "Counter PC";
    static constexpr const char* kFingerprintReason = "Sign in to Corvane";
    static constexpr const char* kNotConfirmed =
        "Fingerprint not confirmed. Try again or use your password.";
    static constexpr const char* kOffline =
        "No internet. The first sign-in needs internet; after that the till works offline.";

    explicit LoginScreen(QWidget* parent = nullptr);

    bool busy() const { return m_busy; }
    bool emailMode() const { return m_emailMode; }
    const std::optional<QString>& error() const { return m_error; }
    // Both verification answers have come in.
    bool verificationChecked() const { return m_checked; }

    // The text a failed sign-in shows.
    static QString failureText(std::exception_ptr failure);

Q_SIGNALS:
    // Both verification answers are in (the welcome-back card shows when they qualify).
    void biometricChecked();
    // A sign-in attempt has ended, well or not.
    void attemptFinished();

private:
    enum class Way { Password, Fingerprint };

    QCoro::Task<void> initState();
    QCoro::Task<void> signIn();
    QCoro::Task<void> fingerprint();
    QCoro::Task<void> run(Way way, bool offerBio);
    QCoro::Task<void> action(Way way, QString login, QString password, QString tillName);
    void toggleMode();
    QCoro::Task<void> server();
    void refresh();
    QWidget* buildHeading();
    QWidget* buildWelcome();

    // State, as the page shows it.
    bool m_busy = false;
    bool m_emailMode = false;
    bool m_showPassword = false;
    std::optional<QString> m_error;
    std::optional<Json> m_remembered;
    bool m_biometricAvailable = false;
    bool m_checked = false;

    ui::TextField* m_identityField = nullptr;
    QLineEdit* m_identity = nullptr;
    QPushButton* m_modeSwitch = nullptr;
    ui::TextField* m_passwordField = nullptr;
    QLineEdit* m_password = nullptr;
    QToolButton* m_showButton = nullptr;
    ui::TextField* m_tillField = nullptr;
    QLineEdit* m_tillName = nullptr;
    QFrame* m_welcome = nullptr;
    QLabel* m_welcomeText = nullptr;
    QLabel* m_otherWay = nullptr;
    QPushButton* m_fingerprintButton = nullptr;
    QLabel* m_errorLabel = nullptr;
    ui::BusyButton* m_signInButton = nullptr;
    QPushButton* m_serverLink = nullptr;
};
