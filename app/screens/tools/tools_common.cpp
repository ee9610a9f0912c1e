/*
 * Helpers shared by the tool screens: posting a call, reading loosely typed replies, turning
 * numbers into text and back, asking in dialogs, and laying out a page of cards. On a list page,
 * fetchList takes a serial, awaits toolCall and marks the reply current only if no newer load has
 * begun; setEntries then gives the list a maker and a count. The dialog helpers are coroutines
 * that end in nullopt when no answer is given. A widget can be destroyed while a coroutine waits,
 * so they hold it in a QPointer. The readers of replies answer an empty or zero value for a
 * missing or wrongly typed member instead of throwing.
 */
#include "screens/tools/tools_common.h"

#include "core/clock.h"
#include "core/failures.h"
#include "core/json_members.h"
#include "core/money.h"
#include "core/net/api.h"
#include "core/phone.h"
#include "core/session/session.h"
#include "ui/chips.h"
#include "ui/elided_label.h"
#include "ui/icons.h"
#include "ui/kinetic.h"
#include "ui/lazy_column.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/popup.h"
#include "ui/snack_bar.h"
#include "ui/spinner.h"
#include "ui/text_field.h"
#include "ui/theme.h"
#include "ui/tip.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QTimeEdit>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace tools {
namespace {

// Takes the place of the error's own message when toolCall fails for want of a connection.
const QString kOfflineText = QStringLiteral("Needs internet. Check the connection and try again.");
// What a card is taken to be high before it is made (a title and a subtitle of two lines).
constexpr int kCardHeight = 84;
// A list of no more entries than this is made whole (a production page: its recipes and the
// newest batches); longer ones only as they scroll into view.
constexpr int kWholeList = 64;

// Opens a link without waiting; a failure of the launcher is not reported.
QCoro::Task<void> launchDetached(QString url) {
    // The url is taken by value so that the text lives in the coroutine's frame while the launch
    // is awaited.
    try {
        co_await Session::I().platform().urlLauncher.launch(url);
    } catch (...) {
        // The click handler in phoneButtons drops the task, so an exception let out of here would
        // reach nobody who could handle it.
        logLetGo("opening a link");
    }
}

// A card that reacts to a tap (and Enter or Space while it has the focus).
class TapCard : public QFrame {
public:
    // With an empty onTap the card is a plain frame: it takes no focus, shows no hand cursor, and
    // both handlers below just pass their events to QFrame.
    TapCard(std::function<void()> onTap, QWidget* parent)
        : QFrame(parent), m_onTap(std::move(onTap)) {
        ui::makeCard(this);
        if (m_onTap) {
            setCursor(Qt::PointingHandCursor);
            setFocusPolicy(Qt::StrongFocus);
        }
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The pointer must still be over the card at release, so pressing, sliding off and letting
        // go cancels the tap.
        if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->pos())) {
            // The action may delete this card (a reload); run it from the event loop.
            QMetaObject::invokeMethod(
                this, [f = m_onTap] { f(); }, Qt::QueuedConnection);
        }
        QFrame::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (m_onTap && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
            // Queued for the same reason as a click. With this as the context, the call is dropped
            // if the card is gone before the event loop gets to it.
            QMetaObject::invokeMethod(
                this, [f = m_onTap] { f(); }, Qt::QueuedConnection);
            // Returning without the base call leaves the key event accepted, so the key does not
            // travel on to the parent widgets.
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

// Plain text is forced because QLabel guesses the format by default, and a name containing tags
// would be drawn as markup.
QLabel* makeLabel(const QString& text, ui::TextRole role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    ui::setRole(label, role);
    return label;
}

// The shortest text that reads back as the same double.
QString shortestText(double value) {
    // Seventeen significant digits are enough to tell any two doubles apart, so a finite value
    // matches by the last round at the latest. 12.5 fails with one and two digits and returns as
    // 12.5 with three.
    for (int digits = 1; digits <= 17; ++digits) {
        const QString text = QString::number(value, 'g', digits);
        if (text.toDouble() == value) {
            // The g format turns to an exponent for very small values and for those with more
            // digits before the point than asked for. Such text is not shown: 0.00001 reads back
            // from 1e-05, leaves the loop and comes out as 0.00.
            if (text.contains(QLatin1Char('e')))
                break;
            return text;
        }
    }
    return QString::number(value, 'f', 2);
}

}  // namespace

// A blank value drops the words around it too, so a sentence never shows a label with nothing
// behind it. The value itself goes in untrimmed.
QString phrase(const QString& before, const QString& value, const QString& after) {
    return value.trimmed().isEmpty() ? QString() : before + value + after;
}

QLabel* actionsTitle(const QString& text, QWidget* parent) {
    auto* title = new ui::ElidedLabel(parent);
    title->setObjectName(QStringLiteral("actionsTitle"));
    ui::setRole(title, ui::TextRole::Title);
    title->setFullText(text);
    return title;
}

QLabel* actionsLines(const QString& text, QWidget* parent) {
    auto* lines = new QLabel(text, parent);
    lines->setTextFormat(Qt::PlainText);
    lines->setObjectName(QStringLiteral("actionsLines"));
    lines->setWordWrap(true);
    ui::setRole(lines, ui::TextRole::Muted);
    return lines;
}

// Gives the reply, or nullopt after an ApiError that has already been shown to the user, so
// callers need not report it again. Other exceptions pass through to the awaiting coroutine. A
// call without a body posts an empty object.
QCoro::Task<std::optional<Json>> toolCall(QWidget* contextWidget, QString path,
                                          std::optional<Json> body) {
    // The page may be closed while the post is under way; the QPointer then turns null, where a
    // raw pointer would dangle.
    QPointer<QWidget> context(contextWidget);
    // Kept out of the co_await expression: GCC 12 mishandles temporaries there.
    const Json payload = body ? *body : Json::object();
    try {
        Json reply = co_await Session::I().api().post(path, payload);
        // Moved into the returned optional, so a long reply is not copied.
        co_return std::move(reply);
    } catch (const ApiError& e) {
        // With the page gone, the failure ends quietly, since there is nowhere left to show it.
        if (context)
            toast(context, e.offline() ? kOfflineText : e.message());
    }
    co_return std::nullopt;
}

void toast(QWidget* context, const QString& text) {
    ui::showSnack(context, text);
}

// The fixed size policy keeps a layout from stretching the pill, so its size is the one sizeHint
// works out from the text.
Pill::Pill(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent), m_text(text), m_color(color) {
    setObjectName(QStringLiteral("pill"));
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    setFont(f);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pill::set(const QString& text, const QColor& color) {
    m_text = text;
    m_color = color;
    // The new text may be wider, so the layout has to ask for sizeHint again; update alone would
    // only repaint within the old size.
    updateGeometry();
    update();
}

// Leaves 10 pixels on either side of the text and 4 above and below it; paintEvent centres the
// text in that room.
QSize Pill::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(m_text) + 20, fm.height() + 8};
}

