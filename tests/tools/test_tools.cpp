// The business tools' shared kit, the hub and the bookings tool, driven on the real widgets
// against the fake server, which records the exact request bodies.

#include "core/clock.h"
#include "screens/tools/booking_form.h"
#include "screens/tools/tool_bookings.h"
#include "screens/tools/tool_jobs.h"
#include "screens/tools/tools_common.h"
#include "screens/tools/tools_screen.h"
#include "support/fit_checks.h"
#include "support/quiet.h"
#include "support/sync_fixture.h"
#include "tool_test_support.h"
#include "ui/chips.h"
#include "ui/kinetic.h"
#include "ui/navigator.h"
#include "ui/popup.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <memory>

using namespace tooltest;

namespace {

// Builds one record in the shape the bookings list sends. Only xid, status and balance vary; the
// other values are fixed because tests spell them out, such as the title "Check out · Ama" or the
// card text "Room 1". Changing a fixed value here means changing those texts too.
Json booking(const char* xid, const char* status, double balance = 0) {
    return Json::object({{"xid", xid},
                         {"number", "BK-1"},
                         {"customer_name", "Ama"},
                         {"customer_phone", "0241234567"},
                         {"resource", "Room 1"},
                         {"starts_at", "2026-12-16 14:00"},
                         {"ends_at", "2026-12-17 12:00"},
                         {"amount", 200},
                         {"deposit", 50},
                         {"balance", balance},
                         {"status", status}});
}

// The reply of the bookings setup call. Without modes the list of payment modes is empty, while
// without a resource the room is still listed but marked inactive, so the page has to look at the
// flag and not just at the length of the list.
Json setup(bool withModes = true, bool withResource = true, const char* unit = "night") {
    Json s = Json::object();
    s["labels"] = Json::object();
    // The order counts: a form left untouched uses the first mode, so a deposit is expected with
    // m1, and the checkout test picks index 1 to get m2.
    s["payment_modes"] = withModes ? Json::array({Json::object({{"xid", "m1"}, {"name", "Cash"}}),
                                                  Json::object({{"xid", "m2"}, {"name", "MoMo"}})})
                                   : Json::array();
    // The rate unit decides how the booking form shows its times: with "night" the buttons read as
    // dates alone, with "hour" they carry the time as well.
    s["resources"] = Json::array({Json::object({{"xid", "r1"},
                                                {"name", "Room 1"},
                                                {"rate", 100},
                                                {"rate_unit", unit},
                                                {"active", withResource}})});
    return s;
}

}  // namespace

// Qt Test runs init and cleanup around each test function, and around each row of a function that
// has a _data partner, so no test sees the widgets, server or clock of another. A test signs in
// first, registers the replies it needs, then clicks real widgets and compares both what is on
// screen and what the server received.
class ToolsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<support::SyncFixture> m_fx;
    // Declared after the fixture, so it is also destroyed before it should cleanup not have run:
    // members go in reverse order, and the pages must not outlive the server they talk to.
    std::unique_ptr<ui::Navigator> m_nav;

    // Loads the session with the given boot data, which carries the features, labels and country
    // under test. It comes before any screen is built, and a test may call it again to go on with
    // other features.
    void signedIn(const Json& boot) {
        m_fx->load(std::string("w1"), std::nullopt, Json::object({{"name", "Ama"}}), boot);
    }

    // The bookings page pushed over a home page, once its first list has arrived.
    BookingsScreen* openBookings(const Json& setupReply, const Json& bookings,
                                 const Json& stats = nullptr, int height = 720) {
        // Both replies are registered before the page exists, because the page asks for them by
        // itself once it is pushed.
        m_fx->server.on(apiPath("bookings/setup"), HttpReply::data(setupReply));
        Json list = Json::object({{"bookings", bookings}});
        // The stats key is left out altogether unless a test passes figures, which is how the
        // defaults of the figures strip get tested.
        if (!stats.is_null())
            list["stats"] = stats;
        m_fx->server.on(apiPath("bookings/list"), HttpReply::data(list));
        m_nav = std::make_unique<ui::Navigator>();
        m_nav->resize(1000, height);
        m_nav->setHome(new QWidget);
        m_nav->show();
        auto* page = new BookingsScreen;
        // The spy is attached before the push, so the first loaded signal cannot slip by between
        // pushing the page and starting to wait.
        QSignalSpy loaded(page, &BookingsScreen::loaded);
        m_nav->push<bool>(page);
        // QVERIFY returns without a value and so cannot be used in a function that returns a
        // pointer. A list that has not loaded within 5 seconds is reported as nullptr instead, and
        // callers check the page with QVERIFY before they touch it.
        if (!loaded.wait(5000))
            return nullptr;
        return page;
    }

    // The body of the latest request to a path. With no request sent it is a null value, which
    // dumps as "null", so a comparison fails with a readable text and nothing reads from an empty
    // list.
    Json lastBody(const char* path) {
        const auto sent = m_fx->server.requests(apiPath(path));
        return sent.empty() ? Json() : sent.back().json();
    }

