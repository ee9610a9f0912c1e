// The product list, the low-stock list, the stock dialog and the product form, driven by
// mouse and keyboard against the fake server and a real database file: what each row shows,
// the search, stock in and out with the sync and reload after it, new and edited products
// with a photo read from a picture file, the checks, and the failures.

#include "screens/manage/manage_products.h"
#include "screens/manage/product_form.h"
#include "support/children.h"
#include "support/fit_checks.h"
#include "support/manage_pages.h"
#include "support/quiet.h"
#include "support/sync_fixture.h"
#include "ui/list_row.h"
#include "ui/navigator.h"
#include "ui/number_field.h"
#include "ui/popup.h"
#include "ui/record_list.h"
#include "ui/snack_bar.h"
#include "ui/switch_row.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolButton>

#include <memory>

using support::apiPath;
using support::HttpReply;
using support::Json;

namespace {

// The value of the "ui" style property that marks a label as an error. The tests compare this
// property and not a painted colour.
const QString kRed = QStringLiteral("error");

using support::child;

// Adds the company and two categories to the basic boot data. Their order matters: the new-product
// test reaches "Snacks" with two presses of the Down key.
Json bootData() {
    Json boot = support::bootstrapFor("w1");
    boot["company"] = support::kofiStores();
    boot["categories"] = Json::array({Json::object({{"xid", "c1"}, {"name", "Drinks"}}),
                                      Json::object({{"xid", "c2"}, {"name", "Snacks"}})});
    return boot;
}

// Puts one product straight into the local database. An alert of nullopt means that the product
// has no level of its own, and a null category means none, which is passed on as nullopt and not
// as an empty name.
void seed(const char* xid, const char* name, const char* type, double price, double stock,
          std::optional<double> alert, const char* code = "", const char* category = nullptr) {
    support::insertProduct(xid, name, type, price, stock, alert, code,
                           category ? std::optional<std::string>(category) : std::nullopt);
}

// One part of a multipart body: its headers and its content.
struct Part {
    QByteArray headers;
    QByteArray content;
};

// Splits the body at its boundary lines. A body without the boundary gives an empty result, so
// partNamed() then returns null and the test fails there.
std::vector<Part> multipart(const support::HttpRequest& request) {
    const QString type = QString::fromStdString(request.header("Content-Type"));
    // The boundary may stand in quotes or not, so the quotes are optional and the capture ends at
    // a quote or a semicolon.
    const QRegularExpression boundaryAt(QStringLiteral("boundary=\"?([^\";]+)\"?"));
    // In the body the boundary from the header is written with two dashes in front.
    const QByteArray boundary = "--" + boundaryAt.match(type).captured(1).toLatin1();
    const QByteArray body = QByteArray::fromStdString(request.body);
    std::vector<Part> parts;
    qsizetype at = body.indexOf(boundary);
    while (at >= 0) {
        const qsizetype start = at + boundary.size() + 2;  // past the line break
        // The closing boundary has none after it, so this is where the loop ends, with nothing
        // added for the tail.
        const qsizetype next = body.indexOf(boundary, start);
        if (next < 0)
            break;
        // The line break before a boundary belongs to the boundary and not to the content. With
        // start at 40 and next at 100 the chunk is 58 bytes, 40 to 97, and the break sits at 98
        // and 99. Keeping it would add two bytes to the content and fail the exact comparison of
        // the folder.
        const QByteArray chunk = body.mid(start, next - start - 2);  // less the line break
        // A blank line ends the headers, so the content starts four bytes after the split. Each
        // part is expected to have that blank line.
        const qsizetype split = chunk.indexOf("\r\n\r\n");
        parts.push_back({chunk.left(split), chunk.mid(split + 4)});
        at = next;
    }
    return parts;
}

// The name is matched with its quotes, so "image" does not match a longer name that starts with
// it. The pointer leads into the vector passed in and is good as long as that vector lives; null
// means no such part.
const Part* partNamed(const std::vector<Part>& parts, const QByteArray& name) {
    for (const Part& p : parts) {
        if (p.headers.contains("name=\"" + name + "\""))
            return &p;
    }
    return nullptr;
}

}  // namespace

// The tests share one picture file, made once, while the session, the server and the pages are set
// up anew by init(). The helpers look widgets up by object name at each call, because a reload or
// a page change may have replaced them.
class ManageProductsTest : public QObject, public support::ManagePages {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_pictures;
    // Lies inside m_pictures, whose folder is deleted along with that object, so the path is good
    // only while m_pictures is kept.
    QString m_pictureFile;

    // The flag goes to the constructor of the screen: false gives the full list, true the reorder
    // list.
    ProductsScreen* openList(bool lowStockOnly = false) {
        return openActive<ProductsScreen>(900, lowStockOnly);
    }

    static ui::RecordList* list(QWidget* screen) {
        return child<ui::RecordList>(screen, "products");
    }
    // showRow() brings the row into being if it is out of view, so an index beyond the visible
    // part works too. The callers use the result without a null check, so the index must be below
    // count().
    static ui::ListRow* row(QWidget* screen, int index) {
        return qobject_cast<ui::ListRow*>(list(screen)->showRow(index));
    }
    // Walks the list by index, so the result also holds rows that were not on screen, in list
    // order.
    static QStringList titles(QWidget* screen) {
        QStringList out;
        for (int i = 0; i < list(screen)->count(); ++i)
            out << row(screen, i)->title();
        return out;
    }
    // Searches from the navigator down, so the same helper serves the search field of the list,
    // the fields of the stock dialog and those of the form.
    QLineEdit* edit(const char* name) { return child<QLineEdit>(m_nav.get(), name); }
    // Replaces what the field holds through key presses, as a user would, so the field reacts to
    // it as to typing; setText() would skip that. Delete after selectAll() clears a prefilled
    // value, such as the alert level of 5, even when the new text is empty.
    void type(const char* name, const QString& text) {
        QLineEdit* e = edit(name);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        if (!text.isEmpty())
            QTest::keyClicks(e, text);
    }
    std::string bodyOf(const char* path, size_t which = 0) {
        const auto sent = m_fx->server.requests(apiPath(path));
        return which < sent.size() ? sent[which].body : std::string("<none>");
    }

    // The stock dialog of the row at index, open.
    ui::Popup* openStockDialog(ProductsScreen* screen, int index) {
        QTest::mouseClick(
            row(screen, index)->findChild<QToolButton*>(QStringLiteral("stockButton")),
            Qt::LeftButton);
        // The popup opened last is the one just asked for. Null tells the caller that the click
        // opened nothing.
        const auto open = ui::Popup::openOn(m_nav.get());
        return open.isEmpty() ? nullptr : open.last();
    }

