#pragma once
// The payment request: the server makes a payment link (MoMo or card) for what is left to
// pay, shown as a QR code and sent by SMS on request; the dialog asks every few seconds
// whether it was paid and answers the tender once it was.

#include "core/cart.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace ui {
class Dialog;
class QrCode;
class Spinner;
class TextField;
}  // namespace ui

class RequestPaymentDialog : public QWidget {
    Q_OBJECT
public:
    // How often the dialog asks whether the link was paid; tests may shorten it.
    static inline std::chrono::milliseconds kPollInterval{4000};
    static constexpr int kContentWidth = 380;
    // The SMS needs at least this many characters of phone number.
    static constexpr int kMinPhoneLength = 9;

    // Opens the dialog over owner's window (a tap outside does not close it) and answers the
    // tender once the link was paid, nothing when the request was cancelled.
    static QCoro::Task<std::optional<Payment>> request(QWidget* owner, double amount,
                                                       std::optional<Json> customer);

    RequestPaymentDialog(ui::Dialog* dialog, double amount, std::optional<Json> customer,
                         std::shared_ptr<std::optional<Payment>> answer);

    double amount() const { return m_amount; }
    const std::optional<Json>& customer() const { return m_customer; }
    const std::optional<Json>& reply() const { return m_request; }
    const QString& stateText() const { return m_stateText; }
    const std::optional<QString>& error() const { return m_error; }
    // The link's code and address from the server's answer, when it gave them.
    std::optional<QString> code() const;
    std::optional<QString> url() const;

private:
    void initState();
    void refresh();
    QCoro::Task<void> create();
    QCoro::Task<void> check();
    QCoro::Task<void> sms();
    QCoro::Task<void> cancel();
    Payment payment() const;
    // Closes the dialog with the payment or nothing; only the first call counts.
    void close(std::optional<Payment> payment);
    static bool paidIn(const Json& status);

    ui::Dialog* m_dialog;
    double m_amount;
    std::optional<Json> m_customer;
    std::shared_ptr<std::optional<Payment>> m_answer;

    // State.
    std::optional<Json> m_request;
    std::optional<QString> m_error;
    QString m_stateText;
    bool m_sending = false;
    int m_checksOnTheirWay = 0;
    bool m_cancelling = false;
    bool m_closed = false;

    // Widgets, made once.
    QTimer* m_pollTimer = nullptr;
    QWidget* m_creating = nullptr;
    QLabel* m_creatingText = nullptr;
    QWidget* m_linkBox = nullptr;
    ui::QrCode* m_qr = nullptr;
    QLabel* m_urlLabel = nullptr;
    ui::TextField* m_phoneField = nullptr;
    QLineEdit* m_phone = nullptr;
    QPushButton* m_send = nullptr;
    QLabel* m_waitingText = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_checkNow = nullptr;
};