void Pill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor back = m_color;
    // The background is the text's own colour at 12% opacity, so one colour sets the whole look of
    // the pill.
    back.setAlphaF(0.12f);
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    // A radius of half the height makes both ends full half circles, whatever the font's height.
    const qreal radius = height() / 2.0;
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    p.setPen(m_color);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

Pill* pill(const QString& text, const QColor& color, QWidget* parent) {
    return new Pill(text, color, parent);
}

QString moneyText(double amount) {
    return money(amount, Session::I().symbol());
}

// Anything but a JSON number counts as zero, a null as well as a number sent as text.
QString moneyText(const Json& amount) {
    return moneyText(amount.is_number() ? amount.get<double>() : 0.0);
}

// The day is read in the moment's own time zone and nothing is converted here, so a moment kept in
// UTC gives the UTC day.
QString ymd(const QDateTime& moment) {
    return moment.date().toString(QStringLiteral("yyyy-MM-dd"));
}

// An invalid date gives an empty text.
QString ymd(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Reads what a user types as an amount. Commas are taken as group separators, so 1,250.50 reads as
// 1250.5; 12. and .5 are accepted, while a blank, a word or 12 kg gives nullopt.
std::optional<double> numberIn(const QString& text) {
    // Static, so the pattern is built on the first call and reused after it.
    static const QRegularExpression number(
        QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    QString plain = text;
    plain.remove(QLatin1Char(','));
    plain = plain.trimmed();
    if (!number.match(plain).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = plain.toDouble(&ok);
    // The pattern lets through exponents too large for a double, such as 1e999; these are refused
    // here, so callers get finite numbers only.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Gives the message for the first field that holds text but no number, or nullopt when there is
// none. Blank fields pass, as an amount left out.
std::optional<QString> unreadableAmount(const QList<std::pair<QString, QString>>& fields) {
    for (const auto& [label, text] : fields) {
        if (!text.trimmed().isEmpty() && !numberIn(text))
            return label + QStringLiteral(": enter a number, like 12 or 12.5.");
    }
    return std::nullopt;
}

// A blank and an unreadable text both become 0. Where the difference matters, the fields have to
// go through unreadableAmount first.
double numOf(const QString& text) {
    return numberIn(text).value_or(0);
}

// An integer keeps its plain digits while a float goes through decimalText, so 12 shows as 12 and
// 12.0 as 12.0. Text passes unchanged; null, a boolean, a list or an object gives 0.
QString numText(const Json& value) {
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_number_unsigned())
        return QString::number(value.get<quint64>());
    if (value.is_number_float())
        return decimalText(value.get<double>());
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QStringLiteral("0");
}

// Unlike numText, a null gives an empty text here, not a zero.
QString textOf(const Json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number())
        return numText(value);
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_null())
        return {};
    // Lists and objects come out as their JSON text.
    return QString::fromStdString(value.dump());
}

// A record that is no object, a missing key and a null all give the same empty text, so callers
// cannot tell them apart by the result.
QString str(const Json& record, const char* key) {
    if (!record.is_object())
        return {};
    const auto it = record.find(key);
    return it == record.end() ? QString() : textOf(*it);
}

// No text is converted: a member holding "12" as a string reads as 0. Use numOf on str for numbers
// that arrive as text.
double num(const Json& record, const char* key) {
    if (!record.is_object())
        return 0;
    const auto it = record.find(key);
    return it != record.end() && it->is_number() ? it->get<double>() : 0;
}

Json member(const Json& record, const char* key) {
    return json_members::memberOrNull(record, key);
}

// The result is a copy, so changing it leaves the record as it was. A missing or wrongly typed
// member gives an empty list, which a caller can loop over without a check.
Json listOf(const Json& record, const char* key) {
    Json value = member(record, key);
    return value.is_array() ? value : Json::array();
}

Json mapOf(const Json& record, const char* key) {
    Json value = member(record, key);
    return value.is_object() ? value : Json::object();
}

// Hands over the list without copying it and leaves null in its place, so the record is changed:
// taking the same key twice gives the list first and an empty list after that. Use listOf where
// the record is still needed whole.
Json takeList(Json& record, const char* key) {
    if (!record.is_object())
        return Json::array();
    const auto it = record.find(key);
    if (it == record.end() || !it->is_array())
        return Json::array();
    return std::exchange(*it, Json());
}

QString whatsAppLink(const QString& phone, const QString& dial) {
    return QStringLiteral("https://wa.me/") + phone::chatNumber(phone, dial);
}

// A widget comes back even without a number, so a caller can put it in a row unchecked; it is then
// 0 by 0 in size and holds no buttons.
QWidget* phoneButtons(const std::optional<QString>& phone, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("phoneButtons"));
    if (!phone || phone->trimmed().isEmpty()) {
        box->setFixedSize(0, 0);
        return box;
    }
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const QString number = *phone;
    auto add = [&](const char* name, const QString& tip, const QString& iconName,
                   const QString& url) {
        auto* b = new QToolButton(box);
        b->setObjectName(QString::fromLatin1(name));
        ui::setTip(b, tip);
        b->setIcon(ui::icon(iconName, ui::kBrand));
        b->setIconSize(QSize(22, 22));
        b->setProperty("ui", QStringLiteral("icon"));
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::StrongFocus);
        // The url is copied into the handler because the arguments of add are gone by the time of
        // a click. The task is not awaited; launchDetached deals with its own failures.
        QObject::connect(b, &QToolButton::clicked, b, [url] { launchDetached(url); });
        row->addWidget(b);
    };
    // The call uses the number as it was written, while the WhatsApp link passes it through
    // chatNumber together with the session's dial code.
    add("call", QStringLiteral("Call"), QStringLiteral("phone"), QStringLiteral("tel:") + number);
    add("whatsapp", QStringLiteral("WhatsApp"), QStringLiteral("whatsapp"),
        whatsAppLink(number, Session::I().dial()));
    return box;
}

