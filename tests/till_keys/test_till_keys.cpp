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
#include "support/desk/programs.h"
#include "support/sync_fixture.h"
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
using support::sqlite;

namespace {

constexpr int kWideWidth = 1280;
constexpr int kNarrowWidth = 700;
constexpr int kHeight = 720;
const char* const kParcelCode = "7001002";
const char* const kImei = "356938035643809";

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
    support::Desk m_desk;
    std::unique_ptr<support::Till> m_till;
    std::unique_ptr<support::SyncFixture> m_fx;
    // Where the controls are, in the program's window.
    QHash<QString, QPoint> m_at;
    // What a place shows once its control is there (a list's card once the list is in).
    QHash<QString, QRgb> m_look;

    const int kStartLimitMs = m_desk.timings().startMs;
    const int kStepLimitMs = m_desk.timings().stepMs;

    bool click(const QString& place) {
        if (!m_at.contains(place)) {
            qWarning("no place %s", qPrintable(place));
            return false;
        }
        return m_desk.click(m_till->window(), m_at.value(place));
    }
    bool key(const QString& name) { return m_desk.keys({name}); }
    bool scan(const QStringList& codes) { return m_desk.scan(codes); }
    // The program has handled what was typed and clicked so far.
    bool settle() { return m_desk.settle(m_till->window()); }
    bool resize(int width) { return m_desk.resize(m_till->window(), QSize(width, kHeight)); }
    QSize windowSize() { return m_desk.windowSize(m_till->window()); }
    // The place shows what it showed here once its control was laid out.
    bool waitForLook(const QString& place) {
        const QPoint at = m_at.value(place);
        const QRgb look = m_look.value(place);
        return m_desk.waitForPixels(m_till->window(), [&](const QImage& shot) {
            return shot.rect().contains(at) && shot.pixel(at) == look;
        });
    }

    std::optional<bool> popupShown() {
        const auto shot = m_desk.shot(m_till->window());
        if (!shot)
            return std::nullopt;
        return support::Till::showsPopup(*shot);
    }
    bool popupOpen() { return popupShown() == std::optional<bool>(true); }
    bool popupClosed() { return popupShown() == std::optional<bool>(false); }
    bool waitForPopup(bool open) { return m_till->waitForPopup(open); }

