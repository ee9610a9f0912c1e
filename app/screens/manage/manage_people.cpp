/*
 * Runs two pages. The customers page reads its rows from the local database in one synchronous
 * step and offers a phone call or a WhatsApp chat for each. The staff page fetches the staff and
 * then the devices from the server, and shows both in one list, where a row's index decides which
 * kind it is. Its two actions, setPin() and remove(), ask in a dialog, post to the server and then
 * call load() instead of editing the list themselves. Its coroutines hold a QPointer to the page
 * and test it after a wait, since the page may be gone by then.
 */
#include "screens/manage/manage_people.h"

#include "core/failures.h"
#include "core/money.h"
#include "core/net/api.h"
#include "core/phone.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "core/utf8_text.h"
#include "screens/manage/row_values.h"
#include "screens/shop_texts.h"
#include "ui/icons.h"
#include "ui/lazy_column.h"
#include "ui/list_row.h"
#include "ui/page_bar.h"
#include "ui/popup.h"
#include "ui/record_list.h"
#include "ui/snack_bar.h"
#include "ui/switch_row.h"
#include "ui/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

using manage::Json;
using manage::listOf;
using shop::symbolText;

constexpr int kCustomerRowHeight = 64;
constexpr int kAvatarSize = 40;
constexpr int kStaffRowHeight = 64;

// The button shows only an icon, so the tool tip also serves as its accessible name for screen
// readers.
QToolButton* iconButton(const char* name, const char* iconName, const char* toolTip,
                        QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("ui", QStringLiteral("icon"));
    b->setIcon(ui::icon(QString::fromLatin1(iconName), ui::kText));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(utf8Text(toolTip));
    b->setAccessibleName(utf8Text(toolTip));
    b->setCursor(Qt::PointingHandCursor);
    // The style sheet matches on the "ui" property, which was set after the button was made, so
    // the style has to be applied again.
    ui::repolish(b);
    return b;
}

// One customer in the list, with its two buttons. The page connects the buttons when it makes the
// row, and bindRow() fills in the customer.
class CustomerRow : public ui::ListRow {
public:
    explicit CustomerRow(QWidget* parent) : ui::ListRow(parent) {
        setObjectName(QStringLiteral("customerRow"));
        setClickable(false);
        call = iconButton("call", "phone", "Call", this);
        chat = iconButton("chat", "whatsapp", "WhatsApp", this);
        addTrailing(call);
        addTrailing(chat);
    }
    QToolButton* call = nullptr;
    QToolButton* chat = nullptr;
    // The position in m_rows the row shows now. The buttons read it at the click, so a row can be
    // given another customer without connecting them again. It is -1 until the first bindRow(),
    // which call() and chat() turn away.
    int index = -1;
};

// A round badge with the first character of a name.
class Avatar : public QWidget {
public:
    explicit Avatar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("avatar"));
        setFixedSize(kAvatarSize, kAvatarSize);
    }
    void setLetter(const QString& letter) {
        // Repaints only when the letter really changes.
        if (letter == m_letter)
            return;
        m_letter = letter;
        update();
    }
    QString letter() const { return m_letter; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // No outline: the circle is only filled, and it fills the whole badge.
        p.setPen(Qt::NoPen);
        p.setBrush(ui::kBrandContainer);
        p.drawEllipse(QRectF(rect()));
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        // The pen was switched off for the circle, and text is drawn with the pen, so without this
        // line no letter would appear.
        p.setPen(ui::kText);
        p.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
};

// One staff member: badge, name, contact line and PIN button. staffRow() sets the texts and
// connects the button.
class StaffRow : public ui::ListRow {
public:
    explicit StaffRow(QWidget* parent) : ui::ListRow(parent) {
        setObjectName(QStringLiteral("staffRow"));
        setClickable(false);
        avatar = new Avatar(this);
        setLeading(avatar);
        pin = new QPushButton(this);
        pin->setObjectName(QStringLiteral("pinButton"));
        ui::setRole(pin, ui::ButtonRole::Text);
        addTrailing(pin);
    }
    Avatar* avatar = nullptr;
    QPushButton* pin = nullptr;
};

