// Parcels and the parcel booking form on the real widgets against the fake server, which
// records the exact request bodies.

#include "screens/tools/parcel_form.h"
#include "screens/tools/tool_parcels.h"
#include "screens/tools/tools_common.h"
#include "screens/tools/tools_screen.h"
#include "support/quiet.h"
#include "tools_more_fixture.h"
#include "ui/chips.h"
#include "ui/spinner.h"
#include "ui/switch_row.h"
#include "ui/theme.h"

#include <QComboBox>

using namespace tooltest;

namespace {

// The base parcel: a fee of 15 already paid by the sender, no cash on delivery, no rider and no
// door delivery. Tests change or erase single keys of it. The status word is the key with "S:" in
// front, such as S:received, so a check can tell the server's word from the key.
Json parcel(const char* xid, const char* code, const char* status) {
    return Json::object({{"xid", xid},
                         {"code", code},
                         {"status", status},
                         {"status_name", std::string("S:") + status},
                         {"sender_name", "Kofi"},
                         {"sender_phone", "0201112223"},
                         {"receiver_name", "Ama"},
                         {"receiver_phone", "0241234567"},
                         {"from", "Accra"},
                         {"to", "Kumasi"},
                         {"door_delivery", false},
                         {"description", "Shoes"},
                         {"pieces", 2},
                         {"weight_kg", 1.5},
                         {"price", 15},
                         {"paid_by", "sender"},
                         {"fee_paid", true},
                         {"cod_amount", 0},
                         {"label_url", "https://ship.example/label/1"},
                         {"track_url", "https://ship.example/t/ABC123"}});
}

// Builds the setup reply. With modes or rates false the key is still there but holds an empty
// array, which is how the tests reach the form without payment modes or without price lists.
Json setup(bool modes = true, bool rates = true) {
    Json s = Json::object();
    s["payment_modes"] = modes ? Json::array({Json::object({{"xid", "m1"}, {"name", "Cash"}}),
                                              Json::object({{"xid", "m2"}, {"name", "MoMo"}})})
                               : Json::array();
    s["riders"] = Json::array({Json::object({{"xid", "r1"}, {"name", "Kwame"}}),
                               Json::object({{"xid", "r2"}, {"name", "Yaw"}})});
    // The inactive list stands first on purpose of position: if the form showed it, Town and Light
    // would move from rows 0 and 1 to 1 and 2. Town includes 2 kg and takes 2 percent of the cash
    // on delivery; Light includes 1.2 kg and takes nothing.
    s["rates"] =
        rates ? Json::array(
                    {Json::object(
                         {{"xid", "old"}, {"name", "Old"}, {"active", false}, {"base_price", 1}}),
                     Json::object({{"xid", "t1"},
                                   {"name", "Town"},
                                   {"active", true},
                                   {"base_price", 20},
                                   {"included_kg", 2},
                                   {"per_kg", 5},
                                   {"cod_fee_percent", 2}}),
                     Json::object({{"xid", "t2"},
                                   {"name", "Light"},
                                   {"active", true},
                                   {"base_price", 20},
                                   {"included_kg", 1.2},
                                   {"per_kg", 5},
                                   {"cod_fee_percent", 0}})})
              : Json::array();
    // The form offers the current branch w1 as "Delivered from this branch" and books it without a
    // to_xid; w2 is the row that puts a to_xid into the body.
    s["branches"] = Json::array({Json::object({{"xid", "w1"}, {"name", "Here"}, {"current", true}}),
                                 Json::object({{"xid", "w2"}, {"name", "Kumasi"}})});
    return s;
}

// Without figures the stats key is left out rather than sent as null, so the page has to cope with
// its absence.
Json list(Json parcels, Json stats = nullptr) {
    Json l = Json::object({{"parcels", std::move(parcels)}});
    if (!stats.is_null())
        l["stats"] = std::move(stats);
    return l;
}

}  // namespace

// Drives the parcels page as a user would, by clicks and keys, and checks two ends: what the
// widgets show and the exact JSON text of the last request. A test sets the replies, opens the
// page through openWith, acts through the helpers below, then waits for a request, signal or
// popup. A reply stays in force until the test replaces it for the same path.
class ParcelsTest : public QObject {
    Q_OBJECT

    ToolsMoreFixture t;

    // The replies are set before the page opens, because it asks for the setup and the list on
    // opening. Callers check the result for null before using it.
    ParcelsScreen* openWith(const Json& setupReply, const Json& listReply) {
        t.fx->server.on(apiPath("parcels/setup"), HttpReply::data(setupReply));
        t.fx->server.on(apiPath("parcels/list"), HttpReply::data(listReply));
        return t.open<ParcelsScreen>();
    }

    // Taps the card at this index and returns its actions sheet, or null if none opens within five
    // seconds. The card must already be there, as QList::at needs a valid index, and an earlier
    // sheet must be gone, or the wait would be satisfied by that one.
    ui::Popup* openSheet(ParcelsScreen* page, int card) {
        QTest::mouseClick(page->cards().at(card), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return popup(page, "actions") != nullptr; }, 5000))
            return nullptr;
        return popup(page, "actions");
    }

    // Types the text as keys and presses Return, then waits until the page reports the load done.
    // A failed check inside leaves this helper only; the calling test runs on, although it is
    // marked as failed.
    void search(ParcelsScreen* page, const QString& text) {
        auto* box = find<QLineEdit>(page, "search");
        box->clear();
        QTest::keyClicks(box, text);
        // The spy starts after the typing and before Return, so the wait is about the load that
        // Return sets off.
        QSignalSpy loaded(page, &ParcelsScreen::loaded);
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(loaded.wait(5000));
    }

    // Taps a sheet entry of the first card and waits for the move request.
    void choose(ParcelsScreen* page, const QString& entry) {
        ui::Popup* sheet = openSheet(page, 0);
        QVERIFY(sheet);
        QPushButton* b = action(sheet, entry);
        QVERIFY2(b, qPrintable(entry));
        // The helper returns right after the click. What follows differs by entry, so callers wait
        // themselves for the request, the snack bar or the next popup.
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Opens the booking form from the page's button; null if it does not appear within five
    // seconds.
    ui::Popup* form(ParcelsScreen* page) {
        QTest::mouseClick(find<QPushButton>(page, "new"), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return popup(page, "parcelForm") != nullptr; }, 5000))
            return nullptr;
        return popup(page, "parcelForm");
    }

    // Replaces the text of a field found by its object name. Typing keys makes the edit emit
    // textEdited as for a user, which setText does not. An empty text just leaves the field
    // cleared, and a wrong key is named in the failure message.
    void fill(ui::Popup* f, const char* key, const QString& text) {
        auto* edit = find<QLineEdit>(f, key);
        QVERIFY2(edit, key);
        edit->clear();
        QTest::keyClicks(edit, text);
    }

