/*
 * Drives a return from lookup to refund. open() shows a modal view and starts lookup(), whose
 * reply fills m_order and m_items and is turned into widgets once by buildOrder(). After that the
 * clicks change only the state members (quantities, ticked serials, refund choice) and call
 * refresh(), which redraws everything from them. save() checks the choices, posts them and
 * finishes the dialog when the server accepts; a refusal or failure goes through refuse() and
 * leaves the choices in place for another try.
 */
#include "screens/checkout/returns.h"

#include "core/failures.h"
#include "core/money.h"
#include "core/net/api.h"
#include "core/session/session.h"
#include "core/utf8_text.h"
#include "screens/checkout/checkout_values.h"
#include "screens/shop_texts.h"
#include "ui/chips.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/kinetic.h"
#include "ui/popup.h"
#include "ui/spinner.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <exception>
#include <memory>

namespace {

using Json = ReturnDialog::Json;

constexpr int kContentWidth = 512;

using checkout::memberOf;

using checkout::textAt;

// Reads a number without throwing: a missing member, a value of another type (the string "12.5",
// say) or a non-finite number all give 0. Callers rely on this, since 0 means nothing returnable
// or nothing to refund.
double numberAt(const Json& map, const char* key) {
    const Json* v = memberOf(map, key);
    if (!v || !v->is_number())
        return 0;
    const double d = v->get<double>();
    return std::isfinite(d) ? d : 0;
}

using shop::symbolText;

using checkout::failureText;

using checkout::label;

QPushButton* stepButton(QWidget* parent, const char* name, const char* iconName,
                        const QColor& color) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    ui::setRole(b, ui::ButtonRole::Icon);
    b->setIcon(ui::icon(QString::fromLatin1(iconName), color));
    b->setIconSize(QSize(ui::kIconSize, ui::kIconSize));
    b->setAccessibleName(QString::fromLatin1(name));
    return b;
}

}  // namespace

// Gives true only when save() finished the dialog with true; a dialog that ends without an answer
// gives false, as does a null owner, for which no dialog is made.
QCoro::Task<bool> ReturnDialog::open(QWidget* owner, QString invoice) {
    if (!owner)
        co_return false;
    auto* dialog = new ui::Dialog(owner, QString());
    dialog->setObjectName(QStringLiteral("returnDialogPopup"));
    // As wide as a line's name and its count need, narrower only where the window is.
    dialog->setContentWidth(kContentWidth - 48);
    // The answer is taken before the dialog opens and the lookup starts, so it is in place before
    // anything can finish the dialog.
    ui::Answer<bool> answer = dialog->answer<bool>();
    auto* view = new ReturnDialog(dialog, std::move(invoice));
    dialog->content()->addWidget(view);
    dialog->open();
    // The lookup is not awaited here: it runs on its own while this coroutine waits for the
    // answer, so the cashier sees the spinner and can cancel before the server replies.
    view->lookup();
    const std::optional<bool> saved = co_await answer;
    co_return saved.value_or(false);
}

ReturnDialog::ReturnDialog(ui::Dialog* dialog, QString invoice)
    : QWidget(dialog->panel()), m_dialog(dialog), m_invoice(std::move(invoice)) {
    setObjectName(QStringLiteral("returnDialog"));

    // Preselects the first mode of type cash, else the first mode of the list. With no modes at
    // all m_refundMode stays an empty object, and save() then sends a null payment_mode_id.
    const Json modes = refundModes();
    for (const Json& mode : modes) {
        if (textAt(mode, "mode_type") == QLatin1String("cash")) {
            m_refundMode = mode;
            break;
        }
    }
    if (m_refundMode.empty() && !modes.empty())
        m_refundMode = modes.front();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_spinner = new ui::Spinner(this, 32);
    m_spinner->setObjectName(QStringLiteral("lookingUp"));
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_lookupError = label(this, "lookupError");
    ui::setRole(m_lookupError, ui::TextRole::Error);
    column->addWidget(m_lookupError);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("order"));
    ui::enableDragScroll(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll, 1);

    m_cancel = m_dialog->addButton(utf8Text("Cancel"), ui::ButtonRole::Text, std::nullopt);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_refundButton = m_dialog->addButton(QString(), ui::ButtonRole::Filled, std::nullopt);
    m_refundButton->setObjectName(QStringLiteral("refund"));
    // The refund button sends the return; only the server's answer closes the dialog.
    m_refundButton->disconnect(m_dialog);
    connect(m_refundButton, &QPushButton::clicked, this, [this] { save(); });
    // The first refresh runs before any order exists. The row and chip lists are empty and
    // m_storeCredit, m_saveError and m_reason are null until buildOrder(), which is why later code
    // tests those pointers.
    refresh();
}

