// Where the keys are when the program's dialogs, sheets and action sheets open, and the order
// Tab takes through its forms, on the real screens over a real zel_till.db and the fake
// server. A barcode scanner types a code and Return into whatever has the keys, so a popup
// opens on its first field, or on nothing (the popup itself), never on a button; and Return
// there sends nothing.

#include "core/clock.h"
#include "core/store/db.h"
#include "screens/checkout/receipt_dialog.h"
#include "screens/login_screen.h"
#include "screens/till/cart_editing.h"
#include "screens/till/till_screen.h"
#include "screens/tools/tool_bookings.h"
#include "screens/tools/tool_jobs.h"
#include "screens/tools/tool_members.h"
#include "screens/tools/tool_parcels.h"
#include "screens/tools/tools_common.h"
#include "support/sync_fixture.h"
#include "tools/tool_test_support.h"
#include "ui/focus.h"
#include "ui/navigator.h"
#include "ui/popup.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <memory>

using support::apiPath;
using support::HttpReply;
using support::Json;

namespace {

// Adds a product at price 10 with 20 in stock. The defaults make a plain one; the other arguments
// make it a variant of the product with the xid in parent, one sold by serial number, or one with
// an expired quantity.
void insert(const char* xid, const char* name, const char* type = "single",
            std::optional<std::string> parent = std::nullopt, int serial = 0,
            std::optional<double> expired = std::nullopt) {
    // Six values bind in order to the six question marks; price and stock are literals between the
    // third and the fourth, so a new column must keep both lists in step.
    LocalDb::open().execute(
        "INSERT INTO products (xid, name, product_type, price, stock, parent_xid, track_serial, "
        "expired_qty) VALUES (?,?,?,10,20,?,?,?)",
        {std::string(xid), std::string(name), std::string(type), parent, serial, expired});
}

// The one booking that bookings/list answers with. Its sums agree: amount 200 less deposit 50
// leaves the balance of 150.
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

// The one job that jobs/list answers with; its total of 120 is labour 80 plus parts 40.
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

// The one parcel that parcels/list answers with, and so the card that the "parcel actions" row
// clicks.
Json parcel() {
    return Json::object({{"xid", "p1"},
                         {"code", "PX100"},
                         {"status", "received"},
                         {"status_name", "Received"},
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
                         {"label_url", "https://x.test/l"},
                         {"track_url", "https://x.test/t"}});
}

// The one member that memberships/list answers with. Its plan_xid has to stay the xid of the plan
// that signIn() puts into memberships/setup.
Json member() {
    return Json::object({{"xid", "m1"},
                         {"name", "Esi"},
                         {"number", "M-7"},
                         {"phone", "0201112223"},
                         {"plan", "Gold"},
                         {"plan_xid", "p1"},
                         {"starts_on", "2026-12-01"},
                         {"ends_on", "2026-12-31"},
                         {"balance_due", 0},
                         {"state", "active"},
                         {"days_left", 3},
                         {"visits_used", 4}});
}

// One list for the bootstrap, the four setup answers and the payment question, so each place
// offers the same two modes.
Json modes() {
    return Json::array({Json::object({{"xid", "m1"}, {"name", "Cash"}}),
                        Json::object({{"xid", "m2"}, {"name", "MoMo"}})});
}

// Takes the last entry of openOn() as the popup in front, and gives null while none is open, which
// is what the tests poll for.
ui::Popup* newest(QWidget* w) {
    const QList<ui::Popup*> open = ui::Popup::openOn(w);
    return open.isEmpty() ? nullptr : open.last();
}

// The object name of the focused widget, or of the field around it (a line edit inside a
// text or number field).
QString focusName(QWidget* focus) {
    // Climbs from the focused widget to the nearest usable name. Qt names inner parts itself, such
    // as "qt_spinbox_lineedit" inside a spin box, so names that start with "qt_" are passed over
    // and the name of the field around them is returned. A null focus, or no named widget on the
    // way up, gives an empty string.
    for (QWidget* w = focus; w; w = w->parentWidget()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            return w->objectName();
    }
    return QString();
}

}  // namespace