private Q_SLOTS:
    // Qt Test calls this once, before the first test, so the theme is in place before a widget is
    // built.
    void initTestCase() { ui::installTheme(); }
    // Runs before each test function and again for each data row, and cleanup after it. The tests
    // count on this fresh start when they expect exactly one move or booking, or none.
    void init() { t.start("parcels"); }
    void cleanup() { t.stop(); }

    // Follows the path from the hub to each tool and back. The tools answer with empty objects, so
    // the pages must also open when their replies carry no fields.
    void hubOpensTheThreeTools() {
        // The fixture was started with parcels alone; loading again with three features is what
        // gives the hub its three tiles.
        t.fx->load(std::string("w1"), std::nullopt, Json::object({{"name", "Ama"}}),
                   bootWith(Json::array({"parcels", "property", "production"})));
        t.fx->server.on(apiPath("parcels/setup"), HttpReply::data(Json::object()));
        t.fx->server.on(apiPath("parcels/list"), HttpReply::data(Json::object()));
        t.fx->server.on(apiPath("property/overview"), HttpReply::data(Json::object()));
        t.fx->server.on(apiPath("production/setup"), HttpReply::data(Json::object()));
        ui::Navigator nav;
        nav.resize(900, 600);
        nav.setHome(new QWidget);
        auto* hub = new ToolsScreen;
        nav.push<bool>(hub);
        nav.show();
        QCOMPARE(hub->tiles().size(), 3);
        // The object names stand in the order of the tiles, which the loop pairs by index.
        const QStringList pages = {"parcelsScreen", "rentScreen", "productionScreen"};
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(hub->tiles().at(i), Qt::LeftButton);
            QTRY_COMPARE(nav.top()->objectName(), pages[i]);
            nav.pop();
            // The hub must be on top again before the next click, because its tiles are covered
            // while a tool page is shown.
            QTRY_COMPARE(nav.top(), static_cast<QWidget*>(hub));
        }
    }

    // Goes through three list replies in turn: cards without figures, figures without cards, and a
    // failure. The order matters, because the last step checks that the figures of the second
    // reply are still shown.
    void figuresCardsAndFilters() {
        Json withCod = parcel("2", "XYZ9", "out_for_delivery");
        withCod["cod_amount"] = 200;
        withCod["rider_name"] = "Kwame";
        // Without both ends the route is empty but its separator stays, so the second card's
        // subtitle starts with " · Shoes".
        withCod.erase("to");
        withCod.erase("from");
        auto* page =
            openWith(setup(), list(Json::array({parcel("1", "ABC123", "received"), withCod})));
        QVERIFY(page);
        QCOMPARE(page->title(), QStringLiteral("Parcels"));
        QCOMPARE(t.lastBody("parcels/setup"), std::string("{}"));
        QCOMPARE(t.lastBody("parcels/list"), std::string(R"({"filter":"open"})"));
        // A reply without figures shows zeros and no alert.
        QCOMPARE(statValues(page), (QStringList{"0", "0", "0", "0", "GH₵0.00", "GH₵0.00"}));
        QCOMPARE(statAlerts(page), (QList<bool>{false, false, false, false, false, false}));
        QCOMPARE(cardTitle(page->cards()[0]), QStringLiteral("ABC123 · Ama"));
        QCOMPARE(cardSubtitle(page->cards()[0]),
                 QStringLiteral("Accra → Kumasi · Shoes\nGH₵15.00"));
        // The COD amount and the rider join the second line because this parcel has them; the
        // first card, with a COD of 0 and no rider, shows the fee alone.
        QCOMPARE(cardSubtitle(page->cards()[1]),
                 QStringLiteral(" · Shoes\nGH₵15.00 · COD GH₵200.00 · Kwame"));
        QList<tools::Pill*> pills = page->findChildren<tools::Pill*>();
        QCOMPARE(pills.size(), 2);
        QCOMPARE(pills[0]->text(), QStringLiteral("S:received"));
        // The colour follows the status key: orange for received, blue for out_for_delivery. The
        // text on the pill is the server's word.
        QCOMPARE(pills[0]->color(), ui::kToolOrange);
        QCOMPARE(pills[1]->color(), ui::kToolBlue);

        // Figures with a COD to pay out raise its alert.
        t.fx->server.on(apiPath("parcels/list"),
                        HttpReply::data(list(Json::array(), Json::object({{"booked_today", 4},
                                                                          {"waiting_here", 2},
                                                                          {"incoming", 1},
                                                                          {"out_for_delivery", 3},
                                                                          {"fees_today", 120.5},
                                                                          {"cod_to_pay", 75}}))));
        auto* chips = find<tools::ChipRow>(page, "chips");
        QStringList chipTexts;
        for (QPushButton* c : chips->chips())
            chipTexts << c->text();
        QCOMPARE(chipTexts, (QStringList{"Open", "Coming here", "With riders", "Delivered",
                                         "COD to pay out"}));
        // Created after the first load has ended, so it records just the reloads that the chips
        // start.
        QSignalSpy loaded(page, &ParcelsScreen::loaded);
        QTest::mouseClick(chips->chip(QStringLiteral("cod")), Qt::LeftButton);
        QVERIFY(loaded.wait(5000));
        QCOMPARE(t.lastBody("parcels/list"), std::string(R"({"filter":"cod"})"));
        // Just the sixth figure can be alerted here: the COD of 75 is above zero, while the others
        // stay plain although they are above zero too.
        QCOMPARE(statAlerts(page), (QList<bool>{false, false, false, false, false, true}));
        // An amount given as 120.5 must be shown with two decimals.
        QCOMPARE(statValues(page).mid(0, 5), (QStringList{"4", "2", "1", "3", "GH₵120.50"}));
        QVERIFY(find<QLabel>(page, "empty")->isVisible());
        QCOMPARE(find<QLabel>(page, "empty")->text(), QStringLiteral("Nothing here."));

        // A failed reload keeps the list and the figures.
        t.fx->server.on(apiPath("parcels/list"), HttpReply::error(422, "Try later."));
        // Tapping the chip that is already chosen loads the list again. The loaded signal also
        // comes after a failed load, which is what the wait below relies on.
        QTest::mouseClick(chips->chip(QStringLiteral("cod")), Qt::LeftButton);
        QVERIFY(loaded.wait(5000));
        QTRY_COMPARE(snackText(page), QStringLiteral("Try later."));
        QCOMPARE(statValues(page).mid(0, 1), QStringList{"4"});
    }

    // The sheet opens by itself when the search finds a single parcel and the typed text is its
    // code, with case and outer blanks ignored. "ama" finds one parcel by something other than its
    // code, and "abc123" among two parcels is ambiguous, so both leave the sheet closed.
    void searchOpensAParcelFoundByItsCode_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<bool>("opens");
        QTest::newRow("one parcel, the code in other case")
            << " abc123 " << QStringList{"ABC123"} << true;
        QTest::newRow("one parcel, another code") << "ama" << QStringList{"ABC123"} << false;
        QTest::newRow("two parcels") << "abc123" << QStringList{"ABC123", "ABC1234"} << false;
    }
    void searchOpensAParcelFoundByItsCode() {
        QFETCH(QString, typed);
        QFETCH(QStringList, codes);
        QFETCH(bool, opens);
        // The page starts with an empty list, so the cards seen later come from the search.
        auto* page = openWith(setup(), list(Json::array()));
        QVERIFY(page);
        QSignalSpy loaded(page, &ParcelsScreen::loaded);
        // A filter other than the starting one is chosen first. That way the end of the test can
        // tell whether clearing the search restores the choice or falls back to "open".
        QTest::mouseClick(find<tools::ChipRow>(page, "chips")->chip(QStringLiteral("incoming")),
                          Qt::LeftButton);
        QVERIFY(loaded.wait(5000));
        Json found = Json::array();
        // The index serves as the xid, so the two-parcel row has distinct parcels.
        for (int i = 0; i < codes.size(); ++i)
            found.push_back(
                parcel(std::to_string(i).c_str(), codes[i].toLatin1().constData(), "received"));
        // The fake server does not search: it gives this list whatever the query, so the request
        // body has to be checked separately.
        t.fx->server.on(apiPath("parcels/list"), HttpReply::data(list(found)));
        search(page, typed);
        // A search looks through all parcels, whichever chip is chosen, and sends the text
        // trimmed: " abc123 " goes out as "abc123".
        QCOMPARE(QString::fromStdString(t.lastBody("parcels/list")),
                 QStringLiteral(R"({"filter":"all","q":"%1"})").arg(typed.trimmed()));
        // While a search is set the chips give way to "Clear search"; the field keeps the text.
        QVERIFY(!find<tools::ChipRow>(page, "chips")->isVisible());
        QVERIFY(find<QPushButton>(page, "clearSearch")->isVisible());
        QCOMPARE(find<QLineEdit>(page, "search")->text(), typed);
        if (opens) {
            QTRY_VERIFY(popup(page, "actions"));
            QCOMPARE(find<QLabel>(popup(page, "actions"), "actionsTitle")->text(),
                     QStringLiteral("ABC123 · S:received"));
            popup(page, "actions")->dismiss();
            // The sheet has to be gone before the next click, which is meant for the page beneath
            // it.
            QTRY_VERIFY(!popup(page, "actions"));
        } else {
            // Checking at once for a missing popup would pass before a late one had time to open,
            // so the test waits for things to settle first.
            QVERIFY(support::quiet());
            QVERIFY(!popup(page, "actions"));
        }
        // Clearing brings back the chips and the filter chosen before.
        QTest::mouseClick(find<QPushButton>(page, "clearSearch"), Qt::LeftButton);
        QVERIFY(loaded.wait(5000));
        // The q key is absent, not empty, once no search is set.
        QCOMPARE(t.lastBody("parcels/list"), std::string(R"({"filter":"incoming"})"));
        QVERIFY(find<tools::ChipRow>(page, "chips")->isVisible());
        QVERIFY(find<QLineEdit>(page, "search")->text().isEmpty());
        // Only blanks: no query, the chosen filter.
        search(page, QStringLiteral("   "));
        QCOMPARE(t.lastBody("parcels/list"), std::string(R"({"filter":"incoming"})"));
        QVERIFY(find<tools::ChipRow>(page, "chips")->isVisible());
    }

    // The sheet leaves out the move to the status the parcel already has: at_branch lacks the
    // arrival, out_for_delivery lacks the handing to a rider. Delivered, returned and unknown
    // statuses offer no move at all, just the label and the tracking link.
    void sheetOffersTheMovesOfTheStatus_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("entries");
        const QString arrived = QStringLiteral("Arrived here / waiting for pickup");
        const QString out = QStringLiteral("Out for delivery");
        const QString delivered = QStringLiteral("Delivered / picked up");
        const QString label = QStringLiteral("Print label");
        const QString share = QStringLiteral("Share tracking link");
        const QString back = QStringLiteral("Return to sender");
        QTest::newRow("received") << "received"
                                  << QStringList{arrived, out, delivered, label, share, back};
        QTest::newRow("in transit")
            << "in_transit" << QStringList{arrived, out, delivered, label, share, back};
        QTest::newRow("at the branch")
            << "at_branch" << QStringList{out, delivered, label, share, back};
        QTest::newRow("with a rider")
            << "out_for_delivery" << QStringList{arrived, delivered, label, share, back};
        QTest::newRow("delivered") << "delivered" << QStringList{label, share};
        QTest::newRow("returned") << "returned" << QStringList{label, share};
        QTest::newRow("unknown") << "lost" << QStringList{label, share};
    }
    // Compares the whole list of entries, so an extra entry, a missing one or another order fails.
    void sheetOffersTheMovesOfTheStatus() {
        QFETCH(QString, status);
        QFETCH(QStringList, entries);
        auto* page = openWith(
            setup(), list(Json::array({parcel("1", "ABC123", status.toLatin1().constData())})));
        QVERIFY(page);
        // The card's pill must use the same colour function as the rest of the page, for the
        // unknown status too.
        QCOMPARE(page->findChildren<tools::Pill*>().first()->color(),
                 ParcelsScreen::statusColor(status));
        ui::Popup* sheet = openSheet(page, 0);
        QVERIFY(sheet);
        QCOMPARE(actionTexts(sheet), entries);
    }

    // Checks the heading of the sheet with two parcels, one that fills the optional parts and one
    // that lacks them.
    void sheetHeadingLines() {
        // Each change here shows up in one part of the heading: the address line, "receiver pays",
        // "not paid", the COD of 200.50 and the rider line.
        Json door = parcel("1", "ABC123", "at_branch");
        door["door_delivery"] = true;
        door["receiver_address"] = "12 Palm St";
        door["paid_by"] = "receiver";
        door["fee_paid"] = false;
        door["cod_amount"] = 200.5;
        door["rider_name"] = "Kwame";
        // The contrast: no destination drops the " at Kumasi", no COD drops the amount after the
        // fee, and no rider drops the last line. Door delivery without an address still gives its
        // line, with nothing after the colon.
        Json plain = parcel("2", "XYZ9", "received");
        plain["door_delivery"] = true;
        plain.erase("to");
        auto* page = openWith(setup(), list(Json::array({door, plain})));
        QVERIFY(page);
        ui::Popup* sheet = openSheet(page, 0);
        QVERIFY(sheet);
        QCOMPARE(find<QLabel>(sheet, "actionsLines")->text(),
                 QStringLiteral("From Kofi (0201112223)\nTo Ama (0241234567) at Kumasi\n"
                                "Deliver to: 12 Palm St\nShoes · 2 pcs · 1.5 kg\n"
                                "Fee GH₵15.00 (receiver pays, not paid) · COD GH₵200.50\n"
                                "Rider: Kwame"));
        QVERIFY(find<QWidget>(sheet, "call"));
        sheet->dismiss();
        // openSheet accepts a sheet that is still open, so without this wait the second check
        // could read the first parcel's heading.
        QTRY_VERIFY(!popup(page, "actions"));
        sheet = openSheet(page, 1);
        QVERIFY(sheet);
        QCOMPARE(find<QLabel>(sheet, "actionsLines")->text(),
                 QStringLiteral("From Kofi (0201112223)\nTo Ama (0241234567)\nDeliver to: \n"
                                "Shoes · 2 pcs · 1.5 kg\nFee GH₵15.00 (sender pays, paid)"));
    }

    // Sends three moves from the same card: one answered with a status word, one without, one
    // refused. The list reply is not changed in between, so the card stays "received" after each
    // reload and keeps offering the same entries.
    void simpleMovesReportAndReload() {
        auto* page = openWith(setup(), list(Json::array({parcel("1", "ABC123", "received")})));
        QVERIFY(page);
        t.fx->server.on(
            apiPath("parcels/1/move"),
            HttpReply::data(Json::object({{"parcel", {{"status_name", "At Kumasi"}}}})));
        // Counted before the move, so that lists + 1 below means a reload caused by the move and
        // not the load on opening.
        int lists = t.count("parcels/list");
        choose(page, QStringLiteral("Arrived here / waiting for pickup"));
        QVERIFY(t.fx->server.waitForRequests(apiPath("parcels/1/move"), 1));
        QCOMPARE(t.lastBody("parcels/1/move"), std::string(R"({"status":"at_branch"})"));
        QTRY_COMPARE(snackText(page), QStringLiteral("Parcel ABC123: At Kumasi"));
        QVERIFY(t.fx->server.waitForRequests(apiPath("parcels/list"), lists + 1));

        // A reply without the status word shows the key sent.
        t.fx->server.on(apiPath("parcels/1/move"), HttpReply::data(Json::object()));
        // The reload rebuilds the list, so the test waits until the card is there before choosing
        // from it again.
        QTRY_COMPARE(page->cards().size(), 1);
        lists = t.count("parcels/list");
        choose(page, QStringLiteral("Return to sender"));
        // The second move, counted from the start of the test.
        QVERIFY(t.fx->server.waitForRequests(apiPath("parcels/1/move"), 2));
        QCOMPARE(t.lastBody("parcels/1/move"), std::string(R"({"status":"returned"})"));
        QTRY_COMPARE(snackText(page), QStringLiteral("Parcel ABC123: returned"));
        QVERIFY(t.fx->server.waitForRequests(apiPath("parcels/list"), lists + 1));

        // A refused move changes nothing and reloads nothing.
        t.fx->server.on(apiPath("parcels/1/move"), HttpReply::error(422, "Already delivered."));
        QTRY_COMPARE(page->cards().size(), 1);
        lists = t.count("parcels/list");
        choose(page, QStringLiteral("Arrived here / waiting for pickup"));
        QTRY_COMPARE(snackText(page), QStringLiteral("Already delivered."));
        // The refusal shows at once, but a wrong reload could still be on its way; the count is
        // compared only after things have settled.
        QVERIFY(support::quiet());
        QCOMPARE(t.count("parcels/list"), lists);
    }

    // After a move the page loads the same search again. It finds the one parcel with that code
    // once more, so the sheet opens again by itself.
    void aMoveFromASearchReopensTheParcel() {
        auto* page = openWith(setup(), list(Json::array()));
        QVERIFY(page);
        // Set after the page has opened empty, so the parcel is reached through the search.
        t.fx->server.on(apiPath("parcels/list"),
                        HttpReply::data(list(Json::array({parcel("1", "ABC123", "received")}))));
        search(page, QStringLiteral("abc123"));
        QTRY_VERIFY(popup(page, "actions"));
        t.fx->server.on(apiPath("parcels/1/move"), HttpReply::data(Json::object()));
        QTest::mouseClick(action(popup(page, "actions"), QStringLiteral("Return to sender")),
                          Qt::LeftButton);
        // The old sheet must be seen closing first; otherwise the check for a reopened one would
        // be met by the sheet that was never closed.
        QTRY_VERIFY(!popup(page, "actions"));
        QVERIFY(t.fx->server.waitForRequests(apiPath("parcels/1/move"), 1));
        QTRY_VERIFY(popup(page, "actions"));
        // The reload kept both the query and the filter "all".
        QCOMPARE(t.lastBody("parcels/list"), std::string(R"({"filter":"all","q":"abc123"})"));
    }

    // A rider from the setup is sent by xid: row 1 is Yaw, so r2. Someone else is sent by name,
    // trimmed from "  Esi  " to "Esi". The two keys do not appear together, and backing out of
    // either question sends nothing.
    void ridersChosenOrNamed_data() {
        QTest::addColumn<int>("choice");  // a rider's row, 2 for someone else, -1 dismissed
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("body");  // empty: nothing sent
        QTest::newRow("a rider of the setup")
            << 1 << ""
            << R"({"status":"out_for_delivery","rider_xid":"r2"})";
        QTest::newRow("someone else, named")
            << 2 << "  Esi  "
            << R"({"status":"out_for_delivery","rider_name":"Esi"})";
        QTest::newRow("someone else, the name form cancelled") << 2 << ""
                                                               << "";
        QTest::newRow("the question dismissed") << -1 << ""
                                                << "";
    }
    void ridersChosenOrNamed() {
        QFETCH(int, choice);
        QFETCH(QString, typed);
        QFETCH(QString, body);
        // The status at_branch is one of those whose sheet offers "Out for delivery".
        auto* page = openWith(setup(), list(Json::array({parcel("1", "ABC123", "at_branch")})));
        QVERIFY(page);
        t.fx->server.on(apiPath("parcels/1/move"), HttpReply::data(Json::object()));
        choose(page, QStringLiteral("Out for delivery"));
        QTRY_VERIFY(popup(page, "riders"));
        ui::Popup* riders = popup(page, "riders");
        QCOMPARE(titleOf(riders), QStringLiteral("Who is delivering it?"));
        QList<QPushButton*> rows = riders->findChildren<QPushButton*>(QStringLiteral("rider"));
        QStringList names;
        for (QPushButton* r : rows)
            names << r->text();
        // The riders come in the order of the setup with "Someone else..." after them, which is
        // why choice 2 in the data means that row.
        QCOMPARE(names, (QStringList{"Kwame", "Yaw", "Someone else..."}));
        if (choice < 0) {
            riders->dismiss();
        } else {
            QTest::mouseClick(rows[choice], Qt::LeftButton);
        }
        if (choice == 2) {
            QTRY_VERIFY(popup(page, "askForm"));
            ui::Popup* ask = popup(page, "askForm");
            QCOMPARE(titleOf(ask), QStringLiteral("Rider"));
            QCOMPARE(find<QPushButton>(ask, "confirm")->text(), QStringLiteral("Save"));
            if (typed.isEmpty()) {
                // This clicks the button directly instead of sending mouse events to it.
                buttonNamed(ask, QStringLiteral("Cancel"))->click();
            } else {
                QTest::keyClicks(find<QLineEdit>(ask, "name"), typed);
                QTest::mouseClick(find<QPushButton>(ask, "confirm"), Qt::LeftButton);
            }
        }
        if (body.isEmpty()) {
            // Gives a request that should not exist the time to arrive before it is counted as
            // absent.
            QVERIFY(support::quiet());
            QCOMPARE(t.count("parcels/1/move"), 0);
        } else {
            QVERIFY(t.fx->server.waitForRequests(apiPath("parcels/1/move"), 1));
            QCOMPARE(QString::fromStdString(t.lastBody("parcels/1/move")), body);
        }
    }

    // A failed setup must not block the page: the list still loads and the move still asks for a
    // rider, but with no riders known the one row left is "Someone else...".
    void ridersWithoutASetupOfferOnlySomeoneElse() {
        t.fx->server.on(apiPath("parcels/setup"), HttpReply::error(503, "down"));
        t.fx->server.on(apiPath("parcels/list"),
                        HttpReply::data(list(Json::array({parcel("1", "ABC123", "received")}))));
        auto* page = t.open<ParcelsScreen>();
        QVERIFY(page);
        choose(page, QStringLiteral("Out for delivery"));
        QTRY_VERIFY(popup(page, "riders"));
        QCOMPARE(popup(page, "riders")->findChildren<QPushButton*>(QStringLiteral("rider")).size(),
                 1);
    }

    // The fee is due when the receiver pays, it is not yet paid and the price is above zero; the
    // COD is due when it is above zero. The payment question appears if either is due. The first
    // three rows each break one condition of the fee and have no COD, so the name alone is sent.
    void deliveryTakesWhatIsDue_data() {
        QTest::addColumn<QString>("paidBy");
        QTest::addColumn<bool>("feePaid");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("cod");
        QTest::addColumn<QString>("title");   // empty: no payment asked
        QTest::addColumn<QString>("amount");  // what the amount field starts with
        QTest::addColumn<QString>("body");
        const QString head = QStringLiteral(R"({"status":"delivered","delivered_to":"Ama Owusu")");
        QTest::newRow("sender paid, no COD") << "sender" << false << 15.0 << 0.0 << ""
                                             << "" << head + "}";
        QTest::newRow("receiver paid already") << "receiver" << true << 15.0 << 0.0 << ""
                                               << "" << head + "}";
        QTest::newRow("no fee") << "receiver" << false << 0.0 << 0.0 << ""
                                << "" << head + "}";
        // Both parts are due, so the amount starts at 15 + 200 = 215, written as "215.0". The fee
        // brings the payment mode into the body, the COD brings cod_collected.
        QTest::newRow("fee and COD")
            << "receiver" << false << 15.0 << 200.0 << "Fee GH₵15.00 + Cash on delivery GH₵200.00"
            << "215.0" << head + R"(,"payment_mode_xid":"m2","cod_collected":true})";
        QTest::newRow("fee alone") << "receiver" << false << 15.0 << 0.0 << "Fee GH₵15.00"
                                   << "15.0" << head + R"(,"payment_mode_xid":"m2"})";
        // The fee is left out because the sender bears it. With no fee to record, the body has no
        // payment mode either, although one is picked in the form.
        QTest::newRow("COD alone, sender paid")
            << "sender" << false << 15.0 << 200.0 << "Cash on delivery GH₵200.00"
            << "200.0" << head + R"(,"cod_collected":true})";
    }
    // Walks the delivery through its questions: who received it, then, if something is due, how it
    // was paid. The request goes out after the last of them.
    void deliveryTakesWhatIsDue() {
        QFETCH(QString, paidBy);
        QFETCH(bool, feePaid);
        QFETCH(double, price);
        QFETCH(double, cod);
        QFETCH(QString, title);
        QFETCH(QString, amount);
        QFETCH(QString, body);
        Json p = parcel("1", "ABC123", "out_for_delivery");
        p["paid_by"] = paidBy.toStdString();
        p["fee_paid"] = feePaid;
        p["price"] = price;
        p["cod_amount"] = cod;
        auto* page = openWith(setup(), list(Json::array({p})));
        QVERIFY(page);
        t.fx->server.on(
            apiPath("parcels/1/move"),
            HttpReply::data(Json::object({{"parcel", {{"status_name", "Delivered"}}}})));
        choose(page, QStringLiteral("Delivered / picked up"));
        QTRY_VERIFY(popup(page, "askForm"));
        ui::Popup* ask = popup(page, "askForm");
        QCOMPARE(titleOf(ask), QStringLiteral("Delivered"));
        QCOMPARE(find<QPushButton>(ask, "confirm")->text(), QStringLiteral("Next"));
        auto* to = find<QLineEdit>(ask, "to");
        // The form starts with the receiver's name, which may be replaced by whoever really took
        // the parcel.
        QCOMPARE(to->text(), QStringLiteral("Ama"));
        // Blank is refused under the field; the name goes trimmed.
        to->clear();
        QTest::mouseClick(find<QPushButton>(ask, "confirm"), Qt::LeftButton);
        // Still open after the blank name, so the same form is used for the second try.
        QVERIFY(ask->isOpen());
        QTest::keyClicks(to, QStringLiteral(" Ama Owusu "));
        QTest::mouseClick(find<QPushButton>(ask, "confirm"), Qt::LeftButton);
        if (!title.isEmpty()) {
            QTRY_VERIFY(popup(page, "askPayment"));
            ui::Popup* pay = popup(page, "askPayment");
            QCOMPARE(titleOf(pay), title);
            QCOMPARE(find<QPushButton>(pay, "confirm")->text(), QStringLiteral("Collected"));
            QCOMPARE(find<QLineEdit>(pay, "amount")->text(), amount);
            // Row 1 is MoMo, the m2 of the expected bodies; staying on row 0 would not show that
            // the choice is sent.
            find<QComboBox>(pay, "paidBy")->setCurrentIndex(1);
            // What is typed is not sent.
            find<QLineEdit>(pay, "amount")->setText(QStringLiteral("1"));
            QTest::mouseClick(find<QPushButton>(pay, "confirm"), Qt::LeftButton);
        }
        // With an empty title this point is reached straight from the name form.
        QVERIFY(t.fx->server.waitForRequests(apiPath("parcels/1/move"), 1));
        QCOMPARE(QString::fromStdString(t.lastBody("parcels/1/move")), body);
        QTRY_COMPARE(snackText(page), QStringLiteral("Parcel ABC123: Delivered"));
    }

    // Two ways a delivery ends without a request: money is due but there is no payment mode to
    // take it with, and the name form is cancelled.
    void deliveryStopsWithoutAnAnswerOrModes() {
        Json p = parcel("1", "ABC123", "out_for_delivery");
        // The base parcel's fee is paid already, so these 50 are the whole sum due and the reason
        // a payment mode is needed.
        p["cod_amount"] = 50;
        auto* page = openWith(setup(false), list(Json::array({p})));
        QVERIFY(page);
        // The payment question cancelled: nothing sent.
        choose(page, QStringLiteral("Delivered / picked up"));
        QTRY_VERIFY(popup(page, "askForm"));
        // Accepts the name filled in beforehand, so the flow moves on to the payment step.
        QTest::mouseClick(find<QPushButton>(popup(page, "askForm"), "confirm"), Qt::LeftButton);
        QTRY_COMPARE(snackText(page),
                     QStringLiteral("Add a payment method in the back office first."));
        QVERIFY(!popup(page, "askPayment"));
        // The name form cancelled: nothing sent either.
        choose(page, QStringLiteral("Delivered / picked up"));
        // The same card can be used again, since nothing was sent and the list was not reloaded.
        QTRY_VERIFY(popup(page, "askForm"));
        buttonNamed(popup(page, "askForm"), QStringLiteral("Cancel"))->click();
        QTRY_VERIFY(!popup(page, "askForm"));
        QVERIFY(support::quiet());
        QCOMPARE(t.count("parcels/1/move"), 0);
    }

    // Only http and https addresses from the server are opened or shared.
    void labelAndTrackingLinks_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("web");
        QTest::newRow("https") << "https://ship.example/p/ABC123" << true;
        QTest::newRow("http") << "http://ship.example/p/ABC123" << true;
        QTest::newRow("a script") << "javascript:alert(1)" << false;
        QTest::newRow("a local file") << "file:///etc/passwd" << false;
        QTest::newRow("a program link") << "intent://scan#Intent;end" << false;
        QTest::newRow("no host") << "https:///p" << false;
    }
    void labelAndTrackingLinks() {
        QFETCH(QString, address);
        QFETCH(bool, web);
        // A delivered parcel offers no moves but still has the label and share entries.
        Json p = parcel("1", "ABC123", "delivered");
        p["label_url"] = address.toStdString();
        p["track_url"] = address.toStdString();
        auto* page = openWith(setup(), list(Json::array({p})));
        QVERIFY(page);
        choose(page, QStringLiteral("Print label"));
        if (web) {
            // The fixture records the address instead of opening it; the list must hold exactly
            // this one, unchanged.
            QTRY_COMPARE(t.launched, QStringList{address});
        } else {
            QTRY_COMPARE(snackText(page), QStringLiteral("This link cannot be opened here."));
            // The message alone does not prove that nothing was launched, so the record is checked
            // after a pause.
            QVERIFY(support::quiet());
            QVERIFY(t.launched.isEmpty());
        }
        // The first sheet must close before choose opens the next, or the tap on the card would
        // meet the old sheet.
        QTRY_VERIFY(!popup(page, "actions"));
        choose(page, QStringLiteral("Share tracking link"));
        if (web) {
            // The shared text names the sender and the receiver and ends with the address as the
            // server gave it.
            QTRY_COMPARE(t.shared,
                         QStringList{QStringLiteral("Parcel ABC123 from Kofi to Ama. Track it: ") +
                                     address});
        } else {
            QTRY_COMPARE(snackText(page), QStringLiteral("This link cannot be shared."));
            QVERIFY(support::quiet());
            QVERIFY(t.shared.isEmpty());
        }
    }

    // The fee the chosen price list gives for the weight, and the fee on the cash on delivery.
    void quoteAtWeightBoundaries_data() {
        // The fee is the base price plus the price per kilogram for each kilogram, whole or begun,
        // above the included weight. On Town, 3.2 kg is 1.2 over, which counts as 2, so 20 + 2 × 5
        // = 30.
        QTest::addColumn<int>("list");  // 0: 2 kg included, 1: 1.2 kg included
        QTest::addColumn<QString>("weight");
        QTest::addColumn<QString>("cod");
        QTest::addColumn<QString>("quote");
        // An empty weight counts as nothing over, leaving the base price.
        QTest::newRow("no weight") << 0 << ""
                                   << ""
                                   << "Fee GH₵20.00";
        // The boundary itself is still included: 2 - 2 = 0 extra kilograms.
        QTest::newRow("at the included weight") << 0 << "2"
                                                << ""
                                                << "Fee GH₵20.00";
        QTest::newRow("under it") << 0 << "0.5"
                                  << ""
                                  << "Fee GH₵20.00";
        // A tenth over begins a kilogram and costs as much as a whole one: 20 + 5 = 25.
        QTest::newRow("a tenth over") << 0 << "2.1"
                                      << ""
                                      << "Fee GH₵25.00";
        QTest::newRow("a whole kilogram over") << 0 << "3"
                                               << ""
                                               << "Fee GH₵25.00";
        QTest::newRow("just over a kilogram") << 0 << "3.2"
                                              << ""
                                              << "Fee GH₵30.00";
        // The comma separates thousands and is not a decimal point: 1002 - 2 = 1000 extra
        // kilograms, so 20 + 5000 = 5020.
        QTest::newRow("thousands separator") << 0 << "1,002"
                                             << ""
                                             << "Fee GH₵5,020.00";
        // Text that is no number is treated like an empty weight; the quote stays at the base
        // price.
        QTest::newRow("unreadable weight") << 0 << "heavy"
                                           << ""
                                           << "Fee GH₵20.00";
        // 2.2 - 1.2 is 1.0000000000000002 in floating point: still one extra kilogram.
        QTest::newRow("2.2 kg on 1.2 included") << 1 << "2.2"
                                                << ""
                                                << "Fee GH₵25.00";
        // 3.3 - 1.2 is 2.1, which begins a third kilogram: 20 + 3 × 5 = 35. Whatever absorbs the
        // rounding error in the row above must not swallow a real tenth.
        QTest::newRow("3.3 kg on 1.2 included") << 1 << "3.3"
                                                << ""
                                                << "Fee GH₵35.00";
        // Two percent of 200 is 4.00, shown beside the fee and not added to it.
        QTest::newRow("COD fee") << 0 << "2"
                                 << "200"
                                 << "Fee GH₵20.00 · COD fee GH₵4.00";
        // Two percent of 0.25 is 0.005, which rounds up to one cent and is therefore shown.
        QTest::newRow("COD fee rounded") << 0 << "2"
                                         << "0.25"
                                         << "Fee GH₵20.00 · COD fee GH₵0.01";
        // Two percent of 0.2 is 0.004, which rounds to zero, and a zero COD fee is left out of the
        // quote.
        QTest::newRow("COD fee below a cent") << 0 << "2"
                                              << "0.2"
                                              << "Fee GH₵20.00";
        // Light has a rate of 0 percent, so even a COD of 200 adds no second part.
        QTest::newRow("no COD fee on the list") << 1 << "1"
                                                << "200"
                                                << "Fee GH₵20.00";
    }
    // Fills in the weight and the COD and reads the quote straight after, without waiting, so the
    // form must work it out itself as the fields change.
    void quoteAtWeightBoundaries() {
        QFETCH(int, list);
        QFETCH(QString, weight);
        QFETCH(QString, cod);
        QFETCH(QString, quote);
        // The local variable list hides the function of that name, so the call needs the leading
        // ::.
        auto* page = openWith(setup(), ::list(Json::array()));
        QVERIFY(page);
        ui::Popup* f = form(page);
        QVERIFY(f);
        auto* rates = find<QComboBox>(f, "priceList");
        // Two of the three lists of the setup: the inactive one is not offered. The indexes in the
        // data count from here.
        QCOMPARE(rates->count(), 2);
        QCOMPARE(rates->itemText(0), QStringLiteral("Town · GH₵20.00"));
        rates->setCurrentIndex(list);
        fill(f, "kg", weight);
        fill(f, "cod", cod);
        QCOMPARE(find<QLabel>(f, "quote")->text(), quote);
    }

    // The bodies are compared as text, so the order of the keys and the form of the numbers
    // matter: 300 goes as 300.0. A key that does not apply, such as to_xid or receiver_address, is
    // missing from the body and not sent empty.
    void bookingSendsItsBody_data() {
        QTest::addColumn<QString>("country");
        QTest::addColumn<bool>("rates");
        QTest::addColumn<bool>("modes");
        QTest::addColumn<bool>("door");
        QTest::addColumn<int>("branch");  // index in "Going to"
        QTest::addColumn<QString>("payer");
        QTest::addColumn<QString>("pieces");
        QTest::addColumn<QString>("body");
        const QString people = QStringLiteral(
            R"({"sender_name":"Kofi Mensah","sender_phone":"020 111","receiver_name":"Ama","receiver_phone":"024 555")");
        // With a price list the body names it as rate_xid and carries no price. Branch 0 is the
        // current one, so there is no to_xid.
        QTest::newRow("price list, sender pays by the second mode")
            << "GH" << true << true << false << 0 << "sender"
            << "1"
            << people +
                   R"(,"door_delivery":false,"description":"Shoes","pieces":1,"weight_kg":1250.5,"declared_value":300.0,"rate_xid":"t1","paid_by":"sender","payment_mode_xid":"m2","cod_amount":0.0,"send_sms":true})";
        // Without price lists the typed fee goes as price. The receiver pays later, so there is no
        // payment mode in the body, although one was picked before the payer was changed.
        QTest::newRow("typed fee, door, another branch, receiver pays")
            << "GH" << false << true << true << 1 << "receiver"
            << "-3"
            << people +
                   R"(,"to_xid":"w2","door_delivery":true,"receiver_address":"12 Palm St","description":"Shoes","pieces":-3,"weight_kg":1250.5,"declared_value":300.0,"price":1250.5,"paid_by":"receiver","cod_amount":0.0,"send_sms":true})";
        // When the sender pays and there are no modes, the key stays and holds null. The pieces
        // "2.5" are not a whole number and become 1. Outside Ghana send_sms is false.
        QTest::newRow("no modes: null mode; fractional pieces")
            << "NG" << true << false << false << 0 << "sender"
            << "2.5"
            << people +
                   R"(,"door_delivery":false,"description":"Shoes","pieces":1,"weight_kg":1250.5,"declared_value":300.0,"rate_xid":"t1","paid_by":"sender","payment_mode_xid":null,"cod_amount":0.0,"send_sms":false})";
        // An emptied pieces field also falls back to 1.
        QTest::newRow("empty pieces")
            << "NG" << true << true << false << 0 << "sender"
            << ""
            << people +
                   R"(,"door_delivery":false,"description":"Shoes","pieces":1,"weight_kg":1250.5,"declared_value":300.0,"rate_xid":"t1","paid_by":"sender","payment_mode_xid":"m2","cod_amount":0.0,"send_sms":false})";
    }
    void bookingSendsItsBody() {
        QFETCH(QString, country);
        QFETCH(bool, rates);
        QFETCH(bool, modes);
        QFETCH(bool, door);
        QFETCH(int, branch);
        QFETCH(QString, payer);
        QFETCH(QString, pieces);
        QFETCH(QString, body);
        // init has already started the fixture with its default country. It is stopped and started
        // again so that the page opens under the country of this row.
        t.stop();
        t.start("parcels", country.toLatin1().constData());
        auto* page = openWith(setup(modes, rates), list(Json::array()));
        QVERIFY(page);
        Json booked = parcel("9", "P-9", "received");
        t.fx->server.on(apiPath("parcels/book"),
                        HttpReply::data(Json::object({{"parcel", booked}})));
        ui::Popup* f = form(page);
        QVERIFY(f);
        QCOMPARE(find<QLabel>(f, "formTitle")->text(), QStringLiteral("Book a parcel"));
        // The country decides three things checked below: the label of the button, send_sms in the
        // body and the message after booking.
        const bool ghana = country == QLatin1String("GH");
        auto* save = find<ui::BusyButton>(f, "save");
        QCOMPARE(save->label(),
                 ghana ? QStringLiteral("Book and send SMS") : QStringLiteral("Book parcel"));
        // The form has either the choice of a price list or a field for the fee, not both.
        QCOMPARE(find<QComboBox>(f, "priceList") != nullptr, rates);
        QCOMPARE(find<QLineEdit>(f, "price") != nullptr, !rates);
        // Without payment modes the choice is not built at all, so later steps must not look it
        // up.
        QCOMPARE(find<QComboBox>(f, "paidBy") != nullptr, modes);
        QCOMPARE(find<QLineEdit>(f, "pcs")->text(), QStringLiteral("1"));
        // The address field exists from the start but stays hidden until door delivery is switched
        // on.
        QVERIFY(!find<QLineEdit>(f, "addr")->isVisible());
        auto* goingTo = find<QComboBox>(f, "goingTo");
        QCOMPARE(goingTo->count(), 2);
        QCOMPARE(goingTo->itemText(0), QStringLiteral("Delivered from this branch"));
        QCOMPARE(goingTo->itemText(1), QStringLiteral("Kumasi"));
        goingTo->setCurrentIndex(branch);

        // The blanks around the name are there to be trimmed; the expected body has "Kofi Mensah".
        fill(f, "sn", QStringLiteral(" Kofi Mensah "));
        fill(f, "sp", QStringLiteral("020 111"));
        fill(f, "rn", QStringLiteral("Ama"));
        fill(f, "rp", QStringLiteral("024 555"));
        fill(f, "desc", QStringLiteral("Shoes"));
        fill(f, "pcs", pieces);
        // Read as 1250.5: the comma separates thousands, and the body carries the plain number.
        fill(f, "kg", QStringLiteral("1,250.50"));
        fill(f, "value", QStringLiteral("300"));
        if (!rates) {
            fill(f, "price", QStringLiteral("1,250.50"));
            // A typed fee is quoted as it stands, with no reckoning by weight.
            QCOMPARE(find<QLabel>(f, "quote")->text(), QStringLiteral("Fee GH₵1,250.50"));
        }
        if (door) {
            QTest::mouseClick(find<ui::SwitchRow>(f, "door")->toggle(), Qt::LeftButton);
            QVERIFY(find<QLineEdit>(f, "addr")->isVisible());
            fill(f, "addr", QStringLiteral(" 12 Palm St "));
        }
        // Picks the second mode before the payer is touched, so the switching below can show
        // whether the choice survives.
        if (modes)
            find<QComboBox>(f, "paidBy")->setCurrentIndex(1);
        auto* segments = find<ui::SegmentedButton>(f, "payer");
        if (payer == QLatin1String("receiver")) {
            QTest::mouseClick(segments->segment(QStringLiteral("receiver")), Qt::LeftButton);
            // The mode is hidden when the receiver pays, as nothing is collected at booking.
            QVERIFY(!find<QComboBox>(f, "paidBy")->isVisible());
        } else if (modes) {
            // Away and back: the mode chosen before is kept.
            QTest::mouseClick(segments->segment(QStringLiteral("receiver")), Qt::LeftButton);
            QTest::mouseClick(segments->segment(QStringLiteral("sender")), Qt::LeftButton);
            QVERIFY(find<QComboBox>(f, "paidBy")->isVisible());
        }
        // Taken just before saving, so the reload after the booking can be told from the loads
        // before it.
        const int lists = t.count("parcels/list");
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(t.fx->server.waitForRequests(apiPath("parcels/book"), 1));
        QCOMPARE(QString::fromStdString(t.lastBody("parcels/book")), body);
        QTRY_COMPARE(
            snackText(page),
            ghana ? QStringLiteral("Booked P-9. The receiver got an SMS with the tracking link.")
                  : QStringLiteral("Booked P-9."));
        // The booked parcel's sheet opens at once and the list reloads.
        QTRY_VERIFY(!popup(page, "parcelForm"));
        // The list reply is still empty, so this sheet is built from the parcel in the booking
        // reply and not from a card.
        QTRY_VERIFY(popup(page, "actions"));
        QCOMPARE(find<QLabel>(popup(page, "actions"), "actionsTitle")->text(),
                 QStringLiteral("P-9 · S:received"));
        QVERIFY(t.fx->server.waitForRequests(apiPath("parcels/list"), lists + 1));
    }

    // Takes one form through three tries: stopped by the form's own check, refused by the server,
    // and accepted with a reply that holds no parcel. Reusing the form shows that a failed try
    // leaves it usable.
    void bookingChecksAndFailures() {
        auto* page = openWith(setup(), list(Json::array()));
        QVERIFY(page);
        ui::Popup* f = form(page);
        QVERIFY(f);
        auto* save = find<ui::BusyButton>(f, "save");
        fill(f, "sn", QStringLiteral("Kofi"));
        fill(f, "sp", QStringLiteral("020"));
        fill(f, "rn", QStringLiteral("Ama"));
        fill(f, "rp", QStringLiteral("024"));
        // Blanks count as not filled in, so this one field stops the booking before a request is
        // made.
        fill(f, "desc", QStringLiteral("   "));
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_COMPARE(snackText(page),
                     QStringLiteral("Fill in sender, receiver and what is inside."));
        QCOMPARE(t.count("parcels/book"), 0);

        // A refused booking keeps the form with what was typed, ready to try again.
        t.fx->server.on(apiPath("parcels/book"), HttpReply::error(422, "Branch closed."));
        fill(f, "desc", QStringLiteral("Shoes"));
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_COMPARE(snackText(page), QStringLiteral("Branch closed."));
        // The button is enabled again only once the refusal has been handled, so this is waited
        // for before the next click.
        QTRY_VERIFY(save->isEnabled());
        QCOMPARE(save->label(), QStringLiteral("Book and send SMS"));
        QVERIFY(popup(page, "parcelForm"));
        QCOMPARE(find<QLineEdit>(f, "desc")->text(), QStringLiteral("Shoes"));

        // While booking: "Booking..." and disabled. A reply without a parcel closes the sheet
        // with nothing for the page to do.
        support::Gate gate;
        // The handler waits at the gate, which holds the reply back while the test looks at the
        // busy button. The gate is captured by reference and so must outlive the handler's use of
        // it.
        t.fx->server.on(apiPath("parcels/book"), [&gate](const support::HttpRequest&) {
            gate.wait();
            return HttpReply::data(Json::object());
        });
        const int lists = t.count("parcels/list");
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_COMPARE(save->label(), QStringLiteral("Booking..."));
        QVERIFY(!save->isEnabled());
        gate.open();
        QTRY_COMPARE(snackText(page),
                     QStringLiteral("Booked . The receiver got an SMS with the tracking link."));
        QTRY_VERIFY(!popup(page, "parcelForm"));
        // A sheet or a reload could still follow the closing of the form, so both are checked
        // after a pause.
        QVERIFY(support::quiet());
        QVERIFY(!popup(page, "actions"));
        QCOMPARE(t.count("parcels/list"), lists);
    }

    // Door delivery needs somewhere to deliver to: an empty address sends nothing.
    void doorDeliveryNeedsTheAddress() {
        auto* page = openWith(setup(), list(Json::array()));
        QVERIFY(page);
        ui::Popup* f = form(page);
        QVERIFY(f);
        // Fills the five required texts, so that the address is the one thing left to stop the
        // booking.
        for (const char* key : {"sn", "sp", "rn", "rp", "desc"})
            fill(f, key, QStringLiteral("x"));
        QTest::mouseClick(find<ui::SwitchRow>(f, "door")->toggle(), Qt::LeftButton);
        // The blanks must count as an empty address.
        fill(f, "addr", QStringLiteral("   "));
        auto* save = find<ui::BusyButton>(f, "save");
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_COMPARE(snackText(page), QStringLiteral("Enter the delivery address."));
        // Counted after the message has appeared, when the click has been dealt with.
        QCOMPARE(t.count("parcels/book"), 0);
        QVERIFY(popup(page, "parcelForm"));
        QVERIFY(save->isEnabled());
    }

    // A page that is not JSON in a 200 answer (a proxy's, a Wi-Fi sign-in portal's) booked
    // nothing: the form says so and stays, with everything typed.
    void aPageThatIsNotTheServersBooksNothing() {
        // A 200 status is not enough for success: the body must be the server's JSON. Otherwise
        // the booking is reported as failed, with the status in the message.
        auto* page = openWith(setup(), list(Json::array()));
        QVERIFY(page);
        t.fx->server.on(apiPath("parcels/book"),
                        HttpReply::html(200, "<html><body>Sign in to the Wi-Fi</body></html>"));
        ui::Popup* f = form(page);
        QVERIFY(f);
        for (const char* key : {"sn", "sp", "rn", "rp", "desc"})
            fill(f, key, QStringLiteral("x"));
        // Lets the last line show that the page did not reload as it does after a booking.
        const int lists = t.count("parcels/list");
        auto* save = find<ui::BusyButton>(f, "save");
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_COMPARE(snackText(page), QStringLiteral("Something went wrong (200)."));
        QTRY_VERIFY(save->isEnabled());
        QVERIFY(popup(page, "parcelForm"));
        QCOMPARE(find<QLineEdit>(f, "desc")->text(), QStringLiteral("x"));
        QVERIFY(!popup(page, "actions"));
        QCOMPARE(t.count("parcels/list"), lists);
    }

    // Closes the form between the request and its reply. The late reply, although it holds a
    // parcel, must then show no message, open no sheet and reload no list.
    void closingTheFormWhileBookingDropsTheReply() {
        auto* page = openWith(setup(), list(Json::array()));
        QVERIFY(page);
        support::Gate gate;
        // Holds the booking open at the server until the form is gone.
        t.fx->server.on(apiPath("parcels/book"), [&gate](const support::HttpRequest&) {
            gate.wait();
            return HttpReply::data(Json::object({{"parcel", parcel("9", "P-9", "received")}}));
        });
        ui::Popup* f = form(page);
        QVERIFY(f);
        for (const char* key : {"sn", "sp", "rn", "rp", "desc"})
            fill(f, key, QStringLiteral("x"));
        const int lists = t.count("parcels/list");
        QTest::mouseClick(find<QPushButton>(f, "save"), Qt::LeftButton);
        // The request has to be at the server before the form closes; otherwise the test would not
        // reach the case of a reply that arrives too late.
        QVERIFY(t.fx->server.waitForRequests(apiPath("parcels/book"), 1));
        f->dismiss();
        QTRY_VERIFY(!popup(page, "parcelForm"));
        // Opened only after the form has closed, so the reply finds no form waiting.
        gate.open();
        QVERIFY(support::quiet());
        QCOMPARE(snackText(page), QString());
        QVERIFY(!popup(page, "actions"));
        QCOMPARE(t.count("parcels/list"), lists);
    }
};

// Supplies main with the application object and runs the slots above. The class is declared in a
// .cpp file, so its moc output has to be included after it.
QTEST_MAIN(ParcelsTest)
#include "test_parcels.moc"