// Called for the default choice, for building the chips and on each refresh. A session that throws
// is logged and treated as having no modes, so the dialog still opens. The session's order is
// kept, which lets chip i stand for mode i.
Json ReturnDialog::refundModes() {
    Json out = Json::array();
    Json modes = Json::array();
    try {
        modes = Session::I().paymentModes();
    } catch (...) {
        logLetGo("reading the payment modes");
    }
    for (const Json& mode : modes) {
        if (mode.is_object() && textAt(mode, "mode_type") != QLatin1String("momo"))
            out.push_back(mode);
    }
    return out;
}

double ReturnDialog::refund() const {
    double sum = 0;
    for (int i = 0; i < int(m_items.size()); ++i)
        sum += chosen(i) * numberAt(m_items[size_t(i)], "unit_refund");
    return round2(sum);
}

QString ReturnDialog::itemId(int index) const {
    return textAt(m_items[size_t(index)], "item_xid");
}

// Quantities are kept by item id, not by row, so rows with the same item_xid would share one
// count. An id not yet in the map reads as 0 and is not inserted.
int ReturnDialog::chosen(int index) const {
    return m_qty.value(itemId(index), 0);
}

// Stores the quantity as given; the limits of 0 and the returnable amount are checked by the plus
// and minus handlers before they call this.
void ReturnDialog::setChosen(int index, int quantity) {
    m_qty[itemId(index)] = quantity;
    refresh();
}

// Flips one serial: ticked if it was not, unticked if it was. The number ticked is not held to the
// quantity here; save() compares the two before sending.
void ReturnDialog::tick(int index, const QString& serial) {
    QStringList& picked = m_picked[itemId(index)];
    if (picked.contains(serial))
        picked.removeAll(serial);
    else
        picked.append(serial);
    refresh();
}

// ---- Lookup ----

QCoro::Task<void> ReturnDialog::lookup() {
    // The dialog can be closed while the request is under way. self turns null when the view is
    // destroyed, so it is tested after the await, on success and on failure alike, before any
    // member is touched.
    QPointer<ReturnDialog> self(this);
    try {
        Json body = Json::object();
        body["invoice"] = m_invoice.toStdString();
        const QString path = QStringLiteral("pos/return/lookup");
        const Json reply = co_await Session::I().api().postFor(this, path, body);
        const Json* order = memberOf(reply, "order");
        const Json* items = memberOf(reply, "items");
        if (!order || !order->is_object() || !items || !items->is_array())
            throw std::runtime_error(kUnreadableLookup);
        // The whole reply is checked before anything is stored, so an unreadable answer leaves
        // m_order empty and refresh() shows the error in place of the order.
        for (const Json& item : *items) {
            if (!item.is_object())
                throw std::runtime_error(kUnreadableLookup);
        }
        if (!self)
            co_return;
        m_order = *order;
        m_items.assign(items->begin(), items->end());
        // m_busy starts out true, which keeps save() from running until the lookup has ended. It
        // is cleared on both paths before the refresh below.
        m_busy = false;
        buildOrder();
    } catch (...) {
        const QString failure = failureText(std::current_exception());
        if (!self)
            co_return;
        m_error = failure;
        m_busy = false;
    }
    refresh();
    Q_EMIT lookedUp();
}

