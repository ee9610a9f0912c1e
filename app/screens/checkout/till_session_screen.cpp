/*
 * Shows one till session as a page that switches between a spinner, an error card, a form to open
 * the till, the open till's figures and a closing report. The server's replies are kept as
 * optional JSON objects, and refresh() works out from which of them are set what the page shows,
 * so code that changes them must be followed by a refresh(). Opening, closing and cash movements
 * go through run(), which lets one action in at a time and turns an exception into a snack bar
 * message. Loading has its own counter, so that a slow old reply cannot overwrite a newer one.
 * Each coroutine holds a QPointer to the screen and checks it after a wait, because the widget may
 * be destroyed while a request is under way.
 */
#include "screens/checkout/till_session_screen.h"

#include "core/json_members.h"
#include "core/money.h"
#include "core/net/api.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "core/store/outbox.h"
#include "core/utf8_text.h"
#include "screens/checkout/checkout_values.h"
#include "screens/shop_texts.h"
#include "ui/icons.h"
#include "ui/kinetic.h"
#include "ui/number_field.h"
#include "ui/page_bar.h"
#include "ui/popup.h"
#include "ui/snack_bar.h"
#include "ui/spinner.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace {

using Json = TillSessionScreen::Json;

constexpr int kDotSize = 10;

using json_members::memberOrNull;

// Returns a copy of the object under the key, so the result stays valid after the reply it came
// from is gone. A null, a list or plain text counts as absent, which is how a reply with
// "register": null comes to mean that no till is open.
std::optional<Json> mapAt(const Json& map, const char* key) {
    const Json& v = memberOrNull(map, key);
    if (!v.is_object())
        return std::nullopt;
    return v;
}

// A figure from the server: a number, or a text that reads as one; 0 otherwise.
double numberOf(const Json& value) {
    if (value.is_number()) {
        // An infinite or NaN figure becomes 0, so comparisons such as over or short keep a defined
        // result.
        const double d = value.get<double>();
        return std::isfinite(d) ? d : 0;
    }
    if (value.is_string())
        return ui::readDecimal(QString::fromStdString(value.get<std::string>())).value_or(0);
    return 0;
}

// A value's text: a text as it is, anything else as its JSON text; empty when absent.
QString textOf(const Json& value) {
    if (value.is_null())
        return {};
    // dump() on a JSON text would put quotes round it, so texts are taken out directly: "Asha"
    // stays Asha, while the number 3 becomes 3.
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

// A count as the server sends it; 0 when absent.
QString countOf(const Json& value) {
    return value.is_null() ? QStringLiteral("0") : textOf(value);
}

using checkout::failureText;

using shop::symbolText;

// A failure to get the name must not stop the report from being shared. The text is then empty and
// the report's first line begins with "*: till closed*".
QString shopNameText() {
    try {
        return Session::I().shopName();
    } catch (...) {
        return {};
    }
}

using checkout::label;

QPushButton* button(QWidget* parent, const char* name, const QString& text, ui::ButtonRole role,
                    const char* iconName, const QColor& iconColor) {
    // The parent owns the button, so callers may keep the pointer without deleting it. With a null
    // iconName there is no icon and iconColor goes unused.
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    ui::setRole(b, role);
    if (iconName)
        b->setIcon(ui::icon(QString::fromLatin1(iconName), iconColor));
    return b;
}

// The colour of a closed till's result: green exact, blue over, red short.
QColor resultColor(double difference) {
    return difference == 0 ? ui::kGood : difference > 0 ? ui::kOver : ui::kBad;
}

}  // namespace

// A card of figure rows (label at the left, value at the right), made once and filled again.
class TillFigures : public QFrame {
public:
    // One row to show. The defaults let callers give just a label and a value; a divider row is
    // written {{}, {}, false, std::nullopt, true}, where the last value turns the line on and the
    // texts stay empty.
    struct Line {
        QString label;
        QString value;
        bool bold = false;
        std::optional<QColor> color{};
        bool divider = false;
        bool colorLabel = false;  // the label takes the colour too
    };

    explicit TillFigures(QWidget* parent) : QFrame(parent) {
        ui::makeCard(this);
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(16, 8, 16, 8);
        m_layout->setSpacing(0);
    }

