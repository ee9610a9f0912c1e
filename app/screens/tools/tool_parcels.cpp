/*
 * Lists parcels with their totals and takes each one through its statuses. As data comes in,
 * load() stores the server's reply, refresh() redraws the page from it, and card() and actions()
 * turn a parcel into a row and a sheet of actions. A status change goes through move(), which
 * first asks the questions that status needs, then sends one request and loads the list again. A
 * search takes the place of the filter while it lasts. The coroutines can outlive the page, so
 * they test a QPointer after their waits before using it.
 */
#include "screens/tools/tool_parcels.h"

#include "core/free_later.h"
#include "core/session/session.h"
#include "screens/tools/parcel_form.h"
#include "ui/popup.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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

// A member that is there with a text to show (null, missing and empty count as absent).
bool present(const Json& record, const char* key) {
    return !str(record, key).isEmpty();
}

}  // namespace

// refresh() uses the strip, the clear button and the chips untested, so all three must exist
// before it is called at the end. The callbacks set up earlier run on later input.
ParcelsScreen::ParcelsScreen(QWidget* parent) : tools::ToolListPage(parent) {
    setObjectName(QStringLiteral("parcelsScreen"));
    setTitle(QStringLiteral("Parcels"));
    setRefreshAction([this] { load(); });
    m_strip = addStatStrip();
    // The text is trimmed, so a search of blanks alone counts as no search. refresh() runs before
    // load() because the clear button and the chips show or hide by m_q.
    m_search =
        addSearchBox(QStringLiteral("Tracking code, name or phone"), [this](const QString& text) {
            m_q = text.trimmed();
            refresh();
            load();
        });
    m_clear = new QPushButton(QStringLiteral("Clear search"), this);
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    ui::setRole(m_clear, ui::ButtonRole::Text);
    // m_q is emptied here as well as the box, so that refresh() and load() already see no search,
    // whatever the box's own callback does and when.
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_search->lineEdit()->clear();
        m_q.clear();
        refresh();
        load();
    });
    headerLayout()->addWidget(m_clear, 0, Qt::AlignLeft);
    // The choice is stored and passed back to the chips at once, while the cards change when
    // load() has its reply.
    m_chips = addChipRow([this](const QString& value) {
        m_filter = value;
        refresh();
        load();
    });
    setNewButton(QStringLiteral("Book parcel"), [this] { book(); });
    refresh();
    init();
}

// Takes the status key, such as "in_transit", and not the translated name shown on the pill. The
// table is built once, on the first call.
QColor ParcelsScreen::statusColor(const QString& status) {
    // The words come with each parcel ("status_name").
    static const tools::StatusWords colours({{"received", nullptr, ui::kToolOrange},
                                             {"in_transit", nullptr, ui::kToolPurple},
                                             {"at_branch", nullptr, ui::kToolTeal},
                                             {"out_for_delivery", nullptr, ui::kToolBlue},
                                             {"delivered", nullptr, ui::kToolGreen}},
                                            ui::kToolRed);
    return colours.color(status);
}

// Decides which actions a parcel gets. Anything outside these four, such as "delivered",
// "returned" or a status not known here, counts as closed and can no longer be moved from the
// sheet.
bool ParcelsScreen::isOpen(const QString& status) {
    return status == QLatin1String("received") || status == QLatin1String("in_transit") ||
           status == QLatin1String("at_branch") || status == QLatin1String("out_for_delivery");
}

Json ParcelsScreen::modes() const {
    return tools::listOf(m_setup, "payment_modes");
}

