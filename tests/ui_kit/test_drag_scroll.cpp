// The kit's lists and a dialog's form scroll by dragging with a held left button or a finger;
// a stroke that began on a button presses nothing, a tap still does.

#include "ui/lazy_column.h"
#include "ui/popup.h"
#include "ui/record_list.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QPointingDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

QPushButton* rowButton(QWidget* parent, QStringList* pressed) {
    auto* b = new QPushButton(parent);
    b->setFocusPolicy(Qt::TabFocus);
    QObject::connect(b, &QPushButton::clicked, b, [b, pressed] { pressed->append(b->text()); });
    return b;
}

// Upwards from the middle of button, in small steps, by a held left button or a finger on a
// touch screen; the content follows frame by frame, so the stroke holds still at its end
// until the content has moved, then lifts.
void dragFrom(QPushButton* button, QAbstractScrollArea* area, bool finger) {
    static QPointingDevice* screen = QTest::createTouchDevice();
    QWidget* vp = area->viewport();
    QPoint at = button->mapTo(vp, button->rect().center());
    if (finger)
        QTest::touchEvent(vp, screen).press(0, at, vp);
    else
        QTest::mousePress(vp, Qt::LeftButton, {}, at);
    for (int i = 0; i < 12; ++i) {
        at += QPoint(0, -15);
        if (finger)
            QTest::touchEvent(vp, screen).move(0, at, vp);
        else
            QTest::mouseMove(vp, at);
    }
    QScrollBar* bar = area->verticalScrollBar();
    if (!QTest::qWaitFor([bar] { return bar->value() > 0; }))
        qWarning("the content did not follow the stroke");
    if (finger)
        QTest::touchEvent(vp, screen).release(0, at, vp);
    else
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
}

}  // namespace

class DragScrollTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    QStringList m_pressed;

    // A list of kind "records" or "column", or a dialog with a long form ("form"), in a small
    // window; answers the area that scrolls.
    QAbstractScrollArea* open(const QString& kind) {
        m_pressed.clear();
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 500);
        auto* layout = new QVBoxLayout(m_window.get());
        QAbstractScrollArea* area = nullptr;
        if (kind == QLatin1String("records")) {
            auto* list = new ui::RecordList(
                56, [this](QWidget* parent) { return rowButton(parent, &m_pressed); },
                [](QWidget* row, int i) {
                    static_cast<QPushButton*>(row)->setText(QStringLiteral("Row %1").arg(i));
                },
                m_window.get());
            list->setCount(200);
            layout->addWidget(list);
            area = list;
        } else if (kind == QLatin1String("column")) {
            auto* column = new ui::LazyColumn(
                56,
                [this](int i) {
                    QPushButton* b = rowButton(nullptr, &m_pressed);
                    b->setText(QStringLiteral("Row %1").arg(i));
                    return b;
                },
                m_window.get());
            layout->addWidget(column);
            column->setCount(200);
            area = column;
        }
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            QTest::qFail("the window was not exposed", __FILE__, __LINE__);
        if (kind == QLatin1String("form")) {
            auto* dialog = new ui::Dialog(m_window.get(), QStringLiteral("Details"));
            auto* scroll = new QScrollArea(dialog->panel());
            scroll->setWidgetResizable(true);
            auto* form = new QWidget(scroll);
            auto* fields = new QVBoxLayout(form);
            for (int i = 0; i < 20; ++i) {
                auto* field = new ui::TextField(form);
                field->setLabel(QStringLiteral("Field %1").arg(i));
                fields->addWidget(field);
                QPushButton* b = rowButton(form, &m_pressed);
                b->setText(QStringLiteral("Row %1").arg(i));
                fields->addWidget(b);
            }
            scroll->setWidget(form);
            dialog->content()->addWidget(scroll);
            dialog->open();
            area = scroll;
        }
        QCoreApplication::processEvents();
        return area;
    }

    QPushButton* button(const QString& text) const {
        for (QPushButton* b : m_window->findChildren<QPushButton*>())
            if (b->text() == text && b->isVisible())
                return b;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { ui::installTheme(); }
    void cleanup() { m_window.reset(); }

    void aStrokeScrollsAndPressesNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("finger");
        QTest::newRow("record list") << "records" << false;
        QTest::newRow("record list, finger") << "records" << true;
        QTest::newRow("lazy column") << "column" << false;
        QTest::newRow("lazy column, finger") << "column" << true;
        QTest::newRow("dialog's form") << "form" << false;
        QTest::newRow("dialog's form, finger") << "form" << true;
    }

    void aStrokeScrollsAndPressesNothing() {
        QFETCH(QString, kind);
        QFETCH(bool, finger);
        QAbstractScrollArea* area = open(kind);
        QVERIFY(area);
        QScrollBar* bar = area->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);
        QPushButton* first = button(QStringLiteral("Row 2"));
        QVERIFY(first);

        dragFrom(first, area, finger);
        QVERIFY2(bar->value() > 0, qPrintable(QStringLiteral("still at %1").arg(bar->value())));
        QCoreApplication::processEvents();
        QCOMPARE(m_pressed, QStringList());

        // Once the content stands still, a tap presses the button under it, once.
        QTRY_COMPARE(QScroller::scroller(area->viewport())->state(), QScroller::Inactive);
        QPushButton* shown = nullptr;
        for (int i = 0; i < 200 && !shown; ++i) {
            QPushButton* b = button(QStringLiteral("Row %1").arg(i));
            if (b && area->viewport()->rect().contains(
                         QRect(b->mapTo(area->viewport(), QPoint()), b->size())))
                shown = b;
        }
        QVERIFY(shown);
        const QString text = shown->text();
        QTest::mouseClick(shown, Qt::LeftButton);
        QCOMPARE(m_pressed, QStringList{text});
    }
};

QTEST_MAIN(DragScrollTest)
#include "test_drag_scroll.moc"