// Expects m_order and m_items to be filled. Row i is made from item i, and the click handlers keep
// that index, so the items must not be reordered or replaced while these rows exist.
void ReturnDialog::buildOrder() {
    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("orderContent"));
    m_orderLayout = new QVBoxLayout(content);
    m_orderLayout->setContentsMargins(0, 0, 8, 0);
    m_orderLayout->setSpacing(10);
    const QString symbol = symbolText();

    QLabel* sold = label(content, "orderLine",
                         textAt(*m_order, "customer") + utf8Text(" · sold ") +
                             money(numberAt(*m_order, "total"), symbol));
    ui::setRole(sold, ui::TextRole::Muted);
    // A long customer name takes a second line rather than widening the dialog.
    sold->setWordWrap(true);
    m_orderLayout->addWidget(sold);

    for (int i = 0; i < int(m_items.size()); ++i) {
        const Json& item = m_items[size_t(i)];
        ItemRow row;
        row.box = new QWidget(content);
        row.box->setObjectName(QStringLiteral("item%1").arg(i));
        auto* box = new QVBoxLayout(row.box);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(4);
        auto* line = new QHBoxLayout;
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        QLabel* name = label(row.box, "name", textAt(item, "name"));
        ui::setRole(name, ui::TextRole::Title);
        row.sold = label(row.box, "soldLine");
        ui::setRole(row.sold, ui::TextRole::Small);
        // With nothing left to return the row says so and shows no price. Its plus button stays
        // disabled too, because even a first unit would exceed the limit.
        if (numberAt(item, "returnable") > 0) {
            QString text = utf8Text("Sold ") + textAt(item, "sold");
            if (numberAt(item, "returned") > 0)
                text += utf8Text(", ") + textAt(item, "returned") + utf8Text(" returned");
            text +=
                utf8Text(" · ") + money(numberAt(item, "unit_refund"), symbol) + utf8Text(" each");
            row.sold->setText(text);
        } else {
            row.sold->setText(utf8Text("Already returned"));
        }
        words->addWidget(name);
        words->addWidget(row.sold);
        line->addLayout(words, 1);
        row.minus = stepButton(row.box, "minus", "minus", ui::kText);
        row.qty = label(row.box, "qty");
        row.qty->setWordWrap(false);
        row.qty->setMinimumWidth(28);
        row.qty->setAlignment(Qt::AlignCenter);
        row.plus = stepButton(row.box, "plus", "plus", ui::kBrand);
        line->addWidget(row.minus);
        line->addWidget(row.qty);
        line->addWidget(row.plus);
        box->addLayout(line);
        connect(row.minus, &QPushButton::clicked, this, [this, i] {
            if (chosen(i) > 0)
                setChosen(i, chosen(i) - 1);
        });
        // A step is taken only if the whole next unit fits: with 2.5 returnable, 1 goes to 2, but
        // 3 is more than 2.5, so the count stops at 2. refresh() applies the same test to enable
        // the button.
        connect(row.plus, &QPushButton::clicked, this, [this, i] {
            if (chosen(i) + 1 <= numberAt(m_items[size_t(i)], "returnable"))
                setChosen(i, chosen(i) + 1);
        });
        const Json* serials = memberOf(item, "serials");
        if (serials && serials->is_array() && !serials->empty()) {
            row.serialBox = new QWidget(row.box);
            row.serialBox->setObjectName(QStringLiteral("serials"));
            auto* flow = new ui::FlowLayout(row.serialBox, 6, 6);
            flow->setContentsMargins(0, 0, 0, 0);
            int n = 0;
            for (const Json& s : *serials) {
                // A serial that is not a JSON string is shown as its JSON text, so the number
                // 12345 becomes "12345". That text is also what is ticked, matched against the
                // chip and sent.
                const QString serial = s.is_string() ? QString::fromStdString(s.get<std::string>())
                                                     : QString::fromStdString(s.dump());
                auto* chip = new ui::FilterChip(serial, row.serialBox);
                chip->setObjectName(QStringLiteral("serial%1").arg(n++));
                connect(chip, &QPushButton::clicked, this, [this, i, serial] { tick(i, serial); });
                flow->addWidget(chip);
                row.serials.append(chip);
            }
            box->addWidget(row.serialBox);
        }
        m_orderLayout->addWidget(row.box);
        m_rows.append(row);
    }

    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    m_orderLayout->addWidget(divider);
    QLabel* heading = label(content, "refundHeading", utf8Text("Refund"));
    ui::setRole(heading, ui::TextRole::Title);
    m_orderLayout->addWidget(heading);

    auto* choices = new QWidget(content);
    choices->setObjectName(QStringLiteral("refundChoices"));
    auto* flow = new ui::FlowLayout(choices, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    const Json modes = refundModes();
    for (size_t i = 0; i < modes.size(); ++i) {
        const Json mode = modes[i];
        auto* chip = new ui::ChoiceChip(textAt(mode, "name"), choices);
        chip->setObjectName(QStringLiteral("mode%1").arg(i));
        // "cash" here means paid back through a payment mode, whatever that mode's own type;
        // m_refundMode says which one. The mode is copied into the handler, as the list it came
        // from is local.
        connect(chip, &QPushButton::clicked, this, [this, mode] {
            m_refundMethod = QStringLiteral("cash");
            m_refundMode = mode;
            refresh();
        });
        flow->addWidget(chip);
        m_modeChips.append(chip);
    }
    // Store credit needs a customer account. It is left out only when is_walk_in is the boolean
    // true; a missing or differently typed value still offers it.
    const Json* walkIn = memberOf(*m_order, "is_walk_in");
    if (!(walkIn && walkIn->is_boolean() && walkIn->get<bool>())) {
        m_storeCredit = new ui::ChoiceChip(utf8Text("Store credit"), choices);
        m_storeCredit->setObjectName(QStringLiteral("storeCredit"));
        connect(m_storeCredit, &QPushButton::clicked, this, [this] {
            m_refundMethod = QStringLiteral("store_credit");
            refresh();
        });
        flow->addWidget(m_storeCredit);
    }
    m_orderLayout->addWidget(choices);

    auto* reason = new ui::TextField(content);
    reason->setObjectName(QStringLiteral("reasonField"));
    reason->setLabel(utf8Text("Reason (optional)"));
    reason->setHint(utf8Text("Damaged, wrong size, changed mind…"));
    m_reason = reason->lineEdit();
    m_reason->setObjectName(QStringLiteral("reason"));
    m_orderLayout->addWidget(reason);
    m_saveError = label(content, "saveError");
    ui::setRole(m_saveError, ui::TextRole::Error);
    m_orderLayout->addWidget(m_saveError);
    m_orderLayout->addStretch(1);
    m_scroll->setWidget(content);
}

