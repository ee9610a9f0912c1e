#pragma once
// What every business tool shares: the server call that reports its own failure, the short
// message, the status pill, money, date and number texts, the call and chat buttons, the
// payment question, the small form of required texts, the date question, external links,
// the strip of figures and the search field; and the two scaffolds every tool page is made
// of: the list page (setup call, list call, figures, search, filter chips, one card per
// record made as it scrolls into view, the "New" button) and the form sheet.

#include "ui/paged_strip.h"

#include <corvane/json.h>

#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ui {
class LazyColumn;
class PageBar;
class Sheet;
class SegmentedButton;
class Spinner;
}  // namespace ui

namespace tools {

using Json = corvane::Json;

// Posts body (an empty object when none) to path through the session's client and yields
// the reply map; on a server failure shows it as a snack bar while context is still shown and
// yields nothing. Other failures pass to the caller.
QCoro::Task<std::optional<Json>> toolCall(QWidget* context, QString path,
                                          std::optional<Json> body = std::nullopt);

// A plain snack bar over context's window.
void toast(QWidget* context, const QString& text);

// A small rounded status label: the text in colour on the same colour at 12 % opacity.
class Pill : public QWidget {
    Q_OBJECT
public:
    Pill(const QString& text, const QColor& color, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    void set(const QString& text, const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
};
Pill* pill(const QString& text, const QColor& color, QWidget* parent = nullptr);

// money() of a server amount with the session's symbol; missing or not a number counts as 0.
QString moneyText(const Json& amount);
QString moneyText(double amount);
// "yyyy-MM-dd" of the date as the value holds it.
QString ymd(const QDateTime& moment);
QString ymd(const QDate& date);
// The text without commas, trimmed, read as a decimal number; anything else, and any number
// that is not finite, gives 0.
double numOf(const QString& text);
// The same reading, with nothing for a text that is not a finite number.
std::optional<double> numberIn(const QString& text);
// What to tell for the first of the fields (its label, its text) whose text is neither blank
// nor a number as numberIn reads it; nothing when every one reads. A form says it and sends
// nothing rather than send such a field as 0.
std::optional<QString> unreadableAmount(const QList<std::pair<QString, QString>>& fields);
// A server number shown as its plain text as received (150 and 150.0 differ); missing gives 0.
QString numText(const Json& value);
// A server value as text: a string as it is, a number as numText, null or missing as "".
QString textOf(const Json& value);

// Members of a server record: str gives textOf (empty when missing), num a number (0 when
// missing or not a number), member the value (null when missing).
QString str(const Json& record, const char* key);
double num(const Json& record, const char* key);
Json member(const Json& record, const char* key);
// A member that must be a list or a map, else an empty one.
Json listOf(const Json& record, const char* key);
Json mapOf(const Json& record, const char* key);
// The member when it is a list, moved out of the record (its place left null), else an empty
// list: a reply's records are taken over without a copy.
Json takeList(Json& record, const char* key);

// before + value + after, or nothing when the value is empty: a phrase about a value the
// reply does not have is left out rather than shown as "()" or " pcs".
QString phrase(const QString& before, const QString& value, const QString& after = {});
// The heading texts of a tool's sheet of actions: a title on one line that ends in "…" where
// it is long (the whole in its tooltip), and lines below it that wrap.
QLabel* actionsTitle(const QString& text, QWidget* parent);
QLabel* actionsLines(const QString& text, QWidget* parent);

// "Call" and "WhatsApp" icon buttons for a phone; an empty widget of zero size when the phone
// is missing or blank.
QWidget* phoneButtons(const std::optional<QString>& phone, QWidget* parent = nullptr);
// The click-to-chat address of a phone: its digits, a leading 0 replaced by the dialling code.
QString whatsAppLink(const QString& phone, const QString& dial);

// Asks for an amount and a payment mode; answers {mode_xid, amount} or nothing.
QCoro::Task<std::optional<Json>> askPayment(QWidget* context, Json modes,
                                            std::optional<double> expected, QString title,
                                            QString button = QStringLiteral("Save payment"));
// The shortest decimal text that reads back as the number, with ".0" after whole numbers.
QString decimalText(double value);
// The text an amount field starts with: the shortest text that reads back as the number,
// ".0" after whole amounts; empty when nothing or not above 0.
QString amountStartText(std::optional<double> expected);

struct FormFieldSpec {
    QString key;
    QString label;
    QString initial;
};
// A dialog of required one-line texts; answers {key: trimmed text} in field order.
QCoro::Task<std::optional<Json>> askForm(QWidget* context, QString title,
                                         QList<FormFieldSpec> fields,
                                         QString button = QStringLiteral("Save"));

// A date picked from 1 January 2020 to 1 January 2100, starting today, as ymd.
QCoro::Task<std::optional<QString>> pickDate(QWidget* context);
// The date and time questions the tool forms share. first/last bound the days offered.
QCoro::Task<std::optional<QDate>> askDay(QWidget* context, QDate initial, QDate first, QDate last);
QCoro::Task<std::optional<QTime>> askTime(QWidget* context, QTime initial);

// Opens an http or https address from server data in the browser; an empty text does
// nothing; any other scheme is refused with a snack bar.
QCoro::Task<void> openLink(QWidget* context, QString address);
// Whether an address from server data is an http or https link with a host.
bool isWebLink(const QString& address);
// Hands a message that carries address to the share sheet, only when address is a web link
// (else a snack bar says it cannot be shared). A share sheet that fails is not reported.
QCoro::Task<void> shareLinkMessage(QWidget* context, QString message, QString address);

// The whole number at or above value, after the noise of floating-point sums is dropped
// (value is first rounded to millionths), so 2.2 - 1.2 counts as 1, not 2.
double wholeUp(double value);
// The value with exactly two decimals, from its exact binary value (an exact half rounds away
// from zero): 0.125 gives 0.13, 2.675 (stored as 2.67499...) gives 2.67.
QString twoDecimals(double value);

struct StatItem {
    QString label;
    QString value;
    bool alert = false;
};

// A row of figure cards, 70 high, paged sideways when it does not fit.
class StatStrip : public ui::PagedStrip {
    Q_OBJECT
public:
    explicit StatStrip(QWidget* parent = nullptr);
    void setItems(const QList<StatItem>& items);
    const QList<StatItem>& items() const { return m_items; }

private:
    QList<StatItem> m_items;
    QHBoxLayout* m_row = nullptr;
    QList<QWidget*> m_cards;
};

// A sideways-scrolling row of choice chips. set() makes the chips once and updates their
// texts afterwards; a tap on any chip, the chosen one included, calls the callback.
class ChipRow : public QScrollArea {
    Q_OBJECT
public:
    struct Chip {
        QString text;
        QString value;
    };
    ChipRow(std::function<void(const QString&)> onChoose, QWidget* parent = nullptr);
    void set(const QList<Chip>& chips, const QString& selected);
    QList<QPushButton*> chips() const { return m_chips; }
    QPushButton* chip(const QString& value) const;

private:
    std::function<void(const QString&)> m_onChoose;
    QHBoxLayout* m_row = nullptr;
    QList<QPushButton*> m_chips;
};

// A dense search field; Enter calls the callback with the text as typed and keeps it.
class SearchBox : public QWidget {
    Q_OBJECT
public:
    SearchBox(const QString& hint, std::function<void(const QString&)> onSubmit,
              QWidget* parent = nullptr);
    QLineEdit* lineEdit() const { return m_edit; }

private:
    QLineEdit* m_edit = nullptr;
};

// One load of a tool's list: its number, whether it is the newest load of a page that is still
// there (an older reply is dropped), and the reply (nothing when the server failed: toolCall
// has told it).
struct ListReply {
    int serial = 0;
    bool current = false;
    std::optional<Json> reply;
};

// The page every tool is: an app bar with the title, then (each optional) the figure strip,
// the search box and the filter chips above one card per record, a "New ..." button at the
// foot, a spinner while the first list loads and "Nothing here." when the list is empty.
// Loads that overlap apply only the newest reply (beginLoad / isNewest).
class ToolListPage : public QWidget {
    Q_OBJECT
public:
    explicit ToolListPage(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    StatStrip* addStatStrip();
    SearchBox* addSearchBox(const QString& hint, std::function<void(const QString&)> onSubmit);
    // A row of segments, one of which is chosen.
    ui::SegmentedButton* addSegments(const QList<QPair<QString, QString>>& labelsAndValues,
                                     const QString& selected,
                                     std::function<void(const QString&)> onChange);
    ChipRow* addChipRow(std::function<void(const QString&)> onChoose);
    // A text button at the right of the app bar.
    QPushButton* addBarButton(const QString& text, std::function<void()> onClick);
    // A refresh button in the app bar (and F5) that reloads the list.
    void setRefreshAction(std::function<void()> onRefresh);
    // The "New ..." button at the foot of the page.
    QPushButton* setNewButton(const QString& text, std::function<void()> onClick);
    // Room for a tool's own controls above the list.
    QVBoxLayout* headerLayout() const { return m_header; }

    // The list: count entries, each made by make(index) only when it scrolls into view (and
    // dropped again when it scrolls far out of it), so that a reload costs what one screen of
    // it costs. Set again after every load. cardCount says how many of the entries are
    // records for the empty text (all of them when not given).
    void setEntries(int count, std::function<QWidget*(int index)> make, int cardCount = -1);
    int entryCount() const;
    // The cards made now (those in or near the view), in list order.
    QList<QWidget*> cards() const;
    // Scrolls the entry into view and answers its widget; nothing when there is none.
    QWidget* showEntry(int index);
    ui::LazyColumn* list() const { return m_list; }
    // The entries a tool's list is made of: a card with a bold title, a grey subtitle (may hold
    // line breaks), an optional widget at the right and an action when tapped (none: the card
    // does nothing); a bold heading; a compact row (title, grey subtitle, a text at the right).
    static QWidget* makeCard(const QString& title, const QString& subtitle, QWidget* trailing,
                             std::function<void()> onTap);
    static QLabel* makeListHeading(const QString& text);
    static QWidget* makeCompactRow(const QString& title, const QString& subtitle,
                                   const QString& trailing);
    // The text shown when there are no cards ("Nothing here." unless set).
    void setEmptyText(const QString& text);
    // Shows the spinner, the empty text or the cards.
    void setLoading(bool loading);
    void showEmptyWhenNoCards();
    // Each load takes a number; only the newest number's reply is applied.
    int beginLoad() { return ++m_loadSerial; }
    // Begins a load and posts body to path through toolCall.
    QCoro::Task<ListReply> fetchList(QString path, std::optional<Json> body = std::nullopt);
    bool isNewest(int serial) const { return serial == m_loadSerial; }

private:
    ui::PageBar* m_bar = nullptr;
    int m_barButtons = 0;
    QVBoxLayout* m_header = nullptr;
    ui::LazyColumn* m_list = nullptr;
    ui::Spinner* m_spinner = nullptr;
    QLabel* m_empty = nullptr;
    QPushButton* m_new = nullptr;
    QWidget* m_refresh = nullptr;
    std::function<void()> m_onRefresh;
    int m_cardCount = 0;
    int m_loadSerial = 0;
};

// The sheet a tool's form lives in: full height, scrolling, a large title over the form's
// own fields. The form answers true after a successful save.
class ToolFormSheet {
public:
    ToolFormSheet(QWidget* owner, const QString& title);
    ui::Sheet* sheet() const { return m_sheet; }
    QVBoxLayout* form() const { return m_form; }
    QLabel* titleLabel() const { return m_title; }

private:
    ui::Sheet* m_sheet = nullptr;
    QVBoxLayout* m_form = nullptr;
    QLabel* m_title = nullptr;
};

// Opens a form sheet and answers whether it saved.
QCoro::Task<bool> awaitSaved(ui::Sheet* sheet);

// A bottom sheet of actions: a heading block, then one entry per action; each entry closes
// the sheet and then runs its action.
struct ToolAction {
    QString text;
    QString icon;
    std::function<void()> run;
    bool danger = false;
    QColor iconColor{};  // the text colour when not set
};
ui::Sheet* openActionSheet(QWidget* owner, QWidget* heading, const QList<ToolAction>& actions);

// The label words of a tool's setup reply.
QString labelOr(const Json& labels, const char* key, const QString& fallback);

// A count among a reply's figures as its plain text (numText): "0" when missing.
QString countText(const Json& stats, const char* key);

// The words and colours of a tool's record statuses: a status the table does not hold reads
// as itself, in the fallback colour.
class StatusWords {
public:
    struct Entry {
        const char* status;
        const char* word;  // nullptr: the status reads as itself
        QColor color;
    };
    StatusWords(std::initializer_list<Entry> entries, const QColor& fallback);
    QString word(const QString& status) const;
    QColor color(const QString& status) const;

private:
    const Entry* find(const QString& status) const;

    std::vector<Entry> m_entries;
    QColor m_fallback;
};

}  // namespace tools
