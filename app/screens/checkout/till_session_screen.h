#pragma once
// Opening and closing the till's cash session, which the server keeps: open with the float
// counted in the drawer, record cash put in or taken out, close with the cash counted, and
// see the closing report (expected against counted cash: exact, over or short) with an
// end-of-day text to share. Sales waiting in the outbox are uploaded first, since the
// server's figures count only the sales it holds.

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <corvane/json.h>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;

namespace ui {
class NumberField;
class Spinner;
}  // namespace ui

class TillFigures;

class TillSessionScreen : public QWidget {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    static constexpr const char* kOffline =
        "Opening and closing the till needs internet. Sales still work offline.";
    static constexpr const char* kCountCash = "Count the cash in the drawer and type the total.";
    static constexpr const char* kOpened = "Till opened";
    static constexpr const char* kNegative = "The amount cannot be below 0.";
    // %1: how many sales wait, as "1 sale is" or "3 sales are".
    static constexpr const char* kSalesWaiting =
        "%1 still waiting to upload from this till (see Sales on this till). Close the till "
        "once they have uploaded, so that the report counts them.";
    // Sales the server refused do not hold the close back: they would never let it happen.
    static constexpr const char* kOneRefused =
        "The server refused 1 sale from this till, so the report does not count it. It stays "
        "in Sales on this till.";
    // %1: how many.
    static constexpr const char* kManyRefused =
        "The server refused %1 sales from this till, so the report does not count them. They "
        "stay in Sales on this till.";

    explicit TillSessionScreen(QWidget* parent = nullptr);

    const std::optional<Json>& tillRegister() const { return m_register; }
    const std::optional<Json>& summary() const { return m_summary; }
    const std::optional<Json>& report() const { return m_report; }
    bool loading() const { return m_loading; }
    bool working() const { return m_working; }
    const std::optional<QString>& error() const { return m_error; }

    // The money text of a value from the server: a number, or a text that reads as one; 0
    // otherwise. With the session's currency symbol.
    static QString moneyText(const Json& value);
    // The end-of-day report text of a closing report; every line ends with a line break.
    static QString reportText(const Json& report);

Q_SIGNALS:
    // A load has ended (whatever its outcome).
    void loaded();
    // An open, cash movement or close has ended (whatever its outcome).
    void actionFinished();

private:
    QCoro::Task<void> load();
    QCoro::Task<void> openTill();
    QCoro::Task<void> movement(QString type);
    QCoro::Task<void> postMovement(QString type, double amount, QString reason);
    QCoro::Task<void> closeTill();
    using Action = std::function<QCoro::Task<void>()>;
    QCoro::Task<void> run(Action action);
    QCoro::Task<void> share();
    void snack(const QString& text);
    void refresh();

    std::optional<Json> m_register;
    std::optional<Json> m_summary;
    std::optional<Json> m_report;
    bool m_loading = true;
    bool m_working = false;
    // Set when the till just opened: the keys leave the float's field, which is now the count
    // for closing.
    bool m_keysOffTheField = false;
    std::optional<QString> m_error;
    // Beside the closing report: the sales the server refused, which the report leaves out.
    std::optional<QString> m_refusedNote;
    quint64 m_loadGeneration = 0;

    QWidget* m_loadingBox = nullptr;
    ui::Spinner* m_spinner = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_errorCard = nullptr;
    QWidget* m_reportBlock = nullptr;
    QLabel* m_closedTitle = nullptr;
    TillFigures* m_reportCard = nullptr;
    QLabel* m_refusedLabel = nullptr;
    QWidget* m_closedForm = nullptr;
    QWidget* m_openView = nullptr;
    TillFigures* m_figures = nullptr;
    QPushButton* m_cashIn = nullptr;
    QPushButton* m_cashOut = nullptr;
    ui::NumberField* m_cashField = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_close = nullptr;
};
