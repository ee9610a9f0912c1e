// The real program on a virtual X display under the openbox window manager, signed in against
// the fake server, clicked, tapped and typed at as a cashier does with xdotool (a barcode
// scanner types a code and Return at 5 ms a key into whatever has the keys). Every key, click
// and tap must do what the screen shows: the popup in front is the one that takes the keys
// and the clicks, Return presses the control the ring is drawn on, and every tap counts once.
//
// Where to click is read from the same screens laid out in this process at the program's
// window size; whether a dialog or sheet is open is read from the window's pixels (the dark
// barrier behind every popup covers the app bar).
#include "core/store/db.h"
#include "screens/till/till_screen.h"
#include "screens/tools/tool_jobs.h"
#include "screens/tools/tools_screen.h"
#include "support/desk/programs.h"
#include "support/sync_fixture.h"
#include "ui/navigator.h"
#include "ui/popup.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using support::apiPath;
using support::HttpReply;
using support::Json;
using support::sqlite;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kProducts = 40;
constexpr int kNarrowWidth = 420;

Json catalogue() {
    Json items = Json::array();
    for (int i = 1; i <= kProducts; ++i) {
        Json p = support::product("i" + std::to_string(i), 500, "single");
        p["name"] = "Item " + std::to_string(i);
        p["item_code"] = std::to_string(5000 + i);
        items.push_back(p);
    }
    return support::page("products", items);
}

Json boot() {
    Json b = support::bootstrapFor("w1");
    b["warehouses"] = Json::array({Json::object({{"xid", "w1"}, {"name", "Branch"}})});
    b["payment_modes"] = Json::array({Json::object({{"xid", "m1"}, {"name", "Cash"}})});
    b["features"] = Json::array({"job_cards"});
    return b;
}

Json user() {
    Json u = Json::object({{"xid", "u1"}, {"name", "Ama Owusu"}});
    u["warehouse"] = Json::object({{"xid", "w1"}});
    return u;
}

}  // namespace

class TestTillTaps : public QObject {
    Q_OBJECT

    QTemporaryDir m_data;
    support::Desk m_desk;
    std::unique_ptr<support::Till> m_till;
    std::unique_ptr<support::SyncFixture> m_fx;
    QHash<QString, QPoint> m_at;

    const int kStartLimitMs = m_desk.timings().startMs;
    const int kStepLimitMs = m_desk.timings().stepMs;

    QString window() const { return m_till->window(); }
    bool keys(const QStringList& names) { return m_desk.keys(names, 60); }
    bool type(const QString& text) { return m_desk.type(text, 30); }
    // A code of digits and Return, a key every 5 ms.
    bool scan(const QString& code) { return m_desk.scan({code}); }
    // The program has handled what was typed and clicked so far.
    bool settle() { return m_desk.settle(window()); }
    QSize windowSize() { return m_desk.windowSize(window()); }

    // Clicks at a measured place: repeat clicks delayMs apart.
    bool click(const QString& place, int repeat = 1, int delayMs = 0) {
        if (!m_at.contains(place)) {
            qWarning("no place %s", qPrintable(place));
            return false;
        }
        return m_desk.click(window(), m_at.value(place), repeat, delayMs);
    }

    bool waitForPopup(bool open) { return m_till->waitForPopup(open); }
    // A bottom sheet is open: the barrier over the app bar, the sheet's white at the foot.
    bool waitForSheet() { return m_desk.waitForPixels(window(), support::Till::showsSheet); }
    // A dialog is in front of the payment sheet: the barrier over the app bar, and over the
    // sheet's white at the foot another one.
    bool waitForDialogOverSheet() {
        return m_desk.waitForPixels(window(), [](const QImage& shot) {
            return support::Till::showsPopup(shot) && !support::Till::showsSheet(shot);
        });
    }

    std::optional<Json> openTickets() { return m_till->sales().record(); }
    // Quantities of the active open sale by item code.
    std::map<std::string, double> activeSale() { return m_till->sales().active(); }
    double qty(const QString& code) { return m_till->sales().qty(code); }
    double items() {
        double n = 0;
        for (const auto& [code, q] : activeSale())
            n += q;
        return n;
    }
    int outbox() { return m_till->sales().outbox(); }