// Keeps a decimal point in every ordinary amount: 12 gives 12.0 and 12.5 stays 12.5.
QString decimalText(double value) {
    // The choice on value == 0 turns a negative zero into 0.0. From 1e15 up, shortestText takes
    // over and writes two decimals, as its shortest form would hold an exponent.
    if (value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(value == 0 ? 0.0 : value, 'f', 0) + QStringLiteral(".0");
    return shortestText(value);
}

// What an amount field starts with. Nothing expected, zero, a negative, an infinity or NaN leaves
// it blank; writing the test as not above 0 is what catches NaN, which fails every comparison.
QString amountStartText(std::optional<double> expected) {
    if (!expected || !(*expected > 0) || !std::isfinite(*expected))
        return {};
    return decimalText(round2(*expected));
}

// Asks for the amount and the way it was paid, and gives an object with mode_xid as text and
// amount as a number above 0. Nullopt means there was no usable payment method, no widget to ask
// on, or no answer.
QCoro::Task<std::optional<Json>> askPayment(QWidget* contextWidget, Json modes,
                                            std::optional<double> expected, QString title,
                                            QString button) {
    QPointer<QWidget> context(contextWidget);
    if (!context)
        co_return std::nullopt;
    // Checked before the dialog is made, because confirm needs an entry in the box to read
    // mode_xid from.
    if (!modes.is_array() || modes.empty()) {
        toast(context, QStringLiteral("Add a payment method in the back office first."));
        co_return std::nullopt;
    }
    auto* dialog = new ui::Dialog(context, title);
    dialog->setObjectName(QStringLiteral("askPayment"));

    auto* amount = new ui::TextField(dialog->panel());
    amount->setObjectName(QStringLiteral("amountField"));
    amount->setLabel(QStringLiteral("Amount"));
    amount->lineEdit()->setObjectName(QStringLiteral("amount"));
    amount->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amount->lineEdit()->setText(amountStartText(expected));
    amount->setPrefix(Session::I().symbol() + QLatin1Char(' '));
    dialog->content()->addWidget(amount);

    dialog->content()->addWidget(
        makeLabel(QStringLiteral("Paid by"), ui::TextRole::Small, dialog->panel()));
    auto* mode = new QComboBox(dialog->panel());
    mode->setObjectName(QStringLiteral("paidBy"));
    for (const Json& entry : modes) {
        const Json none;
        // Looking up a missing key with [] on a const object is not allowed, hence the contains
        // test. The named null beside it lets both arms be references, so no entry is copied.
        const Json& name = entry.is_object() && entry.contains("name") ? entry["name"] : none;
        const Json& xid = entry.is_object() && entry.contains("xid") ? entry["xid"] : none;
        // The name is what the user sees; the xid travels as the item's data and is what confirm
        // reads back.
        mode->addItem(textOf(name), textOf(xid));
    }
    mode->setCurrentIndex(0);
    dialog->content()->addWidget(mode);

    dialog->addButton(QStringLiteral("Cancel"), ui::ButtonRole::Text, std::nullopt);
    QPushButton* ok = dialog->addButton(button, ui::ButtonRole::Filled, std::nullopt);
    ok->setObjectName(QStringLiteral("confirm"));
    // Cuts what addButton connected from this button to the dialog, so a click runs confirm alone,
    // which can refuse and leave the dialog open. It has to come before the connect below, since
    // that also has the dialog as its receiver and would be cut too.
    ok->disconnect(dialog);
    QLineEdit* edit = amount->lineEdit();
    // Shared by the button and by Enter in the field. The pointers it holds belong to the dialog,
    // which is also the context of both connections, so neither can fire after the dialog is gone.
    auto confirm = [dialog, edit, mode, amount] {
        // Each refusal says why on the field, and nothing is sent.
        const std::optional<double> read = numberIn(edit->text());
        // A blank field ends here as well, since numberIn gives nothing for it; a typed 0 gets as
        // far as the next refusal.
        if (!read) {
            amount->setHelperText(QStringLiteral("Enter the amount, like 12 or 12.5."));
            return;
        }
        const double value = *read;
        if (value <= 0) {
            amount->setHelperText(QStringLiteral("Enter the amount paid, above 0."));
            return;
        }
        Json answer = Json::object();
        answer["mode_xid"] = mode->currentData().toString().toStdString();
        answer["amount"] = value;
        // The dialog carries one value, so the two answers travel as JSON text and are parsed
        // again after the wait.
        dialog->finish(QString::fromStdString(answer.dump()));
    };
    QObject::connect(ok, &QPushButton::clicked, dialog, confirm);
    QObject::connect(edit, &QLineEdit::returnPressed, dialog, confirm);
    dialog->open();
    edit->setFocus();
    std::optional<QString> text = co_await dialog->answer<QString>();
    if (!text)
        co_return std::nullopt;
    co_return Json::parse(text->toStdString());
}

// Asks for several texts at once, all of them required. The answer is an object from each field's
// key to its trimmed text; numbers stay text, and checking them is up to the caller.
QCoro::Task<std::optional<Json>> askForm(QWidget* contextWidget, QString title,
                                         QList<FormFieldSpec> fields, QString button) {
    QPointer<QWidget> context(contextWidget);
    if (!context)
        co_return std::nullopt;
    auto* dialog = new ui::Dialog(context, title);
    dialog->setObjectName(QStringLiteral("askForm"));
    auto* scroll = new QScrollArea(dialog->panel());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QList<ui::TextField*> inputs;
    for (const FormFieldSpec& spec : fields) {
        auto* field = new ui::TextField(body);
        field->setObjectName(QStringLiteral("field-") + spec.key);
        field->setLabel(spec.label + QStringLiteral(" *"));
        field->lineEdit()->setObjectName(spec.key);
        field->lineEdit()->setText(spec.initial);
        column->addWidget(field);
        inputs.append(field);
    }
    scroll->setWidget(body);
    scroll->setMinimumWidth(420);
    // Allows 84 pixels a field for up to five fields: three ask for 252, five or more for 420, and
    // the rest is reached by scrolling.
    scroll->setMinimumHeight(qMin<int>(fields.size(), 5) * 84);
    dialog->content()->addWidget(scroll);

    dialog->addButton(QStringLiteral("Cancel"), ui::ButtonRole::Text, std::nullopt);
    QPushButton* ok = dialog->addButton(button, ui::ButtonRole::Filled, std::nullopt);
    ok->setObjectName(QStringLiteral("confirm"));
    // As in askPayment, the button must not close the dialog by itself, or a form with blanks
    // could not be held open.
    ok->disconnect(dialog);
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, inputs, fields] {
        bool valid = true;
        Json answer = Json::object();
        // Goes on past the first blank, so each empty field is marked and the ones filled since
        // the last try lose their mark. The inputs and the fields are matched by their index.
        for (int i = 0; i < inputs.size(); ++i) {
            const QString text = inputs[i]->text().trimmed();
            inputs[i]->setHelperText(text.isEmpty() ? QStringLiteral("Required") : QString());
            valid = valid && !text.isEmpty();
            answer[fields[i].key.toStdString()] = text.toStdString();
        }
        if (valid)
            dialog->finish(QString::fromStdString(answer.dump()));
    });
    dialog->open();
    // With no fields there is nothing to focus, and confirming then gives an empty object.
    if (!inputs.isEmpty())
        inputs.first()->lineEdit()->setFocus();
    std::optional<QString> text = co_await dialog->answer<QString>();
    if (!text)
        co_return std::nullopt;
    co_return Json::parse(text->toStdString());
}

