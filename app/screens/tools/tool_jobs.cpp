/*
 * Lists repair jobs, open or closed, as cards and moves them through their statuses to billing.
 * load() asks the server for the view in m_closed and the search text in m_q, while the status
 * chips only filter what is already in m_jobs. refresh() derives m_shown, the places in m_jobs
 * that pass the chip, and redraws the page from it. A card tapped in the open view leads through
 * actions() to move(), edit() or collect(), and each loads the list again after it succeeds. These
 * tasks can outlive the page, so they test a QPointer after a wait.
 */
#include "screens/tools/tool_jobs.h"

#include "core/free_later.h"
#include "core/session/session.h"
#include "screens/tools/job_form.h"
#include "ui/popup.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

using tools::Json;
using tools::member;
using tools::moneyText;
using tools::num;
using tools::str;

namespace {

// Item first and customer second, for the card. The action sheet puts the job number before the
// item instead and names the customer in the lines below.
QString titleOf(const Json& job) {
    return str(job, "item") + QStringLiteral(" · ") + str(job, "customer_name");
}

}  // namespace

// The bar button, the strip and the chip row are all used by refresh(), so they have to be made
// before its first call. init() comes last and carries on by itself once it waits for the server.
JobsScreen::JobsScreen(QWidget* parent) : tools::ToolListPage(parent) {
    setObjectName(QStringLiteral("jobsScreen"));
    // Changing the view also resets the chip to "all". The chips are hidden in the closed view, so
    // a filter such as "ready" left on would hide jobs there with no chip to take it off.
    m_view = addBarButton(QStringLiteral("Closed"), [this] {
        m_closed = !m_closed;
        m_filter = QStringLiteral("all");
        refresh();
        load();
    });
    m_view->setObjectName(QStringLiteral("view"));
    setRefreshAction([this] { load(); });
    m_strip = addStatStrip();
    addSearchBox(QStringLiteral("Name, phone, job number, IMEI, plate"),
                 [this](const QString& text) {
                     m_q = text;
                     load();
                 });
    // A chip needs no request: refresh() filters the jobs already loaded. The search above goes to
    // the server instead, since it may match jobs that are not in m_jobs.
    m_chips = addChipRow([this](const QString& value) {
        m_filter = value;
        refresh();
    });
    refresh();
    init();
}

// The order here is the order of the chips and of the "Move to" entries, and refresh() counts by
// the same places. Collected and cancelled are left out because a job gets there by its own entry
// in actions().
const QStringList& JobsScreen::openStatuses() {
    static const QStringList statuses = {QStringLiteral("received"), QStringLiteral("in_progress"),
                                         QStringLiteral("waiting_parts"), QStringLiteral("ready")};
    return statuses;
}

namespace {

// Holds the two closing statuses as well as the open ones, since the closed view shows cards with
// the same pills.
const tools::StatusWords& jobStatuses() {
    static const tools::StatusWords words({{"received", "Received", ui::kToolOrange},
                                           {"in_progress", "Working on it", ui::kToolBlue},
                                           {"waiting_parts", "Waiting for parts", ui::kToolPurple},
                                           {"ready", "Ready", ui::kToolGreen},
                                           {"collected", "Collected", ui::kToolGrey},
                                           {"cancelled", "Cancelled", ui::kToolGrey}},
                                          ui::kToolGrey);
    return words;
}

}  // namespace

QString JobsScreen::statusLabel(const QString& status) {
    return jobStatuses().word(status);
}

QColor JobsScreen::statusColor(const QString& status) {
    return jobStatuses().color(status);
}

