// What a cashier, a screen reader and a finger meet on the till and the sign-in page, offscreen
// over a real zel_till.db and the fake server: every control says what it is, the grid, the
// cart and the bars scroll by dragging, and what just changed stays in view.

#include "core/money.h"
#include "core/store/product_search.h"
#include "main.h"
#include "screens/login_screen.h"
#include "screens/till/category_strip.h"
#include "screens/till/day_figures.h"
#include "screens/till/ticket_bar.h"
#include "screens/till/till_screen.h"
#include "support/fit_checks.h"
#include "support/sync_fixture.h"
#include "ui/fit_label.h"
#include "ui/popup.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPointingDevice>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <memory>

using support::clippedTexts;
using support::Json;
using support::pathOf;
using support::run;

namespace {

void insertProduct(const std::string& xid, const std::string& name, double price,
                   std::optional<std::string> category = std::nullopt, double stock = 20) {
    LocalDb::open().execute(
        "INSERT INTO products (xid, name, category, product_type, price, stock) "
        "VALUES (?,?,?,?,?,?)",
        {xid, name, category, std::string("single"), price, stock});
}

// Forty products in twenty categories: more than the grid, the list or the chips show at once.
void insertShelf() {
    for (int i = 0; i < 40; ++i)
        insertProduct("p" + std::to_string(i), "Product " + std::to_string(i), 1 + i,
                      "Category " + std::to_string(i % 20));
}

// Whether w is wholly inside the visible part of the scroll area.
bool inView(QAbstractScrollArea* area, QWidget* w) {
    const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
    return area->viewport()->rect().contains(r);
}

// Whether w, in the bar but beside its scrolling row, is drawn whole wherever the row is
// scrolled: inside the bar and clear of the row's view.
bool pinnedInBar(QAbstractScrollArea* bar, QWidget* w) {
    const QRect r(w->mapTo(bar, QPoint(0, 0)), w->size());
    return w->isVisible() && bar->rect().contains(r) && !r.intersects(bar->viewport()->geometry());
}

// Products in `count` categories, two each.
void insertCategories(int count) {
    for (int i = 0; i < 2 * count; ++i)
        insertProduct("c" + std::to_string(i), "Item " + std::to_string(i), 1 + i,
                      "Household & cleaning " + std::to_string(i % count));
}

// Every paint of a widget in a sale chip, checked against the chip's least size: a chip drawn
// narrower than that shows its close button too narrow for its icon.
class SqueezedChips : public QObject {
public:
    SqueezedChips() { QCoreApplication::instance()->installEventFilter(this); }
    ~SqueezedChips() override { QCoreApplication::instance()->removeEventFilter(this); }
    QStringList seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (auto* chip = qobject_cast<till::SaleChip*>(watched)) {
                const int least = chip->minimumSizeHint().width();
                if (chip->width() < least)
                    seen << QStringLiteral("%1 %2 < %3")
                                .arg(chip->objectName())
                                .arg(chip->width())
                                .arg(least);
            }
        }
        return false;
    }
};

QScrollBar* barAlong(QAbstractScrollArea* area, Qt::Orientation along) {
    return along == Qt::Horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
}

// A stroke towards the start of the area, in small steps, by a held left button or a finger
// on a touch screen; the content follows it frame by frame, so the stroke holds still at its
// end until the content has moved, then lifts.
void drag(QAbstractScrollArea* area, Qt::Orientation along, bool finger) {
    static QPointingDevice* screen = QTest::createTouchDevice();
    QWidget* vp = area->viewport();
    QScrollBar* bar = barAlong(area, along);
    const QPoint step = along == Qt::Horizontal ? QPoint(-15, 0) : QPoint(0, -15);
    QPoint at = vp->rect().center();
    if (finger)
        QTest::touchEvent(vp, screen).press(0, at, vp);
    else
        QTest::mousePress(vp, Qt::LeftButton, {}, at);
    for (int i = 0; i < 12; ++i) {
        at += step;
        if (finger)
            QTest::touchEvent(vp, screen).move(0, at, vp);
        else
            QTest::mouseMove(vp, at);
    }
    if (!QTest::qWaitFor([bar] { return bar->value() > 0; }))
        qWarning("the content did not follow the stroke");
    if (finger)
        QTest::touchEvent(vp, screen).release(0, at, vp);
    else
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
}