    void scriptServer() {
        support::FakeServer& server = m_fx->server;
        // The first sign-in is refused.
        server.queue(apiPath("auth/login"), HttpReply::error(422, "Wrong password."));
        server.on(apiPath("auth/login"),
                  HttpReply::data(Json::object({{"token", "tok-1"}, {"user", user()}})));
        server.on(apiPath("pos-sync/register"), HttpReply::data(Json::object()));
        server.on(apiPath("pos-sync/bootstrap"), HttpReply::data(boot()));
        server.on(apiPath("pos-sync/catalog"), HttpReply::data(catalogue()));
        server.on(apiPath("pos-sync/customers"),
                  HttpReply::data(support::page("customers", Json::array())));
        // Every uploaded sale is booked with an invoice number.
        server.on(apiPath("pos-sync/sales"), [](const support::HttpRequest& r) {
            Json results = Json::array();
            const Json body = r.json();
            int n = 0;
            for (const Json& sale : body.value("sales", Json::array()))
                results.push_back(Json::object(
                    {{"offline_uid", sale.value("offline_uid", Json())},
                     {"ok", true},
                     {"order", Json::object({{"invoice_number", "INV-" + std::to_string(++n)}})}}));
            return HttpReply::data(Json::object({{"results", results}}));
        });
        server.on(apiPath("promotions/evaluate"), HttpReply::data(Json::object({{"discount", 0}})));
        // The jobs tool: two ways to pay a deposit, one member of staff to assign.
        server.on(apiPath("jobs/setup"),
                  HttpReply::data(Json::object(
                      {{"payment_modes",
                        Json::array({Json::object({{"xid", "m1"}, {"name", "Cash"}}),
                                     Json::object({{"xid", "m2"}, {"name", "Mobile money"}})})},
                       {"staff", Json::array({Json::object({{"xid", "s1"}, {"name", "Yaw"}})})}})));
        server.on(apiPath("jobs/list"), HttpReply::data(Json::object({{"jobs", Json::array()}})));
        server.on(apiPath("jobs/save"),
                  HttpReply::data(Json::object({{"job", Json::object({{"number", "J-1"}})}})));
        server.otherwise(
            [](const support::HttpRequest&) { return HttpReply::data(Json::object()); });
    }