// Gives the chosen day, or nullopt when no day is chosen. The first and last days can themselves
// be picked.
QCoro::Task<std::optional<QDate>> askDay(QWidget* contextWidget, QDate initial, QDate first,
                                         QDate last) {
    QPointer<QWidget> context(contextWidget);
    if (!context)
        co_return std::nullopt;
    auto* dialog = new ui::Dialog(context, QStringLiteral("Pick a date"));
    dialog->setObjectName(QStringLiteral("pickDate"));
    auto* calendar = new QCalendarWidget(dialog->panel());
    calendar->setObjectName(QStringLiteral("calendar"));
    // Set before the selected day, because a calendar keeps its selection within its range.
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(initial);
    calendar->setGridVisible(false);
    dialog->content()->addWidget(calendar);
    dialog->addButton(QStringLiteral("Cancel"), ui::ButtonRole::Text, std::nullopt);
    QPushButton* ok = dialog->addButton(QStringLiteral("OK"), ui::ButtonRole::Filled, std::nullopt);
    ok->setObjectName(QStringLiteral("confirm"));
    ok->disconnect(dialog);
    QObject::connect(ok, &QPushButton::clicked, dialog,
                     [dialog, calendar] { dialog->finish(calendar->selectedDate()); });
    // A double click or Enter on a day picks it and closes the dialog in one step, without the OK
    // button.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog,
                     [dialog](QDate day) { dialog->finish(day); });
    dialog->open();
    calendar->setFocus();
    co_return co_await dialog->answer<QDate>();
}

// Gives a time in whole minutes, or nullopt when the dialog is left without an answer.
QCoro::Task<std::optional<QTime>> askTime(QWidget* contextWidget, QTime initial) {
    QPointer<QWidget> context(contextWidget);
    if (!context)
        co_return std::nullopt;
    auto* dialog = new ui::Dialog(context, QStringLiteral("Pick a time"));
    dialog->setObjectName(QStringLiteral("pickTime"));
    auto* edit = new QTimeEdit(initial, dialog->panel());
    edit->setObjectName(QStringLiteral("time"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    dialog->content()->addWidget(edit);
    dialog->addButton(QStringLiteral("Cancel"), ui::ButtonRole::Text, std::nullopt);
    QPushButton* ok = dialog->addButton(QStringLiteral("OK"), ui::ButtonRole::Filled, std::nullopt);
    ok->setObjectName(QStringLiteral("confirm"));
    ok->disconnect(dialog);
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, edit] {
        const QTime t = edit->time();
        // The editor shows no seconds but keeps those of the initial time, so they are dropped
        // here: 14:05:37 confirmed unchanged comes back as 14:05:00.
        dialog->finish(QTime(t.hour(), t.minute()));
    });
    dialog->open();
    edit->setFocus();
    co_return co_await dialog->answer<QTime>();
}

