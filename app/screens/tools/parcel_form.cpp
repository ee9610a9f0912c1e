/*
 * Collects a parcel booking, shows its fee while the user types, and posts it to parcels/book. The
 * constructor takes rates, branches and payment modes from the setup and makes the text fields
 * through one helper, which files them in m_ctrl under short keys. Changes to the controls lead to
 * refresh(), which sets what is visible, the quote and the save button. A caller uses booked(),
 * which opens the sheet and waits; save() finishes the sheet with the parcel as JSON text, and
 * booked() parses it back.
 */
#include "screens/tools/parcel_form.h"

#include "core/session/session.h"
#include "screens/tools/tools_common.h"
#include "ui/chips.h"
#include "ui/spinner.h"
#include "ui/switch_row.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

using tools::Json;
using tools::member;
using tools::num;
using tools::numOf;
using tools::str;

namespace {

// Picks the on-screen keyboard for a field and, for Money, the currency prefix. These are hints
// and do not check what is typed, so save() still tests the amounts.
enum class Keys { Text, Phone, Whole, Decimal, Money };

// A labelled drop-down: the label above it, both in one column widget.
QWidget* dropDown(QWidget* parent, const QString& label, QComboBox* box) {
    auto* host = new QWidget(parent);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* title = new QLabel(label, host);
    title->setTextFormat(Qt::PlainText);
    ui::setRole(title, ui::TextRole::Small);
    // The boxes are made without a parent and get their owner here. Hiding the returned host hides
    // label and box together, which refresh() relies on for "Paid by".
    box->setParent(host);
    column->addWidget(title);
    column->addWidget(box);
    return host;
}

}  // namespace