    // Makes rows only when there are too few and refills those that exist, so repeated refreshes
    // do not build new widgets. After 9 lines, a call with 6 refills rows 0 to 5 and hides rows 6
    // to 8, which a later longer list uses again.
    void setLines(const QList<Line>& lines) {
        while (m_rows.size() < lines.size())
            addRow();
        for (int i = 0; i < m_rows.size(); ++i) {
            Row& row = m_rows[i];
            if (i >= lines.size()) {
                row.box->hide();
                continue;
            }
            const Line& line = lines[i];
            // A reused row may have been hidden by a shorter list or used as a divider before, so
            // its visibility is set both ways each time, not just switched on.
            row.box->show();
            row.divider->setVisible(line.divider);
            row.label->setVisible(!line.divider);
            row.value->setVisible(!line.divider);
            row.label->setText(line.label);
            row.value->setText(line.value);
            row.box->setAccessibleName(line.label);
            // The value takes the line's colour whenever there is one, but the label does so only
            // with colorLabel. A payment row thus keeps a muted label, while the "Over" or "Short"
            // row is coloured on both sides.
            ui::setLabelTone(row.label,
                             line.colorLabel ? line.color.value_or(ui::kMuted) : ui::kMuted,
                             line.bold);
            ui::setLabelTone(row.value, line.color.value_or(ui::kText), true);
        }
    }

    // The rows shown, as label and value.
    QList<QPair<QString, QString>> shown() const {
        QList<QPair<QString, QString>> out;
        for (const Row& row : m_rows) {
            // Both tests look at the row's own state rather than at what is on screen, so the
            // answer is the same while the card or the whole page is hidden. isVisibleTo(row.box)
            // asks whether the divider would show if its box did.
            if (!row.box->isHidden() && !row.divider->isVisibleTo(row.box))
                out.append({row.label->text(), row.value->text()});
        }
        return out;
    }

private:
    // The widgets of one row. Text and divider share the box and setLines() shows one or the
    // other. These are plain pointers: Qt's parent chain owns the widgets, so copying a Row is
    // harmless.
    struct Row {
        QWidget* box;
        QLabel* label;
        QLabel* value;
        QFrame* divider;
    };
    void addRow() {
        Row row;
        row.box = new QWidget(this);
        row.box->setObjectName(QStringLiteral("figure"));
        auto* h = new QHBoxLayout(row.box);
        h->setContentsMargins(0, 4, 0, 4);
        row.label = label(row.box, "figureLabel");
        row.value = label(row.box, "figureValue");
        // An amount stays on one line. The label beside it has the stretch and takes the remaining
        // width.
        row.value->setWordWrap(false);
        row.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.divider = new QFrame(row.box);
        row.divider->setFrameShape(QFrame::HLine);
        h->addWidget(row.label, 1);
        h->addWidget(row.value);
        h->addWidget(row.divider, 1);
        m_layout->addWidget(row.box);
        m_rows.append(row);
    }

    QVBoxLayout* m_layout = nullptr;
    // Grows to the longest list shown so far and does not shrink; rows past the current list are
    // hidden, not removed.
    QList<Row> m_rows;
};