// Any day from the start of 2020 to the first day of 2100, starting at today, given in the form
// ymd writes.
QCoro::Task<std::optional<QString>> pickDate(QWidget* context) {
    std::optional<QDate> day =
        co_await askDay(context, Clock::today(), QDate(2020, 1, 1), QDate(2100, 1, 1));
    if (!day)
        co_return std::nullopt;
    co_return ymd(*day);
}

// Asks for a scheme of http or https and a host. A bare host name has no scheme and fails, and so
// does a phone link, which is why phoneButtons launches its links without this test.
bool isWebLink(const QString& address) {
    if (address.isEmpty())
        return false;
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// Only the message is shared. The address is there to be checked, so it has to be part of the
// message already if the receiver is to see it.
QCoro::Task<void> shareLinkMessage(QWidget* contextWidget, QString message, QString address) {
    QPointer<QWidget> context(contextWidget);
    if (!isWebLink(address)) {
        if (context)
            toast(context, QStringLiteral("This link cannot be shared."));
        co_return;
    }
    try {
        co_await Session::I().platform().shareSheet.shareText(message);
    } catch (...) {
        // A share sheet that does not open is not reported.
        logLetGo("sharing a message");
    }
}

// Rounds up to a whole number but first clears the noise of floating point at the sixth decimal.
// 3.0000000001 scales to 3000000.0001, rounds to 3000000 and gives 3, where a plain ceil would
// give 4; 3.00001 keeps its excess and gives 4.
double wholeUp(double value) {
    const double scaled = value * 1e6;
    // A value so large that the scaling overflows has no fraction left to clean, so the plain ceil
    // is enough.
    if (!std::isfinite(scaled))
        return std::ceil(value);
    return std::ceil(std::round(scaled) / 1e6);
}

QString twoDecimals(double value) {
    // Qt writes the exact binary value and rounds an exact half away from zero.
    const QString text = QString::number(value, 'f', 2);
    // A small negative such as -0.001 rounds to zero but keeps its sign in the text, which would
    // read as a debt of nothing.
    return text == QLatin1String("-0.00") ? QStringLiteral("0.00") : text;
}

// An empty address is passed over without a word, while any other that is no web link is refused
// with a message.
QCoro::Task<void> openLink(QWidget* contextWidget, QString address) {
    QPointer<QWidget> context(contextWidget);
    if (address.isEmpty())
        co_return;
    if (!isWebLink(address)) {
        if (context)
            toast(context, QStringLiteral("This link cannot be opened here."));
        co_return;
    }
    try {
        co_await Session::I().platform().urlLauncher.launch(address);
    } catch (...) {
        // A link that does not open is not reported.
        logLetGo("opening a link");
    }
}

StatStrip::StatStrip(QWidget* parent)
    : ui::PagedStrip(70,
                     {QStringLiteral("earlierFigures"), QStringLiteral("Earlier figures"),
                      QStringLiteral("laterFigures"), QStringLiteral("Later figures")},
                     parent) {
    setObjectName(QStringLiteral("statStrip"));
    // The page's header gives the strip its inset: the cards start where the search field does.
    m_row = row();
}

// Cards are matched to figures by position, so a reload with the same number of figures only
// changes texts and the strip does not flicker or lose its place.
void StatStrip::setItems(const QList<StatItem>& items) {
    m_items = items;
    // The cards are made once per figure and updated afterwards.
    while (m_cards.size() > items.size())
        delete m_cards.takeLast();
    while (m_cards.size() < items.size()) {
        auto* card = new QFrame(widget());
        ui::makeCard(card);
        auto* column = new QVBoxLayout(card);
        // The left and right margins add up to the 24 taken off the spacer below: 86 + 24 makes
        // the least width of 110.
        column->setContentsMargins(12, 6, 12, 6);
        column->setSpacing(0);
        // At least 110 wide, and as wide as its label and figure: the strip scrolls sideways
        // rather than cut a long figure.
        column->addSpacerItem(
            new QSpacerItem(110 - 24, 0, QSizePolicy::Minimum, QSizePolicy::Fixed));
        auto* label = makeLabel({}, ui::TextRole::Small, card);
        label->setObjectName(QStringLiteral("statLabel"));
        auto* value = new QLabel(card);
        value->setTextFormat(Qt::PlainText);
        value->setObjectName(QStringLiteral("statValue"));
        QFont f = value->font();
        f.setPixelSize(17);
        f.setWeight(QFont::ExtraBold);
        value->setFont(f);
        column->addWidget(label);
        column->addWidget(value);
        m_row->insertWidget(m_cards.size(), card);
        m_cards.append(card);
    }
    for (int i = 0; i < items.size(); ++i) {
        QWidget* card = m_cards[i];
        card->findChild<QLabel*>(QStringLiteral("statLabel"))->setText(items[i].label);
        auto* value = card->findChild<QLabel*>(QStringLiteral("statValue"));
        // The style sheet's label colour wins over a palette, so the alert red goes in as rich
        // text.
        value->setTextFormat(items[i].alert ? Qt::RichText : Qt::PlainText);
        // An alert figure is read as rich text, so it is escaped first; otherwise a < in it would
        // start a tag. The format is set each time because the same label may have shown an alert
        // before.
        value->setText(items[i].alert
                           ? QStringLiteral("<span style=\"color:%1\">%2</span>")
                                 .arg(ui::kToolRed.name(), items[i].value.toHtmlEscaped())
                           : items[i].value);
        value->setProperty("alert", items[i].alert);
    }
}

ChipRow::ChipRow(std::function<void(const QString&)> onChoose, QWidget* parent)
    : QScrollArea(parent), m_onChoose(std::move(onChoose)) {
    setObjectName(QStringLiteral("chips"));
    ui::enableDragScroll(this);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(44);
    auto* host = new QWidget(this);
    m_row = new QHBoxLayout(host);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(8);
    // This stretch stays last in the row and keeps the chips together at the left when they do not
    // fill the width.
    m_row->addStretch(1);
    setWidget(host);
}

// Reuses the chips by position, and checks the one whose value equals selected; when none does,
// none is checked.
void ChipRow::set(const QList<Chip>& chips, const QString& selected) {
    while (m_chips.size() > chips.size())
        delete m_chips.takeLast();
    while (m_chips.size() < chips.size()) {
        auto* chip = new ui::ChoiceChip(QString(), widget());
        // The value is read from the chip at the click, not captured, since a later call may give
        // the same chip another value.
        connect(chip, &QPushButton::clicked, this, [this, chip] {
            // A click toggles a checkable button, so clicking the chip already chosen would switch
            // it off; this puts it back on.
            chip->setChecked(true);
            if (m_onChoose)
                m_onChoose(chip->property("value").toString());
        });
        // Placed by the number of chips so far, which puts the new one after the others and ahead
        // of the stretch.
        m_row->insertWidget(m_chips.size(), chip);
        m_chips.append(chip);
    }
    for (int i = 0; i < chips.size(); ++i) {
        m_chips[i]->setText(chips[i].text);
        m_chips[i]->setProperty("value", chips[i].value);
        m_chips[i]->setObjectName(QStringLiteral("chip-") + chips[i].value);
        m_chips[i]->setChecked(chips[i].value == selected);
    }
}

// Gives nullptr when no chip has the value. A later set with fewer chips deletes the last ones, so
// the pointer should not be kept.
QPushButton* ChipRow::chip(const QString& value) const {
    for (QPushButton* c : m_chips) {
        if (c->property("value").toString() == value)
            return c;
    }
    return nullptr;
}

SearchBox::SearchBox(const QString& hint, std::function<void(const QString&)> onSubmit,
                     QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("searchBox"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("search"));
    m_edit->setPlaceholderText(hint);
    m_edit->setAccessibleName(hint);
    // The magnifier is a button to a screen reader: it says what the field is for.
    m_edit->addAction(ui::icon(QStringLiteral("magnify")), QLineEdit::LeadingPosition)
        ->setText(hint);
    m_edit->setClearButtonEnabled(false);
    row->addWidget(m_edit);
    // The search runs on Enter, not while typing. An emptied field is submitted too, which lets a
    // page go back to its full list.
    connect(m_edit, &QLineEdit::returnPressed, this, [this, onSubmit = std::move(onSubmit)] {
        if (onSubmit)
            onSubmit(m_edit->text());
    });
}

ToolListPage::ToolListPage(QWidget* parent) : QWidget(parent) {
    setProperty("page", true);
    setAttribute(Qt::WA_StyledBackground, true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The same bar as every other page's: back, the title, and the reload at the right.
    m_bar = new ui::PageBar(QString(), this);
    QToolButton* refresh = m_bar->addAction(QStringLiteral("refresh"), QStringLiteral("Refresh"));
    refresh->setObjectName(QStringLiteral("refresh"));
    refresh->setShortcut(QKeySequence::Refresh);
    // Hidden until setRefreshAction gives it something to do; a hidden button's shortcut does not
    // fire either.
    refresh->hide();
    // Looks the action up at the click, so setRefreshAction can replace it without connecting
    // again.
    connect(refresh, &QToolButton::clicked, this, [this] {
        if (m_onRefresh)
            m_onRefresh();
    });
    m_refresh = refresh;
    outer->addWidget(m_bar);

    auto* headerHost = new QWidget(this);
    m_header = new QVBoxLayout(headerHost);
    m_header->setContentsMargins(12, 0, 12, 8);
    m_header->setSpacing(8);
    outer->addWidget(headerHost);

    // Above the records, scrolling with them: the spinner of the first load and the empty
    // text.
    auto* status = new QWidget;
    auto* statusColumn = new QVBoxLayout(status);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(8);
    m_spinner = new ui::Spinner(status, 32, ui::kBrand);
    m_spinner->setObjectName(QStringLiteral("loading"));
    m_empty = makeLabel(QStringLiteral("Nothing here."), ui::TextRole::Muted, status);
    m_empty->setObjectName(QStringLiteral("empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->hide();
    statusColumn->addWidget(m_spinner, 0, Qt::AlignHCenter);
    statusColumn->addWidget(m_empty);
    m_list = new ui::LazyColumn(kCardHeight, nullptr, this);
    m_list->setObjectName(QStringLiteral("list"));
    m_list->setMargins(QMargins(12, 0, 12, 90));
    m_list->setSpacing(8);
    m_list->setWholeUpTo(kWholeList);
    m_list->setHeader(status);
    outer->addWidget(m_list, 1);

    m_new = new QPushButton(this);
    m_new->setObjectName(QStringLiteral("new"));
    m_new->setIcon(ui::icon(QStringLiteral("plus"), ui::kOnBrand));
    m_new->hide();
    auto* foot = new QHBoxLayout;
    foot->setContentsMargins(16, 8, 16, 16);
    foot->addStretch(1);
    foot->addWidget(m_new);
    outer->addLayout(foot);
    // Comes last because it uses the spinner and the empty text made above. The page starts out
    // loading, so it does not claim to be empty before its first entries are in.
    setLoading(true);
}

void ToolListPage::setTitle(const QString& title) {
    m_bar->setTitle(title);
}

QString ToolListPage::title() const {
    return m_bar->title();
}

// The header stacks its parts in the order the add functions are called, so a page calls them from
// top to bottom.
StatStrip* ToolListPage::addStatStrip() {
    auto* strip = new StatStrip(this);
    m_header->addWidget(strip);
    return strip;
}

SearchBox* ToolListPage::addSearchBox(const QString& hint,
                                      std::function<void(const QString&)> onSubmit) {
    auto* box = new SearchBox(hint, std::move(onSubmit), this);
    m_header->addWidget(box);
    return box;
}

ui::SegmentedButton* ToolListPage::addSegments(
    const QList<QPair<QString, QString>>& labelsAndValues, const QString& selected,
    std::function<void(const QString&)> onChange) {
    auto* segments = new ui::SegmentedButton(this);
    segments->setObjectName(QStringLiteral("segments"));
    for (const auto& [label, value] : labelsAndValues)
        segments->addSegment(label, value);
    // Selected before the connect, so setting the first choice does not run onChange as if the
    // user had made it.
    segments->setSelected(selected);
    connect(segments, &ui::SegmentedButton::changed, this,
            [onChange = std::move(onChange)](const QVariant& value) {
                if (onChange)
                    onChange(value.toString());
            });
    m_header->addWidget(segments, 0, Qt::AlignLeft);
    return segments;
}

ChipRow* ToolListPage::addChipRow(std::function<void(const QString&)> onChoose) {
    auto* row = new ChipRow(std::move(onChoose), this);
    m_header->addWidget(row);
    return row;
}

QPushButton* ToolListPage::addBarButton(const QString& text, std::function<void()> onClick) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("barButton"));
    ui::setRole(button, ui::ButtonRole::Text);
    connect(button, &QPushButton::clicked, this, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });
    // The count is the place of the next button, so buttons stand in the order they were added:
    // the first at 0, the second at 1.
    m_bar->insertWidget(m_barButtons++, button);
    return button;
}

// An empty function hides the button again.
void ToolListPage::setRefreshAction(std::function<void()> onRefresh) {
    m_onRefresh = std::move(onRefresh);
    m_refresh->setVisible(bool(m_onRefresh));
}

QPushButton* ToolListPage::setNewButton(const QString& text, std::function<void()> onClick) {
    m_new->setText(text);
    // Drops the handler of an earlier call, which has this page as its context; without it, one
    // click would run the old action and the new one.
    m_new->disconnect(this);
    connect(m_new, &QPushButton::clicked, this, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });
    m_new->show();
    return m_new;
}

