/*
 * Builds the sheet that sells a plan to a new member or renews an existing one, and posts the sale
 * to memberships/sell. The constructor settles the starting plan and payment mode, then lays out
 * the controls. A change of plan, periods or discount runs through refill(), which shows the new
 * total and writes it into the "Paid now" field. save() checks the input, sends it, and on a reply
 * finishes the sheet with true. The presence of m_member separates a renewal from a new sale in
 * the title, the fields and the request.
 */
#include "screens/tools/membership_form.h"

#include "core/money.h"
#include "core/session/session.h"
#include "screens/tools/tools_common.h"
#include "ui/icons.h"
#include "ui/spinner.h"
#include "ui/text_field.h"
#include "ui/theme.h"
#include "ui/tip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

using tools::Json;
using tools::member;
using tools::str;

namespace {

// The upper end for m_periods; the plus handler and refill() both test against it, so the button
// goes grey at the same count where the handler stops.
constexpr int kMaxPeriods = 24;

// The object name goes on the inner line edit, not on the TextField around it, so a lookup by name
// finds the line edit.
ui::TextField* textField(QWidget* parent, const QString& label, const char* name) {
    auto* field = new ui::TextField(parent);
    field->setLabel(label);
    field->lineEdit()->setObjectName(QString::fromLatin1(name));
    return field;
}

QToolButton* stepButton(QWidget* parent, const char* name, const QString& icon,
                        const QString& tip) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    ui::setTip(button, tip);
    button->setIcon(ui::icon(icon));
    button->setProperty("ui", QStringLiteral("icon"));
    return button;
}

}  // namespace

