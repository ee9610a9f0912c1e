// Names and messages from the server, the database or the user that look like HTML are drawn
// as the characters they are, on a representative set of screens over the fake server: the
// business tools' hub and a tool's list cards with the snack bar naming a member, a dialog
// titled with a product's name and the snack bar with the server's error, and the till's cart
// line, its dialog and the chosen customer.

#include "screens/manage/manage_products.h"
#include "screens/till/till_screen.h"
#include "screens/tools/tool_members.h"
#include "screens/tools/tools_screen.h"
#include "support/sync_fixture.h"
#include "ui/list_row.h"
#include "ui/navigator.h"
#include "ui/popup.h"
#include "ui/record_list.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <memory>

using support::apiPath;
using support::HttpReply;
using support::Json;

namespace {

// Were it read as HTML, it would show "Esi" in bold and a large "BIG" in pure green; as text,
// every character of it shows in the theme's colours.
const std::string kMarkup = "<b>Esi</b> <font size=7 color=#00ff00>BIG</font>";

QString markup() {
    return QString::fromStdString(kMarkup);
}

// Pixels of the pure green the markup asks for; the theme has none like it.
int greenPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() >= 240 && c.red() <= 30 && c.blue() <= 30)
                ++count;
        }
    }
    return count;
}

// Every label of the window that holds the markup shows it as text, and nothing of the
// window is drawn in the markup's green. Answers the labels that hold it.
QStringList labelsShowingMarkup(QWidget* window, QStringList* rich) {
    QStringList holders;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || !label->text().contains(QStringLiteral("<font")))
            continue;
        const QString name =
            label->objectName().isEmpty()
                ? QString::fromLatin1(label->parentWidget()->metaObject()->className())
                : label->objectName();
        holders << name;
        if (label->textFormat() != Qt::PlainText)
            *rich << name;
    }
    return holders;
}

#define VERIFY_SHOWN_AS_TEXT(window, where)                                                       \
    do {                                                                                          \
        QStringList rich;                                                                         \
        const QStringList holders = labelsShowingMarkup(window, &rich);                           \
        QVERIFY2(holders.contains(QStringLiteral(where)),                                         \
                 qPrintable(QStringLiteral("not shown in " where "; shown in: ") +                \
                            holders.join(QStringLiteral(", "))));                                 \
        QVERIFY2(rich.isEmpty(),                                                                  \
                 qPrintable(QStringLiteral("read as HTML: ") + rich.join(QStringLiteral(", ")))); \
        QCOMPARE(greenPixels((window)->grab().toImage()), 0);                                     \
    } while (false)

Json boot(Json features) {
    Json b = support::bootstrapFor("w1");
    b["features"] = std::move(features);
    return b;
}

}  // namespace

class PlainTextTest : public QObject {
    Q_OBJECT

    std::unique_ptr<support::SyncFixture> m_fx;
    std::unique_ptr<ui::Navigator> m_nav;

    void signedIn(Json features, Json labels = nullptr) {
        m_fx = std::make_unique<support::SyncFixture>();
        m_fx->scriptEmptySync();
        Json b = boot(std::move(features));
        if (!labels.is_null())
            b["labels"] = std::move(labels);
        m_fx->load("w1", std::nullopt, Json::object({{"name", "Ama"}}), b);
    }

    void openNavigator() {
        m_nav = std::make_unique<ui::Navigator>();
        m_nav->resize(1000, 720);
        m_nav->setHome(new QWidget);
        m_nav->show();
        if (!QTest::qWaitForWindowExposed(m_nav.get()))
            QTest::qFail("the window was not exposed", __FILE__, __LINE__);
    }

private Q_SLOTS:
    void initTestCase() { ui::installTheme(); }

    void cleanup() {
        m_nav.reset();
        QCoreApplication::processEvents();
        if (m_fx)
            m_fx->settle();
        m_fx.reset();
    }

    // The account's own word for a tool on the hub's tile; a member's name and plan on the
    // list's card, and in the snack bar after the check-in.
    void toolsHubListAndSnack() {
        signedIn(Json::array({"memberships"}), Json::object({{"members", kMarkup}}));
        openNavigator();
        auto* hub = new ToolsScreen;
        (void)m_nav->push<bool>(hub);
        QTRY_VERIFY(hub->isVisible());
        VERIFY_SHOWN_AS_TEXT(m_nav.get(), "toolTitle");

        Json member = Json::object({{"xid", "1"},
                                    {"name", kMarkup},
                                    {"number", "M-7"},
                                    {"plan", kMarkup},
                                    {"ends_on", "2026-12-31"},
                                    {"balance_due", 0},
                                    {"state", "active"},
                                    {"days_left", 3}});
        m_fx->server.on(apiPath("memberships/setup"),
                        HttpReply::data(Json::object(
                            {{"plans", Json::array()}, {"payment_modes", Json::array()}})));
        m_fx->server.on(apiPath("memberships/list"),
                        HttpReply::data(Json::object({{"members", Json::array({member})}})));
        m_fx->server.on(
            apiPath("memberships/1/checkin"),
            HttpReply::data(Json::object({{"member", {{"name", kMarkup}, {"days_left", 3}}}})));
        auto* page = new MembersScreen;
        QSignalSpy loaded(page, &MembersScreen::loaded);
        (void)m_nav->push<bool>(page);
        QVERIFY(loaded.wait(5000));
        QVERIFY(!page->cards().isEmpty());
        VERIFY_SHOWN_AS_TEXT(m_nav.get(), "cardSubtitle");

        QTest::mouseClick(page->cards()[0]->findChild<QToolButton*>(QStringLiteral("checkIn")),
                          Qt::LeftButton);
        QTRY_VERIFY(ui::SnackBar::current(m_nav.get()));
        QTRY_VERIFY(ui::SnackBar::current(m_nav.get())->text().contains(markup()));
        VERIFY_SHOWN_AS_TEXT(m_nav.get(), "ui::SnackBar");
    }

