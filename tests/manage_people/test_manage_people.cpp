// The customers and the staff screens, driven by mouse and keyboard against the fake server
// and a real database file: who is listed and what they owe, the call and WhatsApp links, the
// staff and devices lists, a till PIN with the sync after it, and device removal.

#include "screens/manage/manage_people.h"
#include "support/children.h"
#include "support/manage_pages.h"
#include "support/quiet.h"
#include "support/sync_fixture.h"
#include "ui/list_row.h"
#include "ui/navigator.h"
#include "ui/popup.h"
#include "ui/record_list.h"
#include "ui/snack_bar.h"
#include "ui/switch_row.h"
#include "ui/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <memory>

using support::apiPath;
using support::HttpReply;
using support::Json;

namespace {

using support::child;

// Writes straight to the local customers table, past the sync, so the rows must be in place before
// a screen opens. The phone is a db::Value so that a test can store null with db::Value(), which
// is not the same as text without digits. The credit limit is fixed at 0, and walkIn stays 0 for
// an ordinary customer.
void seedCustomer(const char* xid, const char* name, db::Value phone, double due, int walkIn = 0) {
    LocalDb::open().execute(
        "INSERT INTO customers (xid, name, phone, walk_in, credit_limit, due) VALUES (?, ?, ?, ?, "
        "0, ?)",
        {xid, name, phone, walkIn, due});
}

// Builds one staff entry in the shape of the server's reply. Phone and email come in as Json
// rather than text so that a caller can pass nullptr and get a JSON null in the reply.
Json member(const char* xid, const char* name, Json phone, Json email, bool active, bool hasPin) {
    return Json::object({{"xid", xid},
                         {"name", name},
                         {"phone", std::move(phone)},
                         {"email", std::move(email)},
                         {"active", active},
                         {"has_pin", hasPin}});
}

}  // namespace

// The fake server (m_fx), the navigator (m_nav) and the page helpers come from ManagePages. One
// object runs all the tests, so what a test leaves in a member stays there until init() resets it.
class ManagePeopleTest : public QObject, public support::ManagePages {
    Q_OBJECT

    QStringList m_launched;