// The arguments are moved into the members, so the body must read m_setup, m_plans and m_member;
// setup, plans and record are spent.
MembershipForm::MembershipForm(QWidget* owner, Json setup, Json plans, std::optional<Json> record)
    : m_setup(std::move(setup)), m_plans(std::move(plans)), m_member(std::move(record)) {
    const Json labels = tools::mapOf(m_setup, "labels");
    const Json modes = tools::listOf(m_setup, "payment_modes");
    tools::ToolFormSheet scaffold(
        owner, m_member ? QStringLiteral("Renew · ") + str(*m_member, "name")
                        : QStringLiteral("New ") +
                              tools::labelOr(labels, "member", QStringLiteral("member")).toLower());
    m_sheet = scaffold.sheet();
    m_sheet->setObjectName(QStringLiteral("membershipForm"));
    // The form becomes a child of the sheet's own content before it goes into the layout, so it is
    // destroyed together with the sheet.
    setParent(scaffold.titleLabel()->parentWidget());
    scaffold.form()->addWidget(this);

    // A renewal keeps the member's plan while it is still offered.
    if (m_member) {
        const QString own = str(*m_member, "plan_xid");
        for (const Json& p : m_plans) {
            if (!own.isEmpty() && str(p, "xid") == own)
                m_plan = own;
        }
    }
    // Reached by a new sale and by a renewal whose plan is no longer in the list. With no plans at
    // all m_plan stays empty and plan() finds nothing.
    if (m_plan.isEmpty() && !m_plans.empty())
        m_plan = str(m_plans[0], "xid");
    // Without payment modes m_mode stays unset, and save() then refuses any amount above 0.
    if (!modes.empty())
        m_mode = str(modes[0], "xid");

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* planLabel = new QLabel(tools::labelOr(labels, "plan", QStringLiteral("Plan")), this);
    planLabel->setTextFormat(Qt::PlainText);
    ui::setRole(planLabel, ui::TextRole::Small);
    m_planBox = new QComboBox(this);
    m_planBox->setObjectName(QStringLiteral("plan"));
    const QString symbol = Session::I().symbol();
    for (const Json& p : m_plans)
        m_planBox->addItem(
            str(p, "name") + QStringLiteral(" · ") + money(tools::num(p, "price"), symbol),
            str(p, "xid"));
    // findData() gives -1 when m_plan is not in the box; qMax turns that into the first row.
    m_planBox->setCurrentIndex(qMax(0, m_planBox->findData(m_plan)));
    // Connected after the box is filled and set, because both can change the index, and refill()
    // needs labels, buttons and a paid field that are made further down.
    connect(m_planBox, &QComboBox::currentIndexChanged, this, [this](int) {
        m_plan = m_planBox->currentData().toString();
        refill();
    });
    column->addWidget(planLabel);
    column->addWidget(m_planBox);

    auto* periodsRow = new QHBoxLayout;
    auto* periodsText = new QLabel(QStringLiteral("Periods"), this);
    periodsText->setTextFormat(Qt::PlainText);
    m_minus = stepButton(this, "fewer", QStringLiteral("minus"), QStringLiteral("Fewer periods"));
    m_plus = stepButton(this, "more", QStringLiteral("plus"), QStringLiteral("More periods"));
    m_periodsLabel = new QLabel(this);
    m_periodsLabel->setTextFormat(Qt::PlainText);
    m_periodsLabel->setObjectName(QStringLiteral("periods"));
    m_totalLabel = new QLabel(this);
    m_totalLabel->setTextFormat(Qt::PlainText);
    m_totalLabel->setObjectName(QStringLiteral("total"));
    ui::setRole(m_totalLabel, ui::TextRole::Title);
    // Together with the plus handler below, this keeps m_periods between 1 and kMaxPeriods even if
    // a click arrives at the limit.
    connect(m_minus, &QToolButton::clicked, this, [this] {
        if (m_periods > 1) {
            --m_periods;
            refill();
        }
    });
    connect(m_plus, &QToolButton::clicked, this, [this] {
        if (m_periods < kMaxPeriods) {
            ++m_periods;
            refill();
        }
    });
    periodsRow->addWidget(periodsText);
    periodsRow->addWidget(m_minus);
    periodsRow->addWidget(m_periodsLabel);
    periodsRow->addWidget(m_plus);
    periodsRow->addStretch(1);
    periodsRow->addWidget(m_totalLabel);
    column->addLayout(periodsRow);

    // A renewal makes none of these three fields and their pointers stay null, so they may be used
    // only where m_member is empty or after a null test.
    if (!m_member) {
        m_name = textField(this, QStringLiteral("Name *"), "name");
        m_phone = textField(this, QStringLiteral("Phone"), "phone");
        m_phone->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        m_extra = textField(this, QStringLiteral("Class, parent or other detail"), "extra");
        column->addWidget(m_name);
        column->addWidget(m_phone);
        column->addWidget(m_extra);
    }
    m_discount = textField(this, QStringLiteral("Discount"), "discount");
    m_discount->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_discount->setPrefix(symbol + QLatin1Char(' '));
    // refill() writes to m_paid, which is made just below, so nothing may set the discount text
    // before then.
    connect(m_discount->lineEdit(), &QLineEdit::textChanged, this, [this] { refill(); });
    column->addWidget(m_discount);

    auto* paidRow = new QHBoxLayout;
    m_paid = textField(this, QStringLiteral("Paid now"), "paid");
    m_paid->setHelperText(QStringLiteral("Less than the total = part payment"));
    m_paid->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_paid->setPrefix(symbol + QLatin1Char(' '));
    paidRow->addWidget(m_paid, 1);
    if (!modes.empty()) {
        auto* modeColumn = new QVBoxLayout;
        auto* label = new QLabel(QStringLiteral("Paid by"), this);
        label->setTextFormat(Qt::PlainText);
        ui::setRole(label, ui::TextRole::Small);
        auto* box = new QComboBox(this);
        box->setObjectName(QStringLiteral("paidBy"));
        for (const Json& mode : modes)
            box->addItem(str(mode, "name"), str(mode, "xid"));
        // The box starts on its first row, the same mode m_mode was given above, so the handler
        // matters only from the first change on.
        connect(box, &QComboBox::currentIndexChanged, this,
                [this, box](int) { m_mode = box->currentData().toString(); });
        modeColumn->addWidget(label);
        modeColumn->addWidget(box);
        modeColumn->addStretch(1);
        paidRow->addLayout(modeColumn, 1);
    }
    column->addLayout(paidRow);

    // Outside Ghana there is no checkbox and m_sms stays null; save() tests for that.
    if (Session::I().inGhana()) {
        m_sms = new QCheckBox(QStringLiteral("Send SMS receipt"), this);
        m_sms->setObjectName(QStringLiteral("sendSms"));
        m_sms->setChecked(true);
        column->addWidget(m_sms);
    }
    m_saveButton = new ui::BusyButton(QStringLiteral("Save and take payment"), this);
    m_saveButton->setObjectName(QStringLiteral("save"));
    // The task is not awaited by anyone, so save() has to report its own errors.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    column->addWidget(m_saveButton);
    // The first fill of the total and the paid amount; it has to come after every widget refill()
    // touches.
    refill();
    if (m_name)
        m_name->lineEdit()->setFocus();
}

// Looks the plan up by m_plan on each call and returns a copy; with no match it is an empty
// object, which total() reads without a check.
Json MembershipForm::plan() const {
    for (const Json& p : m_plans) {
        if (str(p, "xid") == m_plan)
            return p;
    }
    return Json::object();
}

