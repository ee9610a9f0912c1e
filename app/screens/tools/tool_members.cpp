/*
 * Keeps a list of memberships on screen and carries out the actions on them. init() fetches the
 * setup once, load() asks the server for the records that fit the filter and search text, and
 * refresh() redraws the page from the stored fields. Checking in, taking a balance and selling are
 * coroutines that call load() after a success, so the cards show what the server now holds and are
 * not patched here. The page may be destroyed during any wait, so each coroutine holds a QPointer
 * and tests it before it touches the page again.
 */
#include "screens/tools/tool_members.h"

#include "core/free_later.h"
#include "screens/tools/membership_form.h"
#include "ui/icons.h"
#include "ui/popup.h"
#include "ui/theme.h"
#include "ui/tip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

using tools::Json;
using tools::member;
using tools::moneyText;
using tools::num;
using tools::str;

// The strip and the chips must be created before refresh() runs, since it uses both pointers
// untested. That first refresh() draws the page from empty data. init() is not awaited: it runs to
// its first wait, then the constructor returns.
MembersScreen::MembersScreen(QWidget* parent) : tools::ToolListPage(parent) {
    setObjectName(QStringLiteral("membersScreen"));
    setRefreshAction([this] { load(); });
    m_strip = addStatStrip();
    // Nothing that refresh() draws depends on the search text, so the page stays as it is until
    // load() has its reply.
    addSearchBox(QStringLiteral("Name, phone or number"), [this](const QString& text) {
        m_q = text;
        load();
    });
    // refresh() comes first so that the chosen chip is passed to the row at once; the old cards
    // stay until load() brings the new ones.
    m_chips = addChipRow([this](const QString& value) {
        m_filter = value;
        refresh();
        load();
    });
    refresh();
    init();
}

// An expiring member shows the time left in place of the state: days_left of 3 gives "3 days".
// Other states show the server's own word, such as "frozen".
QString MembersScreen::stateText(const Json& record) {
    const QString state = str(record, "state");
    if (state == QLatin1String("expiring"))
        return str(record, "days_left") + QStringLiteral(" days");
    return state;
}

// Expects the raw state, not the result of stateText(), since "3 days" matches no entry here. The
// words are null because the pill takes its text from stateText(). The table is built on the first
// call and kept for later ones.
QColor MembersScreen::stateColor(const QString& state) {
    static const tools::StatusWords colours({{"active", nullptr, ui::kToolGreen},
                                             {"expiring", nullptr, ui::kToolOrange},
                                             {"frozen", nullptr, ui::kToolBlue}},
                                            ui::kToolRed);
    return colours.color(state);
}

// Keeps the plans whose "active" equals JSON true, in the order of the setup. Until the setup has
// arrived m_setup is an empty object, so the result is empty and sell() opens no form.
Json MembersScreen::plans() const {
    Json active = Json::array();
    for (const Json& p : tools::listOf(m_setup, "plans")) {
        if (member(p, "active") == Json(true))
            active.push_back(p);
    }
    return active;
}

