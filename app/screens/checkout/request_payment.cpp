/*
 * Takes a payment by link: asks the server for one, shows it as a QR code, sends it by SMS on
 * request and polls until it is paid or cancelled. request() opens the dialog and waits, while the
 * constructor ends in initState(), which starts create(). The reply is kept in m_request, which
 * code(), url() and payment() read, and from then on a timer runs check(). close() settles the
 * result once, with a payment only after a status reply that says paid. The coroutines can outlive
 * the widget, so they look at a QPointer after each wait before touching members.
 */
#include "screens/checkout/request_payment.h"

#include "core/failures.h"
#include "core/money.h"
#include "core/net/api.h"
#include "core/receipts/receipt_fields.h"
#include "core/session/session.h"
#include "core/utf8_text.h"
#include "ui/popup.h"
#include "ui/qr_view.h"
#include "ui/spinner.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace {

using receipt_fields::textOf;

constexpr int kQrMargin = 12;

// The member of a map as text, nothing when absent or null.
std::optional<QString> textMember(const Json& map, const char* key) {
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    return textOf(*it);
}

// Gives the link object inside the reply, or a shared empty object when there is none, so code()
// and url() need no tests of their own. The result refers into reply, which must stay unchanged
// while it is used.
const Json& linkOf(const std::optional<Json>& reply) {
    static const Json none = Json::object();
    if (!reply || !reply->is_object())
        return none;
    const auto it = reply->find("link");
    return it != reply->end() && it->is_object() ? *it : none;
}

}  // namespace

QCoro::Task<std::optional<Payment>> RequestPaymentDialog::request(QWidget* owner, double amount,
                                                                  std::optional<Json> customer) {
    if (!owner)
        co_return std::nullopt;
    // Shared with the view, because the view may be deleted with the dialog before the wait below
    // resumes and the answer must still be readable then. It stays empty unless close() puts a
    // payment in.
    auto answer = std::make_shared<std::optional<Payment>>();
    auto* dialog = new ui::Dialog(owner, utf8Text("Pay ") + money(amount, Session::I().symbol()) +
                                             utf8Text(" by MoMo or card"));
    dialog->setObjectName(QStringLiteral("requestPaymentPopup"));
    // A stray tap outside would leave a link the customer can still pay with nobody watching it.
    // The cancel button asks the server first.
    dialog->setBarrierDismissible(false);
    ui::Answer<bool> closed = dialog->answer<bool>();
    auto* view = new RequestPaymentDialog(dialog, amount, std::move(customer), answer);
    dialog->content()->addWidget(view);
    dialog->open();
    co_await closed;
    co_return *answer;
}

