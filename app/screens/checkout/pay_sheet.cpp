/*
 * Takes the payment for one sale in a sheet: tenders are gathered until they cover the total, or
 * the rest is left to a named customer, and finish() turns them into the records the session
 * stores. The widgets are built once; after that the handlers change the members (tenders, mode,
 * messages, m_busy, m_queued) and call refresh(), which shows the new state. The coroutines hold a
 * QPointer to the sheet and look at it after a wait before they touch a member, as the sheet may
 * be gone by then. pay() waits for the sheet's answer, which finish() gives as true after the
 * receipt dialog.
 */
#include "screens/checkout/pay_sheet.h"

#include "core/clock.h"
#include "core/failures.h"
#include "core/money.h"
#include "core/net/api.h"
#include "core/receipts/receipt_fields.h"
#include "core/session/session.h"
#include "core/utf8_text.h"
#include "screens/checkout/receipt_dialog.h"
#include "screens/checkout/request_payment.h"
#include "ui/chips.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/popup.h"
#include "ui/spinner.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

using receipt_fields::textAt;

// Something left to pay counts only from a cent on.
constexpr double kUnpaid = 0.009;

}  // namespace

// ---- Opening ----

QCoro::Task<bool> PaySheet::pay(QWidget* owner, SaleInput sale, std::function<void()> onQueued) {
    if (!owner)
        co_return false;
    auto* sheet = new ui::Sheet(owner);
    sheet->setObjectName(QStringLiteral("paySheetPopup"));
    ui::Answer<bool> answer = sheet->answer<bool>();
    auto* view = new PaySheet(sheet, std::move(sale), std::move(onQueued));
    sheet->content()->addWidget(view);
    sheet->setFullHeight(true);
    sheet->open();
    // No answer counts as false. The caller need not wait for this to learn of a stored sale:
    // onQueued runs earlier, as soon as the session has it.
    const std::optional<bool> done = co_await answer;
    co_return done.value_or(false);
}

PaySheet::PaySheet(ui::Sheet* sheet, SaleInput sale, std::function<void()> onQueued)
    : QWidget(sheet->panel()),
      m_sheet(sheet),
      m_sale(std::move(sale)),
      m_onQueued(std::move(onQueued)) {
    setObjectName(QStringLiteral("paySheet"));
    // The order matters: build() makes its chips and labels from the modes, symbol and quick
    // amounts set here, and refresh() needs the widgets that build() makes.
    initState();
    build();
    refresh();
}

void PaySheet::initState() {
    const Session& s = Session::I();
    // Each value is read in a try of its own, so one that fails leaves the others as the session
    // has them. With no modes the cashier cannot type in a tender, but a sale with a customer can
    // still be completed on credit.
    try {
        m_modes = s.paymentModes();
    } catch (...) {
        m_modes = Json::array();
    }
    try {
        m_symbol = s.symbol();
    } catch (...) {
        m_symbol = QStringLiteral("GH₵");
    }
    try {
        m_inGhana = s.inGhana();
    } catch (...) {
        m_inGhana = false;
    }
    // The first cash mode, else the first mode, else none.
    m_mode = Json::object();
    for (const Json& mode : m_modes) {
        if (mode.is_object() && textAt(mode, "mode_type") == QLatin1String("cash")) {
            m_mode = mode;
            break;
        }
    }
    // An empty object stands for "no mode": addPayment() then refuses and no chip is shown as
    // chosen.
    if (m_mode.empty() && !m_modes.empty() && m_modes.front().is_object())
        m_mode = m_modes.front();
    m_quickCash = quickCash(m_sale.total);
}

// Rounds the total up to the next multiple of 1, 10, 50 and 100 and drops repeats. A total of
// 37.50 gives 38, 40, 50 and 100; a total of 120 gives 120, 150 and 200; a total of exactly 100
// gives 100 alone. Zero, negative or refused totals give no chips.
QList<double> PaySheet::quickCash(double total) {
    if (!isSaleAmount(total) || !(total > 0))
        return {};
    QList<double> values;
    for (double step : {1.0, 10.0, 50.0, 100.0}) {
        const double v = std::ceil(total / step) * step;
        if (v >= total && !values.contains(v))
            values.append(v);
    }
    std::sort(values.begin(), values.end());
    return values.mid(0, 4);
}