    // Null when the page on top is not the form, so QVERIFY(form()) also checks that the form has
    // opened. It is asked for again at each use, since the top page changes.
    ProductEditScreen* form() { return qobject_cast<ProductEditScreen*>(m_nav->top()); }

    // Picks the picture file through the photo square and its sheet.
    void pickPhoto() {
        ProductEditScreen* f = form();
        // The spy is made before the clicks, so a photo that is picked quickly is not missed.
        QSignalSpy picked(f, &ProductEditScreen::photoPicked);
        QTest::mouseClick(child<QWidget>(f, "photo"), Qt::LeftButton);
        // The sheet with the choices may appear a little later than the click, so this polls until
        // its button exists. A failed check in here leaves just this helper: the test is marked as
        // failed, but the caller goes on.
        QTRY_VERIFY(child<QWidget>(m_nav.get(), "chooseFromGallery"));
        QTest::mouseClick(child<QWidget>(m_nav.get(), "chooseFromGallery"), Qt::LeftButton);
        QVERIFY(picked.wait(10000));
    }

    // Presses Save and waits for the outcome, for the cases where the form stays open. Tests in
    // which the save succeeds wait for the list's actionFinished instead.
    void pressSave() {
        ProductEditScreen* f = form();
        QSignalSpy finished(f, &ProductEditScreen::saveFinished);
        QTest::mouseClick(child<QPushButton>(f, "save"), Qt::LeftButton);
        // A failed check can end the save during the click itself, and the signal is then already
        // counted. wait() looks for a further signal and would run into its limit, so the count is
        // asked first.
        QVERIFY(finished.count() > 0 || finished.wait(10000));
    }

private Q_SLOTS:
    void initTestCase() {
        ui::installTheme();
        // A picture wider than the form keeps: 2400 by 1600, stored as PNG.
        m_pictures = std::make_unique<QTemporaryDir>();
        // The base name matters: the upload test expects the sent file name to start with
        // "shelf-".
        m_pictureFile = m_pictures->filePath(QStringLiteral("shelf.png"));
        // Twice the 1200 pixels that the form keeps, so the expected copy is exactly half the
        // size, 1200 by 800. The PNG format shows that the form converts the picture as well as
        // scaling it.
        QImage picture(2400, 1600, QImage::Format_RGB32);
        picture.fill(QColor(30, 120, 200));
        QVERIFY(picture.save(m_pictureFile));
    }

    void init() {
        signIn(bootData(), Json::object({{"name", "Ama"}}));
        // The path is copied into the handler, so the handler does not depend on this test object.
        const std::string file = m_pictureFile.toStdString();
        // Answers the file chooser with the picture at once, so no system dialog opens.
        channel(channels::kFileSelector).on("openFile", [file](const Json&) { return Json(file); });
    }

    // Runs after a failed check too, so the next data row starts from a clean fixture.
    void cleanup() { finish(); }

    // ---- The lists ----

    void rowFollowsTheLowStockRule_data() {
        // One flag, low, stands for both the red subtitle and the place in the reorder list, so
        // the two cannot drift apart unnoticed.
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("stock");
        QTest::addColumn<double>("alert");  // negative: none
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("low");
        QTest::addColumn<bool>("button");
        // Without a level of its own a product is low at 5 or less, and 5 itself counts.
        QTest::newRow("no alert, at 5")
            << "single" << 5.0 << -1.0 << "GH₵10.00 · stock 5" << true << true;
        // The subtitle rounds 5.5 up to 6, while the rule uses the exact stock: 5.5 is above 5, so
        // the product is not low.
        QTest::newRow("no alert, above 5")
            << "single" << 5.5 << -1.0 << "GH₵10.00 · stock 6" << false << true;
        QTest::newRow("own alert 10, at 8")
            << "single" << 8.0 << 10.0 << "GH₵10.00 · stock 8" << true << true;
        // The product's own level replaces the 5 rather than adding to it: a stock of 4 would be
        // low by default but is above 3.
        QTest::newRow("own alert 3, at 4")
            << "single" << 4.0 << 3.0 << "GH₵10.00 · stock 4" << false << true;
        // A stock of 0 would be low for goods. A service has no stock to count, so it is never
        // marked and its stock button is hidden.
        QTest::newRow("service without stock")
            << "service" << 0.0 << -1.0 << "GH₵10.00 · service" << false << false;
        QTest::newRow("variable product at its alert")
            << "variable" << 3.0 << 3.0 << "GH₵10.00 · stock 3" << true << true;
        // -0.4 rounds to zero and has to appear as "0", without a minus sign. It is still below 5
        // and so low.
        QTest::newRow("stock just below zero shows 0")
            << "single" << -0.4 << -1.0 << "GH₵10.00 · stock 0" << true << true;
    }

    void rowFollowsTheLowStockRule() {
        QFETCH(QString, type);
        QFETCH(double, stock);
        QFETCH(double, alert);
        QFETCH(QString, subtitle);
        QFETCH(bool, low);
        QFETCH(bool, button);
        const std::string kind = type.toStdString();
        // The negative number in the data stands for no level and is turned into nullopt here.
        seed("p1", "Item", kind.c_str(), 10, stock,
             alert < 0 ? std::nullopt : std::optional<double>(alert));

        ProductsScreen* full = openList(false);
        QCOMPARE(child<QLabel>(full, "pageTitle")->text(), QStringLiteral("Products & stock"));
        QCOMPARE(list(full)->count(), 1);
        ui::ListRow* r = row(full, 0);
        QCOMPARE(r->subtitle(), subtitle);
        // The property has to be the error value exactly when the row is low, so a red row that
        // should be plain fails as well.
        QCOMPARE(r->subtitleLabel()->property("ui").toString() == kRed, low);
        QCOMPARE(r->findChild<QToolButton*>(QStringLiteral("stockButton"))->isVisible(), button);

        ProductsScreen* reorder = openList(true);
        QCOMPARE(child<QLabel>(reorder, "pageTitle")->text(), QStringLiteral("Low stock"));
        // The same product goes through the reorder list: it is the single row there when it is
        // low, and otherwise the list is empty.
        QCOMPARE(list(reorder)->count(), low ? 1 : 0);
        // The button does not exist at all on the reorder list; looking for it by name gives null,
        // which is stricter than hidden.
        QVERIFY(!reorder->findChild<QPushButton*>(QStringLiteral("addProduct")));
    }