private Q_SLOTS:
    // Runs once before the first test: the theme applies to the whole application and has to be in
    // place before widgets are built and measured.
    void initTestCase() { ui::installTheme(); }

    void init() {
        // Pins the present before anything reads it. The ranges and form dates expected below,
        // such as 2026-12-16 for today and 14:00 for the start, are counted from this moment, so
        // changing kNow changes those texts.
        Clock::setStartingAt(kNow);
        m_fx = std::make_unique<support::SyncFixture>();
    }

    void cleanup() {
        // The order matters: the pages go while the server and session still exist, then the
        // fixture, then the fixed clock. The last call handles events still queued, so they do not
        // run inside the next test.
        m_nav.reset();
        m_fx.reset();
        Clock::reset();
        QCoreApplication::processEvents();
    }

    // Text that does not read as a whole gives 0, not the part that does read: "12,5x" is neither
    // 12 nor 125.
    void numOfReadsTypedNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("thousands comma") << "2,500" << 2500.0;
        QTest::newRow("comma and decimals") << "1,250.50" << 1250.5;
        QTest::newRow("blanks around") << "  12 " << 12.0;
        QTest::newRow("letters after") << "12,5x" << 0.0;
        QTest::newRow("letters") << "abc" << 0.0;
        QTest::newRow("minus") << "-3.5" << -3.5;
        QTest::newRow("plus") << "+4" << 4.0;
        QTest::newRow("leading point") << ".5" << 0.5;
        QTest::newRow("exponent") << "1e3" << 1000.0;
        // Too large for a double, so the answer is 0 and not infinity, which would otherwise
        // travel on into sums and request bodies.
        QTest::newRow("exponent beyond a double") << "1e999" << 0.0;
        QTest::newRow("inf") << "inf" << 0.0;
        QTest::newRow("nan") << "nan" << 0.0;
        QTest::newRow("hex") << "0x10" << 0.0;
        // Blanks are trimmed at the ends but not removed inside, unlike the comma, so "1 000" does
        // not become 1000.
        QTest::newRow("blank inside") << "1 000" << 0.0;
    }
    void numOfReadsTypedNumbers() {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(tools::numOf(text), value);
    }

    // The pill of a record: a status of its own word and colour; one the page does not know
    // reads as the server wrote it, in the page's colour for the rest.
    void statusPillsReadTheirStatus_data() {
        // The page column chooses whose functions are asked, as both pages have their own words
        // and colours. The same unknown status on_hold is red among bookings and grey among jobs.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("booking pending") << "bookings"
                                         << "pending"
                                         << "Pending" << ui::kToolOrange;
        QTest::newRow("booking checked in") << "bookings"
                                            << "checked_in"
                                            << "In" << ui::kToolGreen;
        QTest::newRow("booking no-show") << "bookings"
                                         << "no_show"
                                         << "No-show" << ui::kToolRed;
        QTest::newRow("booking unknown") << "bookings"
                                         << "on_hold"
                                         << "on_hold" << ui::kToolRed;
        QTest::newRow("job waiting") << "jobs"
                                     << "waiting_parts"
                                     << "Waiting for parts" << ui::kToolPurple;
        QTest::newRow("job collected") << "jobs"
                                       << "collected"
                                       << "Collected" << ui::kToolGrey;
        QTest::newRow("job unknown") << "jobs"
                                     << "on_hold"
                                     << "on_hold" << ui::kToolGrey;
        // An empty status is treated like an unknown one: the pill gets an empty word and the
        // colour for the rest.
        QTest::newRow("job no status") << "jobs"
                                       << ""
                                       << "" << ui::kToolGrey;
    }
    void statusPillsReadTheirStatus() {
        QFETCH(QString, page);
        QFETCH(QString, status);
        QFETCH(QString, word);
        QFETCH(QColor, colour);
        // Any page text other than "bookings" is taken as jobs, so a row with a misspelt page
        // would be checked against the jobs functions.
        const bool bookings = page == QLatin1String("bookings");
        QCOMPARE(bookings ? BookingsScreen::statusWord(status) : JobsScreen::statusLabel(status),
                 word);
        QCOMPARE(bookings ? BookingsScreen::statusColor(status) : JobsScreen::statusColor(status),
                 colour);
    }

    // Values are written as JSON text because parsing keeps the kind of number: 150 is an integer
    // and prints as "150", while 150.0 is a decimal and keeps its ".0". The money text has two
    // decimals for both.
    void numberAndDateTexts_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("money");
        QTest::newRow("integer") << "150"
                                 << "150"
                                 << "GH₵150.00";
        QTest::newRow("decimal whole") << "150.0"
                                       << "150.0"
                                       << "GH₵150.00";
        QTest::newRow("decimal") << "12.5"
                                 << "12.5"
                                 << "GH₵12.50";
        QTest::newRow("missing") << "null"
                                 << "0"
                                 << "GH₵0.00";
        // A string is shown as it stands where plain text is wanted, but does not count as an
        // amount: "7" in quotes gives the money text for 0.
        QTest::newRow("text") << "\"7\""
                              << "7"
                              << "GH₵0.00";
    }
    void numberAndDateTexts() {
        QFETCH(QString, json);
        QFETCH(QString, plain);
        QFETCH(QString, money);
        signedIn(bootWith(Json::array()));
        const Json value = Json::parse(json.toStdString());
        QCOMPARE(tools::numText(value), plain);
        QCOMPARE(tools::moneyText(value), money);
    }

    // The day is taken from the date as it stands, without rounding: 23:59:59 on 31 December still
    // belongs to that day, and one second before midnight on 1 January 2027 falls back into 2026.
    void datesAtMonthAndYearEnds() {
        QCOMPARE(tools::ymd(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))),
                 QStringLiteral("2026-12-31"));
        QCOMPARE(tools::ymd(QDateTime(QDate(2024, 2, 29), QTime(0, 0))),
                 QStringLiteral("2024-02-29"));
        QCOMPARE(tools::ymd(QDateTime(QDate(2027, 1, 1), QTime(0, 0)).addSecs(-1)),
                 QStringLiteral("2026-12-31"));
        // Month, day, hour and minute are padded to two digits, so 5 March at 9:07 reads
        // 2026-03-05 09:07. Request bodies carry booking times in this same form.
        QCOMPARE(BookingForm::fmt(QDateTime(QDate(2026, 3, 5), QTime(9, 7))),
                 QStringLiteral("2026-03-05 09:07"));
    }

    void paymentStartTextAndChatNumber() {
        // The text a payment field starts with. A whole amount keeps one decimal, so 150 reads
        // "150.0"; zero, a negative amount and no amount leave the field empty, so that nobody
        // confirms a payment of nothing by accident.
        QCOMPARE(tools::amountStartText(150.0), QStringLiteral("150.0"));
        QCOMPARE(tools::amountStartText(12.5), QStringLiteral("12.5"));
        QCOMPARE(tools::amountStartText(0.0), QString());
        QCOMPARE(tools::amountStartText(-5.0), QString());
        QCOMPARE(tools::amountStartText(std::nullopt), QString());
        // A local number loses its leading 0 and gains the country code: 0241234567 becomes
        // 233241234567.
        QCOMPARE(tools::whatsAppLink(QStringLiteral("0241234567"), QStringLiteral("233")),
                 QStringLiteral("https://wa.me/233241234567"));
        // A number that already has the code is not given it twice; the plus sign and the blanks
        // are dropped.
        QCOMPARE(tools::whatsAppLink(QStringLiteral("+233 24 123 4567"), QStringLiteral("233")),
                 QStringLiteral("https://wa.me/233241234567"));
    }

    // Features and labels are JSON text that the test parses, with "null" standing for an account
    // without labels. Titles are compared as a list, so a wrong order fails just as a missing tool
    // does.
    void businessToolsFollowTheFeatures_data() {
        QTest::addColumn<QString>("features");
        QTest::addColumn<QString>("labels");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("none") << "[]"
                              << "null" << QStringList();
        QTest::newRow("one") << R"(["bookings"])"
                             << "null" << QStringList{"Bookings"};
        // The features come in reverse, yet the titles follow the fixed order of the tools: the
        // hub's order does not depend on the order in which features are listed.
        QTest::newRow("all, listed in another order")
            << R"(["credit_sales","production","property","parcels","memberships","job_cards","bookings"])"
            << "null" << QStringList{"Bookings", "Jobs",       "Members",     "Parcels",
                                     "Rent",     "Production", "Credit sales"};
        QTest::newRow("phone credit alone") << R"(["device_credit"])"
                                            << "null" << QStringList{"Phone credit"};
        // Either feature leads to one credit entry, and credit_sales decides its title even though
        // device_credit is listed first.
        QTest::newRow("both credit features give one entry")
            << R"(["device_credit","credit_sales"])"
            << "null" << QStringList{"Credit sales"};
        // A label counts when its key is present and not null: the empty text for jobs is kept,
        // the number 5 is turned into text, and the null for runs falls back to "Production". The
        // words given under parcels and property change nothing, so those tools keep "Parcels" and
        // "Rent".
        QTest::newRow("labels")
            << R"(["bookings","job_cards","memberships","parcels","property","production"])"
            << R"({"bookings":"Rooms","jobs":"","members":5,"runs":null,"parcels":"Boxes","property":"Flats"})"
            << QStringList{"Rooms", "", "5", "Parcels", "Rent", "Production"};
    }
    void businessToolsFollowTheFeatures() {
        QFETCH(QString, features);
        QFETCH(QString, labels);
        QFETCH(QStringList, titles);
        signedIn(bootWith(Json::parse(features.toStdString()), Json::parse(labels.toStdString())));
        QStringList got;
        for (const ToolEntry& e : businessTools())
            got << e.title;
        QCOMPARE(got, titles);
    }

    void hubShowsTilesOrTheEmptyText() {
        // The first hub lives in its own block so that it is gone before the second sign-in
        // replaces the features it was built from.
        signedIn(bootWith(Json::array()));
        {
            ToolsScreen empty;
            QVERIFY(find<QLabel>(&empty, "empty"));
            QCOMPARE(find<QLabel>(&empty, "empty")->text(),
                     QStringLiteral("No tools are switched on for this shop. The owner can switch "
                                    "them on in the back office under Settings > Type of "
                                    "business."));
            QVERIFY(empty.tiles().isEmpty());
        }
        signedIn(bootWith(Json::array({"bookings", "parcels", "property", "production"})));
        ui::Navigator nav;
        nav.setHome(new QWidget);
        auto* hub = new ToolsScreen;
        nav.push<bool>(hub);
        // The two widths sit on either side of the step: 700 pixels still gives two columns, and
        // one pixel more gives three. A change to the breakpoint has to move both numbers.
        nav.resize(700, 600);
        nav.show();
        QCOMPARE(hub->tiles().size(), 4);
        QCOMPARE(hub->columns(), 2);
        nav.resize(701, 600);
        // The page is already on screen at this point, so the new column count is awaited and not
        // read straight after the resize.
        QTRY_COMPARE(hub->columns(), 3);
        // A tile opens its tool as a page of its own.
        m_fx->server.on(apiPath("bookings/setup"), HttpReply::data(setup()));
        // The list reply is an empty object without a bookings key, which the page has to open
        // with just the same.
        m_fx->server.on(apiPath("bookings/list"), HttpReply::data(Json::object()));
        QTest::mouseClick(hub->tiles().first(), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<BookingsScreen*>(nav.top()));
    }

    // An account's long word for a tool ends in an ellipsis on its tile (whole in the tooltip):
    // the tiles of the grid keep one width, inside the page, at 3 columns and at 2.
    void aLongLabelKeepsTheGrid_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("3 columns") << 1280;
        QTest::newRow("2 columns") << 420;
    }
    // Only the first tile gets the long word. The second keeps its normal short title, so its
    // width serves as the measure for the others: were the long text to stretch its column, the
    // widths would differ.
    void aLongLabelKeepsTheGrid() {
        QFETCH(int, width);
        const std::string word = "Guest rooms, conference halls and the rooftop garden terrace";
        signedIn(bootWith(Json::array({"bookings", "job_cards", "memberships", "parcels"}),
                          Json::object({{"bookings", word}})));
        ui::Navigator nav;
        nav.setHome(new QWidget);
        auto* hub = new ToolsScreen;
        nav.push<bool>(hub);
        nav.resize(width, 800);
        nav.show();
        // Elision depends on the final width of the label, so the window has to be exposed before
        // the tiles are measured.
        QVERIFY(QTest::qWaitForWindowExposed(&nav));
        const auto tiles = hub->tiles();
        QCOMPARE(tiles.size(), 4);
        auto* title = find<QLabel>(tiles[0], "toolTitle");
        // The shortened text appears once the layout has given the label its width, hence the
        // waiting check. The tooltip must still hold the full word, as it is the one place left to
        // read it.
        QTRY_VERIFY(title->text().endsWith(QStringLiteral("…")));
        QCOMPARE(title->toolTip(), QString::fromStdString(word));
        for (auto* tile : tiles) {
            QCOMPARE(tile->width(), tiles[1]->width());
            // The right edge of the tile is mapped into the hub's coordinates, because the tile's
            // own position is relative to its parent and would not show an overflow of the page.
            QVERIFY(tile->mapTo(hub, QPoint(tile->width(), 0)).x() <= hub->width());
        }
        QCOMPARE(support::clippedTexts(hub), QStringList());
        support::keepShot(&nav, QStringLiteral("hub-%1").arg(width));
    }

    // A tool page's figures start where the search field and the records do, at every width:
    // the strip is inset by the page's header alone, not a second time by its own row.
    void figuresLineUpWithTheSearchField_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("1280x720") << 1280;
        QTest::newRow("420 wide") << 420;
    }
    void figuresLineUpWithTheSearchField() {
        QFETCH(int, width);
        signedIn(bootWith(Json::array({"bookings"})));
        BookingsScreen* page = openBookings(setup(), Json::array({booking("b1", "pending")}));
        QVERIFY(page);
        // The navigator passes its size on to the page through its layout, so the test waits for
        // the page's width and then lets pending layout events run. Measuring earlier would
        // compare positions from the old width.
        m_nav->resize(width, 720);
        QTRY_COMPARE(page->width(), width);
        QCoreApplication::processEvents();
        auto* strip = find<tools::StatStrip>(page, "statStrip");
        QVERIFY(strip);
        QWidget* search = find<QWidget>(page, "search");
        QVERIFY(search);
        // Gives a widget's left edge in page coordinates. The search field, the figure cards and
        // the record cards have different parents, so their own x values cannot be compared with
        // each other.
        const auto left = [page](QWidget* w) { return w->mapTo(page, QPoint(0, 0)).x(); };
        const QList<QLabel*> labels = strip->findChildren<QLabel*>(QStringLiteral("statLabel"));
        QVERIFY(!labels.isEmpty());
        QWidget* firstCard = labels.first()->parentWidget();
        // Children are not found by their position on screen, so the leftmost card is looked up by
        // its mapped edge instead of trusting the first label.
        for (QLabel* l : labels)
            if (left(l->parentWidget()) < left(firstCard))
                firstCard = l->parentWidget();
        // A strip that is already scrolled would shift its first card, and the comparison of the
        // edges below would mean nothing.
        QCOMPARE(strip->horizontalScrollBar()->value(), 0);
        QCOMPARE(left(firstCard), left(search));
        QVERIFY(!page->cards().isEmpty());
        QCOMPARE(left(page->cards().first()), left(search));
        support::keepShot(page, QStringLiteral("tool-figures-%1").arg(width));
    }

    // The figures scroll as the till's strips do: no desktop scroll bar (the strip keeps its
    // height), a drag moves them, and where the cards overflow, two arrows at the strip's end,
    // always in view and never over a card, page through them; where they fit, no arrows.
    void figuresPageByArrows_data() {
        // The cards still fit at 853 pixels and overflow at 420. The flag drives the check of the
        // arrows as well as that of the scroll range.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("overflow");
        QTest::newRow("1280x720") << 1280 << false;
        QTest::newRow("853 wide") << 853 << false;
        QTest::newRow("420 wide") << 420 << true;
    }
    void figuresPageByArrows() {
        QFETCH(int, width);
        QFETCH(bool, overflow);
        signedIn(bootWith(Json::array({"bookings"})));
        BookingsScreen* page = openBookings(setup(), Json::array({booking("b1", "pending")}));
        QVERIFY(page);
        m_nav->resize(width, 720);
        QTRY_COMPARE(page->width(), width);
        QCoreApplication::processEvents();
        auto* strip = find<tools::StatStrip>(page, "statStrip");
        QVERIFY(strip);
        support::keepShot(page, QStringLiteral("tool-figures-strip-%1").arg(width));
        QVERIFY(ui::dragScrolls(strip));
        QScrollBar* bar = strip->horizontalScrollBar();
        // The scroll bar is hidden but still holds the position: its range tells whether the cards
        // overflow, and its value is what the arrows move.
        QVERIFY(!bar->isVisible());
        // The height is fixed at 70 at the three widths, so neither the arrows nor a scroll bar
        // may push the records below further down.
        QCOMPARE(strip->height(), 70);
        QCOMPARE(bar->maximum() > 0, overflow);
        QCOMPARE(strip->earlierButton()->isVisible(), overflow);
        QCOMPARE(strip->laterButton()->isVisible(), overflow);
        const QList<QLabel*> values = strip->findChildren<QLabel*>(QStringLiteral("statValue"));
        QCOMPARE(values.size(), 5);
        // A card counts as in view only when its whole rectangle lies inside the viewport; one cut
        // off at the edge does not.
        const auto inView = [strip](QWidget* card) {
            const QRect r(card->mapTo(strip->viewport(), QPoint(0, 0)), card->size());
            return strip->viewport()->rect().contains(r);
        };
        // Where the cards fit, the whole row must be in view and there is nothing to page through,
        // so the rest of the test is for the narrow width.
        if (!overflow) {
            for (QLabel* v : values)
                QVERIFY(inView(v->parentWidget()));
            return;
        }
        // The arrows stand beside the cards, not over them, inside the strip's height.
        for (QToolButton* arrow : {strip->earlierButton(), strip->laterButton()}) {
            const QRect r(arrow->mapTo(strip, QPoint(0, 0)), arrow->size());
            QVERIFY(strip->rect().contains(r));
            // The viewport's geometry and the arrow's mapped rectangle are both in strip
            // coordinates, so they can be compared directly. No overlap means an arrow never
            // covers a card, however far the strip is scrolled.
            QVERIFY(!r.intersects(strip->viewport()->geometry()));
        }
        // At the start there is nothing earlier to show, so that arrow is visible but switched
        // off. The loops below rely on this, as they click until an arrow goes off at its end.
        QVERIFY(!strip->earlierButton()->isEnabled());
        QVERIFY(strip->laterButton()->isEnabled());
        QWidget* first = values.first()->parentWidget();
        QWidget* last = values.last()->parentWidget();
        QVERIFY(inView(first));
        QVERIFY(!inView(last));
        // Clicks to the end, with a limit of 10 pages so that an arrow that stays enabled fails
        // the test instead of hanging it. The position is read straight after the click, so a page
        // has to move at once and not through an animation that starts later.
        for (int pages = 0; strip->laterButton()->isEnabled(); ++pages) {
            QVERIFY2(pages < 10, "the arrow never reached the end");
            const int at = bar->value();
            QTest::mouseClick(strip->laterButton(), Qt::LeftButton);
            QVERIFY(bar->value() > at);
            QVERIFY(strip->earlierButton()->isEnabled());
        }
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(inView(last));
        support::keepShot(page, QStringLiteral("tool-figures-strip-%1-end").arg(width));
        // Paging back until the earlier arrow goes off must end exactly at 0 with the first card
        // whole again.
        while (strip->earlierButton()->isEnabled())
            QTest::mouseClick(strip->earlierButton(), Qt::LeftButton);
        QCOMPARE(bar->value(), 0);
        QVERIFY(inView(first));
    }

    // With every tool switched on, each tile opens its own tool, and closing it leaves the hub.
    void everyTileOpensItsOwnTool() {
        // The tiles are matched to the expected pages by index, so the names below follow the
        // hub's own order and not that of this list.
        signedIn(bootWith(Json::array({"bookings", "job_cards", "memberships", "parcels",
                                       "property", "production", "credit_sales"})));
        ui::Navigator nav;
        nav.setHome(new QWidget);
        auto* hub = new ToolsScreen;
        nav.push<bool>(hub);
        nav.resize(900, 700);
        nav.show();
        // Pages are told apart by the class name in their meta object, so this test needs no
        // header for the other tools. It depends on the Q_OBJECT macro in each page, without which
        // the name of the base class would appear.
        const QStringList pages = {"BookingsScreen", "JobsScreen", "MembersScreen",
                                   "ParcelsScreen",  "RentScreen", "ProductionScreen",
                                   "CreditScreen"};
        // Compared first, because the loop uses the same index for both lists and would read past
        // the tiles if one were missing.
        QCOMPARE(hub->tiles().size(), pages.size());
        for (int i = 0; i < pages.size(); ++i) {
            QTest::mouseClick(hub->tiles()[i], Qt::LeftButton);
            QTRY_VERIFY2(nav.top() != hub, qPrintable(pages[i]));
            QCOMPARE(QString::fromLatin1(nav.top()->metaObject()->className()), pages[i]);
            nav.pop();
            // The next tile can be clicked only once the hub is on top again, so the return is
            // awaited before the loop goes on.
            QTRY_COMPARE(nav.top(), static_cast<QWidget*>(hub));
        }
    }

    void toolCallReportsFailures_data() {
        // The two rows separate the sources of the message: without a connection the app uses its
        // own words, while a refusal shows the text the server sent.
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("shown");
        QTest::newRow("offline") << false << "Needs internet. Check the connection and try again.";
        QTest::newRow("refused") << true << "Booking is locked.";
    }
    // The payment question reads an amount as the tools read one. What does not read, or is
    // not above 0, is refused with a word on the field and nothing is answered.
    void paymentQuestionSaysWhyItRefuses_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("told");  // empty: answered
        QTest::addColumn<double>("amount");
        // Letters and zero get different messages, although numOf turns both into 0: the question
        // has to know whether the text could be read at all before it looks at the amount.
        QTest::newRow("letters") << "abc"
                                 << "Enter the amount, like 12 or 12.5." << 0.0;
        QTest::newRow("zero") << "0"
                              << "Enter the amount paid, above 0." << 0.0;
        QTest::newRow("below zero") << "-3"
                                    << "Enter the amount paid, above 0." << 0.0;
        QTest::newRow("thousands comma") << "1,000"
                                         << "" << 1000.0;
    }
    void paymentQuestionSaysWhyItRefuses() {
        QFETCH(QString, typed);
        QFETCH(QString, told);
        QFETCH(double, amount);
        signedIn(bootWith(Json::array()));
        QWidget screen;
        screen.resize(600, 500);
        screen.show();
        const Json modes = Json::array({Json::object({{"xid", "m1"}, {"name", "Cash"}})});
        // The question runs as a task that finishes when the popup is answered or closed, so the
        // test works the popup first and collects the result afterwards. No starting amount is
        // passed here.
        auto task = tools::askPayment(&screen, modes, std::nullopt, QStringLiteral("Pay"));
        QTRY_VERIFY(!ui::Popup::openOn(&screen).isEmpty());
        ui::Popup* ask = ui::Popup::openOn(&screen).last();
        auto* edit = ask->findChild<QLineEdit*>(QStringLiteral("amount"));
        QVERIFY(edit);
        edit->setText(typed);
        QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("confirm")), Qt::LeftButton);
        if (told.isEmpty()) {
            // An accepted amount ends the task with an object holding it as a number: "1,000" has
            // to arrive as 1000.
            const std::optional<Json> answer = support::run(std::move(task));
            QVERIFY(answer);
            QCOMPARE((*answer)["amount"].get<double>(), amount);
            return;
        }
        QVERIFY(ask->isOpen());
        // Collects the texts of the visible helper labels, found by their ui property, and
        // compares the full list. A second message showing at the same time would therefore fail
        // too.
        QStringList shown;
        for (QLabel* label : ask->findChildren<QLabel*>())
            if (label->isVisible() &&
                label->property("ui").toString() == QLatin1String("field-helper"))
                shown << label->text();
        QCOMPARE(shown, QStringList{told});
        // The refused popup is still waiting for an answer, so it has to be closed before the task
        // is run to its end. Closing it counts as no answer.
        ask->dismiss();
        QVERIFY(!support::run(std::move(task)));
    }

    void toolCallReportsFailures() {
        QFETCH(bool, reachable);
        QFETCH(QString, shown);
        signedIn(bootWith(Json::array()));
        if (!reachable)
            Session::I().api().setServer(support::SyncFixture::unreachable());
        m_fx->server.on(apiPath("bookings/list"), HttpReply::error(422, "Booking is locked."));
        QWidget screen;
        screen.resize(400, 300);
        screen.show();
        // A failed call gives back no value, and toolCall itself has already told the user, so
        // callers just stop when the result is empty.
        std::optional<Json> reply =
            support::run(tools::toolCall(&screen, QStringLiteral("bookings/list")));
        QVERIFY(!reply);
        QCOMPARE(snackText(&screen), shown);

        // A screen that is gone by the time the answer comes shows nothing.
        auto* gone = new QWidget(&screen);
        // The call belongs to a child widget that is deleted before the task is run to its end.
        // The task must then finish without a value and without touching the deleted widget.
        auto task = tools::toolCall(gone, QStringLiteral("bookings/list"));
        delete gone;
        // The bar from the first half is removed, as its text would otherwise be taken for a
        // message from the second call. One that still exists but is marked ui-replaced is on its
        // way out and is accepted below.
        ui::SnackBar::current(&screen)->deleteLater();
        QCoreApplication::processEvents();
        QVERIFY(!support::run(std::move(task)));
        QCoreApplication::processEvents();
        QVERIFY(!ui::SnackBar::current(&screen) ||
                ui::SnackBar::current(&screen)->property("ui-replaced").toBool());
    }

    void rangesAskForTheirDatesAndFilterStatuses() {
        signedIn(bootWith(Json::array({"bookings"})));
        // Six bookings, one for each status under test, with "lost" as a word the page does not
        // know. The server sends the same list for all ranges, so a difference in the number of
        // cards comes from the page's own filter.
        const Json all = Json::array({booking("b1", "pending"), booking("b2", "completed"),
                                      booking("b3", "cancelled"), booking("b4", "no_show"),
                                      booking("b5", "checked_in"), booking("b6", "lost")});
        BookingsScreen* page = openBookings(setup(), all);
        QVERIFY(page);
        QCOMPARE(lastBody("bookings/list").dump(),
                 std::string(R"({"from":"2026-12-16","to":"2026-12-16"})"));
        // Today's view keeps the pending and the checked-in booking. The completed, cancelled,
        // no-show and unknown ones are dropped, although the server sent them.
        QCOMPARE(page->cards().size(), 2);

        // The figures default to 0 when the reply has none.
        QStringList values;
        for (QLabel* l : page->findChildren<QLabel*>(QStringLiteral("statValue")))
            values << l->text();
        QCOMPARE(values, (QStringList{"0", "0", "0", "0%", "GH₵0.00"}));

        auto* segments = find<ui::SegmentedButton>(page, "segments");
        // One spy serves the remaining loads: each wait returns on the next signal, so each
        // request body is read after its own reload.
        QSignalSpy loaded(page, &BookingsScreen::loaded);
        QTest::mouseClick(segments->segment(QStringLiteral("all")), Qt::LeftButton);
        QVERIFY(loaded.wait(5000));
        // The range for all reaches 30 days to either side of today: from 16 December back to 16
        // November and on to 15 January. The next range below starts today and has the same end.
        QCOMPARE(lastBody("bookings/list").dump(),
                 std::string(R"({"from":"2026-11-16","to":"2027-01-15"})"));
        QCOMPARE(page->cards().size(), 6);
        // Finished bookings show their pills and do nothing when tapped.
        QTest::mouseClick(page->cards().at(1), Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(!popup(page, "actions"));

        QTest::mouseClick(segments->segment(QStringLiteral("next")), Qt::LeftButton);
        QVERIFY(loaded.wait(5000));
        QCOMPARE(lastBody("bookings/list").dump(),
                 std::string(R"({"from":"2026-12-16","to":"2027-01-15"})"));

        // A search of blanks is sent as typed; an empty one sends no q; the range stays.
        auto* search = find<QLineEdit>(page, "search");
        QTest::keyClicks(search, QStringLiteral("  "));
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(loaded.wait(5000));
        QCOMPARE(lastBody("bookings/list").dump(),
                 std::string(R"({"from":"2026-12-16","to":"2027-01-15","q":"  "})"));
        search->clear();
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(loaded.wait(5000));
        QCOMPARE(lastBody("bookings/list").dump(),
                 std::string(R"({"from":"2026-12-16","to":"2027-01-15"})"));
    }

    void actionsFollowTheStatus() {
        signedIn(bootWith(Json::array({"bookings"})));
        BookingsScreen* page = openBookings(
            setup(), Json::array({booking("b1", "pending", 25), booking("b2", "confirmed"),
                                  booking("b3", "checked_in")}));
        QVERIFY(page);
        // The action's text contains the balance, 25 for the first booking, so changing the amount
        // in the data means changing the text by which the action is found.
        const QString checkout = QStringLiteral("Check out and take GH₵25.00");
        QTest::mouseClick(page->cards().at(0), Qt::LeftButton);
        QTRY_VERIFY(popup(page, "actions"));
        // The list shrinks as a booking moves on: pending offers both check-in and confirming, a
        // confirmed one no longer offers Confirm, and a checked-in one has just checkout and
        // cancelling left.
        QCOMPARE(actionTexts(popup(page, "actions")),
                 (QStringList{"Check in", "Confirm", checkout, "No-show", "Cancel booking"}));
        popup(page, "actions")->dismiss();
        // Waits for the popup to be gone before the next card is tapped; otherwise the next check
        // could find the old popup and read its actions.
        QTRY_VERIFY(!popup(page, "actions"));

        QTest::mouseClick(page->cards().at(2), Qt::LeftButton);
        QTRY_VERIFY(popup(page, "actions"));
        QCOMPARE(actionTexts(popup(page, "actions")),
                 (QStringList{"Check out and take GH₵0.00", "Cancel booking"}));
        popup(page, "actions")->dismiss();
        QTRY_VERIFY(!popup(page, "actions"));

        // Confirm sends the new status and reloads.
        m_fx->server.on(apiPath("bookings/b2/status"), HttpReply::data(Json::object()));
        // The booking tapped here is the confirmed one, and the action chosen is No-show, which
        // travels as the status word no_show.
        QTest::mouseClick(page->cards().at(1), Qt::LeftButton);
        QTRY_VERIFY(popup(page, "actions"));
        QVERIFY(!action(popup(page, "actions"), QStringLiteral("Confirm")));
        // The number of list requests is noted before the action is clicked. Counted afterwards,
        // it might already include the reload that is being waited for.
        const int lists = m_fx->server.count(apiPath("bookings/list"));
        m_fx->server.on(apiPath("bookings/b1/status"), HttpReply::data(Json::object()));
        QTest::mouseClick(action(popup(page, "actions"), QStringLiteral("No-show")),
                          Qt::LeftButton);
        QVERIFY(m_fx->server.waitForRequests(apiPath("bookings/b2/status"), 1));
        QCOMPARE(lastBody("bookings/b2/status").dump(), std::string(R"({"status":"no_show"})"));
        QVERIFY(m_fx->server.waitForRequests(apiPath("bookings/list"), lists + 1));

        // A refused status change shows the server's words and does not reload.
        m_fx->server.on(apiPath("bookings/b3/status"), HttpReply::error(422, "Already left."));
        // The reload rebuilds the cards, so the test waits for all three before it taps the third.
        QTRY_VERIFY(page->cards().size() == 3);
        QTest::mouseClick(page->cards().at(2), Qt::LeftButton);
        QTRY_VERIFY(popup(page, "actions"));
        const int before = m_fx->server.count(apiPath("bookings/list"));
        QTest::mouseClick(action(popup(page, "actions"), QStringLiteral("Cancel booking")),
                          Qt::LeftButton);
        QTRY_COMPARE(snackText(page), QStringLiteral("Already left."));
        // A reload that should not happen cannot be waited for, so the traffic is left to settle
        // first and then the count must be unchanged.
        QVERIFY(support::quiet());
        QCOMPARE(m_fx->server.count(apiPath("bookings/list")), before);
    }

    void checkoutTakesTheBalance() {
        signedIn(bootWith(Json::array({"bookings"})));
        BookingsScreen* page = openBookings(
            setup(), Json::array({booking("b1", "confirmed", 150), booking("b2", "confirmed", 0)}));
        QVERIFY(page);
        // The first booking's reply names a sale, whose invoice number must appear in the message;
        // the second one's reply is empty.
        m_fx->server.on(apiPath("bookings/b1/checkout"),
                        HttpReply::data(Json::object({{"sale", {{"invoice_number", "INV-9"}}}})));
        m_fx->server.on(apiPath("bookings/b2/checkout"), HttpReply::data(Json::object()));

        QTest::mouseClick(page->cards().at(0), Qt::LeftButton);
        QTRY_VERIFY(popup(page, "actions"));
        QTest::mouseClick(
            action(popup(page, "actions"), QStringLiteral("Check out and take GH₵150.00")),
            Qt::LeftButton);
        QTRY_VERIFY(popup(page, "askPayment"));
        ui::Popup* ask = popup(page, "askPayment");
        auto* amount = find<QLineEdit>(ask, "amount");
        // The field starts with the balance owed, 150, in the form amountStartText gives it.
        QCOMPARE(amount->text(), QStringLiteral("150.0"));
        QCOMPARE(ask->findChild<QLabel*>(QStringLiteral("ui-dialog-title"))->text(),
                 QStringLiteral("Check out · Ama"));
        // 0 keeps the dialog open; 1,000 is taken as typed, by the chosen mode.
        amount->clear();
        QTest::keyClicks(amount, QStringLiteral("0"));
        QTest::mouseClick(find<QPushButton>(ask, "confirm"), Qt::LeftButton);
        QVERIFY(ask->isOpen());
        amount->clear();
        QTest::keyClicks(amount, QStringLiteral("1,000"));
        // Choosing the second mode shows that the choice is sent: the body must name m2, while an
        // untouched box would give m1. The typed 1,000 is sent as 1000.0 even though it is more
        // than the 150 owed.
        find<QComboBox>(ask, "paidBy")->setCurrentIndex(1);
        QTest::mouseClick(find<QPushButton>(ask, "confirm"), Qt::LeftButton);
        QVERIFY(m_fx->server.waitForRequests(apiPath("bookings/b1/checkout"), 1));
        QCOMPARE(lastBody("bookings/b1/checkout").dump(),
                 std::string(R"({"payments":[{"mode_xid":"m2","amount":1000.0}]})"));
        QTRY_COMPARE(snackText(page), QStringLiteral("Checked out. Sale INV-9 saved."));

        // Nothing owed: no question, no payment, and a reply without a sale.
        QTRY_VERIFY(!popup(page, "actions"));
        QTest::mouseClick(page->cards().at(1), Qt::LeftButton);
        QTRY_VERIFY(popup(page, "actions"));
        // With a balance of 0 the action goes straight to the server with an empty list of
        // payments, so the test clicks no payment question in between.
        QTest::mouseClick(
            action(popup(page, "actions"), QStringLiteral("Check out and take GH₵0.00")),
            Qt::LeftButton);
        QVERIFY(m_fx->server.waitForRequests(apiPath("bookings/b2/checkout"), 1));
        QCOMPARE(lastBody("bookings/b2/checkout").dump(), std::string(R"({"payments":[]})"));
        QTRY_COMPARE(snackText(page), QStringLiteral("Checked out. Sale  saved."));
    }

    void withoutModesOrResourcesNothingIsSent() {
        signedIn(bootWith(Json::array({"bookings"})));
        // Neither payment modes nor an active room, while the booking owes 40. Checkout therefore
        // needs a mode it cannot offer, and a new booking needs a room it cannot offer.
        BookingsScreen* page =
            openBookings(setup(false, false), Json::array({booking("b1", "pending", 40)}));
        QVERIFY(page);
        QTest::mouseClick(page->cards().at(0), Qt::LeftButton);
        QTRY_VERIFY(popup(page, "actions"));
        QTest::mouseClick(
            action(popup(page, "actions"), QStringLiteral("Check out and take GH₵40.00")),
            Qt::LeftButton);
        QTRY_COMPARE(snackText(page),
                     QStringLiteral("Add a payment method in the back office first."));
        // The message takes the place of the dialog: opened without a mode, the question would
        // have nothing to choose from.
        QVERIFY(!popup(page, "askPayment"));

        QTest::mouseClick(find<QPushButton>(page, "new"), Qt::LeftButton);
        QTRY_COMPARE(snackText(page),
                     QStringLiteral("Add your rooms in the back office first (Bookings)."));
        QVERIFY(!popup(page, "bookingForm"));
        QVERIFY(support::quiet());
        QCOMPARE(m_fx->server.count(apiPath("bookings/b1/checkout")), 0);
    }

    void anOlderListReplyIsDropped() {
        signedIn(bootWith(Json::array({"bookings"})));
        BookingsScreen* page = openBookings(setup(), Json::array());
        QVERIFY(page);
        Json slow = Json::object({{"bookings", Json::array({booking("old", "pending")})}});
        Json fast = Json::object(
            {{"bookings", Json::array({booking("n1", "pending"), booking("n2", "pending")})}});
        // Two replies wait in line for the two searches: the first is held back by 400 ms, the
        // second comes at once, so the answers arrive in the opposite order to the requests.
        m_fx->server.queue(apiPath("bookings/list"), HttpReply::data(slow).after(400));
        m_fx->server.queue(apiPath("bookings/list"), HttpReply::data(fast));
        auto* search = find<QLineEdit>(page, "search");
        QTest::keyClicks(search, QStringLiteral("a"));
        QTest::keyClick(search, Qt::Key_Return);
        // Counts the opening load and the first search. The second search starts only after the
        // first has reached the server, which makes sure that the slow reply goes to the older
        // request.
        QVERIFY(m_fx->server.waitForRequests(apiPath("bookings/list"), 2));
        QTest::keyClick(search, Qt::Key_Return);
        QTRY_COMPARE(page->cards().size(), 2);
        // The older reply has come and gone.
        QVERIFY(support::quiet());
        // The two lists differ in length so that the winner shows: had the late reply been taken,
        // there would be one card, "old", instead of two. The stored bookings are checked as well
        // as the cards.
        QCOMPARE(page->cards().size(), 2);
        QCOMPARE(page->bookings().size(), size_t(2));
    }

    void counterBookingSendsItsBody_data() {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("deposit");
        QTest::addColumn<bool>("modes");
        // The body is compared as text, so the order of the keys and the form of the numbers
        // count, as does the absence of keys: an empty phone or deposit is left out and not sent
        // as an empty value.
        QTest::addColumn<QString>("body");
        const QString head = QStringLiteral(
            R"({"resource_xid":"r1","starts_at":"2026-12-16 14:00","ends_at":"2026-12-17 12:00","customer_name":"Ama Mensah")");
        // An SMS needs both a phone number and an account in Ghana. This row lacks the phone; the
        // last row has one but is in another country, and send_sms is false in both.
        QTest::newRow("name only, no phone: no SMS")
            << "GH"
            << ""
            << "" << true << head + R"(,"status":"confirmed","source":"walk_in","send_sms":false})";
        // The phone is trimmed at its ends but keeps the blank inside, the deposit "1,500" becomes
        // 1500.0, and its mode is m1 because the first mode is preselected.
        QTest::newRow("phone and deposit with a comma")
            << "GH"
            << " 024 123 "
            << "1,500" << true
            << head +
                   R"(,"customer_phone":"024 123","status":"confirmed","source":"walk_in","deposit":1500.0,"deposit_mode_xid":"m1","send_sms":true})";
        QTest::newRow("no modes: the deposit goes alone")
            << "GH"
            << ""
            << "20" << false
            << head +
                   R"(,"status":"confirmed","source":"walk_in","deposit":20.0,"send_sms":false})";
        // An unreadable deposit is refused with a word first, then sent once cleared.
        QTest::newRow("unreadable deposit and outside Ghana")
            << "NG"
            << "0241"
            << "abc" << true
            << head +
                   R"(,"customer_phone":"0241","status":"confirmed","source":"walk_in","send_sms":false})";
    }
    void counterBookingSendsItsBody() {
        QFETCH(QString, country);
        QFETCH(QString, phone);
        QFETCH(QString, deposit);
        QFETCH(bool, modes);
        QFETCH(QString, body);
        signedIn(bootWith(Json::array({"bookings"}), nullptr, country.toLatin1().constData()));
        BookingsScreen* page = openBookings(setup(modes), Json::array());
        QVERIFY(page);
        // The confirmation message is built from this reply and not from the form: B-7 and 100
        // appear nowhere in what is typed.
        m_fx->server.on(
            apiPath("bookings/save"),
            HttpReply::data(Json::object({{"booking", {{"number", "B-7"}, {"amount", 100}}}})));
        QTest::mouseClick(find<QPushButton>(page, "new"), Qt::LeftButton);
        QTRY_VERIFY(popup(page, "bookingForm"));
        ui::Popup* form = popup(page, "bookingForm");
        QCOMPARE(find<QLabel>(form, "formTitle")->text(), QStringLiteral("New booking"));
        // A nightly rate shows dates only.
        QCOMPARE(find<QPushButton>(form, "start")->text(), QStringLiteral("From: 2026-12-16"));
        QCOMPARE(find<QPushButton>(form, "end")->text(), QStringLiteral("To: 2026-12-17"));
        // The checkbox and the mode box are not built at all where they do not apply, so their
        // absence is checked by looking for the widget and not by its visibility.
        QCOMPARE(find<QCheckBox>(form, "sendSms") != nullptr, country == QLatin1String("GH"));
        QCOMPARE(find<QComboBox>(form, "depositMode") != nullptr, modes);

        // No name: a message and nothing sent.
        QTest::mouseClick(find<QPushButton>(form, "save"), Qt::LeftButton);
        QTRY_COMPARE(snackText(page), QStringLiteral("Enter the customer name."));
        QCOMPARE(m_fx->server.count(apiPath("bookings/save")), 0);

        // The blanks around the name are typed on purpose; the expected body holds it trimmed.
        QTest::keyClicks(find<QLineEdit>(form, "customerName"), QStringLiteral(" Ama Mensah "));
        QTest::keyClicks(find<QLineEdit>(form, "phone"), phone);
        QTest::keyClicks(find<QLineEdit>(form, "deposit"), deposit);
        // Only the row with "abc" comes in here: there is text, but no number in it. The refusal
        // keeps what was typed out of the booking; once the field is cleared, the same form goes
        // through without a deposit.
        if (!deposit.trimmed().isEmpty() && !tools::numberIn(deposit)) {
            QTest::mouseClick(find<QPushButton>(form, "save"), Qt::LeftButton);
            QTRY_COMPARE(snackText(page),
                         QStringLiteral("Deposit: enter a number, like 12 or 12.5."));
            QCOMPARE(m_fx->server.count(apiPath("bookings/save")), 0);
            find<QLineEdit>(form, "deposit")->clear();
        }
        // Made before the click, so a reload that ends while the test is looking at the request
        // and the message is still recorded.
        QSignalSpy loaded(page, &BookingsScreen::loaded);
        QTest::mouseClick(find<QPushButton>(form, "save"), Qt::LeftButton);
        QVERIFY(m_fx->server.waitForRequests(apiPath("bookings/save"), 1));
        QCOMPARE(QString::fromStdString(lastBody("bookings/save").dump()), body);
        QTRY_COMPARE(snackText(page), QStringLiteral("Booked B-7 · GH₵100.00"));
        // The reload may already have finished while the snack bar was awaited.
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 5000);
        QVERIFY(!popup(page, "bookingForm"));
    }

    // A form's sheet is as tall as the form while the window has room, and the window's height
    // with the form scrolling when it has not.
    void formsOpenAsTallAsTheirContent_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("whole");
        QTest::newRow("tall window") << 1400 << true;
        QTest::newRow("short window") << 480 << false;
    }
    void formsOpenAsTallAsTheirContent() {
        QFETCH(int, height);
        QFETCH(bool, whole);
        signedIn(bootWith(Json::array({"bookings"})));
        BookingsScreen* page = openBookings(setup(true), Json::array(), nullptr, height);
        QVERIFY(page);
        QTest::mouseClick(find<QPushButton>(page, "new"), Qt::LeftButton);
        QTRY_VERIFY(popup(page, "bookingForm"));
        ui::Popup* form = popup(page, "bookingForm");
        auto* scroll = form->panel()->findChild<QScrollArea*>();
        QVERIFY(scroll);
        // A maximum of 0 means that the whole form is in view. The check is retried because the
        // sheet gets its final height after it has opened.
        QTRY_COMPARE(scroll->verticalScrollBar()->maximum() == 0, whole);
        // The form may scroll downwards but not sideways, whatever the height of the window.
        QTRY_COMPARE(scroll->horizontalScrollBar()->maximum(), 0);
        if (whole)
            QVERIFY(form->panel()->height() < height);
        else
            QCOMPARE(form->panel()->height(), height);
        // A lower limit of 24 text lines for both heights: a sheet that collapsed to a few lines
        // would still be lower than a tall window and pass the check above.
        QVERIFY(form->panel()->height() > 24 * form->fontMetrics().lineSpacing());
        support::keepShot(m_nav.get(), QStringLiteral("form-%1").arg(height));
    }

    void datesFollowTheRules() {
        signedIn(bootWith(Json::array({"bookings"})));
        // An hourly rate, so that the buttons show the time as well and a change of one hour can
        // be seen.
        BookingsScreen* page = openBookings(setup(true, true, "hour"), Json::array());
        QVERIFY(page);
        QTest::mouseClick(find<QPushButton>(page, "new"), Qt::LeftButton);
        QTRY_VERIFY(popup(page, "bookingForm"));
        ui::Popup* form = popup(page, "bookingForm");
        auto* start = find<QPushButton>(form, "start");
        auto* end = find<QPushButton>(form, "end");
        QCOMPARE(start->text(), QStringLiteral("From: 2026-12-16 14:00"));

        // Moving the start past the end puts the end an hour after it.
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY(popup(page, "pickDate"));
        find<QCalendarWidget>(popup(page, "pickDate"), "calendar")
            ->setSelectedDate(QDate(2026, 12, 18));
        // Choosing a moment takes two steps, the date and then the time, and the button changes
        // only after both are confirmed.
        QTest::mouseClick(find<QPushButton>(popup(page, "pickDate"), "confirm"), Qt::LeftButton);
        QTRY_VERIFY(popup(page, "pickTime"));
        // Cancelling the time changes nothing although a date was picked.
        popup(page, "pickTime")->dismiss();
        QVERIFY(support::quiet());
        QCOMPARE(start->text(), QStringLiteral("From: 2026-12-16 14:00"));
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY(popup(page, "pickDate"));
        find<QCalendarWidget>(popup(page, "pickDate"), "calendar")
            ->setSelectedDate(QDate(2026, 12, 18));
        QTest::mouseClick(find<QPushButton>(popup(page, "pickDate"), "confirm"), Qt::LeftButton);
        QTRY_VERIFY(popup(page, "pickTime"));
        // Confirmed without a change, so the time already set is kept: the start moves to the 18th
        // and stays at 14:00, and the end follows to 15:00 on the same day.
        QTest::mouseClick(find<QPushButton>(popup(page, "pickTime"), "confirm"), Qt::LeftButton);
        QTRY_COMPARE(start->text(), QStringLiteral("From: 2026-12-18 14:00"));
        QCOMPARE(end->text(), QStringLiteral("To: 2026-12-18 15:00"));

        // An end picked before the start is refused on saving, with the reason beside it.
        QTest::mouseClick(end, Qt::LeftButton);
        QTRY_VERIFY(popup(page, "pickDate"));
        find<QCalendarWidget>(popup(page, "pickDate"), "calendar")
            ->setSelectedDate(QDate(2026, 12, 17));
        QTest::mouseClick(find<QPushButton>(popup(page, "pickDate"), "confirm"), Qt::LeftButton);
        QTRY_VERIFY(popup(page, "pickTime"));
        QTest::mouseClick(find<QPushButton>(popup(page, "pickTime"), "confirm"), Qt::LeftButton);
        QTRY_COMPARE(end->text(), QStringLiteral("To: 2026-12-17 15:00"));
        // A name is entered first, so that the missing-name check does not stop the save before
        // the dates are looked at.
        QTest::keyClicks(find<QLineEdit>(form, "customerName"), QStringLiteral("Kofi"));
        QTest::mouseClick(find<QPushButton>(form, "save"), Qt::LeftButton);
        QTRY_VERIFY(find<QLabel>(form, "dateError")->isVisible());
        QCOMPARE(find<QLabel>(form, "dateError")->text(),
                 QStringLiteral("The end must be after the start."));
        QCOMPARE(m_fx->server.count(apiPath("bookings/save")), 0);
    }

    // Ten thousand bookings: only the cards in view are made, and a card scrolled to at the
    // end shows its own booking and opens its own actions; a shorter list replaces them all.
    void aLongListMakesOnlyTheCardsInView() {
        signedIn(bootWith(Json::array({"bookings"})));
        Json many = Json::array();
        for (int i = 0; i < 10'000; ++i) {
            Json b = booking("b", "pending", 20);
            // Each record gets its own xid and name, so a card that is reused for another position
            // but keeps its old contents shows the wrong guest.
            b["xid"] = "b" + std::to_string(i);
            b["customer_name"] = "Guest " + std::to_string(i);
            many.push_back(std::move(b));
        }
        BookingsScreen* page = openBookings(setup(), many);
        QVERIFY(page);
        // entryCount covers the whole list, while cards holds just the widgets made so far. The
        // limit of 40 leaves room for different card heights and still fails if the page builds
        // the full list.
        QCOMPARE(page->entryCount(), 10'000);
        const int made = int(page->cards().size());
        QVERIFY(made > 0 && made < 40);
        QCOMPARE(page->cards().first()->findChild<QLabel*>(QStringLiteral("cardTitle"))->text(),
                 QStringLiteral("Guest 0 · Room 1"));

        // Entries count from 0, so 9,999 is the last. showEntry scrolls there and returns the card
        // it made, which must also be the last in cards.
        QWidget* last = page->showEntry(9'999);
        QVERIFY(last);
        QCOMPARE(last->findChild<QLabel*>(QStringLiteral("cardTitle"))->text(),
                 QStringLiteral("Guest 9999 · Room 1"));
        QCOMPARE(page->cards().last(), last);
        QVERIFY(int(page->cards().size()) < 40);
        // Nothing of the cards that scrolled away is left among the page's children.
        QCOMPARE(page->findChildren<tools::Pill*>().size(), page->cards().size());
        QTest::mouseClick(last, Qt::LeftButton);
        QTRY_VERIFY(popup(page, "actions"));
        QCOMPARE(find<QLabel>(popup(page, "actions"), "actionsTitle")->text(),
                 QStringLiteral("Guest 9999 · Room 1"));
        popup(page, "actions")->dismiss();

        // From here on the server answers with two bookings. The page is still scrolled to the far
        // end, a position that the short list no longer has.
        m_fx->server.on(apiPath("bookings/list"),
                        HttpReply::data(Json::object(
                            {{"bookings", Json::array({booking("b1", "pending"),
                                                       booking("b2", "confirmed")})}})));
        QSignalSpy loaded(page, &BookingsScreen::loaded);
        QTest::mouseClick(find<QWidget>(page, "refresh"), Qt::LeftButton);
        QVERIFY(loaded.wait(5000));
        QCOMPARE(page->entryCount(), 2);
        QCOMPARE(page->cards().size(), 2);
        // The scroll position has to come back into the short list's range, or the cards would
        // exist outside the view.
        QVERIFY(page->cards().first()->isVisible());
        QCOMPARE(page->findChildren<tools::Pill*>().size(), 2);
    }
};

// Supplies main with the application object that widgets need. The moc file is included below it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(ToolsTest)
#include "test_tools.moc"