// ---- The view ----

void PaySheet::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 8);
    column->setSpacing(12);

    // 1. Heading.
    auto* heading = new QHBoxLayout;
    auto* title = new QLabel(utf8Text("Payment"), this);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("heading"));
    ui::setRole(title, ui::TextRole::Title);
    m_totalLabel = new QLabel(money(m_sale.total, m_symbol), this);
    m_totalLabel->setTextFormat(Qt::PlainText);
    m_totalLabel->setObjectName(QStringLiteral("total"));
    ui::setRole(m_totalLabel, ui::TextRole::Title);
    heading->addWidget(title);
    heading->addStretch(1);
    heading->addWidget(m_totalLabel);
    column->addLayout(heading);

    // 2. Payment modes.
    auto* modes = new QWidget(this);
    modes->setObjectName(QStringLiteral("modes"));
    auto* modeFlow = new ui::FlowLayout(modes);
    modeFlow->setContentsMargins(0, 0, 0, 0);
    // One chip per mode, in the same order, so a chip's index is also its mode's index. This holds
    // because m_modes is not changed after initState().
    for (int i = 0; i < int(m_modes.size()); ++i) {
        auto* chip = new ui::ChoiceChip(textAt(m_modes[size_t(i)], "name"), modes);
        chip->setObjectName(QStringLiteral("mode%1").arg(i));
        connect(chip, &QPushButton::clicked, this, [this, i] { chooseMode(i); });
        modeFlow->addWidget(chip);
        m_modeChips.append(chip);
    }
    modes->setVisible(!m_modeChips.isEmpty());
    column->addWidget(modes);

    // 3. Amount.
    auto* amountRow = new QHBoxLayout;
    amountRow->setSpacing(8);
    m_amountField = new ui::TextField(this);
    m_amountField->setObjectName(QStringLiteral("amountField"));
    m_amountField->setLabel(utf8Text("Amount"));
    m_amountField->setPrefix(m_symbol + QLatin1Char(' '));
    m_amount = m_amountField->lineEdit();
    m_amount->setObjectName(QStringLiteral("amount"));
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Starts with the whole total, so a single press on Add covers the sale.
    m_amount->setText(fixed2(m_sale.total));
    connect(m_amount, &QLineEdit::returnPressed, this, [this] { addTyped(); });
    // textEdited comes only from the user's typing, not from setText(), so the refill in
    // addPayment() does not pass through here.
    connect(m_amount, &QLineEdit::textEdited, this, [this] {
        if (m_amountProblem) {
            m_amountProblem.reset();
            refresh();
        }
    });
    m_add = new QPushButton(utf8Text("Add"), this);
    m_add->setObjectName(QStringLiteral("add"));
    ui::setRole(m_add, ui::ButtonRole::Tonal);
    connect(m_add, &QPushButton::clicked, this, [this] { addTyped(); });
    amountRow->addWidget(m_amountField, 1);
    amountRow->addWidget(m_add, 0, Qt::AlignBottom);
    column->addLayout(amountRow);

    // 4. Payment request.
    m_request = new QPushButton(this);
    m_request->setObjectName(QStringLiteral("requestPayment"));
    ui::setRole(m_request, ui::ButtonRole::Outlined);
    m_request->setIcon(ui::icon(QStringLiteral("qrcode"), ui::kBrand));
    // Nobody awaits the task: QCoro starts it at once and it runs on by itself after the click has
    // returned.
    connect(m_request, &QPushButton::clicked, this, [this] { requestPayment(); });
    // As wide as the sheet, whatever its text asks for: the text is fitted to the button.
    m_request->setSizePolicy(QSizePolicy::Ignored, m_request->sizePolicy().verticalPolicy());
    m_request->installEventFilter(this);
    column->addWidget(m_request);

    // 5. Quick cash.
    m_quickRow = new QWidget(this);
    m_quickRow->setObjectName(QStringLiteral("quickCash"));
    auto* quickFlow = new ui::FlowLayout(m_quickRow);
    quickFlow->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < m_quickCash.size(); ++i) {
        // The amount is fixed when the chip is made. It stays that of the whole total after other
        // tenders were added, so the chip for 50 adds 50 whatever is left to pay.
        const double value = m_quickCash[i];
        auto* chip = new ui::ChoiceChip(money(value, m_symbol), m_quickRow);
        chip->setObjectName(QStringLiteral("quickCash%1").arg(i));
        chip->setCheckable(false);
        connect(chip, &QPushButton::clicked, this, [this, value] { addPayment(value); });
        quickFlow->addWidget(chip);
    }
    column->addWidget(m_quickRow);

    // 6. Tenders.
    m_tenders = new QVBoxLayout;
    m_tenders->setSpacing(0);
    column->addLayout(m_tenders);

    // 7. Balance or change.
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    m_balance = new QLabel(this);
    m_balance->setObjectName(QStringLiteral("stillToPay"));
    m_balance->setWordWrap(true);
    m_balance->setTextFormat(Qt::PlainText);
    ui::setRole(m_balance, ui::TextRole::Warning);
    column->addWidget(m_balance);
    m_change = new QLabel(this);
    m_change->setObjectName(QStringLiteral("change"));
    m_change->setTextFormat(Qt::PlainText);
    ui::setRole(m_change, ui::TextRole::Success);
    column->addWidget(m_change);

    // 8. The message.
    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("error"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextFormat(Qt::PlainText);
    ui::setRole(m_errorLabel, ui::TextRole::Error);
    column->addWidget(m_errorLabel);

    // 9. Complete.
    m_complete = new ui::BusyButton(utf8Text("Complete sale"), this);
    m_complete->setObjectName(QStringLiteral("complete"));
    ui::setRole(m_complete, ui::ButtonRole::Filled);
    connect(m_complete, &QPushButton::clicked, this, [this] { finish(); });
    column->addWidget(m_complete);

    setTabOrder(m_amount, m_add);
}

