// Job cards and memberships on the real widgets against the fake server, which records the
// exact request bodies.

#include "core/clock.h"
#include "screens/tools/job_form.h"
#include "screens/tools/membership_form.h"
#include "screens/tools/tool_jobs.h"
#include "screens/tools/tool_members.h"
#include "support/quiet.h"
#include "tool_test_support.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QToolButton>
#include <QWindow>

#include <memory>

using namespace tooltest;

namespace {

// Drives the real jobs and members pages with mouse, keys and touch, and checks what they show and
// the exact JSON they send. The builders make default records and setup replies that a test alters
// before use. signedIn() and then open() bring up a page with its list loaded, and clickAction()
// goes through a card's action popup. A test registers the reply before the click that needs it,
// waits for the request, then compares the body and the snack text. The fixture and the navigator
// are shared members, dropped after each test, navigator first.
Json job(const char* xid, const char* status, double balance = 0,
         const char* phone = "0241234567") {
    Json j = Json::object({{"xid", xid},
                           {"number", std::string("J-") + xid},
                           {"item", "Phone"},
                           {"customer_name", "Ama"},
                           {"identifier", "IMEI 35"},
                           {"status", status},
                           {"priority", "normal"},
                           {"overdue", false},
                           {"total", 120},
                           {"balance", balance},
                           {"labour", 80},
                           {"parts_total", 40},
                           {"deposit", 0}});
    // A null phone leaves the key out, which is how the "no phone" row gets a customer without a
    // number. The check is also needed because a string cannot be made from a null pointer.
    if (phone)
        j["customer_phone"] = phone;
    return j;
}

// Payment mode "m1" and staff member "s1" are the xids that the expected request bodies below
// refer to, so a change here has to be made there too.
Json jobsSetup(bool modes = true) {
    Json s = Json::object({{"labels", Json::object()}});
    // Without modes the key is still there with an empty list, which is a different case from a
    // setup call that failed.
    s["payment_modes"] =
        modes ? Json::array({Json::object({{"xid", "m1"}, {"name", "Cash"}})}) : Json::array();
    s["staff"] = Json::array({Json::object({{"xid", "s1"}, {"name", "Kwame"}})});
    return s;
}

// The plan "p1" is not among the plans of membersSetup(); the renewal test depends on that
// mismatch.
Json memberRecord(const char* xid, const char* state, double balance = 0, bool visits = true) {
    Json m = Json::object({{"xid", xid},
                           {"name", "Esi"},
                           {"number", "M-7"},
                           {"phone", "0201112223"},
                           {"plan", "Gold"},
                           {"plan_xid", "p1"},
                           {"starts_on", "2026-12-01"},
                           {"ends_on", "2026-12-31"},
                           {"balance_due", balance},
                           {"state", state},
                           {"days_left", 3},
                           {"visits_used", 4}});
    // Leaving the limit out, rather than sending 0, stands for a membership without a visit limit.
    // The page then drops its visits part, although visits_used is still 4.
    if (visits)
        m["visits_limit"] = 10;
    return m;
}

// With activePlan false no plan is left to sell, since "Old" is inactive in either case.
Json membersSetup(bool modes = true, bool activePlan = true) {
    Json s = Json::object({{"labels", Json::object()}});
    // The inactive plan comes first on purpose for the checks: a form that took the first plan
    // without looking at "active" would start at 5 and not at 10.10. The price 10.10 has no exact
    // binary form, which makes it a good test of totals in cents.
    s["plans"] = Json::array(
        {Json::object({{"xid", "p0"}, {"name", "Old"}, {"price", 5}, {"active", false}}),
         Json::object(
             {{"xid", "p2"}, {"name", "Silver"}, {"price", 10.10}, {"active", activePlan}}),
         Json::object({{"xid", "p3"}, {"name", "Gold+"}, {"price", 100}, {"active", activePlan}})});
    s["payment_modes"] =
        modes ? Json::array({Json::object({{"xid", "m1"}, {"name", "Cash"}})}) : Json::array();
    return s;
}

// Takes the texts in the row's own order, so a comparison checks the order and the counts of the
// chips together.
QStringList chipTexts(QWidget* page) {
    QStringList texts;
    for (QPushButton* chip : find<tools::ChipRow>(page, "chips")->chips())
        texts << chip->text();
    return texts;
}

// A stroke as the window gets it from the screen, so that the toolkit itself finds what is under
// it: from the middle of w downwards by a held left button or a finger, held at its end until
// the area has moved back, then lifted there. False when the area never moved.
bool strokeFrom(QWidget* w, QAbstractScrollArea* area, bool finger) {
    // A function static, so the touch device is made once and the later finger rows use the same
    // one.
    static QPointingDevice* screen = QTest::createTouchDevice();
    // There is a window handle only once the top-level widget has a native window, so the page
    // must have been shown before this is called.
    QWindow* window = w->window()->windowHandle();
    // The point is in window coordinates from here on, as the events go to the window and not to
    // the widget.
    QPoint p = w->mapTo(w->window(), w->rect().center());
    if (finger)
        QTest::touchEvent(window, screen).press(0, p, window);
    else
        QTest::mousePress(window, Qt::LeftButton, {}, p);
    // Read after the press and before the first move, so that only movement caused by the stroke
    // counts.
    const int before = area->verticalScrollBar()->value();
    // Ten steps of 12 pixels make a stroke of 120 pixels, sent in parts as a real drag would be.
    // Moving down pulls the content down and lowers the scroll bar's value, so the area must not
    // already be at its top or nothing can move.
    for (int i = 0; i < 10; ++i) {
        p += QPoint(0, 12);
        // The touch sequence is a temporary that sends its event when it is destroyed at the end
        // of the statement, so the steps go out one at a time.
        if (finger)
            QTest::touchEvent(window, screen).move(0, p, window);
        else
            QTest::mouseMove(window, p);
    }
    QScrollBar* bar = area->verticalScrollBar();
    // A limit for a busy machine, not an expectation of speed.
    const bool moved = QTest::qWaitFor([bar, before] { return bar->value() < before; }, 15000);
    // The release is sent whether or not the area moved; without it a failed stroke would leave
    // the button or finger down for the next test.
    if (finger)
        QTest::touchEvent(window, screen).release(0, p, window);
    else
        QTest::mouseRelease(window, Qt::LeftButton, {}, p);
    return moved;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each test. A slot whose name ends in _data fills the table for the test of the same name, which
// then runs once for each row, again with a new fixture.
class JobsMembersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<support::SyncFixture> m_fx;
    // Empty until open() or the test itself makes it. It is declared after the fixture and so is
    // destroyed before it, the same order that cleanup() keeps by hand.
    std::unique_ptr<ui::Navigator> m_nav;

    // The country decides whether texting is offered: with "GH" the pages ask about an SMS, with
    // "NG" they do not. Tests call this before open(), so that the page starts with the session in
    // place.
    void signedIn(const char* country = "GH") {
        m_fx->load(std::string("w1"), std::nullopt, Json::object({{"name", "Ama"}}),
                   bootWith(Json::array({"job_cards", "memberships"}), nullptr, country));
    }

    // A tool page pushed over a home page, once its first list has arrived.
    template <typename Page>
    Page* open(const char* tool, const Json& setupReply, const Json& listReply) {
        // Both replies are in place before the push below, because that is what starts the calls.
        m_fx->server.on(apiPath(std::string(tool) + "/setup"), HttpReply::data(setupReply));
        m_fx->server.on(apiPath(std::string(tool) + "/list"), HttpReply::data(listReply));
        // The new navigator is built before the assignment deletes the old one. A test that opens
        // a second page and wants the first gone beforehand resets m_nav itself.
        m_nav = std::make_unique<ui::Navigator>();
        m_nav->resize(1000, 720);
        m_nav->setHome(new QWidget);
        m_nav->show();
        auto* page = new Page;
        // Connected before the push, so that even a load that finished at once would be seen.
        QSignalSpy loaded(page, &Page::loaded);
        m_nav->push<bool>(page);
        // Null tells the caller that the list did not arrive in time. QVERIFY cannot be used here,
        // as it returns without a value, so each caller checks the pointer itself.
        return loaded.wait(5000) ? page : nullptr;
    }

    // Gives the body of the latest request to the path. With no request it gives an empty string,
    // so a comparison with the expected JSON fails in plain sight and back() is not called on an
    // empty list.
    std::string lastBody(const std::string& path) {
        const auto sent = m_fx->server.requests(apiPath(path));
        return sent.empty() ? std::string() : sent.back().body;
    }

    // A failed check in here returns from this helper only, and the test goes on. That is why
    // callers then wait for the request, popup or snack that the action should bring.
    void clickAction(QWidget* page, QWidget* card, const QString& text) {
        QTest::mouseClick(card, Qt::LeftButton);
        QTRY_VERIFY(popup(page, "actions"));
        QPushButton* entry = action(popup(page, "actions"), text);
        // The wanted text is the failure message, since "entry is null" would not say which action
        // was missing.
        QVERIFY2(entry, qPrintable(text));
        QTest::mouseClick(entry, Qt::LeftButton);
    }

private Q_SLOTS:
    // Runs once before the first test, so the theme is there before any page is built.
    void initTestCase() { ui::installTheme(); }

    // The clock starts at the same moment for each test, and is set before the fixture is built so
    // that the fixture already sees that time.
    void init() {
        Clock::setStartingAt(kNow);
        m_fx = std::make_unique<support::SyncFixture>();
    }

    // The navigator goes first, while the server its pages talk to still exists. The events
    // handled at the end keep leftovers of this test out of the next one.
    void cleanup() {
        m_nav.reset();
        m_fx.reset();
        Clock::reset();
        QCoreApplication::processEvents();
    }

    // Goes through the jobs page in one sitting: chips and figures, filtering, the actions of a
    // held job, then the search and the closed view. The steps build on each other, so their order
    // matters.
    void jobsListChipsAndViews() {
        signedIn();
        // The stats leave out two of the five figures, to check that the page still shows five
        // tiles.
        Json list = Json::object(
            {{"jobs", Json::array({job("1", "received"), job("2", "ready"), job("3", "ready"),
                                   job("4", "on_hold")})},
             {"stats", Json::object({{"open", 4}, {"overdue", 2}, {"uncollected_value", 300.5}})}});
        // Only the second job gets a priority, a due date and a balance, so its subtitle has the
        // optional parts.
        list["jobs"][1]["priority"] = "urgent";
        list["jobs"][1]["overdue"] = true;
        list["jobs"][1]["due_at"] = "2026-12-20";
        list["jobs"][1]["balance"] = 40;
        auto* page = open<JobsScreen>("jobs", jobsSetup(), list);
        QVERIFY(page);
        // The first load asks for open jobs and has no "q", because nothing is in the search
        // field.
        QCOMPARE(lastBody("jobs/list"), std::string(R"({"view":"open"})"));
        // The chips count the rows and not the stats: one received and two ready. The held job has
        // no chip of its own and counts under "All" only, so the others add up to 3 of 4.
        QCOMPARE(chipTexts(page), (QStringList{"All (4)", "Received (1)", "Working on it (0)",
                                               "Waiting for parts (0)", "Ready (2)"}));
        QCOMPARE(page->cards().size(), 4);
        // The total of 120 comes from job(), the balance of 40 was set above; whole numbers are
        // shown with two decimals.
        QCOMPARE(page->cards()[1]->findChild<QLabel*>(QStringLiteral("cardSubtitle"))->text(),
                 QStringLiteral("J-2 · IMEI 35 · due 2026-12-20\nGH₵120.00 · balance GH₵40.00 · "
                                "URGENT · LATE"));
        QStringList values;
        QList<bool> alerts;
        // findChildren() gives the tiles in the order they were added to their parent, so the
        // position in these lists is the position on the page.
        for (QLabel* l : page->findChildren<QLabel*>(QStringLiteral("statValue"))) {
            values << l->text();
            alerts << l->property("alert").toBool();
        }
        QCOMPARE(values.size(), 5);
        QCOMPARE(values.last(), QStringLiteral("GH₵300.50"));
        // Just the third tile is marked, the one for the 2 overdue jobs; money not yet collected
        // raises no alert.
        QCOMPARE(alerts, (QList<bool>{false, false, true, false, false}));

        QTest::mouseClick(find<tools::ChipRow>(page, "chips")->chip(QStringLiteral("ready")),
                          Qt::LeftButton);
        // Checked straight after the click with no wait, so filtering by chip has to work on the
        // jobs already loaded and not ask the server.
        QCOMPARE(page->cards().size(), 2);

        // A job whose status is not an open one offers all four moves.
        QTest::mouseClick(find<tools::ChipRow>(page, "chips")->chip(QStringLiteral("all")),
                          Qt::LeftButton);
        // Index 3 is the held job, and exists only because the "all" chip has brought the four
        // cards back.
        QTest::mouseClick(page->cards()[3], Qt::LeftButton);
        QTRY_VERIFY(popup(page, "actions"));
        QCOMPARE(actionTexts(popup(page, "actions")),
                 (QStringList{"Move to: Received", "Move to: Working on it",
                              "Move to: Waiting for parts", "Move to: Ready",
                              "Edit, labour and parts", "Collected: bill GH₵0.00", "Cancel job"}));
        // The popup has to be gone before the page is used again, and closing may take a few turns
        // of the event loop, hence the wait after it.
        popup(page, "actions")->dismiss();
        QTRY_VERIFY(!popup(page, "actions"));

        // The closed view: no chips, no new button, cards do nothing; the search stays.
        auto* search = find<QLineEdit>(page, "search");
        // One spy serves two loads in turn: the first wait takes the one started by Return, the
        // second the one started by the view button.
        QSignalSpy loaded(page, &JobsScreen::loaded);
        QTest::keyClicks(search, QStringLiteral("35 "));
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(loaded.wait(5000));
        QTest::mouseClick(find<QPushButton>(page, "view"), Qt::LeftButton);
        QVERIFY(loaded.wait(5000));
        // The search survives the change of view, and the space typed after 35 is sent as it was
        // typed.
        QCOMPARE(lastBody("jobs/list"), std::string(R"({"view":"closed","q":"35 "})"));
        QCOMPARE(find<QPushButton>(page, "view")->text(), QStringLiteral("Open jobs"));
        // The chips and the button still exist in this view; they are hidden, which is why
        // visibility is checked and not their absence.
        QVERIFY(!find<tools::ChipRow>(page, "chips")->isVisible());
        QVERIFY(!find<QPushButton>(page, "new")->isVisible());
        // The fake server gives the same jobs for the closed view, so there is a card to click.
        QTest::mouseClick(page->cards()[0], Qt::LeftButton);
        // Gives a popup the chance to appear; without this the check below could pass merely by
        // being too early.
        QCoreApplication::processEvents();
        QVERIFY(!popup(page, "actions"));
    }

    // The question comes up only with a phone number and in Ghana. In the other rows the move is
    // sent at once, and "notify" is true for one answer alone, "Send SMS".
    void movesAskBeforeTheReadyText_data() {
        QTest::addColumn<QString>("country");
        QTest::addColumn<bool>("phone");
        QTest::addColumn<int>("answer");  // 0 no question, 1 Send SMS, 2 No SMS, 3 dismissed
        QTest::addColumn<QString>("body");
        QTest::newRow("send the text")
            << "GH" << true << 1 << R"({"status":"ready","notify":true})";
        QTest::newRow("no text") << "GH" << true << 2 << R"({"status":"ready","notify":false})";
        QTest::newRow("question dismissed")
            << "GH" << true << 3 << R"({"status":"ready","notify":false})";
        QTest::newRow("no phone") << "GH" << false << 0 << R"({"status":"ready","notify":false})";
        QTest::newRow("outside Ghana")
            << "NG" << true << 0 << R"({"status":"ready","notify":false})";
    }
    // One job is moved to ready, the question is answered as the row says, and then the request
    // body and the reload of the list are checked.
    void movesAskBeforeTheReadyText() {
        QFETCH(QString, country);
        QFETCH(bool, phone);
        QFETCH(int, answer);
        QFETCH(QString, body);
        signedIn(country.toLatin1().constData());
        auto* page = open<JobsScreen>(
            "jobs", jobsSetup(),
            Json::object(
                {{"jobs", Json::array({job("1", "received", 40, phone ? "024" : nullptr)})}}));
        QVERIFY(page);
        // The reply speaks of a text only in the row where one was asked for, as the snack at the
        // end repeats the server's words.
        Json reply = Json::object();
        if (answer == 1)
            reply["sms"] = "SMS sent to 024";
        m_fx->server.on(apiPath("jobs/1/status"), HttpReply::data(reply));
        // Loads so far, so that the reload after the move can be awaited as one more than this.
        const int lists = m_fx->server.count(apiPath("jobs/list"));
        clickAction(page, page->cards()[0], QStringLiteral("Move to: Ready"));
        // With answer 0 this block is skipped; a question that came up all the same would hold the
        // request back and make the wait for it fail.
        if (answer) {
            ui::Popup* question = nullptr;
            // The whole expression is tried again on each pass, assignment included. The action
            // popup may still be closing, so the topmost popup is looked up anew until it is the
            // one with the right title. The empty check is there because last() needs at least one
            // entry.
            QTRY_VERIFY((question = ui::Popup::openOn(page).isEmpty()
                                        ? nullptr
                                        : ui::Popup::openOn(page).last()) &&
                        question->findChild<QLabel*>(QStringLiteral("ui-dialog-title")) &&
                        question->findChild<QLabel*>(QStringLiteral("ui-dialog-title"))->text() ==
                            QLatin1String("Mark as ready"));
            QVERIFY(question->findChildren<QLabel*>().size() >= 2);
            // The text is looked for among the popup's labels, so the test does not depend on
            // where in the dialog it stands.
            bool asked = false;
            for (QLabel* l : question->findChildren<QLabel*>())
                asked |= l->text() ==
                         QStringLiteral("Text Ama that their Phone is ready (balance GH₵40.00)?");
            QVERIFY(asked);
            // Closing the question does not call off the move: the job still becomes ready, with
            // "notify" false, just as after "No SMS".
            if (answer == 3) {
                question->dismiss();
            } else {
                for (QPushButton* b : question->findChildren<QPushButton*>()) {
                    if (b->text() ==
                        (answer == 1 ? QLatin1String("Send SMS") : QLatin1String("No SMS")))
                        QTest::mouseClick(b, Qt::LeftButton);
                }
            }
        }
        QVERIFY(m_fx->server.waitForRequests(apiPath("jobs/1/status"), 1));
        QCOMPARE(QString::fromStdString(lastBody("jobs/1/status")), body);
        // A move that worked loads the list again, so the card shows what the server now has.
        QVERIFY(m_fx->server.waitForRequests(apiPath("jobs/list"), lists + 1));
        if (answer == 1)
            QTRY_COMPARE(snackText(page), QStringLiteral("SMS sent to 024"));
    }

    // With money owed, collecting goes through the payment dialog first and the checkout is sent
    // when that is confirmed.
    void collectingBillsTheBalance() {
        signedIn();
        auto* page = open<JobsScreen>(
            "jobs", jobsSetup(), Json::object({{"jobs", Json::array({job("1", "ready", 40)})}}));
        QVERIFY(page);
        // The invoice number of this reply is what the snack shows at the end.
        m_fx->server.on(apiPath("jobs/1/checkout"),
                        HttpReply::data(Json::object({{"sale", {{"invoice_number", "INV-3"}}}})));
        // The entry's own text carries the balance, so the click also checks that 40 is written as
        // GH₵40.00.
        clickAction(page, page->cards()[0], QStringLiteral("Collected: bill GH₵40.00"));
        QTRY_VERIFY(popup(page, "askPayment"));
        ui::Popup* ask = popup(page, "askPayment");
        QCOMPARE(ask->findChild<QLabel*>(QStringLiteral("ui-dialog-title"))->text(),
                 QStringLiteral("Collect · J-1"));
        QCOMPARE(find<QPushButton>(ask, "confirm")->text(), QStringLiteral("Collect and bill"));
        QTest::mouseClick(find<QPushButton>(ask, "confirm"), Qt::LeftButton);
        QVERIFY(m_fx->server.waitForRequests(apiPath("jobs/1/checkout"), 1));
        // Nothing was typed in the dialog, so the amount is the whole balance, sent as 40.0, and
        // the mode is the one listed, "m1".
        QCOMPARE(lastBody("jobs/1/checkout"),
                 std::string(R"({"payments":[{"mode_xid":"m1","amount":40.0}]})"));
        QTRY_COMPARE(snackText(page), QStringLiteral("Collected. Sale INV-3 saved."));
    }

    // Nothing owed: checked out at once, no payment asked; a reply without a sale still says
    // so, with nothing between the words.
    void collectingWithNothingOwedAsksNothing() {
        signedIn();
        auto* page = open<JobsScreen>(
            "jobs", jobsSetup(), Json::object({{"jobs", Json::array({job("1", "ready", 0)})}}));
        QVERIFY(page);
        m_fx->server.on(apiPath("jobs/1/checkout"), HttpReply::data(Json::object()));
        const int lists = m_fx->server.count(apiPath("jobs/list"));
        clickAction(page, page->cards()[0], QStringLiteral("Collected: bill GH₵0.00"));
        // The request is awaited first: once it is out, the page has passed the point where it
        // would have asked, and the check for a missing dialog means something.
        QVERIFY(m_fx->server.waitForRequests(apiPath("jobs/1/checkout"), 1));
        QVERIFY(!popup(page, "askPayment"));
        // The list of payments is sent empty, not left out.
        QCOMPARE(lastBody("jobs/1/checkout"), std::string(R"({"payments":[]})"));
        QTRY_COMPARE(snackText(page), QStringLiteral("Collected. Sale  saved."));
        // The job has left the open list, so a collection without payment reloads it as well.
        QVERIFY(m_fx->server.waitForRequests(apiPath("jobs/list"), lists + 1));
    }

    // A move or a collection the server refuses, or that finds no connection, shows why and
    // leaves the job as it was: no reload, the same status.
    void failedMovesAndCollectionsChangeNothing_data() {
        // The columns are the action to click, the path it calls, the status the server answers
        // with and the snack that is expected.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("move refused") << "Move to: Working on it"
                                      << "jobs/1/status" << 422 << "This job is closed.";
        // A 503 is shown as a missing connection, with the page's own words and not the server's.
        QTest::newRow("move offline")
            << "Cancel job"
            << "jobs/1/status" << 503 << "Needs internet. Check the connection and try again.";
        QTest::newRow("collection refused") << "Collected: bill GH₵0.00"
                                            << "jobs/1/checkout" << 422 << "Already collected.";
    }
    void failedMovesAndCollectionsChangeNothing() {
        QFETCH(QString, entry);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, message);
        signedIn();
        auto* page = open<JobsScreen>(
            "jobs", jobsSetup(), Json::object({{"jobs", Json::array({job("1", "ready", 0)})}}));
        QVERIFY(page);
        const std::string where = path.toStdString();
        // For a refusal the server sends the very message the row expects. For 503 it sends
        // "Down", so the test would fail if the page showed the server's text.
        m_fx->server.on(apiPath(where),
                        HttpReply::error(status, status >= 500 ? "Down" : message.toStdString()));
        // Taken before the click, as the test ends by checking that this number has not grown.
        const int lists = m_fx->server.count(apiPath("jobs/list"));
        clickAction(page, page->cards()[0], entry);
        QVERIFY(m_fx->server.waitForRequests(apiPath(where), 1));
        QTRY_COMPARE(snackText(page), message);
        // Comes before the count below: that a reload did not happen can only be told once things
        // have settled.
        QVERIFY(support::quiet());
        QCOMPARE(m_fx->server.count(apiPath("jobs/list")), lists);
        QCOMPARE(page->cards().size(), 1);
        // The pill still shows the status the job was loaded with, so the page has not moved it
        // ahead of the server's answer.
        QCOMPARE(page->findChildren<tools::Pill*>().value(0)->text(), QStringLiteral("Ready"));
    }