    // The places on the way to a new job's form and in it: the tools button and the Jobs tile
    // wide, the new job button and the form's Save at 420 wide, the form's fields and drop-downs
    // wide again (the form stays open as the window widens).
    void measureJobForm(const QSize& wide) {
        m_fx->load("w1", m_fx->server.url(), user(), boot());
        {
            TillScreen till;
            till.resize(wide);
            till.show();
            QVERIFY(QTest::qWaitForWindowExposed(&till));
            QCoreApplication::processEvents();
            auto* tools = till.findChild<QWidget*>(QStringLiteral("tools"));
            QVERIFY(tools && tools->isVisible());
            m_at.insert(QStringLiteral("tools"), tools->mapTo(&till, tools->rect().center()));
        }
        ui::Navigator nav;
        nav.resize(wide);
        nav.setHome(new QWidget);
        nav.show();
        QVERIFY(QTest::qWaitForWindowExposed(&nav));
        auto* hub = new ToolsScreen;
        nav.push<bool>(hub);
        QCoreApplication::processEvents();
        for (QWidget* tile : hub->findChildren<QWidget*>(QStringLiteral("toolTile"))) {
            auto* title = tile->findChild<QLabel*>(QStringLiteral("toolTitle"));
            if (tile->isVisible() && title && title->text() == QLatin1String("Jobs"))
                m_at.insert(QStringLiteral("tile Jobs"), tile->mapTo(&nav, tile->rect().center()));
        }
        QVERIFY(m_at.contains(QStringLiteral("tile Jobs")));
        auto* jobs = new JobsScreen;
        QSignalSpy loaded(jobs, SIGNAL(loaded()));
        nav.push<bool>(jobs);
        QVERIFY(loaded.wait(kStepLimitMs));
        nav.resize(kNarrowWidth, wide.height());
        QTRY_COMPARE(jobs->width(), kNarrowWidth);
        QCoreApplication::sendPostedEvents();
        auto* add = jobs->findChild<QPushButton*>(QStringLiteral("new"));
        QVERIFY(add && add->isVisible());
        m_at.insert(QStringLiteral("new job"), add->mapTo(&nav, add->rect().center()));
        QTest::mouseClick(add, Qt::LeftButton);
        QTRY_VERIFY(!ui::Popup::openOn(&nav).isEmpty());
        ui::Popup* form = ui::Popup::openOn(&nav).last();
        QCOMPARE(form->objectName(), QStringLiteral("jobForm"));
        QTRY_VERIFY(form->isVisible() && form->size() == nav.size());
        QCoreApplication::sendPostedEvents();
        const auto place = [&](const char* name, const QString& as) {
            auto* w = form->findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY2(w && w->isVisible(), name);
            const QPoint at = w->mapTo(&nav, w->rect().center());
            QVERIFY2(nav.rect().contains(at) && form->childAt(form->mapFrom(&nav, at)), name);
            m_at.insert(as, at);
        };
        // Save at the foot of the form, scrolled to its end (the wheel takes it there too).
        const auto placeAtEnd = [&](const char* name, const QString& as) {
            auto* w = form->findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY2(w, name);
            QScrollArea* scroll = nullptr;
            for (QWidget* p = w->parentWidget(); p && !scroll; p = p->parentWidget())
                scroll = qobject_cast<QScrollArea*>(p);
            if (scroll)
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
            place(name, as);
            if (scroll)
                scroll->verticalScrollBar()->setValue(0);
            QCoreApplication::processEvents();
        };
        place("customerName", QStringLiteral("name narrow"));
        placeAtEnd("save", QStringLiteral("save narrow"));
        nav.resize(wide);
        QTRY_VERIFY(form->size() == wide);
        QCoreApplication::sendPostedEvents();
        place("customerName", QStringLiteral("name"));
        place("item", QStringLiteral("item"));
        place("deposit", QStringLiteral("deposit"));
        place("depositMode", QStringLiteral("paid by"));
        place("assignedTo", QStringLiteral("assigned to"));
        placeAtEnd("save", QStringLiteral("save"));
        form->dismiss();
        QCoreApplication::processEvents();
    }

    // Whether the window's foot shows a snack bar's dark strip (dark) or not, within the limit.
    bool waitForFoot(bool dark) {
        return m_desk.waitForPixels(window(), [dark](const QImage& shot) {
            return support::Till::showsSnackBar(shot) == dark;
        });
    }

    bool resizeWindow(int width) { return m_desk.resize(window(), QSize(width, kHeight)); }

    // Wheel notches with the pointer at a measured place: button 4 turns it up, 5 down.
    bool wheel(const QString& place, int button, int notches) {
        return m_desk.wheel(window(), m_at.value(place), button, notches);
    }