// Rows are made when first needed and then kept: refresh() fills the first ones from m_payments
// and hides the rest. The number a remove button holds is therefore the row's place, not a certain
// tender. After the first of three tenders is removed, the other two show in rows 0 and 1, row 2
// is hidden, and each button still removes what its row shows.
QWidget* PaySheet::tenderRow(int index) {
    while (m_tenderRows.size() <= index) {
        const int i = int(m_tenderRows.size());
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("tender%1").arg(i));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 2);
        auto* name = new QLabel(row);
        name->setObjectName(QStringLiteral("tenderName"));
        name->setTextFormat(Qt::PlainText);
        auto* amount = new QLabel(row);
        amount->setTextFormat(Qt::PlainText);
        amount->setObjectName(QStringLiteral("tenderAmount"));
        ui::setRole(amount, ui::TextRole::Title);
        auto* remove = new QPushButton(row);
        remove->setObjectName(QStringLiteral("removeTender"));
        ui::setRole(remove, ui::ButtonRole::Text);
        remove->setIcon(ui::icon(QStringLiteral("close"), ui::kMuted));
        remove->setToolTip(utf8Text("Remove"));
        remove->setAccessibleName(utf8Text("Remove"));
        connect(remove, &QPushButton::clicked, this, [this, i] { removeTender(i); });
        layout->addWidget(name, 1);
        layout->addWidget(amount);
        layout->addWidget(remove);
        m_tenders->addWidget(row);
        m_tenderRows.append(row);
    }
    return m_tenderRows[index];
}