    void searchAndOrder() {
        // The stocks, levels and codes are chosen so that each filter gives a different set. Cola
        // is low by its own level of 10, Apple juice and Eggs by the default of 5, Bread is not
        // low, and Delivery is a service. The insertion order differs from the name order.
        seed("p1", "Cola 50cl", "single", 5, 8, 10.0, "5001");
        seed("p2", "Apple juice", "single", 7, 2, std::nullopt, "5002");
        seed("p3", "Bread", "single", 3, 30, std::nullopt, "7003");
        seed("p4", "Delivery", "service", 20, 0, std::nullopt, "5004");
        seed("p5", "Eggs 100%", "variable", 2, 4, std::nullopt, "8005");

        ProductsScreen* full = openList(false);
        // The full list goes by name, whatever the order of insertion or the kind of product.
        QCOMPARE(titles(full),
                 QStringList({"Apple juice", "Bread", "Cola 50cl", "Delivery", "Eggs 100%"}));
        // Blanks only is no search; the name or the barcode matches, blanks around ignored.
        type("search", QStringLiteral("   "));
        QCOMPARE(list(full)->count(), 5);
        type("search", QStringLiteral(" cola "));
        // The match ignores case as well as the blanks around the word.
        QCOMPARE(titles(full), QStringList({"Cola 50cl"}));
        type("search", QStringLiteral("500"));
        // The text is found inside the barcodes 5001, 5002 and 5004. The codes 7003 and 8005 do
        // not contain "500", and no name does.
        QCOMPARE(titles(full), QStringList({"Apple juice", "Cola 50cl", "Delivery"}));
        // A typed "%" keeps its LIKE meaning; a quote is only text.
        type("search", QStringLiteral("0%"));
        // As a pattern, "0%" matches whatever contains a 0, and all five barcodes do. Taken
        // literally it would find just "Eggs 100%", so the count of 5 tells the two apart.
        QCOMPARE(list(full)->count(), 5);
        type("search", QStringLiteral("' OR 1=1 --"));
        // If the quote ended the text in the query, the condition 1=1 would bring back all the
        // rows. As plain text it matches nothing.
        QCOMPARE(list(full)->count(), 0);
        // A search that finds nothing shows the same words as a list without products.
        QCOMPARE(list(full)->emptyLabel()->text(), QStringLiteral("No products yet."));
        QVERIFY(list(full)->emptyLabel()->isVisible());

        // The reorder list: stocked products at or below their level, lowest stock first, and
        // a search narrows it further.
        ProductsScreen* reorder = openList(true);
        // Ordered by stock, 2, 4 and 8, and not by name. Bread with 30 is above its level, and
        // Delivery is a service.
        QCOMPARE(titles(reorder), QStringList({"Apple juice", "Eggs 100%", "Cola 50cl"}));
        type("search", QStringLiteral("50"));
        // Cola has "50" in its name and its barcode, Apple juice in its barcode 5002. Eggs has the
        // barcode 8005, where the two digits stand the other way round, and drops out.
        QCOMPARE(titles(reorder), QStringList({"Apple juice", "Cola 50cl"}));
        type("search", QStringLiteral("bread"));
        // Bread exists but is not low, and a search must not bring it into this list.
        QCOMPARE(list(reorder)->count(), 0);
        QCOMPARE(list(reorder)->emptyLabel()->text(), QStringLiteral("Nothing is running low."));
    }

    void longListsBuildOnlyTheRowsThatShow() {
        // Groups the 600 inserts into one commit, which has to happen before the list is opened
        // and read.
        db::Transaction tx(LocalDb::open());
        for (int i = 0; i < 600; ++i) {
            // The numbers start at 1000 so that all names have the same length and the name order
            // is the number order: p1000 to p1599.
            const std::string xid = "p" + std::to_string(1000 + i);
            seed(xid.c_str(), xid.c_str(), "single", 1, 50, std::nullopt);
        }
        tx.commit();
        ProductsScreen* full = openList(false);
        QCOMPARE(list(full)->count(), ProductsScreen::kRowLimit);
        // Checked before row() is used, because showRow() may build further rows. With 500 rows
        // listed, fewer than 20 widgets may exist.
        QVERIFY(list(full)->findChildren<ui::ListRow*>().size() < 20);
        // The limit cuts by name order, so the last of the 500 rows is p1499, and p1500 to p1599
        // are left out.
        QCOMPARE(row(full, 499)->title(), QStringLiteral("p1499"));
        QCOMPARE(row(full, 0)->title(), QStringLiteral("p1000"));
    }

    // A list of long names, longer than the page: each name fits its row or ends in an
    // ellipsis; scrolled to its end, the last row's stock button is clear of the floating
    // "Add product" button, and a click there opens its stock dialog.
    void lastRowClearsTheAddButton_data() {
        // One wide and one narrow window, since the space beside the floating button and the room
        // for the name both depend on the width.
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("420x800") << QSize(420, 800);
    }
    void lastRowClearsTheAddButton() {
        QFETCH(QSize, size);
        db::Transaction tx(LocalDb::open());
        for (int i = 0; i < 40; ++i) {
            const std::string xid = "p" + std::to_string(100 + i);
            // The number in front keeps the names distinct and in order, from p100 to p139. The
            // rest is long enough to be cut in the narrow window, and the large price and stock
            // lengthen the second line.
            const std::string name = xid + " Malt drink, 33cl glass bottle, crate of twenty-four";
            seed(xid.c_str(), name.c_str(), "single", 1234567.89, 12345, std::nullopt);
        }
        tx.commit();
        ProductsScreen* full = openList(false);
        m_nav->resize(size);
        // The page takes the new size when the layout has run, so this polls before anything is
        // measured.
        QTRY_COMPARE(full->size(), size);
        auto* add = child<QPushButton>(full, "addProduct");
        QScrollBar* bar = list(full)->verticalScrollBar();
        // A maximum above 0 means that the list is longer than the page. Without that the
        // scrolling below would prove nothing.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        // Lets the list place its rows for the new scroll position before their geometry is read.
        QCoreApplication::processEvents();
        ui::ListRow* last = row(full, list(full)->count() - 1);
        QVERIFY(last);
        // title() still gives the full name when the label shows a shortened one, so the end of
        // the name can be checked here.
        QVERIFY(last->title().endsWith(QStringLiteral("crate of twenty-four")));
        QLabel* title = last->titleLabel();
        // Measures what the label really paints, ellipsis included, against the width it has. A
        // name that is clipped without an ellipsis would be too wide and fail.
        QVERIFY2(
            title->fontMetrics().horizontalAdvance(title->text()) <= title->contentsRect().width(),
            qPrintable(title->text()));
        auto* button = last->findChild<QToolButton*>(QStringLiteral("stockButton"));
        // The button sits deep inside the list, so its position is first brought into the
        // coordinates of the page. Its own geometry is relative to the row and could not be
        // compared with the floating button.
        const QRect buttonRect(button->mapTo(full, QPoint()), button->size());
        QVERIFY2(!buttonRect.intersects(add->geometry()),
                 qPrintable(QStringLiteral("stock button at %1,%2, Add product from %3,%4")
                                .arg(buttonRect.x())
                                .arg(buttonRect.y())
                                .arg(add->x())
                                .arg(add->y())));
        // Staying clear of the floating button is not enough: the button must also lie fully
        // inside the visible part of the list.
        QVERIFY(list(full)->viewport()->rect().contains(
            QRect(button->mapTo(list(full)->viewport(), QPoint()), button->size())));
        // What a click at its centre reaches is the stock button itself.
        const QPoint centre = buttonRect.center();
        // childAt() returns the widget that lies on top at that point, so a transparent widget
        // over the button would be found here even when the rectangles do not overlap.
        QWidget* hit = full->childAt(centre);
        QCOMPARE(hit, static_cast<QWidget*>(button));
        QTest::mouseClick(hit, Qt::LeftButton);
        QTRY_VERIFY(!ui::Popup::openOn(m_nav.get()).isEmpty());
        auto* stock = qobject_cast<ui::Dialog*>(ui::Popup::openOn(m_nav.get()).last());
        QVERIFY(stock);
        QCOMPARE(stock->objectName(), QStringLiteral("stockDialog"));
        // 100 + 39 = 139: the dialog belongs to the last of the 40 products, not to a neighbouring
        // row.
        QVERIFY(stock->titleLabel()->text().startsWith(QStringLiteral("p139 ")));
    }