    // The refusal of a sign-in is on the page, in the colour of failures.
    bool waitForRefusal() {
        return m_desk.waitForPixels(window(), [](const QImage& shot) {
            const QColor error = ui::kError;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c = QColor::fromRgb(shot.pixel(x, y));
                    if (std::abs(c.red() - error.red()) + std::abs(c.green() - error.green()) +
                            std::abs(c.blue() - error.blue()) <
                        24)
                        return true;
                }
            return false;
        });
    }

    // A stroke of the held left button from a measured place, dy pixels up or down.
    bool drag(const QString& place, int dy) { return m_desk.drag(window(), m_at.value(place), dy); }

    // The till's windows on the screen but for tooltips: its own, and a drop-down's list while
    // one is open.
    std::optional<int> shownWindows() {
        const auto found = support::xdotool(
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
             QString::number(m_till->process().processId())},
            kStepLimitMs);
        if (!found)
            return std::nullopt;
        int n = 0;
        for (const QString& id : found->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QProcess p;
            p.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_TYPE")});
            if (!p.waitForFinished(kStepLimitMs) || p.exitCode() != 0)
                return std::nullopt;
            if (!QString::fromUtf8(p.readAllStandardOutput())
                     .contains(QLatin1String("_NET_WM_WINDOW_TYPE_TOOLTIP")))
                ++n;
        }
        return n;
    }

    // The places of the tiles, from the same till laid out here at the window's size.
    void measure(const QSize& size) {
        m_fx->load("w1", m_fx->server.url(), user(), boot());
        for (int i = 1; i <= kProducts; ++i)
            LocalDb::open().execute(
                "INSERT INTO products (xid, name, item_code, product_type, price, stock) "
                "VALUES (?, ?, ?, 'single', 5, 50)",
                {QStringLiteral("i%1").arg(i), QStringLiteral("Item %1").arg(i),
                 QString::number(5000 + i)});
        TillScreen till;
        till.resize(size);
        till.show();
        QVERIFY(QTest::qWaitForWindowExposed(&till));
        auto* grid = till.findChild<QListView*>(QStringLiteral("products"));
        QVERIFY(grid);
        QTRY_VERIFY(grid->model()->rowCount() >= kProducts);
        QCoreApplication::processEvents();
        const QRect first = grid->visualRect(grid->model()->index(0, 0));
        QVERIFY(!first.isEmpty());
        m_at.insert(QStringLiteral("first tile"), grid->viewport()->mapTo(&till, first.center()));
        // Where the payment sheet opens: the middle of the window's foot, over the tiles.
        const QPoint foot(size.width() / 2 - 100, size.height() - 60);
        const QModelIndex under = grid->indexAt(grid->viewport()->mapFrom(&till, foot));
        QVERIFY2(under.isValid(), "no tile where the sheet opens");
        m_at.insert(QStringLiteral("under the sheet"), foot);
        m_fx->settle();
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
    }

    void cleanup() { m_desk.keepShotIfFailed(window()); }

    void cleanupTestCase() {
        QVERIFY(m_till->running());
        m_till.reset();
        m_desk.stopWindowManager();
        m_fx.reset();
    }

    // The login, the password, Tab past the till's name to Sign in, Return: refused. The busy
    // button keeps the keys, so Return once it is free signs in.
    void returnRetriesAFailedSignIn() {
        QVERIFY(type(QStringLiteral("0241112222")));
        QVERIFY(keys({QStringLiteral("Tab")}));
        QVERIFY(type(QStringLiteral("pw123")));
        QVERIFY(keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Return")}));
        QVERIFY(m_fx->server.waitForRequests(apiPath("auth/login"), 1, kStartLimitMs));
        // The refusal shows on the page as the button is free again; Return then signs in.
        QVERIFY2(waitForRefusal(), "no refusal shown");
        QCOMPARE(m_fx->server.count(apiPath("auth/login")), 1);
        QVERIFY(keys({QStringLiteral("Return")}));
        QVERIFY(m_fx->server.waitForRequests(apiPath("auth/login"), 2, kStepLimitMs));
        QCOMPARE(m_fx->server.count(apiPath("auth/login")), 2);
        QTRY_VERIFY_WITH_TIMEOUT(
            sqlite(m_till->database(), QStringLiteral("SELECT COUNT(*) FROM products")) ==
                    QString::number(kProducts) &&
                openTickets().has_value(),
            kStartLimitMs);
        const QSize size = windowSize();
        QCOMPARE(size, QSize(kWidth, kHeight));
        measure(size);
        QVERIFY(!QTest::currentTestFailed());
    }

    // An unknown code stays in the field, selected: the next scan replaces it and lands.
    void unknownCodeThenAScan() {
        QVERIFY(settle());
        QVERIFY(scan(QStringLiteral("999999")));
        QVERIFY(settle());
        QVERIFY(scan(QStringLiteral("5001")));
        QTRY_COMPARE_WITH_TIMEOUT(qty(QStringLiteral("5001")), 1.0, kStepLimitMs);
        QCOMPARE(items(), 1.0);
    }

    // A double click and two taps 60 ms apart on a tile: each press adds one.
    void everyTapOnATileAddsOne_data() {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("next");
        QTest::newRow("double click") << 20 << "5002";
        QTest::newRow("two taps 60 ms apart") << 60 << "5006";
    }
    void everyTapOnATileAddsOne() {
        QFETCH(int, delayMs);
        QFETCH(QString, next);
        const double before = items();
        QVERIFY(click(QStringLiteral("first tile"), 2, delayMs));
        QTRY_COMPARE_WITH_TIMEOUT(items(), before + 2, kStepLimitMs);
        // A scan after it goes through the same queue of adds: nothing more came meanwhile.
        QVERIFY(scan(next));
        QTRY_COMPARE_WITH_TIMEOUT(qty(next), 1.0, kStepLimitMs);
        QCOMPARE(items(), before + 3);
    }

    // Pay while the promotion check never answers: a click where the sheet will open lands
    // on the wait, not on the tiles under it.
    void aClickMeantForThePaySheetAddsNothing() {
        m_fx->server.on(apiPath("promotions/evaluate"), HttpReply::hang());
        QVERIFY(scan(QStringLiteral("5003")));
        QTRY_COMPARE_WITH_TIMEOUT(qty(QStringLiteral("5003")), 1.0, kStepLimitMs);
        const auto before = activeSale();
        const int checks = m_fx->server.count(apiPath("promotions/evaluate"));
        QVERIFY(keys({QStringLiteral("F9")}));
        QVERIFY(
            m_fx->server.waitForRequests(apiPath("promotions/evaluate"), checks + 1, kStepLimitMs));
        QVERIFY(click(QStringLiteral("under the sheet")));
        QVERIFY(click(QStringLiteral("under the sheet")));
        // The sheet opens once the wait ends; the sale is as it was.
        QVERIFY(waitForSheet());
        QVERIFY(keys({QStringLiteral("Escape")}));
        QVERIFY(waitForPopup(false));
        QCOMPARE(activeSale(), before);
        m_fx->server.on(apiPath("promotions/evaluate"),
                        HttpReply::data(Json::object({{"discount", 0}})));
        m_fx->server.releaseHangs();
    }

    // A sale paid in cash; in "Sale complete", PDF by keys opens the share window. Once it
    // closes, the receipt dialog is still in front of the payment sheet: Tab reaches its
    // "New sale" and Return starts the next sale.
    void shareThenNewSale() {
        const int sent = outbox();
        QVERIFY(scan(QStringLiteral("5007")));
        QTRY_COMPARE_WITH_TIMEOUT(qty(QStringLiteral("5007")), 1.0, kStepLimitMs);
        QVERIFY(keys({QStringLiteral("F9")}));
        QVERIFY(waitForPopup(true));
        QVERIFY(settle());
        // Return takes the total in cash; backwards past the one mode is Complete sale.
        QVERIFY(keys({QStringLiteral("Return"), QStringLiteral("shift+Tab"),
                      QStringLiteral("shift+Tab"), QStringLiteral("Return")}));
        QTRY_COMPARE_WITH_TIMEOUT(outbox(), sent + 1, kStepLimitMs);
        QVERIFY2(waitForDialogOverSheet(), "no receipt dialog");
        QVERIFY(settle());
        // WhatsApp text, Image (JPG), PDF.
        QVERIFY(keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                      QStringLiteral("Return")}));
        const auto share = m_desk.waitForWindow(QStringLiteral("Share"), true);
        QVERIFY2(share && !share->isEmpty(), "no share window");
        QVERIFY(m_desk.waitUntilActive(window(), false));
        QVERIFY(keys({QStringLiteral("Escape")}));
        QVERIFY(m_desk.waitUntilActive(window()));
        QVERIFY(settle());
        // From PDF: Print, then New sale.
        QVERIFY(keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Return")}));
        QVERIFY(waitForPopup(false));
        QVERIFY(scan(QStringLiteral("5004")));
        QTRY_COMPARE_WITH_TIMEOUT(qty(QStringLiteral("5004")), 1.0, kStepLimitMs);
        QCOMPARE(items(), 1.0);
    }

    // Print by keys in "Sale complete": while it prints Print is disabled and the keys move to
    // "New sale", where the ring is; Return there starts the next sale.
    void printThenReturnOnNewSale() {
        const int sent = outbox();
        QVERIFY(keys({QStringLiteral("F9")}));
        QVERIFY(waitForPopup(true));
        QVERIFY(settle());
        QVERIFY(keys({QStringLiteral("Return"), QStringLiteral("shift+Tab"),
                      QStringLiteral("shift+Tab"), QStringLiteral("Return")}));
        QTRY_COMPARE_WITH_TIMEOUT(outbox(), sent + 1, kStepLimitMs);
        QVERIFY2(waitForDialogOverSheet(), "no receipt dialog");
        QVERIFY(settle());
        // WhatsApp text, Image (JPG), PDF, Print.
        QVERIFY(keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                      QStringLiteral("Tab"), QStringLiteral("Return")}));
        QVERIFY(settle());
        QVERIFY(keys({QStringLiteral("Return")}));
        QVERIFY(waitForPopup(false));
        QVERIFY(scan(QStringLiteral("5005")));
        QTRY_COMPARE_WITH_TIMEOUT(qty(QStringLiteral("5005")), 1.0, kStepLimitMs);
        QCOMPARE(items(), 1.0);
    }

    // A new job's form at 420 wide: Save with nothing typed tells why in a snack bar that is in
    // front of the form. Wider, a drag that starts on its drop-downs and the wheel turned over
    // them scroll the form and change neither: the job goes with the mode and the assignee it
    // showed.
    void formChecksShowInFrontAndTheWheelPassesDropDowns() {
        measureJobForm(QSize(kWidth, kHeight));
        QVERIFY(!QTest::currentTestFailed());
        const int lists = m_fx->server.count(apiPath("jobs/list"));
        QVERIFY(click(QStringLiteral("tools")));
        QVERIFY(settle());
        QVERIFY(click(QStringLiteral("tile Jobs")));
        QVERIFY(m_fx->server.waitForRequests(apiPath("jobs/list"), lists + 1, kStepLimitMs));
        QVERIFY(resizeWindow(kNarrowWidth));
        QVERIFY(click(QStringLiteral("new job")));
        QVERIFY(waitForSheet());
        QVERIFY(settle());
        // To the form's end with the wheel over its first field, then Save.
        QVERIFY(wheel(QStringLiteral("name narrow"), 5, 40));
        QVERIFY(settle());
        QVERIFY(click(QStringLiteral("save narrow")));
        // The snack bar's dark strip at the foot, over the form's white.
        QVERIFY2(waitForFoot(true), "the form's check is not in front of the form");
        QCOMPARE(m_fx->server.count(apiPath("jobs/save")), 0);

        // The snack bar goes after its time; the form stays as it was.
        QVERIFY(waitForFoot(false));

        QVERIFY(resizeWindow(kWidth));
        // Back to the form's top with the wheel over its first field.
        QVERIFY(wheel(QStringLiteral("name"), 4, 40));
        QVERIFY(settle());
        QVERIFY(click(QStringLiteral("name")));
        QVERIFY(type(QStringLiteral("Ama")));
        QVERIFY(click(QStringLiteral("item")));
        QVERIFY(type(QStringLiteral("Phone")));
        QVERIFY(click(QStringLiteral("deposit")));
        QVERIFY(type(QStringLiteral("10")));
        // A stroke that starts on each drop-down scrolls the form and opens neither list; the
        // wheel takes the form back to its top after each.
        QCOMPARE(shownWindows(), std::optional<int>(1));
        QVERIFY(drag(QStringLiteral("paid by"), -150));
        QVERIFY(settle());
        QCOMPARE(shownWindows(), std::optional<int>(1));
        QVERIFY(wheel(QStringLiteral("name"), 4, 40));
        QVERIFY(drag(QStringLiteral("assigned to"), -150));
        QVERIFY(settle());
        QCOMPARE(shownWindows(), std::optional<int>(1));
        QVERIFY(wheel(QStringLiteral("name"), 4, 40));
        // The wheel over each drop-down: the form scrolls on.
        QVERIFY(wheel(QStringLiteral("assigned to"), 5, 3));
        QVERIFY(wheel(QStringLiteral("paid by"), 5, 3));
        QVERIFY(wheel(QStringLiteral("name"), 5, 40));
        QVERIFY(settle());
        QVERIFY(click(QStringLiteral("save")));
        QVERIFY(m_fx->server.waitForRequests(apiPath("jobs/save"), 1, kStepLimitMs));
        const Json body = m_fx->server.requests(apiPath("jobs/save")).back().json();
        QVERIFY2(!body.contains("assigned_xid") || body["assigned_xid"].is_null() ||
                     body["assigned_xid"] == Json(""),
                 body.dump().c_str());
        QVERIFY2(body.value("deposit_mode_xid", Json()) == Json("m1"), body.dump().c_str());
        QVERIFY(waitForPopup(false));
    }
};

QTEST_MAIN(TestTillTaps)
#include "test_till_taps.moc"