// One device, with its platform icon in front and a remove button behind. deviceRow() fills it and
// hides the button for the device in use.
class DeviceRow : public ui::ListRow {
public:
    explicit DeviceRow(QWidget* parent) : ui::ListRow(parent) {
        setObjectName(QStringLiteral("deviceRow"));
        setClickable(false);
        kind = new QLabel(this);
        kind->setObjectName(QStringLiteral("deviceIcon"));
        kind->setFixedSize(kAvatarSize, kAvatarSize);
        kind->setAlignment(Qt::AlignCenter);
        setLeading(kind);
        remove = iconButton("remove", "delete", "Remove", this);
        addTrailing(remove);
    }
    // Remembers the icon's name, so setting the same one again does not render it anew.
    void setPlatform(const QString& iconName) {
        if (iconName == m_icon)
            return;
        m_icon = iconName;
        // Rendered for the screen's pixel ratio, so the 24 pixel icon stays sharp on a scaled
        // display.
        kind->setPixmap(ui::iconPixmap(iconName, 24, ui::kText, devicePixelRatioF()));
        kind->setProperty("icon", iconName);
    }
    QLabel* kind = nullptr;
    QToolButton* remove = nullptr;

private:
    QString m_icon;
};

// A thin line across a list.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ui::kDivider);
    }
};

// Starts the link without waiting for it; a link no application takes shows nothing.
QCoro::Task<void> openLink(QString url) {
    try {
        co_await Session::I().platform().urlLauncher.launch(url);
    } catch (...) {
        // Failures end here, so call() and chat() can drop the task they get.
        logLetGo("opening a link");
    }
}

}  // namespace

// ---- Customers ----

CustomersScreen::CustomersScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("customersScreen"));
    setProperty("page", true);
    setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ui::PageBar(utf8Text("Customers"), this));
    m_owing = new ui::SwitchRow(utf8Text("Only customers who owe"), this);
    m_owing->setObjectName(QStringLiteral("owingOnly"));
    // Set before the connection below, so giving the switch its starting state cannot set off a
    // load.
    m_owing->setChecked(m_owingOnly);
    connect(m_owing, &ui::SwitchRow::toggled, this, [this](bool on) {
        m_owingOnly = on;
        load();
    });
    column->addWidget(m_owing);
    m_list = new ui::RecordList(
        kCustomerRowHeight,
        [this](QWidget* parent) -> QWidget* {
            auto* row = new CustomerRow(parent);
            // Captures the row and not an index: the customer it shows can change after this
            // connection is made.
            connect(row->call, &QToolButton::clicked, this, [this, row] { call(row->index); });
            connect(row->chat, &QToolButton::clicked, this, [this, row] { chat(row->index); });
            return row;
        },
        [this](QWidget* row, int index) { bindRow(row, index); }, this);
    m_list->setObjectName(QStringLiteral("customers"));
    column->addWidget(m_list, 1);
    // Reads the database within the call, so unless the read fails the list is filled when the
    // constructor returns.
    load();
}

// Replaces m_rows only when the read succeeds, and refresh() follows at once, so the list's count
// always fits the rows bindRow() indexes.
void CustomersScreen::load() {
    try {
        m_rows = customers::listed(LocalDb::open(), m_owingOnly);
    } catch (...) {
        // The list keeps what it showed.
        return;
    }
    refresh();
}

void CustomersScreen::refresh() {
    m_owing->setChecked(m_owingOnly);
    // The total is the sum over the rows listed, and it is shown only while the filter is on. A
    // row without a due amount counts as 0.
    if (m_owingOnly) {
        double total = 0;
        // Rounded after every addition, so that binary fractions do not add up over a long list:
        // 0.1 + 0.2 gives 0.30000000000000004 before rounding.
        for (const Json& row : m_rows)
            total = round2(total + manage::numberOf(row, "due").value_or(0.0));
        m_owing->setSubtitle(utf8Text("Total owed: ") + money(total, symbolText()));
    } else {
        m_owing->setSubtitle(QString());
    }
    m_list->setCount(int(m_rows.size()));
}