// Redraws the whole dialog from the state members and changes none of them, so it can be called
// after any change and before the order is built.
void ReturnDialog::refresh() {
    const QString number = m_order ? textAt(*m_order, "invoice_number") : QString();
    m_dialog->titleLabel()->setText(utf8Text("Return from ") +
                                    (number.isEmpty() ? m_invoice : number));
    m_dialog->titleLabel()->setVisible(true);

    const bool hasOrder = m_order.has_value();
    // Both error labels show the same m_error: the upper one while there is no order, the one at
    // the foot of the order afterwards.
    m_spinner->setVisible(!hasOrder && m_busy);
    m_lookupError->setVisible(!hasOrder && m_error.has_value());
    m_lookupError->setText(hasOrder ? QString() : m_error.value_or(QString()));
    m_scroll->setVisible(hasOrder);

    for (int i = 0; i < m_rows.size(); ++i) {
        const ItemRow& row = m_rows[i];
        const int qty = chosen(i);
        row.qty->setText(QString::number(qty));
        row.minus->setEnabled(qty > 0);
        row.plus->setEnabled(qty + 1 <= numberAt(m_items[size_t(i)], "returnable"));
        if (row.serialBox) {
            // Serials appear only once at least one unit is chosen. Going back to 0 hides the
            // chips but keeps their ticks, which reappear when the count rises again; save() skips
            // items at 0, so hidden ticks are not sent.
            row.serialBox->setVisible(qty > 0);
            const QStringList picked = m_picked.value(itemId(i));
            for (ui::FilterChip* chip : row.serials)
                chip->setChecked(picked.contains(chip->text()));
        }
    }
    // Chip i is compared with mode i of a freshly read list, which relies on the session giving
    // the same modes in the same order as when the chips were made. A mode without an xid is not
    // shown as selected.
    const Json modes = refundModes();
    const Json* selected = memberOf(m_refundMode, "xid");
    for (int i = 0; i < m_modeChips.size(); ++i) {
        const Json* xid = memberOf(modes[size_t(i)], "xid");
        m_modeChips[i]->setChecked(m_refundMethod == QLatin1String("cash") && selected && xid &&
                                   *selected == *xid);
    }
    if (m_storeCredit)
        m_storeCredit->setChecked(m_refundMethod == QLatin1String("store_credit"));
    if (m_saveError) {
        m_saveError->setVisible(m_error.has_value());
        m_saveError->setText(m_error.value_or(QString()));
    }

    m_cancel->setEnabled(!m_saving);
    m_refundButton->setVisible(hasOrder);
    const double amount = refund();
    // m_busy is also true during the lookup, but the button is hidden until there is an order, so
    // "Saving…" is seen only while a return is being sent.
    m_refundButton->setText(m_busy ? utf8Text("Saving…")
                                   : utf8Text("Refund ") + money(amount, symbolText()) +
                                         (m_refundMethod == QLatin1String("store_credit")
                                              ? utf8Text(" as credit")
                                              : QString()));
    m_refundButton->setEnabled(!m_busy && amount > 0);
    // While the return is sent, neither the barrier nor Escape closes the dialog: closed then,
    // the cashier could not tell whether the money was booked and might refund twice.
    m_dialog->setBarrierDismissible(!m_saving);
    // Queued so that it runs after the current changes, and after open() when the constructor's
    // refresh asked for it. The dialog may be closed or gone by then, hence both tests.
    QTimer::singleShot(0, m_dialog, [dialog = QPointer<ui::Dialog>(m_dialog)] {
        if (dialog && dialog->isOpen())
            dialog->setFullHeight(false);
    });
}

