/*
 * Shows a shop's open credit plans and takes payments on them. load() asks the server for the
 * summary and then for the plans, stores both together and calls refresh(), which fills the cards
 * and sets the list's row count; planRow() then builds rows from m_plans as the list asks for
 * them. A row's Pay button gives pay() a copy of its plan, and pay() repeats askPayment() and the
 * request until the server accepts or the user gives up, then loads again. Both load() and pay()
 * may still be waiting when the screen is destroyed, so they test a QPointer after a wait before
 * using a member.
 */
#include "screens/manage/manage_credit.h"

#include "core/failures.h"
#include "core/free_later.h"
#include "core/money.h"
#include "core/net/api.h"
#include "core/session/session.h"
#include "core/utf8_text.h"
#include "screens/manage/row_values.h"
#include "screens/shop_texts.h"
#include "screens/tools/tools_common.h"
#include "ui/fit_label.h"
#include "ui/flow_layout.h"
#include "ui/lazy_column.h"
#include "ui/list_row.h"
#include "ui/number_field.h"
#include "ui/page_bar.h"
#include "ui/popup.h"
#include "ui/snack_bar.h"
#include "ui/switch_row.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

using manage::Json;

constexpr int kCardWidth = 160;
// Given to the lazy list and also set as each PlanRow's minimum height, so the two stay in step.
constexpr int kPlanRowHeight = 72;
constexpr int kValuePixels = 22;

// A member inside a member ("status_info.balance"); null when either is missing.
const Json& inner(const Json& record, const char* outer, const char* key) {
    // The function returns a reference, so the missing case needs a null that outlives the call.
    static const Json none;
    if (!record.is_object())
        return none;
    auto it = record.find(outer);
    if (it == record.end() || !it->is_object())
        return none;
    auto in = it->find(key);
    // The result points into the record, so it is valid only while the record is neither changed
    // nor destroyed.
    return in == it->end() ? none : *in;
}

// Anything but a finite number reads as 0: null, a member inner() did not find, or a number sent
// as text, so 75.5 in quotes counts as 0.
double numberIn(const Json& value) {
    return value.is_number() && std::isfinite(value.get<double>()) ? value.get<double>() : 0.0;
}

// A number as the reply gives it: 150 stays 150, 75.5 stays 75.5.
QString replyText(const Json& value) {
    // Anything that is not a number gives no text, and the payment field then opens blank.
    return value.is_number() ? QString::fromStdString(value.dump()) : QString();
}

// One plan in the list. The row itself does not react to clicks; planRow() connects payButton, as
// it knows which plan the row shows.
class PlanRow : public ui::ListRow {
public:
    explicit PlanRow(QWidget* parent) : ui::ListRow(parent) {
        setObjectName(QStringLiteral("planRow"));
        setClickable(false);
        setMinimumHeight(kPlanRowHeight);
        // planLine() puts a line break after the phone, and the balance part can be long, so the
        // subtitle has to be able to take several lines.
        subtitleLabel()->setWordWrap(true);
        payButton = new QPushButton(utf8Text("Pay"), this);
        payButton->setObjectName(QStringLiteral("pay"));
        ui::setRole(payButton, ui::ButtonRole::Tonal);
        addTrailing(payButton);
    }
    QPushButton* payButton = nullptr;
};

}  // namespace