// Rates and branches are filtered before any widget is made, because empty lists decide below
// which controls exist.
BookForm::BookForm(QWidget* owner, Json setup) {
    for (const Json& r : tools::listOf(setup, "rates")) {
        if (member(r, "active") == Json(true))
            m_rates.push_back(r);
    }
    for (const Json& b : tools::listOf(setup, "branches")) {
        // The branch marked current is left out: it is what the first row of "Going to" stands
        // for.
        if (member(b, "current") != Json(true))
            m_branches.push_back(b);
    }
    m_modes = tools::listOf(setup, "payment_modes");
    // The first mode and the first rate are the starting choices, matching the row each box shows
    // when it is filled.
    if (!m_modes.empty())
        m_mode = str(m_modes[0], "xid");
    if (!m_rates.empty())
        m_rate = str(m_rates[0], "xid");

    tools::ToolFormSheet scaffold(owner, QStringLiteral("Book a parcel"));
    m_sheet = scaffold.sheet();
    m_sheet->setObjectName(QStringLiteral("parcelForm"));
    setParent(scaffold.titleLabel()->parentWidget());
    scaffold.form()->addWidget(this);
    // A hidden widget that lives only as long as the sheet is open. save() ties its request to it,
    // so a reply that comes after closing is dropped even if the form still exists.
    m_callContext = new QWidget(this);
    m_callContext->hide();
    connect(m_sheet, &ui::Popup::closed, this, [this] { delete m_callContext; });

    const QString symbol = Session::I().symbol();
    // Makes one text field, hooks it to refresh() and files it under its key, the same key that
    // text() and save() use. It captures symbol by reference, so it must not outlive the
    // constructor.
    auto field = [this, &symbol](const char* key, const QString& label, Keys keys) {
        auto* f = new ui::TextField(this);
        f->setLabel(label);
        f->lineEdit()->setObjectName(QString::fromLatin1(key));
        switch (keys) {
            case Keys::Phone:
                f->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
                break;
            case Keys::Whole:
                f->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
                break;
            case Keys::Money:
                f->setPrefix(symbol + QLatin1Char(' '));
                f->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
                break;
            case Keys::Decimal:
                f->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
                break;
            case Keys::Text:
                break;
        }
        connect(f->lineEdit(), &QLineEdit::textChanged, this, [this] { refresh(); });
        m_ctrl.insert(QString::fromLatin1(key), f);
        return f;
    };
    auto pair = [](QWidget* left, QWidget* right) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(left, 1);
        row->addWidget(right, 1);
        return row;
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Made one after the other, in reading order (the arguments of one call may be evaluated
    // in any order).
    ui::TextField* senderName = field("sn", QStringLiteral("Sender name *"), Keys::Text);
    ui::TextField* senderPhone = field("sp", QStringLiteral("Sender phone *"), Keys::Phone);
    column->addLayout(pair(senderName, senderPhone));
    ui::TextField* receiverName = field("rn", QStringLiteral("Receiver name *"), Keys::Text);
    ui::TextField* receiverPhone = field("rp", QStringLiteral("Receiver phone *"), Keys::Phone);
    column->addLayout(pair(receiverName, receiverPhone));

    if (!m_branches.empty()) {
        auto* box = new QComboBox;
        box->setObjectName(QStringLiteral("goingTo"));
        // This row carries an invalid QVariant, which the handler below turns into an unset
        // m_branch; save() then sends no to_xid.
        box->addItem(QStringLiteral("Delivered from this branch"), QVariant());
        for (const Json& b : m_branches)
            box->addItem(str(b, "name"), str(b, "xid"));
        connect(box, &QComboBox::currentIndexChanged, this, [this, box](int) {
            const QVariant value = box->currentData();
            m_branch = value.isValid() ? std::optional(value.toString()) : std::nullopt;
            refresh();
        });
        column->addWidget(dropDown(this, QStringLiteral("Going to"), box));
    }

    m_doorRow = new ui::SwitchRow(QStringLiteral("Door delivery"), this);
    m_doorRow->setObjectName(QStringLiteral("door"));
    connect(m_doorRow, &ui::SwitchRow::toggled, this, [this](bool on) {
        m_door = on;
        refresh();
    });
    column->addWidget(m_doorRow);
    // The address field is made whether or not door delivery is on; refresh() hides it while the
    // switch is off, and text typed earlier stays in it.
    column->addWidget(field("addr", QStringLiteral("Delivery address *"), Keys::Text));
    column->addWidget(field("desc", QStringLiteral("What is inside *"), Keys::Text));
    ui::TextField* pieces = field("pcs", QStringLiteral("Pieces"), Keys::Whole);
    ui::TextField* weight = field("kg", QStringLiteral("Weight (kg)"), Keys::Decimal);
    column->addLayout(pair(pieces, weight));
    // Setting the text already fires refresh(), which returns early because the save button does
    // not exist yet.
    m_ctrl.value(QStringLiteral("pcs"))->lineEdit()->setText(QStringLiteral("1"));

    // With rates the fee follows from the chosen one and no "price" field is made; without them
    // m_rate stays unset and the fee is typed by hand.
    if (!m_rates.empty()) {
        auto* box = new QComboBox;
        box->setObjectName(QStringLiteral("priceList"));
        for (const Json& r : m_rates)
            box->addItem(
                str(r, "name") + QStringLiteral(" · ") + tools::moneyText(member(r, "base_price")),
                str(r, "xid"));
        connect(box, &QComboBox::currentIndexChanged, this, [this, box](int) {
            m_rate = box->currentData().toString();
            refresh();
        });
        column->addWidget(dropDown(this, QStringLiteral("Price list"), box));
    } else {
        column->addWidget(field("price", QStringLiteral("Delivery fee"), Keys::Money));
    }
    ui::TextField* cod = field("cod", QStringLiteral("Cash on delivery (optional)"), Keys::Money);
    ui::TextField* value = field("value", QStringLiteral("Declared value"), Keys::Money);
    column->addLayout(pair(cod, value));

    m_payerButtons = new ui::SegmentedButton(this);
    m_payerButtons->setObjectName(QStringLiteral("payer"));
    m_payerButtons->addSegment(QStringLiteral("Sender pays now"), QStringLiteral("sender"));
    m_payerButtons->addSegment(QStringLiteral("Receiver pays"), QStringLiteral("receiver"));
    m_payerButtons->setSelected(m_payer);
    connect(m_payerButtons, &ui::SegmentedButton::changed, this, [this](const QVariant& value) {
        m_payer = value.toString();
        refresh();
    });
    column->addWidget(m_payerButtons, 0, Qt::AlignLeft);

    if (!m_modes.empty()) {
        auto* box = new QComboBox;
        box->setObjectName(QStringLiteral("paidBy"));
        for (const Json& mode : m_modes)
            box->addItem(str(mode, "name"), str(mode, "xid"));
        connect(box, &QComboBox::currentIndexChanged, this, [this, box](int) {
            m_mode = box->currentData().toString();
            refresh();
        });
        // Keeps the host from dropDown(), not the combo box, so that the label disappears with it.
        // Without payment modes it stays null.
        m_modeBox = dropDown(this, QStringLiteral("Paid by"), box);
        column->addWidget(m_modeBox);
    }

    m_quote = new QLabel(this);
    m_quote->setTextFormat(Qt::PlainText);
    m_quote->setObjectName(QStringLiteral("quote"));
    ui::setRole(m_quote, ui::TextRole::Title);
    column->addWidget(m_quote);

    // Once this pointer is set, refresh() does its full work, so the widgets it uses have to be
    // made above. The label is empty because refresh() sets it.
    m_saveButton = new ui::BusyButton(QString(), this);
    m_saveButton->setObjectName(QStringLiteral("save"));
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    column->addWidget(m_saveButton);
    refresh();
    m_ctrl.value(QStringLiteral("sn"))->lineEdit()->setFocus();
}

// Answers the booked parcel, or nothing when the sheet is gone or ends without an answer. The
// sheet is held in a local pointer and no member is used after the wait, as the form is a child of
// the sheet and may be destroyed with it.
QCoro::Task<std::optional<Json>> BookForm::booked() {
    QPointer<ui::Sheet> sheet(m_sheet);
    if (!sheet)
        co_return std::nullopt;
    sheet->open();
    // The parcel travels as its JSON text, which keeps its members in order.
    std::optional<QString> answer = co_await sheet->answer<QString>();
    if (!answer)
        co_return std::nullopt;
    co_return Json::parse(answer->toStdString());
}

// An unknown key gives an empty text, not a crash. That matters for "price", which quote() and
// save() ask for though the field is made only when there are no rates.
QString BookForm::text(const char* key) const {
    ui::TextField* f = m_ctrl.value(QString::fromLatin1(key));
    return f ? f->text() : QString();
}

// A JSON null means that no rate applies, and quote() takes it as the sign to use the typed fee.
Json BookForm::rate() const {
    for (const Json& r : m_rates) {
        if (m_rate && str(r, "xid") == *m_rate)
            return r;
    }
    return nullptr;
}

// Gives the delivery fee first and the cash-on-delivery fee second.
std::pair<double, double> BookForm::quote() const {
    const Json chosen = rate();
    // A fee typed by hand carries no cash-on-delivery fee, since the percentage belongs to a rate.
    if (chosen.is_null())
        return {numOf(text("price")), 0.0};
    // A weight within the included one costs the base price alone, because the max() below stops
    // the difference at 0.
    const double kg = numOf(text("kg"));
    // The difference is freed of floating-point noise before it is rounded up: 2.2 kg on
    // 1.2 included is one extra kilogram.
    const double extra = tools::wholeUp(std::max(0.0, kg - num(chosen, "included_kg")));
    // With a base price of 20, 5 kg included and 2 per kg, a parcel of 7.3 kg is 2.3 kg over,
    // charged as 3, so the fee is 20 + 3 * 2 = 26.
    const double fee = num(chosen, "base_price") + extra * num(chosen, "per_kg");
    // Rounded to two decimals by way of text and back: 45.50 to collect at 1.5 percent is 0.6825,
    // which becomes 0.68.
    const double codFee =
        tools::twoDecimals(numOf(text("cod")) * num(chosen, "cod_fee_percent") / 100).toDouble();
    return {fee, codFee};
}

// Redraws from the members and the field texts and changes neither, so it can be called after any
// change, in any order.
void BookForm::refresh() {
    // Filling the fields while the form is being built redraws nothing yet.
    if (!m_saveButton)
        return;
    m_ctrl.value(QStringLiteral("addr"))->setVisible(m_door);
    if (m_modeBox)
        m_modeBox->setVisible(m_payer == QLatin1String("sender"));
    // The quote is for the screen: save() sends the rate's xid and the weight, not the fee worked
    // out here. Only a fee typed by hand is sent as a price.
    const auto [fee, codFee] = quote();
    QString line = QStringLiteral("Fee ") + tools::moneyText(fee);
    if (codFee > 0)
        line += QStringLiteral(" · COD fee ") + tools::moneyText(codFee);
    m_quote->setText(line);
    // The button follows m_saving, so save() has just to set the flag and call refresh().
    m_saveButton->setBusy(m_saving);
    m_saveButton->setLabel(m_saving                 ? QStringLiteral("Booking...")
                           : Session::I().inGhana() ? QStringLiteral("Book and send SMS")
                                                    : QStringLiteral("Book parcel"));
}

// Two things can vanish during the request: the form, watched by guard, and the open sheet,
// watched through m_callContext. The input checks come first and leave the form as it was.
QCoro::Task<void> BookForm::save() {
    QPointer<BookForm> guard(this);
    try {
        if (m_saving)
            co_return;
        // Texts are trimmed before the test, so a field holding only spaces counts as empty.
        for (const char* key : {"sn", "sp", "rn", "rp", "desc"}) {
            if (text(key).trimmed().isEmpty()) {
                tools::toast(this, QStringLiteral("Fill in sender, receiver and what is inside."));
                co_return;
            }
        }
        // A parcel for the door needs a door to go to.
        if (m_door && text("addr").trimmed().isEmpty()) {
            tools::toast(this, QStringLiteral("Enter the delivery address."));
            co_return;
        }
        // "Pieces" is not among these because it has its own fallback further down.
        if (const auto unreadable =
                tools::unreadableAmount({{QStringLiteral("Weight (kg)"), text("kg")},
                                         {QStringLiteral("Declared value"), text("value")},
                                         {QStringLiteral("Delivery fee"), text("price")},
                                         {QStringLiteral("Cash on delivery"), text("cod")}})) {
            tools::toast(this, *unreadable);
            co_return;
        }
        // Set before the first wait, so a second click finds the flag and returns.
        m_saving = true;
        refresh();
        const bool ghana = Session::I().inGhana();
        auto trimmed = [this](const char* key) { return text(key).trimmed().toStdString(); };
        Json body = Json::object();
        body["sender_name"] = trimmed("sn");
        body["sender_phone"] = trimmed("sp");
        body["receiver_name"] = trimmed("rn");
        body["receiver_phone"] = trimmed("rp");
        if (m_branch)
            body["to_xid"] = m_branch->toStdString();
        body["door_delivery"] = m_door;
        // Sent only for door delivery, so an address left in the hidden field does not travel with
        // the parcel.
        if (m_door)
            body["receiver_address"] = trimmed("addr");
        body["description"] = trimmed("desc");
        // Text that is not a whole number counts as one piece: "3" sends 3, while an empty field
        // or "2.5" sends 1.
        bool whole = false;
        const qint64 pieces = text("pcs").trimmed().toLongLong(&whole);
        body["pieces"] = whole ? pieces : qint64(1);
        body["weight_kg"] = numOf(text("kg"));
        body["declared_value"] = numOf(text("value"));
        // Either the rate or a price goes out, never both, in line with the control that was made.
        if (m_rate)
            body["rate_xid"] = m_rate->toStdString();
        else
            body["price"] = numOf(text("price"));
        body["paid_by"] = m_payer.toStdString();
        // When the receiver pays, the key is left out; when the sender pays and the shop has no
        // modes, it is sent as null.
        if (m_payer == QLatin1String("sender"))
            body["payment_mode_xid"] = m_mode ? Json(m_mode->toStdString()) : Json(nullptr);
        body["cod_amount"] = numOf(text("cod"));
        body["send_sms"] = ghana;
        const QString path = QStringLiteral("parcels/book");
        QPointer<QWidget> context(m_callContext);
        std::optional<Json> reply = co_await tools::toolCall(context, path, body);
        // Without the context the sheet has been closed, and the reply is passed over with no
        // message, even if the form is still there.
        if (!guard || !context)
            co_return;
        // The button is restored before the reply is looked at, so after a failed call the form is
        // ready for another try with its input kept.
        m_saving = false;
        refresh();
        if (!reply)
            co_return;
        const Json parcel = member(*reply, "parcel");
        QString done = QStringLiteral("Booked ") + str(parcel, "code") + QLatin1Char('.');
        if (ghana)
            done += QStringLiteral(" The receiver got an SMS with the tracking link.");
        tools::toast(this, done);
        if (!m_sheet)
            co_return;
        // The text made here is what booked() parses. A reply without a parcel object closes the
        // sheet through dismiss() instead, so no text is handed over.
        if (parcel.is_object())
            m_sheet->finish(QString::fromStdString(parcel.dump()));
        else
            m_sheet->dismiss();
    } catch (const std::exception& e) {
        // The form may be gone by the time the exception arrives, so the message is shown only
        // while guard still holds.
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}
