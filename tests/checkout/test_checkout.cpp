// Checkout as the cashier drives it: the payment sheet (tenders, quick cash, change, credit,
// payment links), the sale and receipt records it stores in the outbox, the payment-request
// dialog against the fake server, and the receipt dialog's printing, sharing and WhatsApp
// text.

#include "checkout_fixture.h"
#include "core/clock.h"
#include "core/money.h"
#include "core/receipts/printer.h"
#include "screens/manage/manage_people.h"
#include "screens/tools/tools_common.h"
#include "support/fit_checks.h"
#include "support/loopback_address.h"
#include "support/quiet.h"
#include "ui/spinner.h"
#include "ui/text_field.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>

using namespace checkout_test;

namespace {

// The printer tests store this one address as the printer_host setting and also listen on it with
// PrinterListener, so what the till prints comes back to the test.
const QString kPrinterHost = support::ownLoopback(51);
// ESC p is the ESC/POS pulse that opens a cash drawer. The length 5 is given outright, and the hex
// escape ends before "p" because "p" is no hex digit. The tests search the received data for this
// run of bytes, so it may stand anywhere in the print job.
const QByteArray kDrawerKick = QByteArray("\x1bp\x30\x33\x30", 5);

// The key must be there and hold a string: get<std::string>() throws on a value of another type.
QString text(const Json& j, const char* key) {
    return QString::fromStdString(j[key].get<std::string>());
}

// The body and receipt columns hold JSON as text inside the row, so the text is taken out and
// parsed again before single fields can be checked.
Json stored(const Json& row, const char* column) {
    return Json::parse(row[column].get<std::string>());
}

// Types into the amount input over what it holds, then presses Add.
void addAmount(Till& till, const QString& amount) {
    // The sheet fills this input with the amount left to pay, such as 37.50 for an untouched sale.
    // Selecting and deleting it first keeps the typed digits from being appended to that. The keys
    // go through the input's own key handling, as a cashier's would.
    auto* edit = till.find<QLineEdit>("amount");
    // A QVERIFY inside a helper returns from the helper alone. The test is marked as failed, but
    // the calling test function runs on after addAmount.
    QVERIFY(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, amount);
    QVERIFY(till.click("add"));
}

// Whether the shown widget of that name is what a tap on its middle reaches: no sheet or
// dialog lies over it.
bool onTop(Till& till, const char* name) {
    QWidget* w = till.find<QWidget>(name);
    if (!w)
        return false;
    // childAt wants a point in the window's coordinates and returns the innermost visible child
    // there. That may be a label inside the wanted widget, hence the isAncestorOf test. A sheet
    // lying above gives a widget outside this tree and so false.
    QWidget* hit = till.window->childAt(w->mapTo(till.window.get(), w->rect().center()));
    return hit && (hit == w || w->isAncestorOf(hit));
}

// A label that is not shown gives a null QString, which compares equal to an empty one. Comparing
// "error" with QString() therefore accepts both an absent message and an empty label.
QString labelText(Till& till, const char* name) {
    auto* l = till.find<QLabel>(name);
    return l ? l->text() : QString();
}

}  // namespace

// Drives the payment sheet, the payment-request dialog and the receipt dialog by clicks and keys,
// then checks the labels, the rows in the outbox and the calls recorded by the fake server,
// printer, share sheet and launcher. Qt Test runs init() and cleanup() around every data row, so
// each row starts with a new Till. Tests of the sheet go through open() and read the outcome from
// m_run; tests of a single dialog use driveRequest or driveReceipt with a local result instead.
class CheckoutTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Till> m_till;
    // drivePay gets the address of this object and reports into it after open() has returned, so
    // it has to be a member and not a local. queued counts the reports of a stored sale. answer
    // stays empty until the payment's task ends, then holds true for a completed sale or false
    // when the sheet went away.
    PayRun m_run;

    // Valid from init() to cleanup(). requestNeedsGhana puts another Till in place, so a reference
    // kept across that swap would dangle.
    Till& till() { return *m_till; }

    // Opens the sheet on sale and waits until it shows.
    bool open(SaleInput sale) {
        // Starts from an empty answer and a zero count. An answer left from an earlier payment
        // would end the wait in completeAndClose() at once. Whatever a test puts into m_run before
        // this call is lost, alsoOnQueued included.
        m_run = PayRun();
        drivePay(till().window.get(), std::move(sale), &m_run);
        return QTest::qWaitFor([this] { return till().sheet() && till().sheet()->isVisible(); });
    }

    // Completes the sale and closes its receipt dialog with "New sale".
    bool completeAndClose() {
        // Returns false at the first step that fails, so callers wrap it in QVERIFY. The steps
        // need this order: the receipt dialog must be up before its "done" button can be clicked,
        // and the answer arrives after that click.
        if (!till().click("complete"))
            return false;
        // A completed sale may first wait for its invoice number, up to the 1500 ms set in init(),
        // before the receipt shows. The 8000 ms give more room than the 5000 ms that qWaitFor
        // takes by default.
        if (!QTest::qWaitFor([this] { return till().receipt() != nullptr; }, 8000))
            return false;
        if (!till().click("done"))
            return false;
        return QTest::qWaitFor([this] { return m_run.answer.has_value(); });
    }