    void pagesGoWithTheirNavigator() {
        // A page stack destroyed with pages on it (the window closing) answers their openers
        // with nothing instead of crashing.
        ProductsScreen* screen = openList(false);
        // Puts the form above the list, so the stack holds a page whose opener is waiting for an
        // answer.
        QTest::mouseClick(child<QPushButton>(screen, "addProduct"), Qt::LeftButton);
        QVERIFY(form());
        // Pushes a third, plain page and keeps its answer, so that the test itself can see what an
        // opener receives.
        auto answer = m_nav->push<bool>(new QWidget);
        // Destroys the navigator with the pages still on it. The screen pointer and form() must
        // not be used after this.
        m_nav.reset();
        // Starts as true, so the empty value at the end can only have come from the answer.
        std::optional<bool> got = true;
        // The test is not a coroutine, so it polls the task by hand and then takes the result with
        // await_resume(), which needs a finished task.
        QTRY_VERIFY(answer.await_ready());
        got = answer.await_resume();
        QCOMPARE(got, std::optional<bool>());
    }

    // ---- Stock in and out ----

    void stockInAndOutSyncsAndReloads() {
        // The starting stock of 4 is the base for the figures that follow: 4 + 3 = 7 and then 7 -
        // 2 = 5.
        seed("p1", "Product p1", "single", 10.5, 4, std::nullopt);
        m_fx->server.on(apiPath("owner/stock"), HttpReply::data(Json::object()));
        // The cycle after the change brings the server's new stock.
        m_fx->server.on(
            apiPath("pos-sync/catalog"),
            HttpReply::data(support::page("products", Json::array({support::product("p1", 7)}))));
        ProductsScreen* screen = openList(false);
        // The subtitle before the change, to compare with the one after the sync.
        QCOMPARE(row(screen, 0)->subtitle(), QStringLiteral("GH₵10.50 · stock 4"));

        ui::Popup* dialog = openStockDialog(screen, 0);
        QVERIFY(dialog);
        QCOMPARE(child<QLabel>(dialog, "ui-dialog-title")->text(), QStringLiteral("Product p1"));
        QCOMPARE(child<QLabel>(dialog, "stockNow")->text(), QStringLiteral("In stock now: 4"));
        // A new dialog starts with adding, so the first change needs no click on the type.
        QVERIFY(child<QPushButton>(dialog, "typeAdd")->isChecked());
        // The quantity has the focus at once, so a user can start typing without a click.
        QCOMPARE(QApplication::focusWidget(), edit("quantity"));
        // The blanks around the number are ignored; the request carries 3.0.
        QTest::keyClicks(edit("quantity"), QStringLiteral(" 3 "));
        // One spy serves both changes: each wait() looks for a signal that comes after its own
        // start.
        QSignalSpy finished(screen, &ProductsScreen::actionFinished);
        QTest::mouseClick(child<QPushButton>(dialog, "save"), Qt::LeftButton);
        QVERIFY(finished.wait(10000));
        // The quantity goes as a decimal number, and an empty note goes as an empty string, not
        // left out.
        QCOMPARE(bodyOf("owner/stock"),
                 std::string(R"({"xid":"p1","quantity":3.0,"type":"add","notes":""})"));
        // One cycle after the change, then the reload, then the message.
        QVERIFY(positionOf("pos-sync/catalog") > positionOf("owner/stock"));
        // The 7 comes from the catalog reply. With the old reply the row would have to stay at 4,
        // so this shows that the list is read again after the sync.
        QCOMPARE(row(screen, 0)->subtitle(), QStringLiteral("GH₵10.50 · stock 7"));
        QCOMPARE(snackText(), QStringLiteral("Stock updated"));

        // Out, with a note kept exactly as typed.
        m_fx->server.on(
            apiPath("pos-sync/catalog"),
            HttpReply::data(support::page("products", Json::array({support::product("p1", 5)}))));
        // The catalog reply was replaced above before the change is sent, so that the next sync
        // brings 5.
        dialog = openStockDialog(screen, 0);
        QCOMPARE(child<QLabel>(dialog, "stockNow")->text(), QStringLiteral("In stock now: 7"));
        QTest::mouseClick(child<QPushButton>(dialog, "typeSubtract"), Qt::LeftButton);
        // The two types exclude each other: choosing one releases the other.
        QVERIFY(!child<QPushButton>(dialog, "typeAdd")->isChecked());
        QTest::keyClicks(edit("quantity"), QStringLiteral("2"));
        edit("note")->setFocus();
        QTest::keyClicks(edit("note"), QStringLiteral(" damaged "));
        // Enter in the quantity field does the same as the Save button. The key goes to that field
        // although the note had the focus.
        QTest::keyClick(edit("quantity"), Qt::Key_Return);
        QVERIFY(finished.wait(10000));
        // Index 1 is the second change. The note keeps its blanks at both ends, unlike the
        // quantity, whose blanks are dropped.
        QCOMPARE(
            bodyOf("owner/stock", 1),
            std::string(R"({"xid":"p1","quantity":2.0,"type":"subtract","notes":" damaged "})"));
        QCOMPARE(row(screen, 0)->subtitle(), QStringLiteral("GH₵10.50 · stock 5"));
    }