// The discount comes off once, not per period: a price of 50 for 3 periods with a discount of 20
// gives 150 - 20 = 130.
double MembershipForm::total() const {
    // In cents, so that 10.10 for three periods is 30.30 on screen and in the payment.
    return round2(tools::num(plan(), "price") * m_periods - tools::numOf(m_discount->text()));
}

// Overwrites "Paid now" with the full total on each call, so a part payment is to be typed after
// plan, periods and discount are settled. Writing there starts no loop, as the paid field has no
// change handler.
void MembershipForm::refill() {
    m_periodsLabel->setText(QString::number(m_periods));
    m_minus->setEnabled(m_periods > 1);
    m_plus->setEnabled(m_periods < kMaxPeriods);
    const double sum = total();
    m_totalLabel->setText(QStringLiteral("Total ") + tools::moneyText(sum));
    m_paid->lineEdit()->setText(tools::decimalText(sum));
}

// The guard is taken before the first wait, since the form can be destroyed while the request is
// under way.
QCoro::Task<void> MembershipForm::save() {
    QPointer<MembershipForm> guard(this);
    try {
        if (m_saving)
            co_return;
        if (!m_member && m_name->text().trimmed().isEmpty()) {
            tools::toast(this, QStringLiteral("Enter the name."));
            co_return;
        }
        // Both texts are tested before numOf() turns them into the numbers that are sent; the
        // result, when there is one, is the message to show.
        if (const auto unreadable =
                tools::unreadableAmount({{QStringLiteral("Discount"), m_discount->text()},
                                         {QStringLiteral("Paid now"), m_paid->text()}})) {
            tools::toast(this, *unreadable);
            co_return;
        }
        const double paid = tools::numOf(m_paid->text());
        // A payment needs a mode to be booked under, while a sale with nothing paid may go through
        // without one.
        if (paid > 0 && !m_mode) {
            tools::toast(this, QStringLiteral("Choose how they paid."));
            co_return;
        }
        // Nothing suspends between the test of m_saving at the top and this line, so a second
        // click during the request returns at once.
        m_saving = true;
        m_saveButton->setBusy(true);
        m_saveButton->setLabel(QStringLiteral("Saving..."));
        Json body = Json::object();
        if (m_member)
            body["xid"] = member(*m_member, "xid");
        body["plan_xid"] = m_plan.toStdString();
        body["periods"] = m_periods;
        if (!m_member) {
            body["name"] = m_name->text().trimmed().toStdString();
            const QString phone = m_phone->text().trimmed();
            const QString extra = m_extra->text().trimmed();
            // Blank optional details are left out of the request rather than sent as empty texts.
            if (!phone.isEmpty())
                body["phone"] = phone.toStdString();
            if (!extra.isEmpty())
                body["extra"] = extra.toStdString();
        }
        body["discount"] = tools::numOf(m_discount->text());
        // Holds one entry or none: 30 paid gives a single payment of 30, and 0 paid gives an empty
        // array.
        Json payments = Json::array();
        if (paid > 0)
            payments.push_back(
                Json::object({{"mode_xid", m_mode->toStdString()}, {"amount", paid}}));
        body["payments"] = payments;
        body["send_sms"] = Session::I().inGhana() && m_sms && m_sms->isChecked();
        const QString path = QStringLiteral("memberships/sell");
        std::optional<Json> reply = co_await tools::toolCall(guard, path, body);
        // Members may be touched again only after this test.
        if (!guard)
            co_return;
        m_saving = false;
        m_saveButton->setBusy(false);
        m_saveButton->setLabel(QStringLiteral("Save and take payment"));
        // By now the button is usable again, and the sheet stays open with what was typed, ready
        // for another try.
        if (!reply)
            co_return;
        // The message is made from the server's answer, not from the form, so the end date and any
        // balance still owed are those the server returned.
        const Json who = tools::mapOf(*reply, "member");
        const QString name = str(who, "name");
        QString text = (name.isEmpty() ? QStringLiteral("Saved") : name) +
                       QStringLiteral(" · valid to ") + str(who, "ends_on");
        if (tools::num(who, "balance_due") > 0)
            text += QStringLiteral(" · owes ") + tools::moneyText(member(who, "balance_due"));
        tools::toast(this, text);
        if (m_sheet)
            m_sheet->finish(true);
    } catch (const std::exception& e) {
        // The exception may come out of the wait after the form has gone, hence the guard instead
        // of this.
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}