bool isControl(const QWidget* w) {
    // A scroll bar is read out by its place and value.
    if (qobject_cast<const QScrollBar*>(w))
        return false;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractSlider*>(w);
}

// The visible controls under root that a screen reader would have no words for.
QStringList unnamedControls(QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!isControl(w) || !w->isVisibleTo(root) || w->width() <= 0 || w->height() <= 0)
            continue;
        // A combo box's own line edit is read through the combo box.
        if (qobject_cast<QLineEdit*>(w) && qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
            out.append(pathOf(w, root));
    }
    return out;
}

}  // namespace

class ScreenReadingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<support::SyncFixture> m_fx;

    void signIn() {
        m_fx = std::make_unique<support::SyncFixture>();
        m_fx->scriptEmptySync();
        Json boot = support::bootstrapFor("w1");
        boot["warehouses"] = Json::array({Json::object({{"xid", "w1"}, {"name", "Branch"}})});
        m_fx->load("w1", m_fx->server.url(), Json::object({{"xid", "u1"}, {"name", "Ama"}}), boot);
    }

    std::unique_ptr<TillScreen> openTill(QSize size = QSize(1280, 720)) {
        auto till = std::make_unique<TillScreen>();
        till->resize(size);
        till->show();
        if (!QTest::qWaitForWindowExposed(till.get()))
            QTest::qFail("the till was not exposed", __FILE__, __LINE__);
        // The first load runs off the UI thread; it is in when loading() falls.
        if (!QTest::qWaitFor([&] { return !till->loading(); }, 10000))
            QTest::qFail("the till did not finish loading", __FILE__, __LINE__);
        return till;
    }

    // More open sales, each with a line (an empty sale is not left for a new one).
    static void openSales(TillScreen& till, int count) {
        for (int i = 0; i < count; ++i) {
            run(till.add(till.products().at(i)));
            till.newSale();
        }
    }

    // How the till stands, to tell that a drag changed nothing but the scroll position.
    static QString standing(const TillScreen& till) {
        const Ticket& t = till.sales().active();
        double qty = 0;
        for (const CartLine& l : t.lines())
            qty += l.qty();
        return QStringLiteral("sale %1 of %2, %3 items, %4 products shown")
            .arg(till.sales().activeIndex())
            .arg(till.sales().count())
            .arg(qty)
            .arg(till.products().size());
    }