// Sets every changing part of the row each time, the buttons' visibility included, because the
// same row may have shown another customer before.
void CustomersScreen::bindRow(QWidget* widget, int index) {
    // Holds because the function given to the list in the constructor makes nothing but
    // CustomerRow.
    auto* row = static_cast<CustomerRow*>(widget);
    row->index = index;
    const Json& customer = m_rows[size_t(index)];
    const QString phone = manage::textOf(customer, "phone");
    const double due = manage::numberOf(customer, "due").value_or(0.0);
    row->setTitle(manage::textOf(customer, "name"));
    QString line = phone;
    if (due > 0)
        line += utf8Text(" · owes ") + money(due, symbolText());
    row->setSubtitle(line);
    // Without a phone number there is nothing to call or write to, so both buttons go.
    row->call->setVisible(!phone.isEmpty());
    row->chat->setVisible(!phone.isEmpty());
}

QString CustomersScreen::wa(const QString& phone, const QString& dial) {
    // The parameter phone does not hide the namespace of that name, because a name before :: is
    // looked up among namespaces and types only.
    return phone::chatNumber(phone, dial);
}

// For Ama, who owes 50 to a shop called Corner, the text is "Hello Ama, this is Corner. Your
// balance with us is ", then the currency code with the amount, and ". Thank you!". With nothing
// due the middle sentence is left out.
QString CustomersScreen::balanceMessage(const QString& name, double due, const QString& shopName,
                                        const QString& currencyCode) {
    QString text = utf8Text("Hello ") + name + utf8Text(", this is ") + shopName + utf8Text(". ");
    if (due > 0)
        text += utf8Text("Your balance with us is ") + money(due, currencyCode + utf8Text(" ")) +
                utf8Text(". ");
    return text + utf8Text("Thank you!");
}

QString CustomersScreen::callLink(const QString& phone) {
    return utf8Text("tel:") + phone;
}

QString CustomersScreen::chatLink(const QString& phone, const QString& message,
                                  const QString& dial) {
    // Encoded as a URI component: everything but letters, digits and -_.!~*'() is escaped.
    const QByteArray text = QUrl::toPercentEncoding(message, QByteArrayLiteral("!*'()"));
    // In the escaped text "Hello Ama, this" has become "Hello%20Ama%2C%20this", so a space or an &
    // in a name cannot end the text parameter early. The result is plain ASCII, which makes
    // fromLatin1() exact.
    return utf8Text("https://wa.me/") + wa(phone, dial) + utf8Text("?text=") +
           QString::fromLatin1(text);
}

// The range test turns away the -1 of a row not yet bound, and an index past the end of the
// present rows.
void CustomersScreen::call(int index) {
    if (index < 0 || index >= int(m_rows.size()))
        return;
    launch(callLink(manage::textOf(m_rows[size_t(index)], "phone")));
}

void CustomersScreen::chat(int index) {
    if (index < 0 || index >= int(m_rows.size()))
        return;
    const Json& row = m_rows[size_t(index)];
    // The balance quoted is the one from the last load of the list; it is not read again for the
    // message.
    const QString message =
        balanceMessage(manage::textOf(row, "name"), manage::numberOf(row, "due").value_or(0.0),
                       shop::shopNameText(), shop::currencyCodeText());
    launch(chatLink(manage::textOf(row, "phone"), message, shop::dialText()));
}

// Not a coroutine itself: it moves the link into openLink(), whose own frame keeps it until the
// launch is done, and passes that task on.
QCoro::Task<void> CustomersScreen::launch(QString url) {
    return openLink(std::move(url));
}

// ---- Staff and devices ----