// Shows count entries, each built by make from its index. When some entries are headings,
// cardCount tells how many are real records: five entries with two headings pass 3. A negative
// cardCount counts every entry as a card.
void ToolListPage::setEntries(int count, std::function<QWidget*(int)> make, int cardCount) {
    m_cardCount = cardCount < 0 ? count : cardCount;
    // The maker goes in before the count, so that entries made for the new count come from the new
    // maker and not from the last one.
    m_list->setMake(std::move(make));
    m_list->setCount(count);
    showEmptyWhenNoCards();
}

// Two loads can overlap, as when a second search starts before the first has answered. The earlier
// one then no longer holds the newest serial and comes back with current false, so its late reply
// can be told from the one to show.
QCoro::Task<ListReply> ToolListPage::fetchList(QString path, std::optional<Json> body) {
    QPointer<ToolListPage> self(this);
    ListReply answer;
    answer.serial = beginLoad();
    answer.reply = co_await toolCall(self, path, std::move(body));
    // The page is tested first, as it may have been destroyed during the wait; its members are not
    // touched then and current is false.
    answer.current = self && self->isNewest(answer.serial);
    co_return answer;
}

int ToolListPage::entryCount() const {
    return m_list->count();
}

// Goes by the object name that makeCard sets, so headings and compact rows in the list are left
// out. A card built another way needs that name to be found here.
QList<QWidget*> ToolListPage::cards() const {
    QList<QWidget*> out;
    for (QWidget* entry : m_list->items()) {
        if (entry->objectName() == QLatin1String("card"))
            out.append(entry);
    }
    return out;
}