// Builds the widgets once. The refresh() near the end shows the empty state, with the cards hidden
// and no rows, and load() then fills the page when the replies come.
CreditScreen::CreditScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("creditScreen"));
    setProperty("page", true);
    // Without this attribute a QWidget subclass does not paint the background its style sheet
    // gives it.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    const bool credit = Session::I().hasFeature(QStringLiteral("credit_sales"));
    auto* bar = new ui::PageBar(credit ? utf8Text("Credit sales") : utf8Text("Phone credit"), this);
    // Pulling the page down reloads it on a touch screen; here a button and F5 do.
    QToolButton* reload = bar->addAction(QStringLiteral("refresh"), utf8Text("Refresh"));
    reload->setObjectName(QStringLiteral("refresh"));
    // The returned task is dropped on purpose: a QCoro task starts at the call and runs on without
    // its handle, and load() reports through the widgets and loadFinished().
    connect(reload, &QToolButton::clicked, this, [this] { load(); });
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // F5 acts only while the focus is in this page or a child of it, so it does not take the key
    // from other pages of the window.
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, [this] { load(); });
    outer->addWidget(bar);

    // One scrolling list: the error, the summary cards and the switch above the plans, whose
    // rows are made only as they scroll into view.
    m_list = new ui::LazyColumn(
        kPlanRowHeight, [this](int index) { return planRow(index); }, this);
    m_list->setObjectName(QStringLiteral("creditScroll"));
    m_list->setMargins(QMargins(16, 12, 16, 24));
    outer->addWidget(m_list, 1);
    auto* canvas = new QWidget;
    auto* column = new QVBoxLayout(canvas);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(12);

    m_errorLabel = new QLabel(canvas);
    // The text can be a message from the server, so any markup in it is shown literally.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setObjectName(QStringLiteral("error"));
    m_errorLabel->setWordWrap(true);
    ui::setNoticeRole(m_errorLabel);
    column->addWidget(m_errorLabel);

    m_cards = new QWidget(canvas);
    m_cards->setObjectName(QStringLiteral("cards"));
    m_cardLayout = new ui::FlowLayout(m_cards, 12, 12);
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_cards);

    m_late = new ui::SwitchRow(utf8Text("Only late payers"), canvas);
    m_late->setObjectName(QStringLiteral("lateOnly"));
    connect(m_late, &ui::SwitchRow::toggled, this, [this](bool on) {
        // Stored before load() starts, because load() reads it at once to decide whether the
        // request carries the overdue filter.
        m_lateOnly = on;
        // The rows stay as they are until the reply brings the plans that replace them.
        refresh(false);
        load();
    });
    column->addWidget(m_late);
    m_list->setHeader(canvas);
    refresh();
    load();
}

// Fetches the summary and the plans one after the other and stores them only when both have come,
// so cards and rows belong to the same load. A server failure sets only m_error and leaves the
// earlier figures and rows on screen; the next success clears it.
QCoro::Task<void> CreditScreen::load() {
    QPointer<CreditScreen> self(this);
    // Each call takes the next number, and a call whose number is no longer m_loads has been
    // overtaken. If the switch is toggled during load 3, load 4 starts; when 3's reply arrives
    // after that, 3 differs from 4 and the reply is dropped without a signal.
    const int mine = ++m_loads;
    Json list = Json::object();
    list["status"] = "open";
    if (m_lateOnly)
        list["filter"] = "overdue";
    try {
        const QString summaryPath = QStringLiteral("credit-sales/summary");
        const QString listPath = QStringLiteral("credit-sales/list");
        Json summary = co_await Session::I().api().postFor(this, summaryPath);
        if (!self)
            co_return;
        Json plans = co_await Session::I().api().postFor(this, listPath, list);
        // Only the reply to the latest load, which matches the switch as it is now.
        if (!self || mine != m_loads)
            co_return;
        m_summary = std::move(summary);
        // The plans are taken over from the reply, not copied; the old ones are freed off the
        // UI thread.
        auto it = plans.find("plans");
        // A reply without an array under "plans" counts as no plans, so m_plans stays an array
        // that planRow() can index.
        Json taken = it != plans.end() && it->is_array() ? std::move(*it) : Json::array();
        freeLater(std::exchange(m_plans, std::move(taken)));
        m_error.reset();
    } catch (const ApiError& e) {
        // An overtaken load must not put its error over the result of a newer one.
        if (!self || mine != m_loads)
            co_return;
        m_error = e.offline() ? utf8Text(kNeedsInternet) : e.message();
    } catch (...) {
        // Failures outside the server's are not this page's to show.
        co_return;
    }
    // There is no wait between storing the new plans and this call, so no click can reach an old
    // row whose index already means another plan. Keep it that way when adding steps.
    refresh();
    Q_EMIT loadFinished();
}

