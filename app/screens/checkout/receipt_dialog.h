#pragma once
// The receipt dialog: confirms a sale (with the change to give) or shows an earlier receipt,
// prints it on the receipt printer, shares it as a picture or a PDF, or sends it as plain
// text by WhatsApp.

#include <corvane/json.h>

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace ui {
class Dialog;
}

class ReceiptDialog : public QWidget {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    // Opens the dialog over owner's window and returns once it closed. After a sale
    // (reprint false) a tap outside does not close it and the receipt prints at once when
    // a printer is set up; a reprint closes on a tap outside and prints only when asked.
    static QCoro::Task<void> open(QWidget* owner, Json receipt, double change, bool reprint);

    ReceiptDialog(ui::Dialog* dialog, Json receipt, double change, bool reprint);

    const Json& receipt() const { return m_receipt; }
    const std::optional<QString>& status() const { return m_status; }
    bool printing() const { return m_printing; }

    // The plain-text receipt: WhatsApp's bold and italics marks, amounts with currencyCode.
    static QString receiptText(const Json& receipt, const QString& currencyCode);
    // The number to chat with: digits only, a leading 0 or nine bare digits given the
    // dialling code; nothing with fewer than nine digits.
    static std::optional<QString> chatNumber(const QString& phone, const QString& dial);
    // WhatsApp's click-to-chat address for number with text as the message.
    static QString chatLink(const QString& number, const QString& text);

Q_SIGNALS:
    // A print, a share or a WhatsApp send ended (whatever its outcome).
    void actionEnded();

private:
    void build();
    void refresh();
    QCoro::Task<void> print(bool autoPrint);
    QCoro::Task<void> shareFile(bool pdf);
    QCoro::Task<void> whatsApp();

    ui::Dialog* m_dialog;
    Json m_receipt;
    double m_change;
    bool m_reprint;
    bool m_offline = false;  // after a sale: the till was offline when the dialog was made

    std::optional<QString> m_status;
    bool m_printing = false;

    QLabel* m_statusLabel = nullptr;
    QPushButton* m_print = nullptr;
};