    // Goes through showRow() by index instead of searching for the widget, because a long list
    // need not have a widget for a row that is out of view. The cast gives null if the row is not
    // a ListRow, and the callers use the result unchecked.
    static ui::ListRow* row(QWidget* screen, int index) {
        return qobject_cast<ui::ListRow*>(
            child<ui::RecordList>(screen, "customers")->showRow(index));
    }
    // Turns the list into text that one QCOMPARE can check, for example "Bo | +233 24 111 2222".
    // Order, titles and subtitles are all compared at once, and a wrong number of rows fails too.
    static QStringList lines(QWidget* screen) {
        QStringList out;
        const int n = child<ui::RecordList>(screen, "customers")->count();
        for (int i = 0; i < n; ++i)
            out << row(screen, i)->title() + QStringLiteral(" | ") + row(screen, i)->subtitle();
        return out;
    }
    // The lookup stays inside one row, since the rows carry buttons with the same names. The
    // parameter hides the static row() in here. The result is null when the row has no such
    // button.
    static QToolButton* button(QWidget* row, const char* name) {
        return row->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    // The staff screen's visible rows of one kind, in their order.
    static QList<ui::ListRow*> shown(QWidget* screen, const char* kind) {
        // Rows that are hidden in the screen are left out, so a count taken from the result is the
        // count a user would see. isVisibleTo() asks about the path up to the screen and does not
        // depend on the window itself being shown.
        QList<ui::ListRow*> out;
        for (ui::ListRow* r : screen->findChildren<ui::ListRow*>(QString::fromLatin1(kind))) {
            if (r->isVisibleTo(screen))
                out << r;
        }
        // findChildren() follows the object tree, which need not be the order on the page, so the
        // rows are put in order from top to bottom. y() is relative to the parent widget, so the
        // rows of one kind must share a parent and be laid out already.
        std::sort(out.begin(), out.end(),
                  [](ui::ListRow* a, ui::ListRow* b) { return a->y() < b->y(); });
        return out;
    }
    // Sets the standing replies for the two requests the staff screen loads from. The three
    // members cover a full entry, a disabled one with nothing but its xid, and one with an email
    // but no phone. A later call replaces the replies, which is how a test changes what the next
    // reload brings.
    void scriptStaff(Json devices) {
        m_fx->server.on(
            apiPath("owner/staff"),
            HttpReply::data(Json::object(
                {{"staff",
                  Json::array({member("s1", "Ama", "024 555", "ama@x.com", true, true),
                               member("s2", "", nullptr, nullptr, false, false),
                               member("s3", "Kojo", nullptr, "kojo@x.com", true, false)})}})));
        m_fx->server.on(apiPath("pos-sync/devices"), HttpReply::data(std::move(devices)));
    }
    // The active count is passed in and is not taken from the list, so a caller has to keep the
    // two in step, as in devices(2, 3, true) with two entries.
    Json devices(int active, std::optional<int> limit, bool withOther) {
        // The first entry carries this session's own device uid, which is how the screen can tell
        // that it is the till in use. The uid is read at the time of the call, so call this from a
        // test, after init() has signed in.
        Json list =
            Json::array({Json::object({{"device_uid", Session::I().deviceUid().toStdString()},
                                       {"name", "Counter PC"},
                                       {"platform", "windows"},
                                       {"last_seen_at", "2026-12-16 09:30:00"}})});
        // The second device has no name and no last_seen_at on purpose: it brings out the fallback
        // texts "Till" and "Last seen -".
        if (withOther)
            list.push_back(Json::object({{"device_uid", "d2"}, {"platform", "android"}}));
        Json reply = Json::object({{"active", active}});
        // Without a limit the key is missing from the reply, not null. The null case has its own
        // row in devicesLine_data().
        if (limit)
            reply["limit"] = *limit;
        reply["devices"] = list;
        return reply;
    }

private Q_SLOTS:
    // The theme goes in once, before the first screen is built, and serves all the tests.
    void initTestCase() { ui::installTheme(); }

    // Runs before each test function, and again for each data row, so a test starts with a fresh
    // sign-in and an empty list of launched links.
    void init() {
        signIn(support::ownerBoot(), Json::object({{"name", "Ama"}}));
        m_launched.clear();
        // Stands in for the platform's link opener: the address is recorded in m_launched and the
        // answer is true, so a click on call or chat opens nothing on the machine that runs the
        // tests.
        channel(channels::kUrlLauncher).on("launch", [this](const Json& args) {
            m_launched << QString::fromStdString(args["url"].get<std::string>());
            return Json(true);
        });
    }

    // Qt Test calls this after a failed test as well, so the fixture is taken down even when a
    // QCOMPARE has returned early.
    void cleanup() { finish(); }

    // ---- Customers ----

    void customersWhoOweAndEveryone() {
        // The walk-in customer has a debt of 50 so that a slip would show: if it were counted, the
        // total would be 210.50 instead of 160.50.
        seedCustomer("c0", "Walk-in", db::Value(), 50, 1);
        seedCustomer("c1", "Ama", "024-123-4567", 120);
        seedCustomer("c2", "Bo", "+233 24 111 2222", 0);
        seedCustomer("c3", "Cee", db::Value(), 30.5);
        seedCustomer("c4", "Dee", "n/a", 10);
        auto* screen = openActive<CustomersScreen>(900);
        QCOMPARE(child<QLabel>(screen, "pageTitle")->text(), QStringLiteral("Customers"));
        auto* owing = child<ui::SwitchRow>(screen, "owingOnly");
        QVERIFY(owing->isChecked());
        // 120 + 30.50 + 10 = 160.50. Bo owes nothing and the walk-in customer is left out.
        QCOMPARE(owing->subtitle(), QStringLiteral("Total owed: GH₵160.50"));
        // The largest debt comes first. Cee has no phone, so nothing stands before the dot but its
        // leading blank.
        QCOMPARE(lines(screen),
                 QStringList({"Ama | 024-123-4567 · owes GH₵120.00", "Cee |  · owes GH₵30.50",
                              "Dee | n/a · owes GH₵10.00"}));
        // No phone, no buttons; a phone without digits still has both.
        QVERIFY(button(row(screen, 0), "call")->isVisible());
        QVERIFY(!button(row(screen, 1), "call")->isVisible());
        QVERIFY(!button(row(screen, 1), "chat")->isVisible());
        QVERIFY(button(row(screen, 2), "chat")->isVisible());

        QTest::mouseClick(button(row(screen, 0), "call"), Qt::LeftButton);
        QTest::mouseClick(button(row(screen, 0), "chat"), Qt::LeftButton);
        QTest::mouseClick(button(row(screen, 2), "chat"), Qt::LeftButton);
        // The launches may arrive after the clicks have returned, so this polls. The size has to
        // be right before the entries are read by index below.
        QTRY_COMPARE(m_launched.size(), 3);
        QCOMPARE(m_launched[0], QStringLiteral("tel:024-123-4567"));
        // For the chat link the number is cut down to its digits, 0241234567, and the leading 0
        // gives way to the country code: 233241234567. The text is percent-encoded and names the
        // currency as GHS, where the screen shows GH₵.
        QCOMPARE(m_launched[1],
                 QStringLiteral("https://wa.me/233241234567?text=Hello%20Ama%2C%20this%20is%20Kofi%"
                                "20Stores.%20Your%20balance%20with%20us%20is%20GHS%20120.00.%"
                                "20Thank%20you!"));
        // "n/a" holds no digits, so the link goes out without a number and still carries the
        // message.
        QCOMPARE(
            m_launched[2],
            QStringLiteral("https://wa.me/?text=Hello%20Dee%2C%20this%20is%20Kofi%20Stores."
                           "%20Your%20balance%20with%20us%20is%20GHS%2010.00.%20Thank%20you!"));

        // Everyone but the walk-in customer, by name; no total then.
        QTest::mouseClick(owing, Qt::LeftButton);
        QVERIFY(!owing->isChecked());
        QCOMPARE(owing->subtitle(), QString());
        // Bo now appears, and with a debt of 0 the subtitle ends after the phone. The walk-in
        // customer stays out in this view too.
        QCOMPARE(lines(screen),
                 QStringList({"Ama | 024-123-4567 · owes GH₵120.00", "Bo | +233 24 111 2222",
                              "Cee |  · owes GH₵30.50", "Dee | n/a · owes GH₵10.00"}));
        // Empties the record so that the indexes below start again at 0.
        m_launched.clear();
        QTest::mouseClick(button(row(screen, 1), "call"), Qt::LeftButton);
        QTest::mouseClick(button(row(screen, 1), "chat"), Qt::LeftButton);
        QTRY_COMPARE(m_launched.size(), 2);
        // As stored for the call; digits only, nothing replaced, no balance for the chat.
        QCOMPARE(m_launched[0], QStringLiteral("tel:+233 24 111 2222"));
        QCOMPARE(m_launched[1],
                 QStringLiteral("https://wa.me/233241112222?text=Hello%20Bo%2C%20this%20is%20Kofi%"
                                "20Stores.%20Thank%20you!"));
    }

    // Calls the two static functions directly, with no screen. The message leaves "&" and "'"
    // alone and groups the amount, 1234.5 becoming 1,234.50; escaping is left to the link.
    void messageTextKeepsNamesAsTheyAre() {
        QCOMPARE(CustomersScreen::balanceMessage(QStringLiteral("Efua & Sons"), 1234.5,
                                                 QStringLiteral("Kofi's"), QStringLiteral("GHS")),
                 QStringLiteral("Hello Efua & Sons, this is Kofi's. Your balance with us is GHS "
                                "1,234.50. Thank you!"));
        // "0 0" comes down to the digits 00, and just the first 0 is replaced, which gives 2330.
        // "&", "=" and "?" in the text have to be encoded, or the text would end early or be read
        // as further query parameters.
        QCOMPARE(CustomersScreen::chatLink(QStringLiteral("0 0"), QStringLiteral("a&b=c d?"),
                                           QStringLiteral("233")),
                 QStringLiteral("https://wa.me/2330?text=a%26b%3Dc%20d%3F"));
    }

    // Customer c1 owes 1, c2 owes 2 and so on up to c501, one more than the list holds, so it is
    // the smallest debt that must drop out.
    void atMostFiveHundredCustomers() {
        // One transaction covers the 501 inserts, which saves a commit for each row. It has to be
        // committed before the screen opens and reads the table.
        db::Transaction tx(LocalDb::open());
        for (int i = 1; i <= 501; ++i) {
            const std::string xid = "c" + std::to_string(i);
            seedCustomer(xid.c_str(), xid.c_str(), db::Value(), double(i));
        }
        tx.commit();
        auto* screen = openActive<CustomersScreen>(900);
        // The total is summed over the listed rows: with c1 included it would be 125,751.00.
        QCOMPARE(child<ui::RecordList>(screen, "customers")->count(), 500);
        // The 500 largest debts, 501 down to 2: (2 + 501) * 500 / 2.
        QCOMPARE(child<ui::SwitchRow>(screen, "owingOnly")->subtitle(),
                 QStringLiteral("Total owed: GH₵125,750.00"));
        // The first and the last row together pin the order, from the largest debt to the smallest
        // one kept.
        QCOMPARE(row(screen, 0)->title(), QStringLiteral("c501"));
        QCOMPARE(row(screen, 499)->title(), QStringLiteral("c2"));
    }

    // ---- Staff and devices ----

    void staffAndDevicesAsTheServerSendsThem() {
        scriptStaff(devices(2, 3, true));
        auto* screen = openActive<StaffScreen>(900);
        // wait() counts the signals that arrive after it is called, so the load has to be still
        // running at this point.
        QSignalSpy loaded(screen, &StaffScreen::loadFinished);
        QVERIFY(loaded.wait(10000));
        QCOMPARE(child<QLabel>(screen, "pageTitle")->text(), QStringLiteral("Staff & devices"));
        QVERIFY(!child<QLabel>(screen, "error")->isVisible());
        const auto staff = shown(screen, "staffRow");
        // The size is checked first because the rows are then read by index.
        QCOMPARE(staff.size(), 3);
        QCOMPARE(staff[0]->title(), QStringLiteral("Ama"));
        // Ama has both a phone and an email, and the phone is the one shown. Kojo below has just
        // an email, so that is shown instead.
        QCOMPARE(staff[0]->subtitle(), QStringLiteral("024 555"));
        QCOMPARE(staff[0]->findChild<QPushButton*>(QStringLiteral("pinButton"))->text(),
                 QStringLiteral("Change PIN"));
        // With neither a phone nor an email the subtitle starts with the blank and the dot of the
        // "disabled" mark.
        QCOMPARE(staff[1]->subtitle(), QStringLiteral(" · disabled"));
        QCOMPARE(staff[1]->findChild<QPushButton*>(QStringLiteral("pinButton"))->text(),
                 QStringLiteral("Set PIN"));
        QCOMPARE(staff[2]->subtitle(), QStringLiteral("kojo@x.com"));
        QCOMPARE(child<QLabel>(screen, "devicesLine")->text(),
                 QStringLiteral("Devices · 2 of 3 in use"));
        const auto tills = shown(screen, "deviceRow");
        QCOMPARE(tills.size(), 2);
        QCOMPARE(tills[0]->title(), QStringLiteral("Counter PC (this one)"));
        QCOMPARE(tills[0]->subtitle(), QStringLiteral("Last seen 2026-12-16 09:30:00"));
        // The till in use does have a remove button, but it is hidden, so a device cannot remove
        // itself from here.
        QVERIFY(!tills[0]->findChild<QToolButton*>(QStringLiteral("remove"))->isVisible());
        // The icon follows the platform: "windows" gives the monitor, and the "android" entry
        // below gives the phone.
        QCOMPARE(tills[0]->findChild<QLabel*>(QStringLiteral("deviceIcon"))->property("icon"),
                 QVariant(QStringLiteral("monitor")));
        QCOMPARE(tills[1]->title(), QStringLiteral("Till"));
        QCOMPARE(tills[1]->subtitle(), QStringLiteral("Last seen -"));
        QVERIFY(tills[1]->findChild<QToolButton*>(QStringLiteral("remove"))->isVisible());
        QCOMPARE(tills[1]->findChild<QLabel*>(QStringLiteral("deviceIcon"))->property("icon"),
                 QVariant(QStringLiteral("cellphone")));
    }

    // The replies are given as raw JSON so that a missing key and a null can be told apart. Both
    // mean that there is no limit to show, and a missing count reads as 0.
    void devicesLine_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("line");
        QTest::newRow("with a limit") << R"({"active":2,"limit":3})"
                                      << "Devices · 2 of 3 in use";
        QTest::newRow("without a limit") << R"({"active":2})"
                                         << "Devices · 2 in use";
        QTest::newRow("null limit") << R"({"active":1,"limit":null})"
                                    << "Devices · 1 in use";
        QTest::newRow("without a count") << R"({})"
                                         << "Devices · 0 in use";
    }

