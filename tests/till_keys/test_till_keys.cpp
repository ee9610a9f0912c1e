// The real program on a virtual X display under the openbox window manager, signed in against
// the fake server, clicked with the mouse and typed at as a cashier does: xdotool moves the
// pointer and clicks, and a barcode scanner types a code and Return at 5 ms a key into
// whatever has the keys. Once anything was clicked and closed, the next scans must still land
// in the sale: no click leaves the keys on a button that a scan's Return would press.
//
// Where to click is read from the same screens laid out in this process at the program's
// window size (the same session data, fonts and theme); whether a dialog or sheet is open is
// read from the window's pixels (the dark barrier behind every popup covers the app bar).
#include "core/store/db.h"
#include "screens/till/till_screen.h"
#include "screens/tools/tool_bookings.h"
#include "screens/tools/tool_jobs.h"
#include "screens/tools/tools_common.h"
#include "screens/tools/tools_screen.h"
#include "support/build_paths.h"
#include "support/process.h"
#include "support/sync_fixture.h"
#include "support/xdotool.h"
#include "ui/navigator.h"
#include "ui/popup.h"
#include "ui/theme.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using support::apiPath;
using support::HttpReply;
using support::Json;
using support::key;
using support::sqlite;
using support::typeKeys;
using support::xdotool;

namespace {

// Limits for a busy machine, not expectations of speed.
constexpr int kStartLimitMs = 60000;
constexpr int kStepLimitMs = 15000;
// A scanner's pace.
constexpr int kKeyDelayMs = 5;
constexpr int kWideWidth = 1280;
constexpr int kNarrowWidth = 700;
constexpr int kHeight = 720;
const char* const kParcelCode = "7001002";
const char* const kImei = "356938035643809";

// Codes of digits, each followed by Return, a key every 5 ms, in one run of xdotool.
bool scan(const QStringList& codes) {
    QStringList args = {QStringLiteral("key"), QStringLiteral("--delay"),
                        QString::number(kKeyDelayMs)};
    for (const QString& code : codes) {
        for (QChar digit : code)
            args << QString(digit);
        args << QStringLiteral("Return");
    }
    return bool(xdotool(args, kStartLimitMs));
}

Json catalogueItem(const std::string& xid, const std::string& name, const std::string& code,
                   const char* type = "single") {
    Json p = support::product(xid, 500, type);
    p["name"] = name;
    p["item_code"] = code;
    return p;
}

// Plain items 1 to 40 (codes 5000 + i), a phone that takes a serial number, a shirt with one
// variant.
Json catalogue() {
    Json items = Json::array();
    for (int i = 1; i <= 40; ++i)
        items.push_back(catalogueItem("i" + std::to_string(i), "Item " + std::to_string(i),
                                      std::to_string(5000 + i)));
    Json phone = catalogueItem("phone", "Phone", "6001");
    phone["track_serial"] = true;
    items.push_back(phone);
    items.push_back(catalogueItem("shirt", "Shirt", "6002", "variable"));
    Json red = catalogueItem("shirt-red", "Shirt - Red", "6003");
    red["parent_xid"] = "shirt";
    items.push_back(red);
    return support::page("products", items);
}

Json boot() {
    Json b = support::bootstrapFor("w1");
    b["features"] = Json::array({"tables", "serials", "bookings", "job_cards", "parcels"});
    b["warehouses"] = Json::array({Json::object({{"xid", "w1"}, {"name", "Branch"}})});
    b["tables"] = Json::array({Json::object({{"name", "T1"}})});
    b["staff"] = Json::array({Json::object({{"xid", "s1"}, {"name", "Yaw"}})});
    b["payment_modes"] = Json::array({Json::object({{"xid", "m1"}, {"name", "Cash"}})});
    return b;
}

Json user() {
    Json u = Json::object({{"xid", "u1"}, {"name", "Ama Owusu"}});
    u["warehouse"] = Json::object({{"xid", "w1"}});
    return u;
}

Json modes() {
    return Json::array({Json::object({{"xid", "m1"}, {"name", "Cash"}})});
}

Json booking() {
    return Json::object({{"xid", "b1"},
                         {"number", "BK-1"},
                         {"customer_name", "Ama"},
                         {"customer_phone", "0241234567"},
                         {"resource", "Room 1"},
                         {"starts_at", "2026-12-16 14:00"},
                         {"ends_at", "2026-12-17 12:00"},
                         {"amount", 200},
                         {"deposit", 50},
                         {"balance", 150},
                         {"status", "confirmed"}});
}

Json job() {
    return Json::object({{"xid", "j1"},
                         {"number", "J-1"},
                         {"item", "Phone"},
                         {"customer_name", "Ama"},
                         {"customer_phone", "0241234567"},
                         {"identifier", "IMEI 35"},
                         {"status", "received"},
                         {"priority", "normal"},
                         {"overdue", false},
                         {"total", 120},
                         {"balance", 40},
                         {"labour", 80},
                         {"parts_total", 40},
                         {"deposit", 0}});
}

Json parcel() {
    return Json::object({{"xid", "p1"},
                         {"code", kParcelCode},
                         {"status", "received"},
                         {"status_name", "Received"},
                         {"sender_name", "Kofi"},
                         {"sender_phone", "0201112223"},
                         {"receiver_name", "Ama"},
                         {"receiver_phone", "0241234567"},
                         {"to", "Kumasi"},
                         {"door_delivery", false},
                         {"description", "Shoes"},
                         {"pieces", 2},
                         {"weight_kg", 1.5},
                         {"price", 15},
                         {"paid_by", "sender"},
                         {"fee_paid", true},
                         {"cod_amount", 0},
                         {"label_url", "https://x.test/l"},
                         {"track_url", "https://x.test/t"}});
}

QPoint centreIn(QWidget* root, QWidget* w) {
    return w->mapTo(root, w->rect().center());
}

}  // namespace

