// The till's status chip, account actions and today's figures on the real widgets, offscreen,
// with the session on the fake server: the chip's states from real sync cycles, signing in
// again by password and by the fingerprint stand-in, the one-time fingerprint offer, the
// branch switch with its refusals, the strip of today's figures over a hand-made outbox (and
// its running sums against a fresh computation, following sales rather than keys), the
// action sets for each kind of user, the last receipt and the key bindings.

#include "core/clock.h"
#include "core/session/biometric.h"
#include "screens/checkout/receipt_dialog.h"
#include "screens/checkout/sales_screen.h"
#include "screens/checkout/till_session_screen.h"
#include "screens/manage/manage_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/till/day_figures.h"
#include "screens/till/till_actions.h"
#include "screens/till/till_screen.h"
#include "screens/till/till_status.h"
#include "support/children.h"
#include "support/fit_checks.h"
#include "support/overlays.h"
#include "support/pixels.h"
#include "support/quiet.h"
#include "support/sync_fixture.h"
#include "ui/elided_label.h"
#include "ui/navigator.h"
#include "ui/popup.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>

#include <memory>

using support::apiPath;
using support::HttpReply;
using support::Json;
using support::run;

namespace {

using support::child;
using support::snackText;
using support::topPopup;

}  // namespace

class TillStatusTest : public QObject {
    Q_OBJECT

    std::unique_ptr<support::SyncFixture> m_fx;
    std::unique_ptr<ui::Navigator> m_nav;
    TillScreen* m_till = nullptr;

    void signIn(std::optional<QString> server = std::nullopt) {
        m_fx = std::make_unique<support::SyncFixture>();
        m_fx->scriptEmptySync();
        Json user = Json::object({{"xid", "u1"}, {"name", "Ama"}, {"email", "ama@example.com"}});
        m_fx->load("w1", server, user, support::bootstrapFor("w1"));
    }

    TillScreen* openTill() {
        m_nav = std::make_unique<ui::Navigator>();
        m_till = new TillScreen(m_nav.get());
        m_nav->setHome(m_till);
        m_nav->resize(1200, 800);
        m_nav->show();
        if (!QTest::qWaitForWindowExposed(m_nav.get()))
            QTest::qFail("the till was not exposed", __FILE__, __LINE__);
        return m_till;
    }

    till::StatusChip* chip() const {
        return m_till->findChild<till::StatusChip*>(QStringLiteral("statusChip"));
    }

