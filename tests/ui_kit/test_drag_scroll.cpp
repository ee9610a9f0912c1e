// The kit's lists and a dialog's form scroll by dragging with a held left button or a finger;
// a stroke that began on a button presses nothing, a tap still does. A stroke that began on a
// drop-down or a spin box scrolls the form and leaves the control, its value and the keys as
// they were; a tap opens the list or steps the value.

#include "ui/lazy_column.h"
#include "ui/popup.h"
#include "ui/record_list.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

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

// A stroke as the window gets it from the screen, so that the toolkit finds the widget under
// the pointer itself: from the point at of w upwards by a held left button or a finger, held
// still at its end until the area's content has moved, then lifted there. False when the
// content never moved.
bool strokeFrom(QWidget* w, QPoint at, QAbstractScrollArea* area, bool finger) {
    static QPointingDevice* screen = QTest::createTouchDevice();
    QWindow* window = w->window()->windowHandle();
    QPoint p = w->mapTo(w->window(), at);
    if (finger)
        QTest::touchEvent(window, screen).press(0, p, window);
    else
        QTest::mousePress(window, Qt::LeftButton, {}, p);
    for (int i = 0; i < 12; ++i) {
        p += QPoint(0, -15);
        if (finger)
            QTest::touchEvent(window, screen).move(0, p, window);
        else
            QTest::mouseMove(window, p);
    }
    QScrollBar* bar = area->verticalScrollBar();
    // A limit for a busy machine, not an expectation of speed.
    const bool moved = QTest::qWaitFor([bar] { return bar->value() > 0; }, 15000);
    if (finger)
        QTest::touchEvent(window, screen).release(0, p, window);
    else
        QTest::mouseRelease(window, Qt::LeftButton, {}, p);
    return moved;
}

// A tap at the point at of w, as the window gets it from the screen.
void tapAt(QWidget* w, QPoint at, bool finger) {
    static QPointingDevice* screen = QTest::createTouchDevice();
    QWindow* window = w->window()->windowHandle();
    const QPoint p = w->mapTo(w->window(), at);
    if (finger) {
        QTest::touchEvent(window, screen).press(0, p, window);
        QTest::touchEvent(window, screen).release(0, p, window);
    } else {
        QTest::mouseClick(window, Qt::LeftButton, {}, p);
    }
}

// The middle of a spin box's up arrow.
QPoint upArrow(QSpinBox* spin) {
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.subControls = QStyle::SC_All;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    option.frame = true;
    return spin->style()
        ->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin)
        .center();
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
        if (kind == QLatin1String("form") || kind == QLatin1String("controls")) {
            auto* dialog = new ui::Dialog(m_window.get(), QStringLiteral("Details"));
            auto* scroll = new QScrollArea(dialog->panel());
            scroll->setWidgetResizable(true);
            auto* form = new QWidget(scroll);
            auto* fields = new QVBoxLayout(form);
            if (kind == QLatin1String("controls"))
                addValueControls(form, fields);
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

    // A first field, a drop-down of three modes at the first, a spin box at 5.
    static void addValueControls(QWidget* form, QVBoxLayout* fields) {
        auto* first = new ui::TextField(form);
        first->setLabel(QStringLiteral("Name"));
        fields->addWidget(first);
        auto* dropDown = new QComboBox(form);
        dropDown->setObjectName(QStringLiteral("dropDown"));
        dropDown->addItems(
            {QStringLiteral("Cash"), QStringLiteral("Mobile money"), QStringLiteral("Card")});
        fields->addWidget(dropDown);
        auto* number = new QSpinBox(form);
        number->setObjectName(QStringLiteral("number"));
        number->setRange(0, 100);
        number->setValue(5);
        fields->addWidget(number);
    }

    QPushButton* button(const QString& text) const {
        for (QPushButton* b : m_window->findChildren<QPushButton*>())
            if (b->text() == text && b->isVisible())
                return b;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { ui::installTheme(); }
    void cleanup() {
        // A finger's press that comes soon after a tap is taken by the toolkit for the second
        // half of a double click, wherever it lands, until the pointer moves away: the next
        // row's stroke starts as a stroke.
        if (m_window && m_window->windowHandle())
            QTest::mouseMove(m_window->windowHandle(), QPoint(1, 1));
        m_window.reset();
    }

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

    // A stroke that lands on a drop-down or a spin box of a dialog's form: the form scrolls;
    // the list stays shut, the value and the keys stay as they were. Once the form stands
    // still, a tap on the same control opens its list or steps its value, and gives it the keys.
    void aStrokeFromAValueControlScrollsAndChangesNothing_data() {
        QTest::addColumn<QString>("part");
        QTest::addColumn<bool>("finger");
        QTest::newRow("drop-down") << "drop-down" << false;
        QTest::newRow("spin box's arrow") << "arrow" << false;
        QTest::newRow("spin box's number") << "number" << false;
        QTest::newRow("drop-down, finger") << "drop-down" << true;
        QTest::newRow("spin box's arrow, finger") << "arrow" << true;
        QTest::newRow("spin box's number, finger") << "number" << true;
    }

    void aStrokeFromAValueControlScrollsAndChangesNothing() {
        QFETCH(QString, part);
        QFETCH(bool, finger);
        QAbstractScrollArea* area = open(QStringLiteral("controls"));
        QVERIFY(area);
        QScrollBar* bar = area->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);
        auto* dropDown = m_window->findChild<QComboBox*>(QStringLiteral("dropDown"));
        auto* number = m_window->findChild<QSpinBox*>(QStringLiteral("number"));
        QVERIFY(dropDown && number);
        QWidget* keys = QApplication::focusWidget();
        QVERIFY(keys && keys != dropDown && !number->isAncestorOf(keys) && keys != number);
        QWidget* control =
            part == QLatin1String("drop-down") ? static_cast<QWidget*>(dropDown) : number;
        const QPoint at =
            part == QLatin1String("arrow") ? upArrow(number) : control->rect().center();
        QVERIFY(control->rect().contains(at));
        QVERIFY(area->viewport()->childAt(control->mapTo(area->viewport(), at)));

        QVERIFY2(strokeFrom(control, at, area, finger), "the form did not follow the stroke");
        QCoreApplication::processEvents();
        QVERIFY(!dropDown->view()->isVisible());
        QCOMPARE(dropDown->currentIndex(), 0);
        QCOMPARE(number->value(), 5);
        QCOMPARE(QApplication::focusWidget(), keys);

        // Still, the form is tapped on the same control where it now shows.
        QTRY_COMPARE(QScroller::scroller(area->viewport())->state(), QScroller::Inactive);
        area->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        tapAt(control, at, finger);
        if (control == dropDown) {
            QTRY_VERIFY(dropDown->view()->isVisible());
            dropDown->hidePopup();
            QCOMPARE(dropDown->currentIndex(), 0);
        } else if (part == QLatin1String("arrow")) {
            QCOMPARE(number->value(), 6);
        } else {
            QCOMPARE(number->value(), 5);
        }
        QVERIFY(control->hasFocus());
    }
};

QTEST_MAIN(DragScrollTest)
#include "test_drag_scroll.moc"