QCoro::Task<void> MembersScreen::init() {
    QPointer<MembersScreen> guard(this);
    try {
        const QString path = QStringLiteral("memberships/setup");
        std::optional<Json> setup = co_await tools::toolCall(guard, path);
        if (!guard)
            co_return;
        // Without an answer m_setup stays an empty object and the page carries on: refresh() uses
        // its default labels and the list is still requested.
        if (setup)
            m_setup = *setup;
        // Brings the setup's labels into the title and the button before the list has arrived.
        refresh();
        co_await load();
    } catch (const std::exception& e) {
        // Nothing may escape a task that nobody awaits.
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

// Several loads can overlap, as a chip, the search box and a finished action each start one. Only
// a reply that fetchList() marks as current may change the page.
QCoro::Task<void> MembersScreen::load() {
    QPointer<MembersScreen> guard(this);
    try {
        Json body = Json::object();
        body["filter"] = m_filter.toStdString();
        // The "q" key is left out when there is no search text, rather than sent empty.
        if (!m_q.isEmpty())
            body["q"] = m_q.toStdString();
        const QString path = QStringLiteral("memberships/list");
        tools::ListReply got = co_await fetchList(path, body);
        if (!guard || !got.current)
            co_return;
        // Cleared even when the current request brought no reply, so that the page leaves its
        // loading state. The previous members and stats then stay on screen.
        m_loading = false;
        if (got.reply) {
            // The new list is in m_members before the old one is handed to freeLater(), so the
            // member never holds a half-replaced list.
            freeLater(std::exchange(m_members, tools::takeList(*got.reply, "members")));
            m_stats = tools::mapOf(*got.reply, "stats");
        }
        refresh();
        Q_EMIT loaded();
    } catch (const std::exception& e) {
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

// Redraws from the fields alone and asks the server nothing, so it can be called after any change
// to them. It has to follow each change of m_members, because the entries are built by index into
// that list.
void MembersScreen::refresh() {
    const Json labels = tools::mapOf(m_setup, "labels");
    setTitle(tools::labelOr(labels, "members", QStringLiteral("Members")));
    auto count = [this](const char* key) { return tools::countText(m_stats, key); };
    m_strip->setItems({
        {QStringLiteral("Active"), count("active"), false},
        {QStringLiteral("Ending this week"), count("expiring"), num(m_stats, "expiring") > 0},
        {QStringLiteral("Visits today"), count("visits_today"), false},
        {QStringLiteral("Owed"), moneyText(member(m_stats, "owing")), num(m_stats, "owing") > 0},
        {QStringLiteral("New this month"), count("new_this_month"), false},
    });
    m_chips->set({{QStringLiteral("All"), QStringLiteral("all")},
                  {QStringLiteral("Active"), QStringLiteral("active")},
                  {QStringLiteral("Ending this week"), QStringLiteral("expiring")},
                  {QStringLiteral("Ended"), QStringLiteral("expired")},
                  {QStringLiteral("Owing"), QStringLiteral("owing")}},
                 m_filter);

    setEntries(int(m_members.size()), [this](int i) { return card(m_members[size_t(i)]); });
    // Set again on each refresh because the word for a member comes from the setup, which arrives
    // after the first drawing.
    setNewButton(QStringLiteral("New ") +
                     tools::labelOr(labels, "member", QStringLiteral("member")).toLower(),
                 [this] { sell(std::nullopt); })
        ->setIcon(ui::icon(QStringLiteral("account-plus"), ui::kOnBrand));
    setLoading(m_loading);
}

// The callbacks capture the record by copy. A later load() replaces m_members, and a reference
// into it would then dangle.
QWidget* MembersScreen::card(const Json& record) {
    QString subtitle = str(record, "plan") + QStringLiteral(" · ends ") + str(record, "ends_on");
    if (num(record, "balance_due") > 0)
        subtitle += QStringLiteral(" · owes ") + moneyText(member(record, "balance_due"));
    auto* trailing = new QWidget;
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(tools::pill(stateText(record), stateColor(str(record, "state")), trailing));
    auto* checkIn = new QToolButton(trailing);
    checkIn->setObjectName(QStringLiteral("checkIn"));
    ui::setTip(checkIn, QStringLiteral("Check in"));
    checkIn->setIcon(ui::icon(QStringLiteral("login"), ui::kBrand));
    checkIn->setProperty("ui", QStringLiteral("icon"));
    QPointer<MembersScreen> self(this);
    connect(checkIn, &QToolButton::clicked, this, [self, record] {
        if (self)
            self->checkin(record);
    });
    row->addWidget(checkIn);
    return makeCard(str(record, "name"), subtitle, trailing, [this, record] { actions(record); });
}

// Builds the sheet for one member: a heading with the plan, dates, visits and debt beside the
// phone buttons, and below it the actions that apply.
void MembersScreen::actions(const Json& record) {
    auto* heading = new QWidget;
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    auto* text = new QVBoxLayout;
    QLabel* title = tools::actionsTitle(
        str(record, "name") + QStringLiteral(" · ") + str(record, "number"), heading);
    // Dates the reply does not have leave out their words.
    QString lines = str(record, "plan") +
                    tools::phrase(QStringLiteral(" · "), str(record, "starts_on")) +
                    tools::phrase(QStringLiteral(" to "), str(record, "ends_on"));
    // A null limit means no visits line; otherwise 3 visits used of 10 reads "Visits 3/10".
    if (!member(record, "visits_limit").is_null())
        lines += QStringLiteral("\nVisits ") + str(record, "visits_used") + QLatin1Char('/') +
                 str(record, "visits_limit");
    // One value decides both the "Owes" line and the "Take balance" action, so the two appear
    // together or not at all.
    const double owed = num(record, "balance_due");
    if (owed > 0)
        lines += QStringLiteral("\nOwes ") + moneyText(member(record, "balance_due"));
    QLabel* body = tools::actionsLines(lines, heading);
    text->addWidget(title);
    text->addWidget(body);
    row->addLayout(text, 1);
    const QString phone = str(record, "phone");
    row->addWidget(
        tools::phoneButtons(phone.isEmpty() ? std::nullopt : std::optional(phone), heading));

    // The sheet's callbacks may run later than this method, so they test the pointer and carry
    // their own copy of the record.
    QPointer<MembersScreen> self(this);
    QList<tools::ToolAction> entries;
    entries.append({QStringLiteral("Check in"), QStringLiteral("login"), [self, record] {
                        if (self)
                            self->checkin(record);
                    }});
    entries.append({QStringLiteral("Renew"), QStringLiteral("autorenew"), [self, record] {
                        if (self)
                            self->sell(record);
                    }});
    if (owed > 0)
        entries.append({QStringLiteral("Take balance ") + moneyText(member(record, "balance_due")),
                        QStringLiteral("cash-multiple"), [self, record] {
                            if (self)
                                self->payBalance(record);
                        }});
    tools::openActionSheet(this, heading, entries);
}

// The record is taken by value because the coroutine goes on after its caller has returned; a
// reference could be dead after the first wait.
QCoro::Task<void> MembersScreen::checkin(Json record) {
    QPointer<MembersScreen> guard(this);
    try {
        const QString path =
            QStringLiteral("memberships/") + str(record, "xid") + QStringLiteral("/checkin");
        std::optional<Json> reply = co_await tools::toolCall(guard, path);
        if (!guard || !reply)
            co_return;
        // The message is made from the member in the reply, not from the card's record, so the
        // count includes this visit: "checked in · 4/10 visits · 12 days left".
        const Json who = tools::mapOf(*reply, "member");
        QString text = str(who, "name") + QStringLiteral(" checked in");
        if (!member(who, "visits_limit").is_null())
            text += QStringLiteral(" · ") + str(who, "visits_used") + QLatin1Char('/') +
                    str(who, "visits_limit") + QStringLiteral(" visits");
        text += QStringLiteral(" · ") + str(who, "days_left") + QStringLiteral(" days left");
        tools::toast(guard, text);
        // Started without being awaited; load() catches its own exceptions.
        load();
    } catch (const std::exception& e) {
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> MembersScreen::payBalance(Json record) {
    QPointer<MembersScreen> guard(this);
    try {
        const Json modes = tools::listOf(m_setup, "payment_modes");
        const QString title = QStringLiteral("Balance · ") + str(record, "name");
        // The debt on the card is the amount the payment dialog is opened with. Closing the dialog
        // without an answer ends the method before anything is sent.
        const double owed = num(record, "balance_due");
        std::optional<Json> payment = co_await tools::askPayment(guard, modes, owed, title);
        if (!guard || !payment)
            co_return;
        const QString path =
            QStringLiteral("memberships/") + str(record, "xid") + QStringLiteral("/pay");
        // The dialog's answer is sent unchanged as the body of the request.
        std::optional<Json> reply = co_await tools::toolCall(guard, path, *payment);
        if (!guard || !reply)
            co_return;
        tools::toast(guard, QStringLiteral("Payment saved."));
        load();
    } catch (const std::exception& e) {
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

// Serves both ways to sell a plan: without a record it is a sale to a new member, with one it is a
// renewal for that member.
QCoro::Task<void> MembersScreen::sell(std::optional<Json> record) {
    QPointer<MembersScreen> guard(this);
    try {
        const Json offered = plans();
        // A form without plans would offer nothing to choose, so a message takes its place. No
        // wait has happened yet, which is why using this directly is fine here.
        if (offered.empty()) {
            tools::toast(this, QStringLiteral("Add your ") +
                                   tools::labelOr(tools::mapOf(m_setup, "labels"), "plans",
                                                  QStringLiteral("plans"))
                                       .toLower() +
                                   QStringLiteral(" in the back office first."));
            co_return;
        }
        auto* form = new MembershipForm(this, m_setup, offered, record);
        // Resumes when the form is done with. The list is loaded again only after a save, and only
        // if the page still exists.
        const bool saved = co_await tools::awaitSaved(form->sheet());
        if (guard && saved)
            load();
    } catch (const std::exception& e) {
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}