RequestPaymentDialog::RequestPaymentDialog(ui::Dialog* dialog, double amount,
                                           std::optional<Json> customer,
                                           std::shared_ptr<std::optional<Payment>> answer)
    : QWidget(dialog->panel()),
      m_dialog(dialog),
      m_amount(amount),
      m_customer(std::move(customer)),
      m_answer(std::move(answer)),
      m_stateText(utf8Text("Creating the payment request…")) {
    setObjectName(QStringLiteral("requestPayment"));
    setFixedWidth(kContentWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // While the link is being made.
    m_creating = new QWidget(this);
    auto* creating = new QHBoxLayout(m_creating);
    creating->setContentsMargins(0, 8, 0, 8);
    creating->addStretch(1);
    creating->addWidget(new ui::Spinner(m_creating));
    m_creatingText = new QLabel(m_creating);
    m_creatingText->setTextFormat(Qt::PlainText);
    m_creatingText->setObjectName(QStringLiteral("creatingText"));
    creating->addWidget(m_creatingText);
    creating->addStretch(1);
    column->addWidget(m_creating);

    // The link.
    m_linkBox = new QWidget(this);
    auto* link = new QVBoxLayout(m_linkBox);
    link->setContentsMargins(0, 0, 0, 0);
    link->setSpacing(10);
    auto* qrCard = new QFrame(m_linkBox);
    qrCard->setObjectName(QStringLiteral("qrCard"));
    ui::makeCard(qrCard);
    auto* qrLayout = new QVBoxLayout(qrCard);
    qrLayout->setContentsMargins(kQrMargin, kQrMargin, kQrMargin, kQrMargin);
    m_qr = new ui::QrCode(QString(), qrCard);
    m_qr->setObjectName(QStringLiteral("qr"));
    qrLayout->addWidget(m_qr);
    link->addWidget(qrCard, 0, Qt::AlignHCenter);
    auto* scan = new QLabel(
        utf8Text("Customer scans with the phone camera and pays with Mobile Money or card."),
        m_linkBox);
    scan->setTextFormat(Qt::PlainText);
    scan->setWordWrap(true);
    scan->setAlignment(Qt::AlignCenter);
    ui::setRole(scan, ui::TextRole::Small);
    link->addWidget(scan);
    m_urlLabel = new QLabel(m_linkBox);
    m_urlLabel->setObjectName(QStringLiteral("url"));
    m_urlLabel->setTextFormat(Qt::PlainText);
    m_urlLabel->setWordWrap(true);
    m_urlLabel->setAlignment(Qt::AlignCenter);
    m_urlLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ui::setRole(m_urlLabel, ui::TextRole::Small);
    link->addWidget(m_urlLabel);

    auto* smsRow = new QHBoxLayout;
    smsRow->setSpacing(8);
    m_phoneField = new ui::TextField(m_linkBox);
    m_phoneField->setLabel(utf8Text("Or send the link by SMS"));
    m_phoneField->setHint(utf8Text("024 000 0000"));
    m_phone = m_phoneField->lineEdit();
    m_phone->setObjectName(QStringLiteral("phone"));
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // Return reaches this handler even while the Send button is disabled, so the button's state
    // alone would not hold back a second message.
    connect(m_phone, &QLineEdit::returnPressed, this, [this] {
        if (!m_sending)
            sms();
    });
    m_send = new QPushButton(utf8Text("Send"), m_linkBox);
    m_send->setObjectName(QStringLiteral("send"));
    ui::setRole(m_send, ui::ButtonRole::Tonal);
    connect(m_send, &QPushButton::clicked, this, [this] { sms(); });
    smsRow->addWidget(m_phoneField, 1);
    smsRow->addWidget(m_send, 0, Qt::AlignBottom);
    link->addLayout(smsRow);

    auto* waiting = new QHBoxLayout;
    waiting->addStretch(1);
    waiting->addWidget(new ui::Spinner(m_linkBox, 16));
    m_waitingText = new QLabel(m_linkBox);
    m_waitingText->setObjectName(QStringLiteral("stateText"));
    m_waitingText->setTextFormat(Qt::PlainText);
    ui::setRole(m_waitingText, ui::TextRole::Title);
    waiting->addWidget(m_waitingText);
    waiting->addStretch(1);
    link->addLayout(waiting);
    column->addWidget(m_linkBox);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("error"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextFormat(Qt::PlainText);
    ui::setRole(m_errorLabel, ui::TextRole::Error);
    column->addWidget(m_errorLabel);

    // The dialog's own buttons, with handlers of their own instead of closing at once.
    m_cancel = dialog->addButton(utf8Text("Cancel request"), ui::ButtonRole::Text, std::nullopt);
    m_cancel->setObjectName(QStringLiteral("cancelRequest"));
    // Removes the button's connections to the dialog, which would close it on the click, before
    // cancel() has heard from the server. The handler connected next has this view as its receiver
    // and is not affected.
    m_cancel->disconnect(dialog);
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    m_checkNow = dialog->addButton(utf8Text("Check now"), ui::ButtonRole::Filled, std::nullopt);
    m_checkNow->setObjectName(QStringLiteral("checkNow"));
    m_checkNow->disconnect(dialog);
    connect(m_checkNow, &QPushButton::clicked, this, [this] { check(); });

    // Only made here: create() starts it once there is a link to ask about, and close() and
    // cancel() stop it.
    m_pollTimer = new QTimer(this);
    // A tick while a check is on its way (a slow line) leaves it be: the checks never pile up.
    connect(m_pollTimer, &QTimer::timeout, this, [this] {
        // Only the timer holds back. The Check now button calls check() directly, so two checks
        // can overlap, and a count is needed where a flag would be cleared by the first to end.
        if (m_checksOnTheirWay == 0)
            check();
    });

    initState();
}

void RequestPaymentDialog::initState() {
    // The field is filled before create() runs, because create() reads the phone from it and sends
    // it with the request.
    if (m_customer)
        m_phone->setText(textMember(*m_customer, "phone").value_or(QString()));
    refresh();
    create();
}

std::optional<QString> RequestPaymentDialog::code() const {
    return textMember(linkOf(m_request), "code");
}

std::optional<QString> RequestPaymentDialog::url() const {
    return textMember(linkOf(m_request), "url");
}

// Derives the whole view from the state, so it has to follow a change to it. Without link or error
// the spinner shows; with a link the QR part and Check now show; an error without a link leaves
// just the message and the cancel button. An SMS error appears below the link, which stays usable.
void RequestPaymentDialog::refresh() {
    const std::optional<QString> address = url();
    m_creating->setVisible(!address && !m_error);
    m_creatingText->setText(m_stateText);
    m_linkBox->setVisible(address.has_value());
    if (address) {
        m_qr->setData(*address);
        m_urlLabel->setText(*address);
    }
    m_waitingText->setText(m_stateText);
    m_send->setText(m_sending ? utf8Text("Sending…") : utf8Text("Send"));
    m_send->setEnabled(!m_sending);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    m_checkNow->setVisible(address.has_value());
    m_cancel->setEnabled(!m_cancelling);
    // The dialog follows its content's size.
    QTimer::singleShot(0, m_dialog, [dialog = QPointer<ui::Dialog>(m_dialog)] {
        if (dialog && dialog->isOpen())
            dialog->setFullHeight(false);
    });
}

// Only a JSON true counts: a missing member, the number 1 or the text "true" is not paid. The type
// is tested first because get<bool>() throws on other types.
bool RequestPaymentDialog::paidIn(const Json& status) {
    if (!status.is_object())
        return false;
    const auto it = status.find("paid");
    return it != status.end() && it->is_boolean() && it->get<bool>();
}

Payment RequestPaymentDialog::payment() const {
    // Json::object() is a temporary, so the conditional yields a copy, and the const reference
    // keeps that copy alive to the end of the function. The amount below is the one requested,
    // rounded as create() sent it, and is not read from the reply.
    const Json& reply = m_request ? *m_request : Json::object();
    return Payment(textMember(reply, "payment_mode_xid").value_or(QString()),
                   textMember(reply, "payment_mode_name").value_or(QString()), round2(m_amount),
                   utf8Text("Paystack link ") + code().value_or(QString()));
}

// The first call wins: a check and a cancel may both end here, and a later empty answer must not
// overwrite a payment. The answer is stored before finish(), because that releases request(),
// which then reads it.
void RequestPaymentDialog::close(std::optional<Payment> paid) {
    if (m_closed)
        return;
    m_closed = true;
    m_pollTimer->stop();
    *m_answer = std::move(paid);
    m_dialog->finish(true);
}

QCoro::Task<void> RequestPaymentDialog::create() {
    QPointer<RequestPaymentDialog> self(this);
    Json body = Json::object();
    body["amount"] = round2(m_amount);
    if (m_customer) {
        const auto name = m_customer->is_object() ? m_customer->find("name") : m_customer->end();
        // A customer without a name is sent as an explicit null, while without a customer the
        // member is left out. A blank phone is left out too.
        body["customer_name"] =
            m_customer->is_object() && name != m_customer->end() ? *name : Json(nullptr);
    }
    const QString phone = m_phone->text().trimmed();
    if (!phone.isEmpty())
        body["customer_phone"] = phone.toStdString();
    const QString path = QStringLiteral("pos/pay-request");
    try {
        Json reply = co_await Session::I().api().post(path, body);
        // The cashier may have cancelled while the link was being made. A late reply must not
        // start the timer in a closed dialog.
        if (!self || m_closed)
            co_return;
        m_request = std::move(reply);
        m_stateText = utf8Text("Waiting for the customer to pay…");
        refresh();
        // Started only after m_request is set, since check() returns at once without a code.
        m_pollTimer->start(kPollInterval);
    } catch (...) {
        const QString message = failureText(std::current_exception());
        if (!self || m_closed)
            co_return;
        // The timer was never started here and there is no code, so the cancel button closes the
        // dialog without asking the server.
        m_error = message;
        refresh();
    }
}

QCoro::Task<void> RequestPaymentDialog::check() {
    const std::optional<QString> linkCode = code();
    if (!linkCode || m_closed)
        co_return;
    QPointer<RequestPaymentDialog> self(this);
    ++m_checksOnTheirWay;
    // Counts down on each way out, whether by return or by exception. A missed one would leave the
    // count above 0 and the timer would never check again.
    const auto answered = qScopeGuard([self] {
        if (self)
            --self->m_checksOnTheirWay;
    });
    const QString path = QStringLiteral("pos/pay-request/status");
    Json body = Json::object();
    body["code"] = linkCode->toStdString();
    try {
        const Json status = co_await Session::I().api().post(path, body);
        // Another check or a cancel may have closed the dialog during the wait; its answer stands.
        if (!self || m_closed)
            co_return;
        if (paidIn(status)) {
            close(payment());
            co_return;
        }
        const auto attempt = status.is_object() ? status.find("attempt") : status.end();
        // Picks the waiting text from the latest attempt. No attempt means still waiting and
        // status "failed" invites another try. Any other status counts as paying: a channel "card"
        // gives "Customer is paying (card)…", and without a channel the brackets are left out.
        if (!status.is_object() || attempt == status.end() || attempt->is_null()) {
            m_stateText = utf8Text("Waiting for the customer to pay…");
        } else if (textMember(*attempt, "status") == QLatin1String("failed")) {
            m_stateText = utf8Text("The last try failed. The customer can try again.");
        } else {
            m_stateText = utf8Text("Customer is paying");
            const std::optional<QString> channel = textMember(*attempt, "channel");
            if (channel && !channel->isEmpty())
                m_stateText += utf8Text(" (") + *channel + utf8Text(")");
            m_stateText += utf8Text("…");
        }
        refresh();
    } catch (...) {
        // A failed check is ignored: the next tick asks again.
        logLetGo("checking the payment link");
    }
}

QCoro::Task<void> RequestPaymentDialog::sms() {
    if (m_sending || m_closed)
        co_return;
    const std::optional<QString> linkCode = code();
    const QString phone = m_phone->text().trimmed();
    // The length is that of the trimmed text, spaces included: "024 000 0000" counts as 12. It
    // only catches a missing or very short entry and does not check the number itself.
    if (!linkCode || phone.size() < kMinPhoneLength) {
        m_error = utf8Text("Type the customer's phone number first.");
        refresh();
        co_return;
    }
    QPointer<RequestPaymentDialog> self(this);
    m_sending = true;
    m_error.reset();
    refresh();
    const QString path = QStringLiteral("zel-payments/links/share");
    Json body = Json::object();
    body["code"] = linkCode->toStdString();
    body["sms"] = true;
    body["phone"] = phone.toStdString();
    try {
        co_await Session::I().api().post(path, body);
        if (!self)
            co_return;
        // Shown until the next successful check writes its own text over it.
        m_stateText = utf8Text("Link sent by SMS. Waiting for the customer to pay…");
    } catch (...) {
        const QString message = failureText(std::current_exception());
        if (!self)
            co_return;
        m_error = message;
    }
    // Reached after success and failure alike, so Send is usable again in both cases.
    m_sending = false;
    refresh();
}

// Asks for the status once more before cancelling, because the customer may have paid since the
// last check. If so, the dialog ends with that payment and the cancel request is not sent. The
// timer stops first so that no new tick starts meanwhile, and m_cancelling drops further clicks.
QCoro::Task<void> RequestPaymentDialog::cancel() {
    if (m_cancelling || m_closed)
        co_return;
    QPointer<RequestPaymentDialog> self(this);
    m_pollTimer->stop();
    const std::optional<QString> linkCode = code();
    // Without a code there is nothing on record to ask about or cancel, so the dialog closes at
    // once.
    if (!linkCode) {
        close(std::nullopt);
        co_return;
    }
    m_cancelling = true;
    refresh();
    Json body = Json::object();
    body["code"] = linkCode->toStdString();
    try {
        const QString statusPath = QStringLiteral("pos/pay-request/status");
        const Json status = co_await Session::I().api().post(statusPath, body);
        // A check that found the link paid meanwhile has answered already: a paid link is
        // never cancelled.
        if (!self || m_closed)
            co_return;
        if (paidIn(status)) {
            close(payment());
            co_return;
        }
        const QString cancelPath = QStringLiteral("zel-payments/links/cancel");
        co_await Session::I().api().post(cancelPath, body);
    } catch (...) {
        // Closed without a payment; the link may stay open on the server.
        logLetGo("cancelling the payment link");
    }
    // A check already on its way may have closed the dialog with a payment during the cancel
    // request. close() then does nothing, and the payment stays the answer.
    if (self)
        close(std::nullopt);
}