    // Fills the new job form step by step: parts from the picker, a save without the needed
    // fields, a save with an amount that does not read, and at last one that is sent.
    void newJobWithPartsFromStock() {
        signedIn();
        auto* page = open<JobsScreen>("jobs", jobsSetup(), Json::object({{"jobs", Json::array()}}));
        QVERIFY(page);
        // "Glue" comes without a stock figure, so the picker also has to cope with a product that
        // lacks one.
        m_fx->server.on(
            apiPath("jobs/products"),
            HttpReply::data(Json::object(
                {{"products",
                  Json::array(
                      {Json::object(
                           {{"xid", "pr1"}, {"name", "Screen"}, {"price", 150}, {"stock", 4}}),
                       Json::object({{"xid", "pr2"}, {"name", "Glue"}, {"price", 2.5}})})}})));
        m_fx->server.on(apiPath("jobs/save"),
                        HttpReply::data(Json::object({{"job", {{"number", "J-9"}}}})));
        QTest::mouseClick(find<QPushButton>(page, "new"), Qt::LeftButton);
        QTRY_VERIFY(popup(page, "jobForm"));
        ui::Popup* form = popup(page, "jobForm");
        QCOMPARE(find<QLabel>(form, "formTitle")->text(), QStringLiteral("New job"));
        // The box is offered for a new job; the form for an existing job has none.
        QVERIFY(find<QCheckBox>(form, "sendSms"));

        // The same product picked twice gives two lines of one each.
        for (int i = 0; i < 2; ++i) {
            // The picker is opened and closed once for each part.
            QTest::mouseClick(find<QPushButton>(form, "addPart"), Qt::LeftButton);
            QTRY_VERIFY(popup(page, "partPicker"));
            // The picker shows before its products have arrived, so the number of buttons is
            // waited for.
            QTRY_COMPARE(popup(page, "partPicker")
                             ->findChildren<QPushButton*>(QStringLiteral("product"))
                             .size(),
                         2);
            QPushButton* screen = popup(page, "partPicker")
                                      ->findChildren<QPushButton*>(QStringLiteral("product"))
                                      .first();
            QCOMPARE(screen->text(), QStringLiteral("Screen\nGH₵150.00 · 4 in stock"));
            QTest::mouseClick(screen, Qt::LeftButton);
            // Must be gone before the next round, which would otherwise find the old picker and
            // click in it.
            QTRY_VERIFY(!popup(page, "partPicker"));
        }
        // On opening, the picker asks with an empty search, which brings the whole list.
        QCOMPARE(lastBody("jobs/products"), std::string(R"({"q":""})"));
        QTRY_COMPARE(form->findChildren<QLabel*>(QStringLiteral("partText")).size(), 2);
        // A picked part starts with a quantity of one and the product's price.
        QCOMPARE(form->findChildren<QLabel*>(QStringLiteral("partText")).first()->text(),
                 QStringLiteral("Screen\n1.0 × GH₵150.00"));

        // Nothing without a customer and an item.
        QTest::mouseClick(find<QPushButton>(form, "save"), Qt::LeftButton);
        QTRY_COMPARE(snackText(page), QStringLiteral("Enter the customer and the item."));
        // The snack above shows that the save was handled, so a count of 0 here means it was
        // stopped and not merely late.
        QCOMPARE(m_fx->server.count(apiPath("jobs/save")), 0);

        // The spaces around the name are there to be trimmed: the body below has "Kofi".
        QTest::keyClicks(find<QLineEdit>(form, "customerName"), QStringLiteral(" Kofi "));
        QTest::keyClicks(find<QLineEdit>(form, "item"), QStringLiteral("Laptop"));
        // The comma is read as a thousands separator, so 1,250.50 is sent as 1250.5.
        QTest::keyClicks(find<QLineEdit>(form, "estimate"), QStringLiteral("1,250.50"));
        // Not a number on purpose, for the refused save below.
        QTest::keyClicks(find<QLineEdit>(form, "labour"), QStringLiteral("abc"));
        QTest::keyClicks(find<QLineEdit>(form, "deposit"), QStringLiteral("0"));
        // With one staff member in the setup, index 1 is "s1"; the entry before it stands for
        // nobody.
        find<QComboBox>(form, "assignedTo")->setCurrentIndex(1);
        find<QCheckBox>(form, "urgent")->setChecked(true);
        // An amount that does not read is named, and nothing is sent until it reads.
        QTest::mouseClick(find<QPushButton>(form, "save"), Qt::LeftButton);
        QTRY_COMPARE(snackText(page),
                     QStringLiteral("Labour / service: enter a number, like 12 or 12.5."));
        QCOMPARE(m_fx->server.count(apiPath("jobs/save")), 0);
        // An empty amount is allowed and is sent as 0.0.
        find<QLineEdit>(form, "labour")->clear();
        QTest::mouseClick(find<QPushButton>(form, "save"), Qt::LeftButton);
        QVERIFY(m_fx->server.waitForRequests(apiPath("jobs/save"), 1));
        // The comparison is of text, so the order of the keys counts as well. Phone, identifier,
        // due date and notes were left empty and are missing from the body, and a deposit of zero
        // brings no payment mode with it.
        QCOMPARE(
            lastBody("jobs/save"),
            std::string(
                R"({"customer_name":"Kofi","item":"Laptop","details":{},"assigned_xid":"s1",)"
                R"("priority":"urgent","estimate":1250.5,"labour":0.0,"parts":[)"
                R"({"product_xid":"pr1","qty":1.0,"price":150.0},{"product_xid":"pr1","qty":1.0,"price":150.0}],)"
                R"("deposit":0.0,"send_sms":false})"));
        QTRY_COMPARE(snackText(page), QStringLiteral("Saved J-9"));
        // A saved job closes its form; the next test shows that a refused one does not.
        QTRY_VERIFY(!popup(page, "jobForm"));
    }