private Q_SLOTS:
    // Runs once before the first test. Theme, poll interval and close pause belong to the whole
    // process and not to a Till, so they outlive the single tests.
    void initTestCase() {
        ui::installTheme();
        RequestPaymentDialog::kPollInterval = std::chrono::milliseconds(60);
        ReceiptPrinter::kClosePause = std::chrono::milliseconds(10);
    }

    // The poll interval is static and several tests raise it to 100000 ms. Such a test puts it
    // back on its last lines, which a failed check skips, so it is set again here before the next
    // row runs.
    void init() {
        RequestPaymentDialog::kPollInterval = std::chrono::milliseconds(60);
        m_till = std::make_unique<Till>();
        Session::Timings fast;
        // A sale made online holds its receipt back for at most 1500 ms while it looks for the
        // invoice number every 20 ms. Tests that need a busy sheet live off this wait, so a much
        // shorter one would leave them no time to act.
        fast.invoiceWaitMs = 1500;
        fast.invoicePollMs = 20;
        Session::I().setTimings(fast);
    }

    // Qt Test calls this after a failed row too. Destroying the Till takes its window and dialogs
    // along, and resetting the clock undoes the fixed time of outboxHoldsTheExactRecords, which
    // later tests would otherwise inherit.
    void cleanup() {
        m_till.reset();
        Clock::reset();
    }

    // ---- Quick cash ----

    void quickCashAmounts_data() {
        QTest::addColumn<double>("total");
        QTest::addColumn<QList<double>>("chips");
        // A total with a fraction starts at the next whole amount: 37.50 gives 38, then the
        // rounder sums 40, 50 and 100.
        QTest::newRow("37.50") << 37.5 << QList<double>{38, 40, 50, 100};
        // A whole total is offered as it is, so the first chip pays exactly. The next ones, 150
        // and 200, lie above the 100 at which the smaller totals stop.
        QTest::newRow("120") << 120.0 << QList<double>{120, 150, 200};
        // A total of 100 gives a single chip: no duplicates of it and no larger sum after it.
        QTest::newRow("100") << 100.0 << QList<double>{100};
        // A total below 1 is rounded up to 1 and not down to 0, which would be no payment at all.
        QTest::newRow("0.30") << 0.3 << QList<double>{1, 10, 50, 100};
    }
    void quickCashAmounts() {
        QFETCH(double, total);
        QFETCH(QList<double>, chips);
        QCOMPARE(PaySheet::quickCash(total), chips);
    }

    // 37.50 in cash: the chips, 50 handed over, 12.50 change, and the stored sale.
    void quickCashPaysWithChange() {
        // Offline, no upload can bring an invoice number, so the sale stays in the outbox to be
        // read and its receipt goes by the sale reference.
        Till::setOnline(false);
        QVERIFY(open(sampleSale()));
        QCOMPARE(labelText(till(), "total"), QStringLiteral("GH₵37.50"));
        // The input starts with the whole amount due, without the currency sign, so pressing Add
        // at once would pay exactly.
        QCOMPARE(till().find<QLineEdit>("amount")->text(), QStringLiteral("37.50"));
        QStringList labels;
        // Counts one place further than the four chips expected, so that a fifth chip would show
        // up in the list and fail the comparison.
        for (int i = 0; i < 5; ++i) {
            const QByteArray name = "quickCash" + QByteArray::number(i);
            if (auto* chip = till().find<QPushButton>(name.constData()))
                labels << chip->text();
        }
        QCOMPARE(labels, (QStringList{"GH₵38.00", "GH₵40.00", "GH₵50.00", "GH₵100.00"}));
        // The chips belong to cash only.
        QVERIFY(till().click("mode1"));
        // Chips are created for the cash mode and gone in another one; going back to mode0 has to
        // bring them back, since the next step clicks one.
        QVERIFY(!till().find<QPushButton>("quickCash0"));
        QVERIFY(till().click("mode0"));

        // The third chip, 50.00, adds its tender without the Add button. 50.00 - 37.50 gives the
        // 12.50 change, and as nothing is left to pay, the amount input empties and both the
        // "still to pay" label and the request button go.
        QVERIFY(till().click("quickCash2"));
        QCOMPARE(till().sheet()->payments().size(), qsizetype(1));
        QCOMPARE(till().find<QLineEdit>("amount")->text(), QString());
        QCOMPARE(labelText(till(), "change"), QStringLiteral("Change: GH₵12.50"));
        QVERIFY(!till().find<QLabel>("stillToPay"));
        QVERIFY(!till().find<QPushButton>("requestPayment"));

        QVERIFY(till().click("complete"));
        QTRY_VERIFY(till().receipt());
        // The receipt shows over the sheet, not under it.
        QVERIFY(support::quiet());
        // Finding the button is not enough, because a dialog covered by the sheet still counts as
        // shown. This checks what a tap would really hit.
        QVERIFY(onTop(till(), "done"));
        QCOMPARE(labelText(till(), "giveChange"), QStringLiteral("Give change: GH₵12.50"));
        QCOMPARE(m_run.queued, 1);
        const auto rows = Till::outbox();
        QCOMPARE(rows.size(), size_t(1));
        const Json body = stored(rows[0], "body");
        // The upload carries the 37.5 that counts towards the sale, not the 50 handed over. The
        // change appears in the receipt record alone.
        QCOMPARE(body["all_payments"].dump(),
                 std::string(R"([{"payment_mode_id":"pm-cash","amount":37.5,"notes":""}])"));
        const Json receipt = stored(rows[0], "receipt");
        // Comparing the dumped text also fixes the number type: change is a floating-point 12.5,
        // while a due of nothing is the integer 0 and would dump as "0.0" if it were a double.
        QCOMPARE(receipt["change"].dump(), std::string("12.5"));
        QCOMPARE(receipt["due"].dump(), std::string("0"));
        QVERIFY(till().click("done"));
        QTRY_COMPARE(m_run.answer, std::optional<bool>(true));
    }

    // ---- The records in the outbox ----

    void outboxHoldsTheExactRecords_data() {
        QTest::addColumn<bool>("split");
        QTest::newRow("cash with change") << false;
        QTest::newRow("split with table, staff and customer") << true;
    }
    void outboxHoldsTheExactRecords() {
        QFETCH(bool, split);
        Till::setOnline(false);
        // With the clock fixed the dates in both records can be written out in full. The
        // milliseconds are set because the upload keeps them (09.123) while the receipt stops at
        // the minute.
        Clock::setFixed(QDateTime(QDate(2026, 12, 16), QTime(14, 5, 9, 123)));
        TicketInit init;
        // Without the split the ticket stays empty and sampleSale supplies its own lines, which
        // come to 37.50. The split sale sets lines worth 2 x 12.5 + 20 = 45, along with the
        // customer, table and server that add fields to the records.
        if (split) {
            init.lines = {CartLine(product("p1", "Bread", 12.5), 2),
                          CartLine(product("p2", "Soap", 20), 1)};
            init.customer = customer();
            init.table = QStringLiteral("T1");
            init.servedBy = Json::parse(R"({"xid": "s1", "name": "Esi"})");
        }
        QVERIFY(open(sampleSale(init)));
        if (split) {
            QVERIFY(till().click("mode1"));
            // 20 by mobile money leaves 25 of the 45. The 30 in cash that follows is therefore
            // recorded as 25, and the other 5 become change.
            addAmount(till(), QStringLiteral("20"));
            QVERIFY(till().click("mode0"));
            addAmount(till(), QStringLiteral("30"));
        } else {
            QVERIFY(till().click("quickCash2"));
        }
        QVERIFY(completeAndClose());
        QCOMPARE(m_run.answer, std::optional<bool>(true));

        const auto rows = Till::outbox();
        QCOMPARE(rows.size(), size_t(1));
        // The id is random, so it cannot stand in the expected text. Its form is checked instead:
        // a version 4 UUID in lower case. Text that is no UUID parses to a null one, which fails
        // the version check.
        const QString uid = text(rows[0], "uid");
        QVERIFY(QUuid::fromString(uid).version() == QUuid::Random);
        QCOMPARE(uid, uid.toLower());
        // The sale reference is the first eight characters of the id in capitals, so an id
        // beginning 3f2a9c1e gives 3F2A9C1E. It is worked out here independently and then looked
        // for in the notes and in the receipt.
        const std::string ref = uid.left(8).toUpper().toStdString();
        QVERIFY(rows[0]["status"] == Json("waiting"));

        // The offline id and sale reference stand in as @UID and @REF.
        const std::string bread =
            R"({"item_id":"","xid":"p1","quantity":2.0,"unit_price":12.5,"single_unit_price":12.5,)"
            R"("x_unit_id":"u1","x_tax_id":"","tax_rate":0.0,"tax_type":"exclusive","total_tax":0.0,)"
            R"("discount_rate":0,"total_discount":0.0,"subtotal":25.0)";
        std::string body, receipt;
        // The shared bread line has no closing brace on purpose: the cash sale closes it at once,
        // while the split sale first adds "served_by" to it.
        if (!split) {
            // The records are compared as text, so key order and number types count: tax_rate is 0
            // in the details but 0.0 on a line, and a change from one to the other fails the test.
            // Without a customer the sale goes to the walk-in customer, walk-1.
            body =
                R"({"offline_uid":"@UID","offline_created_at":"2026-12-16T14:05:09.123Z",)"
                R"("details":{"user_id":"walk-1","tax_id":null,"tax_rate":0,"tax_amount":0,)"
                R"("discount":0.0,"shipping":0,"subtotal":37.5,"notes":"Till: Kofi · Ref @REF"},)"
                R"("product_items":[)" +
                bread +
                R"(},{"item_id":"","xid":"p2","quantity":1.0,"unit_price":12.5,)"
                R"("single_unit_price":12.5,"x_unit_id":"u1","x_tax_id":"","tax_rate":0.0,)"
                R"("tax_type":"exclusive","total_tax":0.0,"discount_rate":0,"total_discount":0.0,)"
                R"("subtotal":12.5}],"all_payments":[{"payment_mode_id":"pm-cash","amount":37.5,)"
                R"("notes":""}]})";
            receipt =
                R"({"shop":"Kofi Stores","phone":"0302000000","date":"16 Dec 2026, 14:05",)"
                R"("lines":[{"name":"Bread","qty":2.0,"price":12.5,"total":25.0},)"
                R"({"name":"Soap","qty":1.0,"price":12.5,"total":12.5}],"tax":0.0,"discount":0.0,)"
                R"("total":37.5,"payments":[{"name":"Cash","amount":37.5}],"change":12.5,"due":0,)"
                R"("customer":"","customer_phone":"","cashier":"Kofi","offline":true,"ref":"@REF"})";
        } else {
            // What the ticket adds to the upload: the customer's id in place of the walk-in one,
            // the table in the notes before the reference, and the server's id on each line, since
            // the body has no such field for the sale as a whole.
            body =
                R"({"offline_uid":"@UID","offline_created_at":"2026-12-16T14:05:09.123Z",)"
                R"("details":{"user_id":"c1","tax_id":null,"tax_rate":0,"tax_amount":0,)"
                R"("discount":0.0,"shipping":0,"subtotal":45.0,)"
                R"("notes":"Till: Kofi · T1 · Ref @REF"},"product_items":[)" +
                bread +
                R"(,"served_by":"s1"},{"item_id":"","xid":"p2","quantity":1.0,"unit_price":20.0,)"
                R"("single_unit_price":20.0,"x_unit_id":"u1","x_tax_id":"","tax_rate":0.0,)"
                R"("tax_type":"exclusive","total_tax":0.0,"discount_rate":0,"total_discount":0.0,)"
                R"("subtotal":20.0,"served_by":"s1"}],"all_payments":[)"
                R"({"payment_mode_id":"pm-momo","amount":20.0,"notes":""},)"
                R"({"payment_mode_id":"pm-cash","amount":25.0,"notes":""}]})";
            // The receipt names people where the upload carries ids: Esi for s1 and Ama for c1.
            // The table and server keys stand between lines and tax, and are absent from the
            // receipt of a sale without them.
            receipt = R"({"shop":"Kofi Stores","phone":"0302000000","date":"16 Dec 2026, 14:05",)"
                      R"("lines":[{"name":"Bread","qty":2.0,"price":12.5,"total":25.0},)"
                      R"({"name":"Soap","qty":1.0,"price":20.0,"total":20.0}],"table":"T1",)"
                      R"("served_by":"Esi","tax":0.0,"discount":0.0,"total":45.0,"payments":[)"
                      R"({"name":"Mobile money","amount":20.0},{"name":"Cash","amount":25.0}],)"
                      R"("change":5.0,"due":0,"customer":"Ama","customer_phone":"0244123456",)"
                      R"("cashier":"Kofi","offline":true,"ref":"@REF"})";
        }
        for (std::string* t : {&body, &receipt}) {
            for (const auto& [mark, value] :
                 {std::pair<std::string, std::string>{"@UID", uid.toStdString()}, {"@REF", ref}}) {
                // Searching from the start after each replacement ends because the values are hex
                // digits and dashes and never contain a mark. A value holding its own mark would
                // loop forever.
                for (size_t at = t->find(mark); at != std::string::npos; at = t->find(mark))
                    t->replace(at, mark.size(), value);
            }
        }
        // The stored text itself is compared, not a parsed copy, so spacing, key order and the way
        // numbers are written are all part of what this test holds fixed.
        QCOMPARE(rows[0]["body"].get<std::string>(), body);
        QCOMPARE(rows[0]["receipt"].get<std::string>(), receipt);
        QCOMPARE(rows[0]["total"].get<double>(), split ? 45.0 : 37.5);
    }

    // ---- Cutting tenders to the total, change and credit ----

    void tendersAreCutToTheTotal_data() {
        QTest::addColumn<QStringList>("tenders");  // amounts typed, in cash
        QTest::addColumn<bool>("withCustomer");
        QTest::addColumn<QString>("applied");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("due");
        // The first 20 counts in full and leaves 25 of 45, so the 30 is cut to 25 and 5.0 is
        // change.
        QTest::newRow("20 + 30")
            << QStringList{"20", "30"} << false
            << R"([{"name":"Cash","amount":20.0},{"name":"Cash","amount":25.0}])"
            << "5.0"
            << "0";
        // The 50 already covers the sale and is cut to 45. Nothing is left for the 10, so it makes
        // no payment entry, yet it is still in the change: 60 - 45 = 15.
        QTest::newRow("50 + 10") << QStringList{"50", "10"} << false
                                 << R"([{"name":"Cash","amount":45.0}])"
                                 << "15.0"
                                 << "0";
        QTest::newRow("exactly the total")
            << QStringList{"45.00"} << false << R"([{"name":"Cash","amount":45.0}])"
            << "0.0"
            << "0";
        // 45 - 35 leaves 10, which is allowed because this row has a customer to owe it. The due
        // is then a double, "10.0", unlike the integer "0" of a paid sale.
        QTest::newRow("10 left on credit")
            << QStringList{"35"} << true << R"([{"name":"Cash","amount":35.0}])"
            << "0.0"
            << "10.0";
        // With a customer a sale can be completed with no tender at all: the payments are an empty
        // list and the whole 45 is due.
        QTest::newRow("wholly on credit") << QStringList{} << true << "[]"
                                          << "0.0"
                                          << "45.0";
    }
    void tendersAreCutToTheTotal() {
        QFETCH(QStringList, tenders);
        QFETCH(bool, withCustomer);
        QFETCH(QString, applied);
        QFETCH(QString, change);
        QFETCH(QString, due);
        Till::setOnline(false);
        TicketInit init;
        // One line of 45 makes the total that the expected amounts of every row are worked out
        // from.
        init.lines = {CartLine(product("p1", "Bread", 45), 1)};
        if (withCustomer)
            init.customer = customer();
        QVERIFY(open(sampleSale(init)));
        for (const QString& t : tenders)
            addAmount(till(), t);
        auto* complete = till().find<QPushButton>("complete");
        // Relies on the way the rows write it: a sale paid in full has the due "0", one on credit
        // has a decimal such as "10.0".
        const bool onCredit = due != QLatin1String("0");
        // label() belongs to BusyButton, so the cast has to be right: static_cast checks nothing
        // at run time, and the widget named "complete" must exist and be a BusyButton.
        QCOMPARE(static_cast<ui::BusyButton*>(complete)->label(),
                 onCredit ? QStringLiteral("Complete sale (on credit)")
                          : QStringLiteral("Complete sale"));
        if (onCredit) {
            // Turns the JSON number into the two decimals shown on screen, "10.0" into 10.00.
            const QString left = QStringLiteral("GH₵") + QString::number(due.toDouble(), 'f', 2);
            QCOMPARE(labelText(till(), "stillToPay"),
                     QStringLiteral("Still to pay: ") + left +
                         QStringLiteral(" (or leave it as credit for Ama)"));
        }
        QVERIFY(completeAndClose());
        const auto rows = Till::outbox();
        QCOMPARE(rows.size(), size_t(1));
        const Json receipt = stored(rows[0], "receipt");
        const Json body = stored(rows[0], "body");
        QCOMPARE(QString::fromStdString(receipt["payments"].dump()), applied);
        QCOMPARE(QString::fromStdString(receipt["change"].dump()), change);
        QCOMPARE(QString::fromStdString(receipt["due"].dump()), due);
        // The upload and the receipt must list equally many tenders, so one that was cut to
        // nothing may not linger in either of them.
        QCOMPARE(body["all_payments"].size(), receipt["payments"].size());
        // Without a customer the two records differ: the upload names the walk-in customer's id,
        // while the receipt leaves the customer blank.
        QVERIFY(body["details"]["user_id"] == Json(withCustomer ? "c1" : "walk-1"));
        QVERIFY(receipt["customer"] == Json(withCustomer ? "Ama" : ""));
    }

    // Anything above 0.009 left needs a customer; the refusal names it and stores nothing.
    // Tenders count in cents each, as the sale records them.
    void unpaidWithoutCustomerIsRefused_data() {
        QTest::addColumn<double>("price");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("message");
        // 45.00 - 44.99 leaves one cent. That is just above the limit of 0.009, so a single cent
        // is already refused.
        QTest::newRow("0.01 left") << 45.0 << QStringList{"44.99"} << "GH₵0.01";
        QTest::newRow("10 left") << 45.0 << QStringList{"35"} << "GH₵10.00";
        // Each 10.003 is recorded as 10.00, so 20.00 is paid and 0.01 of 20.01 is left. Adding the
        // raw amounts would give 20.006 and leave 0.004, under the limit, and the sale would pass
        // as paid although its record falls a cent short.
        QTest::newRow("fractions of a cent")
            << 20.01 << QStringList{"10.003", "10.003"} << "GH₵0.01";
    }
    void unpaidWithoutCustomerIsRefused() {
        QFETCH(double, price);
        QFETCH(QStringList, typed);
        QFETCH(QString, message);
        Till::setOnline(false);
        TicketInit init;
        init.lines = {CartLine(product("p1", "Bread", price), 1)};
        QVERIFY(open(sampleSale(init)));
        // Nothing taken and no customer: nothing to complete.
        QVERIFY(!till().find<QPushButton>("complete")->isEnabled());
        for (const QString& t : typed)
            addAmount(till(), t);
        QCOMPARE(labelText(till(), "stillToPay"), QStringLiteral("Still to pay: ") + message);
        // With a tender taken the button can be pressed even though money is still owed. The
        // refusal comes from the press, not from a disabled button.
        QVERIFY(till().click("complete"));
        const QString refusal = QStringLiteral("This leaves ") + message +
                                QStringLiteral(
                                    " unpaid. Take full payment or choose the "
                                    "customer who will owe it.");
        QCOMPARE(labelText(till(), "error"), refusal);
        // The refusal comes before the sale starts, so the sheet is not left busy and takes
        // further tenders straight away.
        QVERIFY(!till().sheet()->busy());
        // Adding or removing a tender leaves the message in place.
        addAmount(till(), QStringLiteral("1"));
        QCOMPARE(labelText(till(), "error"), refusal);
        // Takes away one tender, which brings the list back to the number the row typed. The two
        // checks after it show that neither the refused attempt nor these changes stored or
        // reported a sale.
        QVERIFY(till().click("removeTender"));
        QCOMPARE(till().sheet()->payments().size(), qsizetype(typed.size()));
        QCOMPARE(Till::outbox().size(), size_t(0));
        QCOMPARE(m_run.queued, 0);
    }

    // Typed amounts: unreadable or not above 0 adds nothing quietly; one too large for a
    // sale is refused with a word on the field.
    void typedAmounts_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("added");
        QTest::addColumn<bool>("refused");
        // Blanks around the number are trimmed away before it is read.
        QTest::newRow("blanks around") << " 12.5 " << 12.5 << false;
        // A comma makes the text unreadable as a number. It must not be taken for 1 or for 1000,
        // so nothing is added and the field stays without a message.
        QTest::newRow("thousands separator") << "1,000" << 0.0 << false;
        QTest::newRow("empty") << "" << 0.0 << false;
        QTest::newRow("zero") << "0" << 0.0 << false;
        QTest::newRow("negative") << "-5" << 0.0 << false;
        QTest::newRow("too large") << "99999999999999" << 0.0 << true;
        // "inf" counts as a number beyond the limit and not as unreadable text. Hence it gets the
        // too-large message, where "1,000" is ignored in silence.
        QTest::newRow("infinite") << "inf" << 0.0 << true;
    }
    void typedAmounts() {
        QFETCH(QString, typed);
        QFETCH(double, added);
        QFETCH(bool, refused);
        QVERIFY(open(sampleSale()));
        addAmount(till(), typed);
        const auto& payments = till().sheet()->payments();
        // Rows where nothing is added expect an empty list, so the amount is read further down
        // only when a tender exists to read it from.
        QCOMPARE(payments.size(), qsizetype(added > 0 ? 1 : 0));
        if (added > 0)
            QCOMPARE(payments[0].amount(), added);
        auto* field = till().find<ui::TextField>("amountField");
        QString shown;
        // The helper label has no object name to look up, so it is picked out by its "ui"
        // property. If none is shown, the string stays null and equals the empty text expected for
        // amounts that are not refused.
        for (QLabel* l : field->findChildren<QLabel*>())
            if (l->property("ui") == QStringLiteral("field-helper") && l->isVisibleTo(field))
                shown = l->text();
        QCOMPARE(shown, refused ? QStringLiteral("That amount is too large.") : QString());
        // The too-large message belongs to the field. The sheet's own error label, used for
        // refused sales, has to stay empty.
        QCOMPARE(labelText(till(), "error"), QString());
    }

    // ---- Payment request from the sheet ----

    // The link is paid on the third check: the sale completes at once with that tender.
    void paymentLinkPaidOnThirdCheck() {
        auto& server = till().fx.server;
        // Answers given with queue() are used up first, one per request, and on() supplies the
        // answer after that. So the first two checks find the link unpaid and the third finds it
        // paid.
        server.on(apiPath("pos/pay-request"), HttpReply::data(linkReply("L1")));
        // Each answer takes longer than the ticks between checks: the timer does not ask again
        // while a check is on its way.
        server.queue(apiPath("pos/pay-request/status"),
                     HttpReply::data({{"paid", false}}).after(300));
        // A failed attempt does not end the request: the customer may try again on the same link,
        // so the dialog has to keep checking.
        server.queue(
            apiPath("pos/pay-request/status"),
            HttpReply::data({{"paid", false}, {"attempt", {{"status", "failed"}}}}).after(300));
        server.on(apiPath("pos/pay-request/status"), HttpReply::data({{"paid", true}}).after(300));
        QVERIFY(open(sampleSale()));
        // 10 of 37.50 in cash leaves 27.50. The button, the request body and the final tender must
        // all carry that rest and not the total.
        addAmount(till(), QStringLiteral("10"));
        auto* request = till().find<QPushButton>("requestPayment");
        QVERIFY(request);
        QCOMPARE(request->text(),
                 QStringLiteral("Request GH₵27.50 by MoMo / card (QR or SMS link)"));
        QVERIFY(till().click("requestPayment"));
        QTRY_VERIFY(till().receipt());
        // The interval is 60 ms and an answer takes 300 ms. If ticks during a running check asked
        // again, more than three requests would have been counted by the time the paid answer came
        // in.
        QCOMPARE(server.count(apiPath("pos/pay-request/status")), 3);
        // A link that has been paid must not be cancelled when its dialog closes.
        QCOMPARE(server.count(apiPath("zel-payments/links/cancel")), 0);
        QCOMPARE(server.requests(apiPath("pos/pay-request"))[0].body,
                 std::string(R"({"amount":27.5})"));
        const Json body = stored(Till::outbox().at(0), "body");
        QCOMPARE(body["all_payments"].dump(),
                 std::string(R"([{"payment_mode_id":"pm-cash","amount":10.0,"notes":""},)"
                             R"({"payment_mode_id":"pm-link","amount":27.5,"notes":""}])"));
        QVERIFY(till().click("done"));
        QTRY_COMPARE(m_run.answer, std::optional<bool>(true));
    }

    // The request button reads whole where the sheet has room and ends in an ellipsis, whole in
    // its tooltip, where it has not; its text is never cut at the button's edge.
    void requestButtonFitsTheSheet_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("price");
        QTest::addColumn<bool>("elided");
        QTest::newRow("wide") << 1000 << 12.5 << false;
        QTest::newRow("420 wide, seven figures") << 420 << 1234567.89 << true;
    }
    void requestButtonFitsTheSheet() {
        QFETCH(int, width);
        QFETCH(double, price);
        QFETCH(bool, elided);
        // The width is set before the sheet opens, so the sheet is laid out for it from the start.
        till().window->resize(width, 800);
        TicketInit init;
        init.lines = {CartLine(product("p1", "Generator", price), 1)};
        QVERIFY(open(sampleSale(std::move(init))));
        auto* request = till().find<QPushButton>("requestPayment");
        QVERIFY(request);
        const QString whole = QStringLiteral("Request ") + money(price, QStringLiteral("GH₵")) +
                              QStringLiteral(" by MoMo / card (QR or SMS link)");
        // Tried repeatedly because the text is shortened to the button's width, which is settled
        // once the layout has run.
        QTRY_COMPARE(request->text().endsWith(QStringLiteral("…")), elided);
        // The tooltip is there to show what the ellipsis hides, so a button that reads whole has
        // none.
        QCOMPARE(request->toolTip(), elided ? whole : QString());
        if (!elided)
            QCOMPARE(request->text(), whole);
        QStyleOptionButton option;
        // Asks the style for the rectangle it leaves for the button's contents, which is narrower
        // than the button by frame and padding. Text and icon together have to fit into it;
        // measured against the full width, a cut at the edge could go unnoticed.
        option.initFrom(request);
        const QRect contents =
            request->style()->subElementRect(QStyle::SE_PushButtonContents, &option, request);
        QVERIFY(request->fontMetrics().horizontalAdvance(request->text()) +
                    request->iconSize().width() <=
                contents.width());
        // Text that fits its button is not enough if the button itself runs past the window, so
        // its right edge is checked in window coordinates.
        QVERIFY(request->mapTo(till().window.get(), QPoint(request->width(), 0)).x() <= width);
        support::keepShot(till().window.get(), QStringLiteral("request-%1").arg(width));
    }

    // Offline, the press is turned down before anything starts: no dialog opens and the server
    // sees no request.
    void requestWhileOfflineIsRefused() {
        Till::setOnline(false);
        QVERIFY(open(sampleSale()));
        QVERIFY(till().click("requestPayment"));
        QCOMPARE(labelText(till(), "error"),
                 QStringLiteral("Requesting a payment needs the internet. Take cash or MoMo by "
                                "hand instead."));
        QVERIFY(!till().request());
        QCOMPARE(till().fx.server.count(apiPath("pos/pay-request")), 0);
        // Paid in full: no request offered.
        QVERIFY(till().click("quickCash0"));
        QVERIFY(!till().find<QPushButton>("requestPayment"));
    }

    // init() has already made a Till for the default country. It is destroyed before the new one
    // is built, because a plain assignment would construct the second while the first still
    // exists, and both work on the same global session and database.
    void requestNeedsGhana() {
        m_till.reset();
        m_till = std::make_unique<Till>("NG");
        QVERIFY(open(sampleSale()));
        QVERIFY(!till().find<QPushButton>("requestPayment"));
    }

    // Two checks in flight that both find the link paid make one tender and one sale.
    void twoPaidChecksMakeOnePayment() {
        auto& server = till().fx.server;
        server.on(apiPath("pos/pay-request"), HttpReply::data(linkReply("L2")));
        // The answer takes 150 ms, so the second click falls while the first check is still on its
        // way.
        server.on(apiPath("pos/pay-request/status"), HttpReply::data({{"paid", true}}).after(150));
        // Keeps the timer out of the test: the two clicks are then the sole source of checks.
        RequestPaymentDialog::kPollInterval = std::chrono::milliseconds(100000);
        QVERIFY(open(sampleSale()));
        QVERIFY(till().click("requestPayment"));
        QTRY_VERIFY(till().find<QPushButton>("checkNow"));
        // The request shows over the sheet, not under it.
        QVERIFY(support::quiet());
        QVERIFY(onTop(till(), "checkNow"));
        QVERIFY(till().click("checkNow"));
        QVERIFY(till().click("checkNow"));
        QTRY_VERIFY(till().receipt());
        // The receipt may already show after the first answer. Waiting for both requests and then
        // for quiet lets the second paid answer be dealt with before the tenders and sales are
        // counted; counting earlier would prove nothing.
        QVERIFY(server.waitForRequests(apiPath("pos/pay-request/status"), 2));
        QVERIFY(support::quiet());
        RequestPaymentDialog::kPollInterval = std::chrono::milliseconds(60);
        QCOMPARE(till().sheet()->payments().size(), qsizetype(1));
        QCOMPARE(Till::outbox().size(), size_t(1));
        QCOMPARE(m_run.queued, 1);
    }

    // ---- The payment-request dialog ----

    void requestBodyAndPhone_data() {
        QTest::addColumn<bool>("withCustomer");
        QTest::addColumn<QString>("body");
        // The customer's name and phone go with the request when there is a customer; otherwise
        // the keys are left out and not sent empty.
        QTest::newRow("with customer")
            << true << R"({"amount":12.35,"customer_name":"Ama","customer_phone":"0244123456"})";
        QTest::newRow("without") << false << R"({"amount":12.35})";
    }
    void requestBodyAndPhone() {
        QFETCH(bool, withCustomer);
        QFETCH(QString, body);
        auto& server = till().fx.server;
        // The payment mode's id is the number 7 in this reply, and the tender must carry it as the
        // text "7".
        server.on(apiPath("pos/pay-request"), HttpReply::data(linkReply("L3", 7)));
        server.on(apiPath("pos/pay-request/status"), HttpReply::data({{"paid", true}}));
        RequestRun run;
        // 12.345 goes in with a fraction of a cent. It is rounded once to 12.35, and the same
        // value is asked of the customer and recorded as the tender.
        driveRequest(till().window.get(), 12.345,
                     withCustomer ? std::optional<Json>(customer()) : std::nullopt, &run);
        QTRY_VERIFY(run.done);
        QCOMPARE(QString::fromStdString(server.requests(apiPath("pos/pay-request"))[0].body), body);
        QVERIFY(run.payment);
        QCOMPARE(run.payment->amount(), 12.35);
        QCOMPARE(run.payment->modeXid(), QStringLiteral("7"));
        QCOMPARE(run.payment->name(), QStringLiteral("MoMo link"));
    }

    // What a status check shows, and which "paid" values count.
    void statusTexts_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no attempt") << R"({"paid": false})"
                                    << "Waiting for the customer to pay…";
        QTest::newRow("failed") << R"({"paid": false, "attempt": {"status": "failed"}})"
                                << "The last try failed. The customer can try again.";
        QTest::newRow("paying by channel")
            << R"({"paid": false, "attempt": {"status": "pending", "channel": "mobile_money"}})"
            << "Customer is paying (mobile_money)…";
        QTest::newRow("paying") << R"({"paid": false, "attempt": {"status": "pending"}})"
                                << "Customer is paying…";
        // Only the JSON value true counts as paid. The text "true" and the number 1 leave the
        // dialog waiting, so a loosely typed reply cannot complete a sale.
        QTest::newRow("paid as text") << R"({"paid": "true"})"
                                      << "Waiting for the customer to pay…";
        QTest::newRow("paid as 1") << R"({"paid": 1})"
                                   << "Waiting for the customer to pay…";
    }
    void statusTexts() {
        QFETCH(QString, reply);
        QFETCH(QString, shown);
        auto& server = till().fx.server;
        server.on(apiPath("pos/pay-request"), HttpReply::data(linkReply("L4")));
        server.on(apiPath("pos/pay-request/status"),
                  HttpReply::data(Json::parse(reply.toStdString())));
        server.on(apiPath("zel-payments/links/cancel"), HttpReply::data(Json::object()));
        RequestRun run;
        driveRequest(till().window.get(), 20, std::nullopt, &run);
        QTRY_VERIFY(till().find<QPushButton>("checkNow"));
        // By the third request the answers to earlier checks have been shown, so the text compared
        // next comes from a reply and not from the dialog's opening state.
        QVERIFY(server.waitForRequests(apiPath("pos/pay-request/status"), 3));
        QTRY_COMPARE(till().request()->stateText(), shown);
        QCOMPARE(labelText(till(), "stateText"), shown);
        // None of these replies pays the link. The dialog must still be open, and cancelling it
        // must give no payment and send one cancel call with the link's code.
        QVERIFY(!run.done);
        QVERIFY(till().click("cancelRequest"));
        QTRY_VERIFY(run.done);
        QVERIFY(!run.payment);
        QCOMPARE(server.count(apiPath("zel-payments/links/cancel")), 1);
        QCOMPARE(server.requests(apiPath("zel-payments/links/cancel"))[0].body,
                 std::string(R"({"code":"L4"})"));
    }

    void smsSend() {
        // No check comes between the SMS and the text it leaves.
        RequestPaymentDialog::kPollInterval = std::chrono::milliseconds(100000);
        auto& server = till().fx.server;
        server.on(apiPath("pos/pay-request"), HttpReply::data(linkReply("L5")));
        server.on(apiPath("pos/pay-request/status"), HttpReply::data({{"paid", false}}));
        // The first share request gets this error and the later ones succeed, which allows the
        // same button to be tried again after a failure.
        server.queue(apiPath("zel-payments/links/share"), HttpReply::error(422, "SMS is off"));
        server.on(apiPath("zel-payments/links/share"), HttpReply::data(Json::object()));
        RequestRun run;
        driveRequest(till().window.get(), 20, std::nullopt, &run);
        QTRY_VERIFY(till().find<QLineEdit>("phone"));
        auto* phone = till().find<QLineEdit>("phone");
        QCOMPARE(phone->text(), QString());
        QTest::keyClicks(phone, QStringLiteral(" 024 1234 "));  // 8 characters once trimmed
        QVERIFY(till().click("send"));
        QCOMPARE(labelText(till(), "error"),
                 QStringLiteral("Type the customer's phone number first."));
        // The short number is turned down on the till itself, without asking the server.
        QCOMPARE(server.count(apiPath("zel-payments/links/share")), 0);
        phone->setText(QStringLiteral("024 12345"));  // 9 characters with a blank
        QVERIFY(till().click("send"));
        QTRY_COMPARE(labelText(till(), "error"), QStringLiteral("SMS is off"));
        // The server's error leaves number and button as they were, so a second press is enough.
        // Success then has to clear the error that the first press left.
        QVERIFY(till().click("send"));
        QTRY_COMPARE(till().request()->stateText(),
                     QStringLiteral("Link sent by SMS. Waiting for the customer to pay…"));
        QCOMPARE(labelText(till(), "error"), QString());
        // Index 1 is the second share request, the first having met the error. The number goes out
        // as typed, its blank included: the minimum length counts characters and not digits, and
        // this one has just eight digits.
        QCOMPARE(server.requests(apiPath("zel-payments/links/share"))[1].body,
                 std::string(R"({"code":"L5","sms":true,"phone":"024 12345"})"));
        QVERIFY(till().click("cancelRequest"));
        QTRY_VERIFY(run.done);
        RequestPaymentDialog::kPollInterval = std::chrono::milliseconds(60);
    }

    // Cancelling: a link paid at the last moment answers the payment and is not cancelled; a
    // check that finds it paid while the cancel asks wins the same way; a failed creation
    // closes without a call.
    void cancelling_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("paid at cancel") << "paid at cancel";
        QTest::newRow("check paid while cancel asks") << "race";
        QTest::newRow("creation failed") << "failed";
    }
    void cancelling() {
        QFETCH(QString, how);
        auto& server = till().fx.server;
        // With the timer out of the way, the status requests come from the cancel itself and from
        // "Check now", so the order of the answers is known.
        RequestPaymentDialog::kPollInterval = std::chrono::milliseconds(100000);
        if (how == QLatin1String("failed")) {
            server.on(apiPath("pos/pay-request"), HttpReply::error(400, "Paystack is not set up"));
        } else {
            server.on(apiPath("pos/pay-request"), HttpReply::data(linkReply("L6")));
        }
        if (how == QLatin1String("race")) {
            // The cancel's own question is slow and finds nothing; "Check now" finds it paid.
            server.queue(apiPath("pos/pay-request/status"),
                         HttpReply::data({{"paid", false}}).after(400));
        }
        // Answers the cancel's own question in the "paid at cancel" row. In the race the queued
        // slow answer goes out first, and this one falls to "Check now".
        server.on(apiPath("pos/pay-request/status"), HttpReply::data({{"paid", true}}));
        server.on(apiPath("zel-payments/links/cancel"), HttpReply::data(Json::object()));
        RequestRun run;
        driveRequest(till().window.get(), 20, std::nullopt, &run);
        if (how == QLatin1String("failed")) {
            QTRY_COMPARE(labelText(till(), "error"), QStringLiteral("Paystack is not set up"));
            // Without a link there is nothing to check, so the dialog offers no such button and
            // the cancel that follows has nothing to ask or to cancel.
            QVERIFY(!till().find<QPushButton>("checkNow"));
            // Forgets the failed creation request, so that the total of 0 further down speaks of
            // the cancel alone.
            server.clearRequests();
            QVERIFY(till().click("cancelRequest"));
            QTRY_VERIFY(run.done);
            QVERIFY(!run.payment);
            QCOMPARE(server.total(), 0);
            RequestPaymentDialog::kPollInterval = std::chrono::milliseconds(60);
            return;
        }
        QTRY_VERIFY(till().find<QPushButton>("checkNow"));
        QVERIFY(till().click("cancelRequest"));
        if (how == QLatin1String("race")) {
            // The cancel's question must reach the server first. If "Check now" overtook it, it
            // would take the slow unpaid answer meant for the cancel, and the race would not be
            // the one under test.
            QVERIFY(server.waitForRequests(apiPath("pos/pay-request/status"), 1));
            QVERIFY(till().click("checkNow"));
        }
        QTRY_VERIFY(run.done);
        // In the race the slow "not paid" answer arrives after the dialog has given its payment.
        // Waiting it out shows that the late answer does not set off a cancel call after all.
        QVERIFY(support::quiet());
        RequestPaymentDialog::kPollInterval = std::chrono::milliseconds(60);
        QVERIFY(run.payment);
        QCOMPARE(run.payment->amount(), 20.0);
        QCOMPARE(server.count(apiPath("zel-payments/links/cancel")), 0);
    }

    // The QR code on screen reads back as the link address.
    void qrCodeReadsBack() {
        // The address holds a path, a dash and a query, so it tells more than a bare host would if
        // the code altered or cut it.
        const std::string url = "https://pay.example/c/L7-8f2a?ref=till";
        till().fx.server.on(apiPath("pos/pay-request"),
                            HttpReply::data({{"link", {{"code", "L7"}, {"url", url}}},
                                             {"payment_mode_xid", "pm-link"},
                                             {"payment_mode_name", "MoMo link"}}));
        till().fx.server.on(apiPath("pos/pay-request/status"), HttpReply::data({{"paid", false}}));
        till().fx.server.on(apiPath("zel-payments/links/cancel"), HttpReply::data(Json::object()));
        RequestRun run;
        driveRequest(till().window.get(), 20, std::nullopt, &run);
        QTRY_VERIFY(till().find<QWidget>("qr"));
        QCOMPARE(labelText(till(), "url"), QString::fromStdString(url));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("request.png"));
        auto* popup = till().window->findChild<ui::Popup*>(QStringLiteral("requestPaymentPopup"));
        // Takes the picture from the widget as it is drawn, so size, colours and margins of the
        // code on screen are tested too, and not just the encoded data.
        QVERIFY(popup->panel()->grab().save(file));
        // Needs the zbarimg program on the machine. If it cannot be started, waitForFinished
        // returns false and the test fails instead of being skipped.
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"),
                   {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        QVERIFY(zbar.waitForFinished(10000));
        // With --raw the program prints the bare content and a line break, which trimmed()
        // removes.
        QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(),
                 QString::fromStdString(url));
        QVERIFY(till().click("cancelRequest"));
        QTRY_VERIFY(run.done);
    }

    // ---- Mends ----

    // Busy, the sheet cannot be closed: not by the barrier, not by Escape.
    void busySheetStaysOpen() {
        // The till is online here, so after "Complete" the sale waits for an invoice number and
        // the sheet stays busy long enough for the attempts to close it.
        QVERIFY(open(sampleSale()));
        QVERIFY(till().click("quickCash0"));
        QVERIFY(till().click("complete"));
        QVERIFY(till().sheet()->busy());
        auto* popup = till().window->findChild<ui::Popup*>(QStringLiteral("paySheetPopup"));
        // The point lies close to the popup's corner, away from the panel in the middle, so the
        // click lands on the barrier.
        QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::keyClick(popup, Qt::Key_Escape);
        // The desktop's back roads: the mouse's back button and Alt+Left.
        QTest::mouseClick(popup, Qt::BackButton, {}, QPoint(5, 5));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Back);
        QVERIFY(popup->isOpen());
        QVERIFY(!till().find<QPushButton>("complete")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(till().receipt(), 5000);
        // With the sale stored, the sheet still waits for its receipt.
        QTest::keyClick(popup, Qt::Key_Escape);
        QVERIFY(popup->isOpen());
        // None of the closing attempts may start the sale a second time or lose it.
        QCOMPARE(m_run.queued, 1);
        QVERIFY(till().click("done"));
        QTRY_COMPARE(m_run.answer, std::optional<bool>(true));
    }

    // The page under the sheet goes away while the sale waits for its invoice: the till has
    // already heard of the queued sale, and nothing else happens.
    void closedWhileBusyStillReportsTheSale() {
        // The sheet is opened on this page and not on the window, so that deleting the page takes
        // the sheet along while the Till's window lives on. open() opens on the window itself,
        // hence the direct call of drivePay.
        auto* page = new QWidget(till().window.get());
        page->resize(till().window->size());
        page->show();
        m_run = PayRun();
        drivePay(page, sampleSale(), &m_run);
        QTRY_VERIFY(till().sheet());
        QVERIFY(till().click("quickCash0"));
        QVERIFY(till().click("complete"));
        QVERIFY(till().sheet()->busy());
        // Destroys the sheet in the middle of its sale. The payment's task has to notice this and
        // end without touching the widgets that are gone.
        delete page;
        // The answer is false because the sheet never finished, yet the sale is stored and was
        // reported. A caller must therefore go by the queued report, not by the answer, to know
        // whether a sale was made.
        QTRY_COMPARE(m_run.answer, std::optional<bool>(false));
        QCOMPARE(m_run.queued, 1);
        // The sale's wait for its invoice number has ended, and with it the payment's task.
        QVERIFY(support::quiet());
        QVERIFY(!till().receipt());
        QCOMPARE(Till::outbox().size(), size_t(1));
    }

    // Queueing fails, on the outbox row or half-way through the stock change: the message
    // shows, nothing at all is stored and the sale can be paid again.
    void failedQueueLeavesTheSalePayable_data() {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("outbox row refused")
            << "CREATE TRIGGER full BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'disk is "
               "full'); END";
        // Bread's stock is lowered first; Soap's change fails after it.
        QTest::newRow("second stock change refused")
            << "CREATE TRIGGER full BEFORE UPDATE ON products WHEN NEW.xid = 'p2' BEGIN SELECT "
               "RAISE(ABORT, 'disk is full'); END";
    }
    void failedQueueLeavesTheSalePayable() {
        QFETCH(QString, trigger);
        Till::setOnline(false);
        // The products carry the ids of the sample sale's lines, p1 and p2, so that completing it
        // has stock to lower. Both start at 10.
        db::Database& d = LocalDb::open();
        d.exec(
            "INSERT INTO products (xid, name, product_type, stock) VALUES ('p1', 'Bread', "
            "'single', 10), ('p2', 'Soap', 'single', 10)");
        d.exec(trigger.toStdString());
        QVERIFY(open(sampleSale()));
        QVERIFY(till().click("quickCash0"));
        QVERIFY(till().click("complete"));
        // The sheet stops being busy once the failure is dealt with; the message, the tender and
        // the enabled button are to be judged after that.
        QTRY_VERIFY(!till().sheet()->busy());
        QVERIFY(labelText(till(), "error").contains(QStringLiteral("disk is full")));
        QVERIFY(!till().receipt());
        // The sale is reported only once it is stored. A report for a failed one would let the
        // till drop a ticket that has not been paid.
        QCOMPARE(m_run.queued, 0);
        QCOMPARE(Till::outbox().size(), size_t(0));
        // In the second row bread's stock was already lowered when soap's change failed. Finding
        // 10 again shows that outbox row and stock changes are stored together or not at all.
        QVERIFY(d.scalar("SELECT stock FROM products WHERE xid = 'p1'") == Json(10.0));
        QVERIFY(d.scalar("SELECT stock FROM products WHERE xid = 'p2'") == Json(10.0));
        // The tender already taken stays on the sheet, so the cashier need not enter it again
        // before the next try.
        QCOMPARE(till().sheet()->payments().size(), qsizetype(1));
        QVERIFY(till().find<QPushButton>("complete")->isEnabled());
        // Both rows name their trigger "full", so this one statement lifts either block and the
        // same sale can go through.
        d.exec("DROP TRIGGER full");
        QVERIFY(completeAndClose());
        QCOMPARE(m_run.answer, std::optional<bool>(true));
        QCOMPARE(m_run.queued, 1);
        QCOMPARE(Till::outbox().size(), size_t(1));
        // The sale takes two of p1 and one of p2, so 10 becomes 8 and 9. Lower numbers would mean
        // that the failed try had also been counted.
        QVERIFY(d.scalar("SELECT stock FROM products WHERE xid = 'p1'") == Json(8.0));
        QVERIFY(d.scalar("SELECT stock FROM products WHERE xid = 'p2'") == Json(9.0));
    }

    // The invoice comes back: the dialog's record carries it, the stored one does not. When
    // the wait cannot read the outbox the receipt goes with the sale reference.
    void invoiceOrReference_data() {
        QTest::addColumn<bool>("readable");
        QTest::newRow("invoice") << true;
        QTest::newRow("outbox unreadable") << false;
    }
    void invoiceOrReference() {
        QFETCH(bool, readable);
        // Sales are matched by offline_uid, which the till makes up at completion. The handler
        // therefore copies the id from each sale in the request, as a fixed reply could not name
        // it.
        till().fx.server.on(apiPath("pos-sync/sales"), [](const support::HttpRequest& r) {
            Json results = Json::array();
            const Json body = r.json();
            for (const Json& sale : body["sales"])
                results.push_back({{"offline_uid", sale["offline_uid"]},
                                   {"ok", true},
                                   {"order", {{"invoice_number", "INV-7"}}}});
            return HttpReply::data({{"results", results}});
        });
        QVERIFY(open(sampleSale()));
        // Set after open(), which replaces m_run with a new one. The rename runs at the moment the
        // sale is reported as stored, so storing still works and the wait for the invoice is what
        // fails.
        if (!readable) {
            // The outbox cannot be read once the sale is in it.
            m_run.alsoOnQueued = [] {
                LocalDb::open().exec("ALTER TABLE outbox RENAME TO outbox_away");
            };
        }
        QVERIFY(till().click("quickCash0"));
        QVERIFY(till().click("complete"));
        QTRY_VERIFY_WITH_TIMEOUT(till().receipt(), 5000);
        const Json& shown = till().receipt()->receipt();
        if (readable) {
            QVERIFY(shown["invoice"] == Json("INV-7"));
            QVERIFY(shown["offline"] == Json(false));
            // invoice follows ref, offline keeps its place.
            QCOMPARE(std::prev(shown.end()).key(), std::string("invoice"));
            // The leading :: is needed because the new variable has the same name as the helper
            // and hides it from its own declaration on.
            const Json stored = ::stored(Till::outbox().at(0), "receipt");
            QVERIFY(!stored.contains("invoice"));
        } else {
            QVERIFY(!shown.contains("invoice"));
            QCOMPARE(shown["ref"].get<std::string>().size(), size_t(8));
            // The upload works on the same table, so it has to be over before the table gets its
            // name back.
            QTRY_VERIFY(!SessionTestAccess::uploadRunning());
            LocalDb::open().exec("ALTER TABLE outbox_away RENAME TO outbox");
        }
        QVERIFY(till().click("done"));
        QTRY_COMPARE(m_run.answer, std::optional<bool>(true));
    }

    // ---- The receipt dialog ----

    // The automatic print after a sale opens the drawer; the Print button only with change
    // due; a reprint never prints by itself and never opens the drawer.
    void printingAndTheDrawer_data() {
        QTest::addColumn<bool>("reprint");
        QTest::addColumn<double>("change");
        QTest::addColumn<bool>("autoDrawer");
        QTest::addColumn<bool>("buttonDrawer");
        QTest::newRow("sale with change") << false << 5.0 << true << true;
        QTest::newRow("sale without change") << false << 0.0 << true << false;
        QTest::newRow("reprint") << true << 5.0 << false << false;
    }
    void printingAndTheDrawer() {
        QFETCH(bool, reprint);
        QFETCH(double, change);
        QFETCH(bool, autoDrawer);
        QFETCH(bool, buttonDrawer);
        // The printer is set up and listening before the dialog opens, because the automatic print
        // starts by itself once the dialog is there.
        LocalDb::set(QStringLiteral("printer_type"), QStringLiteral("wifi"));
        LocalDb::set(QStringLiteral("printer_host"), kPrinterHost);
        receipts_test::PrinterListener printer(kPrinterHost);
        QVERIFY(printer.listening());
        // The record says 5.0 change in every row. The separate change argument of driveReceipt is
        // what varies and what decides about the drawer.
        Json receipt = Json::parse(R"({"shop": "Kofi Stores", "date": "16 Dec 2026, 14:05",
            "lines": [{"name": "Soap", "qty": 1.0, "price": 12.5, "total": 12.5}], "tax": 0,
            "discount": 0, "total": 12.5, "payments": [{"name": "Cash", "amount": 17.5}],
            "change": 5.0, "due": 0, "cashier": "Kofi", "offline": false, "ref": "3F2A9C1E"})");
        bool closed = false;
        driveReceipt(till().window.get(), receipt, change, reprint, &closed);
        QTRY_VERIFY(till().receipt());
        if (!reprint) {
            // Waits for the connection to close and not just to open, so that the whole job has
            // arrived before it is searched for the drawer bytes.
            QTRY_COMPARE(printer.closed(), 1);
            QCOMPARE(printer.data().contains(kDrawerKick), autoDrawer);
            QTRY_COMPARE(labelText(till(), "status"), QStringLiteral("Receipt printed"));
        } else {
            // There is no event to wait for when nothing should print, so the test waits for quiet
            // and then makes sure that no connection was made.
            QVERIFY(support::quiet());
            QCOMPARE(printer.connections(), 0);
            QCOMPARE(labelText(till(), "title"), QStringLiteral("Receipt"));
            QCOMPARE(labelText(till(), "reprintLine"),
                     QStringLiteral("16 Dec 2026, 14:05 · GH₵12.50"));
        }
        // Drops the automatic print's data. Its drawer bytes would otherwise be found again and
        // credited to the Print button.
        printer.clear();
        // Read after clear(), so the comparison further down holds whether or not clearing also
        // resets the count.
        const int before = printer.closed();
        QVERIFY(till().click("print"));
        // The button is off while its job runs, which keeps a second tap from printing twice; it
        // comes back once the job has ended.
        QVERIFY(!till().find<QPushButton>("print")->isEnabled());
        QTRY_COMPARE(printer.closed(), before + 1);
        QVERIFY(printer.data().contains("Receipt ref 3F2A9C1E"));
        QCOMPARE(printer.data().contains(kDrawerKick), buttonDrawer);
        QTRY_VERIFY(till().find<QPushButton>("print")->isEnabled());
        // "Print" and the closing button of the same row stand equally tall.
        QCOMPARE(till().find<QPushButton>("done")->height(),
                 till().find<QPushButton>("print")->height());
        QVERIFY(till().click("done"));
        QTRY_VERIFY(closed);
    }

    // A sale completed on the sheet prints at once on the printer that is set up, with the
    // drawer kick and the sale reference.
    void completedSalePrintsWithTheDrawerKick() {
        Till::setOnline(false);
        LocalDb::set(QStringLiteral("printer_type"), QStringLiteral("wifi"));
        LocalDb::set(QStringLiteral("printer_host"), kPrinterHost);
        receipts_test::PrinterListener printer(kPrinterHost);
        QVERIFY(printer.listening());
        QVERIFY(open(sampleSale()));
        QVERIFY(till().click("quickCash0"));  // 38 for 37.50: 0.50 change
        QVERIFY(till().click("complete"));
        QTRY_VERIFY(till().receipt());
        QTRY_COMPARE(printer.closed(), 1);
        QTRY_COMPARE(labelText(till(), "status"), QStringLiteral("Receipt printed"));
        // The reference differs with each sale, so it is read from the dialog's own record and
        // then looked for on the paper.
        const QString ref = text(till().receipt()->receipt(), "ref");
        QVERIFY(printer.data().contains("Receipt ref " + ref.toLatin1()));
        QVERIFY(printer.data().contains(kDrawerKick));
        QVERIFY(till().click("done"));
        QTRY_COMPARE(m_run.answer, std::optional<bool>(true));
    }

    void withoutPrinter() {
        Till::setOnline(false);
        bool closed = false;
        Json receipt = Json::parse(R"({"shop": "Kofi Stores", "date": "16 Dec 2026, 14:05",
            "lines": [], "total": 12.5, "payments": [], "invoice": "INV-9"})");
        driveReceipt(till().window.get(), receipt, 0, false, &closed);
        QTRY_VERIFY(till().receipt());
        QVERIFY(support::quiet());
        // The automatic print says nothing when no printer is set up. The cashier is told so only
        // on pressing Print.
        QVERIFY(!till().find<QLabel>("status"));
        QCOMPARE(labelText(till(), "title"), QStringLiteral("Sale complete"));
        QCOMPARE(labelText(till(), "savedOffline"),
                 QStringLiteral("Saved on this till. It uploads when the internet is back."));
        QVERIFY(!till().find<QLabel>("giveChange"));
        QVERIFY(till().click("print"));
        QTRY_COMPARE(labelText(till(), "status"),
                     QStringLiteral("No printer set. Add it in Settings."));
        // After a sale the barrier does not close it; "New sale" does.
        auto* popup = till().window->findChild<ui::Popup*>(QStringLiteral("receiptDialogPopup"));
        QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(popup->isOpen());
        QCOMPARE(till().find<QPushButton>("done")->text(), QStringLiteral("New sale"));
        // The actions stand centred, row by row.
        auto* actions = till().find<QWidget>("actions");
        QMap<int, QPair<int, int>> rows;  // top -> left and right edge of the row
        for (auto* b : actions->findChildren<QPushButton*>()) {
            const QRect g = b->geometry();
            auto& row = rows[g.top()];
            // A new map entry starts as 0 and 0. Taking the minimum with that would pin the left
            // edge to 0, so the first button of a row sets it outright and the later ones can only
            // lower it.
            row.first = row.first || row.second ? qMin(row.first, g.left()) : g.left();
            row.second = qMax(row.second, g.right());
        }
        QVERIFY(!rows.isEmpty());
        // right is the last pixel inside the button, so the free space on that side is width - 1 -
        // right. One pixel of difference is allowed because an odd remainder cannot be split
        // evenly.
        for (const auto& [left, right] : rows)
            QVERIFY(qAbs(left - (actions->width() - 1 - right)) <= 1);
        QVERIFY(till().click("done"));
        QTRY_VERIFY(closed);

        // A reprint offline: no saved-offline line, the invoice in the title, the barrier closes.
        closed = false;
        // The change of 3 is passed on purpose: a reprint must not tell the cashier to hand out
        // change a second time.
        driveReceipt(till().window.get(), receipt, 3, true, &closed);
        QTRY_VERIFY(till().receipt());
        QCOMPARE(labelText(till(), "title"), QStringLiteral("Receipt INV-9"));
        QVERIFY(!till().find<QLabel>("savedOffline"));
        QVERIFY(!till().find<QLabel>("giveChange"));
        QCOMPARE(till().find<QPushButton>("done")->text(), QStringLiteral("Close"));
        // The first dialog has closed, so its popup pointer is no longer to be used and the new
        // one is looked up by the same name.
        popup = till().window->findChild<ui::Popup*>(QStringLiteral("receiptDialogPopup"));
        QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(closed);
    }

    // Sharing: the picture or the PDF through the share sheet; without a picture the PDF goes
    // and the cashier is told why; a file that cannot be made says so.
    void sharing_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("rasterWorks");
        QTest::addColumn<bool>("recordWorks");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("status");
        QTest::newRow("image") << "shareImage" << true << true << "image/jpeg"
                               << "";
        QTest::newRow("pdf") << "sharePdf" << true << true << "application/pdf"
                             << "";
        // Without a raster the Image button still shares something, the PDF, so both the file type
        // and the message differ from the first row.
        QTest::newRow("image without picture")
            << "shareImage" << false << true << "application/pdf"
            << "The picture could not be made (Qt PDF is missing), so the PDF is shared instead.";
        // The status here is just the beginning of the message; the reason after it is not fixed.
        QTest::newRow("no file") << "sharePdf" << true << false << ""
                                 << "Could not make the receipt file: ";
    }
    void sharing() {
        QFETCH(QString, button);
        QFETCH(bool, rasterWorks);
        QFETCH(bool, recordWorks);
        QFETCH(QString, type);
        QFETCH(QString, status);
        if (!rasterWorks) {
            till().printing.on("rasterPdf", [](const Json&) -> Json {
                throw support::ChannelFailure("no_pdf", "Qt PDF is missing");
            });
        }
        Json receipt = Json::parse(R"({"shop": "Kofi Stores", "date": "16 Dec 2026, 14:05",
            "lines": [{"name": "Soap", "qty": 1.0, "price": 12.5, "total": 12.5}], "tax": 0,
            "discount": 0, "total": 12.5, "payments": [], "change": 0, "due": 0,
            "cashier": "Kofi", "invoice": "INV-SHARE"})");
        // A string where the list of lines belongs makes building the file fail, while the dialog
        // itself must still open on the same record.
        if (!recordWorks)
            receipt["lines"] = "not a list";
        bool closed = false;
        driveReceipt(till().window.get(), receipt, 0, true, &closed);
        QTRY_VERIFY(till().receipt());
        // The spy is attached before the click, so an action that ends quickly cannot slip past
        // it.
        QSignalSpy ended(till().receipt(), &ReceiptDialog::actionEnded);
        QVERIFY(till().click(button.toLatin1().constData()));
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 10000);
        // An empty type marks the row in which no file comes about. Nothing may reach the share
        // sheet then, and a reason has to follow the fixed beginning of the message, hence the
        // size check.
        if (type.isEmpty()) {
            QCOMPARE(till().share.count("shareFile"), 0);
            QVERIFY(labelText(till(), "status").startsWith(status));
            QVERIFY(labelText(till(), "status").size() > status.size());
        } else {
            QCOMPARE(till().share.count("shareFile"), 1);
            const Json& args = till().share.calls().back().args;
            QCOMPARE(QString::fromStdString(args["mimeType"]), type);
            QVERIFY(args["text"] == Json("Receipt from Kofi Stores"));
            const QString path = QString::fromStdString(args["path"]);
            QVERIFY(path.endsWith(type == QLatin1String("image/jpeg") ? ".jpg" : ".pdf"));
            // The file has to be still there when the share sheet gets its path, so the dialog may
            // not delete it right after the call.
            QVERIFY(QFile::exists(path));
            QCOMPARE(labelText(till(), "status"), status);
        }
        QVERIFY(till().click("done"));
        QTRY_VERIFY(closed);
    }

    // ---- The plain-text receipt and WhatsApp ----

    void plainTextReceipt_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("expected");
        // Begins each record and ends in a comma, so every row can go on with its own keys.
        const QString head = R"("shop": "Kofi Stores", "date": "16 Dec 2026, 14:05", )";
        QTest::newRow("tax is not shown, invoice")
            << "{" + head + R"("invoice": "INV-1", "ref": "3F2A9C1E", "lines": [
                {"name": "Soap", "qty": 3.0, "price": 4, "total": 12}], "tax": 1.8, "discount": 0,
                "total": 12, "payments": [{"name": "Cash", "amount": 20}], "change": 8, "due": 0,
                "phone": ""})"
            << "*Kofi Stores*\n16 Dec 2026, 14:05\nReceipt INV-1\n\n3 x Soap  12.00\n\n"
               "*TOTAL: GHS 12.00*\nCash: GHS 20.00\nChange: GHS 8.00\n"
               "Thank you for shopping with us!\n_Powered by corvane.app_";
        // The quantity 1.5 keeps its fraction, whereas 3.0 prints as 3. This record has no change,
        // due or tax keys at all, and the text simply leaves those lines out. The phone number
        // adds the "Questions?" line, with a blank line before it.
        QTest::newRow("discount, phone")
            << "{" + head + R"("ref": "3F2A9C1E", "lines": [
                {"name": "Rice 5kg", "qty": 1.5, "price": 1000, "total": 1500}], "discount": 2.5,
                "total": 1497.5, "payments": [{"name": "Mobile money", "amount": 1497.5}],
                "phone": "0302000000"})"
            << "*Kofi Stores*\n16 Dec 2026, 14:05\nReceipt ref 3F2A9C1E\n\n1.5 x Rice 5kg  "
               "1,500.00\n\nDiscount: -GHS 2.50\n*TOTAL: GHS 1,497.50*\nMobile money: GHS "
               "1,497.50\n\nQuestions? Call 0302000000\nThank you for shopping with us!\n"
               "_Powered by corvane.app_";
        QTest::newRow("promotion lines are not shown")
            << "{" + head + R"("ref": "AB12CD34", "lines": [
                {"name": "Tea", "qty": 2.0, "price": 5, "total": 10}], "discount": 1,
                "promotions": [{"name": "Tea Tuesday", "amount": 1}], "total": 9,
                "payments": [{"name": "Cash", "amount": 9}], "change": 0.0, "due": 0})"
            << "*Kofi Stores*\n16 Dec 2026, 14:05\nReceipt ref AB12CD34\n\n2 x Tea  10.00\n\n"
               "Discount: -GHS 1.00\n*TOTAL: GHS 9.00*\nCash: GHS 9.00\n"
               "Thank you for shopping with us!\n_Powered by corvane.app_";
        // 45 with 35 paid shows the 10 as "Balance owed". Change is present but 0.0, and so gets
        // no line.
        QTest::newRow("credit")
            << "{" + head + R"("ref": "AB12CD34", "lines": [
                {"name": "Tea", "qty": 1.0, "price": 45, "total": 45}], "total": 45,
                "payments": [{"name": "Cash", "amount": 35}], "change": 0.0, "due": 10.0,
                "customer": "Ama"})"
            << "*Kofi Stores*\n16 Dec 2026, 14:05\nReceipt ref AB12CD34\n\n1 x Tea  45.00\n\n"
               "*TOTAL: GHS 45.00*\nCash: GHS 35.00\nBalance owed: GHS 10.00\n"
               "Thank you for shopping with us!\n_Powered by corvane.app_";
        // The serials share one indented line under their item. The empty list on the second item
        // must not leave a bare "IMEI/Serial:" behind.
        QTest::newRow("serials")
            << "{" + head + R"("invoice": "INV-2", "lines": [
                {"name": "Phone X1", "qty": 2.0, "price": 500, "total": 1000,
                 "serials": ["356938035643809", "356938035643810"]},
                {"name": "Case", "qty": 1.0, "price": 20, "total": 20, "serials": []}],
                "total": 1020, "payments": [{"name": "Card", "amount": 1020}]})"
            << "*Kofi Stores*\n16 Dec 2026, 14:05\nReceipt INV-2\n\n2 x Phone X1  1,000.00\n"
               "   IMEI/Serial: 356938035643809, 356938035643810\n1 x Case  20.00\n\n"
               "*TOTAL: GHS 1,020.00*\nCard: GHS 1,020.00\nThank you for shopping with us!\n"
               "_Powered by corvane.app_";
        // With neither invoice nor reference the receipt line is dropped and does not show an
        // empty number. An empty sale still prints its total of 0.00.
        QTest::newRow("no invoice yet, no reference")
            << "{" + head + R"("lines": [], "total": 0, "payments": []})"
            << "*Kofi Stores*\n16 Dec 2026, 14:05\n\n\n*TOTAL: GHS 0.00*\n"
               "Thank you for shopping with us!\n_Powered by corvane.app_";
    }
    void plainTextReceipt() {
        QFETCH(QString, record);
        QFETCH(QString, expected);
        QCOMPARE(
            ReceiptDialog::receiptText(Json::parse(record.toStdString()), QStringLiteral("GHS")),
            expected);
    }

    void whatsAppNumbers_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("number");  // empty: through the share sheet
        // Blanks and dashes go, leaving 0244123456. The leading 0 then gives way to the country's
        // 233.
        QTest::newRow("leading 0, blanks and dashes") << "024 412-3456"
                                                      << "233244123456";
        QTest::newRow("nine digits") << "244123456"
                                     << "233244123456";
        QTest::newRow("country code") << "+233 24 412 3456"
                                      << "233244123456";
        QTest::newRow("country code, trunk 0 in brackets") << "+233 (0)24 412 3456"
                                                           << "233244123456";
        QTest::newRow("international prefix 00") << "00233 24 412 3456"
                                                 << "233244123456";
        // One digit fewer than the shortest number accepted. No chat can be opened for it, so the
        // text goes to the share sheet instead of to a wrong number.
        QTest::newRow("eight digits") << "24412345"
                                      << "";
        QTest::newRow("none") << ""
                              << "";
    }
    void whatsAppNumbers() {
        QFETCH(QString, phone);
        QFETCH(QString, number);
        // The raw string needs its own delimiter J: the item name ends in a bracket followed by a
        // quote, which would close a plain R"( string in the middle.
        Json receipt = Json::parse(R"J({"shop": "Kofi & Sons", "date": "16 Dec 2026, 14:05",
            "ref": "3F2A9C1E", "lines": [{"name": "Café (large)", "qty": 1.0, "total": 12.5}],
            "total": 12.5, "payments": [{"name": "Cash", "amount": 12.5}]})J");
        receipt["customer_phone"] = phone.toStdString();
        bool closed = false;
        driveReceipt(till().window.get(), receipt, 0, true, &closed);
        QTRY_VERIFY(till().receipt());
        QSignalSpy ended(till().receipt(), &ReceiptDialog::actionEnded);
        QVERIFY(till().click("whatsApp"));
        QTRY_VERIFY(!ended.isEmpty());
        // From here on this local text hides the helper function of the same name.
        const QString text = ReceiptDialog::receiptText(receipt, QStringLiteral("GHS"));
        if (number.isEmpty()) {
            QCOMPARE(till().launcher.count("launch"), 0);
            QCOMPARE(till().share.count("shareText"), 1);
            QCOMPARE(QString::fromStdString(till().share.calls()[0].args["text"]), text);
        } else {
            QCOMPARE(till().launcher.count("launch"), 1);
            QCOMPARE(till().share.count("shareText"), 0);
            // encodeURIComponent of the text: !'()*-._~ and alphanumerics stay.
            const QString link =
                QStringLiteral("https://wa.me/") + number +
                QStringLiteral(
                    "?text=*Kofi%20%26%20Sons*%0A16%20Dec%202026%2C%2014%3A05%0A"
                    "Receipt%20ref%203F2A9C1E%0A%0A1%20x%20Caf%C3%A9%20(large)%20%20"
                    "12.50%0A%0A*TOTAL%3A%20GHS%2012.50*%0ACash%3A%20GHS%2012.50%0A"
                    "Thank%20you%20for%20shopping%20with%20us!%0A_Powered%20by%20"
                    "corvane.app_");
            // The shop's "&" must arrive as %26, since a bare one would end the text parameter and
            // cut the message off after "Kofi". The accented letter goes out as its two UTF-8
            // bytes, %C3%A9.
            QCOMPARE(QString::fromStdString(till().launcher.calls()[0].args["url"]), link);
        }
        QVERIFY(till().click("done"));
        QTRY_VERIFY(closed);
    }

    // Every chat link reads a number the way it is dialled: "+" or "00" begins the country
    // code, and a "(0)" after it is the trunk 0 that is not dialled from abroad.
    void chatNumbersAsDialled_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("receipt");  // the receipt's chat number; empty: share sheet
        QTest::addColumn<QString>("link");     // the number of the tools' and customers' links
        QTest::newRow("+, trunk 0 in brackets") << "+233 (0)24 555 0101"
                                                << "233245550101"
                                                << "233245550101";
        QTest::newRow("+, trunk 0 in brackets, no blanks") << "+233(0)245550101"
                                                           << "233245550101"
                                                           << "233245550101";
        QTest::newRow("00 prefix") << "00233 24 555 0101"
                                   << "233245550101"
                                   << "233245550101";
        QTest::newRow("00 prefix, trunk 0 in brackets") << "00 233 ( 0 ) 24 555 0101"
                                                        << "233245550101"
                                                        << "233245550101";
        // The 00 marks 44 as the country code, so the till's own 233 is not put in front, and the
        // bracketed 0 is dropped.
        QTest::newRow("another country, 00 and (0)") << "0044 (0)20 7946 0958"
                                                     << "442079460958"
                                                     << "442079460958";
        QTest::newRow("another country, +") << "+44 20 7946 0958"
                                            << "442079460958"
                                            << "442079460958";
        QTest::newRow("national, trunk 0") << "024 555 0101"
                                           << "233245550101"
                                           << "233245550101";
        // With no country code before it the bracketed 0 is the ordinary leading 0, and 233 takes
        // its place.
        QTest::newRow("national, trunk 0 in brackets") << "(0)24 555 0101"
                                                       << "233245550101"
                                                       << "233245550101";
        // The one form read in two ways: the receipt adds the country code to nine bare digits,
        // while the tools' and customers' links take them as they stand.
        QTest::newRow("nine digits") << "245550101"
                                     << "233245550101"
                                     << "245550101";
        // This leaves eight digits, 23324555. The receipt turns them down and falls back to
        // sharing, but the other links do not check the length and use them.
        QTest::newRow("too short for the receipt") << "+233 24 555"
                                                   << ""
                                                   << "23324555";
    }
    void chatNumbersAsDialled() {
        QFETCH(QString, phone);
        QFETCH(QString, receipt);
        QFETCH(QString, link);
        const QString dial = QStringLiteral("233");
        // A number that cannot be used comes back as an empty optional, which value_or turns into
        // the empty text of the data row.
        QCOMPARE(ReceiptDialog::chatNumber(phone, dial).value_or(QString()), receipt);
        QCOMPARE(tools::whatsAppLink(phone, dial), QStringLiteral("https://wa.me/") + link);
        QCOMPARE(CustomersScreen::wa(phone, dial), link);
    }

    // A link the launcher does not open goes through the share sheet.
    void whatsAppFallsBackToTheShareSheet() {
        till().launchOpens = false;
        Json receipt = Json::parse(R"({"shop": "Kofi Stores", "date": "16 Dec 2026, 14:05",
            "lines": [], "total": 1, "payments": [], "customer_phone": "0244123456"})");
        bool closed = false;
        driveReceipt(till().window.get(), receipt, 0, true, &closed);
        QTRY_VERIFY(till().receipt());
        QSignalSpy ended(till().receipt(), &ReceiptDialog::actionEnded);
        QVERIFY(till().click("whatsApp"));
        QTRY_VERIFY(!ended.isEmpty());
        // The launcher is asked once, and its refusal leads straight to the share sheet with no
        // message, since the cashier still gets a way to send the text.
        QCOMPARE(till().launcher.count("launch"), 1);
        QCOMPARE(till().share.count("shareText"), 1);
        QVERIFY(!till().find<QLabel>("status"));
        QVERIFY(till().click("done"));
        QTRY_VERIFY(closed);
    }
};

// Supplies main() with an application object and runs the private slots. The .moc file has to be
// included after it, because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(CheckoutTest)
#include "test_checkout.moc"
