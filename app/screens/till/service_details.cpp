/*
 * Lets the cashier attach a customer, a table and a server to a sale, and prints what is still
 * pending for the kitchen. The three pickers fill a sheet, suspend until it is answered, then
 * write into whichever sale is active at that moment. A sheet answers with text, so customers and
 * staff travel as JSON text and are parsed on return. No answer leaves the sale alone, while an
 * empty table name or an empty staff object clears that field. The kitchen ticket instead holds on
 * to the sale it started with. After a wait the screen may be gone, so that is checked before its
 * members are used.
 */
#include "screens/till/service_details.h"

#include "core/money.h"
#include "core/receipts/printer.h"
#include "core/session/session.h"
#include "screens/till/adding.h"
#include "screens/till/till_screen.h"
#include "ui/chips.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/list_row.h"
#include "ui/popup.h"
#include "ui/record_list.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace till {

namespace {

// Turns a loosely typed boot value into display text. Strings come out without their JSON quotes,
// null (which callers pass for a missing member) becomes empty, and anything else is its JSON
// form, so a table named with the number 12 reads "12".
QString textForm(const Json& v) {
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_null())
        return QString();
    return QString::fromStdString(v.dump());
}

// Keeps just the two members the till stores about a server. Both keys are written even when the
// source lacks them (as null), because pickServer reads them with [] on a const object, which
// needs the key to exist. The entry must be an object, since value() throws on other kinds.
Json staffRecord(const Json& entry) {
    Json record = Json::object();
    record["xid"] = entry.value("xid", Json());
    record["name"] = entry.value("name", Json());
    return record;
}

// Called while a row is being filled, so a failure to get the symbol costs only the symbol and not
// the row.
QString symbolText() {
    try {
        return Session::I().symbol();
    } catch (const std::exception&) {
        return QString();
    }
}

constexpr int kCustomerRowHeight = 56;

}  // namespace

// The debt is appended only when it is above zero; a customer who owes nothing or is in credit
// shows the phone alone.
QString customerLine(const Json& customer, const QString& symbol) {
    QString line = textOf(customer, "phone");
    const double due = numberOf(customer, "due");
    if (due > 0)
        line += QStringLiteral(" · owes ") + money(due, symbol);
    return line;
}

// Puts the signed-in person first, then the staff in their given order. That person is usually in
// the staff list too, so the entry with the same xid is dropped: me "a" with staff "a", "b" gives
// "a", "b". If "me" or "staff" is missing or of the wrong kind, that part adds nobody.
QList<Json> staffFrom(const Json& boot) {
    QList<Json> people;
    Json meXid;
    const auto me = boot.find("me");
    if (me != boot.end() && me->is_object()) {
        meXid = me->value("xid", Json());
        people.append(staffRecord(*me));
    }
    const auto staff = boot.find("staff");
    if (staff != boot.end() && staff->is_array()) {
        for (const Json& entry : *staff) {
            if (!entry.is_object())
                continue;
            if (!people.isEmpty() && me != boot.end() && entry.value("xid", Json()) == meXid)
                continue;
            people.append(staffRecord(entry));
        }
    }
    return people;
}

// A missing or non-array "tables" gives an empty list, which makes pickTable show its hint in
// place of the chips. Entries that are not objects are skipped.
QStringList tableNames(const Json& boot) {
    QStringList names;
    const auto tables = boot.find("tables");
    if (tables == boot.end() || !tables->is_array())
        return names;
    for (const Json& t : *tables)
        if (t.is_object())
            names << textForm(t.value("name", Json()));
    return names;
}

