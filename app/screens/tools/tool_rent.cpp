/*
 * Shows the leases of one overview reply, filtered on the device, and takes rent payments against
 * them. load() puts the reply in m_data; refresh() fills the figures and stores in m_shown the
 * positions of the leases that pass keeps(), and the list builds a card() from each position.
 * Typing a search or flipping the switch only reruns refresh(), without a server call. A card
 * opens actions(), which leads to pay() or sendStatement(), and a saved payment calls load()
 * again. m_shown is valid only for the m_data it was built from, so refresh() must follow each
 * replacement of m_data.
 */
#include "screens/tools/tool_rent.h"

#include "core/free_later.h"
#include "core/money.h"
#include "core/session/session.h"
#include "ui/switch_row.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using tools::Json;
using tools::member;
using tools::moneyText;
using tools::num;
using tools::str;

RentScreen::RentScreen(QWidget* parent) : tools::ToolListPage(parent) {
    setObjectName(QStringLiteral("rentScreen"));
    setTitle(QStringLiteral("Rent"));
    setEmptyText(QStringLiteral("No tenants here. Add properties and leases in the back office."));
    setRefreshAction([this] { load(); });
    // refresh() uses both m_strip and m_late without a null check, so both must be created before
    // its first call at the end of this constructor.
    m_strip = addStatStrip();
    addSearchBox(QStringLiteral("Tenant, phone, unit or property"), [this](const QString& text) {
        m_q = text.trimmed();
        refresh();
    });
    m_late = new ui::SwitchRow(QStringLiteral("Only tenants who are late"), this);
    m_late->setObjectName(QStringLiteral("lateOnly"));
    connect(m_late, &ui::SwitchRow::toggled, this, [this](bool on) {
        // The flag is stored before refresh(), which writes it back to the switch; in the other
        // order the switch would be set to its old state.
        m_lateOnly = on;
        refresh();
    });
    headerLayout()->addWidget(m_late);
    refresh();
    load();
}

// Works out how many future rent periods a payment covers beyond the debt, or nothing when it
// covers none. Paying 250 with 50 owed on a monthly rent of 100 gives 200 / 100 = 2.
std::optional<int> RentScreen::billAhead(double amount, double owed, double rent,
                                         const QString& frequency) {
    // The margin of just under a cent keeps rounding noise in the two sums from counting as an
    // overpayment. Written as a negated "greater than", the test also sends NaN to the empty
    // result.
    if (!(amount > owed + 0.009))
        return std::nullopt;
    // rent is taken as a monthly figure: a quarterly rent of 100 makes a period of 300, so 200
    // beyond the debt is rounded up to one period. A frequency that is neither quarterly nor
    // yearly counts as monthly.
    const double factor = frequency == QLatin1String("quarterly") ? 3
                          : frequency == QLatin1String("yearly")  ? 12
                                                                  : 1;
    const double period = rent * factor;
    if (!(period > 0))
        return std::nullopt;
    // The periods are counted free of floating-point noise: 15 more on a rent of 15 is one
    // period, although 16.01 - 1.01 is a hair above 15.
    const double periods = tools::wholeUp((amount - owed) / period);
    // The limit is applied while the value is still a double, since converting one too large for
    // an int is undefined.
    return int(std::clamp(periods, 1.0, double(kMostPeriodsAhead)));
}

// q must already be in lower case, as only the lease's own text is lowered here. The late switch
// and the search both have to match.
bool RentScreen::keeps(const Json& lease, const QString& q) const {
    // Late means overdue above zero; a tenant who owes money that is not yet overdue is hidden by
    // the switch.
    if (m_lateOnly && !(num(lease, "overdue") > 0))
        return false;
    if (q.isEmpty())
        return true;
    // The fields are joined with spaces, so a search can run across neighbours: "b2 hill" finds
    // unit B2 in Hill House.
    const QString haystack =
        QStringList{str(lease, "tenant_name"), str(lease, "tenant_phone"), str(lease, "unit"),
                    str(lease, "property"), str(lease, "number")}
            .join(QLatin1Char(' '))
            .toLower();
    return haystack.contains(q);
}