// Adds a card at the end of the flow layout, so the order of the calls is the order on screen. The
// widgets are children of m_cards; the returned Card only points at them.
CreditScreen::Card CreditScreen::card(const QString& label) {
    Card made;
    auto* frame = new QFrame(m_cards);
    frame->setObjectName(QStringLiteral("summaryCard"));
    ui::makeCard(frame);
    frame->setFixedWidth(kCardWidth);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(2);
    auto* name = new QLabel(label, frame);
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(QStringLiteral("cardLabel"));
    ui::setRole(name, ui::TextRole::Small);
    // The value in the cards' one large face, smaller where a long amount needs it; an amount
    // overdue only changes its colour.
    made.value = new ui::FitLabel(kValuePixels, frame);
    made.value->setObjectName(QStringLiteral("cardValue"));
    // Starts out equal to Card::red, because setCard() compares with the struct and would never
    // correct a property that differed from it.
    made.value->setProperty("red", false);
    column->addWidget(name);
    column->addWidget(made.value);
    m_cardLayout->addWidget(frame);
    made.frame = frame;
    return made;
}

void CreditScreen::setCard(Card& card, const QString& value, bool red) {
    if (card.value->text() != value)
        card.value->setText(value);
    if (card.red == red)
        return;
    // Only a change of colour matches the style sheet again.
    card.red = red;
    card.value->setProperty("red", red);
    if (red) {
        ui::setRole(card.value, ui::TextRole::Error);
    } else {
        // An invalid QVariant removes the dynamic property "ui", and repolish() then has the style
        // sheet matched again, which brings back the plain look.
        card.value->setProperty("ui", QVariant());
        ui::repolish(card.value);
    }
}

// For a locked plan 5 days overdue the second line reads "Balance ", the amount, " · 5 days late"
// and " · LOCKED". A missing balance shows as 0, and a missing or zero day count as "on track".
QString CreditScreen::planLine(const Json& plan, const QString& symbol) {
    QString line = manage::textOf(plan, "customer_phone") + QLatin1Char('\n') +
                   utf8Text("Balance ") +
                   money(numberIn(inner(plan, "status_info", "balance")), symbol);
    const Json& late = inner(plan, "status_info", "days_overdue");
    // Only a number above 0 passes, so the dump() below writes plain digits and not null or quoted
    // text.
    if (numberIn(late) > 0)
        line += utf8Text(" · ") + QString::fromStdString(late.dump()) + utf8Text(" days late");
    else
        line += utf8Text(" · on track");
    if (manage::isTrue(plan, "locked"))
        line += utf8Text(" · LOCKED");
    return line;
}

// With 75.5 overdue and a next instalment of 50 the field starts at "75.5"; with 0 or nothing
// overdue it starts at "50"; with neither it starts blank.
QString CreditScreen::startAmount(const Json& plan) {
    const Json& overdue = inner(plan, "status_info", "overdue_amount");
    if (numberIn(overdue) > 0)
        return replyText(overdue);
    const Json& next = inner(plan, "status_info", "next_due");
    // contains() comes first because operator[] on a const object must not be given a key that is
    // missing.
    if (next.is_object() && next.contains("amount"))
        return replyText(next["amount"]);
    return {};
}

// With rows false the list is left alone. That is right only while m_plans is unchanged, since the
// rows find their plan by its index there.
void CreditScreen::refresh(bool rows) {
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_late->setChecked(m_lateOnly);
    refreshCards();
    if (rows)
        m_list->setCount(m_plans.is_array() ? int(m_plans.size()) : 0);
}