void PaySheet::refresh() {
    const double left = this->left();
    // The rest is in whole cents, so 0.01 counts as unpaid, while 0.00 and the negative rest of an
    // overpaid sale do not.
    const bool unpaid = left > kUnpaid;
    const bool hasCustomer = m_sale.customer.has_value();
    const QString modeXid = textAt(m_mode, "xid");

    for (int i = 0; i < m_modeChips.size(); ++i)
        m_modeChips[i]->setChecked(!m_mode.empty() && textAt(m_modes[size_t(i)], "xid") == modeXid);

    m_amountField->setHelperText(m_amountProblem.value_or(QString()));

    m_requestText =
        utf8Text("Request ") + money(left, m_symbol) + utf8Text(" by MoMo / card (QR or SMS link)");
    // The button may show a shortened text; the accessible name keeps the full one.
    m_request->setAccessibleName(m_requestText);
    fitRequestText();
    m_request->setVisible(unpaid && m_inGhana);
    m_request->setEnabled(!m_busy && !m_queued);

    m_quickRow->setVisible(!m_quickCash.isEmpty() &&
                           textAt(m_mode, "mode_type") == QLatin1String("cash"));

    for (int i = 0; i < m_payments.size(); ++i) {
        QWidget* row = tenderRow(i);
        row->findChild<QLabel*>(QStringLiteral("tenderName"))->setText(m_payments[i].name());
        row->findChild<QLabel*>(QStringLiteral("tenderAmount"))
            ->setText(money(m_payments[i].amount(), m_symbol));
        row->findChild<QPushButton*>(QStringLiteral("removeTender"))
            ->setEnabled(!m_busy && !m_queued);
        row->show();
    }
    for (int i = int(m_payments.size()); i < m_tenderRows.size(); ++i)
        m_tenderRows[i]->hide();

    const double paid = this->paid();
    if (unpaid) {
        QString text = utf8Text("Still to pay: ") + money(left, m_symbol);
        if (hasCustomer)
            text += utf8Text(" (or leave it as credit for ") + textAt(*m_sale.customer, "name") +
                    utf8Text(")");
        m_balance->setText(text);
    }
    m_balance->setVisible(unpaid);
    // With 50.00 paid on 37.50 the rest is -12.50, so the change shown is 12.50. When the sale is
    // paid exactly, neither the balance nor the change shows.
    const bool change = !unpaid && paid > m_sale.total;
    if (change)
        m_change->setText(utf8Text("Change: ") + money(paid - m_sale.total, m_symbol));
    m_change->setVisible(change);

    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());

    m_complete->setLabel(unpaid && hasCustomer ? utf8Text("Complete sale (on credit)")
                                               : utf8Text("Complete sale"));
    m_complete->setBusy(m_busy);
    // With a customer the sale can be completed without any tender, wholly on credit. Without one
    // a single tender enables the button even if it is too small; finish() then says how much is
    // missing.
    m_complete->setEnabled(!m_busy && !m_queued && (!m_payments.isEmpty() || hasCustomer));

    // Busy, or with the sale stored, the sheet stays until it closes itself: closed half-way
    // it would leave a queued sale open on the till.
    m_sheet->setBarrierDismissible(!m_busy && !m_queued);
    // The sheet grows and shrinks with its rows.
    QTimer::singleShot(0, m_sheet, [sheet = QPointer<ui::Sheet>(m_sheet)] {
        if (sheet)
            sheet->setFullHeight(true);
    });
}

// ---- Tenders ----

double PaySheet::paid() const {
    // In cents per tender, as the records count them: two tenders of 10.003 pay 20.00, not
    // 20.01, so the sheet never calls paid what the sale would record as owed.
    double sum = 0;
    for (const Payment& p : m_payments)
        sum += round2(p.amount());
    // Rounded once more because cents added as doubles drift: 0.1 + 0.2 gives 0.30000000000000004.
    return round2(sum);
}

// Negative once the tenders exceed the total, so callers compare it with zero or kUnpaid before
// they treat it as owed.
double PaySheet::left() const {
    return round2(m_sale.total - paid());
}

double PaySheet::typedAmount(const QString& text) {
    // The C locale's plain number: a thousands separator makes it unreadable.
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // Empty or unreadable text counts as 0, which addPayment() never takes as a tender.
    return ok ? value : 0.0;
}

void PaySheet::addTyped() {
    if (m_busy || m_queued)
        return;
    const double amount = typedAmount(m_amount->text());
    // Checked here as well as in addPayment(), which refuses without a word: this is where the
    // cashier gets the reason.
    if (!isSaleAmount(amount)) {
        m_amountProblem = utf8Text("That amount is too large.");
        refresh();
        return;
    }
    addPayment(amount);
}

