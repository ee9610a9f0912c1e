#pragma once
// The shop's open credit plans (sales paid off in instalments, phones that may be locked
// until paid): the summary, the plans with what each still owes, and instalments taken in
// cash, by mobile money or by bank. Everything comes from the server; nothing is kept here.

#include <QCoroTask>
#include <QVariantMap>
#include <QWidget>

#include <corvane/json.h>

#include <optional>

class QLabel;

namespace ui {
class FitLabel;
class FlowLayout;
class LazyColumn;
class SwitchRow;
}  // namespace ui

class CreditScreen : public QWidget {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    static constexpr const char* kNeedsInternet = "Needs internet.";
    static constexpr const char* kAmountRefused = "Enter the amount paid, above 0.";

    explicit CreditScreen(QWidget* parent = nullptr);

    const std::optional<Json>& summary() const { return m_summary; }
    const Json& plans() const { return m_plans; }
    bool lateOnly() const { return m_lateOnly; }
    const std::optional<QString>& error() const { return m_error; }

    // The plan's second line: phone, then balance and lateness.
    static QString planLine(const Json& plan, const QString& symbol);
    // What the payment's amount starts at: overdue first, else the next instalment.
    static QString startAmount(const Json& plan);

Q_SIGNALS:
    // A load has ended, well or not (for tests).
    void loadFinished();
    // A payment has ended, well or not, or was not made (for tests).
    void payFinished();

private:
    QCoro::Task<void> load();
    QCoro::Task<void> pay(Json plan);
    // The payment dialog, filled with what was typed before and the server's refusal of it
    // when there was one; answers the amount, the text typed, the method and the reference.
    QCoro::Task<std::optional<QVariantMap>> askPayment(Json plan, std::optional<QVariantMap> typed,
                                                       QString refusal);
    // Shows the state; the plans' rows are made again only with rows set (a reply's plans).
    void refresh(bool rows = true);
    void refreshCards();
    // One summary card: made once, its figure set on every load.
    struct Card {
        QWidget* frame = nullptr;
        ui::FitLabel* value = nullptr;
        bool red = false;
    };
    Card card(const QString& label);
    void setCard(Card& card, const QString& value, bool red);
    QWidget* planRow(int index);

    std::optional<Json> m_summary;
    Json m_plans = Json::array();
    bool m_lateOnly = false;
    std::optional<QString> m_error;
    int m_loads = 0;

    QLabel* m_errorLabel = nullptr;
    QWidget* m_cards = nullptr;
    ui::FlowLayout* m_cardLayout = nullptr;
    Card m_outstanding;
    Card m_overdue;
    Card m_dueSoon;
    Card m_locked;
    ui::SwitchRow* m_late = nullptr;
    ui::LazyColumn* m_list = nullptr;
};