    void stockDialogRefusesWhatIsNotAQuantity_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // All the rows but the last expect this text; a number that can be read but is too large
        // has a message of its own.
        const QString refused = QString::fromUtf8(ProductsScreen::kQuantityRefused);
        QTest::newRow("nothing") << "" << refused;
        QTest::newRow("blanks") << "   " << refused;
        QTest::newRow("words") << "ten" << refused;
        QTest::newRow("zero") << "0" << refused;
        // The direction is chosen with the type buttons, so the quantity itself has to be above
        // zero.
        QTest::newRow("negative") << "-2" << refused;
        // A comma is not taken as a decimal point and not skipped as a separator either, so "1,5"
        // becomes neither 1.5 nor 15.
        QTest::newRow("decimal comma") << "1,5" << refused;
        QTest::newRow("exponent") << "1e3" << refused;
        QTest::newRow("beyond any amount")
            << "10000000000000" << QString::fromUtf8(ui::NumberField::kTooLarge);
    }

    void stockDialogRefusesWhatIsNotAQuantity() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        seed("p1", "Product p1", "single", 10.5, 4, std::nullopt);
        // The server would accept the change, so a request that slipped through would succeed and
        // show up in the counts at the end.
        m_fx->server.on(apiPath("owner/stock"), HttpReply::data(Json::object()));
        ProductsScreen* screen = openList(false);
        ui::Popup* dialog = openStockDialog(screen, 0);
        if (!typed.isEmpty())
            QTest::keyClicks(edit("quantity"), typed);
        QWidget* panel = dialog->panel();
        // Taken before Save, so that the growth of the dialog can be measured against it.
        const int height = panel->height();
        QTest::mouseClick(child<QPushButton>(dialog, "save"), Qt::LeftButton);
        QVERIFY(dialog->isOpen());
        // Error labels share one object name, so the lookup starts from the field the message
        // belongs to.
        QLabel* error = child<QLabel>(child<QWidget>(dialog, "quantityField"), "fieldError");
        QCOMPARE(error->text(), message);
        // The dialog grows to hold the message under the field, over nothing.
        QTRY_VERIFY(panel->height() > height);
        // An empty text means that nothing is wrong with the place of the message. It is asked
        // repeatedly because the layout settles after the dialog has grown.
        QTRY_COMPARE(
            support::misplacedMessage(error, edit("quantity"), child<QWidget>(dialog, "noteField")),
            QString());
        // The tag of the data row is part of the name, so the pictures of the cases do not
        // overwrite one another.
        support::keepShot(m_nav.get(),
                          QStringLiteral("stock-refused-%1").arg(QTest::currentDataTag()));
        // Typing again clears the message; Escape closes without sending anything.
        QTest::keyClick(edit("quantity"), Qt::Key_5);
        QVERIFY(!child<QLabel>(child<QWidget>(dialog, "quantityField"), "fieldError")->isVisible());
        QTest::keyClick(edit("quantity"), Qt::Key_Escape);
        QTRY_VERIFY(ui::Popup::openOn(m_nav.get()).isEmpty());
        // A request sent by mistake may still be on its way when the dialog has closed, so the
        // counts wait until things have settled.
        QVERIFY(support::quiet());
        QCOMPARE(requestsTo("owner/stock"), 0);
        QCOMPARE(requestsTo("pos-sync/bootstrap"), 0);
        QCOMPARE(snackText(), QString());
    }

    void failedStockChangeSaysWhy_data() {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("shown");
        // Without a connection the screen uses its own text; a refusal is shown in the words of
        // the server, which must match the 422 message scripted in the test.
        QTest::newRow("offline") << false << QString::fromUtf8(ProductsScreen::kStockOffline);
        QTest::newRow("refused") << true << "Not enough stock to remove.";
    }

    void failedStockChangeSaysWhy() {
        QFETCH(bool, reachable);
        QFETCH(QString, shown);
        seed("p1", "Product p1", "single", 10.5, 4, std::nullopt);
        m_fx->server.on(apiPath("owner/stock"),
                        HttpReply::error(422, "Not enough stock to remove."));
        // The list opens with the real server address. In the offline case the address changes
        // afterwards, so it is the stock change that fails.
        ProductsScreen* screen = openList(false);
        if (!reachable)
            Session::I().api().setServer(support::SyncFixture::unreachable());
        ui::Popup* dialog = openStockDialog(screen, 0);
        QTest::keyClicks(edit("quantity"), QStringLiteral("9"));
        QSignalSpy finished(screen, &ProductsScreen::actionFinished);
        QTest::mouseClick(child<QPushButton>(dialog, "save"), Qt::LeftButton);
        QVERIFY(finished.wait(10000));
        QCOMPARE(snackText(), shown);
        // No cycle and no reload after a failure.
        QCOMPARE(requestsTo("pos-sync/bootstrap"), 0);
        // The stock shown is not changed ahead of the server's answer, so there is nothing to take
        // back after a failure.
        QCOMPARE(row(screen, 0)->subtitle(), QStringLiteral("GH₵10.50 · stock 4"));
    }

    // A stock change the server refuses comes back with what was typed (the type, the
    // quantity, the note) and the refusal on the quantity; sent again, the same change goes.
    void refusedStockChangeKeepsWhatWasTyped() {
        seed("p1", "Product p1", "single", 10.5, 4, std::nullopt);
        // The queued refusal answers the first attempt, and the standing reply accepts the second.
        m_fx->server.queue(apiPath("owner/stock"),
                           HttpReply::error(422, "Not enough stock to remove."));
        m_fx->server.on(apiPath("owner/stock"), HttpReply::data(Json::object()));
        ProductsScreen* screen = openList(false);
        // The first dialog is destroyed while the test still holds it. The guarded pointer turns
        // null then, which the wait further down relies on.
        const QPointer<ui::Popup> first(openStockDialog(screen, 0));
        QVERIFY(first);
        QTest::mouseClick(child<QPushButton>(first, "typeSubtract"), Qt::LeftButton);
        QTest::keyClicks(child<QLineEdit>(first, "quantity"), QStringLiteral("3"));
        QTest::keyClicks(child<QLineEdit>(first, "note"), QStringLiteral("damaged"));
        QTest::mouseClick(child<QPushButton>(first, "save"), Qt::LeftButton);
        QTRY_COMPARE(requestsTo("owner/stock"), 1);
        // Kept as text, to compare the second request with the first in full.
        const std::string sent = m_fx->server.requests(apiPath("owner/stock")).back().json().dump();
        // Both conditions are needed: as long as the first dialog exists, the popup found could
        // still be the old one.
        QTRY_VERIFY(!first && !ui::Popup::openOn(m_nav.get()).isEmpty());
        ui::Popup* again = ui::Popup::openOn(m_nav.get()).last();
        QCOMPARE(again->objectName(), QStringLiteral("stockDialog"));
        QCOMPARE(child<QLineEdit>(again, "quantity")->text(), QStringLiteral("3"));
        QCOMPARE(child<QLineEdit>(again, "note")->text(), QStringLiteral("damaged"));
        // The refusal stands at the quantity field, where the user can correct it, and not just in
        // a message that passes.
        QCOMPARE(child<ui::NumberField>(again, "quantityField")->error(),
                 QStringLiteral("Not enough stock to remove."));
        QTest::mouseClick(child<QPushButton>(again, "save"), Qt::LeftButton);
        QTRY_COMPARE(requestsTo("owner/stock"), 2);
        // The restored type is not read from the buttons; it is proven by the two bodies being
        // equal and by "subtract" being in the first one.
        QCOMPARE(m_fx->server.requests(apiPath("owner/stock")).back().json().dump(), sent);
        QVERIFY(sent.find("\"subtract\"") != std::string::npos);
        QTRY_COMPARE(snackText(), QString::fromUtf8(ProductsScreen::kStockUpdated));
    }

    // ---- The product form ----

    void newProductWithPhoto() {
        // The file name in this reply is what the save has to send as "image".
        m_fx->server.on(apiPath("upload-file"),
                        HttpReply::data(Json::object({{"file", "p-77.jpg"}})));
        m_fx->server.on(apiPath("owner/products/save"), HttpReply::data(Json::object()));
        // The product as the server knows it after the save. Its name is set to the typed one,
        // because the list shows the synced product and not the contents of the form.
        Json made = support::product("p9", 20);
        made["name"] = "Sugar 1kg";
        m_fx->server.on(apiPath("pos-sync/catalog"),
                        HttpReply::data(support::page("products", Json::array({made}))));
        ProductsScreen* screen = openList(false);
        QCOMPARE(list(screen)->count(), 0);
        QTest::mouseClick(child<QPushButton>(screen, "addProduct"), Qt::LeftButton);
        QVERIFY(form());
        QCOMPARE(child<QLabel>(form(), "pageTitle")->text(), QStringLiteral("Add product"));
        // A new product starts with the level 5 filled in. It is not touched below and is sent as
        // 5.0.
        QCOMPARE(edit("alert")->text(), QStringLiteral("5"));
        QVERIFY(edit("openingStock")->isVisible());
        // The opening stock can be entered for a new product, so the hint about stock is hidden.
        // For an existing product it is the other way round.
        QVERIFY(!child<QLabel>(form(), "stockHint")->isVisible());
        // -1 means that no category is chosen, and the key presses below count from there.
        QCOMPARE(child<QComboBox>(form(), "category")->currentIndex(), -1);

        pickPhoto();
        // The copy is a JPEG at most 1200 pixels wide, in proportion.
        const QImage copy(*form()->photo());
        // 2400 is halved to 1200, and 1600 with it to 800.
        QCOMPARE(copy.size(), QSize(1200, 800));

        // The blanks around the name and the code are dropped: the request has "Sugar 1kg" and
        // "600123".
        type("name", QStringLiteral("  Sugar 1kg "));
        type("code", QStringLiteral(" 600123 "));
        type("price", QStringLiteral("12.5"));
        type("cost", QStringLiteral("9"));
        type("openingStock", QStringLiteral("20"));
        auto* category = child<QComboBox>(form(), "category");
        category->setFocus();
        // From no choice the first press reaches "Drinks" and the second "Snacks", which is c2 in
        // the request.
        QTest::keyClick(category, Qt::Key_Down);
        QTest::keyClick(category, Qt::Key_Down);
        QCOMPARE(category->currentText(), QStringLiteral("Snacks"));

        // The spy is on the list, because the form closes on success and the list then does the
        // sync and the reload.
        QSignalSpy finished(screen, &ProductsScreen::actionFinished);
        QTest::mouseClick(child<QPushButton>(form(), "save"), Qt::LeftButton);
        QVERIFY(finished.wait(10000));
        QCOMPARE(m_nav->top(), screen);

        // The photo went first, as multipart with its folder.
        const auto uploads = m_fx->server.requests(apiPath("upload-file"));
        // The number of uploads is checked before the first one is read.
        QCOMPARE(uploads.size(), size_t(1));
        QVERIFY(positionOf("upload-file") < positionOf("owner/products/save"));
        const auto parts = multipart(uploads[0]);
        const Part* folder = partNamed(parts, "folder");
        QVERIFY(folder);
        QCOMPARE(folder->content, QByteArray("product"));
        const Part* image = partNamed(parts, "image");
        QVERIFY(image);
        // The sent name keeps the base name of the picked file and adds something of its own after
        // the dash.
        QVERIFY(image->headers.contains("filename=\"shelf-"));
        // The JPEG start marker: what was uploaded is the converted copy and not the PNG that was
        // picked.
        QVERIFY(image->content.startsWith("\xFF\xD8"));
        QCOMPARE(QImage::fromData(image->content, "JPEG").width(), 1200);

        // The category goes as its xid and not as its name, and the image is the name that the
        // upload returned. The amounts are decimal numbers, so 9 is sent as 9.0.
        QCOMPARE(bodyOf("owner/products/save"),
                 std::string(R"({"name":"Sugar 1kg","product_type":"single","item_code":"600123",)"
                             R"("sales_price":12.5,"purchase_price":9.0,"category_xid":"c2",)"
                             R"("opening_stock":20.0,"stock_alert":5.0,"image":"p-77.jpg"})"));
        // The cycle after the save brought the product; the list shows it.
        QVERIFY(positionOf("pos-sync/catalog") > positionOf("owner/products/save"));
        // The list was empty before, and the product was never inserted by the test, so it can
        // only have come in through the sync.
        QCOMPARE(titles(screen), QStringList({"Sugar 1kg"}));
    }

    void editSendsWhatTheProductHad_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("alert");  // negative: none
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("switchService");
        QTest::addColumn<QString>("alertShown");
        QTest::addColumn<QString>("body");
        // The form offers just a switch between service and not, so a variable product must not
        // turn into a single one when it is saved untouched. Empty costs, opening stock and photo
        // are left out of the body.
        QTest::newRow("variable product keeps its kind and level")
            << "variable" << 12.0 << "Drinks" << false << "12"
            << R"({"xid":"p1","name":"Cola","product_type":"variable","item_code":"5001",)"
               R"("sales_price":7.5,"category_xid":"c1","stock_alert":12.0})";
        // null is sent and not left out: the key is there, with no level in it, and the default of
        // 5 for new products is not filled in.
        QTest::newRow("no level of its own sends null")
            << "single" << -1.0 << "Drinks" << false << ""
            << R"({"xid":"p1","name":"Cola","product_type":"single","item_code":"5001",)"
               R"("sales_price":7.5,"category_xid":"c1","stock_alert":null})";
        // "Gone" is not among the categories of the boot data, so nothing is selected and
        // category_xid is missing from the body.
        QTest::newRow("unknown category sends none")
            << "single" << 2.5 << "Gone" << false << "2.5"
            << R"({"xid":"p1","name":"Cola","product_type":"single","item_code":"5001",)"
               R"("sales_price":7.5,"stock_alert":2.5})";
        // With the service switch turned off the product becomes "single", and the level it had
        // all along is sent again.
        QTest::newRow("service switched to a stocked product")
            << "service" << 4.0 << "Drinks" << true << "4"
            << R"({"xid":"p1","name":"Cola","product_type":"single","item_code":"5001",)"
               R"("sales_price":7.5,"category_xid":"c1","stock_alert":4.0})";
        // A service has no level, so stock_alert is left out altogether, although the field still
        // holds 4.
        QTest::newRow("variable product switched to a service")
            << "variable" << 4.0 << "Drinks" << true << "4"
            << R"({"xid":"p1","name":"Cola","product_type":"service","item_code":"5001",)"
               R"("sales_price":7.5,"category_xid":"c1"})";
    }

    void editSendsWhatTheProductHad() {
        QFETCH(QString, type);
        QFETCH(double, alert);
        QFETCH(QString, category);
        QFETCH(bool, switchService);
        QFETCH(QString, alertShown);
        QFETCH(QString, body);
        const std::string kind = type.toStdString();
        const std::string group = category.toStdString();
        seed("p1", "Cola", kind.c_str(), 7.5, 9,
             alert < 0 ? std::nullopt : std::optional<double>(alert), "5001", group.c_str());
        m_fx->server.on(apiPath("owner/products/save"), HttpReply::data(Json::object()));
        ProductsScreen* screen = openList(false);
        // A click on the row opens the form for editing; the stock button in the same row has its
        // own action.
        QTest::mouseClick(row(screen, 0), Qt::LeftButton);
        QVERIFY(form());
        QCOMPARE(child<QLabel>(form(), "pageTitle")->text(), QStringLiteral("Edit product"));
        QCOMPARE(edit("name")->text(), QStringLiteral("Cola"));
        QCOMPARE(edit("code")->text(), QStringLiteral("5001"));
        QCOMPARE(edit("price")->text(), QStringLiteral("7.5"));
        // The cost is not filled in from the product, which is why none of the expected bodies has
        // a purchase_price.
        QCOMPARE(edit("cost")->text(), QString());
        QCOMPARE(edit("alert")->text(), alertShown);
        // A category that is not known shows as no choice, not as its old name.
        QCOMPARE(child<QComboBox>(form(), "category")->currentText(),
                 category == QLatin1String("Gone") ? QString() : category);
        // The stock of an existing product is changed through the stock dialog, so the form hides
        // the opening stock. The hint stands in for it, except for a service.
        QVERIFY(!edit("openingStock")->isVisible());
        QCOMPARE(child<QLabel>(form(), "stockHint")->isVisible(), type != QLatin1String("service"));
        if (switchService)
            QTest::mouseClick(child<QWidget>(form(), "service"), Qt::LeftButton);

        QSignalSpy finished(screen, &ProductsScreen::actionFinished);
        QTest::mouseClick(child<QPushButton>(form(), "save"), Qt::LeftButton);
        QVERIFY(finished.wait(10000));
        // Compared as QString, which makes a failure print the two bodies readably.
        QCOMPARE(QString::fromStdString(bodyOf("owner/products/save")), body);
        // No photo was picked, so there is nothing to upload and the save goes out alone.
        QCOMPARE(requestsTo("upload-file"), 0);
    }

    void checksRefuseBeforeAnythingIsSent_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("alert");
        QTest::addColumn<QString>("line");   // the error line
        QTest::addColumn<QString>("field");  // the field with a message, or empty
        QTest::addColumn<QString>("message");
        // In the data below this line goes with a missing name or a price that cannot be used. The
        // other failures leave the line empty and show their message at the field alone.
        const QString failed = QString::fromUtf8(ProductEditScreen::kCheckFailed);
        const QString unreadable = QString::fromUtf8(ui::NumberField::kUnreadable);
        const QString tooLarge = QString::fromUtf8(ui::NumberField::kTooLarge);
        // A name of blanks counts as empty. It gives the general line and no message at a number
        // field.
        QTest::newRow("name of blanks") << "   "
                                        << "5"
                                        << ""
                                        << ""
                                        << "5" << failed << ""
                                        << "";
        // The price is required, so an empty one counts as unreadable, while an empty cost or
        // opening stock passes.
        QTest::newRow("no price") << "Tea"
                                  << ""
                                  << ""
                                  << ""
                                  << "5" << failed << "priceField" << unreadable;
        // A separator is refused rather than skipped, so "1,200" can be taken neither for 1200 nor
        // for 1.2.
        QTest::newRow("thousands separator") << "Tea"
                                             << "1,200"
                                             << ""
                                             << ""
                                             << "5" << failed << "priceField" << unreadable;
        QTest::newRow("decimal comma") << "Tea"
                                       << "12,5"
                                       << ""
                                       << ""
                                       << "5" << failed << "priceField" << unreadable;
        QTest::newRow("price beyond any amount") << "Tea"
                                                 << "99999999999999"
                                                 << ""
                                                 << ""
                                                 << "5" << failed << "priceField" << tooLarge;
        // The cost may be left empty, but once something is typed it has to be a number.
        QTest::newRow("cost in words") << "Tea"
                                       << "5"
                                       << "four"
                                       << ""
                                       << "5"
                                       << ""
                                       << "costField" << unreadable;
        // Blanks are dropped at the ends only: "1 2" is not read as 12.
        QTest::newRow("opening stock unreadable") << "Tea"
                                                  << "5"
                                                  << ""
                                                  << "1 2"
                                                  << "5"
                                                  << ""
                                                  << "openingStockField" << unreadable;
        const QString negative = QString::fromUtf8(ui::NumberField::kNegative);
        // A negative price can be read as a number, so it gets the message at the field without
        // the general line.
        QTest::newRow("negative price") << "Tea"
                                        << "-5"
                                        << ""
                                        << ""
                                        << "5"
                                        << ""
                                        << "priceField" << negative;
        QTest::newRow("negative cost") << "Tea"
                                       << "5"
                                       << "-0.5"
                                       << ""
                                       << "5"
                                       << ""
                                       << "costField" << negative;
        QTest::newRow("negative opening stock") << "Tea"
                                                << "5"
                                                << ""
                                                << "-3"
                                                << "5"
                                                << ""
                                                << "openingStockField" << negative;
        QTest::newRow("negative alert") << "Tea"
                                        << "5"
                                        << ""
                                        << ""
                                        << "-1"
                                        << ""
                                        << "alertField" << negative;
        // A second decimal point makes the text unreadable; the part before it is not taken as
        // 5.5.
        QTest::newRow("alert unreadable") << "Tea"
                                          << "5"
                                          << ""
                                          << ""
                                          << "5.5.5"
                                          << ""
                                          << "alertField" << unreadable;
    }

    void checksRefuseBeforeAnythingIsSent() {
        QFETCH(QString, name);
        QFETCH(QString, price);
        QFETCH(QString, cost);
        QFETCH(QString, stock);
        QFETCH(QString, alert);
        QFETCH(QString, line);
        QFETCH(QString, field);
        QFETCH(QString, message);
        openList(false);
        QTest::mouseClick(child<QPushButton>(m_nav->top(), "addProduct"), Qt::LeftButton);
        // With a photo picked, a form that uploads before it checks its fields would be caught by
        // the request count at the end.
        pickPhoto();
        type("name", name);
        type("price", price);
        type("cost", cost);
        type("openingStock", stock);
        type("alert", alert);
        pressSave();
        QCOMPARE(child<QLabel>(form(), "error")->isVisible(), !line.isEmpty());
        // The stored error and the visible label are checked separately; no error at all counts as
        // an empty line.
        QCOMPARE(form()->error().value_or(QString()), line);
        if (!field.isEmpty()) {
            const std::string fieldName = field.toStdString();
            auto* wrong = child<QWidget>(form(), fieldName.c_str());
            QCOMPARE(child<QLabel>(wrong, "fieldError")->text(), message);
            // The focus moves into the field that is wrong. The widget with the focus is the edit
            // inside it, so the field is checked as its ancestor.
            QVERIFY(wrong->isAncestorOf(QApplication::focusWidget()));
        }
        QVERIFY(support::quiet());
        // The total covers all addresses, so an upload, a save and a sync are ruled out together.
        QCOMPARE(m_fx->server.total(), 0);
        QCOMPARE(m_nav->top(), form());
    }

    void serviceSendsNoStock() {
        m_fx->server.on(apiPath("owner/products/save"), HttpReply::data(Json::object()));
        ProductsScreen* screen = openList(false);
        QTest::mouseClick(child<QPushButton>(screen, "addProduct"), Qt::LeftButton);
        type("name", QStringLiteral("Repair"));
        // A price may start with the decimal point: ".5" is sent as 0.5.
        type("price", QStringLiteral(".5"));
        // A cost of blanks only counts as none.
        type("cost", QStringLiteral("  "));
        // The opening stock and the unreadable level are typed before the switch to a service.
        // Both fields are then out of use: they are neither checked nor sent, or the "x" would
        // stop the save.
        type("openingStock", QStringLiteral("3"));
        type("alert", QStringLiteral("x"));
        QTest::mouseClick(child<QWidget>(form(), "service"), Qt::LeftButton);
        QVERIFY(!edit("alert")->isVisible());
        QSignalSpy finished(screen, &ProductsScreen::actionFinished);
        QTest::mouseClick(child<QPushButton>(form(), "save"), Qt::LeftButton);
        QVERIFY(finished.wait(10000));
        // An empty code is still sent as an empty string, while the cost, the category and the
        // stock values are left out.
        QCOMPARE(bodyOf("owner/products/save"),
                 std::string(R"({"name":"Repair","product_type":"service","item_code":"",)"
                             R"("sales_price":0.5})"));
    }

    void failedSavesKeepTheFormAndThePhoto() {
        // Four presses of Save follow. The first fails at the upload; the second and third upload
        // well and meet the 503 and then the 422 of the save; the fourth gets the standing replies
        // and succeeds.
        m_fx->server.queue(apiPath("upload-file"), HttpReply::error(422, "The image is too big."));
        m_fx->server.on(apiPath("upload-file"), HttpReply::data(Json::object({{"file", "a.jpg"}})));
        m_fx->server.queue(apiPath("owner/products/save"), HttpReply::error(503, "Down"));
        m_fx->server.queue(apiPath("owner/products/save"),
                           HttpReply::error(422, "The name has already been taken."));
        m_fx->server.on(apiPath("owner/products/save"), HttpReply::data(Json::object()));
        ProductsScreen* screen = openList(false);
        QTest::mouseClick(child<QPushButton>(screen, "addProduct"), Qt::LeftButton);
        pickPhoto();
        type("name", QStringLiteral("Tea"));
        type("price", QStringLiteral("4"));

        // The upload fails: its message, and no save.
        pressSave();
        QCOMPARE(child<QLabel>(form(), "error")->text(), QStringLiteral("The image is too big."));
        QCOMPARE(requestsTo("owner/products/save"), 0);
        // Save has to be usable again after a failure, or the following attempts could not be
        // made.
        QVERIFY(child<QPushButton>(form(), "save")->isEnabled());
        // A server failure counts as offline; the next one says what the server says. Each
        // Save uploads the photo again.
        pressSave();
        QCOMPARE(child<QLabel>(form(), "error")->text(),
                 QString::fromUtf8(ProductEditScreen::kOffline));
        pressSave();
        QCOMPARE(child<QLabel>(form(), "error")->text(),
                 QStringLiteral("The name has already been taken."));
        QCOMPARE(edit("name")->text(), QStringLiteral("Tea"));
        // Three presses so far, three uploads: the refused one and the two before the failed
        // saves. The photo is still held by the form, since it was picked just once.
        QCOMPARE(requestsTo("upload-file"), 3);
        QSignalSpy finished(screen, &ProductsScreen::actionFinished);
        QTest::mouseClick(child<QPushButton>(form(), "save"), Qt::LeftButton);
        QVERIFY(finished.wait(10000));
        // The fourth press uploads once more. That the list is on top again shows that the form
        // has closed.
        QCOMPARE(requestsTo("upload-file"), 4);
        QCOMPARE(m_nav->top(), screen);
    }

    void leavingTheFormChangesNothing() {
        ProductsScreen* screen = openList(false);
        QTest::mouseClick(child<QPushButton>(screen, "addProduct"), Qt::LeftButton);
        // Something is typed first, so leaving has an unfinished product to throw away.
        type("name", QStringLiteral("Half typed"));
        // A row that lands meanwhile shows only at the next reload.
        seed("p1", "Landed", "single", 1, 1, std::nullopt);
        QTest::mouseClick(child<QWidget>(form(), "back"), Qt::LeftButton);
        QCOMPARE(m_nav->top(), screen);
        QVERIFY(support::quiet());
        QCOMPARE(m_fx->server.total(), 0);
        // Still 0 although the database now holds a product: going back without saving does not
        // read the list again.
        QCOMPARE(list(screen)->count(), 0);
    }
};

// Supplies main() with a QApplication for the widgets and runs the private slots with their data
// rows. The class has Q_OBJECT and is defined in this source file, so its .moc has to be included
// below.
QTEST_MAIN(ManageProductsTest)
#include "test_manage_products.moc"
