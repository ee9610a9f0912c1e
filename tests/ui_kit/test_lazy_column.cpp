// The column that makes only the records in view: what it makes at any size of list, where it
// places records of different heights, and how the keys walk through records not made yet.

#include "ui/lazy_column.h"
#include "ui/theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Record i: a label "Record i" of 1, 2 or 3 lines (so records differ in height), and a button
// when asked for.
QWidget* record(int i, bool withButton) {
    // The record gets no parent here. The tests later search for it by name under the window, so
    // the column has to take it into its own tree.
    auto* w = new QWidget;
    // The name carries the index: indexOfName() reads it back, and the tests look for "record-0"
    // or "record-9999" to learn whether that widget still exists.
    w->setObjectName(QStringLiteral("record-%1").arg(i));
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(4, 4, 4, 4);
    QString text = QStringLiteral("Record %1").arg(i);
    // Records 0, 1 and 2 get one, two and three lines, and record 3 starts again at one, so no
    // single height estimate fits them all.
    for (int line = 0; line < i % 3; ++line)
        text += QStringLiteral("\nmore");
    auto* label = new QLabel(text, w);
    label->setObjectName(QStringLiteral("text"));
    column->addWidget(label);
    if (withButton) {
        auto* b = new QPushButton(QStringLiteral("Record %1").arg(i), w);
        b->setFocusPolicy(Qt::TabFocus);
        column->addWidget(b);
    }
    return w;
}

int indexOfName(const QWidget* w) {
    // "record-12" gives 12. A name without a number after the prefix gives 0, the same as the
    // first record, so pass in only widgets made by record().
    return w->objectName().mid(QStringLiteral("record-").size()).toInt();
}

}  // namespace

class LazyColumnTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // These point into the tree under m_window: open() sets them, and they dangle once cleanup()
    // has deleted the window.
    ui::LazyColumn* m_column = nullptr;
    QLineEdit* m_before = nullptr;
    QPushButton* m_after = nullptr;
    // Counts calls of the builder, so records already let go are included, unlike in items().
    int m_made = 0;

    // Stacks a field, the column and a button, so that Tab has somewhere to come from and to go
    // to. The count is set last, when the window is exposed and the column has its real height to
    // fill.
    void open(int count, bool withButtons = false, int estimate = 40) {
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 600);
        auto* column = new QVBoxLayout(m_window.get());
        m_before = new QLineEdit(m_window.get());
        column->addWidget(m_before);
        m_made = 0;
        m_column = new ui::LazyColumn(
            estimate,
            [this, withButtons](int i) {
                ++m_made;
                return record(i, withButtons);
            },
            m_window.get());
        m_column->setMargins(QMargins(8, 8, 8, 8));
        m_column->setSpacing(6);
        // The stretch gives the column the height that the field and the button leave over.
        column->addWidget(m_column, 1);
        m_after = new QPushButton(QStringLiteral("After"), m_window.get());
        m_after->setFocusPolicy(Qt::TabFocus);
        column->addWidget(m_after);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_column->setCount(count);
        // Lets queued layout work run, so that the tests see the records in their settled places.
        QCoreApplication::processEvents();
    }

    // The made records in order, each placed right under the one before and none overlapping;
    // answers the indexes.
    QList<int> checkPlacement() {
        QList<int> indexes;
        const QList<QWidget*> items = m_column->items();
        for (int k = 0; k < items.size(); ++k) {
            QWidget* w = items[k];
            const int i = indexOfName(w);
            indexes << i;
            // A broken rule replaces the whole list by one negative number: -1 for a wrong index,
            // -2 for a wrong text, -3 for a record squeezed below its size hint, -4 for a wrong
            // order or gap. The first fault found ends the check.
            if (m_column->indexOf(w) != i)
                return {-1};
            // Only the first line is compared, as two of three records have "more" lines below it.
            if (w->findChild<QLabel*>(QStringLiteral("text"))
                    ->text()
                    .section(QLatin1Char('\n'), 0, 0) != QStringLiteral("Record %1").arg(i))
                return {-2};
            if (w->height() < w->sizeHint().height())
                return {-3};
            if (k > 0) {
                QWidget* above = items[k - 1];
                // QRect::bottom() is the last pixel inside, hence the + 1; 6 is the spacing set in
                // open(). A record at y 8 that is 30 high has its bottom at 37, and the next must
                // start at 44.
                if (indexOfName(above) != i - 1 || w->y() != above->geometry().bottom() + 1 + 6)
                    return {-4};
            }
        }
        return indexes;
    }

    bool inView(QWidget* w) const {
        // The record has to lie wholly inside the viewport; one cut off at an edge does not count
        // as in view.
        const QRect shown = QRect(w->mapTo(m_column->viewport(), QPoint()), w->size());
        return m_column->viewport()->rect().contains(shown);
    }