StaffScreen::StaffScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("staffScreen"));
    setProperty("page", true);
    setAttribute(Qt::WA_StyledBackground, true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new ui::PageBar(utf8Text("Staff & devices"), this);
    QToolButton* reload = bar->addAction(QStringLiteral("refresh"), utf8Text("Refresh"));
    reload->setObjectName(QStringLiteral("refresh"));
    // The task is dropped; load() runs on by itself and shows its result through refresh().
    connect(reload, &QToolButton::clicked, this, [this] { load(); });
    outer->addWidget(bar);

    // One scrolling list: the error and the heading above the staff, then the devices' line
    // and the devices; rows are made only as they scroll into view.
    m_list = new ui::LazyColumn(
        kStaffRowHeight, [this](int index) { return row(index); }, this);
    m_list->setObjectName(QStringLiteral("staffList"));
    m_list->setMargins(QMargins(0, 8, 0, 24));
    outer->addWidget(m_list, 1);
    auto* canvas = new QWidget;
    auto* items = new QVBoxLayout(canvas);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);

    m_errorLabel = new QLabel(canvas);
    m_errorLabel->setObjectName(QStringLiteral("error"));
    m_errorLabel->setWordWrap(true);
    // The error may be the server's own wording, so it is shown as plain text and not read as
    // markup.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setContentsMargins(16, 8, 16, 8);
    ui::setNoticeRole(m_errorLabel);
    items->addWidget(m_errorLabel);

    auto* heading = new QLabel(utf8Text("Staff"), canvas);
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(QStringLiteral("staffHeading"));
    heading->setContentsMargins(16, 12, 16, 4);
    ui::setRole(heading, ui::TextRole::Title);
    items->addWidget(heading);
    m_list->setHeader(canvas);

    // Shows the starting state at once, so the page is not blank while load() waits for the
    // server.
    refresh();
    load();
}

// With 3 active and a limit of 5 this gives "Devices · 3 of 5 in use", without a limit "Devices ·
// 3 in use". A reply without an active count shows 0.
QString StaffScreen::devicesLine(const Json& devices) {
    const QString active =
        manage::has(devices, "active") ? manage::textOf(devices, "active") : QStringLiteral("0");
    QString line = utf8Text("Devices · ") + active;
    if (manage::has(devices, "limit"))
        line += utf8Text(" of ") + manage::textOf(devices, "limit");
    return line + utf8Text(" in use");
}

// The one place that sets the error and the row count. Setting the count makes the rows again, so
// call it after any change to m_staff or m_devices.
void StaffScreen::refresh() {
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());

    const int staffCount = m_staff.is_array() ? int(m_staff.size()) : 0;
    const int deviceCount = int(listOf(m_devices, "devices").size());
    // The added 1 is the devices' heading, which stands between the two groups and is there even
    // when both are empty. row() relies on the same layout.
    m_list->setCount(staffCount + 1 + deviceCount);
}

// Maps a list index to a kind of row. With 3 staff and 2 devices the count is 6: 0 to 2 are staff,
// 3 is the heading, and 4 and 5 are devices 0 and 1, as 4 - 3 - 1 is 0.
QWidget* StaffScreen::row(int index) {
    const int staffCount = m_staff.is_array() ? int(m_staff.size()) : 0;
    if (index < staffCount)
        return staffRow(index);
    if (index == staffCount)
        return devicesHeading();
    return deviceRow(index - staffCount - 1);
}

QWidget* StaffScreen::staffRow(int index) {
    auto* row = new StaffRow(nullptr);
    row->setMinimumHeight(kStaffRowHeight);
    // The row lives only as long as the list it was made from (every change of it makes the
    // rows again).
    connect(row->pin, &QPushButton::clicked, this, [this, index] {
        // The index is looked up at the click, and setPin() gets its own copy of the member, which
        // a later load cannot change under the open dialog.
        if (index >= 0 && index < int(m_staff.size()))
            setPin(m_staff[size_t(index)]);
    });
    const Json& member = m_staff[size_t(index)];
    const QString name = manage::textOf(member, "name");
    QString letter = name.isEmpty() ? QStringLiteral("?") : name.left(1);
    // A character outside the basic plane, such as an emoji, takes two QChars. Taking only the
    // first would leave half a character, so both are kept.
    if (!name.isEmpty() && name.at(0).isHighSurrogate())
        letter = name.left(2);
    row->avatar->setLetter(letter);
    row->setTitle(name);
    // The phone identifies the member, and the email stands in when there is none.
    QString line = manage::textOf(member, "phone");
    if (line.isEmpty())
        line = manage::textOf(member, "email");
    if (!manage::isTrue(member, "active"))
        line += utf8Text(" · disabled");
    row->setSubtitle(line);
    row->pin->setText(manage::isTrue(member, "has_pin") ? utf8Text("Change PIN")
                                                        : utf8Text("Set PIN"));
    return row;
}