void PaySheet::addPayment(double amount) {
    // The quick cash chips come straight here, so the state is checked again. Written as !(amount
    // > 0), the test also refuses NaN, which amount <= 0 would let through.
    if (m_busy || m_queued || !(amount > 0) || !isSaleAmount(amount))
        return;
    if (m_mode.empty())
        return;
    // The tender takes the xid and name of the mode chosen at this moment; choosing another mode
    // later affects only the tenders that follow.
    m_payments.append(Payment(textAt(m_mode, "xid"), textAt(m_mode, "name"), amount, QString()));
    m_amountProblem.reset();
    const double left = this->left();
    // Offers the rest as the next amount: 60 paid on 100 puts 40.00 in the field. Once nothing is
    // left the field is emptied.
    m_amount->setText(left > 0 ? fixed2(left) : QString());
    refresh();
}

void PaySheet::removeTender(int index) {
    // finish() makes its records from this list, so the tenders stay fixed while it runs and after
    // the sale is stored.
    if (m_busy || m_queued || index < 0 || index >= m_payments.size())
        return;
    m_payments.removeAt(index);
    refresh();
}

void PaySheet::chooseMode(int index) {
    if (index >= 0 && index < int(m_modes.size()))
        m_mode = m_modes[size_t(index)];
    // Runs even when the mode is the same: a click on the chosen chip may have unchecked it, and
    // refresh() checks it again.
    refresh();
}

// ---- Payment request ----

bool PaySheet::eventFilter(QObject* watched, QEvent* event) {
    // refresh() fits the text only when the state changes, but the room also depends on the
    // button's width, style and font. The event is only observed here and goes on to the button.
    if (watched == m_request &&
        (event->type() == QEvent::Resize || event->type() == QEvent::StyleChange ||
         event->type() == QEvent::FontChange))
        fitRequestText();
    return QWidget::eventFilter(watched, event);
}

// Asks the style how much of the button is left for its contents and cuts the text to what remains
// beside the icon. Contents 300 wide with an icon of 16 leave 276 for the text.
void PaySheet::fitRequestText() {
    QStyleOptionButton option;
    option.initFrom(m_request);
    option.text = m_requestText;
    option.icon = m_request->icon();
    option.iconSize = m_request->iconSize();
    const QRect contents =
        m_request->style()->subElementRect(QStyle::SE_PushButtonContents, &option, m_request);
    // The icon and its gap stand before the text.
    const int room = contents.width() - option.iconSize.width() - 8;
    // At least 1, since a button that is still very narrow would give a width of zero or less.
    const QString shown =
        m_request->fontMetrics().elidedText(m_requestText, Qt::ElideRight, std::max(1, room));
    // A new text makes the button ask for a new layout, which can resize it and lead back here, so
    // an unchanged text is left alone.
    if (m_request->text() != shown)
        m_request->setText(shown);
    // The tooltip gives the full text, and only while the button shows it shortened.
    const QString tip = shown == m_requestText ? QString() : m_requestText;
    if (m_request->toolTip() != tip)
        m_request->setToolTip(tip);
}

// Asks for the whole rest through the dialog. A payment that comes back is added as a tender and
// completes the sale straight away, without a press on the complete button.
QCoro::Task<void> PaySheet::requestPayment() {
    if (m_busy || m_queued)
        co_return;
    QPointer<PaySheet> self(this);
    if (!Session::I().online()) {
        m_error =
            utf8Text("Requesting a payment needs the internet. Take cash or MoMo by hand instead.");
        refresh();
        co_return;
    }
    std::optional<Payment> payment;
    try {
        payment = co_await RequestPaymentDialog::request(this, round2(left()), m_sale.customer);
    } catch (...) {
        // The dialog answers nothing on any failure of its own.
        logLetGo("asking for a payment");
    }
    // Without a payment the tenders stay as they were and the cashier can go on another way.
    if (!self || !payment)
        co_return;
    // Added directly because the payment from the dialog is already complete; addPayment() would
    // build a new one with the mode chosen on the sheet.
    m_payments.append(*payment);
    m_error.reset();
    refresh();
    co_await finish();
}