    void clickIn(const char* name) {
        ui::Popup* p = topPopup(m_till);
        QVERIFY(p);
        auto* b = child<QPushButton>(p, QString::fromLatin1(name));
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // The sign-in has expired: the cycle's request was refused and could not be renewed.
    void expire() {
        m_fx->server.on(apiPath("pos-sync/bootstrap"), HttpReply::error(401, "Unauthenticated"));
        m_fx->server.on(apiPath("auth/refresh-token"), HttpReply::error(401, "Unauthenticated"));
        run(Session::I().sync());
        QVERIFY(Session::I().expired());
        m_fx->server.on(apiPath("pos-sync/bootstrap"),
                        HttpReply::data(support::bootstrapFor("w1")));
    }

    // F7, and the record the receipt dialog got; the dialog is closed again.
    void shownReceipt(Json* shown) {
        QTest::keyClick(m_till->searchField(), Qt::Key_F7);
        QTRY_VERIFY(topPopup(m_till) &&
                    topPopup(m_till)->objectName() == QStringLiteral("receiptDialogPopup"));
        *shown = topPopup(m_till)->findChild<ReceiptDialog*>()->receipt();
        QTest::keyClick(topPopup(m_till), Qt::Key_Escape);
        QTRY_VERIFY(!topPopup(m_till));
    }

private Q_SLOTS:
    void initTestCase() { ui::installTheme(); }

    void cleanup() {
        m_nav.reset();
        m_till = nullptr;
        if (m_fx)
            m_fx->settle();
        m_fx.reset();
        Clock::reset();
        QCoreApplication::processEvents();
    }

    void looks_data() {
        QTest::addColumn<bool>("expired");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("syncing");
        QTest::addColumn<int>("waiting");
        QTest::addColumn<bool>("slow");
        QTest::addColumn<QString>("text");
        QTest::newRow("expired and offline")
            << true << false << false << 0 << false << "Sign in again";
        QTest::newRow("offline, 3 waiting")
            << false << false << true << 3 << false << "Offline · 3 waiting";
        QTest::newRow("offline") << false << false << false << 0 << false << "Offline";
        QTest::newRow("syncing, 2 waiting") << false << true << true << 2 << false << "Syncing…";
        QTest::newRow("2 waiting") << false << true << false << 2 << true << "2 uploading";
        QTest::newRow("slow") << false << true << false << 0 << true << "Online · slow";
        QTest::newRow("online") << false << true << false << 0 << false << "Online";
    }
    void looks() {
        QFETCH(bool, expired);
        QFETCH(bool, online);
        QFETCH(bool, syncing);
        QFETCH(int, waiting);
        QFETCH(bool, slow);
        QFETCH(QString, text);
        QCOMPARE(till::statusLook(expired, online, syncing, waiting, slow).text, text);
    }

    void textsOfTheDialog() {
        QCOMPARE(till::statusTip(std::nullopt), QStringLiteral("Tap to see sales"));
        const QDate day(2026, 12, 16);
        QCOMPARE(till::statusTip(QDateTime(day, QTime(9, 5)), false),
                 QStringLiteral("Last synced 09:05. Tap to see sales."));
        QCOMPARE(till::statusTip(QDateTime(day, QTime(9, 5)), true),
                 QStringLiteral("Last synced 9:05 AM. Tap to see sales."));
        QCOMPARE(till::statusTip(QDateTime(day, QTime(0, 30)), true),
                 QStringLiteral("Last synced 12:30 AM. Tap to see sales."));
        QCOMPARE(till::reauthText(Json::object({{"name", "Ama"}})),
                 QStringLiteral("Your sign-in for this till expired. Enter the password to keep "
                                "syncing. Sales waiting on this device are kept."));
        QVERIFY(till::reauthText(Json::object({{"phone", "024"}}))
                    .startsWith(QStringLiteral("Your sign-in for 024 expired.")));
        QCOMPARE(till::serverHost(QStringLiteral("https://pos.example.com:8443/api")),
                 QStringLiteral("pos.example.com"));
        QCOMPARE(till::serverHost(QStringLiteral("not an address")),
                 QStringLiteral("not an address"));
    }

    // Each state as real cycles against the fake server leave it.
    void chipFollowsTheSession() {
        signIn();
        TillScreen* till = openTill();
        QCOMPARE(chip()->text(), QStringLiteral("Online"));
        QCOMPARE(chip()->toolTip(), QStringLiteral("Tap to see sales"));

        // A cycle held at the server: syncing.
        support::Gate gate;
        m_fx->server.on(apiPath("pos-sync/bootstrap"), [&](const support::HttpRequest&) {
            gate.wait();
            return HttpReply::data(support::bootstrapFor("w1"));
        });
        auto cycle = Session::I().sync();
        QTRY_COMPARE(chip()->text(), QStringLiteral("Syncing…"));
        gate.open();
        run(std::move(cycle));
        QCOMPARE(chip()->text(), QStringLiteral("Online"));
        QVERIFY(chip()->toolTip().startsWith(QStringLiteral("Last synced ")));

        // A sale waiting that the server does not take yet.
        LocalDb::open().execute(
            "INSERT INTO outbox (uid, created_at, body, total, status) VALUES ('s1', "
            "'2026-12-16T10:00:00', '{\"offline_uid\":\"s1\"}', 5, 'pending')");
        m_fx->server.on(apiPath("pos-sync/sales"),
                        HttpReply::data(Json::object({{"results", Json::array()}})));
        Session::I().countWaiting();
        Q_EMIT Session::I().changed();
        QTRY_COMPARE(chip()->text(), QStringLiteral("1 uploading"));

        // No server: offline with the sale waiting.
        Session::I().api().setServer(support::SyncFixture::unreachable());
        run(Session::I().sync());
        QTRY_COMPARE(chip()->text(), QStringLiteral("Offline · 1 waiting"));
        // Tapping a plain chip pushes the sales page.
        QTest::mouseClick(chip(), Qt::LeftButton);
        QTRY_COMPARE(m_nav->depth(), 2);
        QVERIFY(qobject_cast<SalesScreen*>(m_nav->top()));
        m_nav->pop();
        QTRY_COMPARE(m_nav->top(), static_cast<QWidget*>(till));
    }

    void tooltipFollowsTheSystemClock_data() {
        QTest::addColumn<QString>("timeSetting");  // LC_TIME of the till's process
        QTest::addColumn<QString>("tip");
        const QString twelve = QStringLiteral("Last synced 2:05 PM. Tap to see sales.");
        const QString twentyFour = QStringLiteral("Last synced 14:05. Tap to see sales.");
        QTest::newRow("United States") << "en_US.UTF-8" << twelve;
        QTest::newRow("Korea") << "ko_KR.UTF-8" << twelve;
        QTest::newRow("United Kingdom") << "en_GB.UTF-8" << twentyFour;
        QTest::newRow("Germany") << "de_DE.UTF-8" << twentyFour;
        QTest::newRow("none set") << "C" << twentyFour;
    }
    // The system's clock setting is read when the program starts, so each setting runs the
    // till in a process of its own (chipTooltipAfterASync).
    void tooltipFollowsTheSystemClock() {
        QFETCH(QString, timeSetting);
        QFETCH(QString, tip);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LANG"));
        env.insert(QStringLiteral("LC_TIME"), timeSetting);
        env.insert(QStringLiteral("TILL_STATUS_EXPECTED_TIP"), tip);
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("chipTooltipAfterASync")});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
        QVERIFY2(output.contains("PASS   : TillStatusTest::chipTooltipAfterASync()"),
                 output.constData());
    }
    // The chip's tooltip after a sync at 14:05, as TILL_STATUS_EXPECTED_TIP says; run by
    // tooltipFollowsTheSystemClock.
    void chipTooltipAfterASync() {
        const QString expected = qEnvironmentVariable("TILL_STATUS_EXPECTED_TIP");
        if (expected.isEmpty())
            QSKIP("runs in a process of its own, started by tooltipFollowsTheSystemClock");
        signIn();
        Clock::setFixed(QDateTime(QDate(2026, 12, 16), QTime(14, 5)));
        openTill();
        run(Session::I().sync());
        QTRY_COMPARE(chip()->toolTip(), expected);
    }

    void signInAgainByPassword() {
        signIn();
        TillScreen* till = openTill();
        expire();
        QTRY_COMPARE(chip()->text(), QStringLiteral("Sign in again"));
        QVERIFY(chip()->toolTip().isEmpty());
        m_fx->server.on(apiPath("auth/login"), [](const support::HttpRequest& r) {
            if (r.json()["password"] != Json("right "))
                return HttpReply::error(422, "Wrong password");
            return HttpReply::data(Json::object({{"token", "tok-2"}}));
        });
        QTest::mouseClick(chip(), Qt::LeftButton);
        QTRY_VERIFY(topPopup(till));
        ui::Popup* dialog = topPopup(till);
        QCOMPARE(dialog->objectName(), QStringLiteral("reauthDialog"));
        QVERIFY(child<QLabel>(dialog, QStringLiteral("reauthText"))
                    ->text()
                    .startsWith(QStringLiteral("Your sign-in for ama@example.com expired.")));
        QCOMPARE(child<QLabel>(dialog, QStringLiteral("reauthServer"))->text(),
                 QStringLiteral("Server: 127.0.0.1"));
        // No fingerprint remembered: no fingerprint button, the password has the focus.
        QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("reauthFingerprint")));
        auto* password = child<QLineEdit>(dialog, QStringLiteral("reauthPassword"));
        QTRY_COMPARE(QApplication::focusWidget(), password);
        QTest::keyClicks(password, QStringLiteral("wrong"));
        // Enter does not sign in.
        QTest::keyClick(password, Qt::Key_Return);
        QVERIFY(support::quiet());
        QCOMPARE(m_fx->server.requests(apiPath("auth/login")).size(), size_t(0));
        const int height = dialog->panel()->height();
        clickIn("reauthSignIn");
        const auto message = [&]() -> QLabel* {
            for (QLabel* l : dialog->findChildren<QLabel*>())
                if (l->text() == QStringLiteral("Wrong password"))
                    return l;
            return nullptr;
        };
        QTRY_VERIFY(message());
        // The dialog grows to hold the message under the field, over the buttons below.
        QTRY_VERIFY(dialog->panel()->height() > height);
        QTRY_COMPARE(
            support::misplacedMessage(message(), password, child<QWidget>(dialog, "reauthSignIn")),
            QString());
        support::keepShot(till->window(), QStringLiteral("reauth-refused"));
        QVERIFY(Session::I().expired());
        QVERIFY(topPopup(till));
        // The trailing space is sent as typed.
        password->clear();
        QTest::keyClicks(password, QStringLiteral("right "));
        clickIn("reauthSignIn");
        QTRY_VERIFY(!topPopup(till));
        QVERIFY(!Session::I().expired());
        QTRY_COMPARE(chip()->text(), QStringLiteral("Online"));
    }

    void signInAgainByFingerprint() {
        signIn();
        m_fx->secrets[Biometric::kRememberedKey] =
            Json::object({{"login", "ama@example.com"}, {"token", "dev-1"}}).dump();
        TillScreen* till = openTill();
        expire();
        m_fx->server.on(apiPath("auth/device-login"),
                        HttpReply::data(Json::object({{"token", "tok-3"}})));
        QTest::mouseClick(chip(), Qt::LeftButton);
        QTRY_VERIFY(topPopup(till));
        // Declined at the prompt: nothing happens.
        m_fx->userConfirms = false;
        clickIn("reauthFingerprint");
        QVERIFY(support::quiet());
        QVERIFY(topPopup(till));
        QCOMPARE(m_fx->server.requests(apiPath("auth/device-login")).size(), size_t(0));
        m_fx->userConfirms = true;
        clickIn("reauthFingerprint");
        QTRY_VERIFY(!topPopup(till));
        QVERIFY(!Session::I().expired());
        QCOMPARE(m_fx->server.requests(apiPath("auth/device-login")).size(), size_t(1));
    }

    void fingerprintOfferIsMadeOnce() {
        signIn();
        m_fx->server.on(apiPath("remember-device"),
                        HttpReply::data(Json::object({{"device_token", "dev-9"}})));
        LocalDb::set(QStringLiteral("offer_biometric"), QStringLiteral("1"));
        TillScreen* till = openTill();
        QTRY_VERIFY(topPopup(till));
        QCOMPARE(topPopup(till)->objectName(), QStringLiteral("biometricOffer"));
        QVERIFY(!LocalDb::get(QStringLiteral("offer_biometric")));
        clickIn("offerYes");
        QTRY_COMPARE(snackText(till),
                     QStringLiteral("Done. Next time, sign in with your fingerprint."));
        QCOMPARE(m_fx->server.requests(apiPath("remember-device")).size(), size_t(1));

        // A new till screen makes no offer; nor does another value of the key, which stays.
        m_nav.reset();
        LocalDb::set(QStringLiteral("offer_biometric"), QStringLiteral("yes"));
        till = openTill();
        QVERIFY(support::quiet());
        QVERIFY(!topPopup(till));
        QCOMPARE(LocalDb::get(QStringLiteral("offer_biometric")),
                 std::optional<QString>(QStringLiteral("yes")));
    }

    void todaysFigures() {
        m_fx = std::make_unique<support::SyncFixture>();
        m_fx->scriptEmptySync();
        Json boot = support::bootstrapFor("w1");
        boot["payment_modes"] = Json::array({Json::object({{"xid", "m1"}, {"mode_type", "cash"}}),
                                             Json::object({{"xid", "m2"}, {"mode_type", "momo"}}),
                                             Json::object({{"xid", "m3"}, {"mode_type", "card"}})});
        m_fx->load("w1", std::nullopt, Json::object({{"xid", "u1"}, {"name", "Ama"}}), boot);
        Clock::setFixed(QDateTime(QDate(2026, 12, 16), QTime(0, 5)));
        const auto sale = [](const char* uid, const char* at, double total, Json payments,
                             Json receipt, Json items = Json::array()) {
            Json body = Json::object({{"offline_uid", uid},
                                      {"product_items", std::move(items)},
                                      {"all_payments", std::move(payments)}});
            LocalDb::open().execute(
                "INSERT INTO outbox (uid, created_at, body, total, status, receipt) VALUES "
                "(?, ?, ?, ?, 'pending', ?)",
                {uid, at, body.dump(), total,
                 receipt.is_null() ? db::Value() : db::Value(receipt.dump())});
        };
        const auto pay = [](const char* mode, double amount) {
            return Json::object({{"payment_mode_id", mode}, {"amount", amount}});
        };
        const auto lines = [](std::vector<std::pair<const char*, double>> l) {
            Json out = Json::array();
            for (auto& [name, qty] : l)
                out.push_back(Json::object({{"name", name}, {"qty", qty}}));
            return Json::object({{"lines", out}});
        };
        // Yesterday at 23:59 does not count.
        sale("y", "2026-12-15T23:59:00.000", 100, Json::array({pay("m1", 100)}),
             lines({{"Old", 9}}));
        // 50 with 30 cash: 20 on credit.
        sale("a", "2026-12-16T00:01:00.000", 50, Json::array({pay("m1", 30)}),
             lines({{"Rice", 4}, {"Tea", 1}}));
        sale("b", "2026-12-16T00:02:00.000", 20.25,
             Json::array({pay("m2", 10), pay("m3", 5), pay("gone", 5.25)}), lines({{"Tea", 3}}));
        // Without a receipt the items still count, but no names.
        sale("c", "2026-12-16T00:03:00.000", 4, Json::array({pay("m1", 4)}), nullptr,
             Json::array({Json::object({{"quantity", 0.5}})}));
        // A body that cannot be read: its whole total is on credit.
        LocalDb::open().execute(
            "INSERT INTO outbox (uid, created_at, body, total, status) VALUES ('d', "
            "'2026-12-16T00:04:00.000', 'not json', 7, 'error')");

        TillScreen* till = openTill();
        QTRY_COMPARE(till->dayStats().count, 4);
        const till::DayFigures& f = till->dayStats();
        QCOMPARE(f.total, 81.25);
        QCOMPARE(f.cash, 34.0);
        QCOMPARE(f.momo, 10.0);
        QCOMPARE(f.other, 10.25);
        QCOMPARE(f.credit, 27.0);
        QCOMPARE(f.items, 8.5);
        QCOMPARE(f.top, (QStringList{"Rice", "Tea"}));
        const auto card = [&](const char* name, const char* part) {
            return child<QLabel>(child<QWidget>(till, QString::fromLatin1(name)),
                                 QString::fromLatin1(part))
                ->text();
        };
        QCOMPARE(card("dayTotal", "value"), QStringLiteral("GH₵81.25"));
        QCOMPARE(card("dayTotal", "sub"), QStringLiteral("4 sales · avg GH₵20.31"));
        QCOMPARE(card("dayCredit", "value"), QStringLiteral("GH₵27.00"));
        QVERIFY(child<QWidget>(till, QStringLiteral("dayCredit"))->isVisible());
        QCOMPARE(card("dayItems", "value"), QStringLiteral("8.5"));
        QCOMPARE(card("dayItems", "sub"), QStringLiteral("Top: Rice"));
        // The figures are drawn in their colours: the total orange, the credit red, the rest
        // in the text colour.
        const auto value = [&](const char* name) {
            return child<QLabel>(child<QWidget>(till, QString::fromLatin1(name)),
                                 QStringLiteral("value"));
        };
        const std::pair<const char*, QColor> colours[] = {
            {"dayTotal", ui::kBrand}, {"dayCredit", ui::kToolRed}, {"dayCash", ui::kText}};
        for (const auto& [name, colour] : colours) {
            QVERIFY2(support::pixelsOf(value(name), colour) > 0, name);
            for (const QColor& other : {ui::kBrand, ui::kToolRed, ui::kText}) {
                if (other != colour)
                    QVERIFY2(support::pixelsOf(value(name), other) == 0, name);
            }
        }

        // After midnight the next sync's end starts a new day: nothing sold, no credit card.
        Clock::setFixed(QDateTime(QDate(2026, 12, 17), QTime(0, 1)));
        run(Session::I().sync());
        QTRY_COMPARE(till->dayStats().count, 0);
        QCOMPARE(card("dayTotal", "sub"), QStringLiteral("0 sales"));
        QVERIFY(!child<QWidget>(till, QStringLiteral("dayCredit"))->isVisible());
        QVERIFY(
            !child<QLabel>(child<QWidget>(till, QStringLiteral("dayItems")), QStringLiteral("sub"))
                 ->isVisible());

        // F10's switch hides the strip and keeps the choice; the drawer card pushes the till
        // session page.
        QVERIFY(child<QWidget>(till, QStringLiteral("dayStrip"))->isVisible());
        till->toggleDay();
        QVERIFY(!child<QWidget>(till, QStringLiteral("dayStrip"))->isVisible());
        QVERIFY(LocalDb::getJson(QStringLiteral("till_view"))["day"] == Json(false));
        till->toggleDay();
        QTest::mouseClick(child<QWidget>(till, QStringLiteral("cashDrawer")), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<TillSessionScreen*>(m_nav->top()));
        Clock::reset();
    }

    // The running sums read only what was written since, and start again from the day's rows
    // whenever what they summed changed: at each step they equal a fresh computation.
    void todaysFiguresFollowTheOutbox() {
        signIn();
        db::Database& d = LocalDb::open();
        const Json modes = Json::array({Json::object({{"xid", "m1"}, {"mode_type", "cash"}}),
                                        Json::object({{"xid", "m2"}, {"mode_type", "momo"}})});
        int made = 0;
        const auto sell = [&](const char* at, double total, const char* mode, const char* name) {
            const std::string uid = "s" + std::to_string(++made);
            Json body = Json::object(
                {{"all_payments", Json::array({Json::object(
                                      {{"payment_mode_id", mode}, {"amount", total - 0.5}})})}});
            Json receipt = Json::object(
                {{"lines", Json::array({Json::object({{"name", name}, {"qty", 1.5}})})}});
            d.execute(
                "INSERT INTO outbox (uid, created_at, body, total, status, receipt) VALUES "
                "(?, ?, ?, ?, 'waiting', ?)",
                {uid, at, body.dump(), total, receipt.dump()});
            return uid;
        };
        const auto same = [](const till::DayFigures& a, const till::DayFigures& b) {
            return a.count == b.count && a.total == b.total && a.cash == b.cash &&
                   a.momo == b.momo && a.other == b.other && a.credit == b.credit &&
                   a.items == b.items && a.top == b.top;
        };
        QDate day(2026, 12, 16);
        till::DayTally tally;
        const auto step = [&](const Json& m, int read) {
            tally.update(d, day, m);
            QVERIFY(same(tally.figures(), till::computeDay(d, day, m)));
            QCOMPARE(tally.rowsRead(), read);
        };
        sell("2026-12-15T23:59:59.999", 40, "m1", "Old");
        sell("2026-12-16T08:00:00.000", 10.25, "m1", "Tea");
        const std::string middle = sell("2026-12-16T08:05:00.000", 3.1, "m2", "Rice");
        sell("2026-12-16T08:10:00.000", 7.7, "gone", "Tea");
        step(modes, 3);
        QCOMPARE(tally.figures().count, 3);
        // A sale: one row read.
        sell("2026-12-16T09:00:00.000", 1.15, "m2", "Rice");
        step(modes, 1);
        step(modes, 0);
        // A failed sale removed: the day again.
        d.execute("DELETE FROM outbox WHERE uid = ?", {middle});
        step(modes, 3);
        // The last row removed and a new sale given its rowid: the day again.
        d.exec("DELETE FROM outbox WHERE rowid = (SELECT max(rowid) FROM outbox)");
        sell("2026-12-16T09:30:00.000", 99.99, "m1", "Soap");
        step(modes, 3);
        QCOMPARE(tally.figures().top, (QStringList{"Tea", "Soap"}));
        // Other payment modes, then the next day.
        step(Json::array(), 3);
        day = day.addDays(1);
        step(Json::array(), 0);
        QCOMPARE(tally.figures().count, 0);
    }

    // The figures are computed again when the sales change, not at each product load: a row
    // written behind the till's back shows only with the next sale.
    void todaysFiguresFollowSalesNotKeys() {
        signIn();
        Clock::setStartingAt(QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
        TillScreen* till = openTill();
        QTRY_VERIFY(till->dayStats().count == 0);
        LocalDb::open().execute(
            "INSERT INTO outbox (uid, created_at, body, total, status) VALUES "
            "('behind', '2026-12-16T09:00:00.000', '{}', 5, 'done')");
        QSignalSpy loads(till, &TillScreen::productsLoaded);
        auto* search = child<QLineEdit>(till, QStringLiteral("search"));
        QTest::keyClicks(search, QStringLiteral("ab"));
        QTRY_VERIFY(loads.count() >= 1);
        QTRY_VERIFY(!till->loading());
        QCoreApplication::processEvents();
        QCOMPARE(till->dayStats().count, 0);
        run(Session::I().queueSale(QStringLiteral("sold"),
                                   Json::object({{"product_items", Json::array()}}),
                                   Json::object({{"lines", Json::array()}}), 2.5));
        QTRY_COMPARE(till->dayStats().count, 2);
        QCOMPARE(till->dayStats().total, 7.5);
        m_fx->settle();
        Clock::reset();
    }

    void actionsFollowTheRights_data() {
        QTest::addColumn<QString>("me");
        QTest::addColumn<bool>("tools");
        QTest::addColumn<bool>("backOffice");
        QTest::addColumn<bool>("manage");
        QTest::newRow("owner") << "{\"is_admin\":true}" << true << true << true;
        QTest::newRow("staff with a permission")
            << "{\"is_admin\":false,\"perms\":[\"sales_view\"]}" << false << true << false;
        QTest::newRow("staff without") << "{\"perms\":[]}" << false << false << false;
    }
    void actionsFollowTheRights() {
        QFETCH(QString, me);
        QFETCH(bool, tools);
        QFETCH(bool, backOffice);
        QFETCH(bool, manage);
        m_fx = std::make_unique<support::SyncFixture>();
        m_fx->scriptEmptySync();
        Json boot = support::bootstrapFor("w1");
        boot["me"] = Json::parse(me.toStdString());
        boot["features"] = tools ? Json::array({"bookings"}) : Json::array();
        m_fx->load("w1", std::nullopt, Json::object({{"xid", "u1"}, {"name", "Ama"}}), boot);
        TillScreen* till = openTill();
        const auto shown = [&](const char* name) {
            return child<QWidget>(till, QString::fromLatin1(name))->isVisible();
        };
        QVERIFY(shown("wideActions"));
        QVERIFY(!shown("phoneActions"));
        QCOMPARE(shown("backOffice"), backOffice);
        QCOMPARE(shown("manage"), manage);
        QCOMPARE(shown("tools"), tools);
        QVERIFY(shown("salesAndReturns") && shown("shortcuts") && shown("settings"));
        // Shown as "Sales & returns": a single "&" would mark a mnemonic and vanish.
        QCOMPARE(child<QPushButton>(till, QStringLiteral("salesAndReturns"))->text(),
                 QStringLiteral("Sales && returns"));

        if (manage) {
            QTest::mouseClick(child<QPushButton>(till, QStringLiteral("manage")), Qt::LeftButton);
            QTRY_VERIFY(qobject_cast<ManageScreen*>(m_nav->top()));
            m_nav->pop();
            QTRY_COMPARE(m_nav->top(), static_cast<QWidget*>(till));
        }
        // Narrowed as a window is dragged: the wide set gives up its width below 840.
        m_nav->resize(800, 800);
        m_nav->resize(600, 800);
        QTRY_VERIFY(shown("phoneActions"));
        QVERIFY(!shown("wideActions"));
        const auto item = [&](const char* name) {
            return child<QAction>(till, QString::fromLatin1(name))->isVisible();
        };
        QCOMPARE(item("menuBackOffice"), backOffice);
        QCOMPARE(item("menuManage"), manage);
        QCOMPARE(item("menuTools"), tools);
        QVERIFY(item("menuSettings"));
        child<QAction>(till, QStringLiteral("menuSettings"))->trigger();
        QTRY_VERIFY(qobject_cast<SettingsScreen*>(m_nav->top()));
        // The settings page asks the device about fingerprints as it starts; let those answers
        // arrive before the page goes (a second round may follow the first).
        auto* settings = qobject_cast<SettingsScreen*>(m_nav->top());
        QTRY_VERIFY(settings->fingerprintChecked());
        QVERIFY(support::quiet());
    }

    void salesAndReturnsReloadsWhenClosed() {
        signIn();
        TillScreen* till = openTill();
        QSignalSpy loads(till, &TillScreen::productsLoaded);
        QTest::mouseClick(child<QPushButton>(till, QStringLiteral("salesAndReturns")),
                          Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<SalesScreen*>(m_nav->top()));
        QCOMPARE(loads.size(), 0);
        m_nav->pop();
        QTRY_COMPARE(loads.size(), 1);
    }

    void lastReceipt() {
        signIn();
        TillScreen* till = openTill();
        QLineEdit* search = till->searchField();
        QTest::keyClick(search, Qt::Key_F7);
        QTRY_COMPARE(snackText(till), QStringLiteral("No receipt saved on this till yet."));
        Json receipt =
            Json::object({{"offline", true},
                          {"lines", Json::array({Json::object({{"name", "Pen"}, {"qty", 1}})})}});
        LocalDb::open().execute(
            "INSERT INTO outbox (uid, created_at, body, total, status, receipt) VALUES ('s1', "
            "'2026-12-16T10:00:00', '{}', 5, 'pending', ?)",
            {receipt.dump()});
        // Made offline: no offline mark, no invoice until the upload gave one.
        Json shown;
        shownReceipt(&shown);
        QVERIFY(shown["offline"] == Json(false));
        QVERIFY(!shown.contains("invoice"));
        LocalDb::open().execute("UPDATE outbox SET status = 'done', invoice = 'INV-7'");
        shownReceipt(&shown);
        QVERIFY(shown["invoice"] == Json("INV-7"));
        // The newest row without a receipt: no older one is looked for.
        LocalDb::open().execute(
            "INSERT INTO outbox (uid, created_at, body, total, status) VALUES ('s2', "
            "'2026-12-16T11:00:00', '{}', 5, 'pending')");
        QTest::keyClick(till->searchField(), Qt::Key_F7);
        QTRY_COMPARE(snackText(till), QStringLiteral("No receipt saved on this till yet."));
    }

    void keyBindings() {
        signIn();
        LocalDb::open().execute(
            "INSERT INTO products (xid, name, price, stock) VALUES ('p', 'Pen', 2, 99)");
        TillScreen* till = openTill();
        QLineEdit* search = till->searchField();
        const auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                               bool repeat = false) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : till;
            QKeyEvent e(QEvent::KeyPress, key, mods, QString(), repeat);
            QApplication::sendEvent(target, &e);
        };
        // F6 on a sale without lines: nothing.
        press(Qt::Key_F6);
        QCOMPARE(till->sales().count(), 1);
        // Held F6 on a sale with lines parks it once.
        run(till->add(till->products().at(0)));
        press(Qt::Key_F6);
        press(Qt::Key_F6, Qt::NoModifier, true);
        press(Qt::Key_F6, Qt::NoModifier, true);
        QCOMPARE(till->sales().count(), 2);
        QCOMPARE(till->sales().activeIndex(), 1);
        // Ctrl+N on an empty sale: the first empty one, itself here.
        press(Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(till->sales().count(), 2);
        run(till->add(till->products().at(0)));
        press(Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(till->sales().count(), 3);
        // Ctrl+Tab cycles, the last back to the first, held or not.
        QCOMPARE(till->sales().activeIndex(), 2);
        press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(till->sales().activeIndex(), 0);
        press(Qt::Key_Tab, Qt::ControlModifier, true);
        press(Qt::Key_Tab, Qt::ControlModifier, true);
        QCOMPARE(till->sales().activeIndex(), 2);
        // With Shift held a binding does not fire.
        const bool day = till->view().showDay;
        press(Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(till->view().showDay, day);
        press(Qt::Key_F10);
        QCOMPARE(till->view().showDay, !day);
        press(Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(till->view().asList, true);

        // Ctrl+D takes one off the last line, also from inside the search field (which would
        // delete a character with it); F3 and F4 open the customer picker and the discount.
        run(till->add(till->products().at(0), 2));
        search->setFocus();
        press(Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(till->sales().active().lines().size(), 1);
        QCOMPARE(till->sales().active().lines().last().qty(), 1.0);
        run(till->add(till->products().at(0)));
        for (Qt::Key k : {Qt::Key_F3, Qt::Key_F4}) {
            press(k);
            QTRY_VERIFY(topPopup(till));
            QTest::keyClick(topPopup(till), Qt::Key_Escape);
            QTRY_VERIFY(!topPopup(till));
        }

        // Esc: clears the text and reloads; with an empty field only the focus moves.
        QSignalSpy loads(till, &TillScreen::productsLoaded);
        search->setFocus();
        const std::vector<Json> browsing = till->products();
        QTest::keyClicks(search, QStringLiteral("pe"));
        QTRY_VERIFY(!till->loading());
        loads.clear();
        press(Qt::Key_Escape);
        QCOMPARE(search->text(), QString());
        QTRY_VERIFY(!till->loading());
        QCOMPARE(loads.size(), 1);
        QVERIFY(till->products() == browsing);
        child<QWidget>(till, QStringLiteral("viewSwitch"))->setFocus();
        press(Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(search));
        QCOMPARE(loads.size(), 1);
        // Keys typed just before Esc are never shown: the products of the empty field stay,
        // and nothing is loaded.
        QTest::keyClicks(search, QStringLiteral("pe"));
        press(Qt::Key_Escape);
        QTRY_VERIFY(!till->loading());
        QCOMPARE(loads.size(), 1);
        QVERIFY(till->products() == browsing);

        // F1: the dialog with its fifteen rows; while it is open no binding fires.
        press(Qt::Key_F1);
        QTRY_VERIFY(topPopup(till));
        ui::Popup* keys = topPopup(till);
        QCOMPARE(keys->objectName(), QStringLiteral("shortcutsDialog"));
        QCOMPARE(child<QLabel>(keys, QStringLiteral("keyCap1"))->text(),
                 QStringLiteral("3*  then scan"));
        QCOMPARE(child<QLabel>(keys, QStringLiteral("keyText14"))->text(),
                 QStringLiteral("Clear the search"));
        QVERIFY(!keys->findChild<QLabel*>(QStringLiteral("keyCap15")));
        QCOMPARE(std::size(till::kKeyRows), size_t(15));
        press(Qt::Key_F10);
        QCOMPARE(till->view().showDay, !day);
        press(Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(till->sales().count(), 3);
        QTest::mouseClick(child<QPushButton>(keys, QStringLiteral("shortcutsOk")), Qt::LeftButton);
        QTRY_VERIFY(!topPopup(till));
        // F8 opens the sales page; behind it the till's keys are still.
        press(Qt::Key_F8);
        QTRY_VERIFY(qobject_cast<SalesScreen*>(m_nav->top()));
        press(Qt::Key_F10);
        QCOMPARE(till->view().showDay, !day);
    }

    void branchSwitch() {
        signIn();
        m_fx->scriptEmptySync("w2");
        LocalDb::open().execute(
            "INSERT INTO products (xid, name, price, stock) VALUES "
            "('p', 'Pen', 2, 9)");
        TillScreen* till = openTill();
        const auto choose = [&](const char* row) {
            QMetaObject::invokeMethod(till, [till] { Q_EMIT till->branchSwitchRequested(); });
            QTRY_VERIFY(topPopup(till));
            QCOMPARE(topPopup(till)->objectName(), QStringLiteral("branchSheet"));
            clickIn(row);
        };
        // The present branch: nothing.
        choose("branch0");
        QTRY_VERIFY(!topPopup(till));
        QCOMPARE(snackText(till), QString());

        // A parked sale with lines holds the switch back.
        run(till->add(till->products().at(0)));
        till->newSale();
        choose("branch1");
        QTRY_COMPARE(snackText(till),
                     QStringLiteral("Finish or close the open sales first: their items and stock "
                                    "belong to this branch."));
        QCOMPARE(Session::I().api().warehouse(), std::optional<QString>(QStringLiteral("w1")));

        // Once that sale is discarded, only empty sales are left.
        till->closeSale(0);
        QTRY_VERIFY(topPopup(till));
        for (QPushButton* b : topPopup(till)->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Discard"))
                QTest::mouseClick(b, Qt::LeftButton);
        QTRY_COMPARE(till->sales().count(), 1);

        // A waiting sale the server does not take: refused, and the sales start afresh.
        LocalDb::open().execute(
            "INSERT INTO outbox (uid, created_at, body, total, status) VALUES ('s1', "
            "'2026-12-16T10:00:00', '{\"offline_uid\":\"s1\"}', 5, 'pending')");
        // The server answers the upload without taking the sale.
        choose("branch1");
        QTRY_COMPARE(snackText(till), QStringLiteral("Upload the 1 waiting sale(s) first (Sales "
                                                     "screen). They belong to this branch."));
        QCOMPARE(till->sales().count(), 1);
        QCOMPARE(till->sales().active().no(), 1);

        // Nothing waiting: done.
        LocalDb::open().execute("DELETE FROM outbox");
        choose("branch1");
        QTRY_COMPARE(snackText(till), QStringLiteral("Now selling at Branch w2"));
        QCOMPARE(Session::I().api().warehouse(), std::optional<QString>(QStringLiteral("w2")));
        QVERIFY(!till->category());
    }

    // The shop's name in the app bar is fitted to the room it has for each branch: a name that
    // fits shows whole after the switch, one that does not ends in "…" with the whole in its
    // tooltip.
    void shopNameRefitsAfterBranchSwitch_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("elided");
        const QString longName =
            QStringLiteral("Kwame Nkrumah Circle General Merchandise & Provisions Stores");
        const QString middle = QStringLiteral("Osu Oxford Street Provisions Branch");
        QTest::newRow("short to long, wide") << "Kofi" << longName << 1200 << false;
        QTest::newRow("long to short, narrow") << longName << "Kofi" << 420 << false;
        QTest::newRow("short to middle, narrow") << "Kofi" << middle << 420 << true;
        QTest::newRow("long to middle, wide") << longName << middle << 1200 << false;
    }
    void shopNameRefitsAfterBranchSwitch() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, width);
        QFETCH(bool, elided);
        const auto boot = [&](const char* branch, const QString& name) {
            Json b = support::bootstrapFor(branch);
            b["warehouse"]["name"] = name.toStdString();
            b["warehouses"][0]["name"] = before.toStdString();
            b["warehouses"][1]["name"] = after.toStdString();
            return b;
        };
        m_fx = std::make_unique<support::SyncFixture>();
        m_fx->scriptEmptySync("w2");
        m_fx->server.on(apiPath("pos-sync/bootstrap"), HttpReply::data(boot("w2", after)));
        m_fx->load("w1", std::nullopt, Json::object({{"xid", "u1"}, {"name", "Ama"}}),
                   boot("w1", before));
        TillScreen* till = openTill();
        m_nav->resize(width, 800);
        auto* shop = child<ui::ElidedLabel>(till, QStringLiteral("shopName"));
        QTRY_COMPARE(shop->fullText(), before);

        QMetaObject::invokeMethod(till, [till] { Q_EMIT till->branchSwitchRequested(); });
        QTRY_VERIFY(topPopup(till));
        clickIn("branch1");
        QTRY_COMPARE(snackText(till), QStringLiteral("Now selling at ") + after);
        QTRY_COMPARE(shop->toolTip(), elided ? after : QString());
        auto* block = child<QWidget>(till, QStringLiteral("titleBlock"));
        auto* arrow = child<QLabel>(till, QStringLiteral("branchArrow"));
        const int room = block->contentsRect().width() - arrow->width() - 4;
        if (elided) {
            QVERIFY(shop->text().endsWith(QStringLiteral("…")));
            // Cut only for want of room: the bar has none to give.
            QVERIFY(shop->fontMetrics().horizontalAdvance(after) > room);
        } else {
            QCOMPARE(shop->text(), after);
        }
        QVERIFY(shop->fontMetrics().horizontalAdvance(shop->text()) <= shop->width());
    }
};

QTEST_MAIN(TillStatusTest)
#include "test_till_status.moc"