// Built anew with the rows, so the count in it always comes from the current m_devices.
QWidget* StaffScreen::devicesHeading() {
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    column->addWidget(new Divider(block));
    auto* line = new QLabel(devicesLine(m_devices), block);
    line->setObjectName(QStringLiteral("devicesLine"));
    line->setTextFormat(Qt::PlainText);
    line->setContentsMargins(16, 12, 16, 4);
    ui::setRole(line, ui::TextRole::Title);
    column->addWidget(line);
    return block;
}

// The index counts within the devices only; row() has already taken off the staff and the heading.
QWidget* StaffScreen::deviceRow(int index) {
    auto* row = new DeviceRow(nullptr);
    row->setMinimumHeight(kStaffRowHeight);
    connect(row->remove, &QToolButton::clicked, this, [this, index] {
        // Fetched again at the click and not captured: a load replaces m_devices, and a reference
        // kept from before would dangle.
        const Json& list = listOf(m_devices, "devices");
        if (index >= 0 && index < int(list.size()))
            remove(list[size_t(index)]);
    });
    const Json& device = listOf(m_devices, "devices")[size_t(index)];
    // The id must be present before it is compared, so a device listed without one does not pass
    // for this one.
    const bool thisOne = manage::has(device, "device_uid") &&
                         manage::textOf(device, "device_uid") == Session::I().deviceUid();
    row->setPlatform(manage::textOf(device, "platform") == QLatin1String("windows")
                         ? QStringLiteral("monitor")
                         : QStringLiteral("cellphone"));
    const QString name =
        manage::has(device, "name") ? manage::textOf(device, "name") : utf8Text("Till");
    row->setTitle(thisOne ? name + utf8Text(" (this one)") : name);
    row->setSubtitle(utf8Text("Last seen ") + (manage::has(device, "last_seen_at")
                                                   ? manage::textOf(device, "last_seen_at")
                                                   : utf8Text("-")));
    // The device the program runs on cannot be removed from its own list.
    row->remove->setVisible(!thisOne);
    return row;
}

// Asks for the staff, then the devices, and stores them only when both have come. A server failure
// sets the error and keeps the old lists. Except for an overtaken load or a destroyed page, it
// ends in refresh() and loadFinished().
QCoro::Task<void> StaffScreen::load() {
    QPointer<StaffScreen> self(this);
    // Only the newest of overlapping loads is applied.
    const int ticket = ++m_loads;
    try {
        const QString staffPath = QStringLiteral("owner/staff");
        const QString devicesPath = QStringLiteral("pos-sync/devices");
        const Json staff = co_await Session::I().api().postFor(this, staffPath);
        if (!self)
            co_return;
        Json devices = co_await Session::I().api().postFor(this, devicesPath);
        if (!self || ticket != m_loads)
            co_return;
        m_staff = listOf(staff, "staff");
        // A reply that is not an object becomes an empty one, which lists no devices.
        m_devices = devices.is_object() ? std::move(devices) : Json::object();
        m_error.reset();
    } catch (const ApiError& e) {
        if (!self || ticket != m_loads)
            co_return;
        m_error = e.offline() ? utf8Text(kNeedsInternet) : e.message();
    } catch (...) {
        // Other failures set no text of their own: the lists and any earlier error stay, and the
        // page still reports that the load has ended.
        if (!self || ticket != m_loads)
            co_return;
    }
    refresh();
    Q_EMIT loadFinished();
}

