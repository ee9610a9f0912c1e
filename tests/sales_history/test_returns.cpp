// The return dialog against the fake server: the lookup and processing bodies in their
// member order, the refund choices, quantities and serial ticks, the refund amount, the
// refusals in their order, failures, and a dialog that cannot be closed while the return is
// being sent.

#include "sales_fixture.h"
#include "screens/checkout/returns.h"
#include "support/fit_checks.h"
#include "support/quiet.h"
#include "ui/chips.h"

#include <QScrollArea>
#include <QScrollBar>

using namespace sales_test;

namespace {

// Soap 12.50 (one of three already back), gum 0.125, a phone with serials, a bag already
// returned and a tablet with a serial.
Json lookupReply(bool walkIn = false) {
    Json reply = Json::parse(R"({"order": {"invoice_number": "INV-9", "customer": "Ama",
        "total": 250, "is_walk_in": false}, "items": [
        {"item_xid": "a", "name": "Soap", "sold": 3, "returned": 1, "returnable": 2,
         "unit_refund": 12.5},
        {"item_xid": "b", "name": "Gum", "sold": 4, "returned": 0, "returnable": 4,
         "unit_refund": 0.125},
        {"item_xid": "c", "name": "Phone", "sold": 2, "returned": 0, "returnable": 2,
         "unit_refund": 100, "serials": ["IMEI1", "IMEI2", "IMEI3"]},
        {"item_xid": "d", "name": "Bag", "sold": 1, "returned": 1, "returnable": 0,
         "unit_refund": 3},
        {"item_xid": "e", "name": "Tablet", "sold": 1, "returned": 0, "returnable": 1,
         "unit_refund": 50, "serials": ["T1"]}]})");
    reply["order"]["is_walk_in"] = walkIn;
    return reply;
}

QCoro::Task<void> openReturn(QWidget* owner, QString invoice, std::optional<bool>* answer) {
    *answer = co_await ReturnDialog::open(owner, invoice);
}

}  // namespace

class ReturnsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Till> m_till;
    std::optional<bool> m_answer;
    Till& till() const { return *m_till; }

    ReturnDialog* dialog() const { return m_till->nav->window()->findChild<ReturnDialog*>(); }

    // Opens the dialog for invoice and waits for its lookup.
    bool open(const QString& invoice = QStringLiteral("INV-9")) {
        m_answer.reset();
        openReturn(till().nav.get(), invoice, &m_answer);
        if (!QTest::qWaitFor([this] { return dialog() != nullptr; }))
            return false;
        QSignalSpy looked(dialog(), &ReturnDialog::lookedUp);
        return looked.count() > 0 || looked.wait(5000);
    }
    // The button of that name in the row of item index.
    QPushButton* inItem(int index, const char* name) const {
        QWidget* row = dialog()->findChild<QWidget*>(QStringLiteral("item%1").arg(index));
        return row ? row->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
    }
    void press(int index, const char* name, int times = 1) {
        for (int i = 0; i < times; ++i) {
            QPushButton* b = inItem(index, name);
            QVERIFY(b && b->isEnabled());
            QTest::mouseClick(b, Qt::LeftButton);
        }
    }
    QString text(int index, const char* name) const {
        QWidget* row = dialog()->findChild<QWidget*>(QStringLiteral("item%1").arg(index));
        return row->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    QString refundText() const { return till().find<QPushButton>("refund")->text(); }
    QString errorText() const {
        auto* l = till().find<QLabel>("saveError");
        return l ? l->text() : QString();
    }
    QStringList chips() const {
        QStringList out;
        auto* box = dialog()->findChild<QWidget*>(QStringLiteral("refundChoices"));
        for (QPushButton* b : box->findChildren<QPushButton*>())
            out << b->text() + (b->isChecked() ? QStringLiteral("*") : QString());
        return out;
    }
    void tick(int index, int serial) {
        QWidget* row = dialog()->findChild<QWidget*>(QStringLiteral("item%1").arg(index));
        auto* chip = row->findChild<QPushButton*>(QStringLiteral("serial%1").arg(serial));
        QVERIFY(chip && chip->isVisibleTo(dialog()));
        QTest::mouseClick(chip, Qt::LeftButton);
    }
    // Presses the refund button and waits for the failure it answers.
    bool refundRefused() {
        QSignalSpy failed(dialog(), &ReturnDialog::saveFailed);
        if (!till().click("refund"))
            return false;
        return failed.count() > 0 || failed.wait(5000);
    }

private Q_SLOTS:
    void initTestCase() { ui::installTheme(); }
    void init() {
        m_till = std::make_unique<Till>();
        till().fx.server.on(apiPath("pos/return/lookup"), HttpReply::data(lookupReply()));
        till().fx.server.on(apiPath("pos/return/process"), HttpReply::data(Json::object()));
    }
    void cleanup() { m_till.reset(); }

    // The rows, chips and amount, and the two bodies in their member order.
    void lookupAndProcessBodies() {
        QVERIFY(open());
        QCOMPARE(till().requestsTo("pos/return/lookup")[0].body,
                 std::string(R"({"invoice":"INV-9"})"));
        auto* popup = static_cast<ui::Dialog*>(till().popups().back());
        QCOMPARE(popup->titleLabel()->text(), QStringLiteral("Return from INV-9"));
        QCOMPARE(till().find<QLabel>("orderLine")->text(), QStringLiteral("Ama · sold GH₵250.00"));
        QCOMPARE(text(0, "soldLine"), QStringLiteral("Sold 3, 1 returned · GH₵12.50 each"));
        QCOMPARE(text(1, "soldLine"), QStringLiteral("Sold 4 · GH₵0.13 each"));
        QCOMPARE(text(3, "soldLine"), QStringLiteral("Already returned"));
        QVERIFY(!inItem(3, "plus")->isEnabled());
        QVERIFY(!inItem(0, "minus")->isEnabled());
        // Mobile money pays nothing back; cash is chosen at the start.
        QCOMPARE(chips(), (QStringList{"Cash*", "Card", "Store credit"}));
        QCOMPARE(refundText(), QStringLiteral("Refund GH₵0.00"));
        QVERIFY(!till().find<QPushButton>("refund")->isEnabled());

        press(0, "plus", 2);
        QCOMPARE(text(0, "qty"), QStringLiteral("2"));
        QVERIFY(!inItem(0, "plus")->isEnabled());
        press(1, "plus");
        // 2 x 12.50 + 0.125 = 25.125, half away from zero.
        QCOMPARE(refundText(), QStringLiteral("Refund GH₵25.13"));
        QTest::mouseClick(till().find<QPushButton>("mode1"), Qt::LeftButton);
        QCOMPARE(chips(), (QStringList{"Cash", "Card*", "Store credit"}));
        QTest::mouseClick(till().find<QPushButton>("mode1"), Qt::LeftButton);
        QCOMPARE(chips(), (QStringList{"Cash", "Card*", "Store credit"}));
        till().type("reason", QStringLiteral("   "));

        QVERIFY(till().click("refund"));
        QTRY_VERIFY(m_answer.has_value());
        QVERIFY(*m_answer);
        QCOMPARE(till().requestsTo("pos/return/process")[0].body,
                 std::string(R"({"invoice":"INV-9","items":[{"item_xid":"a","quantity":2},)"
                             R"({"item_xid":"b","quantity":1}],"refund_method":"cash",)"
                             R"("payment_mode_id":"pm-card"})"));
    }

    // Serials: the refusals in their order, ticks kept when the quantity goes down, and the
    // ticked serials sent in the order ticked, as store credit with a reason.
    void serialsRefusalsAndStoreCredit() {
        QVERIFY(open());
        QVERIFY(!dialog()
                     ->findChild<QWidget*>(QStringLiteral("item2"))
                     ->findChild<QWidget*>(QStringLiteral("serials"))
                     ->isVisibleTo(dialog()));
        // Only an item of no refund chosen: nothing to press.
        till().fx.server.clearRequests();
        QVERIFY(!till().click("refund"));

        press(2, "plus", 2);
        tick(2, 2);
        QVERIFY(refundRefused());
        QCOMPARE(errorText(), QStringLiteral("Tick the IMEI / serial of each Phone returned."));
        tick(2, 0);
        press(2, "minus");
        // Both ticks stay while the quantity is 1.
        QVERIFY(refundRefused());
        QCOMPARE(errorText(), QStringLiteral("Tick the IMEI / serial of each Phone returned."));
        press(2, "minus");
        QVERIFY(!dialog()
                     ->findChild<QWidget*>(QStringLiteral("item2"))
                     ->findChild<QWidget*>(QStringLiteral("serials"))
                     ->isVisibleTo(dialog()));
        press(2, "plus", 2);
        QCOMPARE(till().requests("pos/return/process"), 0);

        QTest::mouseClick(till().find<QPushButton>("storeCredit"), Qt::LeftButton);
        QCOMPARE(chips(), (QStringList{"Cash", "Card", "Store credit*"}));
        QCOMPARE(refundText(), QStringLiteral("Refund GH₵200.00 as credit"));
        till().type("reason", QStringLiteral(" Damaged screen "));
        QVERIFY(till().click("refund"));
        QTRY_VERIFY(m_answer.has_value());
        QCOMPARE(till().requestsTo("pos/return/process")[0].body,
                 std::string(R"({"invoice":"INV-9","items":[{"item_xid":"c","quantity":2,)"
                             R"("serials":["IMEI3","IMEI1"]}],"refund_method":"store_credit",)"
                             R"("reason":"Damaged screen"})"));
    }

    // The serial check goes through the items in the lookup's order and names the first
    // whose ticks do not match.
    void serialRefusalsInLookupOrder() {
        QVERIFY(open());
        press(4, "plus");
        press(2, "plus");
        QVERIFY(refundRefused());
        QCOMPARE(errorText(), QStringLiteral("Tick the IMEI / serial of each Phone returned."));
        tick(2, 1);
        QVERIFY(refundRefused());
        QCOMPARE(errorText(), QStringLiteral("Tick the IMEI / serial of each Tablet returned."));
        tick(4, 0);
        QVERIFY(till().click("refund"));
        QTRY_VERIFY(m_answer.has_value());
        QCOMPARE(till().requestsTo("pos/return/process")[0].json()["items"].dump(),
                 std::string(R"([{"item_xid":"c","quantity":1,"serials":["IMEI2"]},)"
                             R"({"item_xid":"e","quantity":1,"serials":["T1"]}])"));
    }

    // An item sent back to 0 is not sent, whatever was ticked for it.
    void itemBackAtZeroIsNotSent() {
        QVERIFY(open());
        press(2, "plus");
        tick(2, 1);
        press(2, "minus");
        press(0, "plus");
        press(0, "minus");
        // Nothing chosen: no refund to press.
        QVERIFY(!till().find<QPushButton>("refund")->isEnabled());
        press(1, "plus");
        QVERIFY(till().click("refund"));
        QTRY_VERIFY(m_answer.has_value());
        QCOMPARE(till().requestsTo("pos/return/process")[0].json()["items"].dump(),
                 std::string(R"([{"item_xid":"b","quantity":1}])"));
    }

    void refundModes_data() {
        QTest::addColumn<QString>("modes");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QString>("sentMode");
        QTest::newRow("no cash mode: the first")
            << R"([{"xid": "m1", "name": "MoMo", "mode_type": "momo"},
                  {"xid": "m2", "name": "Card", "mode_type": "card"},
                  {"xid": "m3", "name": "Bank", "mode_type": "bank"}])"
            << QStringList{"Card*", "Bank"} << R"("m2")";
        QTest::newRow("none: null")
            << R"([{"xid": "m1", "name": "MoMo", "mode_type": "momo"}])" << QStringList{} << "null";
    }
    // A walk-in sale offers no store credit; without a cash mode the first refund mode is
    // chosen, without any the refund goes with a null mode.
    void refundModes() {
        QFETCH(QString, modes);
        QFETCH(QStringList, chips);
        QFETCH(QString, sentMode);
        Json boot = shopBoot();
        boot["payment_modes"] = Json::parse(modes.toStdString());
        LocalDb::setJson(QStringLiteral("boot"), boot);
        Session::I().resetForTesting();
        m_till->fx.load("w1", std::nullopt, Json::object({{"name", "Kofi"}}), boot);
        till().fx.server.on(apiPath("pos/return/lookup"), HttpReply::data(lookupReply(true)));
        QVERIFY(open());
        QCOMPARE(this->chips(), chips);
        press(0, "plus");
        QVERIFY(till().click("refund"));
        QTRY_VERIFY(m_answer.has_value());
        const Json body = till().requestsTo("pos/return/process")[0].json();
        QCOMPARE(QString::fromStdString(body["payment_mode_id"].dump()), sentMode);
    }

    // A failed lookup leaves only its message and Cancel.
    void failedLookup() {
        till().fx.server.on(apiPath("pos/return/lookup"),
                            HttpReply::error(404, "No sale with that number."));
        QVERIFY(open(QStringLiteral("SALE-404")));
        auto* popup = static_cast<ui::Dialog*>(till().popups().back());
        QCOMPARE(popup->titleLabel()->text(), QStringLiteral("Return from SALE-404"));
        QCOMPARE(till().find<QLabel>("lookupError")->text(),
                 QStringLiteral("No sale with that number."));
        QVERIFY(!till().find<QPushButton>("refund"));
        QVERIFY(till().click("cancel"));
        QTRY_VERIFY(m_answer.has_value());
        QVERIFY(!*m_answer);
    }

    // A failed return keeps every choice and shows the server's words; pressing again
    // resends.
    void failedProcessingKeepsChoices() {
        till().fx.server.queue(apiPath("pos/return/process"),
                               HttpReply::error(422, "The till session is closed."));
        QVERIFY(open());
        press(0, "plus");
        QTest::mouseClick(till().find<QPushButton>("storeCredit"), Qt::LeftButton);
        till().type("reason", QStringLiteral("Wrong size"));
        QVERIFY(refundRefused());
        QCOMPARE(errorText(), QStringLiteral("The till session is closed."));
        QCOMPARE(text(0, "qty"), QStringLiteral("1"));
        QCOMPARE(refundText(), QStringLiteral("Refund GH₵12.50 as credit"));
        QVERIFY(till().click("refund"));
        QTRY_VERIFY(m_answer.has_value());
        const auto sent = till().requestsTo("pos/return/process");
        QCOMPARE(sent.size(), size_t(2));
        QCOMPARE(sent[0].body, sent[1].body);
    }

    // While the return is being sent, neither a tap outside nor Escape nor Cancel closes the
    // dialog, so the cashier cannot start the same refund twice.
    void cannotBeDismissedWhileProcessing() {
        support::Gate gate;
        till().fx.server.on(apiPath("pos/return/process"), [&gate](const support::HttpRequest&) {
            gate.wait();
            return HttpReply::data(Json::object());
        });
        QVERIFY(open());
        press(0, "plus");
        QVERIFY(till().click("refund"));
        QVERIFY(till().fx.server.waitForRequests(apiPath("pos/return/process"), 1));
        QCOMPARE(refundText(), QStringLiteral("Saving…"));
        QVERIFY(!till().find<QPushButton>("refund")->isEnabled());
        QVERIFY(!till().find<QPushButton>("cancel")->isEnabled());
        QPointer<ui::Popup> popup = till().popups().back();
        QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(3, 3));
        if (popup)
            QTest::keyClick(popup, Qt::Key_Escape);
        QVERIFY(support::resumed());
        QVERIFY(popup && popup->isOpen());
        QVERIFY(!m_answer.has_value());
        gate.open();
        QTRY_VERIFY(m_answer.has_value());
        QVERIFY(*m_answer);
        QCOMPARE(till().requests("pos/return/process"), 1);
    }

    // A sale of many lines at 720 px: the order scrolls, and the refusal that Refund sets under
    // the reason field is scrolled into view, whole.
    void refusalIsScrolledIntoView() {
        Json reply = lookupReply();
        for (int i = 0; i < 12; ++i)
            reply["items"].push_back(
                Json::object({{"item_xid", "x" + std::to_string(i)},
                              {"name", "Kente cloth, hand woven, six yards, gold and green " +
                                           std::to_string(i)},
                              {"sold", 2},
                              {"returned", 0},
                              {"returnable", 2},
                              {"unit_refund", 1234567.89}}));
        till().fx.server.on(apiPath("pos/return/lookup"), HttpReply::data(reply));
        till().fx.server.queue(apiPath("pos/return/process"),
                               HttpReply::error(422, "The till session is closed."));
        QVERIFY(open());
        auto* order = till().find<QScrollArea>("order");
        QTRY_VERIFY(order->verticalScrollBar()->maximum() > 0);
        QCOMPARE(order->verticalScrollBar()->value(), 0);
        press(0, "plus");
        QVERIFY(refundRefused());
        QLabel* error = till().find<QLabel>("saveError");
        QCOMPARE(error->text(), QStringLiteral("The till session is closed."));
        QTRY_COMPARE(support::misplacedMessage(error, till().find<QLineEdit>("reason")), QString());
        support::keepShot(till().nav->window(), QStringLiteral("return-refused"));
    }

    // An enabled "+" shows its orange sign on the dialog's white, not on an orange button.
    void stepButtonsAreIconsOnTheDialog() {
        QVERIFY(open());
        QPushButton* plus = inItem(0, "plus");
        QVERIFY(plus->isEnabled());
        const QImage shot = plus->grab().toImage();
        const auto brandPixels = [&] {
            int n = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    n += shot.pixelColor(x, y).rgb() == ui::kBrand.rgb();
            return n;
        }();
        QVERIFY(brandPixels > 0);
        QVERIFY2(brandPixels < shot.width() * shot.height() / 4,
                 qPrintable(QStringLiteral("%1 of %2 pixels orange")
                                .arg(brandPixels)
                                .arg(shot.width() * shot.height())));
    }

    // Before and after processing a tap outside closes it without an answer.
    void tapOutsideCancels() {
        QVERIFY(open());
        ui::Popup* popup = till().popups().back();
        QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(m_answer.has_value());
        QVERIFY(!*m_answer);
    }
};

QTEST_MAIN(ReturnsTest)
#include "test_returns.moc"
