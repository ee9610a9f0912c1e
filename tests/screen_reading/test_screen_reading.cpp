// What a cashier, a screen reader and a finger meet on the till and the sign-in page, offscreen
// over a real zel_till.db and the fake server: every control says what it is.

#include "main.h"
#include "screens/login_screen.h"
#include "screens/till/till_screen.h"
#include "support/sync_fixture.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>

#include <memory>

using support::Json;
using support::run;

namespace {

void insertProduct(const std::string& xid, const std::string& name, double price) {
    LocalDb::open().execute(
        "INSERT INTO products (xid, name, product_type, price, stock) VALUES (?,?,?,?,?)",
        {xid, name, std::string("single"), price, 20.0});
}

// Where a widget sits, by object names from the screen down, for a failure message.
QString pathOf(const QWidget* w, const QWidget* root) {
    QStringList parts;
    for (; w && w != root; w = w->parentWidget())
        parts.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                : w->objectName());
    return parts.join(QLatin1Char('/'));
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
        const QStringList unnamed = unnamedControls(login);
        QVERIFY2(unnamed.isEmpty(),
                 qPrintable(QStringLiteral("no words for: ") + unnamed.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(ScreenReadingTest)
#include "test_screen_reading.moc"
