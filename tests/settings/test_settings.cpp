// The settings page driven as a cashier uses it, over the root view of a signed-in till with
// the fake server, a real zel_till.db and fake channels: the printer keys and when they are
// written, the network search with an injected interface list and probe, the test print read
// from a loopback listener, the cashier switch with htpasswd's bcrypt hashes, fingerprint
// sign-in, sync by hand, sign-out and account deletion.

#include "core/receipts/printer.h"
#include "core/session/biometric.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "main.h"
#include "receipts_common/loopback.h"
#include "screens/login_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/till/till_screen.h"
#include "support/loopback_address.h"
#include "support/quiet.h"
#include "support/sync_fixture.h"
#include "ui/list_row.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/popup.h"
#include "ui/progress_button.h"
#include "ui/snack_bar.h"
#include "ui/spinner.h"
#include "ui/switch_row.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <map>
#include <memory>
#include <set>

using support::apiPath;
using support::HttpReply;
using support::Json;

namespace {

// Compared in full, both with the page's status line and with the snack bar, when Test print is
// pressed on Wi-Fi with a blank address. A change of wording on the page has to be repeated here.
const QString kNoAddress =
    QStringLiteral("Type the printer IP address first, or tap Find printers.");
const QString kNoneFound = QStringLiteral(
    "No printer found. Check the printer is on and joined "
    "to the same Wi-Fi, or type its IP address.");
const QString kNonePaired = QStringLiteral(
    "No paired Bluetooth printers. Pair one in the phone's Bluetooth settings, then refresh.");
const QString kSent = QStringLiteral("Test receipt sent to the printer");
const QString kSaved = QStringLiteral("Printer saved");
// Matched exactly against a pixel of the painted bar, see snackColour, so another shade for errors
// breaks the tests that read it.
const QColor kRedSnack = QColor(0xD3, 0x2F, 0x2F);

// How long a wait for something that must happen may take on a loaded machine.
constexpr int kSettleMs = 20000;

// The printer settings in the database. Two tests loop over this list to prove that none has been
// written yet. A new printer key belongs here too, or a page that stores it too early would go
// unnoticed.
const char* const kPrinterKeys[] = {"printer_type", "printer_host", "printer_width", "printer_bt"};

// Reads the database and not the page, so a test can tell what is shown from what has been kept.
// No value means that the key is absent, which is how the tests recognise a setting never saved or
// deleted again.
std::optional<QString> stored(const char* key) {
    return LocalDb::get(QString::fromLatin1(key));
}

// A bcrypt hash as PHP writes it ("$2y$"), made by htpasswd at the lowest cost.
QString bcryptOf(const QString& pin) {
    QProcess p;
    // -n prints the entry instead of writing a file, -b takes the PIN from the command line, -B
    // asks for bcrypt and -C 4 sets the cost. The user name "staff" is only there because htpasswd
    // wants one; it is cut off again below.
    p.start(QStringLiteral("htpasswd"),
            {QStringLiteral("-nbBC"), QStringLiteral("4"), QStringLiteral("staff"), pin});
    // A program that does not start, takes over 20 seconds or reports an error gives an empty
    // string. initTestCase checks the prefix of both hashes, so the run stops there with a clear
    // message.
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    // The output looks like "staff:$2y$04$..." with line ends after it. Trimming drops those, and
    // section 1 onwards is what follows the first colon, so just the hash is left.
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed().section(QLatin1Char(':'), 1);
}

// The signed-in user. The same name is the cashier until a PIN switch, which is why the tests
// expect "Ama Mensah" wherever nobody has been switched in.
Json user() {
    return Json::object({{"xid", "u1"}, {"name", "Ama Mensah"}, {"email", "ama@example.com"}});
}

// There are three cases: no value leaves pin_hash out of the record, an empty string writes an
// empty hash, and other text is written as it is. The first two both stand for staff without a
// PIN, and the page has to treat them alike.
Json staffMember(const char* xid, const char* name, std::optional<QString> hash) {
    Json m = Json::object({{"xid", xid}, {"name", name}});
    if (hash)
        m["pin_hash"] = hash->toStdString();
    return m;
}

// Finds a descendant by type and object name. Names are the contract between page and tests, so
// renaming a widget on the page shows up here as a warning with the name that was looked for. A
// null root gives null too.
template <typename T>
T* child(QWidget* root, const char* name) {
    T* w = root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    if (!w)
        qWarning("no child named %s", name);
    return w;
}

// The visible rows of one kind, top to bottom.
QList<ui::ListRow*> rows(QWidget* page, const char* name) {
    // isVisibleTo(page) asks whether the row would show if the page did, so the answer does not
    // depend on the state of the window around it. Rows in a hidden part, such as the Bluetooth
    // half while Wi-Fi is chosen, are left out.
    QList<ui::ListRow*> out;
    for (ui::ListRow* r : page->findChildren<ui::ListRow*>(QString::fromLatin1(name)))
        if (r->isVisibleTo(page))
            out.append(r);
    // findChildren follows the object tree and not the screen. Sorting by the height within the
    // page makes index 0 the topmost row, which the tests on list order rely on.
    std::sort(out.begin(), out.end(), [page](QWidget* a, QWidget* b) {
        return a->mapTo(page, QPoint()).y() < b->mapTo(page, QPoint()).y();
    });
    return out;
}

// Looks through the popups open on this widget. Null means that no such dialog is open, or that
// the popup of that name is not a dialog; tests use it both to fetch a dialog and to prove that
// none came up.
ui::Dialog* openDialog(QWidget* w, const char* name) {
    for (ui::Popup* p : ui::Popup::openOn(w))
        if (p->objectName() == QLatin1String(name))
            return qobject_cast<ui::Dialog*>(p);
    return nullptr;
}

// The texts come in the order of the object tree, and callers compare whole lists, so an extra,
// missing or reordered button fails the test.
QStringList buttonTexts(QWidget* dialog) {
    QStringList out;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        out.append(b->text());
    return out;
}

// Every snack bar shown while it lives, in order.
class SnackLog : public QObject {
public:
    // The filter sits on the application because the bars do not exist yet when the log is made.
    // Make the log before the click under test and after any set-up clicks, whose bars would
    // otherwise be counted as well.
    SnackLog() { qApp->installEventFilter(this); }
    ~SnackLog() override { qApp->removeEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A bar is logged when it is shown and not when it is made, and its text is copied then,
        // so the log stays readable after the bar has gone.
        if (event->type() == QEvent::Show)
            if (auto* bar = qobject_cast<ui::SnackBar*>(watched))
                texts.append(bar->text());
        // The event is passed on in every case; returning true would keep widgets from handling
        // their own events.
        return false;
    }
};

// Reads the colour as painted, by drawing the bar into an image, so style sheet mistakes show too.
// The pixel lies 4 from the left edge at half height, away from the corners.
QColor snackColour(ui::SnackBar* bar) {
    const QImage image = bar->grab().toImage();
    return image.pixelColor(4, image.height() / 2);
}

// A probe that never leaves the machine: the hosts of printers answer yes, held hosts wait
// until the test lets them go.
struct Probes {
    // Last numbers of the addresses that answer as printers: 7 stands for .7 of whichever subnet
    // is searched.
    std::set<int> printers;
    std::map<int, bool> held;  // host number -> let go
    // Hosts in the order their probes began, including those still held, so its size tells how
    // many were asked and not how many have answered.
    QStringList hosts;
    // Probes that have run to their end. It lags behind the size of hosts while a host is held.
    int ended = 0;
};

int lastNumber(const QString& host) {
    return host.mid(host.lastIndexOf(QLatin1Char('.')) + 1).toInt();
}

// Runs at once up to its first wait, so the host is recorded as soon as the search asks. It keeps
// a plain pointer to the record, which therefore has to outlive the search; the tests pass a
// member of the test class.
QCoro::Task<bool> fakeProbe(QString host, Probes* p) {
    p->hosts.append(host);
    const int n = lastNumber(host);
    // Looks again every 5 ms while the event loop runs. The loop ends when the host is let go and
    // also when it is taken out of the map. The count comes first so that the index operator does
    // not add hosts that were never held.
    while (p->held.count(n) && !p->held[n])
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    // Counted before the answer is handed back, so the total can be complete a moment before the
    // search itself has finished.
    ++p->ended;
    co_return p->printers.count(n) > 0;
}

// The list is copied into the function, so it outlives the temporary list the caller wrote and
// gives the same answer at each call.
ReceiptPrinter::InterfaceLister interfaces(QList<ReceiptPrinter::InterfaceAddress> list) {
    return [list] { return list; };
}

// A test print that records what it was handed and what was stored at that moment.
struct PrintRecord {
    int calls = 0;
    Json receipt;
    bool drawer = false;
    std::optional<QString> host;
    std::optional<QString> width;
};

// Stands in for the printing and succeeds: an empty answer means no error message, on which the
// page reports the test receipt as sent.
QCoro::Task<std::optional<QString>> recordPrint(Json receipt, bool drawer, PrintRecord* r) {
    ++r->calls;
    r->receipt = std::move(receipt);
    r->drawer = drawer;
    // Read before the first wait, so these are the values at the moment printing began. They prove
    // that the page saves the settings before it prints.
    r->host = stored("printer_host");
    r->width = stored("printer_width");
    // Keeps the print under way after the click returns, which gives a test time to see the busy
    // state and to press a second button.
    co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    co_return std::nullopt;
}

// The real printing, telling when it has answered (into memory it shares, so that a test that
// has ended early is not written to).
QCoro::Task<std::optional<QString>> printAndTell(Json receipt, bool drawer,
                                                 std::shared_ptr<bool> answered) {
    // An error message comes back as a value, so the flag below is set whether or not the printer
    // could be reached.
    std::optional<QString> message = co_await ReceiptPrinter::print(std::move(receipt), drawer);
    *answered = true;
    co_return message;
}

}  // namespace