// Builds every part of the page once, all of them at the same time, and leaves it to refresh() to
// choose which are visible. The report, the closed form and the open view are stacked in one
// scrolled column.
TillSessionScreen::TillSessionScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tillSessionScreen"));
    setProperty("page", true);
    setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new ui::PageBar(utf8Text("Open / close till"), this);
    QToolButton* reload = bar->addAction(QStringLiteral("refresh"), utf8Text("Refresh"));
    reload->setObjectName(QStringLiteral("refresh"));
    connect(reload, &QToolButton::clicked, this, [this] { load(); });
    column->addWidget(bar);

    // While loading, only the spinner, in the middle of the page.
    m_loadingBox = new QWidget(this);
    auto* loadingColumn = new QVBoxLayout(m_loadingBox);
    m_spinner = new ui::Spinner(m_loadingBox, 32);
    m_spinner->setObjectName(QStringLiteral("loading"));
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(m_spinner, 0, Qt::AlignCenter);
    loadingColumn->addStretch(1);
    // The loading box and the scroll area both have stretch 1, and refresh() shows one of them at
    // a time, so the visible one fills the page under the bar.
    column->addWidget(m_loadingBox, 1);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("body"));
    ui::enableDragScroll(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("content"));
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(16, 16, 16, 16);
    list->setSpacing(12);

    m_errorCard = label(content, "errorCard");
    ui::makeCard(m_errorCard);
    m_errorCard->setContentsMargins(16, 12, 16, 12);
    ui::setLabelTone(m_errorCard, ui::kPending, false);
    list->addWidget(m_errorCard);

    // The closing report.
    m_reportBlock = new QWidget(content);
    m_reportBlock->setObjectName(QStringLiteral("reportBlock"));
    auto* report = new QVBoxLayout(m_reportBlock);
    report->setContentsMargins(0, 0, 0, 0);
    report->setSpacing(12);
    m_closedTitle = label(m_reportBlock, "tillClosed", utf8Text("Till closed"));
    ui::setRole(m_closedTitle, ui::TextRole::Headline);
    report->addWidget(m_closedTitle);
    m_reportCard = new TillFigures(m_reportBlock);
    m_reportCard->setObjectName(QStringLiteral("reportFigures"));
    report->addWidget(m_reportCard);
    m_refusedLabel = label(m_reportBlock, "refusedNote");
    ui::setLabelTone(m_refusedLabel, ui::kPending, false);
    report->addWidget(m_refusedLabel);
    QPushButton* shareButton =
        button(m_reportBlock, "shareReport", utf8Text("Share report (WhatsApp)"),
               ui::ButtonRole::Outlined, "share-variant", ui::kBrand);
    connect(shareButton, &QPushButton::clicked, this, [this] { share(); });
    report->addWidget(shareButton, 0, Qt::AlignLeft);
    QPushButton* again = button(m_reportBlock, "openAgain", utf8Text("Open the till again"),
                                ui::ButtonRole::Text, nullptr, ui::kBrand);
    // Sends nothing to the server. closeTill() has already emptied the register, so once the
    // report is gone refresh() falls through to the form for a new float, provided no load error
    // is set. The note goes with the report it belongs to.
    connect(again, &QPushButton::clicked, this, [this] {
        m_report.reset();
        m_refusedNote.reset();
        refresh();
    });
    report->addWidget(again, 0, Qt::AlignLeft);
    list->addWidget(m_reportBlock);

    // The till closed: count the float.
    m_closedForm = new QWidget(content);
    m_closedForm->setObjectName(QStringLiteral("closedForm"));
    auto* closed = new QVBoxLayout(m_closedForm);
    closed->setContentsMargins(0, 0, 0, 0);
    closed->setSpacing(8);
    QLabel* closedTitle = label(m_closedForm, "closedTitle", utf8Text("The till is closed"));
    ui::setRole(closedTitle, ui::TextRole::Headline);
    closed->addWidget(closedTitle);
    QLabel* hint =
        label(m_closedForm, "closedHint",
              utf8Text("Count the cash in the drawer before you start selling (your float, "
                       "for change)."));
    ui::setRole(hint, ui::TextRole::Muted);
    closed->addWidget(hint);
    list->addWidget(m_closedForm);

    // The till open: its figures and the cash movements.
    m_openView = new QWidget(content);
    m_openView->setObjectName(QStringLiteral("openView"));
    auto* open = new QVBoxLayout(m_openView);
    open->setContentsMargins(0, 0, 0, 0);
    open->setSpacing(12);
    auto* openTitle = new QHBoxLayout;
    openTitle->setSpacing(8);
    auto* dot = new QLabel(m_openView);
    QPixmap dotPixmap(kDotSize, kDotSize);
    dotPixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label; a pixmap
        // should not be used while it is still being painted on.
        QPainter p(&dotPixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::kGood);
        p.drawEllipse(QRectF(0, 0, kDotSize, kDotSize));
    }
    dot->setPixmap(dotPixmap);
    openTitle->addWidget(dot);
    QLabel* openLabel = label(m_openView, "openTitle", utf8Text("Till open"));
    ui::setRole(openLabel, ui::TextRole::Headline);
    openTitle->addWidget(openLabel, 1);
    open->addLayout(openTitle);
    m_figures = new TillFigures(m_openView);
    m_figures->setObjectName(QStringLiteral("figures"));
    open->addWidget(m_figures);
    auto* moves = new QHBoxLayout;
    moves->setSpacing(8);
    m_cashIn = button(m_openView, "cashIn", utf8Text("Cash in"), ui::ButtonRole::Outlined, "plus",
                      ui::kBrand);
    m_cashOut = button(m_openView, "cashOut", utf8Text("Cash out"), ui::ButtonRole::Outlined,
                       "minus", ui::kBrand);
    connect(m_cashIn, &QPushButton::clicked, this, [this] { movement(QStringLiteral("in")); });
    connect(m_cashOut, &QPushButton::clicked, this, [this] { movement(QStringLiteral("out")); });
    moves->addWidget(m_cashIn, 1);
    moves->addWidget(m_cashOut, 1);
    open->addLayout(moves);
    QLabel* closeHeading = label(m_openView, "closeHeading", utf8Text("Close the till"));
    ui::setRole(closeHeading, ui::TextRole::Title);
    open->addWidget(closeHeading);
    list->addWidget(m_openView);

    // One field for the float (closed) and the counted cash (open).
    m_cashField = new ui::NumberField(content);
    // The field and the two buttons below are children of the content, not of the closed form or
    // the open view, so hiding those blocks does not hide them. refresh() has to set their
    // visibility separately.
    m_cashField->setObjectName(QStringLiteral("cashField"));
    m_cashField->lineEdit()->setObjectName(QStringLiteral("cash"));
    m_cashField->setPrefix(symbolText() + QLatin1Char(' '));
    list->addWidget(m_cashField);
    m_open = button(content, "openTill", utf8Text("Open till"), ui::ButtonRole::Filled, "lock-open",
                    ui::kOnBrand);
    // The inner lambda only makes the task when run() calls it, so a click that comes while
    // another action is working starts nothing.
    connect(m_open, &QPushButton::clicked, this, [this] { run([this] { return openTill(); }); });
    list->addWidget(m_open);
    m_close = button(content, "closeTill", utf8Text("Close till and see the report"),
                     ui::ButtonRole::Filled, "lock", ui::kOnBrand);
    connect(m_close, &QPushButton::clicked, this, [this] { run([this] { return closeTill(); }); });
    list->addWidget(m_close);
    list->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);

    // Must come after all the widgets are made, since refresh() uses their pointers unchecked.
    // m_loading starts as true, so the first thing shown is the spinner.
    refresh();
    load();
}

