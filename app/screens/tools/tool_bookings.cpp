/*
 * Lists bookings as cards and sends what the clerk does with one to the server. init() fetches the
 * setup and then calls load(), which asks for the range in m_range and the search text in m_q, has
 * the reply filtered on a worker thread and swaps the result into m_bookings. refresh() redraws
 * the page from the members without a request. A tapped card leads through actions() to
 * setStatus() or checkout(), which load the list again once the server has answered. Since the
 * page may be closed during a wait, the tasks check a QPointer to it before they go on using it.
 */
#include "screens/tools/tool_bookings.h"

#include "core/clock.h"
#include "core/free_later.h"
#include "core/money.h"
#include "core/pending_resume.h"
#include "core/session/session.h"
#include "screens/tools/booking_form.h"
#include "ui/popup.h"
#include "ui/theme.h"

#include <QCoroFuture>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <utility>

using tools::member;
using tools::moneyText;
using tools::num;
using tools::str;
using tools::textOf;

namespace {

// isActive of the record's status, read without making a text of it: the list may hold a
// hundred thousand bookings.
bool isActiveRecord(const Json& booking) {
    // A record without a status, or with one that is not text, counts as not active and so is
    // listed under All only.
    const auto it = booking.find("status");
    if (it == booking.end() || !it->is_string())
        return false;
    const std::string& status = it->get_ref<const std::string&>();
    // These must stay the same three words as in isActive(), which decides whether a card can be
    // tapped. A word added here alone would list bookings that cannot be opened.
    return status == "pending" || status == "confirmed" || status == "checked_in";
}

// The bookings the page lists, taken over from the reply: the active ones, or all of them.
// Run on a worker thread: the reply may hold a hundred thousand, and what is left out is
// freed there too.
std::shared_ptr<Json> listed(Json list, bool all) {
    // Held by a shared pointer, so that reading the result out of the QFuture copies a pointer and
    // not the list. A reply that is no array gives an empty one, which keeps m_bookings an array.
    auto kept = std::make_shared<Json>(Json::array());
    if (!list.is_array())
        return kept;
    auto& out = kept->get_ref<Json::array_t&>();
    // The size of the whole reply is the upper bound, so the kept records are not moved again
    // while the array grows.
    out.reserve(list.size());
    for (Json& b : list) {
        if (all || isActiveRecord(b))
            out.push_back(std::move(b));
    }
    // The rest is freed apart, so that the page need not wait for it.
    freeLater(std::move(list));
    return kept;
}

QString titleOf(const Json& booking) {
    return str(booking, "customer_name") + QStringLiteral(" · ") + str(booking, "resource");
}

}  // namespace

// The strip has to exist before refresh(), which fills it. That first refresh() draws the page
// with the default words and the loading state; init() then runs up to its first wait and goes on
// later by itself.
BookingsScreen::BookingsScreen(QWidget* parent) : tools::ToolListPage(parent) {
    setObjectName(QStringLiteral("bookingsScreen"));
    setTitle(QStringLiteral("Bookings"));
    m_strip = addStatStrip();
    addSearchBox(QStringLiteral("Name, phone or booking number"), [this](const QString& text) {
        m_q = text;
        load();
    });
    // The second text of each pair is the value load() compares m_range with. Any value other than
    // "next" and "all" is treated there as today.
    addSegments({{QStringLiteral("Today"), QStringLiteral("today")},
                 {QStringLiteral("Next 30 days"), QStringLiteral("next")},
                 {QStringLiteral("All"), QStringLiteral("all")}},
                m_range, [this](const QString& range) {
                    m_range = range;
                    load();
                });
    setRefreshAction([this] { load(); });
    setNewButton(QStringLiteral("New booking"), [this] { newBooking(); });
    refresh();
    init();
}

namespace {

// Built on the first call and kept, so that drawing many cards does not build the table again for
// each.
const tools::StatusWords& bookingStatuses() {
    static const tools::StatusWords words({{"pending", "Pending", ui::kToolOrange},
                                           {"confirmed", "Confirmed", ui::kToolBlue},
                                           {"checked_in", "In", ui::kToolGreen},
                                           {"completed", "Done", ui::kToolGrey},
                                           {"cancelled", "Cancelled", ui::kToolRed},
                                           {"no_show", "No-show", ui::kToolRed}},
                                          ui::kToolRed);
    return words;
}

}  // namespace