class TestTillKeys : public QObject {
    Q_OBJECT

    QTemporaryDir m_data;
    QProcessEnvironment m_env;
    QProcess m_windowManager;
    QProcess m_till;
    QString m_db;
    QString m_window;
    std::unique_ptr<support::SyncFixture> m_fx;
    // Where the controls are, in the program's window.
    QHash<QString, QPoint> m_at;

    bool windowManagerRunning() {
        QProcess p;
        p.start(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        return p.waitForFinished(kStepLimitMs) &&
               QString::fromUtf8(p.readAllStandardOutput()).contains(QStringLiteral("window id"));
    }

    void startTill(QProcess& till) {
        till.setProcessEnvironment(m_env);
        till.setProcessChannelMode(QProcess::ForwardedChannels);
        till.start(support::tillProgram(), {});
    }

    std::optional<QString> waitForWindow() {
        const auto found =
            xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                     QStringLiteral("--onlyvisible"), QStringLiteral("--name"), "^Corvane$"},
                    kStartLimitMs);
        if (!found || found->isEmpty())
            return std::nullopt;
        return found->split(QLatin1Char('\n')).first();
    }

    QSize windowSize() {
        const auto text =
            xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), m_window});
        QSize size;
        if (!text)
            return size;
        for (const QString& line : text->split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("WIDTH=")))
                size.setWidth(line.mid(6).toInt());
            if (line.startsWith(QLatin1String("HEIGHT=")))
                size.setHeight(line.mid(7).toInt());
        }
        return size;
    }

    bool click(const QString& place) {
        if (!m_at.contains(place)) {
            qWarning("no place %s", qPrintable(place));
            return false;
        }
        const QPoint p = m_at.value(place);
        return bool(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_window,
                             QString::number(p.x()), QString::number(p.y()),
                             QStringLiteral("click"), QStringLiteral("1")}));
    }

    // The dark barrier of a dialog or sheet lies over the app bar's white corner.
    std::optional<bool> popupShown() {
        QProcess p;
        p.start(QStringLiteral("import"),
                {QStringLiteral("-window"), m_window, QStringLiteral("png:-")});
        if (!p.waitForFinished(kStepLimitMs) || p.exitCode() != 0)
            return std::nullopt;
        const QImage shot = QImage::fromData(p.readAllStandardOutput(), "PNG");
        if (shot.isNull())
            return std::nullopt;
        return qGray(shot.pixel(3, 3)) < 200;
    }
    bool popupOpen() { return popupShown() == std::optional<bool>(true); }
    bool popupClosed() { return popupShown() == std::optional<bool>(false); }
    // Looks at the window until the popup is open (or closed), within the step limit of the
    // clock: one look takes a while.
    bool waitForPopup(bool open) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kStepLimitMs) {
            if (popupShown() == std::optional<bool>(open))
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    std::optional<Json> openTickets() {
        const auto text = sqlite(m_db, QStringLiteral("SELECT v FROM kv WHERE k = 'open_tickets'"));
        if (!text || text->isEmpty())
            return std::nullopt;
        try {
            return Json::parse(text->toStdString());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // Quantities of the active open sale by item code.
    std::map<std::string, double> activeSale() {
        std::map<std::string, double> out;
        const auto record = openTickets();
        if (!record)
            return out;
        try {
            const Json& ticket = (*record)["tickets"].at((*record)["active"].get<size_t>());
            for (const Json& line : ticket["lines"])
                out[line["product"]["item_code"].get<std::string>()] += line["qty"].get<double>();
        } catch (const std::exception&) {
            out.clear();
        }
        return out;
    }
    double qty(const QString& code) {
        const auto sale = activeSale();
        const auto it = sale.find(code.toStdString());
        return it == sale.end() ? 0 : it->second;
    }
    int openSales() {
        const auto record = openTickets();
        return record ? int((*record)["tickets"].size()) : -1;
    }
    double activeDiscount() {
        const auto record = openTickets();
        if (!record)
            return -1;
        const Json& ticket = (*record)["tickets"].at((*record)["active"].get<size_t>());
        return ticket.value("discount", 0.0);
    }
    QStringList serials(const QString& code) {
        QStringList out;
        const auto record = openTickets();
        if (!record)
            return out;
        const Json& ticket = (*record)["tickets"].at((*record)["active"].get<size_t>());
        for (const Json& line : ticket["lines"]) {
            if (line["product"]["item_code"] != Json(code.toStdString()))
                continue;
            for (const Json& s : line.value("serials", Json::array()))
                out << QString::fromStdString(s.get<std::string>());
        }
        return out;
    }
    int outbox() {
        const auto n = sqlite(m_db, QStringLiteral("SELECT COUNT(*) FROM outbox"));
        return n ? n->toInt() : -1;
    }

    // Requests to the tool's paths other than its setup and list: what an action would send.
    int toolActions(const std::string& tool) {
        int n = 0;
        for (const auto& r : m_fx->server.requests()) {
            const std::string prefix = apiPath(tool + "/");
            if (r.path.rfind(prefix, 0) == 0 && r.path != apiPath(tool + "/setup") &&
                r.path != apiPath(tool + "/list"))
                ++n;
        }
        return n;
    }

    void scriptServer() {
        support::FakeServer& server = m_fx->server;
        server.on(apiPath("auth/login"),
                  HttpReply::data(Json::object({{"token", "tok-1"}, {"user", user()}})));
        server.on(apiPath("pos-sync/register"), HttpReply::data(Json::object()));
        server.on(apiPath("pos-sync/bootstrap"), HttpReply::data(boot()));
        server.on(apiPath("pos-sync/catalog"), HttpReply::data(catalogue()));
        server.on(apiPath("pos-sync/customers"),
                  HttpReply::data(support::page("customers", Json::array())));
        server.on(apiPath("pos-sync/sales"),
                  HttpReply::data(Json::object({{"results", Json::array()}})));
        server.on(apiPath("promotions/evaluate"), HttpReply::data(Json::object({{"discount", 0}})));
        server.on(apiPath("bookings/setup"),
                  HttpReply::data(
                      Json::object({{"payment_modes", modes()}, {"resources", Json::array()}})));
        server.on(apiPath("bookings/list"),
                  HttpReply::data(Json::object({{"bookings", Json::array({booking()})}})));
        server.on(apiPath("jobs/setup"),
                  HttpReply::data(Json::object({{"payment_modes", modes()}})));
        server.on(apiPath("jobs/list"),
                  HttpReply::data(Json::object({{"jobs", Json::array({job()})}})));
        server.on(apiPath("parcels/setup"),
                  HttpReply::data(Json::object({{"payment_modes", modes()}})));
        server.on(apiPath("parcels/list"),
                  HttpReply::data(Json::object({{"parcels", Json::array({parcel()})}})));
        server.otherwise(
            [](const support::HttpRequest&) { return HttpReply::data(Json::object()); });
    }

    // The places of the controls, from the same screens laid out here at the window's size.
    void measure(const QSize& wide) {
        m_fx->load("w1", m_fx->server.url(), user(), boot());
        LocalDb::open().execute(
            "INSERT INTO products (xid, name, item_code, product_type, price, stock) "
            "VALUES ('a', 'Item', '1', 'single', 10, 50)");
        const auto product = [] {
            return *LocalDb::open().queryOne("SELECT * FROM products WHERE xid = 'a'");
        };
        {
            TillScreen till;
            till.resize(wide);
            till.show();
            QVERIFY(QTest::qWaitForWindowExposed(&till));
            support::run(till.add(product()));
            QCoreApplication::processEvents();
            for (const char* name :
                 {"discountChip", "couponChip", "tableChip", "servedByChip", "payButton",
                  "parkButton", "customerButton", "clearButton", "tools"}) {
                auto* w = till.findChild<QWidget*>(QString::fromLatin1(name));
                QVERIFY2(w && w->isVisible(), name);
                m_at.insert(QString::fromLatin1(name), centreIn(&till, w));
            }
            // The question of Clear, and its answer that keeps the sale.
            till.closeSale(0);
            QTRY_VERIFY(!ui::Popup::openOn(&till).isEmpty());
            for (QPushButton* b : ui::Popup::openOn(&till).last()->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("Keep"))
                    m_at.insert(QStringLiteral("keep"), centreIn(&till, b));
            QVERIFY(m_at.contains(QStringLiteral("keep")));
            ui::Popup::openOn(&till).last()->dismiss();
            QCoreApplication::processEvents();
        }
        {
            TillScreen till;
            till.resize(kNarrowWidth, wide.height());
            till.show();
            QVERIFY(QTest::qWaitForWindowExposed(&till));
            support::run(till.add(product()));
            QCoreApplication::processEvents();
            auto* cart = till.findChild<QWidget*>(QStringLiteral("cartButton"));
            QVERIFY(cart && cart->isVisible());
            m_at.insert(QStringLiteral("cartButton"), centreIn(&till, cart));
        }
        {
            ui::Navigator nav;
            nav.resize(wide);
            nav.setHome(new QWidget);
            nav.show();
            QVERIFY(QTest::qWaitForWindowExposed(&nav));
            auto* hub = new ToolsScreen;
            nav.push<bool>(hub);
            QCoreApplication::processEvents();
            for (QWidget* tile : hub->findChildren<QWidget*>(QStringLiteral("toolTile"))) {
                if (!tile->isVisible())
                    continue;
                const QString title = tile->findChild<QLabel*>(QStringLiteral("toolTitle"))->text();
                m_at.insert(QStringLiteral("tile ") + title, centreIn(&nav, tile));
            }
            const auto measureCard = [&](tools::ToolListPage* page, const QString& name) {
                QSignalSpy loaded(page, SIGNAL(loaded()));
                nav.push<bool>(page);
                QVERIFY(loaded.wait(kStepLimitMs));
                // The list lays its records out from the event loop.
                QTRY_VERIFY(!page->cards().isEmpty() && page->cards().first()->isVisible() &&
                            page->cards().first()->y() > 0);
                QTest::qWait(200);
                m_at.insert(name, centreIn(&nav, page->cards().first()));
            };
            measureCard(new BookingsScreen, QStringLiteral("booking card"));
            measureCard(new JobsScreen, QStringLiteral("job card"));
        }
        m_fx->settle();
        m_fx->server.clearRequests();
    }

    // Two scans of items not yet in the sale: both land.
    int m_next = 1;
    QStringList nextCodes(int n) {
        QStringList codes;
        for (int i = 0; i < n; ++i)
            codes << QString::number(5000 + m_next++);
        return codes;
    }

private Q_SLOTS:
    void initTestCase() {
        ui::installTheme();
        QVERIFY(m_data.isValid());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_data.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("ASAN_OPTIONS"), m_env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                         QStringLiteral(":detect_leaks=0"));
        m_db = QDir(m_data.filePath(QStringLiteral("data")))
                   .filePath(QStringLiteral("zel_till/zel_till.db"));
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "no X display");
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "no D-Bus session");
        m_windowManager.setProcessEnvironment(m_env);
        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY2(m_windowManager.waitForStarted(), "openbox did not start");
        QTRY_VERIFY_WITH_TIMEOUT(windowManagerRunning(), kStepLimitMs);

        m_fx = std::make_unique<support::SyncFixture>();
        scriptServer();

        // A first start makes the database; the server address then points at the fake one.
        {
            QProcess first;
            startTill(first);
            QVERIFY2(first.waitForStarted(), qPrintable(first.errorString()));
            QVERIFY(waitForWindow());
            support::stopProcess(first);
        }
        QVERIFY(sqlite(m_db, QStringLiteral("INSERT OR REPLACE INTO kv (k, v) VALUES ('server', "
                                            "'%1')")
                                 .arg(m_fx->server.url())));
        startTill(m_till);
        QVERIFY2(m_till.waitForStarted(), qPrintable(m_till.errorString()));
        const auto window = waitForWindow();
        QVERIFY(window);
        m_window = *window;
        QTRY_VERIFY_WITH_TIMEOUT(xdotool({QStringLiteral("getactivewindow")}) == m_window,
                                 kStepLimitMs);
        // Sign in as a cashier does: the login, one Tab to the password, Return.
        QVERIFY(typeKeys(QStringLiteral("0241112222"), 30));
        QVERIFY(key(QStringLiteral("Tab")));
        QVERIFY(typeKeys(QStringLiteral("pw123"), 30));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(m_fx->server.waitForRequests(apiPath("auth/login"), 1, kStartLimitMs));
        QVERIFY(m_fx->server.requests(apiPath("auth/login")).back().json()["email"] ==
                Json("0241112222"));
        QTRY_VERIFY_WITH_TIMEOUT(
            sqlite(m_db, QStringLiteral("SELECT COUNT(*) FROM products")) == QStringLiteral("43") &&
                openSales() == 1,
            kStartLimitMs);
        const QSize size = windowSize();
        QCOMPARE(size, QSize(kWideWidth, kHeight));
        measure(size);
        // The sale the buttons act on has a line, so that all of them are enabled.
        QVERIFY(scan(nextCodes(1)));
        QTRY_COMPARE_WITH_TIMEOUT(qty(QStringLiteral("5001")), 1.0, kStepLimitMs);
    }

    void cleanupTestCase() {
        QCOMPARE(m_till.state(), QProcess::Running);
        support::stopProcess(m_till);
        support::stopProcess(m_windowManager);
        m_fx.reset();
    }

    // Each cart button and chip, and Pay now: a click, then what it opened closed (Escape or
    // its answer that changes nothing), then two scans: both items are in the sale, nothing is
    // open, no sale was discarded, no discount or tender recorded.
    void clickCloseThenTwoScans_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("close");
        QTest::newRow("Discount") << "discountChip"
                                  << "Escape";
        QTest::newRow("Coupon") << "couponChip"
                                << "Escape";
        QTest::newRow("Table") << "tableChip"
                               << "Escape";
        QTest::newRow("Served by") << "servedByChip"
                                   << "Escape";
        QTest::newRow("Pay now") << "payButton"
                                 << "Escape";
        QTest::newRow("Customer") << "customerButton"
                                  << "Escape";
        QTest::newRow("Clear, Keep") << "clearButton"
                                     << "keep";
        QTest::newRow("Park") << "parkButton"
                              << "";
    }
    void clickCloseThenTwoScans() {
        QFETCH(QString, button);
        QFETCH(QString, close);
        const int sales = openSales();
        const auto before = activeSale();
        QVERIFY(click(button));
        if (close.isEmpty()) {
            // Park opens nothing: the sale stays open and an empty one is served.
            QTRY_COMPARE_WITH_TIMEOUT(openSales(), sales + 1, kStepLimitMs);
        } else {
            QVERIFY(waitForPopup(true));
            if (close == QLatin1String("keep"))
                QVERIFY(click(close));
            else
                QVERIFY(key(close));
            QVERIFY(waitForPopup(false));
        }
        const QStringList codes = nextCodes(2);
        QVERIFY(scan(codes));
        QTRY_COMPARE_WITH_TIMEOUT(qty(codes[1]), 1.0, kStepLimitMs);
        QCOMPARE(qty(codes[0]), 1.0);
        QVERIFY(popupClosed());
        QCOMPARE(openSales(), sales + (close.isEmpty() ? 1 : 0));
        QCOMPARE(activeSale().size(), (close.isEmpty() ? 0 : before.size()) + 2);
        QCOMPARE(activeDiscount(), 0.0);
        QCOMPARE(outbox(), 0);
    }

    // The narrow layout's cart sheet opens on no button: Return twice discards nothing, and
    // after it closes and the window is wide again, the scans still land.
    void narrowCartSheetAndResizes() {
        const int sales = openSales();
        const size_t lines = activeSale().size();
        QVERIFY(xdotool({QStringLiteral("windowsize"), m_window, QString::number(kNarrowWidth),
                         QString::number(kHeight)}));
        QTRY_COMPARE_WITH_TIMEOUT(windowSize().width(), kNarrowWidth, kStepLimitMs);
        QTest::qWait(300);
        QVERIFY(click(QStringLiteral("cartButton")));
        QVERIFY(waitForPopup(true));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(key(QStringLiteral("Return")));
        QTest::qWait(500);
        QVERIFY(popupOpen());
        QCOMPARE(openSales(), sales);
        QCOMPARE(activeSale().size(), lines);
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(waitForPopup(false));
        QVERIFY(xdotool({QStringLiteral("windowsize"), m_window, QString::number(kWideWidth),
                         QString::number(kHeight)}));
        QTRY_COMPARE_WITH_TIMEOUT(windowSize().width(), kWideWidth, kStepLimitMs);
        QTest::qWait(300);
        const QStringList codes = nextCodes(2);
        QVERIFY(scan(codes));
        QTRY_COMPARE_WITH_TIMEOUT(qty(codes[1]), 1.0, kStepLimitMs);
        QCOMPARE(qty(codes[0]), 1.0);
        QCOMPARE(activeSale().size(), lines + 2);
    }

    // A serial-tracked product scanned, then its IMEI scanned: the IMEI is on the line.
    void serialThenImei() {
        QVERIFY(scan({QStringLiteral("6001")}));
        QVERIFY(waitForPopup(true));
        QVERIFY(scan({QString::fromLatin1(kImei)}));
        QVERIFY(waitForPopup(false));
        QTRY_COMPARE_WITH_TIMEOUT(serials(QStringLiteral("6001")),
                                  QStringList{QString::fromLatin1(kImei)}, kStepLimitMs);
        QCOMPARE(qty(QStringLiteral("6001")), 1.0);
    }

    // A variant parent scanned, Escape, another scan: only that product is added.
    void variantEscapeThenScan() {
        const size_t lines = activeSale().size();
        QVERIFY(scan({QStringLiteral("6002")}));
        QVERIFY(waitForPopup(true));
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(waitForPopup(false));
        const QStringList codes = nextCodes(1);
        QVERIFY(scan(codes));
        QTRY_COMPARE_WITH_TIMEOUT(qty(codes[0]), 1.0, kStepLimitMs);
        QCOMPARE(activeSale().size(), lines + 1);
        QCOMPARE(qty(QStringLiteral("6003")), 0.0);
    }

    // A booking's and a job's action sheet opened by a click, then Return: nothing is sent.
    // Escape leaves the sheet, then the page, back to the hub.
    void actionSheetsSendNothingOnReturn_data() {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("tool");
        QTest::newRow("booking") << "tile Bookings"
                                 << "booking card"
                                 << "bookings";
        QTest::newRow("job") << "tile Jobs"
                             << "job card"
                             << "jobs";
    }
    void actionSheetsSendNothingOnReturn() {
        QFETCH(QString, tile);
        QFETCH(QString, card);
        QFETCH(QString, tool);
        const int lists = m_fx->server.count(apiPath(tool.toStdString() + "/list"));
        QVERIFY(click(QStringLiteral("tools")));
        QTest::qWait(500);
        QVERIFY2(m_at.contains(tile), qPrintable(QStringList(m_at.keys()).join(u',')));
        QVERIFY(click(tile));
        QVERIFY(m_fx->server.waitForRequests(apiPath(tool.toStdString() + "/list"), lists + 1,
                                             kStepLimitMs));
        QTest::qWait(500);
        QVERIFY(click(card));
        QVERIFY(waitForPopup(true));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(key(QStringLiteral("Return")));
        QTest::qWait(1000);
        QCOMPARE(toolActions(tool.toStdString()), 0);
        QVERIFY(popupOpen());
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(waitForPopup(false));
        // Escape goes back from the page, then from the hub, to the till.
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(key(QStringLiteral("Escape")));
        QTest::qWait(500);
        const QStringList codes = nextCodes(1);
        QVERIFY(scan(codes));
        QTRY_COMPARE_WITH_TIMEOUT(qty(codes[0]), 1.0, kStepLimitMs);
    }

    // A parcel's code scanned into the parcels search opens its sheet; the same code scanned
    // again sends nothing (the sheet has the keys, and no entry takes a scan's Return).
    void parcelCodeScannedTwiceSendsNothing() {
        const int lists = m_fx->server.count(apiPath("parcels/list"));
        QVERIFY(click(QStringLiteral("tools")));
        QTest::qWait(500);
        QVERIFY(click(QStringLiteral("tile Parcels")));
        QVERIFY(m_fx->server.waitForRequests(apiPath("parcels/list"), lists + 1, kStepLimitMs));
        QTest::qWait(500);
        // The page opens on its search field.
        QVERIFY(scan({QString::fromLatin1(kParcelCode)}));
        QVERIFY(m_fx->server.waitForRequests(apiPath("parcels/list"), lists + 2, kStepLimitMs));
        QVERIFY(m_fx->server.requests(apiPath("parcels/list")).back().json()["q"] ==
                Json(kParcelCode));
        QVERIFY(waitForPopup(true));
        QVERIFY(scan({QString::fromLatin1(kParcelCode)}));
        QTest::qWait(1000);
        QCOMPARE(toolActions("parcels"), 0);
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(waitForPopup(false));
        QVERIFY(key(QStringLiteral("alt+Left")));
        QVERIFY(key(QStringLiteral("alt+Left")));
        QTest::qWait(500);
        const QStringList codes = nextCodes(1);
        QVERIFY(scan(codes));
        QTRY_COMPARE_WITH_TIMEOUT(qty(codes[0]), 1.0, kStepLimitMs);
    }
};

QTEST_MAIN(TestTillKeys)
#include "test_till_keys.moc"
