// The till screen as a cashier uses it, offscreen, over a real zel_till.db: open sales across
// restarts, the bar of open sales, the search field with its prefix, chips and sort, tiles
// and rows, the one road that adds an item (stock, expiry, variants, serials), the payment
// road, the wide and narrow frames, and the root view around the till.

#include "core/clock.h"
#include "core/money.h"
#include "main.h"
#include "screens/login_screen.h"
#include "screens/till/adding.h"
#include "screens/till/cart_panel.h"
#include "screens/till/product_browser.h"
#include "screens/till/ticket_bar.h"
#include "screens/till/till_screen.h"
#include "support/catalogue.h"
#include "support/children.h"
#include "support/fit_checks.h"
#include "support/overlays.h"
#include "support/painted_texts.h"
#include "support/pixels.h"
#include "support/quiet.h"
#include "support/scanner_burst.h"
#include "support/sync_fixture.h"
#include "ui/number_field.h"
#include "ui/popup.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QAction>
#include <QBuffer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <algorithm>
#include <memory>

using support::apiPath;
using support::HttpReply;
using support::Json;
using support::run;

namespace {

// How long a wait for something that must happen may take on a loaded machine.
constexpr int kSettleMs = 20000;

const QString kOpenTickets = QStringLiteral("open_tickets");

Json bootWith(Json features = Json::array(), int branches = 1) {
    Json boot = support::bootstrapFor("w1");
    boot["features"] = std::move(features);
    Json list = Json::array();
    for (int i = 1; i <= branches; ++i)
        list.push_back(Json::object({{"xid", "w" + std::to_string(i)}, {"name", "Branch"}}));
    boot["warehouses"] = list;
    return boot;
}

struct Row {
    std::string xid, name;
    std::optional<std::string> code{}, category{}, type{};
    std::optional<double> price = 10, stock = 20;
    std::optional<std::string> parent{}, expiry{};
    std::optional<double> expired{};
    int serial = 0;
};

void insert(const Row& r) {
    LocalDb::open().execute(
        "INSERT INTO products (xid, name, item_code, category, product_type, price, stock, "
        "parent_xid, expiry_date, expired_qty, track_serial) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
        {r.xid, r.name, r.code, r.category, r.type.value_or("single"), r.price, r.stock, r.parent,
         r.expiry, r.expired, r.serial});
}

using support::child;
using support::snackText;
using support::topPopup;

// Counts the resizes a widget gets.
class ResizeCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// Counts the paints of every widget of one window, by widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* window) : m_window(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    void reset() { m_paints.clear(); }
    int of(QWidget* w) const { return m_paints.value(w); }
    // The widgets painted, more than `most` times each.
    QStringList paintedMoreThan(int most) const {
        QStringList out;
        for (auto it = m_paints.begin(); it != m_paints.end(); ++it)
            if (it.value() > most)
                out << QStringLiteral("%1 %2 (%3 times)")
                           .arg(QString::fromLatin1(it.key()->metaObject()->className()),
                                it.key()->objectName())
                           .arg(it.value());
        return out;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->window() == m_window)
                ++m_paints[w];
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_window;
    QHash<QWidget*, int> m_paints;
};

// The region each widget of the window painted, in the window's coordinates.
class PaintRegions : public QObject {
public:
    explicit PaintRegions(QWidget* window) : m_window(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PaintRegions() override { QCoreApplication::instance()->removeEventFilter(this); }
    QRegion of(QWidget* w) const { return m_regions.value(w); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->window() == m_window)
                m_regions[w] += static_cast<QPaintEvent*>(event)->region().translated(
                    w->mapTo(m_window, QPoint(0, 0)));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_window;
    QHash<QWidget*, QRegion> m_regions;
};

// Paints with the view's own delegate and notes the rows it painted.
class RowsPainted : public QStyledItemDelegate {
public:
    explicit RowsPainted(QAbstractItemDelegate* own) : m_own(own) {}
    QList<int> rows;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const_cast<RowsPainted*>(this)->rows.append(index.row());
        m_own->paint(p, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return m_own->sizeHint(option, index);
    }

private:
    QAbstractItemDelegate* m_own;
};

// Lets the events that one change set off run, a round at a time (each round sends what was
// posted before it).
void settleEvents() {
    for (int i = 0; i < 12; ++i)
        QCoreApplication::processEvents();
}

// The runs of columns of a button's picture that hold ink (a pixel far from the colour at the
// button's middle left), as first and last columns, left to right; the rounded frame's ends are
// left out.
QList<std::pair<int, int>> inkRuns(QWidget* button, QImage* picture = nullptr) {
    const QImage shot = button->grab().toImage();
    if (picture)
        *picture = shot;
    const qreal dpr = shot.devicePixelRatio();
    const int h = shot.height();
    const QColor paper = shot.pixelColor(int(6 * dpr), h / 2);
    const auto far = [&paper](const QColor& c) {
        return std::abs(c.red() - paper.red()) + std::abs(c.green() - paper.green()) +
                   std::abs(c.blue() - paper.blue()) >
               60;
    };
    QList<std::pair<int, int>> runs;
    const int edge = int(4 * dpr);
    for (int x = edge; x < shot.width() - edge; ++x) {
        bool ink = false;
        for (int y = h / 4; y < h * 3 / 4 && !ink; ++y)
            ink = far(shot.pixelColor(x, y));
        if (!ink)
            continue;
        if (!runs.isEmpty() && runs.last().second == x - 1)
            runs.last().second = x;
        else
            runs.append({x, x});
    }
    return runs;
}

}  // namespace

class TillScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<support::SyncFixture> m_fx;
    std::unique_ptr<TillScreen> m_till;

    void signIn(Json features = Json::array(), int branches = 1) {
        m_fx = std::make_unique<support::SyncFixture>();
        m_fx->scriptEmptySync();
        Json user = Json::object({{"xid", "u1"}, {"name", "Ama Owusu"}});
        m_fx->load("w1", m_fx->server.url(), user, bootWith(std::move(features), branches));
    }

    TillScreen* openTill(int width = 1200, int height = 800) {
        m_till = std::make_unique<TillScreen>();
        m_till->resize(width, height);
        m_till->show();
        if (!QTest::qWaitForWindowExposed(m_till.get()))
            QTest::qFail("the till was not exposed", __FILE__, __LINE__);
        return m_till.get();
    }
    // Whatever the till started is done: the stored sales are read, no load (which an answer
    // to Return awaits) and no read of today's figures runs.
    [[nodiscard]] bool settled() const {
        return QTest::qWaitFor([&] { return m_till->settled(); }, kSettleMs);
    }

    QStringList names() const {
        QStringList out;
        for (const Json& r : m_till->products())
            out.append(QString::fromStdString(r["name"].get<std::string>()));
        return out;
    }

    void type(const QString& text) {
        QLineEdit* search = m_till->searchField();
        search->setFocus();
        search->selectAll();
        QTest::keyClick(search, Qt::Key_Backspace);
        QTest::keyClicks(search, text);
        // Keys closer together than a frame are loaded once they pause.
        QTRY_VERIFY(!m_till->loading());
    }

    void clickProduct(int row) {
        auto* view = child<QListView>(m_till.get(), QStringLiteral("products"));
        const QRect r = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    }

    int rowOf(const QString& name) const { return int(names().indexOf(name)); }

    const Ticket& active() const { return m_till->sales().active(); }

    double lineQty(const char* xid) const {
        for (const CartLine& l : active().lines())
            if (l.product()["xid"] == Json(xid))
                return l.qty();
        return 0;
    }

    void clickIn(const char* popupChild) {
        ui::Popup* p = topPopup(m_till.get());
        QVERIFY(p);
        auto* b = child<QPushButton>(p, QString::fromLatin1(popupChild));
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    std::optional<Json> stored() const {
        const auto text = LocalDb::get(kOpenTickets);
        if (!text)
            return std::nullopt;
        return Json::parse(text->toStdString());
    }

private Q_SLOTS:
    void initTestCase() { ui::installTheme(); }

    void cleanup() {
        TillScreen::setPayRoadForTesting({});
        till::ProductCatalog::setInlineBuildRowsForTesting(-1);
        till::ProductCatalog::setInlineUpdateRowsForTesting(-1);
        m_till.reset();
        if (m_fx)
            m_fx->settle();
        m_fx.reset();
        Clock::reset();
        QCoreApplication::processEvents();
    }

    // A shop's real figures on the tiles: the whole price in one size for the grid and never
    // below the small print, the stock badge giving way where the two do not fit side by side;
    // a broken reply's figures and names elided inside their tile.
    void tilesShowWholePrices_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("stock");
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<bool>("whole");
        QTest::newRow("seven figures, 1280") << 1280 << 1234567.89 << 1234567.0 << 60 << true;
        QTest::newRow("seven figures, 420") << 420 << 1234567.89 << 1234567.0 << 60 << true;
        QTest::newRow("small stock, 420") << 420 << 1234567.89 << 3.0 << 20 << true;
        QTest::newRow("1e308 stock and price") << 1280 << -1e308 << 1e308 << 10000 << false;
    }
    void tilesShowWholePrices() {
        QFETCH(int, width);
        QFETCH(double, price);
        QFETCH(double, stock);
        QFETCH(int, nameLength);
        QFETCH(bool, whole);
        signIn();
        const std::string name(size_t(nameLength), 'M');
        for (int i = 0; i < 6; ++i)
            insert({.xid = "p" + std::to_string(i),
                    .name = name,
                    .price = price + (i % 2),
                    .stock = stock});
        TillScreen* till = openTill(width, 800);
        QTRY_COMPARE(int(till->products().size()), 6);
        auto* view = child<QListView>(till, QStringLiteral("products"));
        QTRY_VERIFY(view->visualRect(view->model()->index(0, 0)).isValid());
        settleEvents();
        QCOMPARE(support::cutPaintedTexts(till), QStringList());
        QSet<int> sizes;
        int shown = 0;
        for (int i = 0; i < 6; ++i) {
            const QRect tile = view->visualRect(view->model()->index(i, 0));
            if (!tile.intersects(view->viewport()->rect()))
                continue;
            ++shown;
            const QString wanted = money(till::numberOf(till->products().at(size_t(i)), "price"),
                                         QStringLiteral("GH₵"));
            bool found = false;
            for (const auto& [item, t] : support::paintedItems(view))
                if (item == tile && t.text.startsWith(QStringLiteral("GH₵"))) {
                    found = true;
                    sizes.insert(t.pixelSize);
                    QVERIFY(t.pixelSize >= ui::kSmallTextPixelSize);
                    if (whole)
                        QCOMPARE(t.text, wanted);
                    else
                        QVERIFY2(t.text.endsWith(QStringLiteral("…")), qPrintable(t.text));
                }
            QVERIFY2(found, qPrintable(QStringLiteral("no price on tile %1").arg(i)));
        }
        QVERIFY(shown >= (whole ? 3 : 1));
        QCOMPARE(sizes.size(), 1);
        // The whole price is in the tooltip whatever the tile shows.
        QVERIFY(view->model()
                    ->index(0, 0)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .endsWith(money(price, QStringLiteral("GH₵"))));
    }

    void firstStartShowsOneEmptySale() {
        signIn();
        TillScreen* till = openTill();
        QCOMPARE(till->sales().count(), 1);
        auto* bar = child<till::TicketBar>(till, QStringLiteral("ticketBar"));
        QCOMPARE(child<QLabel>(bar->chip(0), QStringLiteral("label"))->text(),
                 QStringLiteral("Sale 1"));
        QVERIFY(!child<QToolButton>(bar->chip(0), QStringLiteral("close"))->isVisible());
        QCOMPARE(child<QLabel>(till, QStringLiteral("emptyProducts"))->text(),
                 QStringLiteral("No products found"));
        QCOMPARE(QApplication::focusWidget(), till->searchField());
        QCOMPARE(child<QLabel>(till, QStringLiteral("shopName"))->text(),
                 QStringLiteral("Branch w1"));
        QVERIFY(!child<QLabel>(till, QStringLiteral("branchArrow"))->isVisible());
        // The start's product load is a change: it saves the one sale.
        QCOMPARE((*stored())["tickets"].size(), size_t(1));
    }

    // The bar's row can overflow (a narrow window, a large scale) while the till shows it and
    // before it was given its first sales: it then has no active chip to bring into view.
    void aBarThatOverflowsBeforeItsFirstSalesStandsStill_data() {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("chipsAfter");
        QTest::newRow("wide bar") << false << 1;
        QTest::newRow("compact bar") << true << 3;
    }
    void aBarThatOverflowsBeforeItsFirstSalesStandsStill() {
        QFETCH(bool, compact);
        QFETCH(int, chipsAfter);
        QWidget window;
        window.resize(60, 120);
        auto* bar = new till::TicketBar(compact, &window);
        bar->setGeometry(0, 0, 60, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settleEvents();
        QVERIFY(!bar->chip(-1));
        QVERIFY(!bar->chip(0));
        // The row ("New sale" alone) is wider than the bar: it scrolls before any display().
        QVERIFY(bar->horizontalScrollBar()->maximum() > 0);
        bar->horizontalScrollBar()->setRange(0, bar->horizontalScrollBar()->maximum() + 40);
        QList<std::shared_ptr<Ticket>> tickets;
        for (int i = 0; i < chipsAfter; ++i)
            tickets.append(std::make_shared<Ticket>(i + 1));
        bar->display(tickets, chipsAfter - 1, QStringLiteral("GH₵"));
        settleEvents();
        QVERIFY(bar->chip(chipsAfter - 1));
        QVERIFY(!bar->chip(chipsAfter));
        QVERIFY(!bar->chip(-1));
    }

    void restoresStoredSales_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("active");
        QTest::newRow("active 7 of three")
            << "{\"active\":7,\"tickets\":[{\"no\":1},{\"no\":2},{\"no\":3,\"lines\":[{\"product\":"
               "{\"xid\":\"a\",\"name\":\"Cola\",\"price\":2.5},\"qty\":2}]}]}"
            << 3 << 2;
        QTest::newRow("active missing")
            << "{\"tickets\":[{\"no\":1},{\"no\":2},{\"no\":3}]}" << 3 << 0;
        QTest::newRow("empty tickets") << "{\"active\":0,\"tickets\":[]}" << 1 << 0;
        QTest::newRow("damaged") << "{\"active\":0,\"tickets\":[{\"no\"" << 1 << 0;
        QTest::newRow("a bad ticket") << "{\"tickets\":[{\"no\":1},{\"no\":\"two\"}]}" << 1 << 0;
    }
    void restoresStoredSales() {
        QFETCH(QString, record);
        QFETCH(int, count);
        QFETCH(int, active);
        signIn();
        LocalDb::set(kOpenTickets, record);
        TillScreen* till = openTill();
        QCOMPARE(till->sales().count(), count);
        QCOMPARE(till->sales().activeIndex(), active);
        if (count == 3 && active == 2) {
            // The restored sale shows its amount on its chip.
            auto* bar = child<till::TicketBar>(till, QStringLiteral("ticketBar"));
            QCOMPARE(child<QLabel>(bar->chip(2), QStringLiteral("amount"))->text(),
                     QStringLiteral("GH₵5.00"));
        }
        // The next change saves over whatever was stored.
        till->newSale();
        const Json now = *stored();
        QCOMPARE(int(now["tickets"].size()), till->sales().count());
        QCOMPARE(now["active"].get<int>(), till->sales().activeIndex());
    }

    void newSaleReusesAnEmptySaleAndNumbers() {
        signIn();
        LocalDb::set(kOpenTickets,
                     QStringLiteral("{\"active\":2,\"tickets\":[{\"no\":1,\"lines\":[{\"product\":{"
                                    "\"xid\":\"a\",\"name\":\"A\"},\"qty\":1}]},{\"no\":2},{\"no\":"
                                    "5,\"lines\":[{\"product\":{\"xid\":\"a\",\"name\":\"A\"},"
                                    "\"qty\":1}]}]}"));
        TillScreen* till = openTill();
        auto* bar = child<till::TicketBar>(till, QStringLiteral("ticketBar"));
        QTest::mouseClick(bar->newSaleButton(), Qt::LeftButton);
        QCOMPARE(till->sales().active().no(), 2);
        QCOMPARE(QApplication::focusWidget(), till->searchField());
        // Sale 2 gets a line; the next new sale is 6.
        insert({.xid = "p", .name = "Pen"});
        run(till->load());
        run(till->add(till->products().at(0)));
        QTest::mouseClick(bar->newSaleButton(), Qt::LeftButton);
        QCOMPARE(till->sales().active().no(), 6);
        // Tapping a chip makes that sale active.
        QTest::mouseClick(bar->chip(0), Qt::LeftButton);
        QCOMPARE(till->sales().activeIndex(), 0);
        QCOMPARE((*stored())["active"].get<int>(), 0);
    }

    void closeAsksKeepsOrDiscards() {
        signIn();
        insert({.xid = "p", .name = "Pen", .price = 2.5});
        TillScreen* till = openTill();
        run(till->add(till->products().at(0), 2));
        till->newSale();
        run(till->add(till->products().at(0)));
        till->newSale();  // sale 3, empty and active
        QCOMPARE(till->sales().count(), 3);
        auto* bar = child<till::TicketBar>(till, QStringLiteral("ticketBar"));

        // Keep, then dismissing, leave sale 1.
        QTest::mouseClick(child<QToolButton>(bar->chip(0), QStringLiteral("close")),
                          Qt::LeftButton);
        QTRY_VERIFY(topPopup(till));
        auto* dialog = qobject_cast<ui::Dialog*>(topPopup(till));
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Discard Sale 1?"));
        QVERIFY(dialog->findChild<QLabel*>(QString(), Qt::FindChildrenRecursively));
        bool sawText = false;
        for (QLabel* l : dialog->findChildren<QLabel*>())
            sawText = sawText ||
                      l->text() == QStringLiteral("2 item(s), GH₵5.00. Nothing has been paid.");
        QVERIFY(sawText);
        const auto buttons = dialog->findChildren<QPushButton*>();
        QPushButton* keep = nullptr;
        for (QPushButton* b : buttons)
            if (b->text() == QStringLiteral("Keep"))
                keep = b;
        QVERIFY(keep);
        QTest::mouseClick(keep, Qt::LeftButton);
        QTRY_VERIFY(!topPopup(till));
        QVERIFY(settled());
        QCOMPARE(till->sales().count(), 3);

        QTest::mouseClick(child<QToolButton>(bar->chip(0), QStringLiteral("close")),
                          Qt::LeftButton);
        QTRY_VERIFY(topPopup(till));
        QTest::keyClick(topPopup(till), Qt::Key_Escape);
        QTRY_VERIFY(!topPopup(till));
        QVERIFY(settled());
        QCOMPARE(till->sales().count(), 3);

        // Discard: sale 1 goes and sale 3, still the one being served, stays active.
        QTest::mouseClick(child<QToolButton>(bar->chip(0), QStringLiteral("close")),
                          Qt::LeftButton);
        QTRY_VERIFY(topPopup(till));
        for (QPushButton* b : topPopup(till)->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Discard"))
                QTest::mouseClick(b, Qt::LeftButton);
        QTRY_COMPARE(till->sales().count(), 2);
        QCOMPARE(till->sales().active().no(), 3);

        // An empty sale closes without a question; closing the last one leaves sale 1.
        QTest::mouseClick(child<QToolButton>(bar->chip(1), QStringLiteral("close")),
                          Qt::LeftButton);
        QCOMPARE(till->sales().count(), 1);
        QVERIFY(!topPopup(till));
        QTest::mouseClick(child<QToolButton>(bar->chip(0), QStringLiteral("close")),
                          Qt::LeftButton);
        QTRY_VERIFY(topPopup(till));
        for (QPushButton* b : topPopup(till)->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Discard"))
                QTest::mouseClick(b, Qt::LeftButton);
        QTRY_VERIFY(till->sales().active().lines().isEmpty());
        QCOMPARE(till->sales().active().no(), 1);
    }

    void payingTheOnlySaleLeavesSaleOne() {
        signIn();
        insert({.xid = "p", .name = "Pen", .price = 4, .stock = 9});
        TillScreen* till = openTill();
        int calls = 0;
        bool answer = false;
        TillScreen::setPayRoadForTesting(
            [&](QWidget*, SaleInput sale, std::function<void()> onQueued) -> QCoro::Task<bool> {
                ++calls;
                const double total = sale.total;
                if (answer) {
                    // The sale is queued: stock goes down as the outbox does it.
                    LocalDb::open().execute("UPDATE products SET stock = stock - 2");
                    onQueued();
                }
                const bool paid = answer && total == 8;
                co_return paid;
            });
        run(till->pay());  // nothing to pay
        QCOMPARE(calls, 0);
        run(till->add(till->products().at(0), 2));
        run(till->pay());  // dismissed
        QCOMPARE(calls, 1);
        QCOMPARE(till->sales().active().lines().size(), 1);
        answer = true;
        run(till->pay());
        QCOMPARE(till->sales().count(), 1);
        QCOMPARE(till->sales().active().no(), 1);
        QVERIFY(till->sales().active().lines().isEmpty());
        QVERIFY(till->products().at(0)["stock"] == Json(7.0));
        QCOMPARE(QApplication::focusWidget(), till->searchField());
    }

    // Without a stand-in the till pays through the real payment sheet; dismissing it keeps
    // the sale as it was.
    void payOpensThePaymentSheet() {
        signIn();
        insert({.xid = "p", .name = "Pen", .price = 4});
        TillScreen* till = openTill();
        run(till->add(till->products().at(0), 2));
        auto paying = till->pay();
        QTRY_VERIFY(topPopup(till));
        QCOMPARE(topPopup(till)->objectName(), QStringLiteral("paySheetPopup"));
        QTest::keyClick(topPopup(till), Qt::Key_Escape);
        run(std::move(paying));
        QVERIFY(!topPopup(till));
        QCOMPARE(till->sales().count(), 1);
        QCOMPARE(lineQty("p"), 2.0);
    }

    void searchCategoriesAndSort() {
        signIn();
        insert({.xid = "c", .name = "Cola", .code = "111", .category = "Drinks", .price = 3});
        insert({.xid = "m", .name = "Malt", .code = "222", .category = "Drinks", .price = 2});
        insert({.xid = "s", .name = "Shirt", .category = "Wear", .type = "variable", .price = 0});
        insert({.xid = "s1",
                .name = "Shirt - Cola red",
                .code = "333",
                .category = "Wear",
                .parent = "s"});
        insert({.xid = "t", .name = "Tea", .price = 1});
        TillScreen* till = openTill();
        QCOMPARE(names(), (QStringList{"Cola", "Malt", "Shirt", "Tea"}));
        QCOMPARE(till->categories(), (QStringList{"Drinks", "Wear"}));

        // The prefix is not searched; a search shows variants.
        type(QStringLiteral("3*cola"));
        QCOMPARE(names(), (QStringList{"Cola", "Shirt - Cola red"}));
        // Keystrokes load in order: the last text wins.
        type(QStringLiteral("ma"));
        QCOMPARE(names(), QStringList{"Malt"});
        QTest::keyClick(till->searchField(), Qt::Key_Backspace);
        QCOMPARE(names(), QStringList{"Malt"});
        QTest::keyClick(till->searchField(), Qt::Key_Backspace);
        QTRY_COMPARE(names(), (QStringList{"Cola", "Malt", "Shirt", "Tea"}));

        // A search inside a category, then the category alone (variants hidden again).
        type(QStringLiteral("cola"));
        QTest::mouseClick(child<QPushButton>(till, QStringLiteral("category2")), Qt::LeftButton);
        QCOMPARE(till->category(), std::optional<QString>(QStringLiteral("Wear")));
        QCOMPARE(names(), QStringList{"Shirt - Cola red"});
        m_till->findChild<QAction*>(QStringLiteral("clearSearch"))->trigger();
        QCOMPARE(till->searchField()->text(), QString());
        QCOMPARE(names(), QStringList{"Shirt"});
        QTest::mouseClick(child<QPushButton>(till, QStringLiteral("category0")), Qt::LeftButton);
        QVERIFY(!till->category());

        // Sort by price: stored, and ties by name.
        child<QAction>(till, QStringLiteral("sort_price"))->trigger();
        QCOMPARE(names(), (QStringList{"Shirt", "Tea", "Malt", "Cola"}));
        QCOMPARE(QString::fromStdString(LocalDb::getJson(QStringLiteral("till_view")).dump()),
                 QStringLiteral("{\"list\":false,\"sort\":\"price\",\"day\":true}"));
        // The list switch.
        auto* toggle = child<QToolButton>(till, QStringLiteral("viewSwitch"));
        QCOMPARE(toggle->toolTip(), QStringLiteral("Show as a list (Ctrl+L)"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(toggle->toolTip(), QStringLiteral("Show tiles (Ctrl+L)"));
        QVERIFY(LocalDb::getJson(QStringLiteral("till_view"))["list"] == Json(true));

        // A new till reads the view back.
        m_till.reset();
        till = openTill();
        QCOMPARE(till->view().asList, true);
        QCOMPARE(names(), (QStringList{"Shirt", "Tea", "Malt", "Cola"}));
    }

    // The writes of a sale and of a sync, through the session, change the index the till
    // answers from in place (here, or on a worker when many rows changed): afterwards it
    // lists, for every query, what a fresh index of the same table lists.
    void saleAndSyncChangeTheIndexInPlace_data() {
        QTest::addColumn<int>("inlineRows");
        QTest::newRow("applied here") << 100'000;
        QTest::newRow("applied on a worker") << 0;
    }
    void saleAndSyncChangeTheIndexInPlace() {
        QFETCH(int, inlineRows);
        till::ProductCatalog::setInlineUpdateRowsForTesting(inlineRows);
        signIn();
        support::generateCatalogue(LocalDb::open(), 3000);
        TillScreen* till = openTill();
        QCOMPARE(till->catalog().builds(), 1);

        Json items = Json::array({Json::object({{"xid", "p1"}, {"quantity", 2}}),
                                  Json::object({{"xid", "p2"}, {"quantity", 60}})});
        run(Session::I().queueSale(QStringLiteral("sale-1"),
                                   Json::object({{"product_items", items}}), Json::object(), 5));
        QTRY_VERIFY(!till->loading());

        // The sync: 300 products replaced (name, price, stock, category), 50 new, 100 gone.
        Json products = Json::array();
        Json kept = Json::array();
        for (int i = 0; i < 3000; ++i)
            if (i < 500 || i >= 600)
                kept.push_back("p" + std::to_string(i));
        for (int i = 0; i < 350; ++i) {
            const std::string xid = i < 300 ? "p" + std::to_string(i * 7) : "n" + std::to_string(i);
            Json p = support::product(xid, double(i % 17));
            p["name"] = (i % 2 ? "Cola synced " : "Abe synced ") + std::to_string(i);
            p["sales_price"] = double(i % 23);
            products.push_back(std::move(p));
            if (i >= 300)
                kept.push_back(xid);
        }
        Json page = support::page("products", std::move(products));
        page["all_xids"] = std::move(kept);
        m_fx->server.on(apiPath("pos-sync/catalog"), HttpReply::data(page));
        run(Session::I().sync());
        QTRY_VERIFY(!till->loading());
        QCOMPARE(LocalDb::open().count("SELECT COUNT(*) FROM products"), 2950);

        const QStringList terms = {QString(), QStringLiteral("cola"), QStringLiteral("synced 3"),
                                   QStringLiteral("code-n")};
        const QStringList sorts = {QStringLiteral("name"), QStringLiteral("price"),
                                   QStringLiteral("stock_low"), QStringLiteral("stock_high")};
        for (const QString& sort : sorts) {
            till->chooseSort(sort);
            for (const QString& term : terms) {
                type(term);
                QTRY_VERIFY(!till->loading());
                till::ProductCatalog fresh;
                const till::ProductQuery q{term, std::nullopt, sort};
                QVERIFY2(till->products() == fresh.products(LocalDb::open(), q),
                         qPrintable(term + QLatin1Char(' ') + sort));
            }
        }
        QCOMPARE(till->catalog().builds(), 1);
        QVERIFY(till->products().size() > 0);
    }

    // A product's picture fills the picture area of its tile, cut to the card's rounded top,
    // whatever its shape; a wide picture is cut at its sides, and it stays the same when the
    // tile is drawn again.
    void aPictureFillsItsTile() {
        signIn();
        QImage wide(400, 100, QImage::Format_RGB32);
        wide.fill(QColor(30, 120, 200));
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && wide.save(&buffer, "PNG"));
        m_fx->server.on("/pictures/wide.png", HttpReply::text(200, png.toStdString(), "image/png"));
        LocalDb::open().execute(
            "INSERT INTO products (xid, name, image_url, product_type, price, stock) VALUES "
            "('p', 'Pictured', ?, 'single', 5, 9)",
            {(m_fx->server.url() + QStringLiteral("/pictures/wide.png")).toStdString()});
        TillScreen* till = openTill();
        QTRY_VERIFY(!till->loading());
        auto* view = child<QListView>(till, QStringLiteral("products"));
        const QRect cell = view->visualRect(view->model()->index(0, 0));
        const QRect card = cell.adjusted(
            till::ProductDelegate::kSpacing / 2 + 1, till::ProductDelegate::kSpacing / 2 + 1,
            -till::ProductDelegate::kSpacing / 2 - 1, -till::ProductDelegate::kSpacing / 2 - 1);
        // The area above the name and the price row.
        const int pictureBottom = card.bottom() - 64;
        const QColor blue(30, 120, 200);
        const auto pixel = [view](int x, int y) {
            return view->viewport()->grab().toImage().pixelColor(x, y);
        };
        QTRY_COMPARE(pixel(card.center().x(), (card.top() + pictureBottom) / 2), blue);
        for (int pass = 0; pass < 2; ++pass) {
            // Filled to both sides and to the bottom of the area, at its middle.
            QCOMPARE(pixel(card.left() + 1, (card.top() + pictureBottom) / 2), blue);
            QCOMPARE(pixel(card.right() - 1, (card.top() + pictureBottom) / 2), blue);
            QCOMPARE(pixel(card.center().x(), pictureBottom - 1), blue);
            QCOMPARE(pixel(card.center().x(), card.top() + 1), blue);
            // Not into the card's rounded corners, nor below the area.
            QVERIFY(pixel(card.left() + 1, card.top() + 1) != blue);
            QVERIFY(pixel(card.right() - 1, card.top() + 1) != blue);
            QVERIFY(pixel(card.center().x(), pictureBottom + 4) != blue);
            view->viewport()->update();
            QCoreApplication::processEvents();
        }
    }

    // Of the products listed only the rows of the tiles in view (and a row of tiles around
    // them) are read; a tile scrolled into view has its row read before it is drawn, and
    // reads the table as it is then.
    void onlyTheRowsInViewAreRead() {
        signIn();
        support::generateCatalogue(LocalDb::open(), 1000);
        TillScreen* till = openTill(1200, 800);
        QTRY_VERIFY(!till->loading());
        auto* view = child<QListView>(till, QStringLiteral("products"));
        const auto* list = static_cast<const till::ProductModel*>(view->model());
        QCOMPARE(list->rowCount(), till::kProductLimit);
        const auto readRows = [list] {
            QList<int> read;
            for (int i = 0; i < list->rowCount(); ++i)
                if (list->isRead(i))
                    read.append(i);
            return read;
        };
        const int inView =
            view->indexAt(QPoint(view->viewport()->width() - 20, view->viewport()->height() - 20))
                .row();
        QVERIFY(inView > 0);
        QList<int> read = readRows();
        QVERIFY2(read.size() > inView && read.size() <= inView + 20,
                 qPrintable(QStringLiteral("%1 read, %2 in view").arg(read.size()).arg(inView)));
        QCOMPARE(read.first(), 0);
        QCOMPARE(read.last(), read.size() - 1);

        // A product near the end changes; its tile is then scrolled to.
        const int last = list->rowCount() - 1;
        QVERIFY(!list->isRead(last));
        const std::string xid = till->products().back()["xid"].get<std::string>();
        LocalDb::open().execute("UPDATE products SET stock = 4321 WHERE xid = ?", {xid});
        QTRY_VERIFY(!till->loading());
        // products() above read every row: the till reads its own again from the view.
        till->chooseSort(QStringLiteral("name"));
        QTRY_VERIFY(!till->loading());
        QVERIFY(!list->isRead(last));
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QVERIFY(list->isRead(last));
        QVERIFY(list->row(last)["stock"] == Json(4321.0));
        QVERIFY(readRows().size() < 3 * read.size());
    }

    // A large table is indexed on a worker; meanwhile the database answers, with the rows
    // the index gives once it is ready. Keys typed while the database is asked are answered
    // by one load of the text then in the field.
    void theDatabaseAnswersUntilTheIndexIsReady() {
        signIn();
        support::generateCatalogue(LocalDb::open(), 2000);
        till::ProductCatalog::setInlineBuildRowsForTesting(0);
        m_till = std::make_unique<TillScreen>();
        QSignalSpy loads(m_till.get(), &TillScreen::productsLoaded);
        m_till->resize(1200, 800);
        m_till->show();
        TillScreen* till = m_till.get();
        QTRY_COMPARE(loads.size(), 1);
        QCOMPARE(till->catalog().builds(), 0);
        const till::ComposedQuery browse = till::composeQuery(till::ProductQuery{});
        QVERIFY(till->products() == LocalDb::open().query(browse.sql, browse.params));
        const QStringList fromDatabase = names();

        // Every list shown is the one of the text in the field at that moment.
        QStringList shownFor;
        bool allMatch = true;
        connect(till, &TillScreen::productsLoaded, this, [&] {
            const QString text = till->searchField()->text();
            shownFor.append(text);
            for (const QString& name : names())
                allMatch = allMatch && name.contains(text, Qt::CaseInsensitive);
        });
        till->searchField()->setFocus();
        {
            support::ScannerBurst burst;
            QTest::keyClicks(till->searchField(), QStringLiteral("cola"));
        }
        QTRY_VERIFY(!till->loading());
        QVERIFY(allMatch);
        QCOMPARE(shownFor.last(), QStringLiteral("cola"));
        QVERIFY2(shownFor.size() <= 2, qPrintable(shownFor.join(QLatin1Char(','))));

        // Once built, the index lists the same rows in the same order.
        QTRY_VERIFY(till->catalog().ready());
        type(QString());
        QTRY_VERIFY(!till->loading());
        QCOMPARE(till->catalog().builds(), 1);
        QCOMPARE(names(), fromDatabase);
    }

    // A scanner types its code faster than a frame: the keys are answered by one load once
    // they pause (here by none, since Return comes first) and Return costs one lookup of the
    // code and the add; the emptied field shows again the products it showed before.
    void aFastScanCostsNoLoadPerDigit() {
        signIn();
        insert({.xid = "c", .name = "Cola", .code = "6001234567890"});
        insert({.xid = "m", .name = "Malt", .code = "6001234567891"});
        TillScreen* till = openTill();
        QTRY_VERIFY(!till->loading());
        QLineEdit* search = till->searchField();
        search->setFocus();
        QSignalSpy loads(till, &TillScreen::productsLoaded);
        {
            support::ScannerBurst burst;
            QTest::keyClicks(search, QStringLiteral("6001234567890"));
            QTest::keyClick(search, Qt::Key_Return);
        }
        QTRY_COMPARE(lineQty("c"), 1.0);
        QCOMPARE(search->text(), QString());
        QTRY_VERIFY(!till->loading());
        // No load at all: the first digit's answer is never shown, and the emptied field's
        // products are the ones shown all along.
        QCOMPARE(loads.size(), 0);
        QCOMPARE(names(), (QStringList{"Cola", "Malt"}));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(search));
    }

    // A state change that leaves everything as shown draws nothing: neither the funnel on
    // its own nor a notification of the session, whose load answers the same rows.
    void aStateChangeWithoutChangeDrawsNothing_data() {
        QTest::addColumn<bool>("notify");
        QTest::newRow("state change") << false;
        QTest::newRow("session notifies") << true;
    }
    void aStateChangeWithoutChangeDrawsNothing() {
        QFETCH(bool, notify);
        // No blinking caret in the search field.
        QApplication::setCursorFlashTime(0);
        signIn();
        for (int i = 10; i < 22; ++i)
            insert({.xid = "p" + std::to_string(i), .name = "Item " + std::to_string(i)});
        TillScreen* till = openTill();
        QTRY_VERIFY(!till->loading());
        clickProduct(rowOf(QStringLiteral("Item 12")));
        QTRY_COMPARE(lineQty("p12"), 1.0);
        settleEvents();
        PaintCounter paints(till);
        const int before = till->revision();
        if (notify) {
            Q_EMIT Session::I().changed();
            QTRY_VERIFY(!till->loading());
        } else {
            till->setState();
        }
        QVERIFY(till->revision() > before);
        settleEvents();
        QVERIFY2(paints.paintedMoreThan(0).isEmpty(),
                 qPrintable(paints.paintedMoreThan(0).join(QStringLiteral(", "))));
        QApplication::setCursorFlashTime(1000);
    }

    // The product view paints every pixel of its own: the page's colour between the tiles
    // and where no tile is. So the widgets beneath it are not painted again when its tiles
    // change.
    void theGridPaintsNothingBeneathIt() {
        QApplication::setCursorFlashTime(0);
        signIn();
        for (int i = 10; i < 22; ++i)
            insert({.xid = "p" + std::to_string(i), .name = "Item " + std::to_string(i)});
        TillScreen* till = openTill();
        QTRY_VERIFY(!till->loading());
        settleEvents();
        auto* view = child<QListView>(till, QStringLiteral("products"));
        QWidget* viewport = view->viewport();
        const QRect grid(viewport->mapTo(till, QPoint(0, 0)), viewport->size());
        PaintRegions painted(till);
        type(QStringLiteral("Item 2"));
        QCOMPARE(names(), (QStringList{"Item 20", "Item 21"}));
        settleEvents();
        QVERIFY(painted.of(viewport).contains(
            view->visualRect(view->model()->index(0, 0)).translated(grid.topLeft())));
        for (QWidget* w = view; w; w = w->parentWidget())
            QVERIFY2(!painted.of(w).intersects(grid),
                     qPrintable(QString::fromLatin1(w->metaObject()->className()) +
                                QLatin1Char(' ') + w->objectName()));
        // Below the tiles: the page's colour, as on the page around the view.
        const QImage shown = till->grab().toImage();
        QCOMPARE(shown.pixelColor(grid.center().x(), grid.bottom() - 4), ui::kPageBackground);
        QCOMPARE(viewport->grab().toImage().pixelColor(grid.width() / 2, grid.height() - 4),
                 ui::kPageBackground);
        QApplication::setCursorFlashTime(1000);
    }

    // A scan draws once: the line, the tile's mark and the emptied field in one paint each,
    // and the promotion check that follows it (offline: a state change with nothing to clear)
    // draws nothing. So it does among more open sales than the bar has room for, where the
    // scanned sale's chip grows by its amount and is kept in view.
    void aScanDrawsOnce_data() {
        QTest::addColumn<int>("openSales");
        QTest::newRow("one sale") << 1;
        QTest::newRow("more sales than the bar shows") << 8;
    }
    void aScanDrawsOnce() {
        QFETCH(int, openSales);
        QApplication::setCursorFlashTime(0);
        signIn();
        SessionTestAccess::setStatus(false, false, false, {});
        // Every tile on the screen.
        for (int i = 0; i < 12; ++i)
            insert({.xid = "p" + std::to_string(i),
                    .name = "Item " + std::to_string(10 + i),
                    .code = "600" + std::to_string(1000 + i)});
        TillScreen* till = openTill();
        QTRY_VERIFY(!till->loading());
        // The earlier sales each hold an item; the scan goes into a new one.
        for (int i = 1; i < openSales; ++i) {
            run(till->add(till->products().at(0)));
            till->newSale();
        }
        QTRY_VERIFY(!till->loading());
        QCOMPARE(till->sales().count(), openSales);
        settleEvents();
        // Where they overflow, the bar pages its chips with arrows.
        QCOMPARE(
            child<till::TicketBar>(till, QStringLiteral("ticketBar"))->earlierButton()->isVisible(),
            openSales > 1);
        QLineEdit* search = till->searchField();
        search->setFocus();
        settleEvents();
        auto* view = child<QListView>(till, QStringLiteral("products"));
        QAbstractItemDelegate* own = view->itemDelegate();
        RowsPainted rows(own);
        view->setItemDelegate(&rows);
        settleEvents();
        rows.rows.clear();
        PaintCounter paints(till);
        // A scanner's burst: the code and Return.
        {
            support::ScannerBurst burst;
            QTest::keyClicks(search, QStringLiteral("6001003"));
            QTest::keyClick(search, Qt::Key_Return);
        }
        QTRY_COMPARE(lineQty("p3"), 1.0);
        const int added = till->revision();
        // The promotion check's own state change, awaited.
        QTRY_VERIFY_WITH_TIMEOUT(till->revision() > added, 10'000);
        QTRY_VERIFY(!till->loading());
        settleEvents();
        QCOMPARE(paints.of(view->viewport()), 1);
        // Of the grid, only the scanned item's tile, for its mark.
        QCOMPARE(rows.rows, QList<int>{rowOf(QStringLiteral("Item 13"))});
        QVERIFY2(paints.paintedMoreThan(1).isEmpty(),
                 qPrintable(paints.paintedMoreThan(1).join(QStringLiteral(", "))));
        view->setItemDelegate(own);
        QApplication::setCursorFlashTime(1000);
    }

    // Only the first key into the empty field waits for a scanner's next key: a person's next
    // key, after a pause, is answered before the key's own handling ends.
    void aKeyAfterAPauseIsAnsweredAtOnce() {
        signIn();
        insert({.xid = "c", .name = "Cola"});
        insert({.xid = "k", .name = "Cocoa"});
        insert({.xid = "m", .name = "Malt"});
        TillScreen* till = openTill();
        QTRY_VERIFY(!till->loading());
        QLineEdit* search = till->searchField();
        search->setFocus();
        QTest::keyClick(search, 'c');
        QElapsedTimer sinceKey;
        sinceKey.start();
        QTRY_VERIFY(!till->loading());
        QCOMPARE(names(), (QStringList{"Cocoa", "Cola"}));
        for (const char key : {'o', 'l'}) {
            // A person's pace: the key before is answered, and more than a frame has passed
            // since it.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return !till->loading() &&
                           sinceKey.elapsed() > qint64(2) * TillScreen::kKeyFrameMs;
                },
                kSettleMs));
            QSignalSpy loads(till, &TillScreen::productsLoaded);
            QTest::keyClick(search, key);
            sinceKey.start();
            QCOMPARE(loads.size(), 1);
        }
        QCOMPARE(names(), QStringList{"Cola"});
    }

    // A load is one state change, a session notification adds none of its own, and the
    // open sales are written only when they changed.
    void loadsWriteTheOpenSalesOnlyWhenChanged() {
        signIn();
        insert({.xid = "c", .name = "Cola"});
        insert({.xid = "m", .name = "Malt"});
        TillScreen* till = openTill();
        QTRY_VERIFY(!till->loading());
        db::Database& d = LocalDb::open();
        d.exec(
            "CREATE TEMP TABLE kv_writes (k TEXT);"
            "CREATE TEMP TRIGGER kv_written AFTER INSERT ON main.kv "
            "BEGIN INSERT INTO kv_writes VALUES (NEW.k); END;");
        const auto writes = [&d] {
            return d.count("SELECT COUNT(*) FROM kv_writes WHERE k = 'open_tickets'");
        };
        int before = till->revision();
        run(till->load());
        const int perLoad = till->revision() - before;
        before = till->revision();
        Q_EMIT Session::I().changed();
        QTRY_VERIFY(!till->loading());
        QCOMPARE(till->revision() - before, perLoad);
        type(QStringLiteral("co"));
        QTRY_VERIFY(!till->loading());
        QCOMPARE(writes(), 0);
        clickProduct(0);
        QTRY_COMPARE(lineQty("c"), 1.0);
        QCOMPARE(writes(), 1);
        run(till->load());
        QCOMPARE(writes(), 1);
        d.exec("DROP TRIGGER kv_written; DROP TABLE kv_writes;");
    }

    void tapsAndTheQuantityPrefix() {
        signIn();
        insert({.xid = "c", .name = "Cola", .code = "111"});
        insert({.xid = "m", .name = "Malt", .code = "222"});
        insert({.xid = "o", .name = "Oil", .stock = 0});
        TillScreen* till = openTill();
        type(QStringLiteral("3*"));
        clickProduct(rowOf(QStringLiteral("Cola")));
        QTRY_COMPARE(lineQty("c"), 3.0);
        QCOMPARE(till->searchField()->text(), QString());
        // A plain search stays after a tap; one is added.
        type(QStringLiteral("al"));
        clickProduct(0);
        QTRY_COMPARE(lineQty("m"), 1.0);
        QCOMPARE(till->searchField()->text(), QStringLiteral("al"));
        // 2.5x and 0x.
        type(QStringLiteral("2.5x"));
        clickProduct(rowOf(QStringLiteral("Malt")));
        QTRY_COMPARE(lineQty("m"), 3.5);
        type(QStringLiteral("0x"));
        clickProduct(rowOf(QStringLiteral("Malt")));
        QTRY_COMPARE(lineQty("m"), 4.5);
        // An out-of-stock tile does not react, in tiles and in the list.
        type(QString());
        clickProduct(rowOf(QStringLiteral("Oil")));
        QVERIFY(settled());
        QCOMPARE(lineQty("o"), 0.0);
        till->toggleView();
        clickProduct(rowOf(QStringLiteral("Oil")));
        QVERIFY(settled());
        QCOMPARE(lineQty("o"), 0.0);
        clickProduct(rowOf(QStringLiteral("Cola")));
        QTRY_COMPARE(lineQty("c"), 4.0);
        QCOMPARE(active().lines().size(), 2);
    }

    // A category's own "&" is shown, and gives its chip no Alt key.
    void categoryWithAnAmpersandKeepsItsName() {
        signIn();
        insert({.xid = "a", .name = "Apple", .code = "8001", .category = "Fruit&Veg"});
        insert({.xid = "c", .name = "Cola", .code = "8002", .category = "Drinks"});
        TillScreen* till = openTill();
        QCOMPARE(till->categories(), (QStringList{"Drinks", "Fruit&Veg"}));
        auto* chip = child<QPushButton>(till, QStringLiteral("category2"));
        QVERIFY(QKeySequence::mnemonic(chip->text()).isEmpty());
        QTest::mouseClick(chip, Qt::LeftButton);
        QCOMPARE(till->category(), std::optional<QString>(QStringLiteral("Fruit&Veg")));
        QCOMPARE(names(), QStringList{"Apple"});
        QVERIFY(chip->isChecked());
    }

    void enterScansAndSearches() {
        signIn();
        insert({.xid = "c", .name = "Cola", .code = "6001", .category = "Drinks"});
        insert({.xid = "m", .name = "Malt", .code = "6002", .category = "Drinks"});
        insert({.xid = "s", .name = "Shirt", .category = "Wear", .type = "variable"});
        insert({.xid = "s1",
                .name = "Shirt - Red",
                .code = "7001",
                .category = "Wear",
                .parent = "s"});
        TillScreen* till = openTill();
        QTest::mouseClick(child<QPushButton>(till, QStringLiteral("category1")), Qt::LeftButton);
        // A variant's code outside the chosen category is found by Enter.
        type(QStringLiteral("2*7001"));
        QTest::keyClick(till->searchField(), Qt::Key_Return);
        QTRY_COMPARE(lineQty("s1"), 2.0);
        QCOMPARE(till->searchField()->text(), QString());
        QCOMPARE(QApplication::focusWidget(), till->searchField());
        // No code, one listed product: that one.
        type(QStringLiteral("col"));
        QTest::keyClick(till->searchField(), Qt::Key_Return);
        QTRY_COMPARE(lineQty("c"), 1.0);
        // Several listed: nothing, the text stays.
        type(QStringLiteral("a"));
        QTest::keyClick(till->searchField(), Qt::Key_Return);
        QVERIFY(settled());
        QCOMPARE(active().lines().size(), 2);
        QCOMPARE(till->searchField()->text(), QStringLiteral("a"));
        // Empty, or a bare prefix: nothing.
        type(QStringLiteral("3*"));
        QTest::keyClick(till->searchField(), Qt::Key_Return);
        type(QString());
        QTest::keyClick(till->searchField(), Qt::Key_Return);
        QVERIFY(settled());
        QCOMPARE(active().lines().size(), 2);
    }

    void stockChecksCountOpenSales() {
        signIn();
        insert({.xid = "c", .name = "Cola", .stock = 5});
        insert({.xid = "z", .name = "Zero", .code = "900", .stock = 0});
        insert({.xid = "h", .name = "Half", .stock = 2.5});
        insert({.xid = "v", .name = "Haircut", .type = "service", .stock = -3});
        insert({.xid = "x", .name = "Gold bar", .price = 1e13});
        TillScreen* till = openTill();
        const auto product = [&](const char* xid) {
            Json out;
            for (const Json& r : till->products())
                if (r["xid"] == Json(xid))
                    out = r;
            return out;
        };
        run(till->add(product("c"), 3));
        QCOMPARE(snackText(till), QString());
        run(till->add(product("c"), 3));
        QCOMPARE(snackText(till), QStringLiteral("Only 5 of Cola in stock."));
        QCOMPARE(ui::SnackBar::current(till)->width(), TillScreen::kSnackWidth);
        QCOMPARE(lineQty("c"), 6.0);  // oversold, with the warning
        till->newSale();
        run(till->add(product("c"), 1));
        QCOMPARE(snackText(till), QStringLiteral("Only 5 of Cola in stock (open sales included)."));
        // Parked sales count, but are not merged into.
        QCOMPARE(active().lines().size(), 1);
        QCOMPARE(till->held(QStringLiteral("c")), 7.0);

        run(till->add(product("z")));
        QCOMPARE(snackText(till), QStringLiteral("Only 0 of Zero in stock (open sales included)."));
        QCOMPARE(lineQty("z"), 0.0);
        type(QStringLiteral("900"));
        QTest::keyClick(till->searchField(), Qt::Key_Return);
        QVERIFY(settled());
        QCOMPARE(lineQty("z"), 0.0);

        run(till->add(product("h"), 3));
        QCOMPARE(snackText(till),
                 QStringLiteral("Only 2.50 of Half in stock (open sales included)."));
        run(till->add(product("v"), 4));
        QCOMPARE(lineQty("v"), 4.0);

        // A price no sale can hold is refused with a message.
        run(till->add(product("x")));
        QCOMPARE(lineQty("x"), 0.0);
        QCOMPARE(
            snackText(till),
            QStringLiteral("Gold bar has a price this till cannot sell. Correct it in Products."));
    }

    void expiryWarnsOrAsks() {
        signIn(Json::array({"expiry"}));
        const QDateTime now(QDate(2026, 12, 16), QTime(10, 0));
        Clock::setFixed(now);
        const auto iso = [&](int days) {
            return now.addDays(days).addSecs(60).toString(Qt::ISODate).toStdString();
        };
        insert({.xid = "e", .name = "Eggs", .expired = 2});
        insert({.xid = "t", .name = "Ten", .expiry = iso(10)});
        insert({.xid = "f", .name = "Far", .expiry = iso(31)});
        insert({.xid = "o", .name = "Old", .expiry = iso(-2)});
        TillScreen* till = openTill();
        const auto product = [&](const char* xid) {
            for (const Json& r : till->products())
                if (r["xid"] == Json(xid))
                    return r;
            return Json();
        };
        auto adding = till->add(product("e"));
        QTRY_VERIFY(topPopup(till));
        QCOMPARE(topPopup(till)->objectName(), QStringLiteral("expiredDialog"));
        QCOMPARE(child<QLabel>(topPopup(till), QStringLiteral("message"))->text(),
                 QStringLiteral("2 of Eggs in stock have expired. Check the date on the pack "
                                "before you sell it."));
        clickIn("dontSell");
        run(std::move(adding));
        QVERIFY(!topPopup(till));
        QCOMPARE(lineQty("e"), 0.0);
        till->add(product("e"));
        QTRY_VERIFY(topPopup(till));
        clickIn("sellAnyway");
        QTRY_COMPARE(lineQty("e"), 1.0);
        // Asked again at every add; dismissing counts as no.
        adding = till->add(product("e"));
        QTRY_VERIFY(topPopup(till));
        QTest::keyClick(topPopup(till), Qt::Key_Escape);
        run(std::move(adding));
        QVERIFY(!topPopup(till));
        QCOMPARE(lineQty("e"), 1.0);

        run(till->add(product("t")));
        QCOMPARE(snackText(till),
                 QStringLiteral("Ten: the oldest stock expires in 10 days. Sell it first."));
        ui::SnackBar::current(till)->deleteLater();
        QTRY_COMPARE(snackText(till), QString());
        run(till->add(product("t")));  // already in the sale: no note
        QCOMPARE(snackText(till), QString());
        run(till->add(product("f")));
        QCOMPARE(snackText(till), QString());
        run(till->add(product("o")));
        QCOMPARE(snackText(till),
                 QStringLiteral("Old: the oldest stock expires today. Sell it first."));
    }

    void expiryIsQuietWithoutTheFeature() {
        signIn();
        insert({.xid = "e", .name = "Eggs", .expiry = "2020-01-01", .expired = 2});
        TillScreen* till = openTill();
        run(till->add(till->products().at(0)));
        QVERIFY(!topPopup(till));
        QCOMPARE(lineQty("e"), 1.0);
    }

    void variantsAreChosenInASheet() {
        signIn();
        insert({.xid = "s", .name = "Shirt", .type = "variable", .price = 0});
        insert({.xid = "s1", .name = "Shirt - Red,XL", .price = 12, .stock = 4, .parent = "s"});
        insert({.xid = "s2", .name = "Shirt - Blue,S", .stock = 0, .parent = "s"});
        insert({.xid = "b", .name = "Bag", .type = "variable"});
        TillScreen* till = openTill();
        run(till->add(till->products().at(0)));  // Bag
        QCOMPARE(snackText(till), QStringLiteral("No sizes or colours for Bag on this till yet. "
                                                 "Sync, or add them in Products."));
        type(QStringLiteral("3*"));
        clickProduct(rowOf(QStringLiteral("Shirt")));
        QTRY_VERIFY(topPopup(till));
        ui::Popup* sheet = topPopup(till);
        QCOMPARE(sheet->objectName(), QStringLiteral("variantSheet"));
        // Name order: Blue before Red; the empty one cannot be chosen.
        auto* blue = child<QPushButton>(sheet, QStringLiteral("variant0"));
        auto* red = child<QPushButton>(sheet, QStringLiteral("variant1"));
        QCOMPARE(child<QLabel>(blue, QStringLiteral("label"))->text(), QStringLiteral("Blue / S"));
        QCOMPARE(child<QLabel>(blue, QStringLiteral("stock"))->text(),
                 QStringLiteral("Out of stock"));
        QVERIFY(!blue->isEnabled());
        QCOMPARE(child<QLabel>(red, QStringLiteral("label"))->text(), QStringLiteral("Red / XL"));
        QCOMPARE(child<QLabel>(red, QStringLiteral("stock"))->text(), QStringLiteral("4 in stock"));
        QCOMPARE(child<QLabel>(red, QStringLiteral("price"))->text(), QStringLiteral("GH₵12.00"));
        // The price is drawn in the brand orange.
        QVERIFY(support::pixelsOf(child<QLabel>(red, QStringLiteral("price")), ui::kBrand) > 0);
        QCOMPARE(support::pixelsOf(child<QLabel>(red, QStringLiteral("price")), ui::kText), 0);
        QTest::mouseClick(red, Qt::LeftButton);
        QTRY_COMPARE(lineQty("s1"), 3.0);
        QTRY_COMPARE(till->searchField()->text(), QString());
    }

    void serialsAreAskedAndNeverTwice() {
        signIn(Json::array({"serials"}));
        insert({.xid = "ph", .name = "Phone", .stock = 10, .serial = 1});
        TillScreen* till = openTill();
        const Json phone = till->products().at(0);
        const auto answer = [&](const QString& text, const char* button) {
            QTRY_VERIFY(topPopup(till));
            QCOMPARE(topPopup(till)->objectName(), QStringLiteral("serialDialog"));
            auto* edit = child<QLineEdit>(topPopup(till), QStringLiteral("serial"));
            QCOMPARE(QApplication::focusWidget(), edit);
            QTest::keyClicks(edit, text);
            clickIn(button);
            QTRY_VERIFY(!topPopup(till));
        };
        till->add(phone);
        answer(QStringLiteral("imei-1"), "saveSerial");
        QTRY_COMPARE(active().lines().at(0).serials(), QStringList{"IMEI-1"});
        // The same number again on the same line is refused too.
        till->add(phone);
        answer(QStringLiteral("IMEI-1"), "saveSerial");
        QTRY_COMPARE(snackText(till), QStringLiteral("IMEI-1 is already in an open sale."));
        QCOMPARE(lineQty("ph"), 2.0);
        QCOMPARE(active().lines().at(0).serials(), QStringList{"IMEI-1"});
        // In another open sale as well.
        till->newSale();
        till->add(phone);
        answer(QStringLiteral("imei-1"), "saveSerial");
        QTRY_COMPARE(snackText(till), QStringLiteral("IMEI-1 is already in an open sale."));
        QVERIFY(active().lines().at(0).serials().isEmpty());
        // Skip adds without a serial; a line with all its serials asks for the new unit only.
        till->add(phone);
        answer(QString(), "skipSerial");
        QTRY_COMPARE(lineQty("ph"), 2.0);
        till->add(phone);
        answer(QStringLiteral("abc"), "saveSerial");
        QTRY_COMPARE(active().lines().at(0).serials(), QStringList{"ABC"});
    }

    // The branch arrow follows the shop's name wherever it ends (an elided name may end a
    // letter short of its room); a name too long for the bar ends in an ellipsis, whole in its
    // tooltip, with the arrow still beside it.
    void branchArrowFollowsTheShopName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("elided");
        const QString longName =
            QStringLiteral("Kofi Boateng Wholesale and Retail Provisions, Oxford Street Osu");
        QTest::newRow("short, wide") << "Kofi Stores" << 1280 << false;
        QTest::newRow("short, narrow") << "Kofi Stores" << 420 << false;
        QTest::newRow("long, wide") << longName << 1280 << false;
        QTest::newRow("long, narrow") << longName << 420 << true;
    }
    void branchArrowFollowsTheShopName() {
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(bool, elided);
        m_fx = std::make_unique<support::SyncFixture>();
        m_fx->scriptEmptySync();
        Json boot = bootWith(Json::array(), 2);
        boot["warehouse"]["name"] = name.toStdString();
        m_fx->load("w1", m_fx->server.url(), Json::object({{"xid", "u1"}, {"name", "Ama"}}), boot);
        TillScreen* till = openTill(width, 800);
        auto* shop = child<QLabel>(till, QStringLiteral("shopName"));
        auto* arrow = child<QLabel>(till, QStringLiteral("branchArrow"));
        auto* block = child<QWidget>(till, QStringLiteral("titleBlock"));
        QVERIFY(arrow->isVisible());
        QTRY_COMPARE(shop->text().endsWith(QStringLiteral("…")), elided);
        QCOMPARE(shop->toolTip(), elided ? name : QString());
        if (!elided)
            QCOMPARE(shop->text(), name);
        const int textEnd = shop->x() + shop->fontMetrics().horizontalAdvance(shop->text());
        QVERIFY2(arrow->x() >= textEnd && arrow->x() - textEnd <= 24,
                 qPrintable(
                     QStringLiteral("name ends at %1, arrow at %2").arg(textEnd).arg(arrow->x())));
        QVERIFY(arrow->geometry().right() <= block->width());
        QVERIFY(block->geometry().right() <
                child<QWidget>(till, QStringLiteral("tillActions"))->x());
    }

    void wideFromEightHundredForty() {
        signIn(Json::array(), 2);
        insert({.xid = "p", .name = "Pen", .price = 1.25});
        TillScreen* till = openTill(840, 700);
        auto* column = child<QWidget>(till, QStringLiteral("cartColumn"));
        auto* bottom = child<QWidget>(till, QStringLiteral("bottomBar"));
        QVERIFY(column->isVisible());
        QVERIFY(child<QLabel>(till, QStringLiteral("brandMark"))->isVisible());
        QVERIFY(child<QLabel>(till, QStringLiteral("branchArrow"))->isVisible());
        QVERIFY(!child<QWidget>(till, QStringLiteral("compactTicketBar"))->isVisible());
        QCOMPARE(till->searchField()->placeholderText(),
                 QStringLiteral("Search or scan a barcode  (F2)  ·  type 3* first to add 3"));
        run(till->add(till->products().at(0), 2.5));
        QVERIFY(!bottom->isVisible());

        till->resize(839, 700);
        QTRY_VERIFY(!column->isVisible());
        QVERIFY(bottom->isVisible());
        QVERIFY(child<QWidget>(till, QStringLiteral("compactTicketBar"))->isVisible());
        QCOMPARE(till->searchField()->placeholderText(), QStringLiteral("Search or scan"));
        auto* cart = child<QPushButton>(till, QStringLiteral("cartButton"));
        QCOMPARE(cart->text(), QStringLiteral("Sale 1 · 3 item(s) · GH₵3.13"));
        QSignalSpy branch(till, &TillScreen::branchSwitchRequested);
        QTest::mouseClick(child<QWidget>(till, QStringLiteral("titleBlock")), Qt::LeftButton);
        QCOMPARE(branch.size(), 1);

        // The cart sheet; closing it brings the screen up to date.
        QTest::mouseClick(cart, Qt::LeftButton);
        QTRY_VERIFY(topPopup(till));
        QCOMPARE(topPopup(till)->objectName(), QStringLiteral("cartSheet"));
        const int before = till->revision();
        QTest::keyClick(topPopup(till), Qt::Key_Escape);
        QTRY_VERIFY(till->revision() > before);

        till->resize(1000, 700);
        QTRY_VERIFY(column->isVisible());
        QVERIFY(!bottom->isVisible());
    }

    // Tiles share the row the product view really has (none wider than 172 in the wide
    // layout, 160 in the narrow one), and a tile's picture area is filled to its foot.
    void tilesFillTheRowAndTheirPictures_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("widest");
        QTest::newRow("wide") << 1200 << 172;
        QTest::newRow("narrow") << 600 << 160;
    }
    void tilesFillTheRowAndTheirPictures() {
        QFETCH(int, width);
        QFETCH(int, widest);
        signIn();
        for (int i = 0; i < 12; ++i)
            insert({.xid = "p" + std::to_string(i), .name = "Item " + std::to_string(i)});
        TillScreen* till = openTill(1300, 800);
        till->resize(700, 800);
        till->resize(width, 800);
        auto* view = child<QListView>(till, QStringLiteral("products"));
        QTRY_COMPARE(till->width(), width);
        // The product view's own resize and layout, posted by the till's, have come.
        QVERIFY(support::quiet());
        const int cell = view->gridSize().width();
        const int avail = view->viewport()->width();
        QVERIFY2(cell - till::ProductDelegate::kSpacing <= widest,
                 qPrintable(QString::number(cell)));
        // No room for one more column is left over, beside the room the view keeps for its
        // scroll bar; and the first row really holds that many tiles.
        const int room = view->verticalScrollBar()->isVisible()
                             ? 0
                             : view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                          view->verticalScrollBar());
        QVERIFY2(avail - room - (avail / cell) * cell < till::ProductDelegate::kSpacing + 4,
                 qPrintable(QStringLiteral("%1 of %2").arg(cell).arg(avail)));
        const int perRow = avail / cell;
        QCOMPARE(view->visualRect(view->model()->index(perRow - 1, 0)).top(),
                 view->visualRect(view->model()->index(0, 0)).top());
        const QRect first = view->visualRect(view->model()->index(0, 0));
        const QImage shot = view->viewport()->grab().toImage();
        // Low in the picture area, away from the initials: the placeholder's wash, not the
        // card's white.
        const QPoint low(first.left() + 14, first.top() + first.height() * 55 / 100);
        QVERIFY2(shot.pixelColor(low) != ui::kSurface, qPrintable(shot.pixelColor(low).name()));
    }

    // Every width from 360 to 1920 settles: the tiles are laid out once for the width (twice
    // where the cart column comes, which narrows the view once more), and then nothing moves
    // until the next change. A row holds as many tiles as they were sized for.
    void idleAtEveryWidth_data() {
        QTest::addColumn<int>("products");
        QTest::addColumn<int>("height");
        QTest::newRow("a few") << 6 << 700;
        QTest::newRow("about a screen") << 14 << 700;
        QTest::newRow("several screens") << 60 << 700;
        QTest::newRow("low window") << 10 << 480;
    }
    void idleAtEveryWidth() {
        QFETCH(int, products);
        QFETCH(int, height);
        signIn();
        for (int i = 0; i < products; ++i)
            insert({.xid = "p" + std::to_string(i), .name = "Item " + std::to_string(i)});
        TillScreen* till = openTill(360, height);
        QTRY_COMPARE(int(till->products().size()), products);
        auto* view = child<QListView>(till, QStringLiteral("products"));
        ResizeCounter resizes;
        view->viewport()->installEventFilter(&resizes);
        // Layouts and resizes go on as before; the 1,561 frames need not be painted.
        till->setUpdatesEnabled(false);
        QStringList busy;
        QStringList relaid;
        QStringList wrapped;
        for (int width = 360; width <= 1920; ++width) {
            const int layoutsBefore = till->tileLayouts();
            till->resize(width, height);
            settleEvents();
            const int resized = resizes.count;
            const int laidOut = till->tileLayouts();
            settleEvents();
            if (resizes.count != resized || till->tileLayouts() != laidOut)
                busy << QString::number(width);
            const int most = width == 840 ? 2 : 1;
            if (laidOut - layoutsBefore > most)
                relaid << QStringLiteral("%1 (%2 times)").arg(width).arg(laidOut - layoutsBefore);
            // A full first row holds as many tiles as the grid was made for.
            const int cell = view->gridSize().width();
            const int perRow = std::max(1, (view->viewport()->width() - 1) / cell);
            const int firstRowTop = view->visualRect(view->model()->index(0, 0)).top();
            const QModelIndex lastOfRow = view->model()->index(std::min(perRow, products) - 1, 0);
            if (view->visualRect(lastOfRow).top() != firstRowTop)
                wrapped << QString::number(width);
        }
        QVERIFY2(busy.isEmpty(), qPrintable(QStringLiteral("still laying out at ") +
                                            busy.mid(0, 20).join(QStringLiteral(", "))));
        QVERIFY2(relaid.isEmpty(), qPrintable(QStringLiteral("laid out again at ") +
                                              relaid.mid(0, 20).join(QStringLiteral(", "))));
        QVERIFY2(wrapped.isEmpty(), qPrintable(QStringLiteral("a row wraps early at ") +
                                               wrapped.mid(0, 20).join(QStringLiteral(", "))));
    }

    void oneBranchTitleDoesNothing() {
        signIn(Json::array(), 1);
        TillScreen* till = openTill();
        QSignalSpy branch(till, &TillScreen::branchSwitchRequested);
        QTest::mouseClick(child<QWidget>(till, QStringLiteral("titleBlock")), Qt::LeftButton);
        QCOMPARE(branch.size(), 0);
    }

    void signOutKeepsTheSalesAccountDeletionDoesNot() {
        signIn();
        insert({.xid = "p", .name = "Pen"});
        m_fx->server.on(apiPath("delete-account"), HttpReply::data(Json::object()));
        auto app = std::make_unique<ZelTillApp>();
        app->resize(1100, 700);
        app->show();
        auto* till = qobject_cast<TillScreen*>(app->screen());
        QVERIFY(till);
        run(till->add(till->products().at(0)));
        till->newSale();
        run(till->add(till->products().at(0)));
        LocalDb::setJson(QStringLiteral("till_view"), Json::object({{"list", true}}));

        run(Session::I().signOut());
        QTRY_VERIFY(qobject_cast<LoginScreen*>(app->screen()));
        const Json kept = *stored();
        QCOMPARE(kept["tickets"].size(), size_t(2));
        QVERIFY(LocalDb::getJson(QStringLiteral("till_view")).empty());

        // Signed in again on this device: both sales, tiles by name.
        Json user = Json::object({{"xid", "u1"}, {"name", "Ama"}});
        user["warehouse"] = Json::object({{"xid", "w1"}});
        m_fx->server.on(apiPath("auth/login"),
                        HttpReply::data(Json::object({{"token", "tok-3"}, {"user", user}})));
        const QString login = QStringLiteral("ama@example.com");
        const QString password = QStringLiteral("secret");
        const QString tillName = QStringLiteral("Counter PC");
        run(Session::I().signIn(login, password, tillName));
        QTRY_VERIFY(qobject_cast<TillScreen*>(app->screen()));
        till = qobject_cast<TillScreen*>(app->screen());
        QCOMPARE(till->sales().count(), 2);
        QCOMPARE(till->view().asList, false);
        QCOMPARE(till->view().sort, QStringLiteral("name"));

        // Deleting the account takes the open sales with it.
        const QString confirm = QStringLiteral("DELETE");
        run(Session::I().deleteAccount(confirm));
        QTRY_VERIFY(qobject_cast<LoginScreen*>(app->screen()));
        QVERIFY(!stored());
        // The sign-in page reads the remembered login as it starts; let that answer arrive
        // before the page goes, so its start does not hang unanswered.
        QVERIFY(support::quiet());
    }

    void reauthenticationKeepsTheTill() {
        signIn();
        support::Gate gate;
        m_fx->server.on(apiPath("auth/login"), [&](const support::HttpRequest&) {
            gate.wait();
            return HttpReply::data(Json::object({{"token", "tok-2"}}));
        });
        auto app = std::make_unique<ZelTillApp>();
        app->show();
        QVERIFY(qobject_cast<TillScreen*>(app->screen()));
        const QString password = QStringLiteral("secret");
        auto task = Session::I().reauthenticate(password);
        QVERIFY(Session::I().reauthenticating());
        QVERIFY(!Session::I().signedIn());
        // Any notification meanwhile (a sync cycle starting) leaves the till in place.
        Q_EMIT Session::I().changed();
        // The request is held, so only the notification's own effects are awaited.
        QVERIFY(support::resumed());
        QVERIFY(qobject_cast<TillScreen*>(app->screen()));
        gate.open();
        run(std::move(task));
        QVERIFY(Session::I().signedIn());
        QVERIFY(qobject_cast<TillScreen*>(app->screen()));
    }

    // ---- The keys on the till: a scan never presses a button ----

    // A barcode scanner: the code and Return typed into whatever has the keys.
    void scan(const QString& code) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClicks(focus, code);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }

    TillScreen* openScanningTill(Json features, int width = 1280) {
        m_fx = std::make_unique<support::SyncFixture>();
        m_fx->scriptEmptySync();
        Json boot = bootWith(std::move(features));
        boot["tables"] = Json::array({Json::object({{"name", "T1"}})});
        boot["staff"] = Json::array({Json::object({{"xid", "s1"}, {"name", "Yaw"}})});
        Json user = Json::object({{"xid", "u1"}, {"name", "Ama Owusu"}});
        m_fx->load("w1", m_fx->server.url(), user, boot);
        insert({.xid = "a", .name = "Apple", .code = "1001"});
        insert({.xid = "b", .name = "Bread", .code = "1002"});
        insert({.xid = "c", .name = "Cola", .code = "1003"});
        TillScreen* till = openTill(width, 800);
        if (!QTest::qWaitForWindowActive(till))
            QTest::qFail("the till is not active", __FILE__, __LINE__);
        else if (!QTest::qWaitFor([&] { return till->products().size() == 3; }, kSettleMs))
            QTest::qFail("the till did not list its three products", __FILE__, __LINE__);
        return till;
    }

    // Each button and chip of the cart clicked, what it opened closed (Escape or its answer
    // that changes nothing), then two scans: both items land in the sale, nothing is open,
    // nothing was discarded, discounted or paid.
    void aClickThenTwoScansAddBothItems_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("close");
        QTest::newRow("Discount") << "discountChip"
                                  << "escape";
        QTest::newRow("Coupon") << "couponChip"
                                << "escape";
        QTest::newRow("Table") << "tableChip"
                               << "escape";
        QTest::newRow("Served by") << "servedByChip"
                                   << "escape";
        QTest::newRow("Pay now") << "payButton"
                                 << "escape";
        QTest::newRow("Park") << "parkButton"
                              << "";
        QTest::newRow("Customer") << "customerButton"
                                  << "escape";
        QTest::newRow("Clear, Keep") << "clearButton"
                                     << "Keep";
        QTest::newRow("Clear, Escape") << "clearButton"
                                       << "escape";
    }
    void aClickThenTwoScansAddBothItems() {
        QFETCH(QString, button);
        QFETCH(QString, close);
        TillScreen* till = openScanningTill(Json::array({"tables"}));
        scan(QStringLiteral("1001"));
        QTRY_COMPARE(lineQty("a"), 1.0);
        const int salesBefore = till->sales().count();
        auto* control = child<QPushButton>(till->cartPanel(), button);
        QVERIFY(control);
        QVERIFY(control->isEnabled());
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(10, control->height() / 2));
        if (close == QLatin1String("escape")) {
            QTRY_VERIFY(topPopup(till));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else if (!close.isEmpty()) {
            QTRY_VERIFY(topPopup(till));
            QPushButton* neutral = nullptr;
            for (QPushButton* b : topPopup(till)->findChildren<QPushButton*>())
                if (b->text() == close)
                    neutral = b;
            QVERIFY(neutral);
            QTest::mouseClick(neutral, Qt::LeftButton);
        }
        QTRY_VERIFY(!topPopup(till));
        QCOMPARE(QApplication::focusWidget(), till->searchField());
        scan(QStringLiteral("1002"));
        scan(QStringLiteral("1003"));
        QTRY_COMPARE(lineQty("c"), 1.0);
        QCOMPARE(lineQty("b"), 1.0);
        QVERIFY(!topPopup(till));
        QCOMPARE(active().discount(), 0.0);
        QCOMPARE(till->sales().count(), salesBefore + (button == QLatin1String("parkButton")));
        // The first sale is still open with its item, and nothing went to the outbox.
        QCOMPARE(int(till->sales().tickets().at(0)->lines().size()),
                 button == QLatin1String("parkButton") ? 1 : 3);
        QCOMPARE(m_fx->count("SELECT COUNT(*) FROM outbox"), 0);
        QCOMPARE(till->searchField()->text(), QString());
    }

    // In the narrow layout the cart sheet opens on no button: Return, Return discards nothing.
    void narrowCartSheetOpensOnNoButton() {
        TillScreen* till = openScanningTill(Json::array(), 700);
        scan(QStringLiteral("1001"));
        QTRY_COMPARE(lineQty("a"), 1.0);
        auto* cart = child<QPushButton>(till, QStringLiteral("cartButton"));
        QTRY_VERIFY(cart->isVisible());
        QTest::mouseClick(cart, Qt::LeftButton);
        QTRY_VERIFY(topPopup(till));
        QCOMPARE(QApplication::focusWidget(), topPopup(till));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(support::quiet());
        QCOMPARE(ui::Popup::openOn(till).size(), 1);
        QCOMPARE(lineQty("a"), 1.0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!topPopup(till));
        QCOMPARE(QApplication::focusWidget(), till->searchField());
        scan(QStringLiteral("1002"));
        QTRY_COMPARE(lineQty("b"), 1.0);
    }

    // A scan that opens a question gives it the keys: the next scan (the IMEI) lands in the
    // serial question, Escape closes the variant sheet and the expiry question, and nothing
    // typed meanwhile reaches the till behind them.
    void aScanThatOpensAQuestionGivesItTheKeys() {
        TillScreen* till = openScanningTill(Json::array({"serials", "expiry"}));
        insert({.xid = "p", .name = "Phone", .code = "2001", .serial = 1});
        insert({.xid = "s", .name = "Shirt", .code = "2002", .type = "variable"});
        insert({.xid = "s1", .name = "Shirt - Red", .code = "2003", .parent = "s"});
        insert({.xid = "x", .name = "Yoghurt", .code = "2004", .expired = 2});

        scan(QStringLiteral("2001"));
        QTRY_VERIFY(topPopup(till));
        QCOMPARE(topPopup(till)->objectName(), QStringLiteral("serialDialog"));
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("serial"));
        scan(QStringLiteral("356938035643809"));
        QTRY_VERIFY(!topPopup(till));
        QCOMPARE(active().lines().size(), 1);
        QTRY_COMPARE(active().lines().at(0).serials(),
                     QStringList{QStringLiteral("356938035643809")});
        QCOMPARE(till->searchField()->text(), QString());
        QCOMPARE(QApplication::focusWidget(), till->searchField());

        scan(QStringLiteral("2002"));
        QTRY_VERIFY(topPopup(till));
        QCOMPARE(topPopup(till)->objectName(), QStringLiteral("variantSheet"));
        // A scan behind the sheet adds nothing.
        scan(QStringLiteral("1002"));
        QCOMPARE(lineQty("b"), 0.0);
        QVERIFY(topPopup(till));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!topPopup(till));
        scan(QStringLiteral("1003"));
        QTRY_COMPARE(lineQty("c"), 1.0);
        QCOMPARE(lineQty("s1"), 0.0);
        QCOMPARE(active().lines().size(), 2);

        scan(QStringLiteral("2004"));
        QTRY_VERIFY(topPopup(till));
        QCOMPARE(topPopup(till)->objectName(), QStringLiteral("expiredDialog"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!topPopup(till));
        QCOMPARE(lineQty("x"), 0.0);
        QCOMPARE(QApplication::focusWidget(), till->searchField());
        scan(QStringLiteral("1001"));
        QTRY_COMPARE(lineQty("a"), 1.0);
    }

    // The sort menu and the pages the till pushes give the keys back to the search field, and
    // resizing the window leaves them there.
    void menusPagesAndResizesLeaveTheKeysInTheSearch() {
        TillScreen* till = openScanningTill(Json::array());
        auto* sort = child<QToolButton>(till, QStringLiteral("sortMenu"));
        QMenu* menu = sort->menu();
        // The button shows its menu in a loop of its own; Escape closes it from there.
        bool shown = false;
        QTimer::singleShot(200, menu, [menu, &shown] {
            shown = menu->isVisible();
            QTest::keyClick(menu, Qt::Key_Escape);
        });
        QTest::mouseClick(sort, Qt::LeftButton);
        QTRY_VERIFY(shown);
        QTRY_VERIFY(!menu->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), till->searchField());
        for (const int width : {700, 1280, 900}) {
            till->resize(width, 800);
            QCoreApplication::processEvents();
            QCOMPARE(QApplication::focusWidget(), till->searchField());
        }
        scan(QStringLiteral("1001"));
        QTRY_COMPARE(lineQty("a"), 1.0);
    }

    // A narrow till away from the screen's left edge: the menus of the buttons at its right
    // open inside the window, not past its edge.
    void menusOpenInsideTheWindow_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("more") << "more";
        QTest::newRow("sort") << "sortMenu";
    }
    void menusOpenInsideTheWindow() {
        QFETCH(QString, button);
        TillScreen* till = openScanningTill(Json::array(), 420);
        till->move(40, 0);
        QCoreApplication::processEvents();
        auto* b = child<QToolButton>(till, button);
        QVERIFY(b->isVisible());
        QMenu* menu = b->menu();
        QVERIFY(menu);
        const QRect window(till->window()->mapToGlobal(QPoint(0, 0)), till->window()->size());
        QRect shownAt;
        connect(menu, &QMenu::aboutToShow, menu, [menu, &shownAt] {
            QTimer::singleShot(0, menu, [menu, &shownAt] {
                shownAt = menu->geometry();
                QTest::keyClick(menu, Qt::Key_Escape);
            });
        });
        QTest::mouseClick(b, Qt::LeftButton);
        QTRY_VERIFY(!shownAt.isNull());
        QVERIFY2(window.contains(shownAt), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                          .arg(shownAt.x())
                                                          .arg(shownAt.y())
                                                          .arg(shownAt.width())
                                                          .arg(shownAt.height())));
        QTRY_VERIFY(!menu->isVisible());
    }

    // The discount and coupon chips are as high as the cart makes them: lower where the cart is
    // tight (1280x720, and 853x480, which is 1280x720 at a scale of 1.5), full in a tall one.
    // A discount set restyles its chip, and the chip keeps that height, as high as the coupon
    // chip beside it.
    void adjustChipsKeepTheCartsHeight_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("height");
        QTest::newRow("1280x720, tight") << QSize(1280, 720) << 40;
        QTest::newRow("853x480, tight") << QSize(853, 480) << 40;
        QTest::newRow("1280x900") << QSize(1280, 900) << 54;
    }
    void adjustChipsKeepTheCartsHeight() {
        QFETCH(QSize, size);
        QFETCH(int, height);
        signIn();
        insert({.xid = "a", .name = "Apple", .price = 20});
        TillScreen* till = openTill(size.width(), size.height());
        QTRY_COMPARE(int(till->products().size()), 1);
        run(till->add(till->products().at(0), 1));
        auto* discount = child<QPushButton>(till->cartPanel(), QStringLiteral("discountChip"));
        auto* coupon = child<QPushButton>(till->cartPanel(), QStringLiteral("couponChip"));
        QVERIFY(discount && coupon);
        settleEvents();
        QCOMPARE(discount->height(), height);
        QCOMPARE(coupon->height(), height);

        QTest::mouseClick(discount, Qt::LeftButton);
        QTRY_VERIFY(topPopup(till));
        auto* field = child<ui::NumberField>(topPopup(till), QStringLiteral("saleDiscountField"));
        QVERIFY(field);
        QTest::keyClicks(field->lineEdit(), QStringLiteral("5"));
        clickIn("applyDiscount");
        QTRY_COMPARE(active().discount(), 5.0);
        QTRY_VERIFY(!topPopup(till));
        settleEvents();
        QCOMPARE(discount->property("state").toString(), QStringLiteral("value"));
        support::keepShot(
            till,
            QStringLiteral("adjust-chips-%1x%2-discount").arg(size.width()).arg(size.height()));
        QCOMPARE(discount->height(), height);
        QCOMPARE(coupon->height(), height);
        // Their words stand whole inside them.
        QCOMPARE(support::clippedTexts(till->cartPanel()), QStringList());
    }

    // The kitchen chip's icon is drawn in the chip's text colour: grey while the chip is off,
    // white on the orange fill of "Send 1 to kitchen", never in the dark of a plain chip there;
    // and it stands as far from its words as the table's and the waiter's icons stand from
    // theirs.
    void kitchenChipIconTakesTheTextColour() {
        TillScreen* till = openScanningTill(Json::array({"tables"}));
        auto* kitchen = child<QPushButton>(till->cartPanel(), QStringLiteral("kitchenChip"));
        QVERIFY(kitchen);
        // The icon's pixels: those of the first run of ink, the icon being left of the words.
        const auto iconPixels = [kitchen](QList<std::pair<int, int>>* runs) {
            QImage shot;
            *runs = inkRuns(kitchen, &shot);
            QList<QColor> out;
            if (runs->size() < 3)
                return out;
            for (int x = runs->first().first; x <= runs->first().second; ++x)
                for (int y = 0; y < shot.height(); ++y)
                    out.append(shot.pixelColor(x, y));
            return out;
        };
        const auto count = [](const QList<QColor>& pixels, auto test) {
            return int(std::count_if(pixels.begin(), pixels.end(), test));
        };
        const auto white = [](const QColor& c) { return c.lightness() > 235; };
        const auto dark = [](const QColor& c) { return c.lightness() < 120; };
        const auto grey = [](const QColor& c) {
            return std::abs(c.lightness() - ui::kDisabledIcon.lightness()) < 12;
        };
        QList<std::pair<int, int>> runs;
        settleEvents();
        QVERIFY(!kitchen->isEnabled());
        QList<QColor> pixels = iconPixels(&runs);
        QVERIFY(runs.size() > 2);
        QCOMPARE(count(pixels, dark), 0);
        QVERIFY(count(pixels, grey) > 10);

        scan(QStringLiteral("1001"));
        QTRY_COMPARE(kitchen->text(), QStringLiteral("Send 1 to kitchen"));
        QVERIFY(kitchen->isEnabled());
        settleEvents();
        support::keepShot(till->cartPanel(), QStringLiteral("kitchen-chip"));
        pixels = iconPixels(&runs);
        QVERIFY(runs.size() > 2);
        QCOMPARE(count(pixels, dark), 0);
        QVERIFY(count(pixels, white) > 10);
        // From the icon's last ink to the first letter's.
        const auto gap = [](const QList<std::pair<int, int>>& r) {
            return r[1].first - r[0].second;
        };
        for (const char* name : {"tableChip", "servedByChip"}) {
            const QList<std::pair<int, int>> other =
                inkRuns(child<QPushButton>(till->cartPanel(), QString::fromLatin1(name)));
            QVERIFY(other.size() > 2);
            QVERIFY2(std::abs(gap(runs) - gap(other)) <= 1,
                     qPrintable(QStringLiteral("%1: %2, kitchen: %3")
                                    .arg(QString::fromLatin1(name))
                                    .arg(gap(other))
                                    .arg(gap(runs))));
        }
    }
};

QTEST_MAIN(TillScreenTest)
#include "test_till_screen.moc"