QString BookingsScreen::statusWord(const QString& status) {
    return bookingStatuses().word(status);
}

QColor BookingsScreen::statusColor(const QString& status) {
    return bookingStatuses().color(status);
}

// The counterpart of isActiveRecord() for a status already held as a QString. card() uses it to
// give the tap to active bookings only, so finished ones listed under All are read-only.
bool BookingsScreen::isActive(const QString& status) {
    return status == QLatin1String("pending") || status == QLatin1String("confirmed") ||
           status == QLatin1String("checked_in");
}

Json BookingsScreen::labels() const {
    return tools::mapOf(m_setup, "labels");
}

Json BookingsScreen::modes() const {
    return tools::listOf(m_setup, "payment_modes");
}

// Gives the resources a new booking may use, in the order of the setup, or an empty array when the
// setup has no such list. newBooking() relies on the empty array to stop before it opens the form.
Json BookingsScreen::resources() const {
    Json active = Json::array();
    const Json all = member(m_setup, "resources");
    if (!all.is_array())
        return active;
    for (const Json& r : all) {
        // The key is looked for before it is read, so a resource that lacks it is left out instead
        // of being read blindly. Only a JSON true counts as active.
        if (r.is_object() && r.contains("active") && r["active"] == Json(true))
            active.push_back(r);
    }
    return active;
}