// init() signs in afresh before each row and cleanup() takes everything down after it. In between,
// a test opens a window through the helpers, finds the popup on it with newest(), and then works
// only with real key and mouse events and the application's focus widget.
class FocusRulesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<support::SyncFixture> m_fx;
    // A test fills just one of these three, and the window it looks at belongs to it. They are
    // declared after m_fx, so they are also destroyed before it.
    std::unique_ptr<TillScreen> m_till;
    std::unique_ptr<ui::Navigator> m_nav;
    std::unique_ptr<LoginScreen> m_login;

    // Loads a session for warehouse w1 and scripts the answers that the screens ask for, so each
    // page finds exactly one record to show. A page that sends a new request needs its answer
    // added here.
    void signIn() {
        m_fx = std::make_unique<support::SyncFixture>();
        m_fx->scriptEmptySync();
        Json boot = support::bootstrapFor("w1");
        // All seven features are switched on together, so one sign-in serves the till and the four
        // tool pages alike.
        boot["features"] = Json::array(
            {"tables", "serials", "expiry", "bookings", "job_cards", "memberships", "parcels"});
        boot["warehouses"] = Json::array({Json::object({{"xid", "w1"}, {"name", "Branch"}})});
        boot["tables"] = Json::array({Json::object({{"name", "T1"}})});
        boot["payment_modes"] = modes();
        Json user = Json::object({{"xid", "u1"}, {"name", "Ama Owusu"}});
        // Comes after the edits to boot above, since the session is loaded from it.
        m_fx->load("w1", m_fx->server.url(), user, boot);
        // A discount of 0 keeps promotions from changing the price of the one line that the till
        // tests sell.
        m_fx->server.on(apiPath("promotions/evaluate"),
                        HttpReply::data(Json::object({{"discount", 0}})));
        // Has the same name as the resource in booking(), so the room and the booked record fit
        // together.
        const Json room = Json::object({{"xid", "r1"},
                                        {"name", "Room 1"},
                                        {"rate", 100},
                                        {"rate_unit", "night"},
                                        {"active", true}});
        m_fx->server.on(apiPath("bookings/setup"),
                        HttpReply::data(Json::object(
                            {{"payment_modes", modes()}, {"resources", Json::array({room})}})));
        m_fx->server.on(apiPath("bookings/list"),
                        HttpReply::data(Json::object({{"bookings", Json::array({booking()})}})));
        m_fx->server.on(apiPath("jobs/setup"),
                        HttpReply::data(Json::object({{"payment_modes", modes()}})));
        m_fx->server.on(apiPath("jobs/list"),
                        HttpReply::data(Json::object({{"jobs", Json::array({job()})}})));
        m_fx->server.on(apiPath("parcels/setup"),
                        HttpReply::data(Json::object({{"payment_modes", modes()}})));
        m_fx->server.on(apiPath("parcels/list"),
                        HttpReply::data(Json::object({{"parcels", Json::array({parcel()})}})));
        // The xid "p1" is the one that member() names as its plan. The parcel uses the same text
        // for its own xid, but the two are served on different paths.
        const Json plan =
            Json::object({{"xid", "p1"}, {"name", "Gold"}, {"price", 100}, {"active", true}});
        m_fx->server.on(apiPath("memberships/setup"),
                        HttpReply::data(Json::object(
                            {{"payment_modes", modes()}, {"plans", Json::array({plan})}})));
        m_fx->server.on(apiPath("memberships/list"),
                        HttpReply::data(Json::object({{"members", Json::array({member()})}})));
    }

    // Fills the product table before the screen is made, then waits until the till is active and
    // has its list. m_till keeps ownership; the pointer returned is for use within the test. The
    // default width of 1280 is replaced by 700 for the narrow cart sheet.
    TillScreen* openTill(int width = 1280) {
        // Each product stands for one way of adding: a is plain, v has the variant v1, p asks for
        // a serial number and x has 2 of its 20 expired. Four of the five rows have no parent, and
        // the wait below asks for at least four products.
        insert("a", "Apple");
        insert("v", "Shirt", "variable");
        insert("v1", "Shirt - Red", "single", std::string("v"));
        insert("p", "Phone", "single", std::nullopt, 1);
        insert("x", "Yoghurt", "single", std::nullopt, 0, 2.0);
        m_till = std::make_unique<TillScreen>();
        m_till->resize(width, 800);
        m_till->show();
        // qFail records the failure but does not leave the function, so a till is returned in any
        // case. The else spares the wait of up to 20 seconds when the window is not even active.
        if (!QTest::qWaitForWindowActive(m_till.get()))
            QTest::qFail("the till is not active", __FILE__, __LINE__);
        else if (!QTest::qWaitFor([&] { return m_till->products().size() >= 4; }, 20000))
            QTest::qFail("the till did not list its products", __FILE__, __LINE__);
        return m_till.get();
    }

    Json product(const char* xid) const {
        // The result is dereferenced without a check, so the xid must be one that openTill() has
        // inserted, and openTill() must have run first.
        return *LocalDb::open().queryOne("SELECT * FROM products WHERE xid = ?",
                                         {std::string(xid)});
    }

    // Adds the plain product, which raises no question, and runs the add to its end, so the sale
    // holds one line at index 0 before a popup is opened over it.
    void tillWithALine() {
        TillScreen* till = openTill();
        support::run(till->add(product("a")));
    }

    template <typename Page>
    Page* openPage() {
        m_nav = std::make_unique<ui::Navigator>();
        m_nav->resize(1000, 720);
        // An empty home page, so that the page under test is pushed on top of something, as in the
        // program.
        m_nav->setHome(new QWidget);
        m_nav->show();
        if (!QTest::qWaitForWindowActive(m_nav.get()))
            QTest::qFail("the page is not active", __FILE__, __LINE__);
        auto* page = new Page;
        // wait() below counts only signals that arrive after it has begun, so a page has to emit
        // loaded from the event loop and not during the push. If none comes within 5 seconds the
        // result is null.
        QSignalSpy loaded(page, &Page::loaded);
        m_nav->push<bool>(page);
        return loaded.wait(5000) ? page : nullptr;
    }

    // Opens the popup a row names, the way the program opens it; the window it is on.
    QWidget* open(const QString& which) {
        // The names are those of the first data column. Most branches only start the popup, so
        // callers wait for newest() on the returned window. Null means that a tool page did not
        // load or had no card to click.
        if (which == QLatin1String("sale discount")) {
            tillWithALine();
            m_till->cartEditing()->askDiscount();
        } else if (which == QLatin1String("coupon")) {
            tillWithALine();
            m_till->cartEditing()->askCoupon();
        } else if (which == QLatin1String("line editor")) {
            tillWithALine();
            // Index 0 is the Apple line, the only one in the sale.
            m_till->cartEditing()->editLine(0);
        } else if (which == QLatin1String("discard the sale")) {
            tillWithALine();
            // The sale holds a line, so closing it asks first, and that question is the popup
            // wanted here.
            m_till->closeSale(0);
        } else if (which == QLatin1String("customer picker")) {
            tillWithALine();
            m_till->pickCustomer();
        } else if (which == QLatin1String("table picker")) {
            tillWithALine();
            m_till->pickTable();
        } else if (which == QLatin1String("served by")) {
            tillWithALine();
            m_till->pickServer();
        } else if (which == QLatin1String("variants")) {
            // C++17 evaluates openTill() before the arguments of add(), so the row exists by the
            // time product() reads it. Unlike in tillWithALine(), the add is not handed to
            // support::run, because the popup it raises is what the test looks at.
            openTill()->add(product("v"));
        } else if (which == QLatin1String("serial number")) {
            openTill()->add(product("p"));
        } else if (which == QLatin1String("expired stock")) {
            openTill()->add(product("x"));
        } else if (which == QLatin1String("keyboard shortcuts")) {
            // The key goes to the search field, so the shortcut has to work while a text field has
            // the keys.
            QTest::keyClick(openTill()->searchField(), Qt::Key_F1);
        } else if (which == QLatin1String("payment sheet")) {
            tillWithALine();
            m_till->pay();
        } else if (which == QLatin1String("receipt")) {
            tillWithALine();
            // A receipt written by hand with no lines and no payments, so that no sale has to be
            // paid before the dialog can open.
            Json receipt = Json::object({{"shop", "Kofi Stores"},
                                         {"date", "Test"},
                                         {"lines", Json::array()},
                                         {"total", 1.0},
                                         {"payments", Json::array()},
                                         {"offline", false}});
            ReceiptDialog::open(m_till.get(), receipt, 0, true);
        } else if (which == QLatin1String("narrow cart sheet")) {
            // tillWithALine() would open the till at its full width, so the same steps are
            // repeated here at 700, where the cart is opened with a button.
            TillScreen* till = openTill(700);
            support::run(till->add(product("a")));
            auto* cart = till->findChild<QPushButton*>(QStringLiteral("cartButton"));
            QTest::mouseClick(cart, Qt::LeftButton);
        } else if (which.endsWith(QLatin1String(" actions"))) {
            // The start of the name picks the page and its end picks what to open on it. The last
            // branch takes every other name, so a new tool needs its own test above it, or it
            // would open the members page.
            QWidget* page = nullptr;
            if (which.startsWith(QLatin1String("booking")))
                page = openPage<BookingsScreen>();
            else if (which.startsWith(QLatin1String("job")))
                page = openPage<JobsScreen>();
            else if (which.startsWith(QLatin1String("parcel")))
                page = openPage<ParcelsScreen>();
            else
                page = openPage<MembersScreen>();
            // Passed on as null, so the row fails at QVERIFY(over) in the test and no click is
            // sent to a page that is not there.
            if (!page)
                return nullptr;
            // static_cast makes no check at run time, so this rests on all four screens deriving
            // from ToolListPage.
            auto* list = static_cast<tools::ToolListPage*>(page);
            if (list->cards().isEmpty())
                return nullptr;
            // The first card is the single record that signIn() scripted for this page.
            QTest::mouseClick(list->cards().first(), Qt::LeftButton);
            return page;
        } else if (which.endsWith(QLatin1String(" form"))) {
            QWidget* page = nullptr;
            if (which.startsWith(QLatin1String("booking")))
                page = openPage<BookingsScreen>();
            else if (which.startsWith(QLatin1String("job")))
                page = openPage<JobsScreen>();
            else if (which.startsWith(QLatin1String("parcel")))
                page = openPage<ParcelsScreen>();
            else
                page = openPage<MembersScreen>();
            if (!page)
                return nullptr;
            // Each of the four pages names its button for a new record "new", so one lookup serves
            // them all.
            QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("new")), Qt::LeftButton);
            return page;
        } else if (which == QLatin1String("payment question")) {
            // The payment, form and date questions are free functions that open over any page; the
            // parcels page only serves as the window below them.
            auto* page = openPage<ParcelsScreen>();
            tools::askPayment(page, modes(), 150.0, QStringLiteral("Fee"));
            return page;
        } else if (which == QLatin1String("form question")) {
            auto* page = openPage<ParcelsScreen>();
            // A single field called "name", which is the object name that the data row expects to
            // have the keys.
            tools::askForm(page, QStringLiteral("Rider"),
                           {tools::FormFieldSpec{QStringLiteral("name"),
                                                 QStringLiteral("Rider name"), QString()}});
            return page;
        } else if (which == QLatin1String("date question")) {
            auto* page = openPage<ParcelsScreen>();
            tools::pickDate(page);
            return page;
        } else if (which == QLatin1String("server address")) {
            openLogin();
            // Only a warning: the row goes on, and the focus checks in the test decide whether it
            // fails.
            if (!QTest::qWaitForWindowActive(m_login.get()))
                qWarning("the sign-in page is not active");
            QTest::mouseClick(m_login->findChild<QPushButton*>(QStringLiteral("server")),
                              Qt::LeftButton);
            return m_login.get();
        }
        // The till branches end here. A name that matches no branch also does, and as init() has
        // made no till the result is then null, which fails the row.
        return m_till.get();
    }

    // The sign-in page, once it has its answers of the fingerprint check: a page closed while
    // it still waits for them leaves that wait behind for ever.
    void openLogin() {
        m_login = std::make_unique<LoginScreen>();
        m_login->resize(1000, 720);
        m_login->show();
        // After 5 seconds without an answer the page is still used and only a warning is printed,
        // so the checks of the calling test decide.
        if (!QTest::qWaitFor([this] { return m_login->verificationChecked(); }, 5000))
            qWarning("the sign-in page has no answer of the fingerprint check");
    }

