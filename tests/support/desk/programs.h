#pragma once
// The real programs a test starts on the desk: the till on a data folder of the test's, or the
// demo shop as ./run demo starts it (scripts/demo: its server, its session bus and the till).
// What they did is read from the till's file, through sqlite3, while they run.

#include "support/desk/desk.h"

#include <corvane/json.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <map>
#include <optional>
#include <string>

namespace support {

// The output of sql on the till's file, or nothing when sqlite3 failed; it waits while the till
// holds a write.
std::optional<QString> sqlite(const QString& file, const QString& sql, int limitMs = 20000);

// The open sales the till last saved, read from its file.
class OpenSales {
public:
    explicit OpenSales(QString database) : m_database(std::move(database)) {}

    std::optional<nlohmann::ordered_json> record() const;
    // Quantities of the active sale's lines by item code (empty when there is none).
    std::map<std::string, double> active() const;
    double qty(const QString& code) const;
    // All the quantities of the active sale, or -1 when nothing is saved yet.
    double items() const;
    // How many open sales there are, or -1.
    int count() const;
    // How many sales the outbox holds, or -1.
    int outbox() const;

private:
    QString m_database;
};

// The till, started with XDG_DATA_HOME in a folder of the test's, under the X display (xcb).
class Till {
public:
    Till(Desk& desk, const QString& dataHome);
    ~Till();
    Till(const Till&) = delete;
    Till& operator=(const Till&) = delete;

    // The environment every start gets; a test may add to it before starting.
    QProcessEnvironment& environment() { return m_env; }
    QString database() const { return m_database; }
    const OpenSales& sales() const { return m_sales; }
    QProcess& process() { return m_process; }
    // Every later start writes its error output to the end of this file instead of the
    // test's own output.
    void keepErrorsIn(const QString& file) { m_errorFile = file; }
    bool running() const { return m_process.state() == QProcess::Running; }
    // The till's window, once start() found it.
    const QString& window() const { return m_window; }

    // Makes the till's file by a first start, then points it at the server.
    bool prepare(const QString& serverUrl);

    // What the till's window shows. The dark barrier of a dialog or sheet lies over the app
    // bar's white corner; a bottom sheet's white is at the foot under it; a snack bar is a dark
    // strip at the foot.
    static bool showsPopup(const QImage& shot);
    static bool showsSheet(const QImage& shot);
    static bool showsSnackBar(const QImage& shot);
    // Waits until the window shows a popup (or, with open false, none).
    bool waitForPopup(bool open);
    // Starts the till (on the platform given) and, for xcb, waits for its window and for it to
    // be active.
    bool start(const QString& platform = QStringLiteral("xcb"));
    void stop();

private:
    bool launch(QProcess& process, const QString& platform);

    Desk& m_desk;
    QProcessEnvironment m_env;
    QString m_database;
    OpenSales m_sales;
    QProcess m_process;
    QString m_window;
    QString m_errorFile;
};

// Pays the open sale in cash by keys: F9 opens the payment sheet on its amount, which holds the
// total; Return takes it in cash (the first payment mode); backwards past the three modes of
// the demo is the sheet's last control, which completes the sale.
bool payInCash(Desk& desk, const QString& window, int keyDelayMs = 30);

// The demo shop as ./run demo starts it, with a profile folder and a printer address of the
// test's.
class DemoShop {
public:
    DemoShop(QString profile, QString printer);
    ~DemoShop();
    DemoShop(const DemoShop&) = delete;
    DemoShop& operator=(const DemoShop&) = delete;

    QProcess& process() { return m_process; }
    QString profile() const { return m_profile; }
    // The till's data folder in the profile, and its file.
    QString folder() const;
    QString database() const;
    const OpenSales& sales() const { return m_sales; }
    // What the launcher wrote to its output so far (the sign-in words, the printed receipts).
    QString output();
    // The shop's stored state: its booked sales.
    nlohmann::ordered_json shopState() const;

    bool start();
    // The launcher has printed the sign-in words (once the shop answers and the till has its
    // file), or it has ended or the limit passed: false, and why is in errors().
    bool waitUntilReady(int limitMs);
    // What the launcher wrote to its error output so far.
    QString errors();
    // The launcher and every program under it (the launcher runs them under a session bus of
    // its own, which does not wait for them).
    void stop(int limitMs = 30000);

    // The README's word after "<label>:" at the start of a line.
    static QString readmeWord(const QString& label);

private:
    QString m_profile;
    QString m_printer;
    OpenSales m_sales;
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};

}  // namespace support
