/*
 * Takes a booking in a sheet, checks it and sends it to bookings/save. The constructor builds the
 * widgets and the starting values, and the two pick coroutines change m_start and m_end; refresh
 * then brings the buttons in line with the members, so a change to those needs a refresh after it.
 * The rate unit of the chosen resource decides whether a day alone or a day and a time is asked
 * for and shown. The coroutines watch the form through a QPointer, because the sheet can go away
 * while a dialog or the server call is pending. A successful save finishes the sheet with true.
 */
#include "screens/tools/booking_form.h"

#include "core/clock.h"
#include "core/session/session.h"
#include "screens/tools/tools_common.h"
#include "ui/icons.h"
#include "ui/popup.h"
#include "ui/spinner.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using tools::str;
using tools::textOf;

BookingForm::BookingForm(QWidget* owner, Json setup, Json resources)
    : m_setup(std::move(setup)), m_resources(std::move(resources)) {
    const Json labels = tools::mapOf(m_setup, "labels");
    tools::ToolFormSheet scaffold(
        owner, QStringLiteral("New ") +
                   tools::labelOr(labels, "booking", QStringLiteral("booking")).toLower());
    m_sheet = scaffold.sheet();
    m_sheet->setObjectName(QStringLiteral("bookingForm"));
    // The form has no parent until here, because the sheet it goes into is made by the scaffold in
    // this same constructor. From now on Qt's parent chain owns it.
    setParent(scaffold.titleLabel()->parentWidget());
    scaffold.form()->addWidget(this);

    // Today at 14:00 until the next day at 12:00.
    m_start = QDateTime(Clock::today(), QTime(14, 0));
    // Only the hour is replaced: a start on 10 May at 14:00 gives 11 May at 14:00, then 11 May at
    // 12:00.
    const QDateTime next = m_start.addSecs(24 * 3600);
    m_end = QDateTime(next.date(), QTime(12, next.time().minute(), next.time().second()));
    // The first mode is taken by hand, since the mode box is filled before its signal is connected
    // and so reports no first choice. Without modes m_depositMode stays unset and save sends none.
    const Json modes = tools::listOf(m_setup, "payment_modes");
    if (!modes.empty())
        m_depositMode = str(modes[0], "xid");
    if (m_resources.is_array() && !m_resources.empty())
        m_res = str(m_resources[0], "xid");

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* resourceLabel =
        new QLabel(tools::labelOr(labels, "resource", QStringLiteral("Room")), this);
    resourceLabel->setTextFormat(Qt::PlainText);
    ui::setRole(resourceLabel, ui::TextRole::Small);
    m_resource = new QComboBox(this);
    m_resource->setObjectName(QStringLiteral("resource"));
    for (const Json& r : m_resources) {
        // A rate that is missing or not a number counts as 0, since get<double>() would throw on a
        // text.
        const double rate =
            r.contains("rate") && r["rate"].is_number() ? r["rate"].get<double>() : 0;
        m_resource->addItem(str(r, "name") + QStringLiteral(" · ") + tools::moneyText(rate) +
                                QLatin1Char('/') + str(r, "rate_unit"),
                            str(r, "xid"));
    }
    // Connected after the box is filled: the first item added becomes current at once, and refresh
    // would then run before the date and save buttons exist.
    connect(m_resource, &QComboBox::currentIndexChanged, this, [this](int) {
        m_res = m_resource->currentData().toString();
        refresh();
    });
    column->addWidget(resourceLabel);
    column->addWidget(m_resource);

    auto* dates = new QHBoxLayout;
    m_startButton = new QPushButton(this);
    m_startButton->setObjectName(QStringLiteral("start"));
    m_startButton->setIcon(ui::icon(QStringLiteral("calendar")));
    ui::setRole(m_startButton, ui::ButtonRole::Outlined);
    m_endButton = new QPushButton(this);
    m_endButton->setObjectName(QStringLiteral("end"));
    m_endButton->setIcon(ui::icon(QStringLiteral("calendar-check")));
    ui::setRole(m_endButton, ui::ButtonRole::Outlined);
    // The returned task is dropped. A QCoro task starts at once and runs on without its handle,
    // which is why pickStart catches its own exceptions.
    connect(m_startButton, &QPushButton::clicked, this, [this] { pickStart(); });
    connect(m_endButton, &QPushButton::clicked, this, [this] { pickEnd(); });
    dates->addWidget(m_startButton, 1);
    dates->addWidget(m_endButton, 1);
    column->addLayout(dates);
    m_dateError = new QLabel(this);
    m_dateError->setTextFormat(Qt::PlainText);
    m_dateError->setObjectName(QStringLiteral("dateError"));
    ui::setRole(m_dateError, ui::TextRole::Error);
    m_dateError->hide();
    column->addWidget(m_dateError);

    m_name = new ui::TextField(this);
    m_name->setLabel(QStringLiteral("Customer name *"));
    m_name->lineEdit()->setObjectName(QStringLiteral("customerName"));
    column->addWidget(m_name);

    m_phone = new ui::TextField(this);
    m_phone->setLabel(QStringLiteral("Phone"));
    m_phone->lineEdit()->setObjectName(QStringLiteral("phone"));
    m_phone->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    column->addWidget(m_phone);

    auto* depositRow = new QHBoxLayout;
    m_deposit = new ui::TextField(this);
    m_deposit->setLabel(QStringLiteral("Deposit paid now"));
    m_deposit->lineEdit()->setObjectName(QStringLiteral("deposit"));
    m_deposit->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_deposit->setPrefix(Session::I().symbol() + QLatin1Char(' '));
    depositRow->addWidget(m_deposit, 1);
    // With no payment modes there is no box and m_mode stays null, but a deposit can still be
    // typed.
    if (!modes.empty()) {
        auto* modeColumn = new QVBoxLayout;
        auto* modeLabel = new QLabel(QStringLiteral("Paid by"), this);
        modeLabel->setTextFormat(Qt::PlainText);
        ui::setRole(modeLabel, ui::TextRole::Small);
        m_mode = new QComboBox(this);
        m_mode->setObjectName(QStringLiteral("depositMode"));
        for (const Json& mode : modes)
            m_mode->addItem(str(mode, "name"), str(mode, "xid"));
        connect(m_mode, &QComboBox::currentIndexChanged, this,
                [this](int) { m_depositMode = m_mode->currentData().toString(); });
        modeColumn->addWidget(modeLabel);
        modeColumn->addWidget(m_mode);
        depositRow->addLayout(modeColumn, 1);
    }
    column->addLayout(depositRow);

    m_notes = new ui::TextField(this);
    m_notes->setLabel(QStringLiteral("Notes"));
    m_notes->lineEdit()->setObjectName(QStringLiteral("notes"));
    column->addWidget(m_notes);

    if (Session::I().inGhana()) {
        m_sms = new QCheckBox(QStringLiteral("Send SMS confirmation"), this);
        m_sms->setObjectName(QStringLiteral("sendSms"));
        m_sms->setChecked(true);
        column->addWidget(m_sms);
    }

    m_saveButton = new ui::BusyButton(QStringLiteral("Save booking"), this);
    m_saveButton->setObjectName(QStringLiteral("save"));
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    column->addWidget(m_saveButton);
    // Gives the date buttons their first texts. It uses both of them, the error label and the save
    // button, so it cannot run before all four are made.
    refresh();
    m_name->lineEdit()->setFocus();
}