    // A product's name as the stock dialog's title; the server's refusal in the snack bar.
    void dialogTitleAndServerError() {
        signedIn(Json::array());
        LocalDb::open().execute(
            "INSERT INTO products (xid, name, product_type, price, stock) "
            "VALUES (?, ?, 'single', 10, 4)",
            {std::string("p1"), kMarkup});
        m_fx->server.on(apiPath("owner/stock"), HttpReply::error(422, kMarkup));
        openNavigator();
        auto* screen = new ProductsScreen(false);
        (void)m_nav->push<bool>(screen);
        auto* list = screen->findChild<ui::RecordList*>(QStringLiteral("products"));
        QVERIFY(list);
        QTRY_COMPARE(list->count(), 1);
        QTest::mouseClick(list->showRow(0)->findChild<QToolButton*>(QStringLiteral("stockButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(!ui::Popup::openOn(m_nav.get()).isEmpty());
        VERIFY_SHOWN_AS_TEXT(m_nav.get(), "ui-dialog-title");

        auto* quantity = m_nav->findChild<QLineEdit*>(QStringLiteral("quantity"));
        QVERIFY(quantity);
        QTest::keyClicks(quantity, QStringLiteral("3"));
        QSignalSpy finished(screen, &ProductsScreen::actionFinished);
        QTest::keyClick(quantity, Qt::Key_Return);
        QVERIFY(finished.wait(10000));
        QTRY_VERIFY(ui::SnackBar::current(m_nav.get()));
        QCOMPARE(ui::SnackBar::current(m_nav.get())->text(), markup());
        VERIFY_SHOWN_AS_TEXT(m_nav.get(), "ui::SnackBar");
        // The dialog comes back with what was typed and the server's text on the quantity.
        QTRY_VERIFY(!ui::Popup::openOn(m_nav.get()).isEmpty() &&
                    ui::Popup::openOn(m_nav.get())
                        .last()
                        ->findChild<QLabel*>(QStringLiteral("fieldError")) &&
                    ui::Popup::openOn(m_nav.get())
                            .last()
                            ->findChild<QLabel*>(QStringLiteral("fieldError"))
                            ->text() == markup());
        VERIFY_SHOWN_AS_TEXT(m_nav.get(), "fieldError");
        ui::Popup::openOn(m_nav.get()).last()->dismiss();
    }

    // A product's name on its cart line and as the title of the line's dialog; a customer's
    // name in the picker and on the sale.
    void cartLineAndCustomer() {
        signedIn(Json::array());
        LocalDb::open().execute(
            "INSERT INTO products (xid, name, product_type, price, stock) "
            "VALUES (?, ?, 'single', 10, 4)",
            {std::string("p1"), kMarkup});
        LocalDb::open().execute(
            "INSERT INTO customers (xid, name, phone, walk_in, due) "
            "VALUES (?, ?, ?, 0, 0)",
            {std::string("c1"), kMarkup, kMarkup});
        auto till = std::make_unique<TillScreen>();
        till->resize(1200, 800);
        till->show();
        QVERIFY(QTest::qWaitForWindowExposed(till.get()));
        QTRY_COMPARE(int(till->products().size()), 1);
        support::run(till->add(till->products().at(0)));
        QTRY_VERIFY(till->findChild<QLabel*>(QStringLiteral("lineName")));
        VERIFY_SHOWN_AS_TEXT(till.get(), "lineName");

        QTest::mouseClick(till->findChild<QLabel*>(QStringLiteral("lineName")), Qt::LeftButton);
        QTRY_VERIFY(!ui::Popup::openOn(till.get()).isEmpty());
        VERIFY_SHOWN_AS_TEXT(till.get(), "ui-dialog-title");
        QTest::keyClick(ui::Popup::openOn(till.get()).last(), Qt::Key_Escape);
        QTRY_VERIFY(ui::Popup::openOn(till.get()).isEmpty() ||
                    !ui::Popup::openOn(till.get()).last()->isOpen());

        QTest::mouseClick(till->findChild<ui::ListRow*>(QStringLiteral("customerRow")),
                          Qt::LeftButton);
        QTRY_VERIFY(!ui::Popup::openOn(till.get()).isEmpty());
        auto* customers = ui::Popup::openOn(till.get()).last()->findChild<ui::RecordList*>();
        QVERIFY(customers);
        QTRY_VERIFY(customers->count() >= 1);
        VERIFY_SHOWN_AS_TEXT(till.get(), "rowTitle");
        QTest::mouseClick(customers->showRow(0), Qt::LeftButton);
        QTRY_VERIFY(till->sales().active().customer().has_value());
        VERIFY_SHOWN_AS_TEXT(till.get(), "rowTitle");
        till.reset();
    }
};

QTEST_MAIN(PlainTextTest)
#include "test_plain_text.moc"
