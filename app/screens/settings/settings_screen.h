#pragma once
// The settings page of the signed-in till: the receipt printer set-up (printer_settings.cpp),
// the till session, the cashier switch by staff PIN, a sync by hand, fingerprint sign-in on
// or off, sign-out and account deletion, and the status line at its foot that keeps the last
// message.
//
// One class, two files: settings_screen.cpp holds the page and the account rows,
// printer_settings.cpp the receipt printer section. The page reads the session when it
// refreshes and does not follow its notifications.

#include "core/channels.h"
#include "core/receipts/printer.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <corvane/json.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ui {
class ListRow;
class ProgressButton;
class SegmentedButton;
class Switch;
class TextField;
}  // namespace ui

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    explicit SettingsScreen(QWidget* parent = nullptr);

    // The network search's interface list and probe; empty: the machine's own and a TCP
    // connection attempt. Tests give their own so that no packet leaves the machine.
    void setDiscovery(ReceiptPrinter::InterfaceLister interfaces, ReceiptPrinter::Probe probe);
    // What prints the test receipt; empty: ReceiptPrinter::print. Tests of "Use & test" on a
    // found printer give their own, since a found address is never one of this machine.
    using PrintFunction =
        std::function<QCoro::Task<std::optional<QString>>(Json receipt, bool openDrawer)>;
    void setPrinter(PrintFunction print);

    // The page's state, as it shows it.
    QString printerAddress() const;
    const QString& width() const { return m_width; }
    const std::optional<QString>& status() const { return m_status; }
    bool searching() const { return m_searching; }
    const QString& type() const { return m_type; }
    const std::optional<QString>& bt() const { return m_bt; }
    const QList<channels::BluetoothDevice>& paired() const { return m_paired; }
    double progress() const { return m_progress; }
    const QStringList& found() const { return m_found; }
    bool testPrinting() const { return m_testPrinting; }
    // Both verification answers have come in at least once.
    bool fingerprintChecked() const { return m_fingerprintKnown; }

    // The test receipt handed to the printer: one item of 1.00 and nothing else.
    static Json testReceipt(const QString& shop, const QString& cashier);
    // The status line and a floating snack bar: red for failures (6 s), the default colours
    // for notes (3 s). Tests may shorten both.
    static inline int kNoteMs = 3000;
    static inline int kErrorMs = 6000;

Q_SIGNALS:
    // A printer or account action has ended, whatever its outcome (for tests).
    void actionFinished();
    // A pair of verification answers has been applied (for tests).
    void fingerprintRefreshed();

private:
    // ---- The page and its account rows (settings_screen.cpp) ----
    QWidget* buildAccountRows(QWidget* parent);
    // Brings every widget in line with the state and the session, and asks the verification
    // answers afresh.
    void refresh();
    void refreshAccount();
    QCoro::Task<void> checkFingerprint();
    void openTillSession();
    QCoro::Task<void> switchCashier();
    QCoro::Task<void> syncNow();
    QCoro::Task<void> setFingerprint(bool on);
    QCoro::Task<void> signOut();
    QCoro::Task<void> deleteAccount();
    // Pops every page above the first (where the root view shows the sign-in page).
    void leaveToFirst();

    // ---- The receipt printer section (printer_settings.cpp) ----
    QWidget* buildPrinterSection(QWidget* parent);
    void initState();
    void refreshPrinter();
    void refreshPaired();
    void refreshFound();
    void tell(const QString& message, bool error = false);
    void chooseType(const QString& value);
    void pickBt(const QString& address);
    // False when the database failed (and said so).
    bool savePrinter();
    QCoro::Task<void> test();
    QCoro::Task<void> loadBt();
    QCoro::Task<void> findPrinters();
    void useAndTest(const QString& address);

    // State of the printer section; m_status also serves the account rows.
    QLineEdit* m_ip = nullptr;
    QString m_width = QStringLiteral("80");
    std::optional<QString> m_status;
    bool m_searching = false;
    QString m_type = QStringLiteral("wifi");
    std::optional<QString> m_bt;
    QList<channels::BluetoothDevice> m_paired;
    double m_progress = 0;
    QStringList m_found;
    bool m_testPrinting = false;

    ReceiptPrinter::InterfaceLister m_interfaces;
    ReceiptPrinter::Probe m_probe;
    PrintFunction m_print;
    // Only the newest Bluetooth listing is applied.
    int m_btLoads = 0;

    // The fingerprint row's last look, and the answers being asked again.
    bool m_fingerprintKnown = false;
    bool m_verificationAvailable = false;
    std::optional<Json> m_remembered;
    bool m_fingerprintAsking = false;
    bool m_fingerprintAskAgain = false;
    bool m_fingerprintBusy = false;

    // Printer section widgets.
    ui::SegmentedButton* m_typeChoice = nullptr;
    QWidget* m_btPart = nullptr;
    QVBoxLayout* m_btRows = nullptr;
    QList<ui::ListRow*> m_btPool;
    QPushButton* m_btList = nullptr;
    QWidget* m_wifiPart = nullptr;
    ui::ProgressButton* m_search = nullptr;
    QVBoxLayout* m_foundRows = nullptr;
    QList<ui::ListRow*> m_foundPool;
    ui::TextField* m_ipField = nullptr;
    ui::SegmentedButton* m_widthChoice = nullptr;
    QPushButton* m_save = nullptr;
    ui::ProgressButton* m_testButton = nullptr;

    // Page and account widgets.
    QLabel* m_shopName = nullptr;
    QLabel* m_signedInAs = nullptr;
    ui::ListRow* m_tillSession = nullptr;
    ui::ListRow* m_cashier = nullptr;
    ui::ListRow* m_sync = nullptr;
    ui::ListRow* m_fingerprint = nullptr;
    ui::Switch* m_fingerprintSwitch = nullptr;
    ui::ListRow* m_signOut = nullptr;
    ui::ListRow* m_delete = nullptr;
    QLabel* m_statusLine = nullptr;
};