void CreditScreen::refreshCards() {
    m_cards->setVisible(m_summary.has_value());
    if (!m_summary)
        return;
    // The cards are made with the first summary and keep their widgets after it.
    if (!m_outstanding.frame) {
        // The three are made together, so the first one's frame stands for all of them in the test
        // above.
        m_outstanding = card(utf8Text("Outstanding"));
        m_overdue = card(utf8Text("Overdue"));
        m_dueSoon = card(utf8Text("Due in 7 days"));
    }
    const QString symbol = shop::symbolText();
    const Json& s = *m_summary;
    // Kept in a variable because it gives both the figure and the colour: this card turns red
    // above 0, the others stay plain.
    const double overdue = manage::numberOf(s, "overdue_amount").value_or(0.0);
    setCard(m_outstanding, money(manage::numberOf(s, "outstanding").value_or(0.0), symbol), false);
    setCard(m_overdue, money(overdue, symbol), overdue > 0);
    setCard(m_dueSoon, money(manage::numberOf(s, "due_next_7_days").value_or(0.0), symbol), false);
    // Asked at every refresh. The fourth card is made the first time the feature is on, and
    // afterwards only shown or hidden.
    const bool locks = Session::I().hasFeature(QStringLiteral("device_lock"));
    if (locks && !m_locked.frame)
        m_locked = card(utf8Text("Phones locked"));
    if (m_locked.frame)
        m_locked.frame->setVisible(locks);
    if (locks)
        setCard(m_locked, manage::plainNumber(manage::numberOf(s, "locked_devices").value_or(0.0)),
                false);
}

// The list asks for indexes below the count refresh() set from m_plans, so the plan is read
// directly. The row is made without a parent and handed to the list.
QWidget* CreditScreen::planRow(int index) {
    auto* row = new PlanRow(nullptr);
    const Json& plan = m_plans[size_t(index)];
    row->setTitle(manage::textOf(plan, "customer_name") + utf8Text(" · ") +
                  manage::textOf(plan, "device_name"));
    row->setSubtitle(planLine(plan, shop::symbolText()));
    // The row lives only as long as the plans it was made from (every change of them makes
    // the rows again).
    connect(row->payButton, &QPushButton::clicked, this, [this, index] {
        // pay() takes the plan by value: a reload may replace m_plans while the dialog is open,
        // and a reference into it would then dangle.
        if (index >= 0 && size_t(index) < m_plans.size())
            pay(m_plans[size_t(index)]);
    });
    return row;
}

// Each pass of the loop is one dialog and one request. A refusal goes round again with the typed
// values and the server's message, a dismissed dialog ends it, and an accepted payment leaves the
// loop and reloads the page.
QCoro::Task<void> CreditScreen::pay(Json plan) {
    QPointer<CreditScreen> self(this);
    try {
        // What was typed, kept with the server's refusal when a payment is refused: the
        // dialog comes back with it to be sent again.
        std::optional<QVariantMap> typed;
        QString refusal;
        while (true) {
            const std::optional<QVariantMap> answer = co_await askPayment(plan, typed, refusal);
            if (!self)
                co_return;
            if (!answer) {
                Q_EMIT payFinished();
                co_return;
            }
            Json body = Json::object();
            // The request carries the parsed number; the text under "typed" serves only to fill a
            // reopened dialog.
            body["amount"] = answer->value(QStringLiteral("amount")).toDouble();
            body["method"] = answer->value(QStringLiteral("method")).toString().toStdString();
            const QString ref = answer->value(QStringLiteral("reference")).toString();
            if (!ref.isEmpty())
                body["reference"] = ref.toStdString();
            const QString path =
                utf8Text("credit-sales/") + manage::textOf(plan, "xid") + QStringLiteral("/pay");
            try {
                co_await Session::I().api().post(path, body);
            } catch (const ApiError& e) {
                if (!self)
                    co_return;
                ui::showSnack(this, e.message());
                typed = answer;
                refusal = e.message();
                // Emitted for each refused try as well as at the end, so one call can give the
                // signal several times.
                Q_EMIT payFinished();
                continue;
            }
            break;
        }
        if (!self)
            co_return;
        // Not waited for, so the message below appears while the new figures are still on their
        // way.
        load();
        // The plan is the copy taken at the click, so this tells whether the phone was locked
        // before the payment.
        ui::showSnack(this, manage::isTrue(plan, "locked")
                                ? utf8Text("Payment saved. The phone unlocks at its next check-in.")
                                : utf8Text("Payment saved."));
        Q_EMIT payFinished();
    } catch (...) {
        // A failure outside the server's: the action stops.
        logLetGo("saving a credit payment");
    }
}

