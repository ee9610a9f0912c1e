// What the theme draws, read from the pixels of real widgets: a control with the keys shows the
// theme's ring and no focus mark of its own, and a combo box is drawn as the text fields are.

#include "ui/focus.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The themed window every case builds its controls in, shown and active.
std::unique_ptr<QWidget> themedWindow() {
    auto root = std::make_unique<QWidget>();
    ui::applyTheme(root.get());
    new QVBoxLayout(root.get());
    root->resize(360, 240);
    return root;
}

bool showActive(QWidget* root) {
    root->show();
    root->activateWindow();
    return QTest::qWaitForWindowActive(root);
}

}  // namespace

class ThemeLookTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ui::installTheme(); }

    void oneFocusRing_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("role");
        QTest::newRow("filled") << QStringLiteral("push") << QStringLiteral("filled");
        QTest::newRow("tonal") << QStringLiteral("push") << QStringLiteral("tonal");
        QTest::newRow("outlined") << QStringLiteral("push") << QStringLiteral("outlined");
        QTest::newRow("text") << QStringLiteral("push") << QStringLiteral("text");
        QTest::newRow("danger") << QStringLiteral("push") << QStringLiteral("danger");
        QTest::newRow("chip") << QStringLiteral("push") << QStringLiteral("chip");
        QTest::newRow("list row") << QStringLiteral("push") << QStringLiteral("list-row");
        QTest::newRow("icon") << QStringLiteral("tool") << QStringLiteral("icon");
    }

    // The ring sits around the control; the control itself draws the same with the keys as
    // without them.
    void oneFocusRing() {
        QFETCH(QString, kind);
        QFETCH(QString, role);
        auto root = themedWindow();
        QWidget* control = nullptr;
        if (kind == QLatin1String("push")) {
            control = new QPushButton(QStringLiteral("Save changes"), root.get());
        } else {
            auto* tool = new QToolButton(root.get());
            tool->setIcon(ui::icon(QStringLiteral("close")));
            control = tool;
        }
        control->setProperty("ui", role);
        control->setFocusPolicy(Qt::TabFocus);
        // A field has the keys first; Tab takes them on to the control, as the style's own focus
        // box is drawn only once the keyboard moved the focus.
        auto* field = new QLineEdit(root.get());
        root->layout()->addWidget(field);
        root->layout()->addWidget(control);
        QVERIFY(showActive(root.get()));
        field->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(field->hasFocus());
        const QImage without = control->grab().toImage();

        QTest::keyClick(field, Qt::Key_Tab);
        QTRY_VERIFY(control->hasFocus());
        ui::FocusRing* ring = ui::focusRingOf(control);
        QVERIFY(ring);
        QTRY_VERIFY(ring->isVisible());
        QCOMPARE(control->grab().toImage(), without);
    }

    // A combo box has a field's white fill, outline and rounded corners, with no bevel of its
    // own: its pixels at the corners and along the right edge are a field's.
    void comboBoxLooksLikeAField() {
        auto root = themedWindow();
        auto* field = new QLineEdit(QStringLiteral("Drinks"), root.get());
        auto* combo = new QComboBox(root.get());
        combo->addItems({QStringLiteral("Drinks"), QStringLiteral("Food")});
        // As the forms make them: at the fields' height.
        for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(combo)}) {
            w->setMinimumHeight(ui::kFieldMinHeight);
            root->layout()->addWidget(w);
        }
        QVERIFY(showActive(root.get()));
        const QImage f = field->grab().toImage();
        const QImage c = combo->grab().toImage();
        QCOMPARE(c.size(), f.size());
        const int w = c.width();
        const int h = c.height();
        // Corners, and the right edge from top to bottom (where a bevel would be).
        QList<QPoint> points = {{0, 0},     {1, 1},         {w - 1, 0},    {w - 2, 1},
                                {0, h - 1}, {w - 1, h - 1}, {w - 2, h - 2}};
        for (int y = 2; y < h - 2; ++y)
            points << QPoint(w - 1, y) << QPoint(w - 2, y);
        for (const QPoint& p : points) {
            QVERIFY2(c.pixel(p) == f.pixel(p),
                     qPrintable(QStringLiteral("at %1,%2: %3 in the combo box, %4 in the field")
                                    .arg(p.x())
                                    .arg(p.y())
                                    .arg(QColor(c.pixel(p)).name(), QColor(f.pixel(p)).name())));
        }
        // Its arrow is drawn, in the theme's icon colour.
        bool arrow = false;
        for (int y = 0; y < h && !arrow; ++y) {
            for (int x = w - 40; x < w - 4 && !arrow; ++x)
                arrow = QColor(c.pixel(x, y)) == ui::kIcon;
        }
        QVERIFY(arrow);
    }
};

QTEST_MAIN(ThemeLookTest)
#include "test_theme_look.moc"
