// The till's cart as a cashier uses it, offscreen, over a real zel_till.db and the fake
// server: the cart panel's rows, chips and buttons, the line editor, the sale discount and the
// coupon, the promotion check with the request bodies the server receives, the customer,
// table and served-by pickers, and the kitchen ticket read from a TCP listener.

#include "core/clock.h"
#include "core/money.h"
#include "core/receipts/printer.h"
#include "core/store/customers.h"
#include "receipts_common/loopback.h"
#include "screens/till/cart_editing.h"
#include "screens/till/cart_panel.h"
#include "screens/till/promotions.h"
#include "screens/till/service_details.h"
#include "screens/till/till_screen.h"
#include "support/children.h"
#include "support/fit_checks.h"
#include "support/loopback_address.h"
#include "support/overlays.h"
#include "support/sync_fixture.h"
#include "ui/list_row.h"
#include "ui/number_field.h"
#include "ui/popup.h"
#include "ui/progress_button.h"
#include "ui/record_list.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <limits>
#include <memory>
#include <mutex>

using support::apiPath;
using support::HttpReply;
using support::Json;
using support::run;

namespace {

// The scripted answer and the request counts use this one path, so a count taken by promoRequests
// covers exactly the requests that PromoScript answers.
const std::string kPromoPath = apiPath("promotions/evaluate");
// How long a wait for something that must happen may take on a loaded machine.
constexpr int kSettleMs = 20000;
// A printer of its own on loopback, so that no other test's listener meets it.
const QString kPrinterHost = support::ownLoopback(61);

// A test names just the members that matter to it. The rest make a product at 10 with 50 in stock,
// without a tax rate and without serial numbers.
struct Row {
    std::string xid, name;
    std::optional<double> price = 10, stock = 50;
    std::optional<double> rate{};
    int serial = 0;
};

// Tests call this after signIn, which sets up the store, and before openTill, because product()
// searches the list that the till holds. The product type is fixed to 'single'.
void insert(const Row& r) {
    LocalDb::open().execute(
        "INSERT INTO products (xid, name, product_type, price, stock, tax_rate, track_serial) "
        "VALUES (?,?,'single',?,?,?,?)",
        {r.xid, r.name, r.price, r.stock, r.rate, r.serial});
}

// An absent due is stored apart from a due of 0, and neither shows as a debt. A row with walkIn
// set to 1 never appears in the customer picker, which customerRowAndPicker relies on.
void insertCustomer(const std::string& xid, const std::string& name,
                    std::optional<std::string> phone, std::optional<double> due, int walkIn = 0) {
    LocalDb::open().execute(
        "INSERT INTO customers (xid, name, phone, walk_in, due) VALUES (?,?,?,?,?)",
        {xid, name, phone, walkIn, due});
}

using support::child;
using support::snackText;
using support::topPopup;

// What the promotion endpoint answers, set by the test; the responder runs on a server thread.
struct PromoScript {
    // Guards reply, which the test replaces on its own thread while the server thread may be
    // calling it.
    std::mutex mutex;
    // Until a test sets its own answer, each check succeeds with a discount of 0 and neither
    // promotion lines nor a coupon error, so tests about other things see plain totals.
    std::function<HttpReply(const Json& body)> reply = [](const Json&) {
        return HttpReply::data(Json::object({{"discount", 0}}));
    };
    // A check already being answered finishes with the old function, as answer holds the lock
    // while it calls it; the requests after it get the new one.
    void set(std::function<HttpReply(const Json& body)> r) {
        std::lock_guard lock(mutex);
        reply = std::move(r);
    }
    // The lock is held during the call, so a reply must not call set itself: the mutex is not
    // recursive and the thread would wait for itself. What a reply captures must also outlive the
    // requests.
    HttpReply answer(const Json& body) {
        std::lock_guard lock(mutex);
        return reply(body);
    }
};

}  // namespace

// Each test signs in, inserts products or stores an open sale, opens the till, then works its
// widgets and compares what the panel, the active sale and the fake server show. The order
// matters: signIn makes the store and the server, and openTill reads what was put there. cleanup
// takes the parts down in reverse after each test and each data row.
class TillCartTest : public QObject {
    Q_OBJECT

    std::unique_ptr<support::SyncFixture> m_fx;
    // Declared after the fixture, so that it is also destroyed before it: the till uses the
    // session and the server the fixture provides.
    std::unique_ptr<TillScreen> m_till;
    // Shared with the server's handler, which holds its own reference. The script therefore stays
    // alive while a request is being answered, even when signIn puts a new one here.
    std::shared_ptr<PromoScript> m_promo;

    // Makes a new fixture, server and promotion script, so request counts start from 0 in each
    // test. features switches parts of the till on, such as "tables" or "serials"; extra adds
    // further bootstrap members, such as the staff.
    void signIn(Json features = Json::array(), Json extra = Json::object()) {
        m_fx = std::make_unique<support::SyncFixture>();
        m_fx->scriptEmptySync();
        m_promo = std::make_shared<PromoScript>();
        // The handler captures the script and not this, since it runs on a server thread and needs
        // nothing else of the test object.
        m_fx->server.on(kPromoPath, [promo = m_promo](const support::HttpRequest& r) {
            return promo->answer(r.json());
        });
        Json boot = support::bootstrapFor("w1");
        boot["features"] = std::move(features);
        boot["warehouses"] = Json::array({Json::object({{"xid", "w1"}, {"name", "Branch"}})});
        // Copied last, so a member given in extra replaces one of the same name set above.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            boot[it.key()] = it.value();
        // This name is the one a kitchen ticket carries when the sale has no served-by person, and
        // the first entry that servedByStartsWithTheUser expects.
        Json user = Json::object({{"xid", "u1"}, {"name", "Ama Owusu"}});
        // Loading comes last: the responders are in place before the session gets the server's
        // address and could send anything to it.
        m_fx->load("w1", m_fx->server.url(), user, boot);
    }

    // The default size gives the wide layout with the cart beside the products;
    // narrowCartSheetFollowsTheSale passes 700 to get the narrow one. A failed wait marks the test
    // as failed but still returns the till, so the caller runs on until its own next check.
    TillScreen* openTill(int width = 1280, int height = 860) {
        m_till = std::make_unique<TillScreen>();
        m_till->resize(width, height);
        m_till->show();
        if (!QTest::qWaitForWindowExposed(m_till.get()))
            QTest::qFail("the till was not exposed", __FILE__, __LINE__);
        else if (!QTest::qWaitFor([&] { return m_till->settled(); }, kSettleMs))
            QTest::qFail("the till did not settle after its start", __FILE__, __LINE__);
        return m_till.get();
    }

    // Gives a copy of the till's own product record, as a tap on the product would use it. An
    // unknown xid leaves a warning in the log and an empty object, not a null value.
    Json product(const char* xid) const {
        for (const Json& p : m_till->products())
            if (p["xid"] == Json(xid))
                return p;
        qWarning("no product %s", xid);
        return Json::object();
    }

    // This is the sale that is active at the moment of the call. After parking, a new sale or a
    // chosen table it is another one, so the waiting checks call it anew each time round.
    const Ticket& active() const { return m_till->sales().active(); }
    QWidget* panel() const { return m_till->cartPanel(); }
    // A label that is not there gives an empty string, the same as an empty label. Where the
    // difference matters the tests look at the widget's visibility as well.
    QString text(const char* name) const {
        auto* l = child<QLabel>(panel(), QString::fromLatin1(name));
        return l ? l->text() : QString();
    }
    // The rows of the totals each hold labels named "value" and "label", so the row is found first
    // and the label inside it. A search of the whole panel could return another row's.
    QString rowValue(const char* row) const {
        QWidget* r = child<QWidget>(panel(), QString::fromLatin1(row));
        return r ? child<QLabel>(r, QStringLiteral("value"))->text() : QString();
    }
    QString rowLabel(const char* row) const {
        QWidget* r = child<QWidget>(panel(), QString::fromLatin1(row));
        return r ? child<QLabel>(r, QStringLiteral("label"))->text() : QString();
    }
    // A chip shows its amount or code in a label of its own, not in the button's text, so text()
    // of the button would not give it.
    QString chipValue(const char* chip) const {
        auto* c = child<QPushButton>(panel(), QString::fromLatin1(chip));
        return c ? child<QLabel>(c, QStringLiteral("chipValue"))->text() : QString();
    }
    QPushButton* button(const char* name) const {
        return child<QPushButton>(panel(), QString::fromLatin1(name));
    }
    QWidget* line(int i) const { return child<QWidget>(panel(), QStringLiteral("line%1").arg(i)); }
    // Clicks near the left edge at half height. A missing widget fails the test here, but QVERIFY
    // returns from this helper alone, so the calling test continues to its next check.
    void click(QWidget* w) {
        QVERIFY(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
    }

    // Counts since signIn made the server. Tests take the number before an action and compare
    // afterwards, because opening a till may have led to a check already.
    int promoRequests() const { return m_fx->server.count(kPromoPath); }
    // The raw text is kept rather than parsed, so that comparisons also cover the order of the
    // members and the way numbers are written, such as 1.0 for a quantity.
    std::string lastBody() const {
        const auto all = m_fx->server.requests(kPromoPath);
        return all.empty() ? std::string() : all.back().body;
    }
    // Lets the pending check go out and its answer land: then no check can send anything
    // before the next change.
    [[nodiscard]] bool checksSettled() const {
        // The till is not idle during the pause before a check nor while its answer is awaited.
        // Counting requests after this therefore proves that none follows, which counting straight
        // after an action would not.
        return QTest::qWaitFor([&] { return m_till->promotionsIdle(); }, kSettleMs);
    }
    // The pause before a check never ends by itself: a test ends it (endPause) when it wants.
    static void holdPause() {
        // The other timings are read and put back unchanged. A test calls this before the changes
        // whose pause it wants to hold.
        Session::Timings t = Session::I().timings();
        t.promoDelayMs = std::numeric_limits<int>::max();
        Session::I().setTimings(t);
    }
    // Answers false when no pause is running, so a test cannot take a check that was never
    // scheduled for one it has just released.
    [[nodiscard]] bool endPause() const {
        auto* checks = m_till->findChild<till::PromotionChecks*>();
        if (!checks || !checks->timer()->isActive())
            return false;
        // The timer is restarted at 0 instead of calling its handler, so the check goes out the
        // usual way, at the next turn of the event loop and not within this call.
        checks->timer()->start(0);
        return true;
    }

    // Popups open from coroutines, so one may appear a little after the click. Nothing within
    // three seconds gives null; a popup with another name is returned all the same, with a warning
    // that explains the failures that follow.
    ui::Popup* waitPopup(const char* name) {
        if (!QTest::qWaitFor([&] { return topPopup(m_till.get()) != nullptr; }, 3000))
            return nullptr;
        ui::Popup* p = topPopup(m_till.get());
        if (p->objectName() != QLatin1String(name))
            qWarning("popup %s instead of %s", qPrintable(p->objectName()), name);
        return p;
    }
    void clickIn(ui::Popup* p, const char* name) {
        auto* b = child<QPushButton>(p, QString::fromLatin1(name));
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
        // Waits until the popup is closed or another has come on top of it. By then p may have
        // been deleted, so it is compared as an address and never used.
        QTRY_VERIFY(!topPopup(m_till.get()) || topPopup(m_till.get()) != p);
    }
    // The old text is removed with a key of its own because s may be empty: typing nothing over a
    // selection would leave the old value standing. Key events also make the field react as it
    // does to a cashier.
    void typeInto(QLineEdit* edit, const QString& s) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, s);
    }
    // The sale discount through its dialog.
    void applyDiscount(const QString& typed, const char* button = "applyDiscount") {
        click(button_("discountChip"));
        ui::Popup* p = waitPopup("saleDiscountDialog");
        QVERIFY(p);
        typeInto(child<ui::NumberField>(p, QStringLiteral("saleDiscountField"))->lineEdit(), typed);
        clickIn(p, button);
    }
    // The two dialog helpers have a parameter called button, which hides the method of that name;
    // they reach it through this one.
    QPushButton* button_(const char* name) const { return button(name); }
    // The text is typed as given, in any case and with spaces; turning it into the stored code is
    // left to the till, which is what couponIsNormalised checks.
    void applyCoupon(const QString& typed, const char* button = "applyCoupon") {
        click(button_("couponChip"));
        ui::Popup* p = waitPopup("couponDialog");
        QVERIFY(p);
        typeInto(child<QLineEdit>(p, QStringLiteral("coupon")), typed);
        clickIn(p, button);
    }