private Q_SLOTS:
    // Runs once, before the first screen is made, so every screen is built with the theme in
    // place.
    void initTestCase() { ui::installTheme(); }

    void init() {
        // Set before signIn(), so the session and the screens made after it start from the same
        // fixed time.
        Clock::setStartingAt(tooltest::kNow);
        signIn();
    }

    void cleanup() {
        // The screens go first, since they use the session and the fake server of the fixture. The
        // pass of the event loop lets work they have queued run while the fixture still exists.
        m_login.reset();
        m_nav.reset();
        m_till.reset();
        QCoreApplication::processEvents();
        if (m_fx) {
            m_fx->server.releaseHangs();
            m_fx->settle();
        }
        m_fx.reset();
        // Put back only after the fixture is gone, so nothing in it sees the time jump.
        Clock::reset();
        QCoreApplication::processEvents();
    }

    // Which widget has the keys when each popup opens: its first field (by object name), or
    // nothing (empty: the popup itself). Never a button, but for a message's one answer that
    // changes nothing ("answer:" and its name), which Return gives.
    void popupsOpenOnAFieldOrOnNothing_data() {
        // The first column must be a name that open() knows, letter for letter. An unknown name
        // gives a null window and fails the row, unless it ends in " actions" or " form": those
        // are matched by their ending.
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("keys");
        // The till.
        QTest::newRow("sale discount") << "sale discount"
                                       << "saleDiscountField";
        QTest::newRow("coupon") << "coupon"
                                << "coupon";
        QTest::newRow("line editor") << "line editor"
                                     << "lineQtyField";
        QTest::newRow("discard the sale") << "discard the sale"
                                          << "";
        QTest::newRow("customer picker") << "customer picker"
                                         << "customerSearch";
        QTest::newRow("table picker") << "table picker"
                                      << "tableName";
        QTest::newRow("served by") << "served by"
                                   << "";
        QTest::newRow("variants") << "variants"
                                  << "";
        QTest::newRow("serial number") << "serial number"
                                       << "serial";
        QTest::newRow("expired stock") << "expired stock"
                                       << "";
        // The only row with the "answer:" prefix, and so the only one that takes the early branch
        // of the test, where Return must close the popup.
        QTest::newRow("keyboard shortcuts") << "keyboard shortcuts"
                                            << "answer:shortcutsOk";
        QTest::newRow("narrow cart sheet") << "narrow cart sheet"
                                           << "";
        QTest::newRow("payment sheet") << "payment sheet"
                                       << "amount";
        QTest::newRow("receipt") << "receipt"
                                 << "";
        // The business tools: action sheets open on nothing, forms on their first field.
        QTest::newRow("booking actions") << "booking actions"
                                         << "";
        QTest::newRow("job actions") << "job actions"
                                     << "";
        QTest::newRow("parcel actions") << "parcel actions"
                                        << "";
        QTest::newRow("member actions") << "member actions"
                                        << "";
        QTest::newRow("parcel form") << "parcel form"
                                     << "sn";
        QTest::newRow("booking form") << "booking form"
                                      << "customerName";
        QTest::newRow("job form") << "job form"
                                  << "customerName";
        QTest::newRow("member form") << "member form"
                                     << "name";
        QTest::newRow("payment question") << "payment question"
                                          << "amount";
        QTest::newRow("form question") << "form question"
                                       << "name";
        // A calendar is no line edit, but it has to count as a field for ui::isField() like the
        // others.
        QTest::newRow("date question") << "date question"
                                       << "calendar";
        // Sign-in.
        QTest::newRow("server address") << "server address"
                                        << "answer";
    }
    void popupsOpenOnAFieldOrOnNothing() {
        QFETCH(QString, which);
        QFETCH(QString, keys);
        QWidget* over = open(which);
        QVERIFY(over);
        // Several popups open only once the event loop runs, so the test polls for up to 5 seconds
        // before it takes the pointer.
        QVERIFY(QTest::qWaitFor([&] { return newest(over) != nullptr; }, 5000));
        ui::Popup* popup = newest(over);
        // One more pass, so that a focus change queued by the opening has happened before the
        // focus is read.
        QCoreApplication::processEvents();
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        // isAncestorOf() is false for the widget itself, so the popup holding the keys on its own
        // needs the first comparison. A focus left on the page below fails here, and the message
        // names it.
        QVERIFY2(focus == popup || popup->isAncestorOf(focus), qPrintable(focusName(focus)));
        if (keys.startsWith(QLatin1String("answer:"))) {
            // Drops the seven characters of "answer:", so "answer:shortcutsOk" is compared as
            // "shortcutsOk".
            QCOMPARE(focusName(focus), keys.mid(7));
            // No Tab was pressed, yet the button must count as reached by the keyboard and have
            // the focus ring on it, so that the user can see what Return will press.
            QVERIFY(ui::reachedByTab(focus));
            QCOMPARE(ui::focusRingOf(focus)->target(), focus);
            // Closing may delete the popup. The QPointer then turns null, so the wait below
            // accepts both a deleted popup and one that still exists but is closed.
            const QPointer<ui::Popup> answered(popup);
            QTest::keyClick(focus, Qt::Key_Return);
            QTRY_VERIFY(!answered || !answered->isOpen());
            // Leaves before the check that no button has the keys, which this row is meant to be
            // excepted from.
            return;
        }
        QVERIFY2(!qobject_cast<QAbstractButton*>(focus), qPrintable(focusName(focus)));
        if (keys.isEmpty()) {
            // The popup itself must have the keys, not merely some unnamed widget inside it.
            QCOMPARE(focus, popup);
            // Return presses nothing there: the popup stays, and nothing goes to the server.
            const int sent = m_fx->server.total();
            QTest::keyClick(focus, Qt::Key_Return);
            // Sent to whatever has the focus after the first Return, so a first press that only
            // moved the focus to a button would be caught by the second.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCoreApplication::processEvents();
            QVERIFY(popup->isOpen());
            // Compared with the count taken just before the two presses, so requests sent while
            // the window opened do not matter.
            QCOMPARE(m_fx->server.total(), sent);
        } else {
            // Checks the kind of widget as well as the name, because focusName() may have taken
            // the name from a widget around the focused one.
            QVERIFY(ui::isField(focus));
            QCOMPARE(focusName(focus), keys);
        }
    }

    // The order Tab takes through each form: its first field first, then its fields (and the
    // controls between them) in reading order.
    void formsTabInReadingOrder_data() {
        // Each list starts with the field that has the keys at opening and names each field once.
        // Buttons that Tab passes on the way are left out, because the test records only fields.
        QTest::addColumn<QString>("which");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("parcel form")
            << "parcel form" << QStringList{"sn", "sp",    "rn",  "rp",    "desc",  "pcs",
                                            "kg", "price", "cod", "value", "paidBy"};
        QTest::newRow("booking form")
            << "booking form"
            << QStringList{"customerName", "phone", "deposit", "depositMode", "notes", "resource"};
        QTest::newRow("member form")
            << "member form"
            << QStringList{"name", "phone", "extra", "discount", "paid", "paidBy", "plan"};
        QTest::newRow("payment question") << "payment question" << QStringList{"amount", "paidBy"};
        QTest::newRow("line editor")
            << "line editor" << QStringList{"lineQtyField", "lineDiscountField"};
        QTest::newRow("server address") << "server address" << QStringList{"answer"};
    }
    void formsTabInReadingOrder() {
        QFETCH(QString, which);
        QFETCH(QStringList, fields);
        QWidget* over = open(which);
        QVERIFY(over);
        QVERIFY(QTest::qWaitFor([&] { return newest(over) != nullptr; }, 5000));
        ui::Popup* popup = newest(over);
        QCoreApplication::processEvents();
        // The field focused at opening is entered without a key press; coming back to its name is
        // also what ends the loop.
        QStringList visited{focusName(QApplication::focusWidget())};
        // 40 is only an upper limit, so that an order which never returns to the first field still
        // ends. For the payment question the walk records amount, then paidBy, passes any buttons,
        // and stops on reaching amount again.
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            // Tab must stay inside the popup. The popup itself does not count as inside, so it may
            // not be a stop in the round either.
            QVERIFY(popup->isAncestorOf(now));
            // Tested before the field is recorded, so the first name does not appear a second time
            // at the end of the list.
            if (focusName(now) == visited.first())
                break;
            if (ui::isField(now))
                visited << focusName(now);
        }
        QVERIFY2(visited == fields, qPrintable(visited.join(QLatin1Char(' '))));
    }

    // The sign-in page: Tab from the login reaches the password, then the till's name; the
    // mode switch, the eye and the server link come after the fields.
    void signInTabsThroughItsFieldsFirst() {
        openLogin();
        QVERIFY(QTest::qWaitForWindowActive(m_login.get()));
        // The page may take a moment to place the focus, so this polls before the walk begins.
        QTRY_COMPARE(focusName(QApplication::focusWidget()), QStringLiteral("identity"));
        QStringList visited{QStringLiteral("identity")};
        // Seven presses for seven stops: six lead to the other controls and the last one back to
        // identity, which gives the eight names below. Unlike in formsTabInReadingOrder(), buttons
        // are recorded too.
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << focusName(QApplication::focusWidget());
        }
        QCOMPARE(visited, (QStringList{"identity", "password", "tillName", "signIn", "server",
                                       "modeSwitch", "showPassword", "identity"}));
        // A password typed after one Tab, then Return: the login is kept and signs in.
        QLineEdit* identity = m_login->findChild<QLineEdit*>(QStringLiteral("identity"));
        // Focused as by a click: a QLineEdit selects its whole text when it is reached by Tab, but
        // not when the mouse reaches it.
        identity->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(identity, QStringLiteral("0241112222"));
        QTest::keyClick(identity, Qt::Key_Tab);
        // Typed into whatever has the focus. If Tab had not moved on, "pw" would land in the login
        // field and the check of its text below would fail.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pw"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The request arrives through the event loop, so it has to be waited for before its body
        // is read.
        QVERIFY(m_fx->server.waitForRequests(apiPath("auth/login"), 1));
        QCOMPARE(identity->text(), QStringLiteral("0241112222"));
        QVERIFY(m_fx->server.requests(apiPath("auth/login")).back().json()["password"] ==
                Json("pw"));
    }

    // A list under a search field: Tab from the field reaches the first row (the frame takes
    // no stop of its own), and Return there chooses it.
    void tabFromASearchReachesTheFirstRow() {
        // Both customers are stored before the till and its picker open. There are two, so
        // choosing the first row is a real choice.
        LocalDb::open().execute(
            "INSERT INTO customers (xid, name, phone, walk_in, due) VALUES ('c1','Ama','024',0,0)");
        LocalDb::open().execute(
            "INSERT INTO customers (xid, name, phone, walk_in, due) VALUES "
            "('c2','Kofi','020',0,0)");
        tillWithALine();
        m_till->pickCustomer();
        QVERIFY(QTest::qWaitFor([&] { return newest(m_till.get()) != nullptr; }, 5000));
        QCOMPARE(focusName(QApplication::focusWidget()), QStringLiteral("customerSearch"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* row = QApplication::focusWidget();
        QVERIFY(row);
        // Rows carry their position in the "index" property; 0 is the first one, so a single Tab
        // must be enough.
        QCOMPARE(row->property("index").toInt(), 0);
        QTest::keyClick(row, Qt::Key_Return);
        // The choice reaches the active sale only after the popup has given its answer, so this
        // polls before the customer is read.
        QTRY_VERIFY(m_till->sales().active().customer().has_value());
        // c1 is Ama, the customer in the first row.
        QVERIFY((*m_till->sales().active().customer())["xid"] == Json("c1"));
        // Once the picker has closed, the keys must be back in the search field, so that the next
        // scanned code goes there.
        QTRY_COMPARE(QApplication::focusWidget(), m_till->searchField());
    }
};

// QTEST_MAIN makes the QApplication that real windows and focus need. The moc output follows it
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(FocusRulesTest)
#include "test_focus_rules.moc"