private Q_SLOTS:
    void initTestCase() { ui::installTheme(); }
    void cleanup() { m_window.reset(); }

    void makesOnlyWhatShows_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("three") << 3;
        QTest::newRow("ten thousand") << 10'000;
        QTest::newRow("a million") << 1'000'000;
    }
    void makesOnlyWhatShows() {
        QFETCH(int, count);
        open(count);
        const QList<int> made = checkPlacement();
        QVERIFY(!made.contains(-1) && !made.contains(-2) && !made.contains(-3) &&
                !made.contains(-4));
        // The view and one view's height below it, at least 20 pixels a record.
        const int most = 2 * m_column->viewport()->height() / 20 + 1;
        QCOMPARE(made.isEmpty(), count == 0);
        // A viewport 500 pixels high would allow 2 * 500 / 20 + 1 = 51 records, for three as for a
        // million.
        QVERIFY(made.size() <= most);
        if (count > 0)
            QCOMPARE(made.first(), 0);
        if (count == 3)
            QCOMPARE(made, (QList<int>{0, 1, 2}));
        // The builder may run a few times more than there are records now, but a column that made
        // many and dropped them again would fail here.
        QVERIFY(m_made <= most + 4);
        // The scroll range covers every record.
        QScrollBar* bar = m_column->verticalScrollBar();
        if (count >= 10'000)
            QVERIFY(qint64(bar->maximum()) >= qint64(count) * 20);
        else
            QCOMPARE(bar->maximum(), 0);
    }

    void aShortListIsMadeWhole_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("whole");
        QTest::newRow("at the limit") << 64 << true;
        QTest::newRow("one more") << 65 << false;
    }
    void aShortListIsMadeWhole() {
        QFETCH(int, count);
        QFETCH(bool, whole);
        // Opened empty, so that the limit is in force before the first record is made.
        open(0);
        m_column->setWholeUpTo(64);
        m_column->setCount(count);
        QCoreApplication::processEvents();
        const QList<int> made = checkPlacement();
        QCOMPARE(made.size() == count, whole);
        QCOMPARE(made.value(0), 0);
        QVERIFY(!made.contains(-4));
    }

    void showsTheEndAndLetsTheStartGo() {
        open(10'000);
        QScrollBar* bar = m_column->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        const QList<int> made = checkPlacement();
        // The second half rules out the negative codes of checkPlacement().
        QVERIFY(!made.isEmpty() && made.first() >= 0);
        QCOMPARE(made.last(), 9999);
        // The last record ends at the bottom margin, whatever the estimates said.
        QWidget* last = m_column->items().last();
        // 8 is the bottom margin from open(): in a viewport 500 high the last record must end at
        // 492. It is retried because the place can still shift while heights are measured.
        QTRY_COMPARE(last->geometry().bottom() + 1 + 8, m_column->viewport()->height());
        QVERIFY(!m_window->findChild<QWidget*>(QStringLiteral("record-0")));
        QVERIFY(m_column->items().size() <= 2 * m_column->viewport()->height() / 20 + 1);

        // Back to the start: record 0 again, in its place under the top margin.
        bar->setValue(0);
        QCoreApplication::processEvents();
        QCOMPARE(checkPlacement().value(0), 0);
        // Record 0 sits right at the top margin, so no error from the estimates is left over after
        // the trip to the end.
        QCOMPARE(m_column->items().first()->y(), 8);
        QVERIFY(!m_window->findChild<QWidget*>(QStringLiteral("record-9999")));
    }

    void showItemPlacesTheRecordInView_data() {
        QTest::addColumn<int>("estimate");
        // The estimates err in opposite directions, so measuring the records around the target
        // moves it down in one case and up in the other.
        QTest::newRow("estimate too small") << 5;
        QTest::newRow("estimate too large") << 200;
    }
    void showItemPlacesTheRecordInView() {
        QFETCH(int, estimate);
        open(100'000, false, estimate);
        // Long jumps both ways, with the last record and one near the start among them, where the
        // scroll range leaves less room to place a record.
        for (int index : {50'000, 99'999, 7, 73'123}) {
            QWidget* w = m_column->showItem(index);
            QVERIFY(w);
            QCOMPARE(indexOfName(w), index);
            QCoreApplication::processEvents();
            // Still the same record in view once the records around it were measured.
            QCOMPARE(m_column->indexOf(w), index);
            QVERIFY2(inView(w), qPrintable(QString::number(index)));
            QVERIFY(!checkPlacement().contains(-4));
        }
    }

    void growsWithItsContent() {
        open(20);
        QList<QWidget*> items = m_column->items();
        // The records at 1 and 2 are used below, so they must have been made.
        QVERIFY(items.size() > 3);
        auto* label = items[1]->findChild<QLabel*>(QStringLiteral("text"));
        const int below = items[2]->y();
        // Record 1 grows from two lines to five; the record under it has to move down without any
        // call to the column.
        label->setText(label->text() + QStringLiteral("\none\ntwo\nthree"));
        QTRY_VERIFY(items[2]->y() > below);
        QVERIFY(!checkPlacement().contains(-4));
        QVERIFY(!checkPlacement().contains(-3));
    }

    void aNewCountMakesTheRecordsAgain() {
        open(1000);
        QScrollBar* bar = m_column->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        // A QPointer, since setCount() may delete the widget; it then reads as null.
        QPointer<QWidget> old = m_column->items().first();
        // Fewer records: the position goes where they end, and every widget is a new one.
        m_column->setCount(10);
        QCoreApplication::processEvents();
        // The old widget is either deleted already or at least out of the tree.
        QVERIFY(!old || !old->parent());
        QCOMPARE(checkPlacement(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        QCOMPARE(bar->value(), bar->maximum());
        m_column->setCount(0);
        // Checked without running events: an empty list has to let its records go at once.
        QVERIFY(m_column->items().isEmpty());
        QVERIFY(!m_window->findChild<QWidget*>(QStringLiteral("record-0")));
    }

    void tabWalksEveryRecordInOrder() {
        // Sixty records are more than the view holds, so Tab must reach records that were not made
        // when the walk began.
        const int count = 60;
        open(count, true);
        m_before->setFocus();
        QTRY_VERIFY(m_before->hasFocus());
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            auto* b = qobject_cast<QPushButton*>(QApplication::focusWidget());
            // The cast gives null when the keys went anywhere but a button, and the message then
            // names the step.
            QVERIFY2(b, qPrintable(QString::number(i)));
            QCOMPARE(b->text(), QStringLiteral("Record %1").arg(i));
            QCoreApplication::processEvents();
            // The parent is the whole record, so its label must be in view too, not just the
            // button.
            QVERIFY2(inView(b->parentWidget()), qPrintable(QString::number(i)));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_after);
        // And back the other way from the button after the column.
        QTest::keyClick(m_after, Qt::Key_Backtab);
        auto* last = qobject_cast<QPushButton*>(QApplication::focusWidget());
        QVERIFY(last);
        QCOMPARE(last->text(), QStringLiteral("Record %1").arg(count - 1));
        for (int i = count - 2; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            auto* b = qobject_cast<QPushButton*>(QApplication::focusWidget());
            QVERIFY2(b, qPrintable(QString::number(i)));
            QCOMPARE(b->text(), QStringLiteral("Record %1").arg(i));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), m_before);
    }

    void aRecordScrolledAwayGivesTheKeysBack() {
        open(1000, true);
        m_before->setFocus();
        QTest::keyClick(m_before, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != m_before);
        QScrollBar* bar = m_column->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QCoreApplication::processEvents();
        // The focused record is gone; the keys stay in the column, and the view where it was put.
        QVERIFY(!m_window->findChild<QWidget*>(QStringLiteral("record-0")));
        // Without this the focus would go to no widget or to one outside the column when the
        // button is deleted.
        QCOMPARE(QApplication::focusWidget(), m_column);
    }
};

// The moc output is included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(LazyColumnTest)
#include "test_lazy_column.moc"