    std::optional<Json> openTickets() { return m_till->sales().record(); }
    // Quantities of the active open sale by item code.
    std::map<std::string, double> activeSale() { return m_till->sales().active(); }
    double qty(const QString& code) { return m_till->sales().qty(code); }
    int openSales() { return m_till->sales().count(); }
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
    int outbox() { return m_till->sales().outbox(); }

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
                QCoreApplication::sendPostedEvents();
                QWidget* card = page->cards().first();
                m_at.insert(name, centreIn(&nav, card));
                // The card's own colour, in its margin beside the text.
                const QPoint margin = card->mapTo(&nav, QPoint(3, card->height() / 2));
                m_look.insert(name + QStringLiteral(" margin"), nav.grab().toImage().pixel(margin));
                m_at.insert(name + QStringLiteral(" margin"), margin);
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
        QVERIFY2(m_desk.connected(), "no X display");
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "no D-Bus session");
        m_till = std::make_unique<support::Till>(m_desk, m_data.filePath(QStringLiteral("data")));
        QVERIFY2(
            m_desk.startWindowManager(m_till->environment(), m_data.filePath(QStringLiteral("wm"))),
            "openbox did not start");

        m_fx = std::make_unique<support::SyncFixture>();
        scriptServer();

        // A first start makes the database; the server address then points at the fake one.
        QVERIFY(m_till->prepare(m_fx->server.url()));
        QVERIFY(m_till->start());
        // Sign in as a cashier does: the login, one Tab to the password, Return.
        QVERIFY(m_desk.type(QStringLiteral("0241112222")));
        QVERIFY(key(QStringLiteral("Tab")));
        QVERIFY(m_desk.type(QStringLiteral("pw123")));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(m_fx->server.waitForRequests(apiPath("auth/login"), 1, kStartLimitMs));
        QVERIFY(m_fx->server.requests(apiPath("auth/login")).back().json()["email"] ==
                Json("0241112222"));
        QTRY_VERIFY_WITH_TIMEOUT(
            sqlite(m_till->database(), QStringLiteral("SELECT COUNT(*) FROM products")) ==
                    QStringLiteral("43") &&
                openSales() == 1,
            kStartLimitMs);
        const QSize size = windowSize();
        QCOMPARE(size, QSize(kWideWidth, kHeight));
        measure(size);
        // The sale the buttons act on has a line, so that all of them are enabled.
        QVERIFY(scan(nextCodes(1)));
        QTRY_COMPARE_WITH_TIMEOUT(qty(QStringLiteral("5001")), 1.0, kStepLimitMs);
    }

    void cleanup() { m_desk.keepShotIfFailed(m_till->window()); }

    void cleanupTestCase() {
        QVERIFY(m_till->running());
        m_till.reset();
        m_desk.stopWindowManager();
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
        QVERIFY(resize(kNarrowWidth));
        QVERIFY(click(QStringLiteral("cartButton")));
        QVERIFY(waitForPopup(true));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(settle());
        QVERIFY(popupOpen());
        QCOMPARE(openSales(), sales);
        QCOMPARE(activeSale().size(), lines);
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(waitForPopup(false));
        QVERIFY(resize(kWideWidth));
        const QStringList codes = nextCodes(2);
        QVERIFY(scan(codes));
        QTRY_COMPARE_WITH_TIMEOUT(qty(codes[1]), 1.0, kStepLimitMs);
        QCOMPARE(qty(codes[0]), 1.0);
        QCOMPARE(activeSale().size(), lines + 2);
        // Saved after the Returns: none of them parked or discarded the sale.
        QCOMPARE(openSales(), sales);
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
        QVERIFY(settle());
        QVERIFY2(m_at.contains(tile), qPrintable(QStringList(m_at.keys()).join(u',')));
        QVERIFY(click(tile));
        QVERIFY(m_fx->server.waitForRequests(apiPath(tool.toStdString() + "/list"), lists + 1,
                                             kStepLimitMs));
        QVERIFY2(waitForLook(card + QStringLiteral(" margin")), "the list is not in");
        QVERIFY(click(card));
        QVERIFY(waitForPopup(true));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(settle());
        QCOMPARE(toolActions(tool.toStdString()), 0);
        QVERIFY(popupOpen());
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(waitForPopup(false));
        // Escape goes back from the page, then from the hub, to the till.
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(settle());
        const QStringList codes = nextCodes(1);
        QVERIFY(scan(codes));
        QTRY_COMPARE_WITH_TIMEOUT(qty(codes[0]), 1.0, kStepLimitMs);
    }

    // A parcel's code scanned into the parcels search opens its sheet; the same code scanned
    // again sends nothing (the sheet has the keys, and no entry takes a scan's Return).
    void parcelCodeScannedTwiceSendsNothing() {
        const int lists = m_fx->server.count(apiPath("parcels/list"));
        QVERIFY(click(QStringLiteral("tools")));
        QVERIFY(settle());
        QVERIFY(click(QStringLiteral("tile Parcels")));
        QVERIFY(m_fx->server.waitForRequests(apiPath("parcels/list"), lists + 1, kStepLimitMs));
        QVERIFY(settle());
        // The page opens on its search field.
        QVERIFY(scan({QString::fromLatin1(kParcelCode)}));
        QVERIFY(m_fx->server.waitForRequests(apiPath("parcels/list"), lists + 2, kStepLimitMs));
        QVERIFY(m_fx->server.requests(apiPath("parcels/list")).back().json()["q"] ==
                Json(kParcelCode));
        QVERIFY(waitForPopup(true));
        QVERIFY(scan({QString::fromLatin1(kParcelCode)}));
        QVERIFY(settle());
        QCOMPARE(toolActions("parcels"), 0);
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(waitForPopup(false));
        QVERIFY(key(QStringLiteral("alt+Left")));
        QVERIFY(key(QStringLiteral("alt+Left")));
        QVERIFY(settle());
        const QStringList codes = nextCodes(1);
        QVERIFY(scan(codes));
        QTRY_COMPARE_WITH_TIMEOUT(qty(codes[0]), 1.0, kStepLimitMs);
    }
};

QTEST_MAIN(TestTillKeys)
#include "test_till_keys.moc"