// Asks for the new PIN, posts it, runs a sync and reloads the list. The member is a copy held in
// the coroutine's frame, so it stays valid however long the dialog is open.
QCoro::Task<void> StaffScreen::setPin(Json member) {
    QPointer<StaffScreen> self(this);
    try {
        auto* dialog =
            new ui::Dialog(this, utf8Text("Till PIN for ") + manage::textOf(member, "name"));
        dialog->setObjectName(QStringLiteral("pinDialog"));
        auto* field = new QLineEdit(dialog->panel());
        field->setObjectName(QStringLiteral("pin"));
        field->setPlaceholderText(utf8Text("4 to 6 digits"));
        field->setAccessibleName(utf8Text("4 to 6 digits"));
        field->setEchoMode(QLineEdit::Password);
        field->setMaxLength(kPinMaxLength);
        // Hints for on-screen keyboards: show digits, and neither suggest nor remember what is
        // typed. They do not restrict a hardware keyboard.
        field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData |
                                   Qt::ImhNoPredictiveText);
        field->setMinimumHeight(40);
        auto* label = new QLabel(utf8Text("4 to 6 digits"), dialog->panel());
        label->setTextFormat(Qt::PlainText);
        label->setProperty("ui", QStringLiteral("field-label"));
        label->setBuddy(field);
        dialog->content()->addWidget(label);
        dialog->content()->addWidget(field);
        QPushButton* save =
            dialog->addButton(utf8Text("Save"), ui::ButtonRole::Filled, std::nullopt);
        save->setObjectName(QStringLiteral("save"));
        // Takes off the connections addButton() made to the dialog, so a click answers with the
        // field's text. It must come before the two connects below, as they have the same
        // receiver.
        save->disconnect(dialog);
        connect(save, &QPushButton::clicked, dialog,
                [dialog, field] { dialog->finish(field->text()); });
        connect(field, &QLineEdit::returnPressed, dialog,
                [dialog, field] { dialog->finish(field->text()); });
        dialog->open();
        // Dismissing the dialog gives no value, and the action then ends without a request and
        // without actionFinished().
        const std::optional<QString> pin = co_await dialog->answer<QString>();
        if (!self || !pin)
            co_return;

        Json body = Json::object();
        // A member without an "xid" is sent as null, because reading a missing key with operator[]
        // would add it to this copy.
        body["user_id"] = member.is_object() && member.contains("xid") ? member["xid"] : Json();
        body["pin"] = pin->toStdString();
        const QString path = QStringLiteral("pos-sync/pin");
        try {
            co_await Session::I().api().post(path, body);
        } catch (const ApiError& e) {
            // The dialog does not come back after a refusal: the server's message is shown and the
            // list stays as it was.
            if (self) {
                ui::showSnack(this, e.message());
                Q_EMIT actionFinished();
            }
            co_return;
        }
        // This till takes the new PIN hash from the bootstrap data of a cycle.
        co_await Session::I().sync();
        if (!self)
            co_return;
        // Not waited for, so the message and actionFinished() can come before the button changes
        // from "Set PIN" to "Change PIN".
        load();
        ui::SnackOptions options;
        options.durationMs = ui::kSnackDefaultMs;
        ui::showSnack(this, utf8Text(kPinSaved), options);
        Q_EMIT actionFinished();
    } catch (...) {
        // The failure may arrive after the page is gone, and only a living page can emit the
        // signal.
        if (self)
            Q_EMIT actionFinished();
    }
}

// Asks for confirmation, posts the removal and reloads. The device is a copy, since the list it
// came from may be replaced while the question is open.
QCoro::Task<void> StaffScreen::remove(Json device) {
    QPointer<StaffScreen> self(this);
    try {
        const QString name =
            manage::has(device, "name") ? manage::textOf(device, "name") : utf8Text("Till");
        const QString title = utf8Text("Remove this device?");
        const QString text = name + utf8Text(" must sign in again to be used.");
        const QString yes = utf8Text("Remove");
        const QString no = utf8Text("Cancel");
        // Declining ends the action here, with nothing sent and no actionFinished().
        const bool confirmed = co_await ui::confirm(this, title, text, yes, no);
        if (!self || !confirmed)
            co_return;
        Json body = Json::object();
        // The server is told the device by its id; without one the member is sent as null.
        body["device_uid"] =
            device.is_object() && device.contains("device_uid") ? device["device_uid"] : Json();
        const QString path = QStringLiteral("pos-sync/devices/remove");
        try {
            co_await Session::I().api().post(path, body);
        } catch (const ApiError& e) {
            // The list stays as it was; the server says why.
            if (self) {
                ui::showSnack(this, e.message());
                Q_EMIT actionFinished();
            }
            co_return;
        }
        if (!self)
            co_return;
        // The row is not taken out here. The new reply brings the list and the count in the
        // heading together, so the two agree.
        load();
        Q_EMIT actionFinished();
    } catch (...) {
        if (self)
            Q_EMIT actionFinished();
    }
}