// Returns copies of the leases that pass the same test refresh() uses, in the reply's order.
Json RentScreen::leases() const {
    Json kept = Json::array();
    const QString q = m_q.toLower();
    for (const Json& lease : allLeases()) {
        if (keeps(lease, q))
            kept.push_back(lease);
    }
    return kept;
}

// Returns a reference into m_data, which holds only until load() replaces it. If "leases" is
// missing or not an array, the reference is to a static empty array, which outlives the call as a
// local one would not.
const Json& RentScreen::allLeases() const {
    static const Json none = Json::array();
    const auto it = m_data.find("leases");
    return it != m_data.end() && it->is_array() ? *it : none;
}

QCoro::Task<void> RentScreen::load() {
    QPointer<RentScreen> guard(this);
    try {
        const QString path = QStringLiteral("property/overview");
        tools::ListReply got = co_await fetchList(path);
        if (!guard || !got.current)
            co_return;
        m_loading = false;
        // The new data moves in and the old tree goes to freeLater(). No wait lies between this
        // and refresh(), so the positions in m_shown, still those of the old reply, are rebuilt
        // before the task can pause. Without a reply the old data stays.
        if (got.reply)
            freeLater(std::exchange(m_data, std::move(*got.reply)));
        refresh();
        Q_EMIT loaded();
    } catch (const std::exception& e) {
        // Nothing may escape a task that nobody awaits.
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

void RentScreen::refresh() {
    const Json stats = tools::mapOf(m_data, "stats");
    auto count = [&stats](const char* key) { return tools::countText(stats, key); };
    // The last value of an item is true only for late tenants and arrears above zero; the other
    // figures pass a constant false.
    m_strip->setItems({
        {QStringLiteral("Late tenants"), count("tenants_late"), num(stats, "tenants_late") > 0},
        {QStringLiteral("Arrears"), moneyText(member(stats, "arrears")), num(stats, "arrears") > 0},
        {QStringLiteral("Due this month"), moneyText(member(stats, "due_this_month")), false},
        {QStringLiteral("Collected this month"), moneyText(member(stats, "collected_this_month")),
         false},
        {QStringLiteral("Occupancy"),
         count("occupancy") + QStringLiteral("% · ") + count("vacant") + QStringLiteral(" vacant"),
         false},
        {QStringLiteral("Leases ending (60 days)"), count("ending_soon"), false},
    });
    m_late->setChecked(m_lateOnly);

    // Positions are kept instead of lease copies, and the callback below looks the lease up when a
    // card is built.
    m_shown.clear();
    const Json& all = allLeases();
    const QString q = m_q.toLower();
    for (size_t i = 0; i < all.size(); ++i) {
        if (keeps(all[i], q))
            m_shown.push_back(i);
    }
    setEntries(int(m_shown.size()),
               [this](int i) { return card(allLeases()[m_shown[size_t(i)]]); });
    setLoading(m_loading);
}

QWidget* RentScreen::card(const Json& lease) {
    const QString symbol = Session::I().symbol();
    const QString paid = str(lease, "paid_until");
    tools::Pill* state = nullptr;
    // Overdue is tested before owed: with 150 owed of which 50 is overdue, the pill says 50 late,
    // not 150 due.
    if (num(lease, "overdue") > 0)
        state = tools::pill(money(num(lease, "overdue"), symbol) + QStringLiteral(" late"),
                            ui::kToolRed);
    else if (num(lease, "owed") > 0)
        state = tools::pill(money(num(lease, "owed"), symbol) + QStringLiteral(" due"),
                            ui::kToolOrange);
    else
        state = tools::pill(QStringLiteral("Up to date"), ui::kToolGreen);
    return makeCard(str(lease, "tenant_name") + QStringLiteral(" · ") + str(lease, "unit"),
                    str(lease, "property") + QStringLiteral(" · paid to ") +
                        (member(lease, "paid_until").is_null() ? QStringLiteral("-") : paid),
                    state, [this, lease] { actions(lease); });
}

void RentScreen::actions(const Json& lease) {
    auto* heading = new QWidget;
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    auto* text = new QVBoxLayout;
    QLabel* title = tools::actionsTitle(
        str(lease, "tenant_name") + QStringLiteral(" · ") + str(lease, "unit"), heading);
    QStringList lines;
    lines << str(lease, "property") + QStringLiteral(" · ") + str(lease, "number");
    lines << QStringLiteral("Rent ") + moneyText(member(lease, "rent")) + QLatin1Char(' ') +
                 str(lease, "frequency") + QStringLiteral(" · paid up to ") +
                 (member(lease, "paid_until").is_null() ? QStringLiteral("nothing yet")
                                                        : str(lease, "paid_until"));
    QString owes = QStringLiteral("Owes ") + moneyText(member(lease, "owed"));
    // The overdue sum and the days late are added to the total owed only when something is
    // overdue.
    if (num(lease, "overdue") > 0)
        owes +=
            QStringLiteral(" · ") + moneyText(member(lease, "overdue")) + QStringLiteral(" late") +
            tools::phrase(QStringLiteral(" ("), str(lease, "days_late"), QStringLiteral(" days)"));
    lines << owes;
    QLabel* body = tools::actionsLines(lines.join(QLatin1Char('\n')), heading);
    text->addWidget(title);
    text->addWidget(body);
    row->addLayout(text, 1);
    const QString phone = str(lease, "tenant_phone");
    row->addWidget(
        tools::phoneButtons(phone.isEmpty() ? std::nullopt : std::optional(phone), heading));

    // An entry can be chosen after the page is gone, so each checks the pointer first, and each
    // holds its own copy of the lease.
    QPointer<RentScreen> self(this);
    QList<tools::ToolAction> entries;
    entries.append({QStringLiteral("Take payment"), QStringLiteral("cash-multiple"), [self, lease] {
                        if (self)
                            self->pay(lease);
                    }});
    entries.append(
        {QStringLiteral("Open statement"), QStringLiteral("file-document"), [self, lease] {
             if (self)
                 tools::openLink(self, str(lease, "statement_url"));
         }});
    entries.append(
        {QStringLiteral("Send statement to tenant"), QStringLiteral("send"), [self, lease] {
             if (self)
                 self->sendStatement(lease);
         }});
    tools::openActionSheet(this, heading, entries);
}

QCoro::Task<void> RentScreen::pay(Json lease) {
    QPointer<RentScreen> guard(this);
    try {
        const double owed = num(lease, "owed");
        // The dialog starts from the whole debt, or from one rent when nothing is owed, so a
        // tenant who is up to date can pay ahead.
        const double offered = owed > 0 ? owed : num(lease, "rent");
        const QString title = QStringLiteral("Rent · ") + str(lease, "tenant_name");
        const Json modes = tools::listOf(m_data, "payment_modes");
        std::optional<Json> payment = co_await tools::askPayment(guard, modes, offered, title);
        if (!guard || !payment)
            co_return;
        const double amount = (*payment)["amount"].get<double>();
        Json body = Json::object();
        body["amount"] = amount;
        body["payment_mode_xid"] = (*payment)["mode_xid"];
        // bill_ahead is sent only when the amount goes beyond the debt; a part payment or an exact
        // one leaves the key out.
        if (std::optional<int> ahead =
                billAhead(amount, owed, num(lease, "rent"), str(lease, "frequency")))
            body["bill_ahead"] = *ahead;
        const QString path =
            QStringLiteral("property/leases/") + str(lease, "xid") + QStringLiteral("/pay");
        // An empty reply ends the task before the toast, so the payment is announced as saved only
        // after the server has answered.
        std::optional<Json> reply = co_await tools::toolCall(guard, path, body);
        if (!guard || !reply)
            co_return;
        tools::toast(guard, QStringLiteral("Payment saved for ") + str(lease, "tenant_name") +
                                QStringLiteral(". Send them the statement as their receipt."));
        load();
    } catch (const std::exception& e) {
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

// The lease is taken by value so that it lasts through the wait. The link is written into the
// message and also passed separately.
QCoro::Task<void> RentScreen::sendStatement(Json lease) {
    QPointer<RentScreen> guard(this);
    const QString address = str(lease, "statement_url");
    const QString message = QStringLiteral("Hello ") + str(lease, "tenant_name") +
                            QStringLiteral(", here is your rent statement for ") +
                            str(lease, "unit") + QStringLiteral(": ") + address;
    co_await tools::shareLinkMessage(guard, message, address);
}