    // Opens a job with odd or unlisted values and saves it untouched, to see that the form does
    // not lose or change them on the way back.
    void editingKeepsWhatTheJobHad() {
        signedIn();
        Json edited = job("5", "in_progress", 0, "0245550000");
        // The estimate is a decimal and the labour a whole number, and the form shows them as they
        // came, "150.0" and "150". Both are sent as 150.0.
        edited["estimate"] = 150.0;
        edited["labour"] = 150;
        edited["deposit"] = 20;
        edited["deposit_mode_xid"] = "m1";
        // Details that are not a map cannot be edited as one, and an empty map is sent in their
        // place.
        edited["details"] = "not a map";
        edited["notes"] = "left charger";
        // No staff member has this xid, yet it has to come back unchanged and not turn into
        // nobody.
        edited["assigned_xid"] = "gone";
        // The time is cut off: the button and the body both have 2026-12-24 alone.
        edited["due_at"] = "2026-12-24T17:00:00";
        // Of a part, only the product, quantity and price are sent back; its name and cost are
        // not. Quantity and price pass through no field, so 2 and 30 stay whole numbers, unlike
        // the 150.0 of the labour.
        edited["parts"] = Json::array({Json::object(
            {{"product_xid", "pr7"}, {"name", "Fan"}, {"qty", 2}, {"price", 30}, {"cost", 12}})});
        auto* page =
            open<JobsScreen>("jobs", jobsSetup(), Json::object({{"jobs", Json::array({edited})}}));
        QVERIFY(page);
        // The refusal is what lets the test look at the form after saving.
        m_fx->server.on(apiPath("jobs/save"), HttpReply::error(422, "Job is locked."));
        clickAction(page, page->cards()[0], QStringLiteral("Edit, labour and parts"));
        QTRY_VERIFY(popup(page, "jobForm"));
        ui::Popup* form = popup(page, "jobForm");
        QCOMPARE(find<QLabel>(form, "formTitle")->text(), QStringLiteral("J-5"));
        // Without the box "send_sms" is still part of the body, as false.
        QVERIFY(!find<QCheckBox>(form, "sendSms"));
        QCOMPARE(find<QLineEdit>(form, "estimate")->text(), QStringLiteral("150.0"));
        QCOMPARE(find<QLineEdit>(form, "labour")->text(), QStringLiteral("150"));
        QCOMPARE(find<QPushButton>(form, "due")->text(), QStringLiteral("Ready by 2026-12-24"));
        QTest::mouseClick(find<QPushButton>(form, "save"), Qt::LeftButton);
        QVERIFY(m_fx->server.waitForRequests(apiPath("jobs/save"), 1));
        QCOMPARE(
            lastBody("jobs/save"),
            std::string(
                R"({"xid":"5","customer_name":"Ama","customer_phone":"0245550000","item":"Phone",)"
                R"("identifier":"IMEI 35","details":{},"assigned_xid":"gone","priority":"normal",)"
                R"("estimate":150.0,"labour":150.0,"parts":[{"product_xid":"pr7","qty":2,"price":30}],)"
                R"("deposit":20.0,"deposit_mode_xid":"m1","due_at":"2026-12-24","notes":"left charger","send_sms":false})"));
        // A refused save keeps the form open with everything typed, ready to try again.
        QTRY_COMPARE(snackText(page), QStringLiteral("Job is locked."));
        QVERIFY(popup(page, "jobForm"));
        // The button is off while a save is running and has to come back after a refusal, hence
        // the wait.
        QTRY_VERIFY(find<QPushButton>(form, "save")->isEnabled());
    }