// ---- Figures ----

QString TillSessionScreen::moneyText(const Json& value) {
    // The number 12.5 and the text "12.5" give the same money text, and an absent value gives the
    // text for 0, so callers can pass a missing member without checking.
    return money(numberOf(value), symbolText());
}

QString TillSessionScreen::reportText(const Json& report) {
    const std::optional<Json> held = mapAt(report, "summary");
    // A report without a summary is read as an empty object: each figure taken from it then
    // becomes 0 and the payment lines are left out, instead of the whole text failing.
    const Json summary = held.value_or(Json::object());
    QString out;
    const auto line = [&out](const QString& text) { out += text + QLatin1Char('\n'); };
    // WhatsApp shows text between asterisks in bold, so this pair makes the first line a heading.
    line(QLatin1Char('*') + shopNameText() + utf8Text(": till closed*"));
    line(utf8Text("Cashier: ") + textOf(memberOrNull(report, "cashier")));
    line(utf8Text("Sales: ") + countOf(memberOrNull(summary, "sales_count")) + utf8Text(", ") +
         moneyText(memberOrNull(summary, "sales_total")));
    const Json& modes = memberOrNull(summary, "payments_by_mode");
    if (modes.is_array()) {
        for (const Json& entry : modes) {
            line(utf8Text("  ") + textOf(memberOrNull(entry, "name")) + utf8Text(": ") +
                 moneyText(memberOrNull(entry, "amount")));
        }
    }
    line(utf8Text("Expected cash: ") + moneyText(memberOrNull(summary, "expected_cash")));
    line(utf8Text("Counted cash: ") + moneyText(memberOrNull(report, "counted_cash")));
    const double difference = numberOf(memberOrNull(report, "difference"));
    // The comparison has no tolerance, so 0.01 is already "Over". The sign is carried by the word
    // and the amount is shown positive: a difference of -20 gives "Short by" and 20. refresh()
    // splits the cases in the same way.
    if (difference == 0)
        line(utf8Text("Cash is exact"));
    else if (difference > 0)
        line(utf8Text("Over by ") + money(difference, symbolText()));
    else
        line(utf8Text("Short by ") + money(-difference, symbolText()));
    return out;
}