    void devicesLine() {
        QFETCH(QString, reply);
        QFETCH(QString, line);
        QCOMPARE(StaffScreen::devicesLine(Json::parse(reply.toStdString())), line);
    }

    // The refused text must be the same as the 403 message scripted in the test, since the screen
    // is expected to show the server's words unchanged.
    void failedLoadSaysWhy_data() {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("shown");
        QTest::newRow("offline") << false << QString::fromUtf8(StaffScreen::kNeedsInternet);
        QTest::newRow("refused") << true << "Only the owner sees the staff.";
    }

    void failedLoadSaysWhy() {
        QFETCH(bool, reachable);
        QFETCH(QString, shown);
        m_fx->server.on(apiPath("owner/staff"),
                        HttpReply::error(403, "Only the owner sees the staff."));
        // The address has to change before the screen opens, because opening it starts the load.
        // In the offline case the scripted 403 is therefore never reached.
        if (!reachable)
            Session::I().api().setServer(support::SyncFixture::unreachable());
        auto* screen = openActive<StaffScreen>(900);
        QSignalSpy loaded(screen, &StaffScreen::loadFinished);
        QVERIFY(loaded.wait(10000));
        QCOMPARE(child<QLabel>(screen, "error")->text(), shown);
        QVERIFY(child<QLabel>(screen, "error")->isVisible());
        // The local text named shown hides the helper of that name, hence the explicit this.
        QCOMPARE(this->shown(screen, "staffRow").size(), 0);
        // With no reply to read, the devices line falls back to a count of 0 and no limit.
        QCOMPARE(child<QLabel>(screen, "devicesLine")->text(),
                 QStringLiteral("Devices · 0 in use"));

        // The refresh button loads again; a success clears the line.
        Session::I().api().setServer(m_fx->server.url());
        // Replaces the standing 403 by good replies. The offline case also needs the real address
        // back, set just above.
        scriptStaff(devices(1, std::nullopt, false));
        QTest::mouseClick(child<QToolButton>(screen, "refresh"), Qt::LeftButton);
        QVERIFY(loaded.wait(10000));
        QVERIFY(!child<QLabel>(screen, "error")->isVisible());
        QCOMPARE(this->shown(screen, "staffRow").size(), 3);
    }