// The picker keeps a reference to the database and a pointer to the sheet, so both must outlive
// it. m_rows is the link between its parts: load() replaces it, the list's second callback shows
// it by index, and a click sends the chosen row to the sheet as JSON text.
CustomerPicker::CustomerPicker(db::Database& database, ui::Sheet* sheet)
    : QWidget(sheet->panel()), m_db(database), m_sheet(sheet) {
    setObjectName(QStringLiteral("customerPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(8);
    auto* field = new ui::TextField(this);
    field->setLeadingIcon(QStringLiteral("magnify"));
    field->setHint(QStringLiteral("Name or phone"));
    m_search = field->lineEdit();
    m_search->setObjectName(QStringLiteral("customerSearch"));
    column->addWidget(field);
    m_list = new ui::RecordList(
        kCustomerRowHeight,
        [this](QWidget* parent) -> QWidget* {
            auto* row = new ui::ListRow(parent);
            connect(row, &ui::ListRow::clicked, this, [this, row] {
                const int i = row->property("index").toInt();
                // The index is read at click time because the second callback rewrites it whenever
                // the widget is given another row. The range check covers a widget still carrying
                // an index from a longer result, for example 7 after the search has narrowed to 3
                // rows.
                if (i >= 0 && i < int(m_rows.size()))
                    m_sheet->finish(QString::fromStdString(m_rows[size_t(i)].dump()));
            });
            return row;
        },
        [this](QWidget* widget, int index) {
            auto* row = static_cast<ui::ListRow*>(widget);
            const Json& c = m_rows[size_t(index)];
            row->setProperty("index", index);
            row->setTitle(textOf(c, "name"));
            row->setSubtitle(customerLine(c, symbolText()));
        },
        this);
    m_list->setObjectName(QStringLiteral("customerList"));
    column->addWidget(m_list, 1);
    connect(m_search, &QLineEdit::textChanged, this, [this] { load(); });
    // The first fill, with the search field still empty. It has to come after m_search and m_list
    // are set, as load() uses both.
    load();
}

// Runs on every change of the search text. If the query throws, m_rows is not assigned and the
// count is not touched, so the previous result stays listed and the two still agree.
void CustomerPicker::load() {
    try {
        m_rows = customers::matching(m_db, m_search->text());
    } catch (const std::exception& e) {
        qWarning("loading the customers failed: %s", e.what());
        return;
    }
    // The rows are replaced before the count is set, because the list's callback indexes m_rows
    // and must not be given an index beyond it.
    m_list->setCount(int(m_rows.size()));
}

}  // namespace till

// ---- The pickers and the kitchen ticket ----

QCoro::Task<void> TillScreen::pickCustomer() {
    try {
        QPointer<TillScreen> self(this);
        db::Database& database = LocalDb::open();
        // No sheet is opened over a till that is not on screen.
        if (!self || !isVisible())
            co_return;
        auto* sheet = new ui::Sheet(this);
        sheet->setObjectName(QStringLiteral("customerSheet"));
        sheet->setFullHeight(true);
        auto* picker = new till::CustomerPicker(database, sheet);
        picker->setFixedHeight(qRound(window()->height() * 0.75));
        sheet->content()->addWidget(picker);
        sheet->open();
        picker->searchField()->setFocus();
        const std::optional<QString> answer = co_await sheet->answer<QString>();
        if (!self || !answer)
            co_return;
        // Parsed before setState, so text that cannot be read ends in the catch below with the
        // sale unchanged.
        Json row = Json::parse(answer->toStdString());
        setState([&] { m_sales.active().setCustomer(std::move(row)); });
    } catch (const std::exception& e) {
        qWarning("choosing a customer failed: %s", e.what());
    }
}

// The sheet's answer has three meanings: none means it was closed without a choice, an empty
// string means no table, and any other text is the table's name, whether from a chip or typed.
QCoro::Task<void> TillScreen::pickTable() {
    try {
        QPointer<TillScreen> self(this);
        const QStringList tables = till::tableNames(Session::I().boot());
        QStringList taken;
        // Only the other open sales count as taking a table, so the active sale's own table is
        // shown as checked and not as "(open)".
        for (int i = 0; i < m_sales.count(); ++i) {
            const Ticket& t = *m_sales.tickets().at(i);
            if (i != m_sales.activeIndex() && t.table())
                taken << *t.table();
        }
        const std::optional<QString> current = m_sales.active().table();

        auto* sheet = new ui::Sheet(this, QStringLiteral("Which table?"));
        sheet->setObjectName(QStringLiteral("tableSheet"));
        auto* body = new QWidget(sheet->panel());
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(24, 8, 24, 0);
        column->setSpacing(12);
        if (!tables.isEmpty()) {
            auto* chips = new QWidget(body);
            chips->setObjectName(QStringLiteral("tableChips"));
            auto* flow = new ui::FlowLayout(chips);
            flow->setContentsMargins(0, 0, 0, 0);
            for (int i = 0; i < tables.size(); ++i) {
                const QString name = tables.at(i);
                auto* chip = new ui::ChoiceChip(
                    taken.contains(name) ? name + QStringLiteral(" (open)") : name, chips);
                chip->setObjectName(QStringLiteral("table%1").arg(i));
                chip->setChecked(current && *current == name);
                // Answers with the bare name; the "(open)" suffix belongs to the chip's label only
                // and would otherwise become part of the table's name.
                connect(chip, &QPushButton::clicked, sheet, [sheet, name] { sheet->finish(name); });
                flow->addWidget(chip);
            }
            column->addWidget(chips);
        } else {
            auto* hint = new QLabel(QStringLiteral("Add your tables on the website (Restaurant > "
                                                   "Tables), or type a name here."),
                                    body);
            hint->setTextFormat(Qt::PlainText);
            hint->setObjectName(QStringLiteral("noTables"));
            hint->setWordWrap(true);
            ui::setRole(hint, ui::TextRole::Muted);
            column->addWidget(hint);
        }
        auto* typed = new QHBoxLayout;
        auto* field = new ui::TextField(body);
        field->setLabel(QStringLiteral("Or type: table, room, name"));
        QLineEdit* edit = field->lineEdit();
        edit->setObjectName(QStringLiteral("tableName"));
        auto* use = new QPushButton(QStringLiteral("Use"), body);
        use->setObjectName(QStringLiteral("useTable"));
        typed->addWidget(field, 1);
        typed->addWidget(use, 0, Qt::AlignBottom);
        column->addLayout(typed);
        // Typed names are trimmed so that " T1 " matches an open sale at "T1" in the comparison
        // after the answer.
        connect(use, &QPushButton::clicked, sheet,
                [sheet, edit] { sheet->finish(edit->text().trimmed()); });
        connect(edit, &QLineEdit::returnPressed, sheet,
                [sheet, edit] { sheet->finish(edit->text().trimmed()); });
        if (current) {
            auto* none = new QPushButton(QStringLiteral("No table (takeaway)"), body);
            none->setObjectName(QStringLiteral("noTable"));
            ui::setRole(none, ui::ButtonRole::Outlined);
            connect(none, &QPushButton::clicked, sheet, [sheet] { sheet->finish(QString()); });
            column->addWidget(none);
        }
        sheet->content()->addWidget(body);
        sheet->open();
        const std::optional<QString> answer = co_await sheet->answer<QString>();
        if (!self || !answer)
            co_return;
        bool switched = false;
        if (!answer->isEmpty()) {
            // The sales are searched again here and not through the list built for the chips,
            // since a typed name never passed through a chip and the sales may have changed during
            // the wait. With "T1" held by sale 0 while sale 1 is active, sale 0 becomes active and
            // the return skips setTable, so sale 1 keeps what it had.
            setState([&] {
                // Taken by another open sale: that sale's bill comes forward.
                for (int i = 0; i < m_sales.count(); ++i) {
                    const Ticket& t = *m_sales.tickets().at(i);
                    if (i != m_sales.activeIndex() && t.table() && *t.table() == *answer) {
                        m_sales.setActive(i);
                        switched = true;
                        return;
                    }
                }
                m_sales.active().setTable(*answer);
            });
        } else {
            setState([&] { m_sales.active().setTable(std::nullopt); });
        }
        if (switched)
            snack(*answer + QStringLiteral(" already has an open bill."));
    } catch (const std::exception& e) {
        qWarning("choosing a table failed: %s", e.what());
    }
}

// Offers the people from staffFrom, plus "Nobody" when a server is already set. The current server
// is recognised by xid, so a changed name still shows as checked.
QCoro::Task<void> TillScreen::pickServer() {
    try {
        QPointer<TillScreen> self(this);
        const QList<Json> people = till::staffFrom(Session::I().boot());
        const std::optional<Json> current = m_sales.active().servedBy();
        auto* sheet = new ui::Sheet(this, QStringLiteral("Who served this customer?"));
        sheet->setObjectName(QStringLiteral("servedBySheet"));
        const auto entry = [sheet](const QString& name, const QString& text, bool checked) {
            auto* b = new QPushButton(text, sheet->panel());
            b->setObjectName(name);
            b->setProperty("ui", QStringLiteral("list-row"));
            b->setProperty("selected", checked);
            b->setCursor(Qt::PointingHandCursor);
            if (checked)
                b->setIcon(ui::icon(QStringLiteral("check")));
            sheet->content()->addWidget(b);
            return b;
        };
        for (int i = 0; i < people.size(); ++i) {
            const Json& person = people.at(i);
            const bool checked = current && current->value("xid", Json()) == person["xid"];
            QPushButton* b =
                entry(QStringLiteral("person%1").arg(i), till::textForm(person["name"]), checked);
            const QString record = QString::fromStdString(person.dump());
            connect(b, &QPushButton::clicked, sheet, [sheet, record] { sheet->finish(record); });
        }
        if (current) {
            QPushButton* nobody = entry(QStringLiteral("nobody"), QStringLiteral("Nobody"), false);
            // An empty object stands for nobody, as distinct from closing the sheet, which gives
            // no answer at all.
            connect(nobody, &QPushButton::clicked, sheet,
                    [sheet] { sheet->finish(QStringLiteral("{}")); });
        }
        sheet->open();
        const std::optional<QString> answer = co_await sheet->answer<QString>();
        if (!self || !answer)
            co_return;
        Json record = Json::parse(answer->toStdString());
        setState([&] {
            // A real person is never empty here: staffRecord writes two keys, and a record with
            // null values still counts as having members.
            if (record.empty())
                m_sales.active().setServedBy(std::nullopt);
            else
                m_sales.active().setServedBy(std::move(record));
        });
    } catch (const std::exception& e) {
        qWarning("choosing who served failed: %s", e.what());
    }
}

QCoro::Task<void> TillScreen::sendToKitchen() {
    try {
        QPointer<TillScreen> self(this);
        // The shared pointer keeps this sale alive through the printing, so the quantities are
        // recorded on it even if the cashier moves to another sale meanwhile.
        const till::OpenSales::TicketPtr sale = m_sales.activePtr();
        const QList<KitchenPending> pending = sale->kitchenPending();
        if (pending.isEmpty())
            co_return;
        const QString label = sale->table() ? *sale->table() : sale->label();
        QList<KitchenItem> items;
        for (const KitchenPending& p : pending)
            items.append({p.line.name(), p.qty});
        QString servedBy;
        if (sale->servedBy()) {
            servedBy = till::textForm(sale->servedBy()->value("name", Json()));
        }
        // Without a server, or with one who has no name, the ticket carries the cashier.
        if (servedBy.isEmpty())
            servedBy = Session::I().cashier();
        const std::optional<QString> failure =
            co_await ReceiptPrinter::printKitchen(items, label, servedBy);
        if (!self)
            co_return;
        // Nothing is recorded on a failed print, so the same items are still pending and can be
        // sent again.
        if (failure) {
            snack(*failure);
            co_return;
        }
        // What was worked out before printing is recorded: what was added meanwhile stays
        // pending.
        setState([&] {
            for (const KitchenPending& p : pending) {
                // Adds to the earlier amount instead of replacing it: with 2 already sent and 3
                // just printed, the record becomes 5. Two pending lines with the same xid add up
                // the same way.
                double& sent = sale->sentToKitchen()[p.line.xid()];
                sent += p.qty;
            }
        });
        snack(QString::fromLatin1(till::kSentToKitchen));
    } catch (const std::exception& e) {
        qWarning("sending to the kitchen failed: %s", e.what());
    }
}