private Q_SLOTS:
    void initTestCase() { ui::installTheme(); }

    void cleanup() {
        if (m_fx)
            m_fx->settle();
        m_fx.reset();
        QCoreApplication::processEvents();
    }

    void tillControlsHaveNames_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("lines");
        QTest::newRow("wide, empty sale") << QSize(1280, 720) << 0;
        QTest::newRow("wide, two sales with lines") << QSize(1280, 720) << 2;
        QTest::newRow("narrow, a line") << QSize(420, 800) << 1;
    }

    void tillControlsHaveNames() {
        QFETCH(QSize, size);
        QFETCH(int, lines);
        signIn();
        insertProduct("p1", "Cola 50cl", 2.5);
        auto till = std::make_unique<TillScreen>();
        till->resize(size);
        till->show();
        QVERIFY(QTest::qWaitForWindowExposed(till.get()));
        QTRY_VERIFY(!till->loading());
        QCOMPARE(int(till->products().size()), 1);
        for (int i = 0; i < lines; ++i) {
            if (i > 0)
                till->newSale();
            run(till->add(till->products().at(0)));
        }
        // A search text shows the field's clear button too.
        QTest::keyClicks(till->searchField(), QStringLiteral("zz"));
        QTRY_VERIFY(!till->loading());
        QCoreApplication::processEvents();
        const QStringList unnamed = unnamedControls(till.get());
        QVERIFY2(unnamed.isEmpty(),
                 qPrintable(QStringLiteral("no words for: ") + unnamed.join(QStringLiteral(", "))));
    }

    void dragScrolls_data() {
        QTest::addColumn<QString>("area");
        QTest::addColumn<bool>("finger");
        QTest::addColumn<bool>("asList");
        QTest::newRow("product tiles") << "products" << false << false;
        QTest::newRow("product list") << "products" << false << true;
        QTest::newRow("cart") << "cartLines" << false << false;
        QTest::newRow("open sales") << "ticketBar" << false << false;
        QTest::newRow("categories") << "categoryChips" << false << false;
        // A finger's touch becomes the same mouse stroke.
        QTest::newRow("product tiles, finger") << "products" << true << false;
        QTest::newRow("product list, finger") << "products" << true << true;
        QTest::newRow("categories, finger") << "categoryChips" << true << false;
    }

    // A drag moves the content and does nothing else: no product added, no sale switched, no
    // line opened, no category chosen where the stroke began or ended.
    void dragScrolls() {
        QFETCH(QString, area);
        QFETCH(bool, finger);
        QFETCH(bool, asList);
        signIn();
        insertShelf();
        auto till = openTill();
        if (asList)
            till->toggleView();
        if (area == QLatin1String("cartLines")) {
            for (int i = 0; i < 25; ++i)
                run(till->add(till->products().at(i)));
        } else if (area == QLatin1String("ticketBar")) {
            openSales(*till, 12);
        }
        auto* scroll = till->findChild<QAbstractScrollArea*>(area);
        QVERIFY(scroll);
        QTRY_VERIFY(scroll->isVisible());
        const Qt::Orientation along =
            qobject_cast<QScrollArea*>(scroll) && area != QLatin1String("cartLines")
                ? Qt::Horizontal
                : Qt::Vertical;
        QScrollBar* bar = barAlong(scroll, along);
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(0);
        const QString before = standing(*till);
        const QString openDialogs = QString::number(ui::Popup::openOn(till.get()).size());

        drag(scroll, along, finger);
        QVERIFY2(bar->value() > 0, qPrintable(QStringLiteral("still at %1").arg(bar->value())));
        QCoreApplication::processEvents();
        QCOMPARE(standing(*till), before);
        QCOMPARE(QString::number(ui::Popup::openOn(till.get()).size()), openDialogs);
        QVERIFY(!till->findChild<QWidget*>(QStringLiteral("lineEditor")));
    }

    // A tap still does what it did before the areas scrolled by dragging.
    void tapStillAdds() {
        signIn();
        insertShelf();
        auto till = openTill();
        auto* view = till->findChild<QListView*>(QStringLiteral("products"));
        QVERIFY(view);
        const QRect r = view->visualRect(view->model()->index(0, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
        QTRY_COMPARE(int(till->sales().active().lines().size()), 1);
    }

    // With more open sales than the bar shows, the active one is in view however it became
    // active: a new sale at the far end, or a tap on the first after the bar was scrolled.
    void activeSaleStaysInView() {
        signIn();
        insertShelf();
        auto till = openTill();
        auto* bar = till->findChild<till::TicketBar*>(QStringLiteral("ticketBar"));
        QVERIFY(bar);
        openSales(*till, 12);
        QTRY_VERIFY(bar->horizontalScrollBar()->maximum() > 0);
        QTRY_VERIFY(inView(bar, bar->chip(till->sales().activeIndex())));
        bar->horizontalScrollBar()->setValue(0);
        QTest::mouseClick(bar->chip(0), Qt::LeftButton);
        QCOMPARE(till->sales().activeIndex(), 0);
        QVERIFY(inView(bar, bar->chip(0)));
        // The bar scrolled away from the active sale; a new one is shown at the end.
        till->newSale();
        QTRY_VERIFY(inView(bar, bar->chip(till->sales().activeIndex())));
        // "New sale" stands beside the chips, in view however far they are scrolled.
        QVERIFY(pinnedInBar(bar, bar->newSaleButton()));
        bar->horizontalScrollBar()->setValue(0);
        QVERIFY(pinnedInBar(bar, bar->newSaleButton()));
    }

    // Three open sales on the wide till: whichever is active is wholly in view, and "New sale"
    // can be scrolled to.
    void threeSalesStayReachable() {
        signIn();
        insertShelf();
        auto till = openTill(QSize(1280, 720));
        auto* bar = till->findChild<till::TicketBar*>(QStringLiteral("ticketBar"));
        QVERIFY(bar);
        openSales(*till, 2);
        QCOMPARE(till->sales().count(), 3);
        for (int i = 0; i < 3; ++i) {
            bar->horizontalScrollBar()->setValue(i == 0 ? bar->horizontalScrollBar()->maximum()
                                                        : 0);
            QTest::mouseClick(bar->chip(i), Qt::LeftButton);
            QCOMPARE(till->sales().activeIndex(), i);
            QTRY_VERIFY2(inView(bar, bar->chip(i)), qPrintable(QStringLiteral("sale %1").arg(i)));
        }
        bar->horizontalScrollBar()->setValue(bar->horizontalScrollBar()->maximum());
        QVERIFY(pinnedInBar(bar, bar->newSaleButton()));
    }

    // The category chips scroll as the rest of the touch screen does: no desktop scroll bar
    // (the strip keeps its height however many chips there are), and where the chips overflow,
    // two arrows at the strip's end, always in view, page through them. An arrow chooses no
    // category; where the chips fit, there are no arrows.
    void categoryStripPages_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("categories");
        QTest::addColumn<bool>("overflow");
        QTest::newRow("1280x720, three categories") << QSize(1280, 720) << 3 << false;
        QTest::newRow("1280x720, twenty categories") << QSize(1280, 720) << 20 << true;
        QTest::newRow("420 wide, one category") << QSize(420, 800) << 1 << false;
        QTest::newRow("420 wide, twenty categories") << QSize(420, 800) << 20 << true;
    }

    void categoryStripPages() {
        QFETCH(QSize, size);
        QFETCH(int, categories);
        QFETCH(bool, overflow);
        signIn();
        insertCategories(categories);
        auto till = openTill(size);
        auto* strip = till->findChild<till::CategoryStrip*>(QStringLiteral("categoryChips"));
        QVERIFY(strip);
        auto* all = strip->findChild<QPushButton*>(QStringLiteral("category0"));
        QVERIFY(all);
        QTRY_VERIFY(strip->findChild<QPushButton*>(QStringLiteral("category%1").arg(categories)));
        QCoreApplication::processEvents();
        support::keepShot(till.get(), QStringLiteral("category-strip-%1x%2-%3")
                                          .arg(size.width())
                                          .arg(size.height())
                                          .arg(categories));
        QScrollBar* bar = strip->horizontalScrollBar();
        QVERIFY(!bar->isVisible());
        QCOMPARE(strip->height(), 44);
        QCOMPARE(bar->maximum() > 0, overflow);
        QCOMPARE(strip->laterButton()->isVisible(), overflow);
        QCOMPARE(strip->earlierButton()->isVisible(), overflow);
        // A chip stands whole in its strip, never under the sort menu beside it.
        QVERIFY(strip->rect().contains(QRect(all->mapTo(strip, QPoint(0, 0)), all->size())));
        if (!overflow)
            return;
        QVERIFY(pinnedInBar(strip, strip->laterButton()));
        QVERIFY(!strip->earlierButton()->isEnabled());
        QVERIFY(strip->laterButton()->isEnabled());
        // The arrows take the focus by Tab only, as the open sales' arrows do.
        QCOMPARE(strip->laterButton()->focusPolicy(), Qt::TabFocus);
        const QString before = standing(*till);
        const std::optional<QString> chosen = till->category();
        // Later, page by page, to the last chip: each press moves the chips on.
        auto* last = strip->findChild<QPushButton*>(QStringLiteral("category%1").arg(categories));
        for (int pages = 0; strip->laterButton()->isEnabled(); ++pages) {
            QVERIFY2(pages < 2 * categories, "the arrow never reached the end");
            const int at = bar->value();
            QTest::mouseClick(strip->laterButton(), Qt::LeftButton);
            QVERIFY(bar->value() > at);
            QVERIFY(strip->earlierButton()->isEnabled());
            QVERIFY(pinnedInBar(strip, strip->laterButton()));
        }
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(inView(strip, last));
        // And back to the first.
        while (strip->earlierButton()->isEnabled())
            QTest::mouseClick(strip->earlierButton(), Qt::LeftButton);
        QCOMPARE(bar->value(), 0);
        QVERIFY(inView(strip, all));
        QCoreApplication::processEvents();
        QCOMPARE(till->category(), chosen);
        QCOMPARE(standing(*till), before);
        // The last chip is still chosen by a tap once paged to.
        while (strip->laterButton()->isEnabled())
            QTest::mouseClick(strip->laterButton(), Qt::LeftButton);
        QTest::mouseClick(last, Qt::LeftButton);
        QTRY_COMPARE(till->category(), std::optional<QString>(last->text().replace(
                                           QStringLiteral("&&"), QStringLiteral("&"))));
    }

    // Sale chips that gain an amount and a close button as their first items are added, in a
    // bar that overflows: the chips are laid out at their new widths as soon as the till has
    // shown the change, so that no frame, however soon it is drawn, shows a chip narrower than
    // it needs (its close button narrower than its icon), and no painter fails on the way.
    void saleChipsAreNeverDrawnSqueezed_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("1200x800") << QSize(1200, 800);
        QTest::newRow("420 wide") << QSize(420, 800);
    }

    void saleChipsAreNeverDrawnSqueezed() {
        QFETCH(QSize, size);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QPainter")));
        signIn();
        insertShelf();
        auto till = openTill(size);
        auto* bar = till->findChild<till::TicketBar*>(
            size.width() < 700 ? QStringLiteral("compactTicketBar") : QStringLiteral("ticketBar"));
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        SqueezedChips squeezed;
        // Checked at once after each change, before anything posted has run, and drawn then.
        const auto check = [&](const QString& step) {
            for (int i = 0; bar->chip(i); ++i) {
                till::SaleChip* chip = bar->chip(i);
                if (chip->isVisible() && chip->width() < chip->minimumSizeHint().width())
                    squeezed.seen << QStringLiteral("%1: %2 %3 < %4")
                                         .arg(step, chip->objectName())
                                         .arg(chip->width())
                                         .arg(chip->minimumSizeHint().width());
            }
            if (till->grab().isNull())
                squeezed.seen << step + QStringLiteral(": nothing drawn");
        };
        for (int i = 0; i < 5; ++i) {
            run(till->add(till->products().at(i), 1 + i));
            check(QStringLiteral("sale %1's first line").arg(i + 1));
            till->newSale();
            check(QStringLiteral("sale %1").arg(i + 2));
        }
        QCOMPARE(till->sales().count(), 6);
        QCoreApplication::processEvents();
        support::keepShot(till.get(),
                          QStringLiteral("sale-chips-%1x%2").arg(size.width()).arg(size.height()));
        QVERIFY2(squeezed.seen.isEmpty(), qPrintable(squeezed.seen.join(QStringLiteral("; "))));
    }

    // A line that is added to a long cart, or whose quantity changes while the cart is scrolled
    // away from it, is brought into view.
    void changedLineComesIntoView() {
        signIn();
        insertShelf();
        auto till = openTill();
        for (int i = 0; i < 25; ++i)
            run(till->add(till->products().at(i)));
        auto* cart = till->findChild<QScrollArea*>(QStringLiteral("cartLines"));
        QVERIFY(cart);
        QTRY_VERIFY(cart->verticalScrollBar()->maximum() > 0);
        const auto row = [&](int i) {
            return cart->widget()->findChild<QWidget*>(QStringLiteral("line%1").arg(i));
        };
        QTRY_VERIFY(inView(cart, row(24)));
        // A 26th line, with the list scrolled to its top.
        cart->verticalScrollBar()->setValue(0);
        run(till->add(till->products().at(25)));
        QTRY_VERIFY(inView(cart, row(25)));
        // One more of the first line, with the list at its end.
        cart->verticalScrollBar()->setValue(cart->verticalScrollBar()->maximum());
        run(till->add(till->products().at(0)));
        QTRY_VERIFY(inView(cart, row(0)));
    }

    // Seven-figure amounts in today's figures: where room is short the cards draw their figures
    // smaller, as the dashboard's do, and the strip scrolls sideways only when even then they do
    // not all fit; a figure is never cut.
    void dayFiguresAreNotCutOff_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("smaller");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("room for all") << 1600 << false << false;
        QTest::newRow("room for all, smaller") << 1350 << true << false;
        QTest::newRow("the wide till's column at 1280") << 860 << true << true;
        QTest::newRow("narrow") << 420 << true << true;
    }

    void dayFiguresAreNotCutOff() {
        QFETCH(int, width);
        QFETCH(bool, smaller);
        QFETCH(bool, scrolls);
        till::DayFigures f;
        f.count = 4;
        f.total = f.cash = f.momo = f.other = f.credit = 1234567.89;
        f.items = 1234;
        f.top = {QStringLiteral("Malt drink, 33cl glass bottle, crate of twenty-four")};
        till::DayStrip strip;
        strip.resize(width, strip.height());
        strip.display(f, QStringLiteral("GH₵"));
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        QTRY_COMPARE(strip.horizontalScrollBar()->maximum() > 0, scrolls);
        QCoreApplication::processEvents();
        const QStringList clipped = clippedTexts(&strip);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
        auto* total = strip.findChild<ui::FitLabel*>(QStringLiteral("value"));
        QCOMPARE(total->text(), QStringLiteral("GH₵1,234,567.89"));
        QCOMPARE(total->shownPixelSize() < total->largestPixelSize(), smaller);
        QVERIFY(total->shownPixelSize() >= 14);
        support::keepShot(&strip, QStringLiteral("day-strip-%1").arg(width));
    }

    // A large price in the list: the price column takes its width, and every price is drawn
    // clear of the stock beside it.
    void listPricesAreNotCutOff_data() {
        QTest::addColumn<double>("price");
        QTest::newRow("seven figures") << 1234567.89;
        QTest::newRow("ten figures") << 1234567890.5;
    }

    void listPricesAreNotCutOff() {
        QFETCH(double, price);
        signIn();
        insertProduct("big", "Generator", price, std::nullopt, 12345);
        insertProduct("small", "Pen", 2.5, std::nullopt, 12345);
        auto till = openTill();
        till->toggleView();
        auto* view = till->findChild<QListView*>(QStringLiteral("products"));
        QVERIFY(view);
        QTRY_COMPARE(view->model()->rowCount(), 2);
        const QImage shot = view->viewport()->grab().toImage();
        QFont bold = view->font();
        bold.setPixelSize(14);
        bold.setWeight(QFont::Bold);
        for (int row = 0; row < 2; ++row) {
            const QRect r = view->visualRect(view->model()->index(row, 0));
            // Sorted by name: the generator first.
            const QString text = money(row == 0 ? price : 2.5, QStringLiteral("GH₵"));
            // The price is drawn in the brand colour, the stock in the muted one.
            int priceLeft = r.right(), priceRight = r.left(), stockRight = r.left();
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c =
                        shot.pixelColor(x * shot.width() / view->viewport()->width(),
                                        y * shot.height() / view->viewport()->height());
                    if (c == ui::kBrand) {
                        priceLeft = std::min(priceLeft, x);
                        priceRight = std::max(priceRight, x);
                    } else if (c == ui::kMuted && x > r.center().x()) {
                        stockRight = std::max(stockRight, x);
                    }
                }
            QVERIFY2(stockRight > r.left() && priceLeft < r.right(), "no stock or price drawn");
            // Whole, give or take the faint edge pixels of the first and last glyph.
            const int whole = int(QFontMetricsF(bold).tightBoundingRect(text).width()) - 4;
            QVERIFY2(priceRight - priceLeft + 1 >= whole,
                     qPrintable(QStringLiteral("row %1: \"%2\" drawn %3 px wide, needs %4")
                                    .arg(row)
                                    .arg(text)
                                    .arg(priceRight - priceLeft + 1)
                                    .arg(whole)));
            QVERIFY2(
                priceLeft > stockRight,
                qPrintable(QStringLiteral("row %1: the price starts at %2, the stock ends at %3")
                               .arg(row)
                               .arg(priceLeft)
                               .arg(stockRight)));
        }
    }

    // A large stock in the list: the stock column takes its width, so the stock is drawn whole,
    // clear of the long name before it and of the price after it.
    void listStocksAreNotCutOff_data() {
        QTest::addColumn<double>("stock");
        QTest::newRow("five figures") << 12345.0;
        QTest::newRow("seven figures") << 1234567.0;
        QTest::newRow("six figures and a half") << 123456.5;
    }

    void listStocksAreNotCutOff() {
        QFETCH(double, stock);
        signIn();
        const std::string name(60, 'M');
        insertProduct("big", name, 1234567.89, std::nullopt, stock);
        auto till = openTill();
        till->toggleView();
        auto* view = till->findChild<QListView*>(QStringLiteral("products"));
        QVERIFY(view);
        QTRY_COMPARE(view->model()->rowCount(), 1);
        const QImage shot = view->viewport()->grab().toImage();
        const QRect r = view->visualRect(view->model()->index(0, 0));
        // The stock's grey, anti-aliased pixels too: bluer than the name's near-black ones.
        const auto muted = [](const QColor& c) {
            return c.blue() - c.red() >= 10 && c.red() < 200;
        };
        int nameRight = r.left(), stockLeft = r.right(), stockRight = r.left(),
            priceLeft = r.right();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left() + 50; x <= r.right(); ++x) {
                const QColor c = shot.pixelColor(x * shot.width() / view->viewport()->width(),
                                                 y * shot.height() / view->viewport()->height());
                if (c == ui::kText) {
                    nameRight = std::max(nameRight, x);
                } else if (muted(c)) {
                    stockLeft = std::min(stockLeft, x);
                    stockRight = std::max(stockRight, x);
                } else if (c == ui::kBrand) {
                    priceLeft = std::min(priceLeft, x);
                }
            }
        const QString text = till::qtyText(stock) + QStringLiteral(" in stock");
        QFont font = view->font();
        font.setPixelSize(13);
        font.setWeight(QFont::Normal);
        const int whole = int(QFontMetricsF(font).tightBoundingRect(text).width()) - 3;
        QVERIFY2(stockRight > stockLeft, "no stock drawn");
        QVERIFY2(stockRight - stockLeft + 1 >= whole,
                 qPrintable(QStringLiteral("\"%1\" drawn %2 px wide, needs %3")
                                .arg(text)
                                .arg(stockRight - stockLeft + 1)
                                .arg(whole)));
        QVERIFY2(nameRight < stockLeft,
                 qPrintable(QStringLiteral("the name ends at %1, the stock starts at %2")
                                .arg(nameRight)
                                .arg(stockLeft)));
        QVERIFY2(stockRight < priceLeft,
                 qPrintable(QStringLiteral("the stock ends at %1, the price starts at %2")
                                .arg(stockRight)
                                .arg(priceLeft)));
    }

    void signInControlsHaveNames() {
        m_fx = std::make_unique<support::SyncFixture>();
        m_fx->scriptEmptySync();
        m_fx->load();
        ZelTillApp app;
        app.resize(1000, 720);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto* login = qobject_cast<LoginScreen*>(app.screen());
        QVERIFY(login);
        // Read once the fingerprint check has answered: its controls are then all there, and
        // no wait of it outlives the page.
        QTRY_VERIFY(login->verificationChecked());
        const QStringList unnamed = unnamedControls(login);
        QVERIFY2(unnamed.isEmpty(),
                 qPrintable(QStringLiteral("no words for: ") + unnamed.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(ScreenReadingTest)
#include "test_screen_reading.moc"