// ---- Loading ----

QCoro::Task<void> TillSessionScreen::load() {
    // The coroutine may resume after the screen has been destroyed. The QPointer is then null, and
    // no member may be touched.
    QPointer<TillSessionScreen> self(this);
    // Marks this load as the newest. If load 1 is still waiting when Refresh starts load 2, the
    // reply to load 1 finds the counter at 2 and is dropped. It leaves m_loading alone, so the
    // spinner stays until load 2 ends, and emits no loaded().
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    m_error.reset();
    refresh();
    // The outcome is gathered in locals and moved to the members only after the check below, so an
    // outdated load cannot show its error either.
    std::optional<QString> error;
    std::optional<Json> reply;
    try {
        // Uploads come before the question, or the reply would give figures that lack the sales
        // just made. An exception from the upload skips the request and is shown as the load's
        // error.
        if (Session::I().waiting() > 0)
            co_await Session::I().sync();
        if (!self)
            co_return;
        const QString path = QStringLiteral("pos/till/current");
        reply = co_await Session::I().api().postFor(this, path, Json::object());
    } catch (const ApiError& e) {
        error = e.offline() ? utf8Text(kOffline) : e.message();
    } catch (...) {
        error = failureText(std::current_exception());
    }
    // A later load has begun meanwhile: only the newest applies.
    if (!self || generation != m_loadGeneration)
        co_return;
    // After a failure there is no reply, and the register and summary keep their earlier values. A
    // till that was open stays on the page beside the error card. A successful reply replaces
    // both, and an absent register clears it.
    if (reply) {
        m_register = mapAt(*reply, "register");
        m_summary = mapAt(*reply, "summary");
    }
    m_error = error;
    m_loading = false;
    refresh();
    Q_EMIT loaded();
}

// ---- Actions ----

