// The shared widgets: awaited dialogs, sheets and pages, snack bars, chips, the flow layout,
// the busy button and the bundled icons.

#include "support/async.h"
#include "support/fake_server.h"
#include "ui/chips.h"
#include "ui/flow_layout.h"
#include "ui/focus.h"
#include "ui/icons.h"
#include "ui/list_row.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/page_bar.h"
#include "ui/popup.h"
#include "ui/snack_bar.h"
#include "ui/spinner.h"
#include "ui/switch_row.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Turns a popup's answer into a task that support::run() can wait for. The answer is taken by
// value, so it lives in the coroutine's frame while the task is suspended. An empty optional means
// closed without an answer.
template <typename T>
QCoro::Task<std::optional<T>> awaitAnswer(ui::Answer<T> answer) {
    co_return co_await answer;
}

// The same for a yes or no question, where there is no empty result: closing without a choice
// comes out as false.
QCoro::Task<bool> awaitDecision(ui::Decision decision) {
    co_return co_await decision;
}

// A screen that asks a question and touches itself after the answer, as screens do.
class AskingScreen : public QWidget {
public:
    using QWidget::QWidget;

    // The results go out through pointers because the screen may be deleted during the wait and
    // its members with it. The two flags must therefore outlive the coroutine.
    QCoro::Task<void> ask(bool* finished, bool* sawItself) {
        // Made before the wait and kept in the coroutine's frame. It turns null when the screen is
        // deleted, while "this" would dangle unnoticed.
        QPointer<AskingScreen> self(this);
        // Named strings live in the frame until the coroutine ends, so they last through the whole
        // wait.
        const QString title = QStringLiteral("Remove sale?");
        const QString text = QStringLiteral("It cannot be undone.");
        const QString yes = QStringLiteral("Remove");
        const QString no = QStringLiteral("Keep");
        const bool answer = co_await ui::confirm(this, title, text, yes, no, true);
        *finished = true;
        // The flag above is set whether or not the screen is left; from here on the widget is
        // touched only if self is not null.
        if (self) {
            *sawItself = true;
            // Read back by tabInReadingOrderAndEnterPresses().
            self->setProperty("answer", answer);
        }
    }
};

// Gives null for no popup and for several, so a QVERIFY on the result proves that exactly one is
// open.
ui::Popup* onlyPopup(QWidget* w) {
    const auto popups = ui::Popup::openOn(w);
    return popups.size() == 1 ? popups.first() : nullptr;
}

// Finds a button by its exact text and skips hidden ones. With two of the same text the first in
// child order wins; with none the answer is null, which the caller has to check before clicking.
QPushButton* buttonWithText(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>()) {
        if (b->text() == text && b->isVisibleTo(root->window()))
            return b;
    }
    return nullptr;
}

}  // namespace

// Each case, and each row of its data, gets a fresh window from init(). Widgets made with that
// window as their parent need no delete of their own, as cleanup() takes them down with it.
class UiKitTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