private Q_SLOTS:
    // Runs once before the first test. The theme must be there before any widget is made, and
    // without the printer's closing pause the kitchen tests need not sit through it for each
    // ticket.
    void initTestCase() {
        ui::installTheme();
        ReceiptPrinter::kClosePause = std::chrono::milliseconds(0);
    }

    // Runs after each test and data row, failed ones too. The replacement for the payment road
    // goes first: the tests' versions refer to local variables that no longer exist by now.
    void cleanup() {
        TillScreen::setPayRoadForTesting({});
        // The till goes before the fixture settles, so that no widget is left to start new work
        // against a session that is being taken down.
        m_till.reset();
        if (m_fx)
            m_fx->settle();
        m_fx.reset();
        // kitchenTicketIsPrinted fixes the time, which would otherwise stay fixed for the tests
        // after it.
        Clock::reset();
        // Events still queued by the destroyed parts are handled here and not in the middle of the
        // next test.
        QCoreApplication::processEvents();
    }

    // ---- The panel ----

    void emptySaleIsDisabled() {
        signIn();
        TillScreen* till = openTill();
        auto* customer = child<ui::ListRow>(panel(), QStringLiteral("customerRow"));
        QCOMPARE(customer->title(), QStringLiteral("Walk-in customer"));
        QCOMPARE(customer->subtitle(), QStringLiteral("Tap to choose a customer"));
        QVERIFY(child<QLabel>(panel(), QStringLiteral("customerArrow"))->isVisible());
        QVERIFY(!child<QToolButton>(panel(), QStringLiteral("clearCustomer"))->isVisible());
        QCOMPARE(text("noLines"), QStringLiteral("Tap or scan products to add them"));
        QVERIFY(child<QLabel>(panel(), QStringLiteral("noLines"))->isVisible());
        // A discount or a coupon needs something to apply to, so both chips stay off until a line
        // is there.
        for (const char* chip : {"discountChip", "couponChip"}) {
            QVERIFY(!button(chip)->isEnabled());
            QCOMPARE(chipValue(chip), QStringLiteral("Add"));
        }
        for (const char* b : {"payButton", "parkButton", "clearButton"})
            QVERIFY2(!button(b)->isEnabled(), b);
        QCOMPARE(button("payButton")->text(), QStringLiteral("Pay now · GH₵0.00"));
        QCOMPARE(button("parkButton")->toolTip(),
                 QStringLiteral("Keep this sale and serve the next customer"));
        QVERIFY(!child<QWidget>(panel(), QStringLiteral("extrasBar"))->isVisible());
        QCOMPARE(
            text("shortcutHint"),
            QStringLiteral("F2 search · F3 customer · F4 discount · F9 pay · F1 all shortcuts"));
        // F4 and Ctrl+D act on nothing.
        const int before = till->revision();
        // The actions behind the keys are called directly, past the disabled chips. An unchanged
        // revision shows that they did not even record an empty change.
        run(till->cartEditing()->askDiscount());
        run(till->cartEditing()->askCoupon());
        till->cartEditing()->removeLast();
        QVERIFY(!topPopup(till));
        QCOMPARE(till->revision(), before);
        // Customer still opens the picker.
        click(button("customerButton"));
        // Unlike the chips and the other buttons, the customer can be chosen before the first
        // product.
        QVERIFY(waitPopup("customerSheet"));
    }

    // The count is the sum of the quantities and not the number of lines: 2 and 1 make "3 items",
    // 0.5 and 2 make "2.5 items".
    void countsAndQuantities_data() {
        QTest::addColumn<QList<double>>("qtys");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("first");
        QTest::newRow("1") << QList<double>{1} << "1 item"
                           << "1";
        QTest::newRow("3") << QList<double>{2, 1} << "3 items"
                           << "2";
        QTest::newRow("2.5") << QList<double>{0.5, 2} << "2.5 items"
                             << "0.5";
        // The sum is shown with one decimal, so 1.25 becomes "1.3 items", while the line itself
        // keeps "1.25".
        QTest::newRow("1.25") << QList<double>{1.25} << "1.3 items"
                              << "1.25";
    }
    void countsAndQuantities() {
        QFETCH(QList<double>, qtys);
        QFETCH(QString, count);
        QFETCH(QString, first);
        signIn();
        insert({.xid = "a", .name = "Apple", .price = 2});
        insert({.xid = "b", .name = "Bread", .price = 3});
        TillScreen* till = openTill();
        const char* xids[] = {"a", "b"};
        // Each quantity goes to the product at the same place in xids, so a data row may hold two
        // quantities at most.
        for (int i = 0; i < qtys.size(); ++i)
            run(till->add(product(xids[i]), qtys[i]));
        QCOMPARE(rowLabel("countRow"), count);
        QCOMPARE(child<QLabel>(line(0), QStringLiteral("lineQty"))->text(), first);
        QVERIFY(button("payButton")->isEnabled());
        QVERIFY(button("parkButton")->isEnabled());
        QVERIFY(button("clearButton")->isEnabled());
    }

    // A window too short for the whole panel (1280x720 at a scale of 1.5 is 853x480 of the
    // till's pixels) leaves out Park, Customer and Clear, each of which has another way in,
    // so that the totals and the pay button keep their room; a taller window brings them back.
    void shortWindowLeavesOutTheSecondActions() {
        // The "tables" feature adds the bar of table, served-by and kitchen chips, which takes
        // still more of the height the totals and the pay button need.
        signIn(Json::array({"tables"}));
        insert({.xid = "a", .name = "Apple", .price = 2});
        // A sale with everything the totals list: a customer who owes, a discount, a promotion.
        Json sale = Json::object();
        sale["no"] = 1;
        sale["customer"] =
            Json::object({{"xid", "c1"}, {"name", "Esi"}, {"phone", "0244"}, {"due", 12.5}});
        sale["discount"] = 1.0;
        sale["table"] = "Table 4";
        sale["promo_discount"] = 0.5;
        sale["promo_lines"] =
            Json::array({Json::object({{"name", "Two for one"}, {"amount", 0.5}})});
        sale["lines"] = Json::array({Json::object(
            {{"product", Json::object({{"xid", "a"}, {"name", "Apple"}, {"price", 2}})},
             {"qty", 3},
             {"discount", 0}})});
        // The till restores its open sales from this record as it starts, so it must be stored
        // before openTill. This gives a full sale in one step, without going through the dialogs.
        LocalDb::set(QString::fromLatin1(till::kOpenTicketsKey),
                     QString::fromStdString(
                         Json::object({{"active", 0}, {"tickets", Json::array({sale})}}).dump()));
        TillScreen* till = openTill(853, 480);
        QTRY_COMPARE(active().lines().size(), 1);
        // The till can be made as short as the window is.
        QCOMPARE(till->height(), 480);
        auto* actions = child<QWidget>(panel(), QStringLiteral("cartActions"));
        auto* pay = button("payButton");
        auto* totals = child<QWidget>(panel(), QStringLiteral("totals"));
        QVERIFY(actions && pay && totals);
        // The panel hides the actions once it has been laid out at its new size, which may take a
        // turn of the event loop.
        QTRY_VERIFY(!actions->isVisible());
        QVERIFY(pay->isVisible());
        QVERIFY(pay->height() >= pay->minimumSizeHint().height());
        QVERIFY(totals->height() >= totals->minimumSizeHint().height());
        // The button may lie inside other widgets, so its corner is first turned into the panel's
        // coordinates. Being visible is not enough: a button pushed past the lower edge counts as
        // visible too.
        const QRect payArea(pay->mapTo(panel(), QPoint(0, 0)), pay->size());
        QVERIFY(panel()->rect().contains(payArea));

        // The width stays at 853, so it is the height alone that brings the actions back.
        till->resize(853, 720);
        QTRY_VERIFY(actions->isVisible());
        QVERIFY(actions->height() >= actions->minimumSizeHint().height());
        for (const char* b : {"parkButton", "customerButton", "clearButton"})
            QVERIFY(button(b)->isVisible() && button(b)->height() >= button(b)->minimumHeight());
    }

    void parkAndClear() {
        signIn();
        insert({.xid = "a", .name = "Apple", .price = 2});
        TillScreen* till = openTill();
        run(till->add(product("a")));
        // The parked sale keeps its place at 0 and a new, empty one is added at 1 and becomes
        // active. The search field has the focus again, ready for the next scan.
        click(button("parkButton"));
        QTRY_COMPARE(till->sales().count(), 2);
        QCOMPARE(till->sales().activeIndex(), 1);
        QVERIFY(active().lines().isEmpty());
        QCOMPARE(QApplication::focusWidget(), till->searchField());
        run(till->add(product("a"), 3));
        click(button("clearButton"));
        ui::Popup* p = waitPopup("ui-popup");
        QVERIFY(p);
        // This dialog has just the general popup name, so its title shows that it is the right one
        // and that it means the second sale.
        QCOMPARE(static_cast<ui::Dialog*>(p)->titleLabel()->text(),
                 QStringLiteral("Discard Sale 2?"));
        // The button has no name to look for, so it is found by its text.
        for (QPushButton* b : p->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Discard"))
                QTest::mouseClick(b, Qt::LeftButton);
        // Discarding the second sale makes the parked one active again, with the one line it had.
        QTRY_COMPARE(till->sales().count(), 1);
        QCOMPARE(active().lines().size(), 1);
    }

    void linesTotalsAndTax() {
        signIn();
        insert({.xid = "t", .name = "Taxed tea", .price = 100, .rate = 15});
        TillScreen* till = openTill();
        // The price of 100 is without tax: 15 percent makes it 115.00 each, two make 230.00, and
        // 30.00 of that is tax. The tax row tells what the total already holds and adds nothing to
        // it.
        run(till->add(product("t"), 2));
        QCOMPARE(child<QLabel>(line(0), QStringLiteral("linePrice"))->text(),
                 QStringLiteral("GH₵115.00 each"));
        QCOMPARE(child<QLabel>(line(0), QStringLiteral("lineTotal"))->text(),
                 QStringLiteral("230.00"));
        QCOMPARE(rowLabel("taxRow"), QStringLiteral("Tax included"));
        QCOMPARE(rowValue("taxRow"), QStringLiteral("GH₵30.00"));
        QCOMPARE(rowValue("countRow"), QStringLiteral("GH₵230.00"));
        QCOMPARE(rowValue("totalRow"), QStringLiteral("GH₵230.00"));
        QCOMPARE(rowLabel("totalRow"), QStringLiteral("Total to pay"));
        QVERIFY(!child<QWidget>(panel(), QStringLiteral("discountRow"))->isVisible());
    }

    // A line's name takes one or two lines as it needs and never more: a longer one ends in an
    // ellipsis on the second, whole in its tooltip, and never runs into the "each" line.
    void longNamesTakeAtMostTwoLines_data() {
        // cut tells whether the name is shortened; in that case lines is still 2, the most a name
        // may take.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("cut");
        QTest::newRow("one line") << "Kelewele" << 1 << false;
        QTest::newRow("two lines") << "Golden Tree chocolate bar, 100 g" << 2 << false;
        QTest::newRow("three lines' worth")
            << "Golden Tree milk chocolate bar with roasted hazelnuts and raisins, family pack "
               "of twelve 100 g bars"
            << 2 << true;
    }
    void longNamesTakeAtMostTwoLines() {
        QFETCH(QString, name);
        QFETCH(int, lines);
        QFETCH(bool, cut);
        signIn();
        // The long price makes the "each" line wide as well, so that both texts of the row are
        // tried at the same time.
        insert({.xid = "a", .name = name.toStdString(), .price = 1234567.89});
        insert({.xid = "b", .name = "Water", .price = 4});
        TillScreen* till = openTill();
        run(till->add(product("a")));
        run(till->add(product("b")));
        auto* shown = child<QLabel>(line(0), QStringLiteral("lineName"));
        auto* each = child<QLabel>(line(0), QStringLiteral("linePrice"));
        // The whole-number division gives the lines of text the label has room for: a height of
        // two line spacings and a few pixels gives 2.
        QTRY_COMPARE(shown->height() / shown->fontMetrics().lineSpacing(), lines);
        QCOMPARE(shown->text().endsWith(QStringLiteral("…")), cut);
        // The tooltip is set when the name is cut and empty otherwise, since a name shown in full
        // needs none.
        QCOMPARE(shown->toolTip(), cut ? name : QString());
        // bottom() is the last row of pixels inside the rectangle, so "less than" means that the
        // two labels share not a single row.
        QVERIFY2(shown->geometry().bottom() < each->geometry().top(),
                 qPrintable(QStringLiteral("name ends at %1, the each line starts at %2")
                                .arg(shown->geometry().bottom())
                                .arg(each->geometry().top())));
        QCOMPARE(each->text(), QStringLiteral("GH₵1,234,567.89 each"));
        QVERIFY(each->geometry().bottom() < line(0)->height());
        QVERIFY(line(0)->geometry().bottom() < line(1)->geometry().top());
        QCOMPARE(support::overlappingTexts(panel()), QStringList());
        QTRY_COMPARE(support::clippedTexts(panel()), QStringList());
        // The names of the pictures differ because cut counts as 1 in the sum: the three rows save
        // cart-1, cart-2 and 2 + 1, cart-3.
        support::keepShot(till, QStringLiteral("cart-%1").arg(lines + cut));
    }

    void saleDiscountBounds_data() {
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("discount");
        // The promotion takes 30 in each row. Of 100 there are 70 left, so 80 is cut to 70.
        QTest::newRow("80 -> 70") << 100.0 << "80" << 70.0;
        QTest::newRow("-5 -> 0") << 100.0 << "-5" << 0.0;
        QTest::newRow("abc -> 0") << 100.0 << "abc" << 0.0;
        // The spaces around the number are ignored and the value, within the bound of 70, is taken
        // as typed.
        QTest::newRow("12.5") << 100.0 << " 12.5 " << 12.5;
        // The promotion of 30 is more than the 20 the sale costs. The bound would be -10 and is
        // held at 0, so even 5 is refused.
        QTest::newRow("bound 0") << 20.0 << "5" << 0.0;
    }
    void saleDiscountBounds() {
        QFETCH(double, price);
        QFETCH(QString, typed);
        QFETCH(double, discount);
        signIn();
        insert({.xid = "a", .name = "Apple", .price = price});
        m_promo->set([](const Json&) {
            return HttpReply::data(Json::parse(
                R"({"discount": 30, "lines": [{"name": "Big spender", "amount": 30}]})"));
        });
        TillScreen* till = openTill();
        run(till->add(product("a")));
        // The bound depends on the promotion, so its answer must be in before a discount is typed;
        // otherwise 80 would fit into the full 100.
        QTRY_COMPARE(active().promoDiscount(), 30.0);
        QCOMPARE(rowLabel("promoRow0"), QStringLiteral("Big spender"));
        QCOMPARE(rowValue("promoRow0"), QStringLiteral("−GH₵30.00"));
        applyDiscount(typed);
        QTRY_COMPARE(active().discount(), discount);
        // A discount of 0 has no row in the totals, whether it was never set or was cut down to 0.
        QCOMPARE(child<QWidget>(panel(), QStringLiteral("discountRow"))->isVisible(), discount > 0);
        if (discount > 0) {
            QCOMPARE(chipValue("discountChip"), QStringLiteral("−") + money(discount, "GH₵"));
            QCOMPARE(button("discountChip")->property("state").toString(), QStringLiteral("value"));
            // The field starts with the number text; Remove sets 0.
            click(button("discountChip"));
            ui::Popup* p = waitPopup("saleDiscountDialog");
            // The field shows a whole number with one decimal, 70 as "70.0", and 12.5 as it is.
            QCOMPARE(child<ui::NumberField>(p, QStringLiteral("saleDiscountField"))->text(),
                     discount == 70 ? QStringLiteral("70.0") : QStringLiteral("12.5"));
            clickIn(p, "removeDiscount");
            QTRY_COMPARE(active().discount(), 0.0);
            QCOMPARE(chipValue("discountChip"), QStringLiteral("Add"));
        }
    }

    void lineEditorRules_data() {
        QTest::addColumn<double>("qty");
        QTest::addColumn<QString>("serials");
        QTest::addColumn<QString>("typedQty");
        QTest::addColumn<QString>("typedDiscount");
        QTest::addColumn<QString>("typedSerials");
        // The typed discount and serial numbers no longer matter once the quantity removes the
        // line, as the row with -1 and a discount of 5 shows.
        QTest::addColumn<double>("newQty");  // 0: the line is gone
        QTest::addColumn<double>("newDiscount");
        QTest::addColumn<QStringList>("newSerials");
        QTest::newRow("quantity 0 removes") << 2.0 << ""
                                            << "0"
                                            << ""
                                            << "" << 0.0 << 0.0 << QStringList();
        QTest::newRow("quantity -1 removes") << 2.0 << ""
                                             << "-1"
                                             << "5"
                                             << "" << 0.0 << 0.0 << QStringList();
        // A quantity that is no number leaves the old 2 in place, yet the discount typed beside it
        // is still taken.
        QTest::newRow("letters keep the quantity") << 2.0 << ""
                                                   << "abc"
                                                   << "3"
                                                   << "" << 2.0 << 3.0 << QStringList();
        // The bound follows the quantity being saved and not the old one: 3 at 10 make 30, so 45
        // becomes 30, where the old quantity of 2 would have given 20.
        QTest::newRow("discount above the gross total") << 2.0 << ""
                                                        << "3"
                                                        << "45"
                                                        << "" << 3.0 << 30.0 << QStringList();
        QTest::newRow("discount letters count as 0") << 2.0 << ""
                                                     << "2"
                                                     << "x"
                                                     << "" << 2.0 << 0.0 << QStringList();
        // Commas and line breaks both separate. The parts are trimmed and put in capitals, and
        // empty and repeated ones are dropped, which leaves A1, B2 and C3; a quantity of 2 keeps
        // the first two.
        QTest::newRow("a1 b2 c3 at 2") << 1.0 << ""
                                       << "2"
                                       << ""
                                       << "a1, a1\nb2,,c3" << 2.0 << 0.0 << QStringList{"A1", "B2"};
        // Only whole units carry a serial number: 2.9 keeps two of the three, not three by
        // rounding up.
        QTest::newRow("a1 b2 c3 at 2.9")
            << 1.0 << ""
            << "2.9"
            << ""
            << "a1, a1\nb2,,c3" << 2.9 << 0.0 << QStringList{"A1", "B2"};
        QTest::newRow("3 to 1 keeps the first") << 3.0 << "S1\nS2\nS3"
                                                << "1"
                                                << ""
                                                << "S1\nS2\nS3" << 1.0 << 0.0 << QStringList{"S1"};
    }
    void lineEditorRules() {
        QFETCH(double, qty);
        QFETCH(QString, serials);
        QFETCH(QString, typedQty);
        QFETCH(QString, typedDiscount);
        QFETCH(QString, typedSerials);
        QFETCH(double, newQty);
        QFETCH(double, newDiscount);
        QFETCH(QStringList, newSerials);
        signIn(Json::array({"serials"}));
        insert({.xid = "ph", .name = "Phone", .price = 10, .serial = 1});
        // Stored with its serials, so that no serial question comes first.
        Json record = Json::object();
        record["active"] = 0;
        Json l = Json::object();
        l["product"] =
            Json::object({{"xid", "ph"}, {"name", "Phone"}, {"price", 10}, {"track_serial", 1}});
        l["qty"] = qty;
        l["discount"] = 0;
        l["serials"] = Json::array();
        // Empty parts are skipped, so an empty column gives a line without serial numbers instead
        // of one with an empty number.
        for (const QString& s : serials.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            l["serials"].push_back(s.toStdString());
        record["tickets"] = Json::array({Json::object({{"no", 1}, {"lines", Json::array({l})}})});
        LocalDb::set(QString::fromLatin1(till::kOpenTicketsKey),
                     QString::fromStdString(record.dump()));
        TillScreen* till = openTill();
        QTRY_COMPARE(active().lines().size(), 1);
        click(line(0));
        ui::Popup* p = waitPopup("lineEditor");
        QVERIFY(p);
        auto* qtyField = child<ui::NumberField>(p, QStringLiteral("lineQtyField"));
        // The field starts with the quantity in its short form and has the focus, so a cashier can
        // type the new quantity at once.
        QCOMPARE(qtyField->text(), till::shortQty(qty));
        QCOMPARE(QApplication::focusWidget(), qtyField->lineEdit());
        typeInto(qtyField->lineEdit(), typedQty);
        typeInto(child<ui::NumberField>(p, QStringLiteral("lineDiscountField"))->lineEdit(),
                 typedDiscount);
        auto* serialField = child<QPlainTextEdit>(p, QStringLiteral("lineSerialsField"));
        QVERIFY(serialField);
        serialField->setPlainText(typedSerials);
        // Saving is recognised by the revision and not by the values. With "discount letters count
        // as 0" the line is 2 with no discount both before and after, so a wait for those values
        // would be over before the save.
        const int before = till->revision();
        clickIn(p, "saveLine");
        QTRY_VERIFY(till->revision() > before);
        // The 0 in the data means that the line must be gone, so there is nothing further to
        // compare.
        if (newQty == 0) {
            QVERIFY(active().lines().isEmpty());
            return;
        }
        QCOMPARE(active().lines().size(), 1);
        const CartLine& after = active().lines().at(0);
        QCOMPARE(after.qty(), newQty);
        QCOMPARE(after.discount(), newDiscount);
        QCOMPARE(after.serials(), newSerials);
    }

    void lineEditorWithoutSerialField() {
        // Without the feature the field is hidden, and lowering the quantity still drops the
        // last numbers; closing the dialog any other way changes nothing.
        signIn();
        // The product in the store does not track serial numbers, but the one inside the saved
        // sale does: a line goes by its own copy of the product.
        insert({.xid = "ph", .name = "Phone", .price = 10});
        Json record = Json::parse(R"({"active":0,"tickets":[{"no":1,"lines":[{"product":
            {"xid":"ph","name":"Phone","price":10,"track_serial":1},"qty":3,"discount":4,
            "serials":["S1","S2","S3"]}]}]})");
        LocalDb::set(QString::fromLatin1(till::kOpenTicketsKey),
                     QString::fromStdString(record.dump()));
        TillScreen* till = openTill();
        QTRY_COMPARE(active().lines().size(), 1);
        // The discount of a line is added to its "each" text and not taken off the unit price,
        // which stays at 10.00.
        QCOMPARE(child<QLabel>(line(0), QStringLiteral("linePrice"))->text(),
                 QStringLiteral("GH₵10.00 each · −GH₵4.00"));
        click(line(0));
        ui::Popup* p = waitPopup("lineEditor");
        // The dialog is built without the serial field, so there is no text the numbers could be
        // read back from; they come from the line itself.
        QVERIFY(!p->findChild<QPlainTextEdit*>());
        QCOMPARE(child<ui::NumberField>(p, QStringLiteral("lineDiscountField"))->text(),
                 QStringLiteral("4.0"));
        QTest::keyClick(p, Qt::Key_Escape);
        QTRY_VERIFY(!topPopup(till));
        QCOMPARE(active().lines().at(0).qty(), 3.0);
        click(line(0));
        p = waitPopup("lineEditor");
        typeInto(child<ui::NumberField>(p, QStringLiteral("lineQtyField"))->lineEdit(),
                 QStringLiteral("2"));
        clickIn(p, "saveLine");
        // Two at 10 make 20, so the discount of 4 would still fit; it is the third serial number
        // that no longer has a unit.
        QTRY_COMPARE(active().lines().at(0).qty(), 2.0);
        QCOMPARE(active().lines().at(0).serials(), (QStringList{"S1", "S2"}));
        click(line(0));
        clickIn(waitPopup("lineEditor"), "removeLine");
        QTRY_VERIFY(active().lines().isEmpty());
    }

    // Lowering a quantity keeps the line's discount within its new gross total and at most
    // as many serial numbers as whole units, as the line editor does.
    void loweringKeepsDiscountAndSerialsInBounds() {
        signIn();
        Json record = Json::parse(R"({"active":0,"tickets":[{"no":1,"lines":[
            {"product":{"xid":"ph","name":"Phone","price":10,"track_serial":1},"qty":3,
             "discount":25,"serials":["IMEI-1","IMEI-2","IMEI-3"]},
            {"product":{"xid":"c","name":"Case","price":4},"qty":1.5,"discount":0}]}]})");
        // The two lines differ on purpose: the first has a discount and serial numbers close to
        // their bounds, the second a broken quantity that a step of one cannot take to exactly 0.
        LocalDb::set(QString::fromLatin1(till::kOpenTicketsKey),
                     QString::fromStdString(record.dump()));
        TillScreen* till = openTill();
        QTRY_COMPARE(active().lines().size(), 2);
        // The minus button of the phone line.
        QTest::mouseClick(child<QToolButton>(line(0), QStringLiteral("lineMinus")), Qt::LeftButton);
        // Two at 10 make 20, so the discount of 25 is cut to 20 and the line comes to 0.00 and not
        // to -5.00. The third number goes with the third unit.
        QTRY_COMPARE(active().lines().at(0).qty(), 2.0);
        QCOMPARE(active().lines().at(0).discount(), 20.0);
        QCOMPARE(active().lines().at(0).serials(), (QStringList{"IMEI-1", "IMEI-2"}));
        QCOMPARE(child<QLabel>(line(0), QStringLiteral("lineTotal"))->text(),
                 QStringLiteral("0.00"));
        QCOMPARE(child<QLabel>(line(0), QStringLiteral("lineQty"))->text(), QStringLiteral("2"));
        // The minus at 1.5 leaves 0.5; Ctrl+D's removal of the last item then removes it.
        QTest::mouseClick(child<QToolButton>(line(1), QStringLiteral("lineMinus")), Qt::LeftButton);
        QTRY_COMPARE(active().lines().at(1).qty(), 0.5);
        // One unit less than 0.5 is below 0, so the line goes altogether and the phone line
        // becomes the last one.
        till->cartEditing()->removeLast();
        QCOMPARE(active().lines().size(), 1);
        // The phone line goes down to one unit: one IMEI goes to the receipt and the server.
        till->cartEditing()->removeLast();
        const CartLine& phone = active().lines().at(0);
        QCOMPARE(phone.qty(), 1.0);
        // At one unit the gross total is 10, and the discount follows it down from 20.
        QCOMPARE(phone.discount(), 10.0);
        QCOMPARE(phone.serials(), QStringList{"IMEI-1"});
        // What the server would receive is compared as well, as the shorter list must reach the
        // sale that is sent and not just the screen.
        QCOMPARE(QString::fromStdString(phone.toServer()["serials"].dump()),
                 QStringLiteral("[\"IMEI-1\"]"));
        QVERIFY(phone.lineTotal() >= 0);
        QCOMPARE(rowValue("totalRow"), QStringLiteral("GH₵0.00"));
        // At 1 the minus removes the line.
        QTest::mouseClick(child<QToolButton>(line(0), QStringLiteral("lineMinus")), Qt::LeftButton);
        // The step from 1 to 0 removes the line, the same as typing 0 in the line editor.
        QTRY_VERIFY(active().lines().isEmpty());
    }

    void plusRunsTheAddPath() {
        signIn();
        insert({.xid = "a", .name = "Apple", .price = 2, .stock = 1});
        TillScreen* till = openTill();
        // The first unit uses up the stock of 1 without a message; the plus button then asks for a
        // second.
        run(till->add(product("a")));
        // The button takes the same way as a scan and does not merely raise the quantity, which
        // would pass over the stock check.
        QTest::mouseClick(child<QToolButton>(line(0), QStringLiteral("linePlus")), Qt::LeftButton);
        // The stock check of the add path speaks, and the unit is added although it oversells.
        QTRY_COMPARE(snackText(till), QStringLiteral("Only 1 of Apple in stock."));
        QCOMPARE(active().lines().at(0).qty(), 2.0);
    }

    void couponIsNormalised() {
        signIn();
        insert({.xid = "a", .name = "Apple"});
        m_promo->set([](const Json& body) {
            Json reply = Json::object({{"discount", 0}});
            // The code is compared in capitals although the test types "old1": the till has
            // changed it before it asks the server.
            if (body["coupon_code"] == Json("OLD1"))
                reply["coupon_error"] = "This coupon has expired.";
            return HttpReply::data(reply);
        });
        TillScreen* till = openTill();
        run(till->add(product("a")));
        applyCoupon(QStringLiteral("old1"));
        // The message comes from the server's reply and is shown as it was sent; the chip turns to
        // its error state along with it.
        QTRY_COMPARE(text("couponMessage"), QStringLiteral("This coupon has expired."));
        QVERIFY(child<QLabel>(panel(), QStringLiteral("couponMessage"))->isVisible());
        QCOMPARE(button("couponChip")->property("state").toString(), QStringLiteral("error"));
        // The next coupon clears the message before the next check answers.
        // Enter in the field answers its text.
        click(button("couponChip"));
        ui::Popup* dialog = waitPopup("couponDialog");
        QVERIFY(dialog);
        typeInto(child<QLineEdit>(dialog, QStringLiteral("coupon")), QStringLiteral("  xmas10 "));
        QTest::keyClick(child<QLineEdit>(dialog, QStringLiteral("coupon")), Qt::Key_Return);
        // The spaces are trimmed and the letters put in capitals. Once the new code is stored, the
        // checks that follow need no wait, as the old message must go in the same step.
        QTRY_COMPARE(active().coupon(), QStringLiteral("XMAS10"));
        QVERIFY(!active().couponMessage());
        QVERIFY(!child<QLabel>(panel(), QStringLiteral("couponMessage"))->isVisible());
        QCOMPARE(chipValue("couponChip"), QStringLiteral("XMAS10"));
        QCOMPARE(button("couponChip")->property("state").toString(), QStringLiteral("value"));
        // The body is awaited because the check follows after a pause; until then the last one
        // still carries OLD1.
        QTRY_COMPARE(lastBody(), std::string(R"({"items":[{"product_id":"a","quantity":1.0,)"
                                             R"("unit_price":10.0}],"coupon_code":"XMAS10"})"));
        // Remove stores an empty coupon.
        click(button("couponChip"));
        ui::Popup* p = waitPopup("couponDialog");
        QCOMPARE(child<QLineEdit>(p, QStringLiteral("coupon"))->text(), QStringLiteral("XMAS10"));
        // Removing leaves an empty string and not a missing value, so the chip offers "Add" again.
        clickIn(p, "removeCoupon");
        QTRY_COMPARE(active().coupon(), QString());
        QCOMPARE(chipValue("couponChip"), QStringLiteral("Add"));
    }

    void customerRowAndPicker_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("all") << "" << QStringList{"Abena", "Kofi", "Yaw"};
        // Yaw is found by the 555 inside his number and Abena by her name. The expected names are
        // in alphabetical order, not in the order of insertion.
        QTest::newRow("55 in name or phone") << "55" << QStringList{"Abena", "Yaw"};
        QTest::newRow("no match") << "zzz" << QStringList{};
    }
    void customerRowAndPicker() {
        QFETCH(QString, search);
        QFETCH(QStringList, names);
        signIn();
        insert({.xid = "a", .name = "Apple"});
        insertCustomer("c1", "Yaw", "0244555000", 12.5);
        insertCustomer("c2", "Abena", std::nullopt, 0);
        insertCustomer("c3", "Kofi", "0200111222", std::nullopt);
        // This customer and the next have 55 in their names but are marked as walk-in, so they
        // must be missing from the full list and from the search alike.
        insertCustomer("c4", "Walk-in 55", std::nullopt, std::nullopt, 1);
        insertCustomer("c5", "Ama 55", std::nullopt, std::nullopt, 1);
        LocalDb::open().execute("UPDATE customers SET name = 'Abena 55' WHERE xid = 'c2'");
        // The table of data holds the short name, so the expected list is changed along with the
        // store. A list without Abena stays as it is.
        names.replaceInStrings(QStringLiteral("Abena"), QStringLiteral("Abena 55"));
        TillScreen* till = openTill();
        run(till->add(product("a")));
        // The check for the added product must be over before the requests are counted, or it
        // would look like one caused by the customer.
        QVERIFY(checksSettled());
        const int requests = promoRequests();
        click(child<QWidget>(panel(), QStringLiteral("customerRow")));
        ui::Popup* p = waitPopup("customerSheet");
        QVERIFY(p);
        auto* field = child<QLineEdit>(p, QStringLiteral("customerSearch"));
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->placeholderText(), QStringLiteral("Name or phone"));
        QTest::keyClicks(field, search);
        auto* picker = p->findChild<till::CustomerPicker*>();
        QStringList shown;
        for (const Json& r : picker->rows())
            shown << QString::fromStdString(r["name"].get<std::string>());
        // The picker's rows are compared straight after typing, without a wait: the search runs on
        // the local store.
        QCOMPARE(shown, names);
        if (names.isEmpty())
            return;
        // Yaw owes: the row says so.
        auto* list = p->findChild<ui::RecordList*>(QStringLiteral("customerList"));
        // The names shown equal the expected ones by now, so Yaw's place there is his row in the
        // list: 2 in the full list, 1 in the search for 55.
        const int yaw = int(names.indexOf(QStringLiteral("Yaw")));
        auto* row = static_cast<ui::ListRow*>(list->showRow(yaw));
        QCOMPARE(row->subtitle(), QStringLiteral("0244555000 · owes GH₵12.50"));
        QTest::mouseClick(row, Qt::LeftButton);
        QTRY_VERIFY(active().customer());
        auto* customer = child<ui::ListRow>(panel(), QStringLiteral("customerRow"));
        QCOMPARE(customer->title(), QStringLiteral("Yaw"));
        QCOMPARE(customer->subtitle(), QStringLiteral("Owes GH₵12.50"));
        // A debt is shown in the error colour of the theme, so the role is compared besides the
        // text.
        QCOMPARE(customer->subtitleRole(), ui::TextRole::Error);
        QVERIFY(child<QToolButton>(panel(), QStringLiteral("clearCustomer"))->isVisible());
        // Abena has no phone and owes nothing: an empty subtitle.
        click(button("customerButton"));
        p = waitPopup("customerSheet");
        picker = p->findChild<till::CustomerPicker*>();
        list = p->findChild<ui::RecordList*>(QStringLiteral("customerList"));
        // The sheet opens anew without the earlier search, so the first row is Abena 55 in both
        // data rows.
        QTest::mouseClick(list->showRow(0), Qt::LeftButton);  // Abena 55
        QTRY_COMPARE(customer->title(), QStringLiteral("Abena 55"));
        QCOMPARE(customer->subtitle(), QString());
        // The clear button makes it a walk-in sale again; a customer sends no promotion check.
        QTest::mouseClick(child<QToolButton>(panel(), QStringLiteral("clearCustomer")),
                          Qt::LeftButton);
        QTRY_VERIFY(!active().customer());
        QCOMPARE(customer->title(), QStringLiteral("Walk-in customer"));
        QVERIFY(checksSettled());
        // Neither choosing a customer twice nor clearing one has led to a request, and the wait
        // above rules out one still on its way.
        QCOMPARE(promoRequests(), requests);
    }

    void customerListHoldsAHundred() {
        signIn();
        // One transaction round the inserts means one commit for the 130 rows instead of 130 of
        // them.
        db::Transaction tx(LocalDb::open());
        // The numbers are padded to three digits so that the order of the names is the order of
        // the numbers; without it C10 would come before C2.
        for (int i = 0; i < 130; ++i)
            insertCustomer("c" + std::to_string(i),
                           QStringLiteral("C%1").arg(i, 3, 10, QLatin1Char('0')).toStdString(),
                           std::nullopt, std::nullopt);
        tx.commit();
        const std::vector<Json> rows = customers::matching(LocalDb::open(), QString());
        // 130 customers match the empty search and the first hundred by name are given, C000 to
        // C099.
        QCOMPARE(rows.size(), size_t(100));
        QVERIFY(rows.front()["name"] == Json("C000"));
        QVERIFY(rows.back()["name"] == Json("C099"));
        // Typed text is a bound value: quotes and wildcards do not break the statement.
        QCOMPARE(customers::matching(LocalDb::open(), QStringLiteral("' OR 1=1 --")).size(),
                 size_t(0));
    }

    // ---- The promotion check ----

    void threeScansSendOneRequest() {
        signIn();
        insert({.xid = "a", .name = "Apple", .price = 2});
        insert({.xid = "b", .name = "Bread", .price = 3.5});
        TillScreen* till = openTill();
        // A check due to the start of the till must be over before the count is taken and the
        // pause is held.
        QVERIFY(checksSettled());
        const int before = promoRequests();
        // Three changes within the pause: none is sent while it lasts.
        holdPause();
        run(till->add(product("a")));
        run(till->add(product("b")));
        run(till->add(product("a")));
        // The count alone could not tell a check that waits from one that was never planned; that
        // the till is not idle shows it is waiting.
        QVERIFY(!till->promotionsIdle());
        QCOMPARE(promoRequests(), before);
        QVERIFY(endPause());
        QTRY_COMPARE(promoRequests(), before + 1);
        // Reaching the expected number does not rule out a second request, so the count is
        // repeated after the checks have come to rest.
        QVERIFY(checksSettled());
        QCOMPARE(promoRequests(), before + 1);
        // Both scans of the apple are in one item with a quantity of 2.0, so the request describes
        // the cart as it stood when the pause ended. An empty coupon is sent and not left out.
        QCOMPARE(lastBody(),
                 std::string(R"({"items":[{"product_id":"a","quantity":2.0,"unit_price":2.0},)"
                             R"({"product_id":"b","quantity":1.0,"unit_price":3.5}],)"
                             R"("coupon_code":""})"));
    }

    void requestBodyUnitPrices() {
        // The unit price is the discounted line total over the quantity (with tax), rounded
        // to the cent; a line whose quantity is not above 0 is sent at 0.
        signIn();
        // Tea costs 11.50 with tax; three make 34.50, and less the discount of 1 that is 33.50. A
        // third of it is 11.1666, sent as 11.17. The zero quantity is singled out, as it could not
        // be divided by.
        Json record = Json::parse(R"({"active":0,"tickets":[{"no":1,"coupon":"VIP","lines":[
            {"product":{"xid":"t","name":"Tea","price":10,"tax_rate":15},"qty":3,"discount":1},
            {"product":{"xid":"z","name":"Zero","price":4},"qty":0},
            {"product":{"xid":"n","name":"Neg","price":4},"qty":-2}]}]})");
        LocalDb::set(QString::fromLatin1(till::kOpenTicketsKey),
                     QString::fromStdString(record.dump()));
        openTill();
        // Nobody touches the sale: restoring it as the till opens is enough to have it checked.
        QTRY_COMPARE(promoRequests(), 1);
        QCOMPARE(lastBody(),
                 std::string(R"({"items":[{"product_id":"t","quantity":3.0,"unit_price":11.17},)"
                             R"({"product_id":"z","quantity":0.0,"unit_price":0},)"
                             R"({"product_id":"n","quantity":-2.0,"unit_price":0}],)"
                             R"("coupon_code":"VIP"})"));
    }

    void detailsChangesSendNothing() {
        signIn(Json::array({"tables", "commission"}),
               Json::object(
                   {{"tables", Json::array({Json::object({{"name", "T1"}})})},
                    {"staff", Json::array({Json::object({{"xid", "s1"}, {"name", "Esi"}})})}}));
        insert({.xid = "a", .name = "Apple"});
        insertCustomer("c1", "Yaw", std::nullopt, std::nullopt);
        TillScreen* till = openTill();
        run(till->add(product("a"), 3));
        // The check for the three apples comes first, so that the requests stay at exactly 1
        // through the changes below.
        QTRY_COMPARE(promoRequests(), 1);
        // A customer, a table, a served-by and a sale discount.
        click(button("customerButton"));
        ui::Popup* p = waitPopup("customerSheet");
        QTest::mouseClick(p->findChild<ui::RecordList*>()->showRow(0), Qt::LeftButton);
        QTRY_VERIFY(active().customer());
        click(button("tableChip"));
        // The choices in these sheets are named by their place, so table0 and person0 are the
        // first table and the first member of staff given to signIn.
        clickIn(waitPopup("tableSheet"), "table0");
        QTRY_COMPARE(active().table(), std::optional<QString>(QStringLiteral("T1")));
        click(button("servedByChip"));
        clickIn(waitPopup("servedBySheet"), "person0");
        QTRY_VERIFY(active().servedBy());
        // The unit prices sent to the server take in a line's discount but not the sale's, so this
        // one changes nothing the server would see.
        applyDiscount(QStringLiteral("5"));
        QTRY_COMPARE(active().discount(), 5.0);
        // A check wrongly started by one of the changes could still be in its pause; waiting for
        // rest brings it into the count.
        QVERIFY(checksSettled());
        QCOMPARE(promoRequests(), 1);
    }

    void emptiedSaleClearsWithoutARequest() {
        signIn();
        insert({.xid = "a", .name = "Apple"});
        // The line has no amount and the error comes with a discount, so the reply fills each of
        // the three things that emptying the sale has to clear.
        m_promo->set([](const Json&) {
            return HttpReply::data(Json::parse(
                R"({"discount": 2, "lines": [{"name": "Deal"}], "coupon_error": "Not today"})"));
        });
        TillScreen* till = openTill();
        run(till->add(product("a")));
        applyCoupon(QStringLiteral("deal"));
        QTRY_COMPARE(active().promoDiscount(), 2.0);
        // A promotion line without an amount shows 0.00.
        QCOMPARE(rowValue("promoRow0"), QStringLiteral("−GH₵0.00"));
        QVERIFY(active().couponMessage());
        const int requests = promoRequests();
        // The sale holds a single unit, so this leaves it empty. There is nothing to ask the
        // server about, and the till clears the promotion data on its own.
        till->cartEditing()->removeLast();
        QTRY_COMPARE(active().promoDiscount(), 0.0);
        QVERIFY(active().promoLines().isEmpty());
        QVERIFY(!active().couponMessage());
        // The coupon was typed by the cashier and is no result of the check, so it stays for the
        // next products.
        QCOMPARE(active().coupon(), QStringLiteral("DEAL"));
        QVERIFY(checksSettled());
        QCOMPARE(promoRequests(), requests);
        QVERIFY(!child<QWidget>(panel(), QStringLiteral("promoRow0"))->isVisible());
    }

    void offlineMessageAndRetry_data() {
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<QString>("message");
        // The message is about coupons, so a sale without one shows nothing, although its
        // promotion is cleared just the same.
        QTest::newRow("with a coupon") << "xmas10" << QString::fromLatin1(till::kCouponsOffline);
        QTest::newRow("without") << "" << QString();
    }
    void offlineMessageAndRetry() {
        QFETCH(QString, coupon);
        QFETCH(QString, message);
        signIn();
        insert({.xid = "a", .name = "Apple"});
        m_promo->set([](const Json&) {
            return HttpReply::data(
                Json::parse(R"({"discount": 3, "lines": [{"name": "Deal", "amount": 3}]})"));
        });
        TillScreen* till = openTill();
        run(till->add(product("a")));
        QTRY_COMPARE(active().promoDiscount(), 3.0);
        const int requests = promoRequests();
        // The first value takes the session offline. The fake server would still answer, so an
        // unchanged count shows that the till did not ask.
        SessionTestAccess::setStatus(false, false, false, std::nullopt);
        // Something has to change for a new check to be due: a coupon in one row, another apple in
        // the other.
        if (coupon.isEmpty())
            run(till->add(product("a")));
        else
            applyCoupon(coupon);
        QTRY_VERIFY(active().promoLines().isEmpty());
        QCOMPARE(active().promoDiscount(), 0.0);
        // With the promotion gone the sale costs its full subtotal; a discount worked out for the
        // earlier cart must not linger.
        QCOMPARE(active().total(), active().subtotal());
        QCOMPARE(active().couponMessage().value_or(QString()), message);
        QCOMPARE(text("couponMessage"), message);
        QCOMPARE(promoRequests(), requests);
        // Back online: the session's next notification checks the sale again, with no change
        // by the cashier.
        SessionTestAccess::setStatus(true, false, false, std::nullopt);
        Q_EMIT Session::I().changed();
        // The notification leads to one request, and its answer restores the discount and takes
        // the offline message away.
        QTRY_COMPARE(promoRequests(), requests + 1);
        QTRY_COMPARE(active().promoDiscount(), 3.0);
        QVERIFY(!active().couponMessage());
    }

    void failedCheckIsRetriedOnline() {
        signIn();
        insert({.xid = "a", .name = "Apple"});
        // An answer with an error status stands for a server that is reached but refuses, unlike
        // the offline case, where nothing is sent.
        m_promo->set([](const Json&) { return HttpReply::error(422, "no"); });
        TillScreen* till = openTill();
        run(till->add(product("a")));
        QTRY_COMPARE(promoRequests(), 1);
        // The signature marks the cart that was last checked. After a failure it is emptied, so
        // the same cart counts as unchecked again.
        QTRY_VERIFY(active().lastPromoSig().isEmpty());
        m_promo->set(
            [](const Json&) { return HttpReply::data(Json::parse(R"({"discount": 1})")); });
        QVERIFY(checksSettled());
        // A failure is not repeated on its own, which would keep asking a server that refuses; the
        // session's notification below gives the occasion.
        QCOMPARE(promoRequests(), 1);
        Q_EMIT Session::I().changed();
        QTRY_COMPARE(promoRequests(), 2);
        QTRY_COMPARE(active().promoDiscount(), 1.0);
    }

    void replyOfTheWrongKindFails() {
        // Members before the one of the wrong kind keep their new values; the check is then
        // repeated at the next rebuild.
        signIn();
        insert({.xid = "a", .name = "Apple"});
        m_promo->set([](const Json&) {
            // The discount is well formed and stands first; "lines" is a text where a list is
            // expected.
            return HttpReply::data(Json::parse(R"({"discount": 4, "lines": "none"})"));
        });
        TillScreen* till = openTill();
        run(till->add(product("a")));
        // The 4 shows that the discount was taken before the reading stopped at the lines, and the
        // empty signature that the check still counts as failed.
        QTRY_COMPARE(active().promoDiscount(), 4.0);
        QTRY_VERIFY(active().lastPromoSig().isEmpty());
        QVERIFY(active().promoLines().isEmpty());
        m_promo->set([](const Json&) {
            return HttpReply::data(Json::parse(R"({"discount": 1, "lines": []})"));
        });
        // Rebuilds the screen without touching the sale. The cart is the same, so it is the
        // emptied signature that lets the second request go out.
        till->setState();
        QTRY_COMPARE(active().promoDiscount(), 1.0);
        QCOMPARE(promoRequests(), 2);
    }

    void olderReplyIsDropped() {
        signIn();
        insert({.xid = "a", .name = "Apple"});
        insert({.xid = "b", .name = "Bread"});
        // The discount equals the number of items, so the value on the sale tells which answer was
        // used: 1 for the first request, 2 for the second. The first is held back until the test
        // releases it.
        m_promo->set([](const Json& body) {
            const size_t n = body["items"].size();
            HttpReply reply = HttpReply::data(Json::object({{"discount", double(n)}}));
            return n == 1 ? reply.held() : reply;
        });
        TillScreen* till = openTill();
        run(till->add(product("a")));
        // The first request must have reached the server before the second product is added, or
        // the pause would join both changes into one check.
        QTRY_COMPARE(promoRequests(), 1);
        run(till->add(product("b")));
        QTRY_COMPARE(promoRequests(), 2);
        QTRY_COMPARE(active().promoDiscount(), 2.0);
        // The first answer (1) arrives later and is dropped.
        m_fx->server.releaseHangs();
        QVERIFY(checksSettled());
        QCOMPARE(active().promoDiscount(), 2.0);
    }

    void saleDiscountIsCutByAReply() {
        signIn();
        insert({.xid = "a", .name = "Apple", .price = 100});
        TillScreen* till = openTill();
        run(till->add(product("a")));
        // The first check ends with no discount, so the 50 below is within the full price of 100.
        QTRY_COMPARE(promoRequests(), 1);
        applyDiscount(QStringLiteral("50"));
        QTRY_COMPARE(active().discount(), 50.0);
        m_promo->set(
            [](const Json&) { return HttpReply::data(Json::parse(R"({"discount": 60})")); });
        // A sale discount sends no check by itself, so a coupon is applied to make the server
        // answer anew.
        applyCoupon(QStringLiteral("big"));
        QTRY_COMPARE(active().promoDiscount(), 60.0);
        // The promotion takes 60 of 100 and has precedence: the cashier's 50 is cut to the 40 that
        // are left, and the total is 0 and not -10.
        QCOMPARE(active().discount(), 40.0);
        QCOMPARE(active().total(), 0.0);
    }

    // A change on one sale followed within the pause by a change on another: only the second
    // is checked, and the first is checked again when it next becomes active.
    void cancelledCheckIsRepeatedLater() {
        signIn();
        insert({.xid = "a", .name = "Apple"});
        insert({.xid = "b", .name = "Bread"});
        m_promo->set([](const Json& body) {
            // The discount depends on the product, so it also shows that an answer went to the
            // sale it was asked for.
            return HttpReply::data(
                Json::object({{"discount", body["items"][0]["product_id"] == Json("a") ? 1 : 2}}));
        });
        TillScreen* till = openTill();
        QVERIFY(checksSettled());
        const int before = promoRequests();
        run(till->add(product("a")));
        till->newSale();
        run(till->add(product("b")));
        QTRY_COMPARE(promoRequests(), before + 1);
        QVERIFY(m_fx->server.requests(kPromoPath).back().json()["items"][0]["product_id"] ==
                Json("b"));
        QTRY_COMPARE(active().promoDiscount(), 2.0);
        const Ticket& first = *till->sales().tickets().at(0);
        // An empty signature means that the sale was never checked; that is what makes it due when
        // it becomes active again.
        QVERIFY(first.lastPromoSig().isEmpty());
        QCOMPARE(first.promoDiscount(), 0.0);
        QVERIFY(checksSettled());
        // Resting checks without another request show that the first sale is not checked in the
        // background while the second is active.
        QCOMPARE(promoRequests(), before + 1);
        // Back to the first sale: it is checked now.
        QTest::mouseClick(m_till->findChild<QWidget*>(QStringLiteral("ticketBar"))
                              ->findChildren<QFrame*>()
                              .constFirst(),
                          Qt::LeftButton);
        QTRY_COMPARE(till->sales().activeIndex(), 0);
        QTRY_COMPARE(promoRequests(), before + 2);
        // first still refers to the same sale, which stayed in the list at 0 all the while, and
        // now has the discount for product a.
        QTRY_COMPARE(first.promoDiscount(), 1.0);
    }

    // The payment sheet opens only with promotion data of the cart as it is.
    void payWaitsForTheCheck() {
        signIn();
        insert({.xid = "a", .name = "Apple", .price = 10});
        // The answer takes 300 ms, so a payment that did not wait would open without the discount,
        // and seen would hold the full 10.
        m_promo->set([](const Json& body) {
            return HttpReply::data(
                       Json::object({{"discount", double(body["items"].size())},
                                     {"lines", Json::array({Json::object(
                                                   {{"name", "Deal"},
                                                    {"amount", double(body["items"].size())}})})}}))
                .after(300);
        });
        TillScreen* till = openTill();
        SaleInput seen;
        int calls = 0;
        // Stands in for the payment sheet: it notes the sale it is given and ends as a payment
        // that was not completed. The real sheet would wait for a cashier.
        TillScreen::setPayRoadForTesting(
            [&](QWidget*, SaleInput sale, std::function<void()>) -> QCoro::Task<bool> {
                ++calls;
                seen = std::move(sale);
                co_return false;
            });
        run(till->add(product("a")));
        // Pay within the pause: the check goes out at once and its answer is waited for.
        run(till->pay());
        QCOMPARE(calls, 1);
        QCOMPARE(promoRequests(), 1);
        // One item brings a discount of 1, which leaves 9 of the 10. The sale handed over counts
        // the promotion in its discount and lists its line too.
        QCOMPARE(seen.total, 9.0);
        QCOMPARE(seen.discount, 1.0);
        QCOMPARE(seen.promoLines.size(), 1);
    }

    // Pay with a slow check running: the button says at once that it is checking and takes
    // no second press; the sheet does not wait for the answer beyond the limit, and opens with
    // the promotion data cleared and the snack bar saying so.
    void payDoesNotWaitForASlowCheck() {
        signIn();
        insert({.xid = "a", .name = "Apple", .price = 10});
        insert({.xid = "b", .name = "Bread", .price = 10});
        m_promo->set([](const Json&) {
            return HttpReply::data(
                Json::parse(R"({"discount": 5, "lines": [{"name": "Deal", "amount": 5}]})"));
        });
        TillScreen* till = openTill();
        SaleInput seen;
        int calls = 0;
        TillScreen::setPayRoadForTesting(
            [&](QWidget*, SaleInput sale, std::function<void()>) -> QCoro::Task<bool> {
                ++calls;
                seen = std::move(sale);
                co_return false;
            });
        run(till->add(product("a")));
        // This answer belongs to the cart with one item; the sale must really hold it, so that the
        // payment later has something to clear.
        QTRY_COMPARE(active().promoDiscount(), 5.0);
        // The next check never answers while the payment waits.
        m_promo->set([](const Json&) { return HttpReply::data(Json::object()).held(); });
        // Pay's wait ends at its limit: a short one, as no answer comes anyway.
        Session::Timings t = Session::I().timings();
        // Set after the first check and before pay, which is the one step that uses this limit.
        t.payPromotionWaitMs = 50;
        Session::I().setTimings(t);
        // The second product makes the stored promotion outdated, and its check is still within
        // the pause when Pay is pressed.
        run(till->add(product("b")));
        const int before = promoRequests();
        // The task is kept and not run to its end. It has already gone as far as its first wait,
        // so the button's busy state can be looked at in between.
        auto paying = till->pay();
        auto* payButton = qobject_cast<ui::ProgressButton*>(button("payButton"));
        QVERIFY(payButton);
        QVERIFY(payButton->isBusy());
        QVERIFY(!payButton->isEnabled());
        QCOMPARE(payButton->text(), QStringLiteral("Checking promotions…"));
        run(till->pay());  // a second press does nothing
        // Neither press has opened the payment: the first is still waiting, and the second has
        // returned without doing anything.
        QCOMPARE(calls, 0);
        run(std::move(paying));
        QCOMPARE(calls, 1);
        // The check went out as Pay began; the server may see it after Pay's short wait.
        QVERIFY(m_fx->server.waitForRequests(kPromoPath, before + 1, 20000));
        QCOMPARE(promoRequests(), before + 1);
        // The 5 was worked out for one item and would be wrong for two, so both products are paid
        // in full: 20.
        QCOMPARE(seen.discount, 0.0);
        QCOMPARE(seen.total, 20.0);
        QVERIFY(seen.promoLines.isEmpty());
        QCOMPARE(snackText(till), QString::fromLatin1(till::kPromotionsUnchecked));
        // The button is given back although the payment was not completed, so the cashier can
        // press it again.
        QVERIFY(!payButton->isBusy());
        QVERIFY(payButton->isEnabled());
        QCOMPARE(payButton->text(),
                 QStringLiteral("Pay now · ") + money(20, Session::I().symbol()));
        // The held answer is let go so that no request is left open when cleanup settles the
        // fixture.
        m_fx->server.releaseHangs();
    }

    // A till closed while its check waits for an answer that never comes: the check ends with
    // the till, letting go of the sale it was checking, and nothing is written afterwards.
    void closedTillEndsItsCheck() {
        signIn();
        insert({.xid = "a", .name = "Apple", .price = 10});
        Api::Timeouts never = Session::I().api().timeouts();
        // Without this the request could end by its own time limit, and the test would pass
        // without the till having ended the check.
        never.postMs = std::numeric_limits<int>::max();
        Session::I().api().setTimeouts(never);
        m_promo->set([](const Json&) { return HttpReply::data(Json::object()).held(); });
        TillScreen* till = openTill();
        run(till->add(product("a")));
        QTRY_COMPARE(promoRequests(), 1);
        QVERIFY(!till->promotionsIdle());
        // A weak pointer does not keep the sale alive, so it expires when the last owner lets go,
        // the waiting check among them.
        const std::weak_ptr<Ticket> sale = till->sales().activePtr();
        m_till.reset();
        // The check may be unwound a few turns of the event loop after the till is gone, so this
        // waits instead of looking once.
        QVERIFY(QTest::qWaitFor([&] { return sale.expired(); }, kSettleMs));
        m_fx->server.releaseHangs();
    }

    void payClearsDataOfAFailedCheck() {
        signIn();
        insert({.xid = "a", .name = "Apple", .price = 10});
        insert({.xid = "b", .name = "Bread", .price = 10});
        m_promo->set([](const Json&) {
            return HttpReply::data(
                Json::parse(R"({"discount": 5, "lines": [{"name": "Deal", "amount": 5}]})"));
        });
        TillScreen* till = openTill();
        SaleInput seen;
        int calls = 0;
        TillScreen::setPayRoadForTesting(
            [&](QWidget*, SaleInput sale, std::function<void()>) -> QCoro::Task<bool> {
                ++calls;
                seen = std::move(sale);
                co_return false;
            });
        run(till->add(product("a")));
        QTRY_COMPARE(active().promoDiscount(), 5.0);
        // The server answers this time, but with an error. Pay therefore ends by the failure and
        // not by its time limit.
        m_promo->set([](const Json&) { return HttpReply::error(503, "down"); });
        run(till->add(product("b")));
        const int before = promoRequests();
        run(till->pay());
        QCOMPARE(calls, 1);
        // One request for the whole payment: the failed check is not tried a second time before
        // the sheet opens.
        QCOMPARE(promoRequests(), before + 1);
        // The data of the one-item cart are not paid with the two-item cart.
        QCOMPARE(seen.discount, 0.0);
        QCOMPARE(seen.total, 20.0);
        QVERIFY(seen.promoLines.isEmpty());
        QVERIFY(active().promoLines().isEmpty());
        QCOMPARE(snackText(till), QString::fromLatin1(till::kPromotionsUnchecked));
        // The failure is not sent round the change funnel: no check is scheduled again.
        QVERIFY(till->promotionsIdle());
        QCOMPARE(promoRequests(), before + 1);
    }

    void narrowCartSheetFollowsTheSale() {
        signIn();
        insert({.xid = "a", .name = "Apple", .price = 2});
        // At this width the cart has no place beside the products and opens as a sheet from a
        // button.
        TillScreen* till = openTill(700, 800);
        run(till->add(product("a"), 2));
        QTest::mouseClick(child<QPushButton>(till, QStringLiteral("cartButton")), Qt::LeftButton);
        ui::Popup* sheet = waitPopup("cartSheet");
        QVERIFY(sheet);
        auto* content = child<till::CartPanel>(sheet, QStringLiteral("cartSheetContent"));
        QVERIFY(content && content->sheet());
        // No bar of open sales inside the sheet.
        QVERIFY(!sheet->findChild<QWidget*>(QStringLiteral("ticketBar")));
        // The row is looked up once and used through the changes below: the sheet updates its
        // lines in place while it stays open.
        QWidget* row = child<QWidget>(content, QStringLiteral("line0"));
        QCOMPARE(child<QLabel>(row, QStringLiteral("lineQty"))->text(), QStringLiteral("2"));
        QTest::mouseClick(child<QToolButton>(row, QStringLiteral("lineMinus")), Qt::LeftButton);
        QTRY_COMPARE(child<QLabel>(row, QStringLiteral("lineQty"))->text(), QStringLiteral("1"));
        // One apple at 2.00 is left. The pay button in the sheet follows the sale just like the
        // one in the wide panel.
        QCOMPARE(child<QPushButton>(content, QStringLiteral("payButton"))->text(),
                 QStringLiteral("Pay now · GH₵2.00"));
        QTest::mouseClick(child<QToolButton>(row, QStringLiteral("lineMinus")), Qt::LeftButton);
        // Taking away the last unit leaves the sheet open with its empty message, and with nothing
        // to pay the button is off.
        QTRY_VERIFY(child<QLabel>(content, QStringLiteral("noLines"))->isVisible());
        QVERIFY(!child<QPushButton>(content, QStringLiteral("payButton"))->isEnabled());
    }

    // ---- Tables, served-by and the kitchen ----

    void tablesAreChosenOrBroughtForward() {
        signIn(Json::array({"tables"}),
               Json::object({{"tables", Json::array({Json::object({{"name", "T1"}}),
                                                     Json::object({{"name", "T2"}})})}}));
        insert({.xid = "a", .name = "Apple"});
        TillScreen* till = openTill();
        QCOMPARE(button("tableChip")->text(), QStringLiteral("Table"));
        // With tables in use the person is called a waiter; servedByStartsWithTheUser sees "Served
        // by" for the same chip without them.
        QCOMPARE(button("servedByChip")->text(), QStringLiteral("Waiter"));
        QCOMPARE(button("kitchenChip")->text(), QStringLiteral("Kitchen"));
        // An empty sale has nothing to send, so the chip is there but off.
        QVERIFY(!button("kitchenChip")->isEnabled());
        click(button("tableChip"));
        ui::Popup* p = waitPopup("tableSheet");
        // The sale has no table yet, so the sheet does not offer to take one away.
        QVERIFY(!p->findChild<QPushButton*>(QStringLiteral("noTable")));
        clickIn(p, "table0");
        QTRY_COMPARE(active().table(), std::optional<QString>(QStringLiteral("T1")));
        QCOMPARE(button("tableChip")->text(), QStringLiteral("T1"));
        run(till->add(product("a")));
        // Another sale takes T1: the bill of T1 comes forward instead.
        till->newSale();
        QCOMPARE(till->sales().activeIndex(), 1);
        click(button("tableChip"));
        p = waitPopup("tableSheet");
        // "(open)" marks a table that another open sale holds; T2 is free and keeps its plain
        // name.
        QCOMPARE(child<QPushButton>(p, QStringLiteral("table0"))->text(),
                 QStringLiteral("T1 (open)"));
        QCOMPARE(child<QPushButton>(p, QStringLiteral("table1"))->text(), QStringLiteral("T2"));
        clickIn(p, "table0");
        // One table has one bill: choosing T1 switches to the sale that has it. The second sale
        // remains in the list at 1 without a table.
        QTRY_COMPARE(till->sales().activeIndex(), 0);
        QCOMPARE(snackText(till), QStringLiteral("T1 already has an open bill."));
        QVERIFY(!till->sales().tickets().at(1)->table());
        // "No table (takeaway)" removes it.
        click(button("tableChip"));
        p = waitPopup("tableSheet");
        // The sheet marks the table of the sale that has come forward, and now that there is one
        // it can be removed.
        QVERIFY(child<QPushButton>(p, QStringLiteral("table0"))->isChecked());
        clickIn(p, "noTable");
        QTRY_VERIFY(!active().table());
    }

    void typedTableWithoutTables() {
        // The feature is on but no tables are set up, so the sheet shows its hint and a field for
        // the name in place of the choices.
        signIn(Json::array({"tables"}));
        TillScreen* till = openTill();
        (void)till;
        click(button("tableChip"));
        ui::Popup* p = waitPopup("tableSheet");
        QCOMPARE(child<QLabel>(p, QStringLiteral("noTables"))->text(),
                 QStringLiteral(
                     "Add your tables on the website (Restaurant > Tables), or type a name here."));
        // The spaces around the name are dropped, so the table is stored as "Patio".
        typeInto(child<QLineEdit>(p, QStringLiteral("tableName")), QStringLiteral("  Patio  "));
        clickIn(p, "useTable");
        QTRY_COMPARE(active().table(), std::optional<QString>(QStringLiteral("Patio")));
    }

    void servedByStartsWithTheUser() {
        Json extra = Json::object();
        // The signed-in user is in "me" and in the staff list as well, under the same xid. The
        // sheet must show that person once, in the first place.
        extra["me"] = Json::object({{"xid", "u1"}, {"name", "Ama Owusu"}});
        extra["staff"] = Json::array({Json::object({{"xid", "u1"}, {"name", "Ama Owusu"}}),
                                      Json::object({{"xid", "s2"}, {"name", "Kwame"}})});
        signIn(Json::array({"commission"}), extra);
        TillScreen* till = openTill();
        (void)till;
        QVERIFY(!button("tableChip")->isVisible());
        QVERIFY(!button("kitchenChip")->isVisible());
        QCOMPARE(button("servedByChip")->text(), QStringLiteral("Served by"));
        click(button("servedByChip"));
        ui::Popup* p = waitPopup("servedBySheet");
        QCOMPARE(child<QPushButton>(p, QStringLiteral("person0"))->text(),
                 QStringLiteral("Ama Owusu"));
        QCOMPARE(child<QPushButton>(p, QStringLiteral("person1"))->text(), QStringLiteral("Kwame"));
        // Two people give person0 and person1; a person2 would mean that the user is listed twice.
        QVERIFY(!p->findChild<QPushButton*>(QStringLiteral("person2")));
        QVERIFY(!p->findChild<QPushButton*>(QStringLiteral("nobody")));
        clickIn(p, "person1");
        QTRY_VERIFY(active().servedBy());
        // The stored person is compared as text, so it has exactly these two members in this
        // order.
        QCOMPARE(active().servedBy()->dump(), std::string(R"({"xid":"s2","name":"Kwame"})"));
        QCOMPARE(button("servedByChip")->text(), QStringLiteral("Kwame"));
        click(button("servedByChip"));
        p = waitPopup("servedBySheet");
        QCOMPARE(child<QPushButton>(p, QStringLiteral("person1"))->property("selected").toBool(),
                 true);
        // This choice appears once somebody is set, and takes the person away again.
        clickIn(p, "nobody");
        QTRY_VERIFY(!active().servedBy());
    }

    void kitchenTicketIsPrinted() {
        Json extra = Json::object();
        extra["staff"] = Json::array({Json::object({{"xid", "s2"}, {"name", "Kwame"}})});
        signIn(Json::array({"tables"}), extra);
        insert({.xid = "r", .name = "Jollof rice"});
        insert({.xid = "w", .name = "Water"});
        LocalDb::set(QStringLiteral("printer_type"), QStringLiteral("wifi"));
        LocalDb::set(QStringLiteral("printer_host"), kPrinterHost);
        LocalDb::set(QStringLiteral("printer_width"), QStringLiteral("80"));
        // The ticket prints the time, so a fixed clock is needed to compare its bytes; the same
        // value is given to kitchenBytes below.
        const QDateTime at(QDate(2026, 12, 16), QTime(13, 5));
        Clock::setFixed(at);
        // The listener must accept connections before the ticket is sent. It uses the host stored
        // in the printer settings above.
        receipts_test::PrinterListener printer(kPrinterHost);
        QVERIFY(printer.listening());
        TillScreen* till = openTill();
        run(till->add(product("r"), 2));
        run(till->add(product("w"), 0.5));
        // The number counts the lines with something to send and not the units: 2 of rice and 0.5
        // of water make 2.
        QCOMPARE(button("kitchenChip")->text(), QStringLiteral("Send 2 to kitchen"));
        QVERIFY(button("kitchenChip")->isEnabled());
        QCOMPARE(button("kitchenChip")->property("highlight").toBool(), true);
        click(button("kitchenChip"));
        // The connection is closed after the last byte, so the data are complete once it is
        // counted.
        QTRY_COMPARE(printer.closed(), 1);
        QTRY_COMPARE(snackText(till), QString::fromLatin1(till::kSentToKitchen));
        // Without a served-by, the cashier's name; without a table, the sale's label.
        const QByteArray expected = ReceiptPrinter::kitchenBytes(
            {{QStringLiteral("Jollof rice"), 2}, {QStringLiteral("Water"), 0.5}},
            QStringLiteral("Sale 1"), QStringLiteral("Ama Owusu"), true, at.time());
        QCOMPARE(printer.data(), expected);
        QVERIFY(printer.data().contains("2  x  Jollof rice"));
        QVERIFY(printer.data().contains("0.5  x  Water"));
        QVERIFY(printer.data().contains("13:05  -  Ama Owusu"));
        // The quantity sent is kept for each product. What is still to be sent is the quantity in
        // the cart less this one, so the chip is off for now.
        QCOMPARE(active().sentToKitchen().value(QStringLiteral("r")), 2.0);
        QCOMPARE(button("kitchenChip")->text(), QStringLiteral("Kitchen"));
        QVERIFY(!button("kitchenChip")->isEnabled());
        // Raised to 3 after sending: one pending entry of 1, printed with the table and the
        // served-by name.
        run(till->add(product("r")));
        // Three in the cart less the two already sent leave one unit, so the kitchen is not told
        // about the first two again.
        QCOMPARE(button("kitchenChip")->text(), QStringLiteral("Send 1 to kitchen"));
        click(button("servedByChip"));
        clickIn(waitPopup("servedBySheet"), "person0");
        QTRY_VERIFY(active().servedBy());
        click(button("tableChip"));
        ui::Popup* p = waitPopup("tableSheet");
        typeInto(child<QLineEdit>(p, QStringLiteral("tableName")), QStringLiteral("T4"));
        QTest::keyClick(child<QLineEdit>(p, QStringLiteral("tableName")), Qt::Key_Return);
        QTRY_COMPARE(active().table(), std::optional<QString>(QStringLiteral("T4")));
        // The data are emptied so that the next comparison sees the second ticket alone; the count
        // of closed connections runs on to 2.
        printer.clear();
        click(button("kitchenChip"));
        QTRY_COMPARE(printer.closed(), 2);
        QCOMPARE(printer.data(), ReceiptPrinter::kitchenBytes(
                                     {{QStringLiteral("Jollof rice"), 1}}, QStringLiteral("T4"),
                                     QStringLiteral("Kwame"), true, at.time()));
        QTRY_COMPARE(button("kitchenChip")->text(), QStringLiteral("Kitchen"));
        // The quantity sent grows to the whole 3 and is not replaced by the 1 of the last ticket.
        QCOMPARE(active().sentToKitchen().value(QStringLiteral("r")), 3.0);
    }

    void kitchenWithoutPrinterKeepsPending() {
        signIn(Json::array({"tables"}));
        insert({.xid = "r", .name = "Jollof rice"});
        TillScreen* till = openTill();
        run(till->add(product("r"), 2));
        click(button("kitchenChip"));
        QTRY_COMPARE(snackText(till), QStringLiteral("No printer set. Add it in Settings."));
        // Two portions of one dish are one line to send. The chip still offers it, because nothing
        // is noted as sent when the printing did not take place, and the cashier can press again
        // once a printer is set.
        QCOMPARE(button("kitchenChip")->text(), QStringLiteral("Send 1 to kitchen"));
        QVERIFY(active().sentToKitchen().isEmpty());
    }
};

// Makes the application object and runs the tests. The class is declared in a source file, so the
// generated code for its slots has to be included below.
QTEST_MAIN(TillCartTest)
#include "test_till_cart.moc"