QWidget* ToolListPage::showEntry(int index) {
    return m_list->showItem(index);
}

// The card is made without a parent, so whoever receives it has to put it in place. An empty onTap
// makes a card that does not react.
QWidget* ToolListPage::makeCard(const QString& title, const QString& subtitle, QWidget* trailing,
                                std::function<void()> onTap) {
    auto* card = new TapCard(std::move(onTap), nullptr);
    card->setObjectName(QStringLiteral("card"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 12, 12);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* titleLabel = makeLabel(title, ui::TextRole::Title, card);
    titleLabel->setObjectName(QStringLiteral("cardTitle"));
    titleLabel->setWordWrap(true);
    auto* sub = makeLabel(subtitle, ui::TextRole::Muted, card);
    sub->setObjectName(QStringLiteral("cardSubtitle"));
    sub->setWordWrap(true);
    column->addWidget(titleLabel);
    column->addWidget(sub);
    row->addLayout(column, 1);
    if (trailing) {
        // The card takes the trailing widget over, and the two are deleted together.
        trailing->setParent(card);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    return card;
}

QLabel* ToolListPage::makeListHeading(const QString& text) {
    auto* heading = makeLabel(text, ui::TextRole::Title, nullptr);
    heading->setObjectName(QStringLiteral("listHeading"));
    heading->setContentsMargins(4, 8, 4, 0);
    heading->setWordWrap(true);
    return heading;
}

// Built without a parent, like a card, but under another name, so cards leaves it out; it has no
// reaction to taps.
QWidget* ToolListPage::makeCompactRow(const QString& title, const QString& subtitle,
                                      const QString& trailing) {
    auto* rowWidget = new QFrame;
    rowWidget->setObjectName(QStringLiteral("compactRow"));
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(4, 4, 4, 4);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    auto* titleLabel = makeLabel(title, ui::TextRole::Body, rowWidget);
    titleLabel->setObjectName(QStringLiteral("rowTitle"));
    auto* sub = makeLabel(subtitle, ui::TextRole::Small, rowWidget);
    sub->setObjectName(QStringLiteral("rowSubtitle"));
    column->addWidget(titleLabel);
    column->addWidget(sub);
    row->addLayout(column, 1);
    auto* end = makeLabel(trailing, ui::TextRole::Body, rowWidget);
    end->setObjectName(QStringLiteral("rowTrailing"));
    row->addWidget(end, 0, Qt::AlignVCenter);
    return rowWidget;
}

void ToolListPage::setEmptyText(const QString& text) {
    m_empty->setText(text);
    m_empty->setWordWrap(true);
}

void ToolListPage::setLoading(bool loading) {
    // The spinner changes first, because showEmptyWhenNoCards reads its state to decide on the
    // empty text.
    m_spinner->setVisible(loading);
    if (loading)
        m_empty->hide();
    else
        showEmptyWhenNoCards();
}

void ToolListPage::showEmptyWhenNoCards() {
    // Asks whether the spinner would show if the page did. Plain isVisible is false for everything
    // on a page not yet on screen, and the empty text would then come up during the first load.
    m_empty->setVisible(!m_spinner->isVisibleTo(this) && m_cardCount == 0);
}

// Builds the sheet with its title at the top of the form but does not open it, so fields can still
// be added; awaitSaved can open it and wait.
ToolFormSheet::ToolFormSheet(QWidget* owner, const QString& title) {
    m_sheet = new ui::Sheet(owner);
    m_sheet->setFullHeight(true);
    auto* scroll = new QScrollArea(m_sheet->panel());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The form scrolls up and down only: it is as wide as the sheet.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    m_form = new QVBoxLayout(body);
    m_form->setContentsMargins(24, 8, 24, 16);
    m_form->setSpacing(12);
    m_title = makeLabel(title, ui::TextRole::Display, body);
    m_title->setObjectName(QStringLiteral("formTitle"));
    m_form->addWidget(m_title);
    scroll->setWidget(body);
    m_sheet->content()->addWidget(scroll);
}

// Opens a finished form and waits for it to close. The boxes are gathered once, before opening, so
// one added later keeps its own width rule. Closing without an answer counts as not saved.
QCoro::Task<bool> awaitSaved(ui::Sheet* sheet) {
    // A choice of long names (a room and its rate) is cut inside its field instead of making
    // the form wider than the window.
    for (QComboBox* box : sheet->findChildren<QComboBox*>()) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
    }
    sheet->open();
    std::optional<bool> saved = co_await sheet->answer<bool>();
    co_return saved.value_or(false);
}

// Takes the heading over and gives back the sheet already open, without waiting for a choice.
ui::Sheet* openActionSheet(QWidget* owner, QWidget* heading, const QList<ToolAction>& actions) {
    auto* sheet = new ui::Sheet(owner);
    sheet->setObjectName(QStringLiteral("actions"));
    heading->setParent(sheet->panel());
    auto* headingHost = new QWidget(sheet->panel());
    auto* headingLayout = new QVBoxLayout(headingHost);
    headingLayout->setContentsMargins(24, 0, 24, 8);
    headingLayout->addWidget(heading);
    sheet->content()->addWidget(headingHost);
    auto* divider = new QFrame(sheet->panel());
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    sheet->content()->addWidget(divider);
    QPointer<ui::Sheet> guard(sheet);
    for (const ToolAction& action : actions) {
        auto* entry = new QPushButton(action.text, sheet->panel());
        entry->setObjectName(QStringLiteral("action"));
        ui::setRole(entry, action.danger ? ui::ButtonRole::Danger : ui::ButtonRole::Text);
        // A valid colour of the action's own wins, then red for a dangerous one, then the text
        // colour. This tints only the icon; the button's role still follows danger.
        const QColor tint = action.iconColor.isValid() ? action.iconColor
                            : action.danger            ? ui::kToolRed
                                                       : ui::kText;
        entry->setIcon(ui::icon(action.icon, tint));
        // The sheet is dismissed before the action runs, so a dialog the action opens does not
        // share the screen with it. The action is copied in, as the list passed by the caller may
        // be gone by the click.
        QObject::connect(entry, &QPushButton::clicked, sheet, [guard, run = action.run] {
            if (guard)
                guard->dismiss();
            if (run)
                run();
        });
        sheet->content()->addWidget(entry);
    }
    sheet->open();
    return sheet;
}

// The fallback stands in for a missing or null label only; a label set to an empty text stays
// empty.
QString labelOr(const Json& labels, const char* key, const QString& fallback) {
    if (!labels.is_object())
        return fallback;
    const auto it = labels.find(key);
    if (it == labels.end() || it->is_null())
        return fallback;
    return textOf(*it);
}

// A null count shows as 0, so the figure is not left blank.
QString countText(const Json& stats, const char* key) {
    return numText(member(stats, key));
}

StatusWords::StatusWords(std::initializer_list<Entry> entries, const QColor& fallback)
    : m_entries(entries), m_fallback(fallback) {}

// The match is exact, upper and lower case included, and the first entry wins if a status is
// listed twice. The pointer leads into m_entries, so it must not outlive this object.
const StatusWords::Entry* StatusWords::find(const QString& status) const {
    for (const Entry& e : m_entries)
        if (status == QLatin1String(e.status))
            return &e;
    return nullptr;
}

// A status that is not listed, or is listed without a word, is shown as it came, so a new status
// still reads as something.
QString StatusWords::word(const QString& status) const {
    const Entry* e = find(status);
    return e && e->word ? QString::fromUtf8(e->word) : status;
}

// An entry without a word still gives its colour; the fallback is for statuses not listed at all.
QColor StatusWords::color(const QString& status) const {
    const Entry* e = find(status);
    return e ? e->color : m_fallback;
}

}  // namespace tools
