#pragma once
// The payment sheet: tenders, quick cash, change, credit and payment links for the till's
// active sale; completes the sale into the outbox and shows its receipt.

#include "core/receipts/records.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ui {
class BusyButton;
class ChoiceChip;
class FlowLayout;
class Sheet;
class TextField;
}  // namespace ui

class PaySheet : public QWidget {
    Q_OBJECT
public:
    // Opens the sheet over owner's window for a copy of the sale and answers true once the
    // sale was queued and its receipt dialog closed; false or nothing otherwise. onQueued runs
    // as soon as the sale is in the outbox, even when the sheet is closed afterwards, so the
    // till drops that sale whatever happens next.
    static QCoro::Task<bool> pay(QWidget* owner, SaleInput sale, std::function<void()> onQueued);

    // The sheet's content inside sheet; pay() makes both.
    PaySheet(ui::Sheet* sheet, SaleInput sale, std::function<void()> onQueued);

    const SaleInput& sale() const { return m_sale; }
    const QList<Payment>& payments() const { return m_payments; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    // The tenders, each in cents, added; the total minus that, rounded to cents.
    double paid() const;
    double left() const;

    // Round cash amounts a customer may hand over for total: at most four, ascending.
    static QList<double> quickCash(double total);

Q_SIGNALS:
    // A finish ended: refused, failed or the receipt dialog is about to open.
    void finishEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initState();
    void build();
    void refresh();
    // The request button's text, ending in an ellipsis (whole in its tooltip) where the sheet is
    // too narrow for it.
    void fitRequestText();
    // The amount input's text as a number: 0 when it does not read as one.
    static double typedAmount(const QString& text);
    void addTyped();
    void addPayment(double amount);
    void removeTender(int index);
    void chooseMode(int index);
    QCoro::Task<void> requestPayment();
    QCoro::Task<void> finish();
    // The refusal, or the failure of queueing, ends the busy state with its message.
    void endBusy(std::optional<QString> message);
    QWidget* tenderRow(int index);

    ui::Sheet* m_sheet;
    SaleInput m_sale;
    std::function<void()> m_onQueued;

    // State.
    QList<Payment> m_payments;
    Json m_mode = Json::object();
    bool m_busy = false;
    bool m_queued = false;  // the sale is in the outbox: nothing here may charge it again
    std::optional<QString> m_error;
    std::optional<QString> m_amountProblem;  // a typed amount that was refused

    // Read once when the sheet opens.
    Json m_modes = Json::array();
    QString m_symbol;
    bool m_inGhana = false;
    QList<double> m_quickCash;

    // Widgets, made once.
    QLabel* m_totalLabel = nullptr;
    QList<ui::ChoiceChip*> m_modeChips;
    ui::TextField* m_amountField = nullptr;
    QLineEdit* m_amount = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_request = nullptr;
    QString m_requestText;
    QWidget* m_quickRow = nullptr;
    QVBoxLayout* m_tenders = nullptr;
    QList<QWidget*> m_tenderRows;
    QLabel* m_balance = nullptr;
    QLabel* m_change = nullptr;
    QLabel* m_errorLabel = nullptr;
    ui::BusyButton* m_complete = nullptr;
};