// The list is loaded even when the setup did not come; the page then keeps its default words. With
// a setup, the refresh() shows its labels before the jobs arrive.
QCoro::Task<void> JobsScreen::init() {
    QPointer<JobsScreen> guard(this);
    try {
        const QString path = QStringLiteral("jobs/setup");
        std::optional<Json> setup = co_await tools::toolCall(guard, path);
        // The page may have been closed during the request, and its members must not be touched
        // then.
        if (!guard)
            co_return;
        if (setup)
            m_setup = *setup;
        refresh();
        co_await load();
    } catch (const std::exception& e) {
        // Nothing may escape a task that nobody awaits.
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> JobsScreen::load() {
    QPointer<JobsScreen> guard(this);
    try {
        Json body = Json::object();
        // The chip is not part of the request, so the reply can supply the count for each chip,
        // whichever one is chosen.
        body["view"] = m_closed ? "closed" : "open";
        if (!m_q.isEmpty())
            body["q"] = m_q.toStdString();
        const QString path = QStringLiteral("jobs/list");
        tools::ListReply got = co_await fetchList(path, body);
        // Tested before any member is changed: an outdated reply would otherwise put the jobs of a
        // former search or view back on the page.
        if (!guard || !got.current)
            co_return;
        // Ends the loading state with or without a reply. Without one, the former jobs and figures
        // stay as they are.
        m_loading = false;
        if (got.reply) {
            // Puts the new jobs in place and passes the old ones on to be freed apart. The places
            // in m_shown belong to the old list from here until refresh() builds them again, so
            // there must be no wait in between.
            freeLater(std::exchange(m_jobs, tools::takeList(*got.reply, "jobs")));
            m_stats = tools::mapOf(*got.reply, "stats");
        }
        refresh();
        // Sent after the redraw, so a listener finds the new cards already set.
        Q_EMIT loaded();
    } catch (const std::exception& e) {
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

void JobsScreen::refresh() {
    const Json labels = tools::mapOf(m_setup, "labels");
    setTitle(tools::labelOr(labels, "jobs", QStringLiteral("Jobs")));
    // The button names the view a tap leads to, not the one on show.
    m_view->setText(m_closed ? QStringLiteral("Open jobs") : QStringLiteral("Closed"));

    auto count = [this](const char* key) { return tools::countText(m_stats, key); };
    // The last value of the Late figure is a condition: it is set as soon as one job is overdue
    // and clear at zero. The other figures leave it off.
    m_strip->setItems({
        {QStringLiteral("Open"), count("open"), false},
        {QStringLiteral("Ready"), count("ready"), false},
        {QStringLiteral("Late"), count("overdue"), num(m_stats, "overdue") > 0},
        {QStringLiteral("Collected today"), count("collected_today"), false},
        {QStringLiteral("Waiting collection"), moneyText(member(m_stats, "uncollected_value")),
         false},
    });

    // The jobs the chip chosen lets through, as places in m_jobs, and the count of each status,
    // in one pass.
    const bool all = m_filter == QLatin1String("all");
    const QStringList& statuses = openStatuses();
    // Runs parallel to statuses, so perStatus[3] is the count for "ready". Its size follows the
    // list, and a status added there gets its count and chip without a change here.
    QList<int> perStatus(statuses.size(), 0);
    m_shown.clear();
    // With the statuses received, ready, ready and the chip "ready", perStatus becomes 1, 0, 0, 2
    // and m_shown holds the places 1 and 2. The counts are taken before the filter, so the chips
    // read the same whichever is chosen.
    for (size_t i = 0; i < m_jobs.size(); ++i) {
        const QString status = str(m_jobs[i], "status");
        const qsizetype at = statuses.indexOf(status);
        // indexOf() gives -1 for a status outside the four open ones. Such a job is counted under
        // All but under no other chip.
        if (at >= 0)
            ++perStatus[at];
        if (all || status == m_filter)
            m_shown.push_back(i);
    }
    m_chips->setVisible(!m_closed);
    if (!m_closed) {
        QList<tools::ChipRow::Chip> chips;
        // Counts the whole loaded list and not m_shown, which may hold only the jobs of one
        // status.
        chips.append({QStringLiteral("All (%1)").arg(m_jobs.size()), QStringLiteral("all")});
        for (qsizetype k = 0; k < statuses.size(); ++k)
            chips.append({statusLabel(statuses[k]) + QStringLiteral(" (%1)").arg(perStatus[k]),
                          statuses[k]});
        m_chips->set(chips, m_filter);
    }

    // Two steps: i is a place in m_shown, and the value found there is the place in m_jobs. After
    // the example above, card 0 is the job at place 1.
    setEntries(int(m_shown.size()), [this](int i) { return card(m_jobs[m_shown[size_t(i)]]); });
    if (m_closed) {
        // No job can be added from the closed view, so the button loses its text and action and is
        // hidden.
        setNewButton(QString(), {})->hide();
    } else {
        setNewButton(
            QStringLiteral("New ") + tools::labelOr(labels, "job", QStringLiteral("job")).toLower(),
            [this] { edit(std::nullopt); });
    }
    setLoading(m_loading);
}

// Builds two lines and leaves out what the job lacks: without an identifier or a due date the
// first line is the number alone. The balance is added only when something is still owed.
QWidget* JobsScreen::card(const Json& job) {
    const QString status = str(job, "status");
    QString first = str(job, "number");
    if (!str(job, "identifier").isEmpty())
        first += QStringLiteral(" · ") + str(job, "identifier");
    if (!str(job, "due_at").isEmpty())
        first += QStringLiteral(" · due ") + str(job, "due_at");
    QString second = moneyText(member(job, "total"));
    if (num(job, "balance") > 0)
        second += QStringLiteral(" · balance ") + moneyText(member(job, "balance"));
    if (str(job, "priority") == QLatin1String("urgent"))
        second += QStringLiteral(" · URGENT");
    // Only a JSON true marks the job as late; a missing value does not.
    if (member(job, "overdue") == Json(true))
        second += QStringLiteral(" · LATE");
    // Stays empty in the closed view, so those jobs can be read but not changed. The job is copied
    // into the lambda because m_jobs may be replaced before the tap.
    std::function<void()> tap;
    if (!m_closed)
        tap = [this, job] { actions(job); };
    return makeCard(titleOf(job), first + QLatin1Char('\n') + second,
                    tools::pill(statusLabel(status), statusColor(status)), tap);
}

void JobsScreen::actions(const Json& job) {
    auto* heading = new QWidget;
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    auto* text = new QVBoxLayout;
    QLabel* title =
        tools::actionsTitle(str(job, "number") + QStringLiteral(" · ") + str(job, "item"), heading);
    // Collected as a list and joined at the end, so that a job without a problem or an assigned
    // person leaves no blank line.
    QStringList lines;
    QString who = str(job, "customer_name");
    if (!str(job, "identifier").isEmpty())
        who += QStringLiteral(" · ") + str(job, "identifier");
    lines << who;
    if (!str(job, "problem").isEmpty())
        lines << str(job, "problem");
    lines << QStringLiteral("Labour ") + moneyText(member(job, "labour")) +
                 QStringLiteral(" · parts ") + moneyText(member(job, "parts_total")) +
                 QStringLiteral(" · deposit ") + moneyText(member(job, "deposit")) +
                 QStringLiteral(" · balance ") + moneyText(member(job, "balance"));
    if (!str(job, "assigned").isEmpty())
        lines << QStringLiteral("With ") + str(job, "assigned");
    QLabel* body = tools::actionsLines(lines.join(QLatin1Char('\n')), heading);
    text->addWidget(title);
    text->addWidget(body);
    row->addLayout(text, 1);
    const QString phone = str(job, "customer_phone");
    row->addWidget(
        tools::phoneButtons(phone.isEmpty() ? std::nullopt : std::optional(phone), heading));

    QPointer<JobsScreen> self(this);
    QList<tools::ToolAction> entries;
    const QString own = str(job, "status");
    // Offers the open statuses other than the job's own, in both directions: a ready job can go
    // back to "in_progress". A received job gets three such entries.
    for (const QString& status : openStatuses()) {
        if (status == own)
            continue;
        entries.append({QStringLiteral("Move to: ") + statusLabel(status),
                        QStringLiteral("arrow-right"),
                        [self, job, status] {
                            if (self)
                                self->move(job, status);
                        },
                        false, statusColor(status)});
    }
    entries.append(
        {QStringLiteral("Edit, labour and parts"), QStringLiteral("pencil"), [self, job] {
             if (self)
                 self->edit(job);
         }});
    // Kept apart from the moves because collecting also bills the job: it goes through collect()
    // and the checkout request, not through a plain change of status.
    entries.append({QStringLiteral("Collected: bill ") + moneyText(member(job, "balance")),
                    QStringLiteral("cash-multiple"), [self, job] {
                        if (self)
                            self->collect(job);
                    }});
    entries.append({QStringLiteral("Cancel job"), QStringLiteral("block-helper"),
                    [self, job] {
                        if (self)
                            self->move(job, QStringLiteral("cancelled"));
                    },
                    true});
    tools::openActionSheet(this, heading, entries);
}

// Takes its own copies of the job and status, which must last through the question and the
// request. Cancelling comes through here too, without a question about a text message.
QCoro::Task<void> JobsScreen::move(Json job, QString status) {
    QPointer<JobsScreen> guard(this);
    try {
        bool notify = false;
        // The question is put only when the job becomes ready, the session is in Ghana and there
        // is a number to write to. In other cases notify stays false and the request goes out at
        // once.
        if (status == QLatin1String("ready") && Session::I().inGhana() &&
            !str(job, "customer_phone").isEmpty()) {
            QString question = QStringLiteral("Text ") + str(job, "customer_name") +
                               QStringLiteral(" that their ") + str(job, "item") +
                               QStringLiteral(" is ready");
            // A laptop with 40 still owed gives "that their laptop is ready (balance 40)?"; with
            // nothing owed the brackets are left out.
            if (num(job, "balance") > 0)
                question += QStringLiteral(" (balance ") + moneyText(member(job, "balance")) +
                            QLatin1Char(')');
            question += QLatin1Char('?');
            const QString title = QStringLiteral("Mark as ready");
            const QString yes = QStringLiteral("Send SMS");
            const QString no = QStringLiteral("No SMS");
            // The answer decides about the message only. After "No SMS" the job is still marked as
            // ready, with notify false.
            notify = co_await ui::confirm(this, title, question, yes, no);
        }
        if (!guard)
            co_return;
        Json body = Json::object();
        body["status"] = status.toStdString();
        body["notify"] = notify;
        const QString path = QStringLiteral("jobs/") + str(job, "xid") + QStringLiteral("/status");
        std::optional<Json> reply = co_await tools::toolCall(guard, path, body);
        if (!guard || !reply)
            co_return;
        // What the server says about the message is shown to the clerk when the reply holds it.
        const Json sms = member(*reply, "sms");
        if (!sms.is_null())
            tools::toast(guard, tools::textOf(sms));
        load();
    } catch (const std::exception& e) {
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

// A balance above zero needs a payment first, and closing that sheet ends the task with nothing
// sent. With nothing owed, the checkout goes out at once with an empty list of payments.
QCoro::Task<void> JobsScreen::collect(Json job) {
    QPointer<JobsScreen> guard(this);
    try {
        const double balance = num(job, "balance");
        Json payments = Json::array();
        if (balance > 0) {
            const Json modes = tools::listOf(m_setup, "payment_modes");
            const QString title = QStringLiteral("Collect · ") + str(job, "number");
            const QString button = QStringLiteral("Collect and bill");
            std::optional<Json> payment =
                co_await tools::askPayment(guard, modes, balance, title, button);
            if (!payment)
                co_return;
            payments.push_back(*payment);
        }
        // The payment sheet was a wait as well, so the page is tested again before the request is
        // made for it.
        if (!guard)
            co_return;
        Json body = Json::object();
        body["payments"] = payments;
        const QString path =
            QStringLiteral("jobs/") + str(job, "xid") + QStringLiteral("/checkout");
        std::optional<Json> reply = co_await tools::toolCall(guard, path, body);
        if (!guard || !reply)
            co_return;
        tools::toast(guard, QStringLiteral("Collected. Sale ") +
                                str(member(*reply, "sale"), "invoice_number") +
                                QStringLiteral(" saved."));
        load();
    } catch (const std::exception& e) {
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

// Serves both new and existing jobs: the New button passes nothing, the action sheet passes the
// job. The list is loaded again only if the form was saved, so closing it costs no request.
QCoro::Task<void> JobsScreen::edit(std::optional<Json> job) {
    QPointer<JobsScreen> guard(this);
    try {
        auto* form = new JobForm(this, m_setup, job);
        const bool saved = co_await tools::awaitSaved(form->sheet());
        if (guard && saved)
            load();
    } catch (const std::exception& e) {
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}