// ---- Completing the sale ----

void PaySheet::endBusy(std::optional<QString> message) {
    // Closes an attempt to complete the sale, with a message when it failed. Only m_busy is
    // dropped: once m_queued is set the controls stay locked. The signal comes last, so its
    // listeners find the new state already shown.
    m_busy = false;
    m_error = std::move(message);
    refresh();
    Q_EMIT finishEnded();
}

// Checks the debt, goes busy, builds both records, stores the sale, tells the till, waits for an
// invoice number and shows the receipt, in that order. A failure up to the storing makes the sheet
// usable again with a message. After it the sale exists, so a failure of the callback or of the
// invoice wait is only logged.
QCoro::Task<void> PaySheet::finish() {
    if (m_busy || m_queued)
        co_return;
    QPointer<PaySheet> self(this);
    const double left = this->left();
    // Tenders of 30.00 on a total of 37.50 leave 7.50 due, which needs a customer; an overpaid
    // sale has nothing due.
    const double due = left > kUnpaid ? left : 0.0;
    if (due > 0 && !m_sale.customer) {
        m_error = utf8Text("This leaves ") + money(due, m_symbol) +
                  utf8Text(" unpaid. Take full payment or choose the customer who will owe it.");
        refresh();
        Q_EMIT finishEnded();
        co_return;
    }
    // Set before the first wait, so a second click meanwhile returns at the top and does not store
    // the sale twice.
    m_busy = true;
    m_error.reset();
    refresh();

    // Everything the coroutine needs once the sheet may be gone.
    std::function<void()> onQueued = m_onQueued;
    const double total = m_sale.total;
    FinishedSale sale;
    Json saleJson;
    Json receipt;
    try {
        sale.sale = m_sale;
        sale.settlement = settle(m_payments, total);
        // A new id for each attempt. The same one is used below to store the sale and to wait for
        // its invoice number. Both records are built from this one FinishedSale, so they agree on
        // id, moment and settlement.
        sale.offlineId = newOfflineId();
        sale.moment = Clock::now();
        const ShopFacts shop = ShopFacts::fromSession();
        saleJson = saleRecord(sale, shop);
        receipt = receiptRecord(sale, shop);
    } catch (...) {
        // No wait has come before this, so the members are used without a look at self.
        endBusy(failureText(std::current_exception()));
        co_return;
    }

    try {
        co_await Session::I().queueSale(sale.offlineId, saleJson, receipt, total);
    } catch (...) {
        // Nothing was stored (the row and the stock change are one transaction): the sale
        // stays open and can be paid again.
        const QString message = failureText(std::current_exception());
        if (self)
            endBusy(message);
        co_return;
    }
    // m_queued goes up while m_busy is still on, which leaves no moment in which the sale could be
    // completed again. The member callback is dropped because the local copy makes the call.
    if (self) {
        m_queued = true;
        m_onQueued = nullptr;
    }
    // Called even when the sheet is gone, since the till has to know that the sale is stored, and
    // before the invoice wait, so that it hears of it without delay.
    if (onQueued) {
        try {
            onQueued();
        } catch (...) {
            // The till's own business; the sale is stored either way.
            logLetGo("telling the till of a queued sale");
        }
    }

    std::optional<QString> invoice;
    try {
        invoice = co_await Session::I().waitForInvoice(sale.offlineId);
    } catch (...) {
        // No number: the receipt shows the sale reference.
        logLetGo("waiting for the invoice number");
    }
    if (invoice)
        markUploaded(receipt, invoice);

    if (!self)
        co_return;
    // Ends the busy state before the receipt opens; m_queued still keeps the sheet from being
    // dismissed or changed behind it.
    endBusy(std::nullopt);
    co_await ReceiptDialog::open(this, receipt, sale.settlement.change, false);
    // This answer is what pay() is waiting for. The sheet is looked at again because it may have
    // gone while the receipt was open.
    if (self)
        m_sheet->finish(true);
}