// Tells the units booked by the day from those that need a time. The match is exact, so "hour", an
// empty unit or "Night" with a capital all count as timed.
bool BookingForm::dailyUnit(const QString& unit) {
    return unit == QLatin1String("night") || unit == QLatin1String("day") ||
           unit == QLatin1String("week") || unit == QLatin1String("month");
}

// Also the form in which save sends both moments, for daily units too; seconds are dropped.
QString BookingForm::fmt(const QDateTime& moment) {
    return tools::ymd(moment) + QLatin1Char(' ') + moment.time().toString(QStringLiteral("HH:mm"));
}

// Looks the resource up by m_res on each call and answers a copy. When none matches the answer is
// an empty object, not null, so that callers can read fields from it.
Json BookingForm::chosen() const {
    for (const Json& r : m_resources) {
        if (str(r, "xid") == m_res)
            return r;
    }
    return Json::object();
}

bool BookingForm::daily() const {
    return dailyUnit(str(chosen(), "rate_unit"));
}

void BookingForm::refresh() {
    const Json labels = tools::mapOf(m_setup, "labels");
    // For a daily unit the time is only hidden: m_start and m_end still hold it, and save sends
    // it.
    auto shown = [this](const QDateTime& t) { return daily() ? tools::ymd(t) : fmt(t); };
    m_startButton->setText(tools::labelOr(labels, "start", QStringLiteral("From")) +
                           QStringLiteral(": ") + shown(m_start));
    m_endButton->setText(tools::labelOr(labels, "end", QStringLiteral("To")) +
                         QStringLiteral(": ") + shown(m_end));
    // Only hides the message once the dates are in order; showing it is left to save.
    if (m_end > m_start)
        m_dateError->hide();
    m_saveButton->setBusy(m_saving);
    m_saveButton->setLabel(m_saving ? QStringLiteral("Saving...") : QStringLiteral("Save booking"));
}