QCoro::Task<void> TillSessionScreen::run(Action action) {
    if (m_working)
        co_return;
    QPointer<TillSessionScreen> self(this);
    // Set before the first wait and shown at once by refresh(), which disables the action buttons.
    // It is cleared on success and failure alike, or the buttons would stay disabled.
    m_working = true;
    refresh();
    std::optional<QString> failure;
    try {
        co_await action();
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure)
        snack(*failure);
    m_working = false;
    refresh();
    // Done after refresh(), when the page has its new layout. Focus goes to the screen itself, but
    // only when it lies inside this screen; a widget elsewhere that has the keys keeps them. The
    // flag is cleared first, so this happens once per opening.
    if (m_keysOffTheField) {
        m_keysOffTheField = false;
        QWidget* focus = QApplication::focusWidget();
        if (focus && isAncestorOf(focus))
            setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT actionFinished();
}

// Meant to be called through run(): it does not catch a failed request itself, and it relies on
// run() to redraw the page. A refused entry shows its message and returns normally, with the typed
// text kept.
QCoro::Task<void> TillSessionScreen::openTill() {
    QPointer<TillSessionScreen> self(this);
    // A float that does not read as a number is refused, as a count at closing is: posting 0
    // instead would open the till on a float nobody counted.
    const std::optional<double> float_ = m_cashField->value();
    if (!float_) {
        snack(utf8Text(kCountCash));
        co_return;
    }
    if (*float_ < 0) {
        snack(utf8Text(kNegative));
        co_return;
    }
    Json body = Json::object();
    body["opening_float"] = *float_;
    const QString path = QStringLiteral("pos/till/open");
    const Json reply = co_await Session::I().api().post(path, body);
    if (!self)
        co_return;
    // The same field takes the count for closing from now on, so a float left in it would stand
    // there as if it were the counted cash. It is emptied only after the server has answered, so a
    // failed request keeps the entry.
    m_cashField->setText(QString());
    m_register = mapAt(reply, "register");
    m_summary = mapAt(reply, "summary");
    m_keysOffTheField = true;
    snack(utf8Text(kOpened));
}

// Asks for an amount and a reason, then posts them through run(). The type is sent as it is, "in"
// or "out"; here it also picks the dialog's texts and the default reason.
QCoro::Task<void> TillSessionScreen::movement(QString type) {
    // Keeps the dialog from opening while another action works. m_working is not set while the
    // dialog is open; run() checks and sets it once there is something to send.
    if (m_working)
        co_return;
    QPointer<TillSessionScreen> self(this);
    const bool in = type == QLatin1String("in");
    auto* dialog =
        new ui::Dialog(this, in ? utf8Text("Cash put in the drawer") : utf8Text("Cash taken out"));
    dialog->setObjectName(QStringLiteral("movementDialog"));
    auto* amount = new ui::NumberField(dialog->panel());
    amount->setObjectName(QStringLiteral("amountField"));
    amount->lineEdit()->setObjectName(QStringLiteral("amount"));
    amount->setLabel(utf8Text("Amount"));
    amount->setPrefix(symbolText() + QLatin1Char(' '));
    dialog->content()->addWidget(amount);
    auto* reason = new ui::TextField(dialog->panel());
    reason->setObjectName(QStringLiteral("reasonField"));
    reason->lineEdit()->setObjectName(QStringLiteral("reason"));
    reason->setLabel(utf8Text("Reason"));
    reason->setHint(in ? utf8Text("e.g. extra change")
                       : utf8Text("e.g. bought fuel, paid supplier"));
    dialog->content()->addWidget(reason);
    dialog->addButton(utf8Text("Cancel"), ui::ButtonRole::Text, std::nullopt)
        ->setObjectName(QStringLiteral("cancel"));
    QPushButton* save = dialog->addButton(utf8Text("Save"), ui::ButtonRole::Filled, std::nullopt);
    save->setObjectName(QStringLiteral("save"));
    // Save takes only an amount that reads as a number of 0 or more; otherwise the dialog
    // stays open with a message under the field, instead of recording 0.
    save->disconnect(dialog);
    const auto confirm = [dialog, amount, reason] {
        const std::optional<double> value = amount->value();
        if (!value || *value < 0) {
            // The order of the cases matters. A number too large is named first; after that,
            // having a value means it was negative, as with -5, and having none means the text
            // could not be read. An amount of 0 passes.
            amount->setError(amount->reading() == ui::NumberField::Reading::TooLarge
                                 ? utf8Text(ui::NumberField::kTooLarge)
                             : value ? utf8Text(kNegative)
                                     : utf8Text(ui::NumberField::kUnreadable));
            amount->lineEdit()->setFocus();
            return;
        }
        QVariantMap answer;
        // The keys must match those read after the wait below, since a misspelt key in a
        // QVariantMap gives an empty value rather than an error.
        answer.insert(QStringLiteral("amount"), *value);
        answer.insert(QStringLiteral("reason"), reason->text());
        dialog->finish(answer);
    };
    // These connections also have the dialog as their receiver, so they must be made after the
    // disconnect above, which would otherwise remove the one from Save. Enter in the amount field
    // takes the same path, so it cannot get round the check.
    connect(save, &QPushButton::clicked, dialog, confirm);
    connect(amount->lineEdit(), &QLineEdit::returnPressed, dialog, confirm);
    dialog->open();
    amount->lineEdit()->setFocus();
    const std::optional<QVariantMap> answer = co_await dialog->answer<QVariantMap>();
    // Cancel gives no answer, and then nothing is sent.
    if (!self || !answer)
        co_return;
    const double value = answer->value(QStringLiteral("amount")).toDouble();
    QString why = answer->value(QStringLiteral("reason")).toString().trimmed();
    // The text is trimmed first, so a reason of spaces alone also gets the default and the
    // movement is not recorded with a blank one.
    if (why.isEmpty())
        why = in ? utf8Text("Cash in") : utf8Text("Cash out");
    // Kept in a local: GCC 12 mishandles a temporary built inside a co_await expression.
    Action post = [this, type, value, why]() { return postMovement(type, value, why); };
    co_await run(std::move(post));
}

QCoro::Task<void> TillSessionScreen::postMovement(QString type, double amount, QString reason) {
    QPointer<TillSessionScreen> self(this);
    Json body = Json::object();
    body["type"] = type.toStdString();
    body["amount"] = amount;
    body["reason"] = reason.toStdString();
    const QString path = QStringLiteral("pos/till/movement");
    const Json reply = co_await Session::I().api().post(path, body);
    if (!self)
        co_return;
    // The reply's summary replaces the old one, so the figures come from the server and are not
    // added up here. The register is left as it is, since a movement does not open or close the
    // till.
    m_summary = mapAt(reply, "summary");
}

// The order is: upload, read the count, check what is still waiting, then post. An early return
// leaves the till open and the typed count in the field.
QCoro::Task<void> TillSessionScreen::closeTill() {
    QPointer<TillSessionScreen> self(this);
    Session& session = Session::I();
    if (session.waiting() > 0)
        co_await session.sync();
    if (!self)
        co_return;
    // Read after the upload, which may take a while, so the count used is the one in the field at
    // that moment.
    const std::optional<double> counted = m_cashField->value();
    if (!counted) {
        snack(utf8Text(kCountCash));
        co_return;
    }
    if (*counted < 0) {
        snack(utf8Text(kNegative));
        co_return;
    }
    // The server counts only the sales it holds: closing with some still to upload would
    // give an expected cash without them and a report that shows a false "Short". Sales it
    // refused are another matter: no wait brings them, so the close goes on without them.
    session.countWaiting();
    // The two numbers are treated differently: waiting sales stop the close, while refused ones
    // are only remembered for the note after it. They are taken after the upload, so sales that
    // have just gone up no longer count as waiting.
    const outbox::NotUploaded left = outbox::notUploaded(LocalDb::open());
    if (left.waiting > 0) {
        // One sale gives "1 sale is still waiting" and three give "3 sales are still waiting": the
        // verb is part of the inserted text, because the fixed text goes on from there.
        snack(utf8Text(kSalesWaiting)
                  .arg(left.waiting == 1 ? utf8Text("1 sale is")
                                         : QString::number(left.waiting) + utf8Text(" sales are")));
        co_return;
    }
    Json body = Json::object();
    body["counted_cash"] = *counted;
    const QString path = QStringLiteral("pos/till/close");
    const Json reply = co_await session.api().post(path, body);
    if (!self)
        co_return;
    m_cashField->setText(QString());
    m_report = mapAt(reply, "report");
    // Emptying both takes the open view away, while the report keeps the closed form hidden, so
    // only the report remains. The old note is cleared too, or one from an earlier close could
    // stand beside this report.
    m_register.reset();
    m_summary.reset();
    m_refusedNote.reset();
    if (left.refused > 0) {
        // The text for one sale has no %1, so it is used as it is; for 4 refused sales the number
        // goes into the other text.
        m_refusedNote =
            left.refused == 1 ? utf8Text(kOneRefused) : utf8Text(kManyRefused).arg(left.refused);
        // Without a report there is no place for the note but a snack bar.
        if (!m_report)
            snack(*m_refusedNote);
    }
}

// Does not go through run(): sharing changes nothing on the till, so it neither disables the
// buttons nor emits actionFinished(). It therefore has to catch its own failures.
QCoro::Task<void> TillSessionScreen::share() {
    QPointer<TillSessionScreen> self(this);
    if (!m_report)
        co_return;
    try {
        co_await Session::I().platform().shareSheet.shareText(reportText(*m_report));
    } catch (...) {
        const QString failure = failureText(std::current_exception());
        if (self)
            snack(utf8Text("The report could not be shared: ") + failure);
    }
}

void TillSessionScreen::snack(const QString& text) {
    ui::SnackOptions options;
    options.floating = true;
    ui::showSnack(this, text, options);
}

// ---- The page ----

void TillSessionScreen::refresh() {
    m_loadingBox->setVisible(m_loading);
    m_scroll->setVisible(!m_loading);

    m_errorCard->setVisible(m_error.has_value());
    m_errorCard->setText(m_error.value_or(QString()));

    m_reportBlock->setVisible(m_report.has_value());
    if (m_report) {
        const Json summary = mapAt(*m_report, "summary").value_or(Json::object());
        const double difference = numberOf(memberOrNull(*m_report, "difference"));
        const QColor color = resultColor(difference);
        ui::setLabelTone(m_closedTitle, color, true);
        QList<TillFigures::Line> lines;
        lines.append({utf8Text("Sales"), countOf(memberOrNull(summary, "sales_count")) +
                                             utf8Text(" · ") +
                                             moneyText(memberOrNull(summary, "sales_total"))});
        lines.append(
            {utf8Text("Expected cash"), moneyText(memberOrNull(summary, "expected_cash"))});
        lines.append(
            {utf8Text("Counted cash"), moneyText(memberOrNull(*m_report, "counted_cash"))});
        // A divider row, which sets the result apart from the figures above it.
        lines.append({{}, {}, false, std::nullopt, true});
        // The amount is shown without its sign, since the label says which way it goes: -12.5
        // gives "Short" with 12.5, in bold and with label and value both in the result's colour.
        lines.append({difference == 0  ? utf8Text("Cash is exact")
                      : difference > 0 ? utf8Text("Over")
                                       : utf8Text("Short"),
                      difference == 0 ? utf8Text("✓") : money(std::fabs(difference), symbolText()),
                      true, color, false, true});
        m_reportCard->setLines(lines);
    }
    m_refusedLabel->setVisible(m_refusedNote.has_value());
    m_refusedLabel->setText(m_refusedNote.value_or(QString()));

    // Offers to open a till only when the last load gave no error, there is no register and no
    // report is on show. After a failed first load it is unknown whether a till is open, so the
    // error card stands alone.
    const bool closed = !m_error && !m_register && !m_report;
    // Needs both objects, because the figures below are read from the summary without a further
    // check.
    const bool open = m_register.has_value() && m_summary.has_value();
    m_closedForm->setVisible(closed);
    m_open->setVisible(closed);
    m_openView->setVisible(open);
    m_close->setVisible(open);
    m_cashField->setVisible(closed || open);
    // One field serves both states, so its label must change with them, or the user would type a
    // closing count under the words for a float.
    m_cashField->setLabel(open ? utf8Text("Cash you counted in the drawer")
                               : utf8Text("Cash in the drawer now"));
    if (open) {
        const Json& s = *m_summary;
        QList<TillFigures::Line> lines;
        lines.append(
            {utf8Text("Starting cash (float)"), moneyText(memberOrNull(s, "opening_float"))});
        lines.append({utf8Text("Sales"), countOf(memberOrNull(s, "sales_count")) + utf8Text(" · ") +
                                             moneyText(memberOrNull(s, "sales_total"))});
        const Json& modes = memberOrNull(s, "payments_by_mode");
        if (modes.is_array()) {
            for (const Json& entry : modes) {
                lines.append({utf8Text("   ") + textOf(memberOrNull(entry, "name")),
                              moneyText(memberOrNull(entry, "amount"))});
            }
        }
        // These three rows appear only for amounts above 0, so a day without movements or refunds
        // has a shorter list. An absent member reads as 0 and drops its row too.
        if (numberOf(memberOrNull(s, "cash_in")) > 0)
            lines.append({utf8Text("Cash put in"), moneyText(memberOrNull(s, "cash_in"))});
        if (numberOf(memberOrNull(s, "cash_out")) > 0)
            lines.append({utf8Text("Cash taken out"), moneyText(memberOrNull(s, "cash_out"))});
        if (numberOf(memberOrNull(s, "cash_refunds")) > 0)
            lines.append({utf8Text("Cash refunds"), moneyText(memberOrNull(s, "cash_refunds"))});
        lines.append({{}, {}, false, std::nullopt, true});
        lines.append({utf8Text("Cash that should be in the drawer"),
                      moneyText(memberOrNull(s, "expected_cash")), true});
        m_figures->setLines(lines);
    }
    // The four buttons that start an action are switched together, because run() allows one at a
    // time; a click would otherwise appear to do nothing.
    for (QPushButton* b : {m_open, m_close, m_cashIn, m_cashOut})
        b->setEnabled(!m_working);
}