    void tillPinIsSavedThenSynced() {
        scriptStaff(devices(1, std::nullopt, false));
        // An empty object is enough for the PIN to count as accepted.
        m_fx->server.on(apiPath("pos-sync/pin"), HttpReply::data(Json::object()));
        auto* screen = openActive<StaffScreen>(900);
        QSignalSpy loaded(screen, &StaffScreen::loadFinished);
        QVERIFY(loaded.wait(10000));
        QTest::mouseClick(
            shown(screen, "staffRow")[0]->findChild<QPushButton*>(QStringLiteral("pinButton")),
            Qt::LeftButton);
        // The dialog is looked up from the navigator, since that is where popups open, and not
        // from the screen.
        auto* dialog = child<ui::Dialog>(m_nav.get(), "pinDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Till PIN for Ama"));
        auto* pin = child<QLineEdit>(dialog, "pin");
        QCOMPARE(QApplication::focusWidget(), pin);
        QCOMPARE(pin->echoMode(), QLineEdit::Password);
        // The field stops at six characters, so 7 and 8 are dropped. The two backspaces then leave
        // 1234, the PIN expected in the request.
        QTest::keyClicks(pin, QStringLiteral("12345678"));
        QCOMPARE(pin->text(), QStringLiteral("123456"));
        QTest::keyClick(pin, Qt::Key_Backspace);
        QTest::keyClick(pin, Qt::Key_Backspace);
        // The spy has to exist before the click, or a quick answer could be missed.
        QSignalSpy done(screen, &StaffScreen::actionFinished);
        QTest::mouseClick(child<QPushButton>(dialog, "save"), Qt::LeftButton);
        QVERIFY(done.wait(10000));
        // The member's xid travels as user_id. The comparison is on the raw text, so the order of
        // the keys counts as well.
        QCOMPARE(m_fx->server.requests(apiPath("pos-sync/pin")).at(0).body,
                 std::string(R"({"user_id":"s1","pin":"1234"})"));
        // The cycle ran after the PIN was accepted, and the lists load again.
        QVERIFY(positionOf("pos-sync/bootstrap") > positionOf("pos-sync/pin"));
        QCOMPARE(snackText(), QString::fromUtf8(StaffScreen::kPinSaved));
        QCOMPARE(ui::SnackBar::current(screen)->durationMs(), 4000);
        // One request came from opening the screen and one from the reload. The reload may still
        // be running when actionFinished arrives, so this polls.
        QTRY_COMPARE(requestsTo("pos-sync/devices"), 2);
        // Index 1 is the second staff request: the reload has to come after the sync, not just
        // after the PIN.
        QVERIFY(positionOf("owner/staff", 1) > positionOf("pos-sync/bootstrap"));
    }

    void refusedPinShowsTheServersMessage() {
        scriptStaff(devices(1, std::nullopt, false));
        m_fx->server.on(apiPath("pos-sync/pin"),
                        HttpReply::error(422, "The PIN must be 4 to 6 digits."));
        auto* screen = openActive<StaffScreen>(900);
        QSignalSpy loaded(screen, &StaffScreen::loadFinished);
        QVERIFY(loaded.wait(10000));
        QTest::mouseClick(
            shown(screen, "staffRow")[1]->findChild<QPushButton*>(QStringLiteral("pinButton")),
            Qt::LeftButton);
        auto* dialog = child<ui::Dialog>(m_nav.get(), "pinDialog");
        // The second member has an empty name, so the title ends after "for" and its blank.
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Till PIN for "));
        QSignalSpy done(screen, &StaffScreen::actionFinished);
        // Enter with nothing typed still asks the server, which decides.
        QTest::keyClick(child<QLineEdit>(dialog, "pin"), Qt::Key_Return);
        QVERIFY(done.wait(10000));
        // The empty PIN is sent as an empty string; the dialog does no length check of its own.
        QCOMPARE(m_fx->server.requests(apiPath("pos-sync/pin")).at(0).body,
                 std::string(R"({"user_id":"s2","pin":""})"));
        QCOMPARE(snackText(), QStringLiteral("The PIN must be 4 to 6 digits."));
        // A refusal leads to no sync and no reload. The one staff request below is the one from
        // opening the screen.
        QCOMPARE(requestsTo("pos-sync/bootstrap"), 0);
        QCOMPARE(requestsTo("owner/staff"), 1);

        // Closing the dialog any other way sends nothing.
        QTest::mouseClick(
            shown(screen, "staffRow")[1]->findChild<QPushButton*>(QStringLiteral("pinButton")),
            Qt::LeftButton);
        QTest::keyClick(child<QLineEdit>(m_nav.get(), "pin"), Qt::Key_Escape);
        QTRY_VERIFY(ui::Popup::openOn(m_nav.get()).isEmpty());
        // A request sent by mistake could still be on its way when the popup has gone, so the
        // count is taken after things have settled. It stays at 1, the refused attempt from
        // before.
        QVERIFY(support::quiet());
        QCOMPARE(requestsTo("pos-sync/pin"), 1);
    }

    void deviceRemovedAndRemovalRefused() {
        scriptStaff(devices(2, 3, true));
        // A queued reply is used once and ahead of the standing one, so the first removal is
        // refused and the next one goes through.
        m_fx->server.queue(apiPath("pos-sync/devices/remove"),
                           HttpReply::error(403, "Only the owner may remove tills."));
        m_fx->server.on(apiPath("pos-sync/devices/remove"), HttpReply::data(Json::object()));
        auto* screen = openActive<StaffScreen>(900);
        QSignalSpy loaded(screen, &StaffScreen::loadFinished);
        QVERIFY(loaded.wait(10000));
        // Fetches the rows anew at each call, because a reload may have replaced them. It returns
        // the popup opened last, or null when none opened or it is not a Dialog.
        auto removeOther = [&] {
            QTest::mouseClick(
                shown(screen, "deviceRow")[1]->findChild<QToolButton*>(QStringLiteral("remove")),
                Qt::LeftButton);
            const auto open = ui::Popup::openOn(m_nav.get());
            return open.isEmpty() ? nullptr : qobject_cast<ui::Dialog*>(open.last());
        };
        // Cancel sends nothing.
        ui::Dialog* ask = removeOther();
        QVERIFY(ask);
        QCOMPARE(ask->titleLabel()->text(), QStringLiteral("Remove this device?"));
        QVERIFY(ask->findChild<QLabel*>(QString(), Qt::FindChildrenRecursively));
        bool worded = false;
        // The text is searched for among all the labels of the dialog. "Till" is the fallback name
        // of the device that came without one.
        for (QLabel* l : ask->findChildren<QLabel*>())
            worded = worded || l->text() == QStringLiteral("Till must sign in again to be used.");
        QVERIFY(worded);
        QPushButton* cancel = nullptr;
        QPushButton* remove = nullptr;
        // The buttons are told apart by their text, and both must be found before either is used.
        for (QPushButton* b : ask->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Cancel"))
                cancel = b;
            if (b->text() == QStringLiteral("Remove"))
                remove = b;
        }
        QVERIFY(cancel && remove);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_VERIFY(ui::Popup::openOn(m_nav.get()).isEmpty());
        QCOMPARE(requestsTo("pos-sync/devices/remove"), 0);

        // Refused: the server's message, the list as it was, no reload.
        QSignalSpy done(screen, &StaffScreen::actionFinished);
        ask = removeOther();
        for (QPushButton* b : ask->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Remove"))
                QTest::mouseClick(b, Qt::LeftButton);
        }
        QVERIFY(done.wait(10000));
        QCOMPARE(snackText(), QStringLiteral("Only the owner may remove tills."));
        // After the refusal both rows are still there, and the single devices request is the one
        // from opening the screen.
        QCOMPARE(shown(screen, "deviceRow").size(), 2);
        QCOMPARE(requestsTo("pos-sync/devices"), 1);

        // Removed: the list loads again without it.
        scriptStaff(devices(1, 3, false));
        ask = removeOther();
        for (QPushButton* b : ask->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Remove"))
                QTest::mouseClick(b, Qt::LeftButton);
        }
        QVERIFY(done.wait(10000));
        // Index 1, since the refused attempt was request 0 and the cancelled one sent nothing.
        QCOMPARE(m_fx->server.requests(apiPath("pos-sync/devices/remove")).at(1).body,
                 std::string(R"({"device_uid":"d2"})"));
        // The reload ends after actionFinished, so the two waits must stay in this order: wait()
        // does not count a signal that came before it was called.
        QVERIFY(loaded.wait(10000));
        QCOMPARE(shown(screen, "deviceRow").size(), 1);
        QCOMPARE(child<QLabel>(screen, "devicesLine")->text(),
                 QStringLiteral("Devices · 1 of 3 in use"));
    }
};

// Supplies main() with a QApplication and runs the private slots as tests. The .moc include below
// is needed because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(ManagePeopleTest)
#include "test_manage_people.moc"