// ---- Processing ----

QCoro::Task<void> ReturnDialog::save() {
    // Stops a second click from posting the same return twice while the first is under way.
    if (m_busy)
        co_return;
    QPointer<ReturnDialog> self(this);
    Json items = Json::array();
    for (int i = 0; i < int(m_items.size()); ++i) {
        const int qty = chosen(i);
        if (qty <= 0)
            continue;
        Json entry = Json::object();
        // The id is sent as the JSON value the server gave, so a numeric id stays a number;
        // itemId() is its text form and serves only as the map key.
        const Json* xid = memberOf(m_items[size_t(i)], "item_xid");
        entry["item_xid"] = xid ? *xid : Json();
        entry["quantity"] = qty;
        const QStringList picked = m_picked.value(itemId(i));
        if (!picked.isEmpty()) {
            Json serials = Json::array();
            for (const QString& s : picked)
                serials.push_back(s.toStdString());
            entry["serials"] = std::move(serials);
        }
        items.push_back(std::move(entry));
    }
    if (items.empty()) {
        refuse(utf8Text(kChooseItems));
        co_return;
    }
    // An item that lists serials needs exactly as many ticks as units: 2 chosen with 1 or 3 ticked
    // is refused, naming the item. This happens before anything is sent.
    for (int i = 0; i < int(m_items.size()); ++i) {
        const int qty = chosen(i);
        const Json* serials = memberOf(m_items[size_t(i)], "serials");
        if (qty <= 0 || !serials || !serials->is_array() || serials->empty())
            continue;
        if (m_picked.value(itemId(i)).size() != qty) {
            refuse(utf8Text("Tick the IMEI / serial of each ") +
                   textAt(m_items[size_t(i)], "name") + utf8Text(" returned."));
            co_return;
        }
    }

    Json body = Json::object();
    body["invoice"] = m_invoice.toStdString();
    body["items"] = std::move(items);
    body["refund_method"] = m_refundMethod.toStdString();
    if (m_refundMethod == QLatin1String("cash")) {
        const Json* xid = memberOf(m_refundMode, "xid");
        body["payment_mode_id"] = xid ? *xid : Json();
    }
    const QString reason = m_reason ? m_reason->text().trimmed() : QString();
    if (!reason.isEmpty())
        body["reason"] = reason.toStdString();

    // The two flags differ: m_busy blocks another save, while m_saving also locks Cancel and
    // dismissal. They are set only after the checks, so a refused choice leaves the dialog usable,
    // and the refresh must follow them to take effect.
    m_busy = true;
    m_saving = true;
    m_error.reset();
    refresh();
    try {
        const QString path = QStringLiteral("pos/return/process");
        co_await Session::I().api().post(path, body);
        if (!self)
            co_return;
        // m_busy stays true on success, so a click arriving while the dialog closes cannot send
        // the return again. Nothing touches the view after finish().
        m_saving = false;
        m_dialog->finish(QVariant(true));
        co_return;
    } catch (...) {
        const QString failure = failureText(std::current_exception());
        if (!self)
            co_return;
        // Both flags are cleared before refuse(), whose refresh reads them to enable the buttons
        // again.
        m_busy = false;
        m_saving = false;
        refuse(failure);
    }
}

void ReturnDialog::refuse(const QString& message) {
    m_error = message;
    refresh();
    // The message sits at the foot of the order, which may be scrolled away from it: once the
    // order has laid out its new line (and the dialog grown), it is brought into view.
    QTimer::singleShot(0, this, [this] {
        // A later refresh may have cleared the error before this runs, and then there is nothing
        // to scroll to.
        if (!m_saveError || !m_saveError->isVisible())
            return;
        // Forces the pending layout now; otherwise the label could still have its old position and
        // the scroll would stop short.
        if (QWidget* content = m_scroll->widget(); content && content->layout())
            content->layout()->activate();
        m_scroll->ensureWidgetVisible(m_saveError, 0, 0);
    });
    // Sent for choices refused before the request as well as for failed requests, and before the
    // queued scroll has run.
    Q_EMIT saveFailed();
}
