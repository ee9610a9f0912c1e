#pragma once
// The return dialog: asks the server what an uploaded sale holds and what can still be
// returned, lets the cashier choose quantities and tick the serial numbers of tracked items,
// choose how the money goes back (a payment mode, or store credit on the customer's account)
// with an optional reason, and sends the return. Nothing of it is kept on the till.

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <corvane/json.h>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ui {
class ChoiceChip;
class Dialog;
class FilterChip;
class Spinner;
}  // namespace ui

class ReturnDialog : public QWidget {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    static constexpr const char* kChooseItems = "Choose what is being returned.";
    static constexpr const char* kUnreadableLookup =
        "The server's answer about this sale could not be read.";

    // Opens the dialog for the sale's invoice number over owner's window; true once the
    // server has taken the return, false when it was cancelled or closed.
    static QCoro::Task<bool> open(QWidget* owner, QString invoice);

    ReturnDialog(ui::Dialog* dialog, QString invoice);

    const QString& invoice() const { return m_invoice; }
    const std::optional<Json>& order() const { return m_order; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    const QString& refundMethod() const { return m_refundMethod; }
    // The amount the chosen items refund, in cents.
    double refund() const;

    // The session's payment modes that can pay money back (mobile money cannot).
    static Json refundModes();

Q_SIGNALS:
    // The lookup has answered (or failed).
    void lookedUp();
    // A processing request has failed (a success closes the dialog).
    void saveFailed();

private:
    struct ItemRow {
        QWidget* box = nullptr;
        QLabel* sold = nullptr;
        QPushButton* minus = nullptr;
        QLabel* qty = nullptr;
        QPushButton* plus = nullptr;
        QWidget* serialBox = nullptr;
        QList<ui::FilterChip*> serials;
    };

    QCoro::Task<void> lookup();
    QCoro::Task<void> save();
    void buildOrder();
    void refresh();
    // Shows why the return was not made, scrolled into view under the reason field.
    void refuse(const QString& message);
    QString itemId(int index) const;
    int chosen(int index) const;
    void setChosen(int index, int quantity);
    void tick(int index, const QString& serial);

    ui::Dialog* m_dialog;
    QString m_invoice;
    std::optional<Json> m_order;
    std::vector<Json> m_items;
    QMap<QString, int> m_qty;
    QMap<QString, QStringList> m_picked;  // in the order ticked
    QString m_refundMethod = QStringLiteral("cash");
    Json m_refundMode = Json::object();
    std::optional<QString> m_error;
    bool m_busy = true;
    bool m_saving = false;

    ui::Spinner* m_spinner = nullptr;
    QLabel* m_lookupError = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_orderLayout = nullptr;
    QList<ItemRow> m_rows;
    QList<ui::ChoiceChip*> m_modeChips;
    ui::ChoiceChip* m_storeCredit = nullptr;
    QLineEdit* m_reason = nullptr;
    QLabel* m_saveError = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_refundButton = nullptr;
};