// Gives nothing when the dialog is dismissed. The parameters are taken by value, so they live in
// the coroutine's frame across the wait.
QCoro::Task<std::optional<QVariantMap>> CreditScreen::askPayment(Json plan,
                                                                 std::optional<QVariantMap> typed,
                                                                 QString refusal) {
    auto* dialog =
        new ui::Dialog(this, utf8Text("Payment · ") + manage::textOf(plan, "customer_name"));
    dialog->setObjectName(QStringLiteral("paymentDialog"));
    auto* amount = new ui::NumberField(dialog->panel());
    amount->setObjectName(QStringLiteral("amountField"));
    amount->lineEdit()->setObjectName(QStringLiteral("amount"));
    amount->setLabel(utf8Text("Amount"));
    amount->setPrefix(shop::symbolText() + QLatin1Char(' '));
    // A reopened dialog shows the text as it was typed, so "1,000" comes back with its comma.
    amount->setText(typed ? typed->value(QStringLiteral("typed")).toString() : startAmount(plan));
    dialog->content()->addWidget(amount);
    auto* method = new QComboBox(dialog->panel());
    method->setObjectName(QStringLiteral("method"));
    method->addItem(utf8Text("Cash"), QStringLiteral("cash"));
    method->addItem(utf8Text("MoMo"), QStringLiteral("momo"));
    method->addItem(utf8Text("Bank"), QStringLiteral("bank"));
    // findData() gives -1 for a method that is not listed, and qMax turns that into 0, which is
    // Cash.
    if (typed)
        method->setCurrentIndex(
            qMax(0, method->findData(typed->value(QStringLiteral("method")).toString())));
    dialog->content()->addWidget(method);
    auto* reference = new ui::TextField(dialog->panel());
    reference->setObjectName(QStringLiteral("referenceField"));
    reference->lineEdit()->setObjectName(QStringLiteral("reference"));
    reference->setLabel(utf8Text("Reference (MoMo / bank)"));
    if (typed)
        reference->lineEdit()->setText(typed->value(QStringLiteral("reference")).toString());
    dialog->content()->addWidget(reference);
    QPushButton* save =
        dialog->addButton(utf8Text("Save payment"), ui::ButtonRole::Filled, std::nullopt);
    save->setObjectName(QStringLiteral("savePayment"));
    // An amount that does not read as a number above 0 keeps the dialog open with a message on
    // the field: an instalment of 0 would be recorded as paid. Amounts read as the tools read
    // them ("1,000" is a thousand).
    save->disconnect(dialog);
    auto confirm = [dialog, amount, method, reference] {
        const std::optional<double> value = tools::numberIn(amount->text());
        // Text that is no number gets kAmountRefused, and a number isSaleAmount() turns down gets
        // kTooLarge. A number it accepts that is 0 or less gets kAmountRefused too.
        if (!value || *value <= 0 || !isSaleAmount(*value)) {
            amount->setError(value && !isSaleAmount(*value) ? utf8Text(ui::NumberField::kTooLarge)
                                                            : utf8Text(kAmountRefused));
            amount->lineEdit()->setFocus();
            return;
        }
        // pay() reads amount, method and reference by these keys, and a reopened dialog reads
        // typed, method and reference, so a key must be renamed in all those places.
        QVariantMap answer;
        answer.insert(QStringLiteral("amount"), *value);
        answer.insert(QStringLiteral("typed"), amount->text());
        answer.insert(QStringLiteral("method"), method->currentData().toString());
        answer.insert(QStringLiteral("reference"), reference->text());
        dialog->finish(answer);
    };
    connect(save, &QPushButton::clicked, dialog, confirm);
    // Enter in the amount field goes through the same check as the button.
    connect(amount->lineEdit(), &QLineEdit::returnPressed, dialog, confirm);
    dialog->open();
    // The server's refusal stays on the field until the user changes it.
    if (!refusal.isEmpty())
        amount->setError(refusal);
    co_return co_await dialog->answer<QVariantMap>();
}
