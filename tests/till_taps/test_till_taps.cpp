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
#include "support/process.h"
#include "support/sync_fixture.h"
#include "ui/navigator.h"
#include "ui/popup.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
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

namespace {

// Limits for a busy machine, not expectations of speed.
constexpr int kStartLimitMs = 60000;
constexpr int kStepLimitMs = 15000;
constexpr int kKeyDelayMs = 5;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kProducts = 40;
constexpr int kNarrowWidth = 420;

QString programPath() {
    return QDir(qEnvironmentVariable("CORVANE_BUILD_DIR")).filePath(QStringLiteral("zel_till"));
}

std::optional<QString> xdotool(const QStringList& args, int limitMs = kStepLimitMs) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(limitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

std::optional<QString> sqlite(const QString& file, const QString& sql) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, sql});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool keys(const QStringList& names) {
    QStringList args = {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")};
    return bool(xdotool(args + names, kStartLimitMs));
}

bool type(const QString& text) {
    return bool(
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text},
                kStartLimitMs));
}

// A code of digits and Return, a key every 5 ms.
bool scan(const QString& code) {
    QStringList args = {QStringLiteral("key"), QStringLiteral("--delay"),
                        QString::number(kKeyDelayMs)};
    for (QChar digit : code)
        args << QString(digit);
    args << QStringLiteral("Return");
    return bool(xdotool(args, kStartLimitMs));
}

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
    QProcessEnvironment m_env;
    QProcess m_windowManager;
    QProcess m_till;
    QString m_db;
    QString m_window;
    std::unique_ptr<support::SyncFixture> m_fx;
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
        till.start(programPath(), {});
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

    // Clicks at a measured place: repeat clicks delayMs apart.
    bool click(const QString& place, int repeat = 1, int delayMs = 0) {
        if (!m_at.contains(place)) {
            qWarning("no place %s", qPrintable(place));
            return false;
        }
        const QPoint p = m_at.value(place);
        QStringList args = {
            QStringLiteral("mousemove"), QStringLiteral("--window"), m_window,
            QString::number(p.x()),      QString::number(p.y()),     QStringLiteral("click")};
        if (repeat > 1)
            args << QStringLiteral("--repeat") << QString::number(repeat)
                 << QStringLiteral("--delay") << QString::number(delayMs);
        args << QStringLiteral("1");
        return bool(xdotool(args));
    }

    std::optional<QImage> shot() {
        QProcess p;
        p.start(QStringLiteral("import"),
                {QStringLiteral("-window"), m_window, QStringLiteral("png:-")});
        if (!p.waitForFinished(kStepLimitMs) || p.exitCode() != 0)
            return std::nullopt;
        const QImage image = QImage::fromData(p.readAllStandardOutput(), "PNG");
        if (image.isNull())
            return std::nullopt;
        return image;
    }
    // The dark barrier of a dialog or sheet lies over the app bar's white corner.
    std::optional<bool> popupShown() {
        const auto image = shot();
        if (!image)
            return std::nullopt;
        return qGray(image->pixel(3, 3)) < 200;
    }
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

    // A bottom sheet is open: the barrier over the app bar, the sheet's white at the foot.
    bool waitForSheet() {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kStepLimitMs) {
            if (const auto image = shot();
                image && qGray(image->pixel(3, 3)) < 200 &&
                qGray(image->pixel(image->width() / 2, image->height() - 4)) > 200)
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
    double items() {
        double n = 0;
        for (const auto& [code, q] : activeSale())
            n += q;
        return n;
    }
    int outbox() {
        const auto n = sqlite(m_db, QStringLiteral("SELECT COUNT(*) FROM outbox"));
        return n ? n->toInt() : -1;
    }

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
        QTest::qWait(200);
        auto* add = jobs->findChild<QPushButton*>(QStringLiteral("new"));
        QVERIFY(add && add->isVisible());
        m_at.insert(QStringLiteral("new job"), add->mapTo(&nav, add->rect().center()));
        QTest::mouseClick(add, Qt::LeftButton);
        QTRY_VERIFY(!ui::Popup::openOn(&nav).isEmpty());
        ui::Popup* form = ui::Popup::openOn(&nav).last();
        QCOMPARE(form->objectName(), QStringLiteral("jobForm"));
        QTest::qWait(300);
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
        QTest::qWait(300);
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
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kStepLimitMs) {
            const auto image = shot();
            if (image &&
                (qGray(image->pixel(image->width() / 2, image->height() - 6)) < 120) == dark)
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    bool resizeWindow(int width) {
        if (!xdotool({QStringLiteral("windowsize"), m_window, QString::number(width),
                      QString::number(kHeight)}))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kStepLimitMs) {
            if (windowSize().width() == width)
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    // Wheel notches with the pointer at a measured place: button 4 turns it up, 5 down.
    bool wheel(const QString& place, int button, int notches) {
        const QPoint p = m_at.value(place);
        return bool(
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_window,
                     QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
                     QStringLiteral("--repeat"), QString::number(notches),
                     QStringLiteral("--delay"), QStringLiteral("60"), QString::number(button)}));
    }

    // A stroke of the held left button from a measured place, dy pixels up or down in small
    // steps at a finger's pace, lifted where it ends.
    bool drag(const QString& place, int dy) {
        const QPoint p = m_at.value(place);
        QStringList args = {
            QStringLiteral("mousemove"), QStringLiteral("--window"), m_window,
            QString::number(p.x()),      QString::number(p.y()),     QStringLiteral("mousedown"),
            QStringLiteral("1")};
        constexpr int kSteps = 10;
        for (int i = 1; i <= kSteps; ++i)
            args << QStringLiteral("sleep") << QStringLiteral("0.03") << QStringLiteral("mousemove")
                 << QStringLiteral("--window") << m_window << QString::number(p.x())
                 << QString::number(p.y() + dy * i / kSteps);
        args << QStringLiteral("mouseup") << QStringLiteral("1");
        return bool(xdotool(args));
    }

    // The till's windows on the screen: its own, and a drop-down's list while one is open.
    std::optional<int> shownWindows() {
        const auto found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--pid"), QString::number(m_till.processId())});
        if (!found)
            return std::nullopt;
        return int(found->split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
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
    }

    void cleanupTestCase() {
        QCOMPARE(m_till.state(), QProcess::Running);
        support::stopProcess(m_till);
        support::stopProcess(m_windowManager);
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
        // The refusal comes back at once; a Return while the button is still busy presses
        // nothing, so Return is pressed until the second sign-in comes (or the limit passes).
        QElapsedTimer clock;
        clock.start();
        while (m_fx->server.count(apiPath("auth/login")) < 2 && clock.elapsed() < kStepLimitMs) {
            QVERIFY(keys({QStringLiteral("Return")}));
            QTest::qWait(300);
        }
        QCOMPARE(m_fx->server.count(apiPath("auth/login")), 2);
        QTRY_VERIFY_WITH_TIMEOUT(sqlite(m_db, QStringLiteral("SELECT COUNT(*) FROM products")) ==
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
        QTest::qWait(500);
        QVERIFY(scan(QStringLiteral("999999")));
        QTest::qWait(300);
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
        QTest::qWait(500);
        // Return takes the total in cash; backwards past the one mode is Complete sale.
        QVERIFY(keys({QStringLiteral("Return"), QStringLiteral("shift+Tab"),
                      QStringLiteral("shift+Tab"), QStringLiteral("Return")}));
        QTRY_COMPARE_WITH_TIMEOUT(outbox(), sent + 1, kStepLimitMs);
        QTest::qWait(1000);
        // WhatsApp text, Image (JPG), PDF.
        QVERIFY(keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                      QStringLiteral("Return")}));
        const auto share = xdotool(
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), QStringLiteral("^Share")},
            kStepLimitMs);
        QVERIFY2(share && !share->isEmpty(), "no share window");
        QTRY_VERIFY_WITH_TIMEOUT(xdotool({QStringLiteral("getactivewindow")}) != m_window,
                                 kStepLimitMs);
        QVERIFY(keys({QStringLiteral("Escape")}));
        QTRY_VERIFY_WITH_TIMEOUT(xdotool({QStringLiteral("getactivewindow")}) == m_window,
                                 kStepLimitMs);
        QTest::qWait(500);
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
        QTest::qWait(500);
        QVERIFY(keys({QStringLiteral("Return"), QStringLiteral("shift+Tab"),
                      QStringLiteral("shift+Tab"), QStringLiteral("Return")}));
        QTRY_COMPARE_WITH_TIMEOUT(outbox(), sent + 1, kStepLimitMs);
        QTest::qWait(1000);
        // WhatsApp text, Image (JPG), PDF, Print.
        QVERIFY(keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                      QStringLiteral("Tab"), QStringLiteral("Return")}));
        QTest::qWait(1000);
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
        QTest::qWait(500);
        QVERIFY(click(QStringLiteral("tile Jobs")));
        QVERIFY(m_fx->server.waitForRequests(apiPath("jobs/list"), lists + 1, kStepLimitMs));
        QVERIFY(resizeWindow(kNarrowWidth));
        QTest::qWait(500);
        QVERIFY(click(QStringLiteral("new job")));
        QVERIFY(waitForSheet());
        QTest::qWait(300);
        // To the form's end with the wheel over its first field, then Save.
        QVERIFY(wheel(QStringLiteral("name narrow"), 5, 40));
        QTest::qWait(500);
        QVERIFY(click(QStringLiteral("save narrow")));
        // The snack bar's dark strip at the foot, over the form's white.
        QVERIFY2(waitForFoot(true), "the form's check is not in front of the form");
        QCOMPARE(m_fx->server.count(apiPath("jobs/save")), 0);

        // The snack bar goes after its time; the form stays as it was.
        QVERIFY(waitForFoot(false));

        QVERIFY(resizeWindow(kWidth));
        QTest::qWait(500);
        // Back to the form's top with the wheel over its first field.
        QVERIFY(wheel(QStringLiteral("name"), 4, 40));
        QTest::qWait(300);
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
        QCOMPARE(shownWindows(), std::optional<int>(1));
        QVERIFY(wheel(QStringLiteral("name"), 4, 40));
        QVERIFY(drag(QStringLiteral("assigned to"), -150));
        QCOMPARE(shownWindows(), std::optional<int>(1));
        QVERIFY(wheel(QStringLiteral("name"), 4, 40));
        // The wheel over each drop-down: the form scrolls on.
        QVERIFY(wheel(QStringLiteral("assigned to"), 5, 3));
        QVERIFY(wheel(QStringLiteral("paid by"), 5, 3));
        QVERIFY(wheel(QStringLiteral("name"), 5, 40));
        QTest::qWait(500);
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