    // What the form shows of an amount is what it sends back; an amount it cannot show goes
    // back as it came unless something is typed over it.
    void editedAmountsShowWhatTheySend_data() {
        // "value" and "sent" are JSON text, so an inner pair of quotes makes a string of it:
        // "150.00" in quotes is text, 80 without them a number.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");  // JSON, as the server sent it
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed");  // "-": left as it started
        QTest::addColumn<QString>("sent");   // JSON
        QTest::addColumn<QString>("mode");   // deposit_mode_xid sent, "-" for none
        // Text that reads as a number is shown as it was written but sent as a number, so "150.00"
        // becomes 150.0.
        QTest::newRow("estimate as text") << "estimate"
                                          << R"("150.00")"
                                          << "150.00"
                                          << "-"
                                          << "150.0"
                                          << "-";
        // The outer spaces go, the comma stays on screen, and 1250.5 is sent. As the deposit is
        // above zero, its payment mode goes along.
        QTest::newRow("deposit as text with a comma") << "deposit"
                                                      << R"(" 1,250.50 ")"
                                                      << "1,250.50"
                                                      << "-"
                                                      << "1250.5"
                                                      << "m1";
        // A zero deposit shows as an empty field and is sent as 0.0. The mode is dropped, although
        // the job has one.
        QTest::newRow("deposit as text, zero") << "deposit"
                                               << R"("0.00")"
                                               << ""
                                               << "-"
                                               << "0.0"
                                               << "-";
        QTest::newRow("labour as a number") << "labour"
                                            << "80"
                                            << "80"
                                            << "-"
                                            << "80.0"
                                            << "-";
        // The field is empty because the words cannot be shown as an amount. Left alone, it must
        // not turn them into 0.
        QTest::newRow("estimate as words: kept") << "estimate"
                                                 << R"("ask first")"
                                                 << ""
                                                 << "-"
                                                 << R"("ask first")"
                                                 << "-";
        // Typing takes the place of the kept value, and 90 is sent as 90.0.
        QTest::newRow("estimate as words, typed over") << "estimate"
                                                       << R"("ask first")"
                                                       << ""
                                                       << "90"
                                                       << "90.0"
                                                       << "-";
        // A deposit that does not read is not the same as none, so the payment mode is kept with
        // it.
        QTest::newRow("deposit as words: kept with its mode") << "deposit"
                                                              << R"("paid at the shop")"
                                                              << ""
                                                              << "-"
                                                              << R"("paid at the shop")"
                                                              << "m1";
        // A kept value need not be text: a whole object goes back the same way.
        QTest::newRow("estimate as a map: kept") << "estimate"
                                                 << R"({"from":100})"
                                                 << ""
                                                 << "-"
                                                 << R"({"from":100})"
                                                 << "-";
    }
    void editedAmountsShowWhatTheySend() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(QString, mode);
        signedIn();
        Json edited = job("5", "in_progress");
        // Set for each row, so that a "-" in the mode column shows the form left the mode out, not
        // that the job had none. In the estimate and labour rows the deposit is the 0 from job().
        edited["deposit_mode_xid"] = "m1";
        edited[field.toStdString()] = Json::parse(value.toStdString());
        auto* page =
            open<JobsScreen>("jobs", jobsSetup(), Json::object({{"jobs", Json::array({edited})}}));
        QVERIFY(page);
        m_fx->server.on(apiPath("jobs/save"),
                        HttpReply::data(Json::object({{"job", {{"number", "J-5"}}}})));
        clickAction(page, page->cards()[0], QStringLiteral("Edit, labour and parts"));
        QTRY_VERIFY(popup(page, "jobForm"));
        ui::Popup* form = popup(page, "jobForm");
        // The name in the table serves twice, as the key in the JSON and as the object name of the
        // field.
        auto* edit = find<QLineEdit>(form, field.toLatin1().constData());
        QCOMPARE(edit->text(), shown);
        // The dash stands for leaving the field alone, which differs from clearing it: a cleared
        // amount is sent as zero.
        if (typed != QLatin1String("-")) {
            edit->clear();
            QTest::keyClicks(edit, typed);
        }
        QTest::mouseClick(find<QPushButton>(form, "save"), Qt::LeftButton);
        QVERIFY(m_fx->server.waitForRequests(apiPath("jobs/save"), 1));
        const Json body = Json::parse(lastBody("jobs/save"));
        // Compared as dumped text, so 150.0 as a number and "150.0" as a string do not pass for
        // each other.
        QCOMPARE(QString::fromStdString(body[field.toStdString()].dump()), sent);
        // A missing mode is turned into the table's dash. The check comes before the read, because
        // a constant object cannot add the key it lacks.
        QCOMPARE(body.contains("deposit_mode_xid")
                     ? QString::fromStdString(body["deposit_mode_xid"].get<std::string>())
                     : QStringLiteral("-"),
                 mode);
    }

    // A staff member or payment mode the setup does not list shows as an entry of its own and
    // goes back as it was, until another is chosen.
    void choicesNotInTheSetupShowAsThemselves() {
        signedIn();
        Json edited = job("5", "in_progress");
        // The job brings a name for its staff member but none for its payment mode, so one entry
        // reads "Yaw (not in the list)" and the other just "Not in the list".
        edited["assigned_xid"] = "s9";
        edited["assigned"] = "Yaw";
        // The mode is sent only along with a deposit; with zero here it could not be checked.
        edited["deposit"] = 20;
        edited["deposit_mode_xid"] = "m7";
        auto* page =
            open<JobsScreen>("jobs", jobsSetup(), Json::object({{"jobs", Json::array({edited})}}));
        QVERIFY(page);
        // Refusing the save keeps the form open for a second one with other choices.
        m_fx->server.on(apiPath("jobs/save"), HttpReply::error(422, "Job is locked."));
        clickAction(page, page->cards()[0], QStringLiteral("Edit, labour and parts"));
        QTRY_VERIFY(popup(page, "jobForm"));
        ui::Popup* form = popup(page, "jobForm");
        auto* staff = find<QComboBox>(form, "assignedTo");
        auto* mode = find<QComboBox>(form, "depositMode");
        QCOMPARE(staff->currentText(), QStringLiteral("Yaw (not in the list)"));
        QCOMPARE(mode->currentText(), QStringLiteral("Not in the list"));
        auto* save = find<QPushButton>(form, "save");
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(m_fx->server.waitForRequests(apiPath("jobs/save"), 1));
        Json body = Json::parse(lastBody("jobs/save"));
        QCOMPARE(body["assigned_xid"].dump(), std::string(R"("s9")"));
        QCOMPARE(body["deposit_mode_xid"].dump(), std::string(R"("m7")"));

        // Chosen otherwise: nobody, and the listed mode.
        QTRY_VERIFY(save->isEnabled());
        // Chosen by the text shown and not by position, since the extra entries for unlisted
        // values shift the positions.
        staff->setCurrentIndex(staff->findText(QStringLiteral("Nobody yet")));
        mode->setCurrentIndex(mode->findText(QStringLiteral("Cash")));
        QTest::mouseClick(save, Qt::LeftButton);
        // The number is the total for the path, so 2 waits for the second save; with 1 the body
        // read next could still be that of the first.
        QVERIFY(m_fx->server.waitForRequests(apiPath("jobs/save"), 2));
        body = Json::parse(lastBody("jobs/save"));
        // Nobody is expressed by leaving the key out, not by an empty value.
        QVERIFY(!body.contains("assigned_xid"));
        QCOMPARE(body["deposit_mode_xid"].dump(), std::string(R"("m1")"));
    }

    // A new job's form scrolled by a stroke that lands on "Paid by" or "Assigned to", with the
    // mouse or a finger: the form scrolls, no list opens, and the job goes with what they
    // showed, the keys still in the field that had them. A tap on one opens its list.
    // (The form is shown at its end, where the two drop-downs are, and scrolled back.)
    void aStrokeOverADropDownScrollsTheFormAndChangesNothing_data() {
        // Each drop-down is tried with both ways of stroking, as mouse and touch reach the widgets
        // by different events.
        QTest::addColumn<QString>("dropDown");
        QTest::addColumn<bool>("finger");
        QTest::newRow("paid by") << "depositMode" << false;
        QTest::newRow("assigned to") << "assignedTo" << false;
        QTest::newRow("paid by, finger") << "depositMode" << true;
        QTest::newRow("assigned to, finger") << "assignedTo" << true;
    }

    // The checks after the stroke compare the drop-down, the focus and the scroll position with
    // their state before it. The tap and the save come afterwards, to show that the drop-down
    // still works and that nothing wrong reaches the server.
    void aStrokeOverADropDownScrollsTheFormAndChangesNothing() {
        QFETCH(QString, dropDown);
        QFETCH(bool, finger);
        signedIn();
        Json setup = jobsSetup();
        // A second mode gives the drop-down something to change to; with a single one, a choice
        // altered by the stroke could go unnoticed.
        setup["payment_modes"].push_back(Json::object({{"xid", "m2"}, {"name", "Mobile money"}}));
        auto* page = open<JobsScreen>("jobs", setup, Json::object({{"jobs", Json::array()}}));
        QVERIFY(page);
        m_fx->server.on(apiPath("jobs/save"),
                        HttpReply::data(Json::object({{"job", {{"number", "J-9"}}}})));
        QTest::mouseClick(find<QPushButton>(page, "new"), Qt::LeftButton);
        QTRY_VERIFY(popup(page, "jobForm"));
        ui::Popup* form = popup(page, "jobForm");
        QTest::keyClicks(find<QLineEdit>(form, "customerName"), QStringLiteral("Kofi"));
        QTest::keyClicks(find<QLineEdit>(form, "item"), QStringLiteral("Laptop"));
        auto* deposit = find<QLineEdit>(form, "deposit");
        // The deposit is there so that the payment mode will be part of the body checked at the
        // end.
        QTest::keyClicks(deposit, QStringLiteral("10"));
        // The field that must still have the keys after the stroke.
        deposit->setFocus();
        auto* box = find<QComboBox>(form, dropDown.toLatin1().constData());
        QVERIFY(box);
        // Climbs from the drop-down through its parents to the nearest scroll area, which is the
        // one the stroke has to move.
        QScrollArea* area = nullptr;
        for (QWidget* p = box->parentWidget(); p && !area; p = p->parentWidget())
            area = qobject_cast<QScrollArea*>(p);
        QVERIFY(area);
        QScrollBar* bar = area->verticalScrollBar();
        // The range is known only after the form has been laid out. With a maximum of 0 there
        // would be nothing to scroll, and the stroke would prove nothing.
        QTRY_VERIFY(bar->maximum() > 0);
        // The form at its end, where the drop-downs show.
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        // Makes sure the middle of the drop-down can really be hit. If it were out of view or
        // covered, the stroke would land elsewhere and the test could pass for the wrong reason.
        QVERIFY(area->viewport()->childAt(box->mapTo(area->viewport(), box->rect().center())) ==
                box);
        const int index = box->currentIndex();
        const QString shown = box->currentText();

        const int before = bar->value();
        QVERIFY2(strokeFrom(box, area, finger), "the form did not follow the stroke");
        QCoreApplication::processEvents();
        QVERIFY(bar->value() < before);
        // The drop-down's list is its view, so a hidden view means that no list has opened.
        QVERIFY(!box->view()->isVisible());
        QCOMPARE(box->currentIndex(), index);
        // Asks the application and not the field, so that focus taken by any other widget shows as
        // well.
        QCOMPARE(QApplication::focusWidget(), deposit);

        QCOMPARE(box->currentText(), shown);

        // Still, a tap on it opens its list, and the keys go to it.
        QTRY_COMPARE(QScroller::scroller(area->viewport())->state(), QScroller::Inactive);
        // The scrolling has come to rest by now. While it still ran it could move the bar again
        // after this line, and the tap would miss the drop-down.
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        QWindow* window = box->window()->windowHandle();
        // Sent to the window like the stroke, so that the tap takes the same way through whatever
        // handles scrolling.
        QTest::mouseClick(window, Qt::LeftButton, {},
                          box->mapTo(box->window(), box->rect().center()));
        QTRY_VERIFY(box->view()->isVisible());
        // Closes the list without choosing, so the index must be the one from before.
        box->hidePopup();
        QTRY_VERIFY(!box->view()->isVisible());
        QVERIFY(box->hasFocus());
        QCOMPARE(box->currentIndex(), index);

        QTest::mouseClick(find<QPushButton>(form, "save"), Qt::LeftButton);
        QVERIFY(m_fx->server.waitForRequests(apiPath("jobs/save"), 1));
        const Json body = Json::parse(lastBody("jobs/save"));
        // The default of null makes a missing key fail the comparison, and the whole body is then
        // printed. "m1" is the first mode, the one shown from the start.
        QVERIFY2(body.value("deposit_mode_xid", Json()) == Json("m1"), body.dump().c_str());
        QVERIFY2(!body.contains("assigned_xid"), body.dump().c_str());
    }

    // The three members cover a debt with a running-out term, no visit limit, and an ended
    // membership.
    void membersListFiltersAndCheckIn() {
        signedIn();
        Json list = Json::object({{"members", Json::array({memberRecord("1", "expiring", 40),
                                                           memberRecord("2", "active", 0, false),
                                                           memberRecord("3", "ended")})},
                                  {"stats", Json::object({{"expiring", 2}, {"owing", 0}})}});
        auto* page = open<MembersScreen>("memberships", membersSetup(), list);
        QVERIFY(page);
        QCOMPARE(lastBody("memberships/list"), std::string(R"({"filter":"all"})"));
        QList<tools::Pill*> pills = page->findChildren<tools::Pill*>();
        QCOMPARE(pills.size(), 3);
        // The pill of an expiring member shows the days left, 3 in memberRecord(), and its colour
        // follows the state.
        QCOMPARE(pills[0]->text(), QStringLiteral("3 days"));
        QCOMPARE(pills[0]->color(), ui::kToolOrange);
        QCOMPARE(pills[2]->color(), ui::kToolRed);
        QCOMPARE(page->cards()[0]->findChild<QLabel*>(QStringLiteral("cardSubtitle"))->text(),
                 QStringLiteral("Gold · ends 2026-12-31 · owes GH₵40.00"));
        // Without a balance the part about owing is left out, not shown as zero.
        QCOMPARE(page->cards()[1]->findChild<QLabel*>(QStringLiteral("cardSubtitle"))->text(),
                 QStringLiteral("Gold · ends 2026-12-31"));
        QList<bool> alerts;
        for (QLabel* l : page->findChildren<QLabel*>(QStringLiteral("statValue")))
            alerts << l->property("alert").toBool();
        // The second tile is marked for the 2 members about to expire. The money owed is 0 here
        // and so raises no alert.
        QCOMPARE(alerts, (QList<bool>{false, true, false, false, false}));

        // The chosen chip, tapped again, loads again.
        QSignalSpy loaded(page, &MembersScreen::loaded);
        QTest::mouseClick(find<tools::ChipRow>(page, "chips")->chip(QStringLiteral("expiring")),
                          Qt::LeftButton);
        QVERIFY(loaded.wait(5000));
        QCOMPARE(lastBody("memberships/list"), std::string(R"({"filter":"expiring"})"));
        // The count and the emptied spy mark the point from which the second tap has to cause a
        // load of its own.
        const int lists = m_fx->server.count(apiPath("memberships/list"));
        loaded.clear();
        QTest::mouseClick(find<tools::ChipRow>(page, "chips")->chip(QStringLiteral("expiring")),
                          Qt::LeftButton);
        QVERIFY(m_fx->server.waitForRequests(apiPath("memberships/list"), lists + 1));
        // The list may already have loaded while the request was awaited.
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 5000);

        // Check-in from the card's own button; the visits part only with a limit.
        m_fx->server.on(apiPath("memberships/1/checkin"),
                        HttpReply::data(Json::object({{"member",
                                                       {{"name", "Esi"},
                                                        {"visits_used", 5},
                                                        {"visits_limit", 10},
                                                        {"days_left", 3}}}})));
        // No visits_limit in this reply, so the snack goes from the name straight to the days.
        m_fx->server.on(
            apiPath("memberships/2/checkin"),
            HttpReply::data(Json::object(
                {{"member", {{"name", "Yaw"}, {"visits_used", 5}, {"days_left", 12}}}})));
        // Not cleared but counted, so that the load after the check-in stands out from the earlier
        // one.
        const int before = loaded.count();
        QTest::mouseClick(page->cards()[0]->findChild<QToolButton*>(QStringLiteral("checkIn")),
                          Qt::LeftButton);
        // The numbers come from the reply and not from the card: the record had 4 visits used, the
        // snack says 5/10.
        QTRY_COMPARE(snackText(page), QStringLiteral("Esi checked in · 5/10 visits · 3 days left"));
        QTRY_VERIFY(loaded.count() > before);
        // The card is looked up again, since the list was loaded anew and an earlier pointer might
        // no longer be good.
        QTest::mouseClick(page->cards()[1]->findChild<QToolButton*>(QStringLiteral("checkIn")),
                          Qt::LeftButton);
        QTRY_COMPARE(snackText(page), QStringLiteral("Yaw checked in · 12 days left"));
        // The call carries no data, so both an empty body and an empty object are accepted.
        QVERIFY(m_fx->server.requests(apiPath("memberships/1/checkin"))[0].body.empty() ||
                m_fx->server.requests(apiPath("memberships/1/checkin"))[0].body == "{}");
    }

    // Compares the actions of a member who owes nothing with those of one who does, then takes
    // part of the debt.
    void balanceTakenAndActionsByBalance() {
        signedIn();
        auto* page = open<MembersScreen>(
            "memberships", membersSetup(),
            Json::object({{"members", Json::array({memberRecord("1", "active", 40),
                                                   memberRecord("2", "active", 0, false)})}}));
        QVERIFY(page);
        QTest::mouseClick(page->cards()[1], Qt::LeftButton);
        QTRY_VERIFY(popup(page, "actions"));
        // There is no entry for taking a balance, as this member owes nothing.
        QCOMPARE(actionTexts(popup(page, "actions")), (QStringList{"Check in", "Renew"}));
        // One line is left, because without a visit limit and a debt the other two have nothing to
        // say.
        QCOMPARE(find<QLabel>(popup(page, "actions"), "actionsLines")->text(),
                 QStringLiteral("Gold · 2026-12-01 to 2026-12-31"));
        popup(page, "actions")->dismiss();
        QTRY_VERIFY(!popup(page, "actions"));

        m_fx->server.on(apiPath("memberships/1/pay"), HttpReply::data(Json::object()));
        QTest::mouseClick(page->cards()[0], Qt::LeftButton);
        QTRY_VERIFY(popup(page, "actions"));
        // The record has 4 of 10 visits used and a balance of 40, which gives the two further
        // lines.
        QCOMPARE(find<QLabel>(popup(page, "actions"), "actionsLines")->text(),
                 QStringLiteral("Gold · 2026-12-01 to 2026-12-31\nVisits 4/10\nOwes GH₵40.00"));
        QTest::mouseClick(action(popup(page, "actions"), QStringLiteral("Take balance GH₵40.00")),
                          Qt::LeftButton);
        QTRY_VERIFY(popup(page, "askPayment"));
        // The dialog starts with the whole balance, but it can be lowered.
        QCOMPARE(find<QLineEdit>(popup(page, "askPayment"), "amount")->text(),
                 QStringLiteral("40.0"));
        // setText() replaces the 40.0, where typed keys would have been added to it.
        find<QLineEdit>(popup(page, "askPayment"), "amount")->setText(QStringLiteral("25"));
        QTest::mouseClick(find<QPushButton>(popup(page, "askPayment"), "confirm"), Qt::LeftButton);
        QVERIFY(m_fx->server.waitForRequests(apiPath("memberships/1/pay"), 1));
        // One payment with its mode and amount at the top level, unlike the checkout of a job,
        // which sends a list.
        QCOMPARE(lastBody("memberships/1/pay"), std::string(R"({"mode_xid":"m1","amount":25.0})"));
        QTRY_COMPARE(snackText(page), QStringLiteral("Payment saved."));
    }

    // The search goes to the server as typed; a check-in, a balance payment and a sale that
    // fail show why and leave the list as it was, without a reload; the form stays filled.
    void membersSearchAndFailedCallsChangeNothing() {
        signedIn();
        auto* page = open<MembersScreen>(
            "memberships", membersSetup(),
            Json::object({{"members", Json::array({memberRecord("1", "active", 40)})}}));
        QVERIFY(page);
        QSignalSpy loaded(page, &MembersScreen::loaded);
        auto* search = find<QLineEdit>(page, "search");
        // Two spaces count as a search and are sent as they are; "q" is left out only for an empty
        // field, as the second search shows.
        QTest::keyClicks(search, QStringLiteral("  "));
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(loaded.wait(5000));
        QCOMPARE(lastBody("memberships/list"), std::string(R"({"filter":"all","q":"  "})"));
        search->clear();
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(loaded.wait(5000));
        QCOMPARE(lastBody("memberships/list"), std::string(R"({"filter":"all"})"));

        // The check-in and the sale are refused with a reason of their own, while the payment gets
        // a 503, which the page words as a missing connection.
        m_fx->server.on(apiPath("memberships/1/checkin"),
                        HttpReply::error(422, "This membership has ended."));
        m_fx->server.on(apiPath("memberships/1/pay"), HttpReply::error(503, "Down"));
        m_fx->server.on(apiPath("memberships/sell"), HttpReply::error(422, "Plan closed."));
        // Counted after the two searches, so that their loads are not taken for a reload caused by
        // a failed call.
        const int lists = m_fx->server.count(apiPath("memberships/list"));
        // Kept to show at the end that the card still says what it said before the three failures.
        const QString subtitle =
            page->cards()[0]->findChild<QLabel*>(QStringLiteral("cardSubtitle"))->text();

        QTest::mouseClick(page->cards()[0]->findChild<QToolButton*>(QStringLiteral("checkIn")),
                          Qt::LeftButton);
        QTRY_COMPARE(snackText(page), QStringLiteral("This membership has ended."));

        clickAction(page, page->cards()[0], QStringLiteral("Take balance GH₵40.00"));
        QTRY_VERIFY(popup(page, "askPayment"));
        QTest::mouseClick(find<QPushButton>(popup(page, "askPayment"), "confirm"), Qt::LeftButton);
        QVERIFY(m_fx->server.waitForRequests(apiPath("memberships/1/pay"), 1));
        QTRY_COMPARE(snackText(page),
                     QStringLiteral("Needs internet. Check the connection and try again."));

        // clickAction() waits for a popup of this name and would take the old one if it were still
        // closing.
        QTRY_VERIFY(!popup(page, "actions"));
        clickAction(page, page->cards()[0], QStringLiteral("Renew"));
        QTRY_VERIFY(popup(page, "membershipForm"));
        ui::Popup* form = popup(page, "membershipForm");
        // Something typed by hand, to see that the refused sale leaves it in the form.
        QTest::keyClicks(find<QLineEdit>(form, "discount"), QStringLiteral("1"));
        QTest::mouseClick(find<QPushButton>(form, "save"), Qt::LeftButton);
        QVERIFY(m_fx->server.waitForRequests(apiPath("memberships/sell"), 1));
        QTRY_COMPARE(snackText(page), QStringLiteral("Plan closed."));
        // Save works again after the refusal, so the same form can be sent once more.
        QTRY_VERIFY(find<QPushButton>(form, "save")->isEnabled());
        QVERIFY(popup(page, "membershipForm"));
        QCOMPARE(find<QLineEdit>(form, "discount")->text(), QStringLiteral("1"));

        // Settled first, as a late reload would otherwise escape the count.
        QVERIFY(support::quiet());
        QCOMPARE(m_fx->server.count(apiPath("memberships/list")), lists);
        QCOMPARE(page->cards().size(), 1);
        QCOMPARE(page->cards()[0]->findChild<QLabel*>(QStringLiteral("cardSubtitle"))->text(),
                 subtitle);
    }

    // A setup call that fails leaves the defaults: the tool's own words, no payment modes and
    // no plans; the list still loads, and nothing that needs them is sent.
    void aFailedSetupLeavesTheDefaults() {
        // The page is opened by hand, because open() gives the setup call a reply that works.
        signedIn();
        m_nav = std::make_unique<ui::Navigator>();
        m_nav->resize(1000, 720);
        m_nav->setHome(new QWidget);
        m_nav->show();

        m_fx->server.on(apiPath("jobs/setup"), HttpReply::error(503, "Down"));
        m_fx->server.on(
            apiPath("jobs/list"),
            HttpReply::data(Json::object({{"jobs", Json::array({job("1", "ready", 40)})}})));
        auto* jobs = new JobsScreen;
        QSignalSpy jobsLoaded(jobs, &JobsScreen::loaded);
        m_nav->push<bool>(jobs);
        // The list arrives although the setup failed before it, so the one does not hang on the
        // other.
        QVERIFY(jobsLoaded.wait(5000));
        QCOMPARE(find<QLabel>(jobs, "pageTitle")->text(), QStringLiteral("Jobs"));
        QCOMPARE(find<QPushButton>(jobs, "new")->text(), QStringLiteral("New job"));
        QCOMPARE(jobs->cards().size(), 1);
        clickAction(jobs, jobs->cards()[0], QStringLiteral("Collected: bill GH₵40.00"));
        // With no payment mode to offer, a balance of 40 cannot be collected, and the page says so
        // without opening the dialog.
        QTRY_COMPARE(snackText(jobs),
                     QStringLiteral("Add a payment method in the back office first."));
        QVERIFY(!popup(jobs, "askPayment"));
        // Takes the jobs page away, so that the members page also lies directly on the home page.
        m_nav->pop();

        // Another kind of failure than for the jobs, a refusal in place of a lost connection, with
        // the same result: the defaults stay.
        m_fx->server.on(apiPath("memberships/setup"), HttpReply::error(422, "Not set up."));
        m_fx->server.on(apiPath("memberships/list"),
                        HttpReply::data(Json::object(
                            {{"members", Json::array({memberRecord("1", "active", 40)})}})));
        auto* members = new MembersScreen;
        QSignalSpy membersLoaded(members, &MembersScreen::loaded);
        m_nav->push<bool>(members);
        QVERIFY(membersLoaded.wait(5000));
        QCOMPARE(find<QLabel>(members, "pageTitle")->text(), QStringLiteral("Members"));
        QCOMPARE(find<QPushButton>(members, "new")->text(), QStringLiteral("New member"));
        QTest::mouseClick(find<QPushButton>(members, "new"), Qt::LeftButton);
        QTRY_COMPARE(snackText(members),
                     QStringLiteral("Add your plans in the back office first."));
        // A renewal needs a plan just as a new member does, so it opens no form either.
        clickAction(members, members->cards()[0], QStringLiteral("Renew"));
        // Waited for so that the next clickAction() does not find this popup while it closes.
        QTRY_VERIFY(!popup(members, "actions"));
        QVERIFY(!popup(members, "membershipForm"));
        clickAction(members, members->cards()[0], QStringLiteral("Take balance GH₵40.00"));
        QTRY_COMPARE(snackText(members),
                     QStringLiteral("Add a payment method in the back office first."));
        QVERIFY(!popup(members, "askPayment"));
        QVERIFY(support::quiet());
        // Counted once all is quiet: none of the refused actions may have sent anything, not even
        // late.
        QCOMPARE(m_fx->server.count(apiPath("jobs/1/checkout")), 0);
        QCOMPARE(m_fx->server.count(apiPath("memberships/1/pay")), 0);
        QCOMPARE(m_fx->server.count(apiPath("memberships/sell")), 0);
    }

    // Follows one sale through the form: the number of periods and its limits, the discount, a
    // part payment and the name.
    void planSoldWithItsTotalInCents() {
        signedIn();
        auto* page = open<MembersScreen>("memberships", membersSetup(),
                                         Json::object({{"members", Json::array()}}));
        QVERIFY(page);
        // The balance of 10.3 differs from the form's own sum, 30.00 less 20 paid, which is 10.00.
        // The snack can therefore show GH₵10.30 only by using the reply.
        m_fx->server.on(
            apiPath("memberships/sell"),
            HttpReply::data(Json::object(
                {{"member",
                  {{"name", "Abena"}, {"ends_on", "2027-03-16"}, {"balance_due", 10.3}}}})));
        QTest::mouseClick(find<QPushButton>(page, "new"), Qt::LeftButton);
        QTRY_VERIFY(popup(page, "membershipForm"));
        ui::Popup* form = popup(page, "membershipForm");
        QCOMPARE(find<QLabel>(form, "formTitle")->text(), QStringLiteral("New member"));
        auto* fewer = find<QToolButton>(form, "fewer");
        auto* more = find<QToolButton>(form, "more");
        // One period is the least that can be sold, so the button starts switched off.
        QVERIFY(!fewer->isEnabled());
        // The paid field starts with the full price of the first active plan, 10.10, written as
        // "10.1".
        QCOMPARE(find<QLineEdit>(form, "paid")->text(), QStringLiteral("10.1"));
        QTest::mouseClick(more, Qt::LeftButton);
        QTest::mouseClick(more, Qt::LeftButton);
        // 10.10 three times is 30.30 on screen and in the paid field.
        QCOMPARE(find<QLabel>(form, "total")->text(), QStringLiteral("Total GH₵30.30"));
        QCOMPARE(find<QLineEdit>(form, "paid")->text(), QStringLiteral("30.3"));
        // From 3 periods, thirty more clicks would make 33; the count stops at 24 and the button
        // goes off.
        for (int i = 0; i < 30; ++i)
            QTest::mouseClick(more, Qt::LeftButton);
        QCOMPARE(find<QLabel>(form, "periods")->text(), QStringLiteral("24"));
        QVERIFY(!more->isEnabled());
        // 24 less 21 brings the form back to 3 periods.
        for (int i = 0; i < 21; ++i)
            QTest::mouseClick(fewer, Qt::LeftButton);

        // A part payment typed, then the discount changed: the total comes back.
        find<QLineEdit>(form, "paid")->setText(QStringLiteral("5"));
        // 30.30 less 0.30 is 30.00, and this takes the place of the 5 typed before.
        QTest::keyClicks(find<QLineEdit>(form, "discount"), QStringLiteral("0.3"));
        QCOMPARE(find<QLineEdit>(form, "paid")->text(), QStringLiteral("30.0"));
        // Typed after the discount, because a change of discount would write the total over it.
        find<QLineEdit>(form, "paid")->setText(QStringLiteral("20"));

        // Saving without a name is tried once the amounts are right, so that the name is the one
        // thing missing.
        QTest::mouseClick(find<QPushButton>(form, "save"), Qt::LeftButton);
        QTRY_COMPARE(snackText(page), QStringLiteral("Enter the name."));
        QTest::keyClicks(find<QLineEdit>(form, "name"), QStringLiteral(" Abena "));
        QTest::keyClicks(find<QLineEdit>(form, "extra"), QStringLiteral("Class 3"));
        QTest::mouseClick(find<QPushButton>(form, "save"), Qt::LeftButton);
        QVERIFY(m_fx->server.waitForRequests(apiPath("memberships/sell"), 1));
        // The name is trimmed, and the payment is the 20 typed last. "send_sms" is true without a
        // click, so the box starts ticked here, unlike in the job form.
        QCOMPARE(
            lastBody("memberships/sell"),
            std::string(
                R"({"plan_xid":"p2","periods":3,"name":"Abena","extra":"Class 3","discount":0.3,)"
                R"("payments":[{"mode_xid":"m1","amount":20.0}],"send_sms":true})"));
        QTRY_COMPARE(snackText(page),
                     QStringLiteral("Abena · valid to 2027-03-16 · owes GH₵10.30"));
        QTRY_VERIFY(!popup(page, "membershipForm"));
    }

    // A renewal with three things missing at once: no texting outside Ghana, no payment modes, and
    // a plan that is no longer offered.
    void renewalsAndMissingPlansOrModes() {
        signedIn("NG");
        auto* page = open<MembersScreen>(
            "memberships", membersSetup(false),
            Json::object({{"members", Json::array({memberRecord("1", "active")})}}));
        QVERIFY(page);
        m_fx->server.on(apiPath("memberships/sell"), HttpReply::data(Json::object()));
        clickAction(page, page->cards()[0], QStringLiteral("Renew"));
        QTRY_VERIFY(popup(page, "membershipForm"));
        ui::Popup* form = popup(page, "membershipForm");
        QCOMPARE(find<QLabel>(form, "formTitle")->text(), QStringLiteral("Renew · Esi"));
        // The member's plan is no longer offered: the first offered plan it is.
        QCOMPARE(find<QComboBox>(form, "plan")->currentData().toString(), QStringLiteral("p2"));
        // The member is known already, so the form has no name field and the body carries the xid
        // in its place.
        QVERIFY(!find<QLineEdit>(form, "name"));
        // With no modes to choose from, the drop-down is not there at all.
        QVERIFY(!find<QComboBox>(form, "paidBy"));
        QVERIFY(!find<QCheckBox>(form, "sendSms"));
        // The paid field still holds the price, and money without a mode cannot be saved.
        QTest::mouseClick(find<QPushButton>(form, "save"), Qt::LeftButton);
        QTRY_COMPARE(snackText(page), QStringLiteral("Choose how they paid."));
        // With nothing paid no mode is needed, and the sale goes out with an empty list of
        // payments.
        find<QLineEdit>(form, "paid")->setText(QStringLiteral("0"));
        QTest::mouseClick(find<QPushButton>(form, "save"), Qt::LeftButton);
        QVERIFY(m_fx->server.waitForRequests(apiPath("memberships/sell"), 1));
        QCOMPARE(
            lastBody("memberships/sell"),
            std::string(
                R"({"xid":"1","plan_xid":"p2","periods":1,"discount":0.0,"payments":[],"send_sms":false})"));
        // The reply has no end date, so the text stops after "to" and its space.
        QTRY_COMPARE(snackText(page), QStringLiteral("Saved · valid to "));

        // Without an active plan nothing opens.
        m_nav.reset();
        // The first page is gone by now, so the replies registered here cannot reach it. With the
        // second argument false, no plan in the setup is active.
        auto* again = open<MembersScreen>("memberships", membersSetup(true, false),
                                          Json::object({{"members", Json::array()}}));
        QVERIFY(again);
        QTest::mouseClick(find<QPushButton>(again, "new"), Qt::LeftButton);
        QTRY_COMPARE(snackText(again), QStringLiteral("Add your plans in the back office first."));
        // Looked at after the snack has appeared, when the click has been dealt with.
        QVERIFY(!popup(again, "membershipForm"));
    }
};

// Provides main() with an application object for the widgets. The generated file below it is
// needed because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(JobsMembersTest)
#include "test_jobs_members.moc"