// Each test gets a fresh till from init and loses it in cleanup. The parts depend on each other in
// one direction: the window uses the channels, and the fake Bluetooth channel uses the fixture's
// messenger. They are therefore taken down in the order window, channel, fixture.
class SettingsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<support::SyncFixture> m_fx;
    std::unique_ptr<support::FakeChannel> m_bluetooth;
    std::unique_ptr<ZelTillApp> m_app;
    // What the fake Bluetooth channel answers. It is read at each call and not when the channel is
    // made, so a test can pair a printer while the page is open.
    Json m_paired = Json::array();
    bool m_pairedFails = false;
    // Made once for the whole run and then used by boot() for each till, so htpasswd does not have
    // to run before every test.
    QString m_hash1234;
    QString m_hash5678;
    // The probes handed to the page point at this member. init replaces its contents, so counts
    // start at zero in each test.
    Probes m_probes;

    // Five staff, of whom three can be switched to. Ama has an empty hash and Abena none, so both
    // stay out of the dialog. Kofi, Esi and Yaw remain as choices 0, 1 and 2; Yaw's hash cannot be
    // read.
    Json boot() const {
        Json b = support::bootstrapFor("w1");
        b["staff"] = Json::array(
            {staffMember("s1", "Ama Mensah", QString()), staffMember("s2", "Kofi", m_hash1234),
             staffMember("s3", "Esi", m_hash5678), staffMember("s4", "Abena", std::nullopt),
             staffMember("s5", "Yaw", QStringLiteral("$2y$04$broken"))});
        return b;
    }

    // A signed-in till on the fake server showing the till, with these bootstrap data.
    void start(const Json& bootData) {
        // init has already started a till when a test calls this again with its own data, so the
        // old one is taken down first. At the start of a test there is no fixture yet and the
        // block below is skipped.
        closeApp();
        if (m_fx) {
            // Work still under way is allowed to end while the server and messenger exist. The
            // channel goes before the fixture because it was built on the fixture's messenger.
            m_fx->settle();
            m_bluetooth.reset();
            m_fx.reset();
        }
        m_fx = std::make_unique<support::SyncFixture>();
        m_fx->scriptEmptySync();
        // The server and the local database get the same data, so a sync during a test brings no
        // change of its own. The answers have to be in place before the window is made, since it
        // may ask for them.
        m_fx->server.on(apiPath("pos-sync/bootstrap"), HttpReply::data(bootData));
        m_fx->load(std::string("w1"), std::nullopt, user(), bootData);
        m_bluetooth =
            std::make_unique<support::FakeChannel>(m_fx->messenger, channels::kBluetoothPrinter);
        m_bluetooth->on("pairedDevices", [this](const Json&) -> Json {
            // Makes the call fail as the platform side would. The flag is looked at on each call,
            // so a test can let the first call fail and the next succeed.
            if (m_pairedFails)
                throw support::ChannelFailure("unavailable", "Bluetooth is off");
            return m_paired;
        });
        m_app = std::make_unique<ZelTillApp>();
        // A fixed size keeps the layout, and with it the row order and the places clicked, the
        // same on each machine.
        m_app->resize(1000, 900);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
        // Key presses and focus checks need the active window; the delete dialogs are tested by
        // which field has the focus.
        m_app->activateWindow();
    }

    // Closes the window and lets the answers of channel calls still under way come in, so
    // that no page's work waits on a messenger that is gone.
    void closeApp() {
        m_app.reset();
        QVERIFY(support::quiet());
    }

    // The settings page pushed over the till, with its fingerprint row settled. Its search
    // never leaves the machine.
    SettingsScreen* open() {
        // The page is made without a parent and handed to the navigator, which removes it when it
        // is popped. Callers may use the pointer only until then.
        auto* page = new SettingsScreen;
        // The default interface list holds the loopback address alone. Tests that search replace
        // the list after opening, which works because the page searches only when its button is
        // pressed.
        page->setDiscovery(interfaces({{QStringLiteral("127.0.0.1"), true}}),
                           [this](QString host) { return fakeProbe(std::move(host), &m_probes); });
        (void)m_app->navigator()->push<bool>(page);
        // The fingerprint row depends on channel answers that arrive later. Without this wait a
        // test could read the row before it is settled, or see it change during its own checks.
        if (!QTest::qWaitFor([page] { return page->fingerprintChecked(); }, kSettleMs))
            QTest::qFail("the fingerprint answers did not come", __FILE__, __LINE__);
        return page;
    }

    // Leaves the page and opens it anew: what it shows then comes from the database.
    SettingsScreen* reopen() {
        // Removes the old page and with it every widget fetched from it. Callers have to take the
        // new page and look up rows and buttons again.
        m_app->navigator()->pop();
        QCoreApplication::processEvents();
        return open();
    }

    // A real mouse click and not a call of the button's click(), so a disabled button or one
    // covered by another widget behaves as it would for a cashier.
    static void click(QWidget* w) {
        QVERIFY(w);
        QTest::mouseClick(w, Qt::LeftButton);
    }

    // Replaces the text by keyboard: select all, delete, then type. Length limits and edit signals
    // thus act as for a person. The text goes in as given, blanks included.
    static void type(QLineEdit* edit, const QString& text) {
        QVERIFY(edit);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    // A hidden line and an empty one both read as an empty string. Comparing with QString()
    // therefore means that the page says nothing.
    static QString statusLine(SettingsScreen* page) {
        auto* label = child<QLabel>(page, "status");
        return label && label->isVisibleTo(page) ? label->text() : QString();
    }

    static ui::ListRow* row(SettingsScreen* page, const char* name) {
        return child<ui::ListRow>(page, name);
    }

    // Adds unsent sales named sale-0, sale-1 and so on. The rows go straight into the table, past
    // the session, so the count has to be refreshed afterwards; the sign-out row takes its "still
    // waiting" text from it.
    void putInOutbox(int n) {
        for (int i = 0; i < n; ++i)
            LocalDb::open().execute(
                "INSERT INTO outbox (uid, created_at, body, total, status) VALUES (?, ?, ?, ?, "
                "'pending')",
                {std::string("sale-") + std::to_string(i), "2026-12-16T09:00:00Z", "{}", 10.0});
        Session::I().countWaiting();
    }

private Q_SLOTS:
    void initTestCase() {
        ui::installTheme();
        // These are static, so the change holds for the whole run. At 60 seconds a bar stays up
        // while a slow machine is still reading its text and colour.
        SettingsScreen::kNoteMs = 60000;
        SettingsScreen::kErrorMs = 60000;
        m_hash1234 = bcryptOf(QStringLiteral("1234"));
        m_hash5678 = bcryptOf(QStringLiteral("5678"));
        // A failure here stops the run before the first test. Otherwise the PIN tests would fail
        // later for a reason that has nothing to do with the page.
        QVERIFY2(m_hash1234.startsWith(QLatin1String("$2y$")), "htpasswd made no bcrypt hash");
        QVERIFY(m_hash5678.startsWith(QLatin1String("$2y$")));
    }

    // The shared answers are reset before the till starts, so nothing set by the test before can
    // reach the new one. A test that needs other answers sets them after this and before open().
    void init() {
        m_paired = Json::array();
        m_pairedFails = false;
        m_probes = Probes();
        start(boot());
    }

    // The same order of taking down as in start(). It also runs after a failed test, so the next
    // one starts from nothing.
    void cleanup() {
        closeApp();
        m_fx->settle();
        m_bluetooth.reset();
        m_fx.reset();
        QCoreApplication::processEvents();
    }

    // The page shows Wi-Fi and 80 mm without having stored either. The defaults live in the page
    // alone until something is chosen or saved.
    void newTillShowsTheDefaultsAndStoresNothing() {
        SettingsScreen* page = open();
        QCOMPARE(page->findChild<ui::PageBar*>()->title(), QStringLiteral("Settings"));
        QVERIFY(child<QPushButton>(page, "typeWifi")->isChecked());
        QVERIFY(!child<QPushButton>(page, "typeBluetooth")->isChecked());
        QVERIFY(child<QWidget>(page, "wifiPart")->isVisibleTo(page));
        QVERIFY(!child<QWidget>(page, "bluetoothPart")->isVisibleTo(page));
        QCOMPARE(child<QLineEdit>(page, "printerIp")->text(), QString());
        QVERIFY(child<QPushButton>(page, "width80")->isChecked());
        QVERIFY(!child<QPushButton>(page, "width58")->isChecked());
        QCOMPARE(child<QPushButton>(page, "findPrinters")->text(),
                 QStringLiteral("Find printers on Wi-Fi"));
        QCOMPARE(child<QPushButton>(page, "testPrint")->text(), QStringLiteral("Test print"));
        QCOMPARE(child<QPushButton>(page, "savePrinter")->text(), QStringLiteral("Save"));
        // Side by side at one height, a filled button's.
        QTRY_COMPARE(child<QPushButton>(page, "testPrint")->height(),
                     child<QPushButton>(page, "savePrinter")->height());
        QVERIFY(child<QPushButton>(page, "savePrinter")->height() >= ui::kButtonMinHeight);
        for (const char* key : kPrinterKeys)
            QVERIFY2(!stored(key), key);
        // The phone is asked for its paired printers only once Bluetooth is chosen; opening the
        // page on Wi-Fi asks nothing.
        QCOMPARE(m_bluetooth->count("pairedDevices"), 0);

        // The header: the shop, the user and the device id's part before its first dash.
        QCOMPARE(child<QLabel>(page, "shopName")->text(), QStringLiteral("Branch w1"));
        const QString uid = Session::I().deviceUid();
        // 36 is the length of a UUID with its dashes. The part before the first dash is 8
        // characters long: an id starting 1b4e28ba-2fa1- is shown as 1b4e28ba.
        QCOMPARE(uid.size(), 36);
        QCOMPARE(child<QLabel>(page, "signedInAs")->text(),
                 QStringLiteral("Signed in as Ama Mensah · this till: ") +
                     uid.section(QLatin1Char('-'), 0, 0));
        QCOMPARE(row(page, "tillSession")->subtitle(),
                 QStringLiteral("Cash count and end-of-day report"));
        QCOMPARE(row(page, "switchCashier")->subtitle(), QStringLiteral("Now: Ama Mensah"));
        QCOMPARE(row(page, "syncNow")->subtitle(), QStringLiteral("Online"));
        // Nothing waiting: no second line.
        QCOMPARE(row(page, "signOut")->subtitle(), QString());
        QCOMPARE(row(page, "deleteAccount")->subtitle(),
                 QStringLiteral("Owner: closes the whole business account. Staff: removes only "
                                "your sign-in."));
        QCOMPARE(statusLine(page), QString());
    }

    // Three moments of writing are told apart: the type and the Bluetooth printer are stored when
    // picked, while the address and the width wait for Save. Each stage checks the database and
    // the page separately.
    void printerKeysAreWrittenWhenChosenOrSaved() {
        m_paired = Json::array({Json::object({{"name", "InnerPrinter"}, {"address", "AA:01"}}),
                                Json::object({{"name", "PT-210"}, {"address", "BB:02"}})});
        SettingsScreen* page = open();

        // The type is stored at once, and Bluetooth lists the paired printers.
        click(child<QPushButton>(page, "typeBluetooth"));
        QCOMPARE(stored("printer_type"), QStringLiteral("bluetooth"));
        // The list comes from a channel answer after the click has returned, so it has to be
        // waited for. The count below then shows that choosing Bluetooth asked just once.
        QTRY_COMPARE(rows(page, "pairedPrinter").size(), 2);
        QCOMPARE(m_bluetooth->count("pairedDevices"), 1);
        QList<ui::ListRow*> paired = rows(page, "pairedPrinter");
        QCOMPARE(paired[0]->title(), QStringLiteral("InnerPrinter"));
        QCOMPARE(paired[0]->subtitle(), QStringLiteral("AA:01"));
        QCOMPARE(paired[1]->title(), QStringLiteral("PT-210"));
        QCOMPARE(child<QPushButton>(page, "listPaired")->text(), QStringLiteral("Refresh list"));
        QVERIFY(child<QLabel>(page, "bluetoothHint")
                    ->text()
                    .endsWith(QStringLiteral("show their built-in printer as \"InnerPrinter\".")));

        // A picked printer is stored at once; nothing is said.
        SnackLog snacks;
        click(paired[1]);
        QCOMPARE(stored("printer_bt"), QStringLiteral("BB:02"));
        QCOMPARE(paired[1]->property("selected").toBool(), true);
        QCOMPARE(paired[0]->property("selected").toBool(), false);
        QCOMPARE(statusLine(page), QString());
        QVERIFY(snacks.texts.isEmpty());

        // Back to Wi-Fi: the Bluetooth printer stays stored.
        click(child<QPushButton>(page, "typeWifi"));
        QCOMPARE(stored("printer_type"), QStringLiteral("wifi"));
        QCOMPARE(stored("printer_bt"), QStringLiteral("BB:02"));

        // Typing and choosing a width store nothing; Save stores both, trimmed.
        type(child<QLineEdit>(page, "printerIp"), QStringLiteral("  192.168.1.50 "));
        click(child<QPushButton>(page, "width58"));
        // Neither the typed address nor the chosen width has reached the database yet, although
        // the type, changed a moment before, has.
        QVERIFY(!stored("printer_host"));
        QVERIFY(!stored("printer_width"));
        click(child<QPushButton>(page, "savePrinter"));
        QCOMPARE(stored("printer_host"), QStringLiteral("192.168.1.50"));
        QCOMPARE(stored("printer_width"), QStringLiteral("58"));
        QCOMPARE(statusLine(page), kSaved);
        // The log was started before the picks and the typing, so a single entry also proves that
        // none of those steps showed a bar.
        QCOMPARE(snacks.texts, QStringList{kSaved});
        ui::SnackBar* note = ui::SnackBar::current(page);
        QVERIFY(note && !note->isError() && note->floating());

        // A new page shows what is stored.
        page = reopen();
        QCOMPARE(child<QLineEdit>(page, "printerIp")->text(), QStringLiteral("192.168.1.50"));
        QVERIFY(child<QPushButton>(page, "width58")->isChecked());
        QVERIFY(child<QPushButton>(page, "typeWifi")->isChecked());
        // Read through the page's own value because the Bluetooth part is hidden while Wi-Fi is
        // chosen.
        QCOMPARE(page->bt(), QStringLiteral("BB:02"));

        // A width chosen and left without Save is lost.
        click(child<QPushButton>(page, "width80"));
        page = reopen();
        QVERIFY(child<QPushButton>(page, "width58")->isChecked());
        QCOMPARE(stored("printer_width"), QStringLiteral("58"));

        // Save with a blank field deletes the address.
        type(child<QLineEdit>(page, "printerIp"), QStringLiteral("   "));
        click(child<QPushButton>(page, "savePrinter"));
        // The key is removed and not stored as an empty string, so a blank field after Save looks
        // the same as on a new till. The width is still written by the same Save.
        QVERIFY(!stored("printer_host"));
        QCOMPARE(stored("printer_width"), QStringLiteral("58"));

        // Bluetooth stored: the page opens on it, lists the printers at once and marks the
        // stored one.
        click(child<QPushButton>(page, "typeBluetooth"));
        page = reopen();
        QVERIFY(child<QPushButton>(page, "typeBluetooth")->isChecked());
        QTRY_COMPARE(rows(page, "pairedPrinter").size(), 2);
        QVERIFY(rows(page, "pairedPrinter")[1]->property("selected").toBool());
        QVERIFY(!child<QWidget>(page, "wifiPart")->isVisibleTo(page));
    }

    // An empty list and a failing channel end in the same text: the cashier is told to pair a
    // printer in both cases.
    void emptyBluetoothListOnlySetsTheStatusLine_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("no paired printers") << false;
        QTest::newRow("connector fails") << true;
    }

    void emptyBluetoothListOnlySetsTheStatusLine() {
        QFETCH(bool, fails);
        // Set before Bluetooth is chosen, because that click already asks for the list.
        m_pairedFails = fails;
        SettingsScreen* page = open();
        SnackLog snacks;
        click(child<QPushButton>(page, "typeBluetooth"));
        QTRY_COMPARE(statusLine(page), kNonePaired);
        QCOMPARE(child<QPushButton>(page, "listPaired")->text(),
                 QStringLiteral("Show paired printers"));
        QVERIFY(rows(page, "pairedPrinter").isEmpty());
        QVERIFY(snacks.texts.isEmpty());

        // A printer paired meanwhile: the list button finds it and clears the line.
        m_pairedFails = false;
        // The answer changes while the page stays open. Only the list button asks again, which is
        // why it has to be pressed before the new printer appears.
        m_paired = Json::array({Json::object({{"name", "PT-210"}, {"address", "BB:02"}})});
        click(child<QPushButton>(page, "listPaired"));
        QTRY_COMPARE(rows(page, "pairedPrinter").size(), 1);
        QCOMPARE(statusLine(page), QString());
        QCOMPARE(child<QPushButton>(page, "listPaired")->text(), QStringLiteral("Refresh list"));
    }

    void blankAddressIsRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("   ");
    }

    // The address is checked before anything is saved. The 58 mm width is chosen first so that a
    // Save running ahead of the check would leave a printer_width behind.
    void blankAddressIsRefused() {
        QFETCH(QString, typed);
        SettingsScreen* page = open();
        if (!typed.isEmpty())
            type(child<QLineEdit>(page, "printerIp"), typed);
        click(child<QPushButton>(page, "width58"));
        SnackLog snacks;
        click(child<QPushButton>(page, "testPrint"));
        QCOMPARE(statusLine(page), kNoAddress);
        QCOMPARE(snacks.texts, QStringList{kNoAddress});
        ui::SnackBar* bar = ui::SnackBar::current(page);
        QVERIFY(bar && bar->isError() && bar->floating());
        // The value initTestCase put into kErrorMs, so the bar takes its time from that setting
        // and not from a number of its own.
        QCOMPARE(bar->durationMs(), 60000);
        QCOMPARE(snackColour(bar), kRedSnack);
        for (const char* key : kPrinterKeys)
            QVERIFY2(!stored(key), key);
        // A refused press never enters the busy state, so the button can be used again at once.
        QVERIFY(!page->testPrinting());
    }

    void bluetoothWithoutPrinterSavesThenSaysSo() {
        SettingsScreen* page = open();
        // Typed while Wi-Fi is chosen and then left in the hidden half. The test shows below that
        // Save stores it all the same, without the blanks.
        type(child<QLineEdit>(page, "printerIp"), QStringLiteral(" 10.0.0.9 "));
        click(child<QPushButton>(page, "typeBluetooth"));
        // Waits for the answer about paired printers first. Arriving later, it could overwrite the
        // line that the test print is about to set.
        QTRY_COMPARE(statusLine(page), kNonePaired);
        SnackLog snacks;
        click(child<QPushButton>(page, "testPrint"));
        const QString none = QStringLiteral("No printer set. Add it in Settings.");
        QTRY_COMPARE(statusLine(page), none);
        // The order shows the path of a test print: the settings are saved and reported, then
        // printing starts and answers with its own message. With Bluetooth chosen, the
        // blank-address check does not apply.
        QCOMPARE(snacks.texts, (QStringList{kSaved, none}));
        QVERIFY(ui::SnackBar::current(page)->isError());
        QCOMPARE(stored("printer_host"), QStringLiteral("10.0.0.9"));
        // 80 was never clicked; it is the page's default, which Save writes like a chosen width.
        QCOMPARE(stored("printer_width"), QStringLiteral("80"));
        QTRY_VERIFY(!page->testPrinting());
    }

    void testPrintSendsTheTestReceiptAndOpensTheDrawer() {
        // The listener has to be up before the button is pressed. Each printing test uses its own
        // number for the loopback address, so one test's connection cannot reach another's
        // listener.
        receipts_test::PrinterListener printer(support::ownLoopback(71));
        QVERIFY(printer.listening());
        SettingsScreen* page = open();
        type(child<QLineEdit>(page, "printerIp"),
             QLatin1Char(' ') + support::ownLoopback(71) + QLatin1Char(' '));
        click(child<QPushButton>(page, "width58"));
        SnackLog snacks;
        auto* button = child<ui::ProgressButton>(page, "testPrint");
        click(button);
        // Busy while the printer takes the bytes.
        QVERIFY(page->testPrinting());
        QCOMPARE(button->text(), QStringLiteral("Printing…"));
        QVERIFY(!button->isEnabled());
        QVERIFY(button->isBusy());
        QTRY_COMPARE_WITH_TIMEOUT(statusLine(page), kSent, 10000);
        QCOMPARE(snacks.texts, (QStringList{kSaved, kSent}));
        QVERIFY(!ui::SnackBar::current(page)->isError());
        // The message and the closing of the connection arrive separately. Waiting for the close
        // also means that all bytes are in before they are read below.
        QTRY_COMPARE(printer.closed(), 1);
        QCOMPARE(button->text(), QStringLiteral("Test print"));
        QVERIFY(button->isEnabled());
        QCOMPARE(stored("printer_host"), support::ownLoopback(71));
        QCOMPARE(stored("printer_width"), QStringLiteral("58"));

        // Exactly the test receipt, on 58 mm paper, with the drawer kick after the cut.
        const QByteArray bytes = printer.data();
        // The receipt is written out by hand so that a change in testReceipt() is noticed. It then
        // serves as input for the byte comparison, where the last argument asks for the drawer
        // kick.
        const Json expected = Json::parse(R"({"shop": "Branch w1", "date": "Test print",
            "lines": [{"name": "Test item", "qty": 1, "price": 1.0, "total": 1.0}],
            "total": 1.0, "payments": [], "cashier": "Ama Mensah"})");
        QCOMPARE(
            SettingsScreen::testReceipt(QStringLiteral("Branch w1"), QStringLiteral("Ama Mensah"))
                .dump(),
            expected.dump());
        QCOMPARE(bytes,
                 ReceiptPrinter::receiptBytes(expected, Json::object(), QStringLiteral("GHS"),
                                              false, std::nullopt, true));
        QVERIFY(bytes.contains("Test item"));
        QVERIFY(bytes.contains("1 x 1.00"));
        // 58 mm paper takes 32 characters a line and 80 mm paper 48. A line of 48 dashes contains
        // one of 32, so the first check alone would pass on the wrong width; the second rules that
        // out.
        QVERIFY(bytes.contains(QByteArray(32, '-')));
        QVERIFY(!bytes.contains(QByteArray(48, '-')));
        // Checking the end also shows that nothing is sent after the drawer kick.
        QVERIFY(bytes.endsWith(QByteArray("\x1d\x56\x30") + QByteArray("\x1b\x70\x30\x33\x30")));
    }

    // No listener is started on this address, so the connection fails. The address appears in the
    // message, which lets a cashier spot a typing mistake.
    void testPrintReportsAPrinterThatDoesNotAnswer() {
        SettingsScreen* page = open();
        type(child<QLineEdit>(page, "printerIp"), support::ownLoopback(72));
        SnackLog snacks;
        click(child<QPushButton>(page, "testPrint"));
        const QString failure =
            QStringLiteral("Printer not reachable at %1. Check it is on and on the same Wi-Fi.")
                .arg(support::ownLoopback(72));
        QTRY_COMPARE_WITH_TIMEOUT(statusLine(page), failure, 10000);
        // The settings stay saved although the print failed: saving is finished and reported
        // before the printer is tried.
        QCOMPARE(snacks.texts, (QStringList{kSaved, failure}));
        ui::SnackBar* bar = ui::SnackBar::current(page);
        QVERIFY(bar->isError());
        QCOMPARE(snackColour(bar), kRedSnack);
        QTRY_VERIFY(!page->testPrinting());
        QVERIFY(child<QPushButton>(page, "testPrint")->isEnabled());
    }

    void databaseFailureWhileSavingStopsTheTestPrint() {
        SettingsScreen* page = open();
        PrintRecord printed;
        // The injected printing is there to be counted. It must not be reached when the settings
        // could not be stored.
        page->setPrinter([&printed](Json receipt, bool drawer) {
            return recordPrint(std::move(receipt), drawer, &printed);
        });
        // Makes each insert into the settings table fail with the text of a full disk. A temporary
        // trigger belongs to the connection and not to the file, so it works because the page
        // writes over this same connection.
        LocalDb::open().exec(
            "CREATE TEMP TRIGGER kv_full BEFORE INSERT ON kv "
            "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
        type(child<QLineEdit>(page, "printerIp"), QStringLiteral("192.168.1.50"));
        click(child<QPushButton>(page, "testPrint"));
        QTRY_VERIFY(!page->testPrinting());
        // Only the start is compared, since the database's own message follows it.
        QVERIFY2(
            statusLine(page).startsWith(QLatin1String("The printer settings could not be saved: ")),
            qPrintable(statusLine(page)));
        QVERIFY(ui::SnackBar::current(page)->isError());
        QCOMPARE(printed.calls, 0);
        QVERIFY(child<QPushButton>(page, "testPrint")->isEnabled());
        LocalDb::open().exec("DROP TRIGGER kv_full");
    }

    void searchShowsWholePercentsAndListsPrintersInOrder() {
        m_probes.printers = {20, 7};
        // Two held hosts stop the search at two known points. Without them it would run through
        // its percentages too fast for the button's text to be read.
        m_probes.held = {{128, false}, {254, false}};
        SettingsScreen* page = open();
        page->setDiscovery(interfaces({{QStringLiteral("127.0.0.1"), true},
                                       {QStringLiteral("192.168.1.34"), false},
                                       {QStringLiteral("10.0.0.5"), false}}),
                           [this](QString host) { return fakeProbe(std::move(host), &m_probes); });
        auto* search = child<ui::ProgressButton>(page, "findPrinters");
        click(search);
        QVERIFY(page->searching());
        QVERIFY(!search->isEnabled());
        QVERIFY(search->spinner()->isVisibleTo(page));
        // 127 of 254 probes done while .128 waits: 50 %.
        QTRY_COMPARE(search->text(), QStringLiteral("Searching… 50%"));
        m_probes.held[128] = true;
        // 253 of 254: rounds to 100 %.
        QTRY_COMPARE(search->text(), QStringLiteral("Searching… 100%"));
        // The rounding makes 253/254, or 99.6 %, read as 100 % while a probe is still out. The
        // text alone is therefore no sign that the search has ended.
        QVERIFY(page->searching());
        m_probes.held[254] = true;
        QTRY_VERIFY(!page->searching());

        QCOMPARE(page->progress(), 1.0);
        QCOMPARE(m_probes.hosts.size(), 254);
        for (const QString& host : m_probes.hosts)
            QVERIFY2(host.startsWith(QLatin1String("192.168.1.")), qPrintable(host));
        QCOMPARE(page->found(),
                 (QStringList{QStringLiteral("192.168.1.7"), QStringLiteral("192.168.1.20")}));
        const QList<ui::ListRow*> found = rows(page, "foundPrinter");
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0]->title(), QStringLiteral("Printer at 192.168.1.7"));
        QCOMPARE(found[1]->title(), QStringLiteral("Printer at 192.168.1.20"));
        auto* use = found[0]->findChild<QPushButton*>(QStringLiteral("useAndTest"));
        // A button's text needs a doubled "&" to show one, as Qt reads a single one as the mark of
        // a shortcut key. The accessible name is read out as it stands and so carries one.
        QCOMPARE(use->text().replace(QLatin1String("&&"), QLatin1String("&")),
                 QStringLiteral("Use & test"));
        QCOMPARE(use->accessibleName(), QStringLiteral("Use & test"));
        QCOMPARE(statusLine(page), QString());
        QCOMPARE(search->text(), QStringLiteral("Find printers on Wi-Fi"));
        QVERIFY(search->isEnabled());

        // "Use & test": the address into the field, stored with the width, and printed with
        // the drawer kick.
        PrintRecord printed;
        page->setPrinter([&printed](Json receipt, bool drawer) {
            return recordPrint(std::move(receipt), drawer, &printed);
        });
        // Chosen after the search and not saved, so the stored 58 found by the print can only come
        // from the row's own button.
        click(child<QPushButton>(page, "width58"));
        click(use);
        QCOMPARE(child<QLineEdit>(page, "printerIp")->text(), QStringLiteral("192.168.1.7"));
        QVERIFY(page->testPrinting());
        // One test print at a time: the second printer's button prints nothing meanwhile.
        click(found[1]->findChild<QPushButton*>(QStringLiteral("useAndTest")));
        QTRY_COMPARE(statusLine(page), kSent);
        // Two buttons were pressed and one print ran. The stored address is still .7, so the
        // refused press did not change the settings either.
        QCOMPARE(printed.calls, 1);
        QVERIFY(printed.drawer);
        QCOMPARE(printed.host, QStringLiteral("192.168.1.7"));
        QCOMPARE(printed.width, QStringLiteral("58"));
        QCOMPARE(printed.receipt.dump(), SettingsScreen::testReceipt(QStringLiteral("Branch w1"),
                                                                     QStringLiteral("Ama Mensah"))
                                             .dump());

        // A new search empties the list first.
        m_probes.printers.clear();
        m_probes.held.clear();
        m_probes.hosts.clear();
        click(search);
        // Checked straight after the click, before an answer can arrive. The rows fetched above
        // belong to the old list and must not be used from here on.
        QVERIFY(rows(page, "foundPrinter").isEmpty());
        QTRY_COMPARE(statusLine(page), kNoneFound);
    }

    void searchAndTestPrintGoOnWhenThePageIsLeft() {
        receipts_test::PrinterListener printer(support::ownLoopback(73));
        QVERIFY(printer.listening());
        m_probes.printers = {9};
        // Holding the last host keeps the search unfinished for as long as the test needs to leave
        // the page.
        m_probes.held = {{254, false}};
        SettingsScreen* page = open();
        page->setDiscovery(interfaces({{QStringLiteral("10.1.2.3"), false}}),
                           [this](QString host) { return fakeProbe(std::move(host), &m_probes); });
        // Shared with the running print, which can outlast this function. A local variable would
        // be gone if a check failed and the test returned early.
        auto answered = std::make_shared<bool>(false);
        page->setPrinter([answered](Json receipt, bool drawer) {
            return printAndTell(std::move(receipt), drawer, answered);
        });
        click(child<QPushButton>(page, "findPrinters"));
        type(child<QLineEdit>(page, "printerIp"), support::ownLoopback(73));
        click(child<QPushButton>(page, "testPrint"));
        QVERIFY(page->searching() && page->testPrinting());
        // Turns null when the page is destroyed. The test goes on only after that, so the search
        // and the print really do finish without their page.
        QPointer<SettingsScreen> gone(page);
        m_app->navigator()->pop();
        QTRY_VERIFY(!gone);
        // Both end on their own; their answers are dropped.
        m_probes.held[254] = true;
        // Counts the probes that ended and not those that began, so it shows that the search went
        // through the whole subnet after the page was gone.
        QTRY_COMPARE_WITH_TIMEOUT(m_probes.ended, 254, kSettleMs);
        QTRY_VERIFY_WITH_TIMEOUT(*answered, kSettleMs);
        QCOMPARE(printer.closed(), 1);
        QVERIFY(printer.data().contains("Test item"));
        // The search's end comes right after its last probe's.
        QVERIFY(support::quiet());
        // Saving came before printing and so before the page was left; leaving does not undo it.
        QCOMPARE(stored("printer_host"), support::ownLoopback(73));
    }

    void searchWithoutPrinters_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("probes");
        QTest::addColumn<double>("progress");
        QTest::newRow("no private address") << QStringLiteral("100.64.0.9") << 0 << 0.0;
        QTest::newRow("nothing answers") << QStringLiteral("172.16.4.2") << 254 << 1.0;
    }

    void searchWithoutPrinters() {
        QFETCH(QString, address);
        QFETCH(int, probes);
        QFETCH(double, progress);
        SettingsScreen* page = open();
        page->setDiscovery(interfaces({{QStringLiteral("127.0.0.1"), true}, {address, false}}),
                           [this](QString host) { return fakeProbe(std::move(host), &m_probes); });
        SnackLog snacks;
        click(child<QPushButton>(page, "findPrinters"));
        QTRY_VERIFY(!page->searching());
        QCOMPARE(statusLine(page), kNoneFound);
        QCOMPARE(int(m_probes.hosts.size()), probes);
        QCOMPARE(page->progress(), progress);
        QVERIFY(page->found().isEmpty());
        QVERIFY(rows(page, "foundPrinter").isEmpty());
        // Finding nothing is told on the status line alone; unlike a failed print, it brings up no
        // bar.
        QVERIFY(snacks.texts.isEmpty());
    }

    // An exception from the interface list must not leave the page stuck in its searching state.
    // The text differs from that of a search without result, as checking the printer would not
    // help here.
    void searchEndsWhenTheNetworkCannotBeListed() {
        SettingsScreen* page = open();
        page->setDiscovery(
            []() -> QList<ReceiptPrinter::InterfaceAddress> {
                throw std::runtime_error("no interfaces");
            },
            [this](QString host) { return fakeProbe(std::move(host), &m_probes); });
        click(child<QPushButton>(page, "findPrinters"));
        QTRY_VERIFY(!page->searching());
        QCOMPARE(statusLine(page), QStringLiteral("Could not read this till's network "
                                                  "connections. Type the printer IP address "
                                                  "instead."));
        QVERIFY(ui::SnackBar::current(page)->isError());
        QVERIFY(child<QPushButton>(page, "findPrinters")->isEnabled());
        QVERIFY(m_probes.hosts.isEmpty());
    }

    void cashierSwitchChecksThePin_data() {
        // The index in the dialog's list, which holds only staff with a PIN: 0 is Kofi, 1 Esi and
        // 2 Yaw.
        QTest::addColumn<int>("candidate");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("cashier");
        QTest::newRow("right PIN") << 0 << "1234"
                                   << "Now selling as Kofi"
                                   << "Kofi";
        QTest::newRow("right PIN, second") << 1 << "5678"
                                           << "Now selling as Esi"
                                           << "Esi";
        QTest::newRow("wrong PIN") << 0 << "9999"
                                   << "Wrong PIN"
                                   << "Ama Mensah";
        // 1234 is Kofi's PIN tried for Esi. It is checked against the chosen person's hash and not
        // against the whole staff.
        QTest::newRow("another's PIN") << 1 << "1234"
                                       << "Wrong PIN"
                                       << "Ama Mensah";
        // Five characters, so the field's limit of 6 lets the blank through and it reaches the
        // check. An address is trimmed on this page; a PIN is not.
        QTest::newRow("PIN not trimmed") << 0 << " 1234"
                                         << "Wrong PIN"
                                         << "Ama Mensah";
        QTest::newRow("hash unreadable") << 2 << "1234"
                                         << "The staff PIN hash cannot be read."
                                         << "Ama Mensah";
    }

    void cashierSwitchChecksThePin() {
        QFETCH(int, candidate);
        QFETCH(QString, pin);
        QFETCH(QString, status);
        QFETCH(QString, cashier);
        SettingsScreen* page = open();
        // Taken after the page has opened, so requests made while starting do not count. The
        // comparison at the end then covers the switch alone.
        const int requests = m_fx->server.total();
        SnackLog snacks;
        click(row(page, "switchCashier"));
        ui::Dialog* dialog = openDialog(page, "cashierDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Switch cashier"));
        // Only staff with a PIN, in list order; one confirming button.
        auto* choice = child<QComboBox>(dialog, "cashierChoice");
        // Three of the five staff in boot(). Ama with an empty hash and Abena without one are both
        // left out.
        QCOMPARE(choice->count(), 3);
        QCOMPARE(choice->itemText(0), QStringLiteral("Kofi"));
        QCOMPARE(choice->itemText(1), QStringLiteral("Esi"));
        QCOMPARE(choice->itemText(2), QStringLiteral("Yaw"));
        QCOMPARE(choice->currentIndex(), 0);
        QCOMPARE(buttonTexts(dialog), QStringList{QStringLiteral("Switch")});
        auto* field = child<QLineEdit>(dialog, "pin");
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(field->maxLength(), 6);

        choice->setCurrentIndex(candidate);
        type(field, pin);
        click(child<QPushButton>(dialog, "switch"));
        QTRY_COMPARE(statusLine(page), status);
        QCOMPARE(Session::I().cashier(), cashier);
        QCOMPARE(row(page, "switchCashier")->subtitle(), QStringLiteral("Now: ") + cashier);
        // The dialog closes after a wrong PIN as well; the answer stands on the page and not in
        // the dialog.
        QVERIFY(ui::Popup::openOn(page).isEmpty());
        QVERIFY(snacks.texts.isEmpty());
        // Checked on the device: no request.
        QCOMPARE(m_fx->server.total(), requests);
    }

    void cashierDialogClosedWithoutAnswerClearsTheStatusLine() {
        SettingsScreen* page = open();
        // Puts a text on the status line first. Without it, the empty line at the end would prove
        // nothing.
        click(child<QPushButton>(page, "savePrinter"));
        QCOMPARE(statusLine(page), kSaved);
        click(row(page, "switchCashier"));
        ui::Dialog* dialog = openDialog(page, "cashierDialog");
        QVERIFY(dialog);
        // A correct PIN for Kofi, the first choice, which Escape must throw away. The cashier's
        // name below shows that closing is not taken as confirming.
        type(child<QLineEdit>(dialog, "pin"), QStringLiteral("1234"));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(ui::Popup::openOn(page).isEmpty());
        QTRY_COMPARE(statusLine(page), QString());
        QCOMPARE(Session::I().cashier(), QStringLiteral("Ama Mensah"));
    }

    void noStaffWithPinOpensNoDialog_data() {
        QTest::addColumn<bool>("withStaff");
        QTest::newRow("no staff list") << false;
        QTest::newRow("staff without PIN hashes") << true;
    }

    void noStaffWithPinOpensNoDialog() {
        QFETCH(bool, withStaff);
        Json b = support::bootstrapFor("w1");
        // The first row tests a missing list and the second a list in which nobody has a usable
        // hash. Both have to end before a dialog with an empty choice could open.
        b.erase("staff");
        if (withStaff)
            b["staff"] = Json::array(
                {staffMember("s1", "Ama", QString()), staffMember("s2", "Kofi", std::nullopt)});
        start(b);
        SettingsScreen* page = open();
        SnackLog snacks;
        click(row(page, "switchCashier"));
        QCOMPARE(statusLine(page), QStringLiteral("No staff have a till PIN yet. Set PINs in "
                                                  "Settings > Devices & till PINs on the web."));
        QVERIFY(ui::Popup::openOn(page).isEmpty());
        QVERIFY(snacks.texts.isEmpty());
    }

    void fingerprintRowNeedsVerification() {
        // Set before the page opens, because the page asks for this while opening.
        m_fx->verificationAvailable = false;
        SettingsScreen* page = open();
        QVERIFY(page->fingerprintChecked());
        QVERIFY(!row(page, "fingerprintRow")->isVisibleTo(page));
    }

    void fingerprintDeclinedChangesNothing() {
        m_fx->userConfirms = false;
        // The server would accept. If the page skipped the user's refusal, a request would be
        // counted and a token kept, and the checks at the end would catch both.
        m_fx->server.on(apiPath("remember-device"),
                        HttpReply::data(Json::object({{"device_token", "dt-1"}})));
        SettingsScreen* page = open();
        ui::ListRow* fingerprint = row(page, "fingerprintRow");
        QVERIFY(fingerprint->isVisibleTo(page));
        auto* toggle = child<ui::Switch>(page, "fingerprintSwitch");
        QVERIFY(!toggle->isChecked());
        QCOMPARE(fingerprint->subtitle(), QStringLiteral("No password needed on this device"));
        SnackLog snacks;
        // Made before the click so that an early signal is not missed. The signal is the only sign
        // of the end here, since a refusal leaves no message to wait for.
        QSignalSpy done(page, &SettingsScreen::actionFinished);
        click(toggle);
        QVERIFY(done.wait(5000));
        QCOMPARE(m_fx->verify.count("authenticate"), 1);
        QCOMPARE(m_fx->verify.calls().back().args.dump(),
                 Json::object({{"reason", "Confirm to use fingerprint sign-in"}}).dump());
        // The click moved the switch, so the page has to put it back once the user has declined.
        QVERIFY(!toggle->isChecked());
        QCOMPARE(statusLine(page), QString());
        QVERIFY(snacks.texts.isEmpty());
        QCOMPARE(m_fx->server.count(apiPath("remember-device")), 0);
        QVERIFY(!m_fx->secrets.count(Biometric::kRememberedKey));
    }

    void fingerprintTurnedOnAndOff() {
        // The reply is held back for 300 ms, which keeps the first change running while the second
        // tap is made.
        m_fx->server.on(apiPath("remember-device"),
                        HttpReply::data(Json::object({{"device_token", "dt-1"}})).after(300));
        m_fx->server.on(apiPath("forget-device"), HttpReply::data(Json::object()));
        SettingsScreen* page = open();
        auto* toggle = child<ui::Switch>(page, "fingerprintSwitch");
        ui::ListRow* fingerprint = row(page, "fingerprintRow");

        click(toggle);
        // A second tap while the first change runs changes nothing.
        QVERIFY(m_fx->server.waitForRequests(apiPath("remember-device"), 1));
        click(toggle);
        QVERIFY(toggle->isChecked());
        QTRY_COMPARE(statusLine(page), QStringLiteral("Fingerprint sign-in is on."));
        QVERIFY(!ui::SnackBar::current(page)->isError());
        QTRY_COMPARE(fingerprint->subtitle(), QStringLiteral("This device remembers Ama Mensah"));
        QVERIFY(toggle->isChecked());
        // One request to remember and none to forget: the second tap was neither queued nor taken
        // as turning it off.
        QCOMPARE(m_fx->server.count(apiPath("remember-device")), 1);
        QCOMPARE(m_fx->server.count(apiPath("forget-device")), 0);
        QVERIFY(m_fx->secrets.count(Biometric::kRememberedKey));

        // Still on for a new page.
        page = reopen();
        toggle = child<ui::Switch>(page, "fingerprintSwitch");
        fingerprint = row(page, "fingerprintRow");
        QVERIFY(toggle->isChecked());

        click(toggle);
        QTRY_COMPARE(statusLine(page), QStringLiteral("Fingerprint sign-in is off."));
        QTRY_COMPARE(fingerprint->subtitle(), QStringLiteral("No password needed on this device"));
        QVERIFY(!toggle->isChecked());
        QCOMPARE(m_fx->server.count(apiPath("forget-device")), 1);
        QVERIFY(!m_fx->secrets.count(Biometric::kRememberedKey));
    }

    void fingerprintNeedsTheServerToTurnOn() {
        // The server's own text is shown to the cashier as it came. The user has confirmed by
        // then, so the refusal comes from the last step.
        m_fx->server.on(apiPath("remember-device"), HttpReply::error(422, "Too many devices"));
        SettingsScreen* page = open();
        auto* toggle = child<ui::Switch>(page, "fingerprintSwitch");
        click(toggle);
        QTRY_COMPARE(statusLine(page), QStringLiteral("Too many devices"));
        ui::SnackBar* bar = ui::SnackBar::current(page);
        QVERIFY(bar->isError());
        QCOMPARE(snackColour(bar), kRedSnack);
        // Read afresh: nothing was remembered.
        QTRY_VERIFY(!toggle->isChecked());
        QVERIFY(!m_fx->secrets.count(Biometric::kRememberedKey));
    }

    void syncNowShowsTheOutcome_data() {
        // 0 leaves the server answering, 1 makes it refuse the data with a message and 2 points
        // the session at an address where nothing answers.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("online") << 0 << "Online";
        QTest::newRow("server refuses") << 1 << "Branch closed";
        QTest::newRow("no connection") << 2 << "Offline";
    }

    void syncNowShowsTheOutcome() {
        QFETCH(int, kind);
        QFETCH(QString, subtitle);
        SettingsScreen* page = open();
        // The trouble is set up after the page has opened, so it meets the sync started by hand
        // and not one made while starting.
        if (kind == 1)
            m_fx->server.on(apiPath("pos-sync/bootstrap"), HttpReply::error(422, "Branch closed"));
        if (kind == 2)
            Session::I().api().setServer(support::SyncFixture::unreachable());
        QSignalSpy done(page, &SettingsScreen::actionFinished);
        click(row(page, "syncNow"));
        QVERIFY(done.wait(15000));
        QCOMPARE(row(page, "syncNow")->subtitle(), subtitle);
        // The outcome belongs to the row's second line; the page's status line stays empty even
        // when the sync fails.
        QCOMPARE(statusLine(page), QString());
        if (kind == 0)
            QCOMPARE(m_fx->server.count(apiPath("pos-sync/bootstrap")), 1);
    }

    void tillSessionRowOpensItsPage() {
        SettingsScreen* page = open();
        const int depth = m_app->navigator()->depth();
        click(row(page, "tillSession"));
        QCOMPARE(m_app->navigator()->depth(), depth + 1);
        QCOMPARE(m_app->navigator()->top()->objectName(), QStringLiteral("tillSessionScreen"));
        m_app->navigator()->pop();
        // The same page object is on top again, so opening the till session did not replace or
        // rebuild the settings.
        QCOMPARE(m_app->navigator()->top(), page);
    }

    void signOutEndsOnTheSignInScreenWithTheOutboxKept() {
        putInOutbox(3);
        // Sign-out clears the till's own data, and this key is the sample of it. The sales in the
        // outbox are the exception that has to survive.
        LocalDb::set(QStringLiteral("printer_host"), QStringLiteral("192.168.1.50"));
        SettingsScreen* page = open();
        QCOMPARE(row(page, "signOut")->subtitle(),
                 QStringLiteral("3 sale(s) still waiting: they stay saved and upload after the "
                                "next sign-in."));
        // At once, without a question.
        click(row(page, "signOut"));
        QTRY_VERIFY(qobject_cast<LoginScreen*>(m_app->screen()) != nullptr);
        // The settings page and the till are gone from the stack, so going back cannot lead to
        // them.
        QCOMPARE(m_app->navigator()->depth(), 1);
        QVERIFY(ui::Popup::openOn(m_app.get()).isEmpty());
        QCOMPARE(m_fx->server.count(apiPath("auth/logout")), 1);
        QCOMPARE(support::SyncFixture::count("SELECT COUNT(*) FROM outbox"), 3);
        QVERIFY(!stored("printer_host"));
    }

    // The account's data cannot be removed (here the file takes no writes): the sign-out is
    // not half done. The till keeps its token, its data and the server's session, and the
    // page says that signing out failed.
    void signOutThatCannotWipeStaysSignedIn() {
        LocalDb::set(QStringLiteral("printer_host"), QStringLiteral("192.168.1.50"));
        LocalDb::open().execute("INSERT INTO products (xid, name) VALUES (?, ?)", {"p1", "Milo"});
        SettingsScreen* page = open();
        const int depth = m_app->navigator()->depth();
        // SQLite refuses writes on this connection while reading still works. The sign-out
        // therefore starts normally and fails when it comes to removing data.
        LocalDb::open().exec("PRAGMA query_only = ON");
        QSignalSpy done(page, &SettingsScreen::actionFinished);
        click(row(page, "signOut"));
        // The action may already have ended inside the click. The spy's wait sees only signals
        // that come after it starts, so the count is looked at first.
        const bool finished = done.count() > 0 || done.wait(15000);
        // Writing is allowed again before the first check, as a failed check leaves the function
        // and would otherwise keep the connection read-only.
        LocalDb::open().exec("PRAGMA query_only = OFF");
        QVERIFY(finished);
        ui::SnackBar* bar = ui::SnackBar::current(page);
        QVERIFY(bar);
        QVERIFY(bar->isError());
        QVERIFY2(bar->text().startsWith(QStringLiteral("Signing out failed")),
                 qPrintable(bar->text()));
        QVERIFY(Session::I().signedIn());
        QCOMPARE(Session::I().api().token(), std::optional<QString>(QStringLiteral("tok-1")));
        QVERIFY(m_fx->secrets.count(Session::kTokenKey));
        // The server is not told until the local data is gone. In the other order, a failure here
        // would leave a till that looks signed in with a session the server has ended.
        QCOMPARE(m_fx->server.count(apiPath("auth/logout")), 0);
        QCOMPARE(m_app->navigator()->depth(), depth);
        QCOMPARE(m_app->navigator()->top(), page);
        QCOMPARE(stored("printer_host"), std::optional<QString>(QStringLiteral("192.168.1.50")));
        QCOMPARE(support::SyncFixture::count("SELECT COUNT(*) FROM products"), 1);
        QVERIFY(stored("warehouse"));
        // Once the file takes writes again, the same row signs out whole.
        click(row(page, "signOut"));
        QTRY_VERIFY(qobject_cast<LoginScreen*>(m_app->screen()) != nullptr);
        QCOMPARE(support::SyncFixture::count("SELECT COUNT(*) FROM products"), 0);
        QVERIFY(!stored("printer_host"));
        QVERIFY(!m_fx->secrets.count(Session::kTokenKey));
    }

    void deleteAccountConfirmed_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<bool>("withMessage");
        QTest::addColumn<QString>("message");
        // The word is accepted in either case and sent without the blanks but otherwise as typed:
        // " delete " goes out as "delete" and is not turned into capitals.
        QTest::newRow("lower case with blanks")
            << " delete "
            << "delete" << true << "We are sorry to see you go.";
        // Without a message from the server, the page falls back on a text of its own.
        QTest::newRow("no message in the reply")
            << "DELETE"
            << "DELETE" << false << "Your account has been deleted.";
    }

    void deleteAccountConfirmed() {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(bool, withMessage);
        QFETCH(QString, message);
        m_fx->server.on(
            apiPath("delete-account"),
            HttpReply::data(withMessage ? Json::object({{"message", message.toStdString()}})
                                        : Json::object()));
        putInOutbox(2);
        SettingsScreen* page = open();
        click(row(page, "deleteAccount"));
        ui::Dialog* dialog = openDialog(page, "deleteDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Delete your account?"));
        QCOMPARE(child<QLabel>(dialog, "deleteText")->text(),
                 QStringLiteral(
                     "If you are the business owner, your whole business account is closed "
                     "now: every staff sign-in stops working and your products, customers and "
                     "settings are deleted within 7 days. Sales and payment records that the "
                     "law requires are kept for up to 6 years.\n\nIf you are staff, only your "
                     "own sign-in is removed.\n\nThis cannot be undone."));
        QCOMPARE(buttonTexts(dialog),
                 (QStringList{QStringLiteral("Cancel"), QStringLiteral("Delete account")}));
        auto* field = child<QLineEdit>(dialog, "deleteConfirm");
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QVERIFY(field->inputMethodHints().testFlag(Qt::ImhPreferUppercase));
        // Typed without clicking the field first: the check above has shown that the dialog puts
        // the focus there itself.
        QTest::keyClicks(field, typed);
        click(child<QPushButton>(dialog, "confirmDelete"));

        QTRY_VERIFY(m_fx->server.count(apiPath("delete-account")) == 1);
        QCOMPARE(m_fx->server.requests(apiPath("delete-account"))[0].json().dump(),
                 Json::object({{"confirm", sent.toStdString()}}).dump());
        ui::Dialog* deleted = nullptr;
        // Looked for on the window and not on the page, which disappears with the sign-out while
        // this dialog has to remain.
        QTRY_VERIFY((deleted = openDialog(m_app.get(), "deletedDialog")) != nullptr);
        QCOMPARE(deleted->titleLabel()->text(), QStringLiteral("Account deleted"));
        QCOMPARE(child<QLabel>(deleted, "deletedText")->text(), message);
        QCOMPARE(buttonTexts(deleted), QStringList{QStringLiteral("OK")});
        // The sign-in page comes as the session notifies; the message stays over it until it
        // is read, with the keys.
        QTRY_VERIFY(qobject_cast<LoginScreen*>(m_app->screen()) != nullptr);
        QVERIFY(support::quiet());
        QCOMPARE(openDialog(m_app.get(), "deletedDialog"), deleted);
        QVERIFY(deleted->isAncestorOf(QApplication::focusWidget()));
        // The key goes to whatever has the focus, as from a real keyboard. If the sign-in page had
        // taken the focus, the dialog would stay open and the next check would fail.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(ui::Popup::openOn(m_app.get()).isEmpty());
        QVERIFY(qobject_cast<LoginScreen*>(m_app->screen()) != nullptr);
        QCOMPARE(m_app->navigator()->depth(), 1);
        // Unsent sales outlive the account's deletion just as they do a sign-out. No logout is
        // sent, as the next check shows.
        QCOMPARE(support::SyncFixture::count("SELECT COUNT(*) FROM outbox"), 2);
        QCOMPARE(m_fx->server.count(apiPath("auth/logout")), 0);
    }

    // Kofi, switched in by PIN, taps Delete my account: the signed-in user's password comes
    // first. Refused or closed, no deletion is offered; given, the confirmation names the
    // account that closes.
    void deleteAccountAfterAPinSwitchAsksTheSignedInUser_data() {
        QTest::addColumn<QString>("answer");  // "cancel", "refused" or "given"
        QTest::newRow("question closed") << "cancel";
        QTest::newRow("password refused") << "refused";
        QTest::newRow("password given") << "given";
    }
    void deleteAccountAfterAPinSwitchAsksTheSignedInUser() {
        QFETCH(QString, answer);
        // The password is checked by signing in again, so the login reply decides the case. In the
        // row where the question is closed, no password is entered.
        m_fx->server.on(apiPath("auth/login"),
                        answer == QLatin1String("refused")
                            ? HttpReply::error(422, "Wrong password.")
                            : HttpReply::data(Json::object({{"token", "tok-again"}})));
        // Done before the page opens, and on the device alone. The session still belongs to Ama
        // while Kofi is the cashier, which is the state that calls for the question.
        QVERIFY(Session::I().switchCashier(QStringLiteral("s2"), QStringLiteral("1234")));
        SettingsScreen* page = open();
        QSignalSpy done(page, &SettingsScreen::actionFinished);
        click(row(page, "deleteAccount"));
        QTRY_VERIFY(!ui::Popup::openOn(page).isEmpty());
        // The popup opened last is the question. The delete dialog must not be open yet, or the
        // password would come too late.
        ui::Popup* question = ui::Popup::openOn(page).last();
        QVERIFY(!openDialog(page, "deleteDialog"));
        auto* password = question->findChild<QLineEdit*>(QStringLiteral("answer"));
        QVERIFY(password);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        if (answer == QLatin1String("cancel")) {
            question->dismiss();
        } else {
            QTest::keyClicks(password, QStringLiteral("owner-pw"));
            QTest::keyClick(password, Qt::Key_Return);
        }
        // A closed question and a wrong password end alike: the action finishes, no deletion is
        // offered or sent, and the till stays signed in.
        if (answer != QLatin1String("given")) {
            QVERIFY(done.wait(10000));
            QVERIFY(!openDialog(page, "deleteDialog"));
            QCOMPARE(m_fx->server.count(apiPath("delete-account")), 0);
            QVERIFY(Session::I().signedIn());
            return;
        }
        QTRY_VERIFY(openDialog(page, "deleteDialog") != nullptr);
        const auto logins = m_fx->server.requests(apiPath("auth/login"));
        QVERIFY(!logins.empty());
        // The last login request carries what was typed, so the password went to the server and
        // was not judged on the device.
        QVERIFY(logins.back().json()["password"] == Json("owner-pw"));
        QVERIFY(child<QLabel>(openDialog(page, "deleteDialog"), "deleteAccountName")
                    ->text()
                    .contains(QStringLiteral("Ama Mensah")));
        // Giving the password only opens the confirmation. Closing that still ends the action
        // without a deletion.
        openDialog(page, "deleteDialog")->dismiss();
        QVERIFY(done.wait(10000));
        QCOMPARE(m_fx->server.count(apiPath("delete-account")), 0);
    }

    // The owner's screens on the till after a PIN switch: Manage and Back office open only
    // once the signed-in user's password is given; refused, the till stays as it was.
    void ownersScreensAfterAPinSwitchAskTheSignedInUser_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("switched");
        QTest::newRow("Manage, owner selling") << "manage" << false;
        QTest::newRow("Manage, cashier switched in") << "manage" << true;
        QTest::newRow("Back office, cashier switched in") << "backOffice" << true;
    }
    void ownersScreensAfterAPinSwitchAskTheSignedInUser() {
        QFETCH(QString, button);
        QFETCH(bool, switched);
        Json owner = boot();
        // Makes the signed-in user an administrator, in data that needs a new till, so the one
        // from init is replaced.
        owner["me"] = Json::object({{"is_admin", true}});
        start(owner);
        // Logins are refused in all three rows. Where the owner is selling, the screen opens
        // anyway, which shows that no password was asked for.
        m_fx->server.on(apiPath("auth/login"), HttpReply::error(422, "Wrong password."));
        if (switched)
            QVERIFY(Session::I().switchCashier(QStringLiteral("s2"), QStringLiteral("1234")));
        auto* till = m_app->findChild<TillScreen*>();
        QVERIFY(till);
        QPushButton* open = nullptr;
        // The buttons may appear only after the till has read who is signed in, so the test waits
        // until the button is there and visible.
        QTRY_VERIFY((open = till->findChild<QPushButton*>(button)) && open->isVisible());
        const int depth = m_app->navigator()->depth();
        click(open);
        // With nobody switched in, the click leads straight to the new page. The rest of the test
        // is for a cashier at the owner's till.
        if (!switched) {
            QTRY_COMPARE(m_app->navigator()->depth(), depth + 1);
            QCOMPARE(m_fx->server.count(apiPath("auth/login")), 0);
            return;
        }
        QTRY_VERIFY(!ui::Popup::openOn(till).isEmpty());
        ui::Popup* question = ui::Popup::openOn(till).last();
        auto* password = question->findChild<QLineEdit*>(QStringLiteral("answer"));
        QVERIFY(password);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QTest::keyClicks(password, QStringLiteral("guess"));
        QTest::keyClick(password, Qt::Key_Return);
        QTRY_COMPARE(m_fx->server.count(apiPath("auth/login")), 1);
        QTRY_VERIFY(ui::SnackBar::current(till) &&
                    ui::SnackBar::current(till)->text() == QStringLiteral("Wrong password."));
        // The refusal leaves the page stack as it was, and the question closes instead of asking
        // again.
        QCOMPARE(m_app->navigator()->depth(), depth);
        QVERIFY(ui::Popup::openOn(till).isEmpty());
    }

    void deleteAccountRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("serverFails");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("requests");
        // One letter short. The word is checked on the device, so no request is sent; only the row
        // where the server refuses sends one.
        QTest::newRow("not DELETE") << "DELET" << false << false << "Type DELETE to confirm." << 0;
        QTest::newRow("cancelled") << "DELETE" << true << false << "" << 0;
        QTest::newRow("server refuses")
            << "DELETE" << false << true << "Only the owner can close the business." << 1;
    }

    void deleteAccountRefused() {
        QFETCH(QString, typed);
        QFETCH(bool, cancel);
        QFETCH(bool, serverFails);
        QFETCH(QString, status);
        QFETCH(int, requests);
        m_fx->server.on(apiPath("delete-account"),
                        serverFails
                            ? HttpReply::error(403, "Only the owner can close the business.")
                            : HttpReply::data(Json::object()));
        LocalDb::set(QStringLiteral("printer_host"), QStringLiteral("192.168.1.50"));
        SettingsScreen* page = open();
        click(row(page, "deleteAccount"));
        ui::Dialog* dialog = openDialog(page, "deleteDialog");
        QVERIFY(dialog);
        QTest::keyClicks(child<QLineEdit>(dialog, "deleteConfirm"), typed);
        // Made once the dialog is open, so it catches the end of the action that the next click
        // brings about. All three cases give the signal, cancelling included.
        QSignalSpy done(page, &SettingsScreen::actionFinished);
        click(child<QPushButton>(dialog, cancel ? "cancel" : "confirmDelete"));
        QVERIFY(done.wait(10000));
        QCOMPARE(statusLine(page), status);
        // Cancelling is the case with an empty status, and there no bar is expected; the two
        // refusals both have to show as errors.
        if (!status.isEmpty())
            QVERIFY(ui::SnackBar::current(page)->isError());
        QCOMPARE(m_fx->server.count(apiPath("delete-account")), requests);
        // Nothing on the device has changed and the page stays.
        QVERIFY(Session::I().signedIn());
        QCOMPARE(stored("printer_host"), QStringLiteral("192.168.1.50"));
        QCOMPARE(m_app->navigator()->top(), page);
    }
};

// Supplies main() with a QApplication and runs the private slots in order, each _data function
// feeding the test of the same name. The include below brings in the generated meta-object code,
// which a Q_OBJECT class declared in a .cpp file needs.
QTEST_MAIN(SettingsTest)
#include "test_settings.moc"