QCoro::Task<void> ParcelsScreen::init() {
    QPointer<ParcelsScreen> guard(this);
    try {
        const QString path = QStringLiteral("parcels/setup");
        std::optional<Json> setup = co_await tools::toolCall(guard, path);
        if (!guard)
            co_return;
        // If the setup does not come, m_setup keeps its earlier value and the list is still
        // loaded.
        if (setup)
            m_setup = *setup;
        co_await load();
    } catch (const std::exception& e) {
        // Nothing may escape a task that nobody awaits.
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> ParcelsScreen::load() {
    QPointer<ParcelsScreen> guard(this);
    try {
        // A copy of the search text, as m_q may change during the wait. The test at the end
        // compares the found code with the text that was really sent, ignoring case: "ab12" opens
        // parcel "AB12", while a name that finds a single parcel opens nothing.
        const QString q = m_q;
        Json body = Json::object();
        // A search covers all parcels, whichever chip was chosen. m_filter itself is kept, so
        // clearing the search brings back the earlier filter.
        body["filter"] = (q.isEmpty() ? m_filter : QStringLiteral("all")).toStdString();
        if (!q.isEmpty())
            body["q"] = q.toStdString();
        const QString path = QStringLiteral("parcels/list");
        tools::ListReply got = co_await fetchList(path, body);
        // A reply that is no longer current is dropped before it can overwrite newer results or
        // end the loading state.
        if (!guard || !got.current)
            co_return;
        // Also done when the current request gave no reply; the old parcels and stats then remain.
        m_loading = false;
        if (got.reply) {
            // Puts the new list in place first, then passes the old one to freeLater().
            freeLater(std::exchange(m_parcels, tools::takeList(*got.reply, "parcels")));
            m_stats = tools::mapOf(*got.reply, "stats");
        }
        refresh();
        Q_EMIT loaded();
        // A tracking code found alone opens its parcel at once.
        if (got.reply && !q.isEmpty() && m_parcels.size() == 1 &&
            str(m_parcels[0], "code").toUpper() == q.toUpper())
            actions(m_parcels[0]);
    } catch (const std::exception& e) {
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

void ParcelsScreen::refresh() {
    auto count = [this](const char* key) { return tools::countText(m_stats, key); };
    m_strip->setItems({
        {QStringLiteral("Booked today"), count("booked_today"), false},
        {QStringLiteral("Waiting here"), count("waiting_here"), false},
        {QStringLiteral("Coming here"), count("incoming"), false},
        {QStringLiteral("With riders"), count("out_for_delivery"), false},
        {QStringLiteral("Fees today"), moneyText(member(m_stats, "fees_today")), false},
        {QStringLiteral("COD to pay out"), moneyText(member(m_stats, "cod_to_pay")),
         num(m_stats, "cod_to_pay") > 0},
    });
    // The clear button and the chips are shown in turn: during a search the filter has no effect,
    // so its chips are hidden.
    m_clear->setVisible(!m_q.isEmpty());
    m_chips->setVisible(m_q.isEmpty());
    m_chips->set({{QStringLiteral("Open"), QStringLiteral("open")},
                  {QStringLiteral("Coming here"), QStringLiteral("incoming")},
                  {QStringLiteral("With riders"), QStringLiteral("out_for_delivery")},
                  {QStringLiteral("Delivered"), QStringLiteral("delivered")},
                  {QStringLiteral("COD to pay out"), QStringLiteral("cod")}},
                 m_filter);

    // The builder reads m_parcels by index, so the count given here must match the list; call
    // refresh() after each change of it.
    setEntries(int(m_parcels.size()), [this](int i) { return card(m_parcels[size_t(i)]); });
    setLoading(m_loading);
}

// The row has two lines, the route with the description and the money with the rider. A missing
// destination or rider and a zero COD amount leave out their part. The click callback holds a copy
// of the parcel, as the next load() replaces the list.
QWidget* ParcelsScreen::card(const Json& parcel) {
    QString first = str(parcel, "from");
    if (present(parcel, "to"))
        first += QStringLiteral(" → ") + str(parcel, "to");
    first += QStringLiteral(" · ") + str(parcel, "description");
    QString second = moneyText(member(parcel, "price"));
    if (num(parcel, "cod_amount") > 0)
        second += QStringLiteral(" · COD ") + moneyText(member(parcel, "cod_amount"));
    if (present(parcel, "rider_name"))
        second += QStringLiteral(" · ") + str(parcel, "rider_name");
    return makeCard(str(parcel, "code") + QStringLiteral(" · ") + str(parcel, "receiver_name"),
                    first + QLatin1Char('\n') + second,
                    tools::pill(str(parcel, "status_name"), statusColor(str(parcel, "status"))),
                    [this, parcel] { actions(parcel); });
}

// Works on the parcel it is given and needs no place in m_parcels, so book() can open the sheet
// for a parcel the list does not hold yet.
void ParcelsScreen::actions(const Json& parcel) {
    auto* heading = new QWidget;
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    auto* text = new QVBoxLayout;
    QLabel* title = tools::actionsTitle(
        str(parcel, "code") + QStringLiteral(" · ") + str(parcel, "status_name"), heading);
    QFont bold = title->font();
    bold.setWeight(QFont::ExtraBold);
    title->setFont(bold);
    QStringList lines;
    // A name or phone the reply does not have leaves out its words.
    const QString from =
        str(parcel, "sender_name") +
        tools::phrase(QStringLiteral(" ("), str(parcel, "sender_phone"), QStringLiteral(")"));
    if (!from.trimmed().isEmpty())
        lines << QStringLiteral("From ") + from;
    // With every part present this reads "To name (phone) at branch". Unlike the sender's line it
    // is added in every case.
    QString to =
        QStringLiteral("To ") + str(parcel, "receiver_name") +
        tools::phrase(QStringLiteral(" ("), str(parcel, "receiver_phone"), QStringLiteral(")"));
    if (present(parcel, "to"))
        to += QStringLiteral(" at ") + str(parcel, "to");
    lines << to;
    if (member(parcel, "door_delivery") == Json(true))
        lines << QStringLiteral("Deliver to: ") + str(parcel, "receiver_address");
    // Collects the parts that have a value, so the separator stands between two parts and never at
    // an end: "Shoes · 2 pcs · 1.5 kg", or "Shoes · 1.5 kg" without a piece count.
    QStringList what;
    for (const QString& part : {str(parcel, "description"),
                                tools::phrase({}, str(parcel, "pieces"), QStringLiteral(" pcs")),
                                tools::phrase({}, str(parcel, "weight_kg"), QStringLiteral(" kg"))})
        if (!part.trimmed().isEmpty())
            what << part;
    if (!what.isEmpty())
        lines << what.join(QStringLiteral(" · "));
    // Anything but JSON true reads as not paid, a missing value included. move() uses the same
    // test to decide whether the fee is still to be collected.
    const QString paid = member(parcel, "fee_paid") == Json(true) ? QStringLiteral("paid")
                                                                  : QStringLiteral("not paid");
    QString fee = QStringLiteral("Fee ") + moneyText(member(parcel, "price")) +
                  QStringLiteral(" (") +
                  tools::phrase({}, str(parcel, "paid_by"), QStringLiteral(" pays, ")) + paid +
                  QLatin1Char(')');
    if (num(parcel, "cod_amount") > 0)
        fee += QStringLiteral(" · COD ") + moneyText(member(parcel, "cod_amount"));
    lines << fee;
    if (present(parcel, "rider_name"))
        lines << QStringLiteral("Rider: ") + str(parcel, "rider_name");
    QLabel* body = tools::actionsLines(lines.join(QLatin1Char('\n')), heading);
    text->addWidget(title);
    text->addWidget(body);
    row->addLayout(text, 1);
    const QString phone = str(parcel, "receiver_phone");
    row->addWidget(
        tools::phoneButtons(phone.isEmpty() ? std::nullopt : std::optional(phone), heading));

    QPointer<ParcelsScreen> self(this);
    // Makes the callback for one status. It keeps the bare pointer, not a copy of the text, so
    // pass string literals, which last as long as the program.
    auto moveTo = [self, parcel](const char* status) {
        return [self, parcel, status] {
            if (self)
                self->move(parcel, QString::fromLatin1(status));
        };
    };
    const QString status = str(parcel, "status");
    const bool open = isOpen(status);
    QList<tools::ToolAction> entries;
    // The status the parcel already has is not offered again: one that is "at_branch" can go out
    // for delivery, be delivered or be returned, but cannot arrive a second time.
    if (open && status != QLatin1String("at_branch"))
        entries.append({QStringLiteral("Arrived here / waiting for pickup"),
                        QStringLiteral("store"), moveTo("at_branch")});
    if (open && status != QLatin1String("out_for_delivery"))
        entries.append({QStringLiteral("Out for delivery"), QStringLiteral("truck"),
                        moveTo("out_for_delivery")});
    if (open)
        entries.append({QStringLiteral("Delivered / picked up"), QStringLiteral("check"),
                        moveTo("delivered"), false, ui::kToolGreen});
    // The label and the tracking link stay available for closed parcels, so these two entries do
    // not depend on the status.
    entries.append({QStringLiteral("Print label"), QStringLiteral("printer"), [self, parcel] {
                        if (self)
                            tools::openLink(self, str(parcel, "label_url"));
                    }});
    entries.append(
        {QStringLiteral("Share tracking link"), QStringLiteral("share-variant"), [self, parcel] {
             if (self)
                 self->share(parcel);
         }});
    if (open)
        entries.append(
            {QStringLiteral("Return to sender"), QStringLiteral("undo"), moveTo("returned"), true});
    tools::openActionSheet(this, heading, entries);
}

QCoro::Task<std::optional<QString>> ParcelsScreen::askRider() {
    // Answers a rider's xid, or "" for someone else; nothing when closed without a choice.
    const Json riders = tools::listOf(m_setup, "riders");
    auto* dialog = new ui::Dialog(this, QStringLiteral("Who is delivering it?"));
    dialog->setObjectName(QStringLiteral("riders"));
    QStringList choices;
    // The buttons follow the order of riders, so a button's number is also the rider's index.
    for (const Json& rider : riders)
        choices << str(rider, "name");
    // This extra choice gets the number riders.size(). With two riders, 0 and 1 are riders and 2
    // is someone else; with none, it is the only button, number 0.
    choices << QStringLiteral("Someone else...");
    for (int i = 0; i < choices.size(); ++i) {
        auto* choice = new QPushButton(choices[i], dialog->panel());
        choice->setObjectName(QStringLiteral("rider"));
        choice->setProperty("ui", QStringLiteral("list-row"));
        choice->setCursor(Qt::PointingHandCursor);
        connect(choice, &QPushButton::clicked, dialog, [dialog, i] { dialog->finish(i); });
        dialog->content()->addWidget(choice);
    }
    dialog->open();
    std::optional<int> picked = co_await dialog->answer<int>();
    // The range is checked before the number is used as an index; a number past the extra choice
    // counts as no choice.
    if (!picked || *picked < 0 || *picked > int(riders.size()))
        co_return std::nullopt;
    if (*picked == int(riders.size()))
        co_return QString();
    // Reads the local copy of the riders. Nothing after the wait touches the page, so this method
    // needs no guard of its own and leaves that test to move().
    co_return str(riders[size_t(*picked)], "xid");
}

// Asks first and sends last: the server hears of the move in one request after all the answers are
// in, so leaving any question unanswered changes nothing. "at_branch" and "returned" need no
// questions and send the status alone.
QCoro::Task<void> ParcelsScreen::move(Json parcel, QString status) {
    QPointer<ParcelsScreen> guard(this);
    try {
        Json body = Json::object();
        body["status"] = status.toStdString();
        if (status == QLatin1String("out_for_delivery")) {
            std::optional<QString> rider = co_await askRider();
            if (!guard || !rider)
                co_return;
            // A listed rider is sent by xid. An empty text stands for someone else, whose name is
            // then asked for and sent as "rider_name", so the body holds one of the two keys and
            // not both.
            if (!rider->isEmpty()) {
                body["rider_xid"] = rider->toStdString();
            } else {
                const QString title = QStringLiteral("Rider");
                const QList<tools::FormFieldSpec> fields = {
                    {QStringLiteral("name"), QStringLiteral("Rider name"), {}}};
                std::optional<Json> answer = co_await tools::askForm(guard, title, fields);
                if (!guard || !answer)
                    co_return;
                body["rider_name"] = (*answer)["name"];
            }
        } else if (status == QLatin1String("delivered")) {
            const QString title = QStringLiteral("Delivered");
            const QString next = QStringLiteral("Next");
            // The receiver's name is filled in beforehand, to be changed if another person takes
            // the parcel.
            const QList<tools::FormFieldSpec> fields = {{QStringLiteral("to"),
                                                         QStringLiteral("Received by"),
                                                         str(parcel, "receiver_name")}};
            std::optional<Json> answer = co_await tools::askForm(guard, title, fields, next);
            if (!guard || !answer)
                co_return;
            body["delivered_to"] = (*answer)["to"];
            const double price = num(parcel, "price");
            const double cod = num(parcel, "cod_amount");
            // The fee is collected at the door only if the receiver pays it, it is not yet paid
            // and it is above zero. Cash on delivery is judged apart from it.
            const bool feeDue = str(parcel, "paid_by") == QLatin1String("receiver") &&
                                member(parcel, "fee_paid") != Json(true) && price > 0;
            if (feeDue || cod > 0) {
                QStringList parts;
                if (feeDue)
                    parts << QStringLiteral("Fee ") + moneyText(price);
                if (cod > 0)
                    parts << QStringLiteral("Cash on delivery ") + moneyText(cod);
                const QString button = QStringLiteral("Collected");
                const QString title = parts.join(QStringLiteral(" + "));
                // Adds up what is due now. A fee of 50 still owed with 200 cash on delivery
                // expects 250; with the fee already paid it expects 200. If neither is due, the
                // payment question is skipped.
                const double expected = (feeDue ? price : 0) + cod;
                std::optional<Json> payment =
                    co_await tools::askPayment(guard, modes(), expected, title, button);
                if (!guard || !payment)
                    co_return;
                // The payment mode belongs to the fee and is sent only when one was due, while the
                // cash on delivery is reported with a flag of its own.
                if (feeDue)
                    body["payment_mode_xid"] = (*payment)["mode_xid"];
                if (cod > 0)
                    body["cod_collected"] = true;
            }
        }
        if (!guard)
            co_return;
        const QString path =
            QStringLiteral("parcels/") + str(parcel, "xid") + QStringLiteral("/move");
        std::optional<Json> reply = co_await tools::toolCall(guard, path, body);
        if (!guard || !reply)
            co_return;
        const Json moved = member(*reply, "parcel");
        // Prefers the name in the reply; without one the message shows the raw key, such as
        // "at_branch".
        const QString word = present(moved, "status_name") ? str(moved, "status_name") : status;
        tools::toast(guard,
                     QStringLiteral("Parcel ") + str(parcel, "code") + QStringLiteral(": ") + word);
        load();
    } catch (const std::exception& e) {
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

// The address is passed twice, inside the message and by itself, so that the helper need not pick
// it out of the text.
QCoro::Task<void> ParcelsScreen::share(Json parcel) {
    QPointer<ParcelsScreen> guard(this);
    const QString address = str(parcel, "track_url");
    const QString text = QStringLiteral("Parcel ") + str(parcel, "code") +
                         QStringLiteral(" from ") + str(parcel, "sender_name") +
                         QStringLiteral(" to ") + str(parcel, "receiver_name") +
                         QStringLiteral(". Track it: ") + address;
    co_await tools::shareLinkMessage(guard, text, address);
}

QCoro::Task<void> ParcelsScreen::book() {
    QPointer<ParcelsScreen> guard(this);
    try {
        // The form gets the setup as it is now. Its answer is the booked parcel, or nothing if no
        // booking was made, in which case the list is left alone.
        auto* form = new BookForm(this, m_setup);
        std::optional<Json> parcel = co_await form->booked();
        if (!guard || !parcel)
            co_return;
        // Not awaited, so the sheet for the new parcel opens without waiting for the list. It uses
        // the parcel from the form, which may not be in m_parcels yet.
        load();
        actions(*parcel);
    } catch (const std::exception& e) {
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}