// Asks for a day and, for a timed unit, a time; nullopt means cancelled or the form is gone. The
// current moment is taken by value, so it stays valid in the coroutine even if the form's members
// do not.
QCoro::Task<std::optional<QDateTime>> BookingForm::pick(QDateTime current) {
    QPointer<BookingForm> self(this);
    // Bookings can be entered up to 30 days back: on 31 March the first day offered is 1 March.
    const QDate first = Clock::now().addSecs(-qint64(30) * 24 * 3600).date();
    std::optional<QDate> day =
        co_await tools::askDay(self, current.date(), first, QDate(2100, 1, 1));
    // The form is tested before daily() below reads its members.
    if (!self || !day)
        co_return std::nullopt;
    // The day changes and the hour and minute stay, so a start at 14:00 moved to 20 May is 20 May
    // at 14:00.
    if (daily())
        co_return QDateTime(*day, QTime(current.time().hour(), current.time().minute()));
    std::optional<QTime> time = co_await tools::askTime(self, current.time());
    // Cancelling the time drops the day picked before it as well.
    if (!self || !time)
        co_return std::nullopt;
    co_return QDateTime(*day, *time);
}

QCoro::Task<void> BookingForm::pickStart() {
    // Declared outside the try because the catch block cannot see self.
    QPointer<BookingForm> guard(this);
    try {
        QPointer<BookingForm> self(this);
        std::optional<QDateTime> picked = co_await pick(m_start);
        if (!self || !picked)
            co_return;
        m_start = *picked;
        // An end that is no longer after the start moves with it: by 22 hours for daily units (20
        // May 14:00 gives 21 May 12:00), by one hour otherwise (16:00 gives 17:00). A later end is
        // left alone.
        if (!(m_end > m_start))
            m_end = m_start.addSecs(daily() ? 22 * 3600 : 3600);
        refresh();
    } catch (const std::exception& e) {
        // Nothing may escape a task that nobody awaits.
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> BookingForm::pickEnd() {
    QPointer<BookingForm> guard(this);
    try {
        QPointer<BookingForm> self(this);
        std::optional<QDateTime> picked = co_await pick(m_end);
        if (!self || !picked)
            co_return;
        // Taken as picked, even before the start; save is where the order is checked.
        m_end = *picked;
        refresh();
    } catch (const std::exception& e) {
        // Nothing may escape a task that nobody awaits.
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> BookingForm::save() {
    QPointer<BookingForm> guard(this);
    try {
        QPointer<BookingForm> self(this);
        // A second tap while the first save is pending does nothing.
        if (m_saving)
            co_return;
        const QString name = m_name->text().trimmed();
        if (name.isEmpty()) {
            tools::toast(this, QStringLiteral("Enter the customer name."));
            co_return;
        }
        // Refused here, before numOf turns the same text into the number that is sent.
        if (const auto unreadable =
                tools::unreadableAmount({{QStringLiteral("Deposit"), m_deposit->text()}})) {
            tools::toast(this, *unreadable);
            co_return;
        }
        // A booking that ends before it starts is refused here rather than sent.
        if (!(m_end > m_start)) {
            m_dateError->setText(QStringLiteral("The end must be after the start."));
            m_dateError->show();
            co_return;
        }
        // Set only after the checks, so a refused form leaves the button ready for another try.
        m_saving = true;
        refresh();
        const double deposit = tools::numOf(m_deposit->text());
        const QString phone = m_phone->text().trimmed();
        const QString notes = m_notes->text().trimmed();
        Json body = Json::object();
        body["resource_xid"] = m_res.toStdString();
        body["starts_at"] = fmt(m_start).toStdString();
        body["ends_at"] = fmt(m_end).toStdString();
        body["customer_name"] = name.toStdString();
        if (!phone.isEmpty())
            body["customer_phone"] = phone.toStdString();
        body["status"] = "confirmed";
        body["source"] = "walk_in";
        // A deposit of 0 is left out together with its mode.
        if (deposit > 0) {
            body["deposit"] = deposit;
            if (m_depositMode)
                body["deposit_mode_xid"] = m_depositMode->toStdString();
        }
        if (!notes.isEmpty())
            body["notes"] = notes.toStdString();
        // Always sent, as true or false. Without a phone number it is false even when the box is
        // ticked, and m_sms is null when the form was built outside Ghana.
        body["send_sms"] =
            Session::I().inGhana() && m_sms && m_sms->isChecked() && !phone.isEmpty();
        const QString path = QStringLiteral("bookings/save");
        std::optional<Json> reply = co_await tools::toolCall(self, path, body);
        if (!self)
            co_return;
        // Reset before the reply is looked at, so a call without a reply leaves the form open, its
        // entries kept and the button usable.
        m_saving = false;
        refresh();
        if (!reply)
            co_return;
        // A reply without a booking becomes an empty object, so the message below can still be put
        // together.
        const Json booking = reply->contains("booking") ? (*reply)["booking"] : Json::object();
        tools::toast(this, QStringLiteral("Booked ") + str(booking, "number") +
                               QStringLiteral(" · ") +
                               tools::moneyText(booking.is_object() && booking.contains("amount")
                                                    ? booking["amount"]
                                                    : Json()));
        if (m_sheet)
            m_sheet->finish(true);
    } catch (const std::exception& e) {
        // Nothing may escape a task that nobody awaits.
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}