private Q_SLOTS:
    void initTestCase() { ui::installTheme(); }

    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() {
        m_window.reset();
        // Runs what the deleted window left in the queue, so that it does not run in the middle of
        // the next case.
        QCoreApplication::processEvents();
    }

    void sheetAnswersTheTappedChoice() {
        const QStringList items{QStringLiteral("Cash"), QStringLiteral("Card"),
                                QStringLiteral("Mobile money")};
        auto task =
            awaitAnswer(ui::chooseFromList(m_window.get(), QStringLiteral("Pay by"), items, 0));
        // Looked for right after the call, with no events run between: the sheet has to open
        // before the first wait.
        ui::Popup* sheet = onlyPopup(m_window.get());
        QVERIFY(sheet);
        // The sheet sits at the foot of the window.
        QCOMPARE(sheet->panel()->geometry().bottom(), m_window->height() - 1);
        // Choices are numbered from 0, so this is "Mobile money", the third, and the answer is its
        // index, 2.
        auto* row = sheet->findChild<QPushButton*>(QStringLiteral("ui-choice-2"));
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton);
        // The task is moved into run(), which comes back with the value once the coroutine has
        // ended.
        const auto answer = support::run(std::move(task));
        QCOMPARE(answer, std::optional<int>(2));
        QVERIFY(ui::Popup::openOn(m_window.get()).isEmpty());
    }

    void closingWithoutAnAnswerAnswersNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("barrier tap") << QStringLiteral("barrier");
        QTest::newRow("escape") << QStringLiteral("escape");
    }

    void closingWithoutAnAnswerAnswersNothing() {
        QFETCH(QString, how);
        const QStringList items{QStringLiteral("Table 1"), QStringLiteral("Table 2")};
        auto task = awaitAnswer(ui::chooseFromList(m_window.get(), QStringLiteral("Table"), items));
        ui::Popup* sheet = onlyPopup(m_window.get());
        QVERIFY(sheet);
        if (how == QLatin1String("barrier")) {
            // The sheet is at the foot of the window, so a point near the top left corner hits the
            // barrier and not a choice.
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
        } else {
            // Sent to whatever has the focus, as a real key press would be, so the popup must hold
            // the keys or this does nothing to it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        // An empty optional and not 0, which would mean that "Table 1" was chosen.
        QCOMPARE(support::run(std::move(task)), std::optional<int>());
    }

    void barrierThatDoesNotDismissKeepsTheDialog() {
        // Built by hand instead of through confirm(), so that the barrier can be switched off
        // before it opens.
        auto* dialog = new ui::Dialog(m_window.get(), QStringLiteral("Cashier PIN"));
        dialog->setBarrierDismissible(false);
        // The QVariant is what this button answers with; answer<int>() below hands it out as a
        // plain 7.
        dialog->addButton(QStringLiteral("OK"), ui::ButtonRole::Filled, QVariant(7));
        dialog->open();
        auto task = awaitAnswer(dialog->answer<int>());
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Neither the click outside nor Escape may close it. If one did, the task would end with
        // an empty answer instead of 7.
        QVERIFY(dialog->isOpen());
        QTest::mouseClick(buttonWithText(dialog, QStringLiteral("OK")), Qt::LeftButton);
        QCOMPARE(support::run(std::move(task)), std::optional<int>(7));
    }

    void confirmAnswersYesOnlyForTheConfirmingButton_data() {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("expected");
        QTest::newRow("yes") << QStringLiteral("Delete") << true;
        QTest::newRow("no") << QStringLiteral("Cancel") << false;
        // The empty text stands for no button at all: the test then clicks beside the dialog.
        QTest::newRow("barrier") << QString() << false;
    }

    void confirmAnswersYesOnlyForTheConfirmingButton() {
        QFETCH(QString, press);
        QFETCH(bool, expected);
        auto task = awaitDecision(ui::confirm(m_window.get(), QStringLiteral("Delete?"),
                                              QStringLiteral("Sure?"), QStringLiteral("Delete"),
                                              QStringLiteral("Cancel")));
        ui::Popup* dialog = onlyPopup(m_window.get());
        QVERIFY(dialog);
        if (press.isEmpty()) {
            // A corner of the window, outside the dialog's panel.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        } else {
            QPushButton* b = buttonWithText(dialog, press);
            QVERIFY(b);
            QTest::mouseClick(b, Qt::LeftButton);
        }
        // A click on the barrier gives the same false as "Cancel", so a caller that deletes on
        // true does nothing when the question is dismissed.
        QCOMPARE(support::run(std::move(task)), expected);
    }

    void askTextAnswersTheTextAsTyped() {
        ui::TextQuestion q;
        q.title = QStringLiteral("Server");
        q.label = QStringLiteral("Address");
        q.text = QStringLiteral("https://a");
        q.confirmText = QStringLiteral("Save");
        q.cancelText = QStringLiteral("Cancel");
        auto task = awaitAnswer(ui::askText(m_window.get(), q));
        ui::Popup* dialog = onlyPopup(m_window.get());
        QVERIFY(dialog);
        auto* edit = dialog->findChild<QLineEdit*>();
        QVERIFY(edit);
        // The field has the focus as soon as the dialog is open, so typing works without a click.
        QCOMPARE(QApplication::focusWidget(), edit);
        QTest::keyClicks(edit, QStringLiteral("b/ "));
        // Tab stays inside the dialog.
        for (int i = 0; i < 4; ++i) {
            // Four presses are more than the field and the two buttons together, so the focus has
            // to come round inside the dialog instead of leaving at the last one.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
        }
        QTest::mouseClick(buttonWithText(dialog, QStringLiteral("Save")), Qt::LeftButton);
        // The trailing space must still be there: the text is answered as typed, and trimming it
        // is left to the caller.
        QCOMPARE(support::run(std::move(task)),
                 std::optional<QString>(QStringLiteral("https://ab/ ")));
    }

    void screenClosedWhileItsDialogIsOpen() {
        // A child of the window, so that the window lives on after the screen is deleted and can
        // be asked whether the popup has gone.
        auto* screen = new AskingScreen(m_window.get());
        screen->resize(m_window->size());
        screen->show();
        bool finished = false;
        bool sawItself = false;
        // The coroutine runs up to its first wait inside this call, so the dialog is already open
        // on the next line.
        auto task = screen->ask(&finished, &sawItself);
        QVERIFY(onlyPopup(m_window.get()));
        // Deletes the screen while its own coroutine waits. The coroutine's frame does not belong
        // to the screen, so it can still finish.
        delete screen;
        // The wait has to end although nobody answered; otherwise the coroutine would hang on for
        // good.
        support::run(std::move(task));
        QVERIFY(finished);
        // Shows that the QPointer in ask() was null and that nothing of the deleted screen was
        // touched.
        QVERIFY(!sawItself);
        // Retried, as the popup may go a little later, through the event loop.
        QTRY_VERIFY(ui::Popup::openOn(m_window.get()).isEmpty());
    }

    void windowClosedWhileADialogIsOpen() {
        // The asking screen is the window itself here, with no parent, so deleting it takes away
        // the very widget the popup was opened on.
        auto* window = new AskingScreen;
        window->resize(400, 300);
        window->show();
        bool finished = false;
        bool sawItself = false;
        auto task = window->ask(&finished, &sawItself);
        QVERIFY(onlyPopup(window));
        delete window;
        // As with a deleted screen, the waiting coroutine must be woken and come to its end.
        support::run(std::move(task));
        QVERIFY(finished);
        QVERIFY(!sawItself);
    }

    void navigatorPagesAnswerWhenPopped() {
        auto* nav = new ui::Navigator(m_window.get());
        nav->resize(m_window->size());
        nav->show();
        auto* home = new QLabel(QStringLiteral("home"));
        nav->setHome(home);
        auto* page = new QLabel(QStringLiteral("form"));
        // The type given to push() is the one the page answers with; the QVariant passed to pop()
        // has to hold it.
        auto answer = awaitAnswer(nav->push<bool>(page));
        QCOMPARE(nav->top(), page);
        // A page can find its navigator from itself, without being handed a pointer to it.
        QCOMPARE(ui::Navigator::of(page), nav);
        // Answers the push() of the page on top and uncovers the one below.
        nav->pop(QVariant(true));
        QCOMPARE(support::run(std::move(answer)), std::optional<bool>(true));
        QCOMPARE(nav->top(), home);

        // Popping to the first page answers nothing to each page above it.
        auto first = awaitAnswer(nav->push<bool>(new QLabel));
        auto second = awaitAnswer(nav->push<bool>(new QLabel));
        // The home counts as well: the home and two pages make 3.
        QCOMPARE(nav->depth(), 3);
        nav->popToFirst();
        QCOMPARE(nav->depth(), 1);
        // Both waits end, each with an empty optional and not with false, so a caller can tell a
        // page closed this way from one that answered.
        QCOMPARE(support::run(std::move(first)), std::optional<bool>());
        QCOMPARE(support::run(std::move(second)), std::optional<bool>());
        nav->pop(QVariant(true));  // the home stays
        QCOMPARE(nav->top(), home);

        // A page's dialog goes with the page.
        auto* withDialog = new QWidget;
        auto pageAnswer = awaitAnswer(nav->push<int>(withDialog));
        // Asked from inside the page, so two waits are now open at once: one for the page and one
        // for its dialog.
        auto dialogAnswer =
            awaitDecision(ui::confirm(withDialog, QStringLiteral("Leave?"), {},
                                      QStringLiteral("Leave"), QStringLiteral("Stay")));
        // One pop ends both waits: the page answers 3, and the dialog answers false as if it had
        // been dismissed.
        nav->pop(QVariant(3));
        QCOMPARE(support::run(std::move(pageAnswer)), std::optional<int>(3));
        QCOMPARE(support::run(std::move(dialogAnswer)), false);
        // The popup is looked for on the window, because the page it was asked from is no longer
        // shown.
        QTRY_VERIFY(ui::Popup::openOn(m_window.get()).isEmpty());
    }

    void aNewSnackBarReplacesTheShownOne() {
        ui::SnackOptions floating;
        floating.floating = true;
        ui::showSnack(m_window.get(), QStringLiteral("Printer saved"), floating);
        QCOMPARE(ui::SnackBar::current(m_window.get())->text(), QStringLiteral("Printer saved"));
        // A floating bar stands off the window's edge; the plain one below starts right at 0 and
        // touches the foot.
        QVERIFY(ui::SnackBar::current(m_window.get())->geometry().left() > 0);

        ui::SnackOptions plain;
        plain.error = true;
        // Short, so that the wait at the end of the case sees the bar leave by itself.
        plain.durationMs = 50;
        ui::showSnack(m_window.get(), QStringLiteral("Printing failed"), plain);
        // Fetched again, since the bar shown before has been replaced and a pointer to it may no
        // longer hold.
        ui::SnackBar* shown = ui::SnackBar::current(m_window.get());
        QCOMPARE(shown->text(), QStringLiteral("Printing failed"));
        QVERIFY(shown->isError());
        QCOMPARE(shown->geometry().left(), 0);
        QCOMPARE(shown->geometry().bottom(), m_window->height() - 1);
        // Counts all the bars under the window, so the replaced one must be deleted too and not
        // just hidden.
        QTRY_COMPARE(m_window->findChildren<ui::SnackBar*>().size(), 0);
    }

    void flowLayoutWrapsAtTheWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("rows");
        // Five 100 px chips, 10 px apart.
        QTest::newRow("all on one line") << 540 << 1;
        // Five chips and four gaps take 5 * 100 + 4 * 10 = 540 pixels, which just fits one line.
        // At 539 the fifth chip moves to a second line.
        QTest::newRow("one short") << 539 << 2;
        // Two chips and one gap take exactly 210, so the lines hold two, two and one.
        QTest::newRow("two a line") << 210 << 3;
        // A chip wider than the line still gets a line of its own: five lines, with no empty one
        // before the first chip.
        QTest::newRow("narrower than a chip") << 50 << 5;
    }

    void flowLayoutWrapsAtTheWidth() {
        QFETCH(int, width);
        QFETCH(int, rows);
        QWidget host;
        // 10 pixels lie between chips on a line and 6 between lines.
        auto* flow = new ui::FlowLayout(&host, 10, 6);
        for (int i = 0; i < 5; ++i) {
            auto* w = new QWidget(&host);
            w->setFixedSize(100, 30);
            flow->addWidget(w);
        }
        // Three lines give 3 * 30 + 2 * 6 = 102. The height comes from the width alone, so the
        // host need not be shown.
        QCOMPARE(flow->heightForWidth(width), rows * 30 + (rows - 1) * 6);
    }

    void chipsAndSegmentsSelectOne() {
        auto* segments = new ui::SegmentedButton(m_window.get());
        segments->addSegment(QStringLiteral("Wi-Fi"), QStringLiteral("wifi"));
        segments->addSegment(QStringLiteral("Bluetooth"), QStringLiteral("bluetooth"));
        segments->setSelected(QStringLiteral("wifi"));
        segments->show();
        // Set up after the first choice was made by the program, so the single signal counted
        // below is the click's.
        QSignalSpy changed(segments, &ui::SegmentedButton::changed);
        QTest::mouseClick(segments->segment(QStringLiteral("bluetooth")), Qt::LeftButton);
        QCOMPARE(segments->selected().toString(), QStringLiteral("bluetooth"));
        // Choosing one segment must release the other.
        QVERIFY(!segments->segment(QStringLiteral("wifi"))->isChecked());
        QCOMPARE(changed.size(), 1);

        // The group is a local while its chips belong to the window, so the group is gone before
        // cleanup() deletes them.
        ui::ChipGroup group;
        auto* all = new ui::ChoiceChip(QStringLiteral("All"), m_window.get());
        auto* open = new ui::ChoiceChip(QStringLiteral("Open"), m_window.get());
        group.add(all, QStringLiteral("all"));
        group.add(open, QStringLiteral("open"));
        group.select(QStringLiteral("all"));
        all->show();
        open->show();
        // The group has to release "All" by itself; the test does not touch that chip again.
        QTest::mouseClick(open, Qt::LeftButton);
        QCOMPARE(group.selected().toString(), QStringLiteral("open"));
        QVERIFY(!all->isChecked());

        auto* filter = new ui::FilterChip(QStringLiteral("Low stock"), m_window.get());
        filter->show();
        // The icon marks the chosen state: there is none before the click and one after it.
        QVERIFY(filter->icon().isNull());
        QTest::mouseClick(filter, Qt::LeftButton);
        QVERIFY(filter->isChecked());
        QVERIFY(!filter->icon().isNull());
    }

    void busyButtonHidesItsLabelAndRefusesClicks() {
        auto* button = new ui::BusyButton(QStringLiteral("Sign in"), m_window.get());
        ui::setRole(button, ui::ButtonRole::Filled);
        button->show();
        QVERIFY(button->sizeHint().height() >= ui::kButtonMinHeight);
        QSignalSpy clicked(button, &QPushButton::clicked);
        button->setBusy(true);
        // The label is emptied while busy, so the button has to keep it elsewhere to show "Sign
        // in" again afterwards.
        QVERIFY(button->text().isEmpty());
        QVERIFY(button->spinner()->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        // The click is dropped, not stored up: once the button is free, the count goes to 1 with
        // the next click and not to 2.
        QCOMPARE(clicked.size(), 0);
        button->setBusy(false);
        QCOMPARE(button->text(), QStringLiteral("Sign in"));
        QVERIFY(!button->spinner()->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
    }

    // A busy button that had the focus keeps it from the other controls while busy and takes
    // it back after; with a field named, the field gets it; moved on meanwhile, it stays.
    void busyButtonGivesTheFocusBack_data() {
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("movedOn");
        QTest::addColumn<QString>("after");
        // The last column is the object name of the widget that should have the keys in the end.
        QTest::newRow("back to itself") << false << false << "busy";
        QTest::newRow("to the named field") << true << false << "field";
        QTest::newRow("moved on meanwhile") << false << true << "other";
    }
    void busyButtonGivesTheFocusBack() {
        QFETCH(bool, named);
        QFETCH(bool, movedOn);
        QFETCH(QString, after);
        auto* field = new QLineEdit(m_window.get());
        field->setObjectName(QStringLiteral("field"));
        auto* busy = new ui::BusyButton(QStringLiteral("Save"), m_window.get());
        busy->setObjectName(QStringLiteral("busy"));
        // No layout here, so the controls are moved apart by hand.
        busy->move(0, 60);
        auto* other = new QPushButton(QStringLiteral("Other"), m_window.get());
        other->setObjectName(QStringLiteral("other"));
        other->move(0, 120);
        for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(busy),
                           static_cast<QWidget*>(other)})
            w->show();
        // Widgets get the focus only in an active window, so the checks below would fail without
        // this wait.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        if (named)
            busy->setFocusAfterBusy(field);
        busy->setFocus(Qt::TabFocusReason);
        busy->setBusy(true);
        QVERIFY(!busy->isEnabled());
        // Qt moves the focus on to another widget when the one that has it is disabled. Here that
        // could be "Other", and a Space meant for the busy button would press it.
        QVERIFY(QApplication::focusWidget() != other);
        QSignalSpy otherClicked(other, &QPushButton::clicked);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(otherClicked.size(), 0);
        if (movedOn)
            other->setFocus(Qt::TabFocusReason);
        busy->setBusy(false);
        // The focus goes to the named field if there is one and otherwise to the button, unless
        // the keys have been moved elsewhere in the meantime.
        QCOMPARE(QApplication::focusWidget()->objectName(), after);
    }

    // Tab goes in reading order, a panel's controls together, and round; in an open popup it
    // stays in the popup. Enter presses the focused button, Space too, a chip toggles.
    void tabInReadingOrderAndEnterPresses() {
        // Built out of order on purpose: a side panel on the right made first.
        auto* side = new QWidget(m_window.get());
        auto* sideLayout = new QVBoxLayout(side);
        auto* main = new QWidget(m_window.get());
        auto* mainLayout = new QVBoxLayout(main);
        // The row puts main on the left, although side was made first. Qt's own Tab order follows
        // creation and would begin with the side panel.
        auto* row = new QHBoxLayout(m_window.get());
        row->addWidget(main);
        row->addWidget(side);
        // The name serves as both the text and the object name, and the order of the calls is the
        // order from top to bottom.
        const auto make = [](const char* name, QWidget* parent, QVBoxLayout* layout) {
            auto* b = new QPushButton(QString::fromLatin1(name), parent);
            b->setObjectName(QString::fromLatin1(name));
            layout->addWidget(b);
            return b;
        };
        make("side1", side, sideLayout);
        make("side2", side, sideLayout);
        // Made before the field but laid out under it, so creation order and reading order differ
        // inside a panel as well.
        auto* chip = new ui::FilterChip(QStringLiteral("Low stock"), main);
        chip->setObjectName(QStringLiteral("chip"));
        auto* field = new QLineEdit(main);
        field->setObjectName(QStringLiteral("field"));
        mainLayout->addWidget(field);
        mainLayout->addWidget(chip);
        QPushButton* save = make("save", main, mainLayout);
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTRY_VERIFY(save->isVisible() && field->isVisible());
        field->setFocus(Qt::TabFocusReason);
        QStringList visited;
        // Five presses from the field visit the four other controls and come round to the field
        // again.
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, (QStringList{"chip", "save", "side1", "side2", "field"}));
        // Backwards from the first control goes round to the last, side2.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("side2"));

        QSignalSpy saved(save, &QPushButton::clicked);
        // The keys come by the mouse this time; Tab has to go on from there just the same.
        field->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), chip);
        QTest::keyClick(chip, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), save);
        QTest::keyClick(save, Qt::Key_Return);
        QTest::keyClick(save, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(save, Qt::Key_Space);
        // Return, the keypad's Enter and Space give one click each, three in all.
        QCOMPARE(saved.size(), 3);
        QTest::keyClick(save, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), chip);
        // Return toggles a chip, where plain Qt buttons outside a dialog are pressed by Space.
        QTest::keyClick(chip, Qt::Key_Return);
        QVERIFY(chip->isChecked());

        bool finished = false;
        bool sawItself = false;
        auto* screen = new AskingScreen(main);
        // The task is not kept; the finished flag tells when the coroutine has come to its end.
        // The flags are locals, so the case has to wait for that before it returns.
        screen->ask(&finished, &sawItself);
        ui::Popup* popup = onlyPopup(m_window.get());
        QVERIFY(popup);
        QPushButton* keep = buttonWithText(popup, QStringLiteral("Keep"));
        QPushButton* remove = buttonWithText(popup, QStringLiteral("Remove"));
        // A question without a field opens on no button: Return there answers nothing.
        QCOMPARE(QApplication::focusWidget(), popup);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Return with no button focused must leave the question open, or a stray Return would
        // answer it.
        QVERIFY(popup->isOpen());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), keep);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), remove);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // From the last button Tab comes round to the first, past the popup itself.
        QCOMPARE(QApplication::focusWidget(), keep);
        // One more Tab leads to "Remove", so the Return after it confirms.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(finished);
        // Set by ask() after its wait, which shows that the answer reached the screen.
        QCOMPARE(screen->property("answer").toBool(), true);
    }

    // A click on a button, chip, row or switch leaves the keys in the field (a scanner's
    // Return must not press it); Tab still reaches it, and Return and Space press it then.
    // Given the keys by the program instead, Return and Space press nothing.
    void controlsTakeTheKeysByTabOnly_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("key");
        // Each kind of control is tried with both keys, which makes ten rows.
        for (const char* kind : {"push button", "tool button", "chip", "row", "switch"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, Return").arg(QLatin1String(kind))))
                << QString::fromLatin1(kind) << QStringLiteral("return");
            QTest::newRow(qPrintable(QStringLiteral("%1, Space").arg(QLatin1String(kind))))
                << QString::fromLatin1(kind) << QStringLiteral("space");
        }
    }
    void controlsTakeTheKeysByTabOnly() {
        QFETCH(QString, kind);
        QFETCH(QString, key);
        auto* column = new QVBoxLayout(m_window.get());
        auto* field = new QLineEdit(m_window.get());
        field->setObjectName(QStringLiteral("field"));
        column->addWidget(field);
        QWidget* control = nullptr;
        // Each branch below counts its control's clicked signal here, so the checks after them are
        // the same for all kinds.
        int presses = 0;
        if (kind == QLatin1String("push button")) {
            auto* b = new QPushButton(QStringLiteral("Discount"), m_window.get());
            connect(b, &QPushButton::clicked, this, [&presses] { ++presses; });
            control = b;
        } else if (kind == QLatin1String("tool button")) {
            auto* b = new QToolButton(m_window.get());
            b->setText(QStringLiteral("Settings"));
            connect(b, &QToolButton::clicked, this, [&presses] { ++presses; });
            control = b;
        } else if (kind == QLatin1String("chip")) {
            auto* b = new ui::FilterChip(QStringLiteral("Low stock"), m_window.get());
            connect(b, &QPushButton::clicked, this, [&presses] { ++presses; });
            control = b;
        } else if (kind == QLatin1String("row")) {
            auto* r = new ui::ListRow(m_window.get());
            r->setTitle(QStringLiteral("Ama Owusu"));
            r->setMinimumHeight(48);
            connect(r, &ui::ListRow::clicked, this, [&presses] { ++presses; });
            control = r;
        } else {
            auto* s = new ui::Switch(m_window.get());
            connect(s, &QAbstractButton::clicked, this, [&presses] { ++presses; });
            control = s;
        }
        control->setObjectName(QStringLiteral("control"));
        column->addWidget(control);
        // The stretch takes the spare height, so the control keeps its own.
        column->addStretch(1);
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTRY_VERIFY(control->isVisible());
        field->setFocus(Qt::MouseFocusReason);

        // Near the left edge and at half height, so the point lies on the control however wide the
        // layout makes it.
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(8, control->height() / 2));
        // The click does its work, yet the focus stays in the field.
        QCOMPARE(presses, 1);
        QCOMPARE(QApplication::focusWidget(), field);
        // The scanner's code and Return go into the field.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("4006"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(field->text(), QStringLiteral("4006"));
        // The Return that ends the scan went to the field, so the count is still 1.
        QCOMPARE(presses, 1);

        const Qt::Key press = key == QLatin1String("space") ? Qt::Key_Space : Qt::Key_Return;
        // The focus is set by the program and not by Tab; the key that follows must leave the
        // count at 1.
        control->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(control, press);
        QCOMPARE(presses, 1);

        // The same control and key again, but now reached by Tab, and the count goes up to 2. The
        // way the focus came is the only difference.
        field->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), control);
        QTest::keyClick(control, press);
        QCOMPARE(presses, 2);
    }

    // A dialog opens on its first field in reading order, whatever order it was built in.
    // Closing it gives the keys back where they were, or to the focus home of the screen that
    // opened it; while it is open, no widget behind it gets them.
    void dialogsOpenOnTheirFirstFieldAndGiveTheKeysHome() {
        auto* screen = new QWidget(m_window.get());
        screen->resize(m_window->size());
        auto* column = new QVBoxLayout(screen);
        auto* search = new QLineEdit(screen);
        search->setObjectName(QStringLiteral("search"));
        auto* other = new QLineEdit(screen);
        other->setObjectName(QStringLiteral("other"));
        auto* discount = new QPushButton(QStringLiteral("Discount"), screen);
        column->addWidget(search);
        column->addWidget(other);
        column->addWidget(discount);
        screen->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTRY_VERIFY(discount->isVisible());
        ui::setFocusHome(screen, search);
        // The home is set on the screen and found from a button inside it, so a popup can be
        // opened from any control there.
        QCOMPARE(ui::focusHomeOf(discount), search);

        // Opened from the button, not from the screen: on closing, the home is looked up from
        // here.
        auto* dialog = new ui::Dialog(discount, QStringLiteral("Sender"));
        auto* row = new QHBoxLayout;
        // The right-hand field is made first.
        auto* phone = new QLineEdit(dialog->panel());
        phone->setObjectName(QStringLiteral("phone"));
        auto* name = new QLineEdit(dialog->panel());
        name->setObjectName(QStringLiteral("name"));
        // The name comes first in the row although it was made second, so it is the first field in
        // reading order.
        row->addWidget(name);
        row->addWidget(phone);
        dialog->content()->addLayout(row);
        // With std::nullopt the button closes the dialog without an answer.
        dialog->addButton(QStringLiteral("Cancel"), ui::ButtonRole::Text, std::nullopt);
        // The keys are in "other" when the dialog opens, yet closing it gives them to "search": a
        // home goes before the last place.
        other->setFocus(Qt::MouseFocusReason);
        dialog->open();
        QCOMPARE(QApplication::focusWidget(), name);
        // Something behind asks for the keys: the dialog keeps them.
        search->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), name);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Kofi"));
        QCOMPARE(name->text(), QStringLiteral("Kofi"));
        // Nothing typed while the dialog was open may reach the field behind it.
        QCOMPARE(search->text(), QString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(ui::Popup::openOn(m_window.get()).isEmpty());
        QCOMPARE(QApplication::focusWidget(), search);

        // Without a home the keys go back where they were.
        ui::setFocusHome(screen, nullptr);
        other->setFocus(Qt::MouseFocusReason);
        auto answer = awaitDecision(ui::confirm(discount, QStringLiteral("Discard Sale 2?"), {},
                                                QStringLiteral("Discard"), QStringLiteral("Keep")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(support::run(std::move(answer)), false);
        // With no home set, the field that had the keys before the question gets them back.
        QCOMPARE(QApplication::focusWidget(), other);
    }

    // A pushed page opens on its first field, or on itself when it has none (the back button
    // is no place for a scan's Return); Escape and Alt+Left go back like the back button. The
    // page under it gets the keys back at its home.
    void pagesOpenOnTheirFirstFieldAndGoBackByKey_data() {
        QTest::addColumn<bool>("withField");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("field, Escape") << true << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("field, Alt+Left") << true << int(Qt::Key_Left) << int(Qt::AltModifier);
        QTest::newRow("no field, Escape") << false << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("no field, Alt+Left") << false << int(Qt::Key_Left) << int(Qt::AltModifier);
    }
    void pagesOpenOnTheirFirstFieldAndGoBackByKey() {
        QFETCH(bool, withField);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        auto* nav = new ui::Navigator(m_window.get());
        nav->resize(m_window->size());
        nav->show();
        auto* home = new QWidget;
        auto* homeColumn = new QVBoxLayout(home);
        auto* search = new QLineEdit(home);
        search->setObjectName(QStringLiteral("search"));
        homeColumn->addWidget(search);
        nav->setHome(home);
        // Without a home the keys would have to go back to where they were, and nothing on this
        // page has had them yet.
        ui::setFocusHome(home, search);
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        auto* bar = new ui::PageBar(QStringLiteral("Parcels"), page);
        column->addWidget(bar);
        int backs = 0;
        // Counts presses of the back button. Nothing in this case pops the page itself, so the
        // keys have to work through that button.
        connect(bar->backButton(), &QToolButton::clicked, this, [&backs] { ++backs; });
        QLineEdit* field = nullptr;
        if (withField) {
            field = new QLineEdit(page);
            field->setObjectName(QStringLiteral("pageField"));
            column->addWidget(field);
        }
        column->addStretch(1);
        auto answer = awaitAnswer(nav->push<bool>(page));
        // The focus is checked only once the page is showing.
        QTRY_VERIFY(bar->isVisible());
        if (withField)
            QCOMPARE(QApplication::focusWidget(), field);
        else
            QCOMPARE(QApplication::focusWidget(), page);
        // A scan's Return on the page leaves nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Return must not act as the back button, whether or not the page has a field.
        QCOMPARE(nav->top(), page);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        Qt::KeyboardModifiers(modifiers));
        // One key press makes one press of the back button, not two.
        QCOMPARE(backs, 1);
        // Going back gives no value, so the answer is an empty optional.
        QCOMPARE(support::run(std::move(answer)), std::optional<bool>());
        QCOMPARE(nav->top(), home);
        QCOMPARE(QApplication::focusWidget(), search);
    }

    // The theme's looks stay on the application's own widgets: a plug-in's dialog on the
    // same window keeps the platform's look, and gets no focus ring either.
    void themeAndRingStayOnTheApplicationsWidgets() {
        // As in the program: the host's window holds the themed root view, and a plug-in's
        // dialog has the host's window as its parent.
        QWidget host;
        host.resize(600, 400);
        // The theme goes on this child and not on the host, so widgets beside it under the host
        // stay outside the theme.
        auto* root = new QWidget(&host);
        root->setGeometry(0, 0, 600, 400);
        ui::applyTheme(root);
        auto* ours = new QPushButton(QStringLiteral("Ours"), root);
        ours->move(50, 50);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        // A style sheet on the application would reach the plug-in's dialogs too.
        QVERIFY(qApp->styleSheet().isEmpty());
        // The theme's minimum height shows that it does apply below root.
        QVERIFY(ours->sizeHint().height() >= ui::kButtonMinHeight);
        ui::giveFocusBack(ours, true);
        ui::FocusRing* ring = ui::focusRingOf(ours);
        QVERIFY(ring);
        QCOMPARE(ring->target(), ours);
        QVERIFY(ring->isVisible());
        // The button's place in the host's coordinates. As root lies at 0, 0, they are the same in
        // both.
        const QRect around(ours->mapTo(&host, QPoint(0, 0)), ours->size());
        // The ring must go round the button with at least the gap free on each side, so it does
        // not cover the button's edge.
        QVERIFY(ring->geometry().contains(around.adjusted(-ui::kFocusRingGap, -ui::kFocusRingGap,
                                                          ui::kFocusRingGap, ui::kFocusRingGap)));

        // The parent is the host, so the dialog is not below the themed root.
        auto* dialog = new QDialog(&host);
        auto* theirs = new QPushButton(QStringLiteral("Cancel"), dialog);
        dialog->show();
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTRY_COMPARE(QApplication::activeWindow(), dialog);
        // Tab is the reason that brings up a ring on the application's own controls, so its
        // absence here means something.
        theirs->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), theirs);
        QVERIFY(theirs->sizeHint().height() < ui::kButtonMinHeight);
        // Qt gives a widget reached by a style sheet a style of this class. The class is private
        // to Qt, so it is compared by name.
        QVERIFY(QString::fromLatin1(theirs->style()->metaObject()->className()) !=
                QLatin1String("QStyleSheetStyle"));
        // Either there is no ring for this button, or it is hidden.
        QVERIFY(!ui::focusRingOf(theirs) || !ui::focusRingOf(theirs)->isVisible());
        // The ring round the application's button must go as well, now that the keys are in
        // another window.
        QVERIFY(!ring->isVisible());
        // Enter in the dialog is the dialog's own business: it presses no tool button there.
        auto* tool = new QToolButton(dialog);
        tool->setFocusPolicy(Qt::StrongFocus);
        tool->show();
        tool->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), tool);
        QSignalSpy clicked(tool, &QToolButton::clicked);
        QTest::keyClick(tool, Qt::Key_Return);
        QCOMPARE(clicked.size(), 0);
        delete dialog;
    }

    void networkImagesShareOneFetch() {
        support::FakeServer server;
        // Drawn here in memory, so the case needs no picture file; its size is checked after the
        // fetch.
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        server.on("/p.png", support::HttpReply::text(200, png.toStdString(), "image/png"));
        // The reply has status 200 and an image type, so the failure has to come from reading the
        // bytes and not from the request.
        server.on("/broken.png", support::HttpReply::text(200, "not a picture", "image/png"));
        // The cache is shared by all the images, so it is emptied first, or an earlier fetch could
        // hide a request.
        ui::NetworkImage::clearCache();
        // The counter runs on, so the checks below use the difference from here.
        const int before = ui::NetworkImage::fetchCount();
        const QString url = server.url() + QStringLiteral("/p.png");

        // Two at once: one request, both painted.
        ui::NetworkImage a(m_window.get());
        ui::NetworkImage b(m_window.get());
        QSignalSpy aReady(&a, &ui::NetworkImage::ready);
        QSignalSpy bReady(&b, &ui::NetworkImage::ready);
        // Both are set before any events run, so the second asks while the first request is still
        // under way.
        a.setUrl(url);
        b.setUrl(url);
        QVERIFY(aReady.wait(5000));
        // The second signal may come with the first or just after it, so the count is retried
        // instead of waiting for a new signal.
        QTRY_COMPARE(bReady.size(), 1);
        QCOMPARE(a.image().size(), QSize(40, 20));
        // Later: from the cache.
        ui::NetworkImage c(m_window.get());
        c.setUrl(url);
        // Ready straight after setUrl(), with no events run: the picture came from the cache.
        QCOMPARE(c.state(), ui::NetworkImage::State::Ready);
        QCOMPARE(server.count("/p.png"), 1);
        // The server saw one request, and the images' own counter agrees.
        QCOMPARE(ui::NetworkImage::fetchCount() - before, 1);

        ui::NetworkImage broken(m_window.get());
        QSignalSpy failed(&broken, &ui::NetworkImage::failed);
        broken.setUrl(server.url() + QStringLiteral("/broken.png"));
        QVERIFY(failed.wait(5000));
        QCOMPARE(broken.state(), ui::NetworkImage::State::Failed);

        // Only web addresses are fetched.
        ui::NetworkImage local(m_window.get());
        local.setUrl(QStringLiteral("file:///etc/hostname"));
        // Refused at once, without a wait for a signal.
        QCOMPARE(local.state(), ui::NetworkImage::State::Failed);
        // The two fetches are /p.png and /broken.png; the file address added none.
        QCOMPARE(ui::NetworkImage::fetchCount() - before, 2);
    }

    void bundledIconsPaint() {
        for (const char* name : {"fingerprint", "eye", "eye-off", "phone", "at", "cart"}) {
            QVERIFY2(ui::hasIcon(QString::fromLatin1(name)), name);
            const QImage img = ui::iconPixmap(QString::fromLatin1(name), 24, ui::kBrand).toImage();
            int painted = 0;
            // Counts the pixels that are more than half opaque. A missing or empty drawing leaves
            // next to none, so more than 20 shows that something was painted.
            for (int y = 0; y < img.height(); ++y) {
                for (int x = 0; x < img.width(); ++x)
                    painted += qAlpha(img.pixel(x, y)) > 128;
            }
            // The message names the icon, since the loop goes through several.
            QVERIFY2(painted > 20, name);
        }
    }

    // A button squeezed narrower than its padding asks its icon for a size with no pixels:
    // the icon gives an empty picture and no painter is begun on it (which would fail and
    // warn). A size of a pixel or more is drawn as before.
    void iconAtAnEmptySize_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<bool>("drawn");
        // A width below zero can come from taking the padding off a button that is too narrow.
        QTest::newRow("negative width") << QSize(-1, 14) << 1.0 << false;
        QTest::newRow("no height") << QSize(14, 0) << 1.0 << false;
        QTest::newRow("nothing") << QSize(0, 0) << 1.5 << false;
        QTest::newRow("one pixel") << QSize(1, 1) << 1.0 << true;
        QTest::newRow("scaled") << QSize(14, 14) << 1.5 << true;
    }
    void iconAtAnEmptySize() {
        QFETCH(QSize, size);
        QFETCH(qreal, scale);
        QFETCH(bool, drawn);
        // Makes a warning that mentions QPainter fail the case, even when the picture comes out
        // right. It has to be set before the icon is asked for.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QPainter")));
        const QPixmap pm =
            ui::icon(QStringLiteral("close"), ui::kText).pixmap(size, scale, QIcon::Normal);
        // A null pixmap is the proper answer to a size with no pixels.
        QCOMPARE(!pm.isNull(), drawn);
        // Drawn at least as large as asked (the icon may round the scale up).
        if (drawn)
            QVERIFY(pm.width() >= size.width() && pm.height() >= size.height());
    }
};

// Makes the QApplication that these widgets need and runs the private slots as cases. The moc
// output follows because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(UiKitTest)
#include "test_ui_kit.moc"