// Without a usable setup the page keeps its default words and still loads the list. The refresh()
// before load() puts the labels in place while the list is on its way.
QCoro::Task<void> BookingsScreen::init() {
    QPointer<BookingsScreen> guard(this);
    try {
        QPointer<BookingsScreen> self(this);
        const QString path = QStringLiteral("bookings/setup");
        std::optional<Json> setup = co_await tools::toolCall(self, path);
        if (!self)
            co_return;
        // Only an object is taken over, so m_setup keeps the shape the lookups by key expect.
        if (setup && setup->is_object())
            m_setup = *setup;
        refresh();
        co_await load();
    } catch (const std::exception& e) {
        // Nothing may escape a task that nobody awaits.
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

// When no reply came, the former bookings and figures stay on the page, but the loading state
// still ends. A failed refresh therefore does not empty the list.
QCoro::Task<void> BookingsScreen::load() {
    QPointer<BookingsScreen> guard(this);
    try {
        QPointer<BookingsScreen> self(this);
        // Read once, so that both ends of the range come from the same moment even around
        // midnight.
        const QDateTime now = Clock::now();
        // 30 × 24 × 3600 = 2,592,000 seconds. From 1 June 14:00, "next" asks for 1 June to 1 July
        // and "all" for 2 May to 1 July.
        const qint64 shift = qint64(30) * 24 * 3600;
        QDate from = now.date();
        QDate to = now.date();
        if (m_range == QLatin1String("next")) {
            to = now.addSecs(shift).date();
        } else if (m_range == QLatin1String("all")) {
            from = now.addSecs(-shift).date();
            to = now.addSecs(shift).date();
        }
        Json body = Json::object();
        body["from"] = tools::ymd(from).toStdString();
        body["to"] = tools::ymd(to).toStdString();
        if (!m_q.isEmpty())
            body["q"] = m_q.toStdString();
        const QString path = QStringLiteral("bookings/list");
        tools::ListReply got = co_await fetchList(path, body);
        // An outdated reply is dropped here, before it can replace the result of a later range or
        // search.
        if (!self || !got.current)
            co_return;
        if (got.reply) {
            // Worked out here and captured by value, so the worker does not read m_range, which
            // belongs to the page and may change or vanish meanwhile.
            const bool all = m_range == QLatin1String("all");
            // Handed over in the task itself: arguments given to run() are copied on the way.
            QFuture<std::shared_ptr<Json>> picking =
                QtConcurrent::run([list = tools::takeList(*got.reply, "bookings"), all]() mutable {
                    // The lambda has to be mutable for this move: in a const one the captured list
                    // would be copied instead.
                    return listed(std::move(list), all);
                });
            // Sure to go on once sorted, whatever the user does meanwhile.
            std::optional<PendingResume> sorting(std::in_place);
            const std::shared_ptr<Json> kept = co_await picking;
            // Held in an optional so that it can end right after the wait and not only at the end
            // of the block.
            sorting.reset();
            // Checked a second time because the sorting was another wait: the user may have typed
            // a new search or closed the page since. The page is tested first, as isNewest() is
            // called on it.
            if (!self || !isNewest(got.serial)) {
                freeLater(std::move(*kept));
                co_return;
            }
            // The new list goes in and the old one is handed to freeLater() in one step, so a long
            // old list is not destroyed here while the page waits.
            freeLater(std::exchange(m_bookings, std::move(*kept)));
            // Missing figures are replaced by an empty object, so that those of the former list do
            // not stand beside the new one.
            const Json stats = member(*got.reply, "stats");
            m_stats = stats.is_object() ? stats : Json::object();
        }
        m_loading = false;
        refresh();
        Q_EMIT loaded();
    } catch (const std::exception& e) {
        // Nothing may escape a task that nobody awaits.
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

// Depends on nothing but the members and the session, so it can be called at any time after the
// constructor has made the strip.
void BookingsScreen::refresh() {
    const Json l = labels();
    setTitle(tools::labelOr(l, "bookings", QStringLiteral("Bookings")));
    // Set again on each refresh because the word comes from the setup: a label "Reservation" gives
    // "New reservation".
    setNewButton(
        QStringLiteral("New ") + tools::labelOr(l, "booking", QStringLiteral("booking")).toLower(),
        [this] { newBooking(); });
    auto count = [this](const char* key) { return tools::countText(m_stats, key); };
    m_strip->setItems({
        {QStringLiteral("Arrivals today"), count("arrivals"), false},
        {QStringLiteral("Leaving today"), count("departures"), false},
        {QStringLiteral("In now"), count("in_house"), false},
        {QStringLiteral("Occupancy"), count("occupancy") + QStringLiteral("%"), false},
        {QStringLiteral("Deposits held"), moneyText(member(m_stats, "deposits_held")), false},
    });

    // The builder looks the booking up by its place in m_bookings, so the count must be given anew
    // whenever the list changes. load() does this without a wait between the swap and the redraw.
    setEntries(int(m_bookings.size()), [this](int i) { return card(m_bookings[size_t(i)]); });
    setLoading(m_loading);
}

// A balance of zero or less reads as paid. An amount of 500 with a balance of 120 shows both sums,
// with a balance of 0 the amount and "paid".
QWidget* BookingsScreen::card(const Json& b) {
    const QString symbol = Session::I().symbol();
    const QString status = str(b, "status");
    const double balance = num(b, "balance");
    const QString subtitle = str(b, "starts_at") + QStringLiteral(" → ") + str(b, "ends_at") +
                             QLatin1Char('\n') + money(num(b, "amount"), symbol) +
                             (balance > 0 ? QStringLiteral(" · balance ") + money(balance, symbol)
                                          : QStringLiteral(" · paid"));
    // Left empty for a booking that is not active. The lambda keeps its own copy of the record,
    // since a later load() may replace m_bookings before the tap.
    std::function<void()> tap;
    if (isActive(status))
        tap = [this, b] { actions(b); };
    return makeCard(titleOf(b), subtitle, tools::pill(statusWord(status), statusColor(status)),
                    tap);
}

void BookingsScreen::actions(const Json& booking) {
    const QString status = str(booking, "status");
    auto* heading = new QWidget;
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    auto* text = new QVBoxLayout;
    QLabel* title = tools::actionsTitle(titleOf(booking), heading);
    QLabel* lines = tools::actionsLines(
        str(booking, "number") + QStringLiteral(" · ") + str(booking, "starts_at") +
            QStringLiteral(" → ") + str(booking, "ends_at") + QLatin1Char('\n') +
            QStringLiteral("Total ") + moneyText(member(booking, "amount")) +
            QStringLiteral(" · deposit ") + moneyText(member(booking, "deposit")) +
            QStringLiteral(" · balance ") + moneyText(member(booking, "balance")),
        heading);
    text->addWidget(title);
    text->addWidget(lines);
    row->addLayout(text, 1);
    const QString phone = str(booking, "customer_phone");
    row->addWidget(
        tools::phoneButtons(phone.isEmpty() ? std::nullopt : std::optional(phone), heading));

    QList<tools::ToolAction> entries;
    // The entries run when the clerk picks one, which may be after the page has gone, so each
    // tests this pointer first.
    QPointer<BookingsScreen> self(this);
    // Makes the callback for one status. It keeps the bare pointer to the word until the tap, so
    // value must be a string literal or something else that lives as long.
    auto statusAction = [self, booking](const char* value) {
        return [self, booking, value] {
            if (self)
                self->setStatus(booking, QString::fromLatin1(value));
        };
    };
    // A guest already checked in is offered neither this nor No-show below. A pending booking can
    // be checked in directly, without being confirmed first.
    if (status != QLatin1String("checked_in"))
        entries.append(
            {QStringLiteral("Check in"), QStringLiteral("login"), statusAction("checked_in")});
    if (status == QLatin1String("pending"))
        entries.append({QStringLiteral("Confirm"), QStringLiteral("check-circle-outline"),
                        statusAction("confirmed")});
    entries.append({QStringLiteral("Check out and take ") + moneyText(member(booking, "balance")),
                    QStringLiteral("cash-multiple"), [self, booking] {
                        if (self)
                            self->checkout(booking);
                    }});
    if (status != QLatin1String("checked_in"))
        entries.append(
            {QStringLiteral("No-show"), QStringLiteral("account-off"), statusAction("no_show")});
    entries.append({QStringLiteral("Cancel booking"), QStringLiteral("block-helper"),
                    statusAction("cancelled"), true});
    tools::openActionSheet(this, heading, entries);
}

// The booking and status are taken by value: the task outlives the call that started it, and
// references could dangle after the first wait.
QCoro::Task<void> BookingsScreen::setStatus(Json booking, QString status) {
    QPointer<BookingsScreen> guard(this);
    try {
        QPointer<BookingsScreen> self(this);
        Json body = Json::object();
        body["status"] = status.toStdString();
        const QString path =
            QStringLiteral("bookings/") + str(booking, "xid") + QStringLiteral("/status");
        std::optional<Json> reply = co_await tools::toolCall(self, path, body);
        // Loaded again instead of changed in place, because the new status may take the booking
        // off the list: a cancelled one stays under All only.
        if (self && reply)
            self->load();
    } catch (const std::exception& e) {
        // Nothing may escape a task that nobody awaits.
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

// A balance of 120 opens the payment sheet for 120 and sends one payment. With a balance of zero
// or less no sheet opens and an empty list of payments is sent.
QCoro::Task<void> BookingsScreen::checkout(Json booking) {
    QPointer<BookingsScreen> guard(this);
    try {
        QPointer<BookingsScreen> self(this);
        const double balance = num(booking, "balance");
        Json payments = Json::array();
        if (balance > 0) {
            const QString title = QStringLiteral("Check out · ") + str(booking, "customer_name");
            const QString button = QStringLiteral("Check out");
            const Json paymentModes = modes();
            std::optional<Json> payment =
                co_await tools::askPayment(self, paymentModes, balance, title, button);
            // Closing the payment sheet without a payment ends the check-out before anything is
            // sent.
            if (!payment)
                co_return;
            payments.push_back(*payment);
        }
        if (!self)
            co_return;
        Json body = Json::object();
        body["payments"] = payments;
        const QString path =
            QStringLiteral("bookings/") + str(booking, "xid") + QStringLiteral("/checkout");
        std::optional<Json> reply = co_await tools::toolCall(self, path, body);
        if (!self || !reply)
            co_return;
        tools::toast(self, QStringLiteral("Checked out. Sale ") +
                               str(member(*reply, "sale"), "invoice_number") +
                               QStringLiteral(" saved."));
        self->load();
    } catch (const std::exception& e) {
        // Nothing may escape a task that nobody awaits.
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> BookingsScreen::newBooking() {
    QPointer<BookingsScreen> guard(this);
    try {
        QPointer<BookingsScreen> self(this);
        const Json active = resources();
        // Without a resource to book there is nothing to choose in the form, so the clerk is told
        // where to add one. The label is put in lower case to fit the sentence.
        if (active.empty()) {
            tools::toast(
                this, QStringLiteral("Add your ") +
                          tools::labelOr(labels(), "resources", QStringLiteral("rooms")).toLower() +
                          QStringLiteral(" in the back office first (Bookings)."));
            co_return;
        }
        auto* form = new BookingForm(this, m_setup, active);
        // The form is not touched after this wait, as it may have gone with its sheet; only the
        // answer decides whether to load again.
        const bool saved = co_await tools::awaitSaved(form->sheet());
        if (self && saved)
            self->load();
    } catch (const std::exception& e) {
        // Nothing may escape a task that nobody awaits.
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}
