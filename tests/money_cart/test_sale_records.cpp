// The sale record and the receipt record as their JSON text reaches the server and the
// receipt outputs: member order, integer and real forms, cut tenders, change and credit.
#include "core/money.h"
#include "core/receipts/records.h"
#include "core/session/session.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Builds small sales from tickets and tenders and compares the resulting JSON with literal text.
// Data goes from a Ticket through SaleInput and settle() into a FinishedSale, which saleRecord()
// and receiptRecord() turn into two different records. Later slots mark a receipt as uploaded or
// rebuild one from a sale record alone. Comparing whole strings means that a moved or added
// member, or a 0 that becomes 0.0, fails the test. The slots share constants and fixture helpers
// but change only their own copies, so they do not depend on each other's order. The expected UTC
// times need a process running on Berlin time.
Json parse(const char* text) {
    return Json::parse(text);
}
// The JSON text is UTF-8 and fromStdString decodes it as such, so the "·" in the notes compares
// equal to the one in the literals.
QString dump(const Json& j) {
    return QString::fromStdString(j.dump());
}

// The first block, upper-cased, is the reference 3F2A9C1E found in the notes and on the receipts
// below.
const QString kId = QStringLiteral("3f2a9c1e-7b4d-4c1a-9e2f-0a1b2c3d4e5f");
// Without an explicit zone this is local time, so the expected 12:03 UTC holds only where the
// process's zone is two hours ahead on that day.
const QDateTime kMay(QDate(2024, 5, 1), QTime(14, 3, 22, 123));  // Berlin summer time

// Gives a fresh copy per call, so a slot can drop the walk-in customer or go offline without
// touching the others. Left as it is, it yields receipts with "offline":false.
ShopFacts shop() {
    ShopFacts s;
    s.shopName = QStringLiteral("Corner Shop");
    s.phone = QStringLiteral("0302 123456");
    s.cashier = QStringLiteral("Efua");
    s.walkInXid = QStringLiteral("w1");
    // The xids must match those in cash() and momo(): a rebuilt receipt has only the xid and finds
    // "Cash" or "MoMo" through this list.
    s.paymentModes = parse(
        R"([{"xid":"m1","name":"Cash","mode_type":"cash"},{"xid":"m2","name":"MoMo","mode_type":"mobile"}])");
    return s;
}

Payment cash(double amount) {
    return Payment(QStringLiteral("m1"), QStringLiteral("Cash"), amount, QString());
}
Payment momo(double amount) {
    return Payment(QStringLiteral("m2"), QStringLiteral("MoMo"), amount, QString());
}

// Settles against the total computed from the ticket rather than a number passed in, so lines,
// payments, change and due in a record all stem from the same sale.
FinishedSale finish(const Ticket& t, const QList<Payment>& tenders, const QString& id = kId,
                    const QDateTime& moment = kMay) {
    const SaleInput in = SaleInput::fromTicket(t);
    return FinishedSale{in, settle(tenders, in.total), id, moment};
}

// 3 x 12.50 with no tax gives a total of 37.50. The product has no unit, tax id or tax type, so
// the record shows what stands in for them: "", "" and "exclusive".
Ticket cashSale() {
    return Ticket(1, {.lines = {CartLine(
                          parse(R"({"xid":"p1","name":"Bread","price":12.5,"tax_rate":0})"), 3)}});
}

// The tax comes on top of the price: 2 x 20 = 40, plus 12.5 % = 5, makes 45.
Ticket splitSale() {
    return Ticket(
        2,
        {.lines = {CartLine(
             parse(
                 R"({"xid":"p2","name":"Rice 5kg","price":20,"tax_rate":12.5,"tax_type":"exclusive","tax":"t12","unit_xid":"bag"})"),
             2)},
         .discount = 0});
}

// The 10 is taken off the line as a whole, not off each unit: 2 x 65 - 10 = 120. The ticket's own
// discount of 5 then leaves 115.
Ticket creditSale() {
    return Ticket(
        3, {.lines = {CartLine(parse(R"({"xid":"p3","name":"Cement","price":65})"), 2, 10)},
            .customer = parse(R"({"xid":"c7","name":"Ama Mensah","phone":"0244123456","due":0})"),
            .discount = 5});
}

// 1200 + 4 x 5 = 1220, less the promotion of 5, makes 1215. It brings together the optional parts
// that the other tickets leave out: serials, table, server and promotion.
Ticket servedSale() {
    return Ticket(
        4,
        {.lines = {CartLine(parse(R"({"xid":"p9","name":"Phone X","price":1200,"track_serial":1})"),
                            1, 0, {QStringLiteral("IMEI111")}),
                   CartLine(parse(R"({"xid":"p5","name":"Soda","price":5})"), 4)},
         .table = QStringLiteral("T4"),
         .servedBy = parse(R"({"xid":"s1","name":"Yaw"})"),
         .promoDiscount = 5,
         .promoLines = {parse(R"({"name":"Soda deal","amount":5})")}});
}

}  // namespace

// Qt Test runs the private slots by itself; a slot whose name ends in _data is not a test but
// supplies the rows for the slot of the same name without that ending.
class TestSaleRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Column names and types must match the QFETCH and QTEST uses in settlement(), since they are
    // looked up by name at run time.
    void settlement_data() {
        QTest::addColumn<double>("total");
        QTest::addColumn<QList<double>>("tenders");  // cash, momo, cash, ...
        QTest::addColumn<QList<double>>("applied");
        QTest::addColumn<double>("change");
        QTest::addColumn<double>("due");
        QTest::newRow("cash with change")
            << 37.5 << QList<double>{50} << QList<double>{37.5} << 12.5 << 0.0;
        // 20 is taken whole, which leaves 25 of the 45 open. The 30 is cut to 25 and the other 5
        // becomes change.
        QTest::newRow("second tender cut")
            << 45.0 << QList<double>{20, 30} << QList<double>{20, 25} << 5.0 << 0.0;
        // The first tender already covers the total, so the second gets no entry at all, not one
        // of zero. Its full 10 joins the 5 left from the first: change 15.
        QTest::newRow("second tender left out")
            << 45.0 << QList<double>{50, 10} << QList<double>{45} << 15.0 << 0.0;
        QTest::newRow("exact in two")
            << 45.0 << QList<double>{40, 5} << QList<double>{40, 5} << 0.0 << 0.0;
        // Even the smallest shortfall stays owed; it is not rounded away as noise.
        QTest::newRow("a cent short is credit")
            << 45.0 << QList<double>{44.99} << QList<double>{44.99} << 0.0 << 0.01;
        QTest::newRow("wholly on credit")
            << 115.0 << QList<double>{} << QList<double>{} << 0.0 << 115.0;
        // 10.555 is recorded as 10.56, and the debt follows from that figure: 115 - 110.56 = 4.44.
        QTest::newRow("sub-cent tender taken in cents")
            << 115.0 << QList<double>{100, 10.555} << QList<double>{100, 10.56} << 0.0 << 4.44;
        // The cut is made on the cents recorded, so the payments never pass the total.
        QTest::newRow("20 with 10.555 + 9.45")
            << 20.0 << QList<double>{10.555, 9.45} << QList<double>{10.56, 9.44} << 0.01 << 0.0;
        // Half a cent is recorded as 0.01, so only 49.99 of the 50 still fits and 0.01 comes back.
        // Cutting on the raw amounts would leave 49.995, which is not a whole number of cents.
        QTest::newRow("50 with 0.005 + 50")
            << 50.0 << QList<double>{0.005, 50} << QList<double>{0.01, 49.99} << 0.01 << 0.0;
        // The same cut at a size where binary fractions are coarser: 1,419,778.76 - 10.56 =
        // 1,419,768.20, and 2,000,000 less that is 580,231.80.
        QTest::newRow("1,419,778.76 with 10.555 + 2,000,000")
            << 1419778.76 << QList<double>{10.555, 2000000} << QList<double>{10.56, 1419768.2}
            << 580231.8 << 0.0;
        // As doubles, 0.1 + 0.2 comes out slightly above 0.3. Without rounding, the second tender
        // would be cut by that trace and a tiny change would appear.
        QTest::newRow("float sums")
            << 0.3 << QList<double>{0.1, 0.2} << QList<double>{0.1, 0.2} << 0.0 << 0.0;
        // A total of zero needs no tender and must not turn into a debt.
        QTest::newRow("free sale") << 0.0 << QList<double>{} << QList<double>{} << 0.0 << 0.0;
    }
    // Runs once per row: it turns the plain amounts into payments, settles them, and checks the
    // split as well as the amounts that go out to the server.
    void settlement() {
        QFETCH(double, total);
        QFETCH(QList<double>, tenders);
        QFETCH(QList<double>, applied);
        QList<Payment> taken;
        // Even positions become cash and odd ones mobile money, so the order of the tenders can be
        // told from their mode.
        for (qsizetype i = 0; i < tenders.size(); ++i)
            taken << (i % 2 == 0 ? cash(tenders[i]) : momo(tenders[i]));
        const Settlement s = settle(taken, total);
        QList<double> got;
        for (const Payment& p : s.applied) {
            got << p.amount();
            QVERIFY(p.notes().isEmpty());
        }
        QCOMPARE(got, applied);
        QTEST(s.change, "change");
        QTEST(s.due, "due");
        // What the server and the receipt get: whole cents adding up to at most the total.
        double recorded = 0;
        for (const Payment& p : s.applied) {
            // The server's amount must equal the one held in the payment, otherwise a sum that is
            // right here could still be wrong after sending.
            QCOMPARE(p.toServer()["amount"].get<double>(), p.amount());
            recorded += p.amount();
        }
        // Adding doubles can overshoot by a trace, as with 0.1 + 0.2 against 0.3, so the sum is
        // rounded to cents before it is held against the total.
        QVERIFY2(round2(recorded) <= total, qPrintable(QString::number(recorded, 'f', 4)));
        if (!s.applied.isEmpty())
            QCOMPARE(s.applied[0].modeXid(), QStringLiteral("m1"));
    }

    // The reference is the first eight characters left once the hyphens are gone, in upper case:
    // "0a1b-2c3d4e5f-aa" gives 0A1B2C3D. In a normal id the first hyphen comes after eight
    // characters, so left(8) gives the same.
    void offlineIdAndReference() {
        QCOMPARE(saleReference(kId), QStringLiteral("3F2A9C1E"));
        QCOMPARE(saleReference(QStringLiteral("0a1b-2c3d4e5f-aa")), QStringLiteral("0A1B2C3D"));
        // The fixed 4 is the version digit of a random UUID and [89ab] its variant digit. Lower
        // case and the absence of braces are required too.
        const QRegularExpression v4(QStringLiteral(
            "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        const QString a = newOfflineId();
        const QString b = newOfflineId();
        QVERIFY2(v4.match(a).hasMatch(), qPrintable(a));
        QVERIFY(a != b);
        QCOMPARE(saleReference(a), a.left(8).toUpper());
    }

    // UTC text keeps the milliseconds and may fall on another day: 00:30 on 9 January is 23:30 on
    // the 8th, as winter time is one hour ahead. The receipt date stays local, drops the seconds
    // and has no leading zero on the day, but keeps one on the hour.
    void moments() {
        QCOMPARE(utcIso(kMay), QStringLiteral("2024-05-01T12:03:22.123Z"));
        QCOMPARE(utcIso(QDateTime(QDate(2024, 1, 9), QTime(0, 30))),
                 QStringLiteral("2024-01-08T23:30:00.000Z"));
        QCOMPARE(receiptDate(kMay), QStringLiteral("1 May 2024, 14:03"));
        QCOMPARE(receiptDate(QDateTime(QDate(2024, 9, 30), QTime(9, 5))),
                 QStringLiteral("30 Sep 2024, 09:05"));
    }

    // 50 is handed over for 37.50. The server gets 37.5 as the payment, while the change of 12.5
    // stands only on the receipt. Without a customer on the ticket the sale goes to the walk-in
    // "w1", yet the receipt's customer stays empty.
    void cashWithChange() {
        const FinishedSale f = finish(cashSale(), {cash(50)});
        QCOMPARE(
            dump(saleRecord(f, shop())),
            QStringLiteral(
                R"({"offline_uid":"3f2a9c1e-7b4d-4c1a-9e2f-0a1b2c3d4e5f","offline_created_at":"2024-05-01T12:03:22.123Z","details":{"user_id":"w1","tax_id":null,"tax_rate":0,"tax_amount":0,"discount":0.0,"shipping":0,"subtotal":37.5,"notes":"Till: Efua · Ref 3F2A9C1E"},"product_items":[{"item_id":"","xid":"p1","quantity":3.0,"unit_price":12.5,"single_unit_price":12.5,"x_unit_id":"","x_tax_id":"","tax_rate":0.0,"tax_type":"exclusive","total_tax":0.0,"discount_rate":0,"total_discount":0.0,"subtotal":37.5}],"all_payments":[{"payment_mode_id":"m1","amount":37.5,"notes":""}]})"));
        QCOMPARE(
            dump(receiptRecord(f, shop())),
            QStringLiteral(
                R"({"shop":"Corner Shop","phone":"0302 123456","date":"1 May 2024, 14:03","lines":[{"name":"Bread","qty":3.0,"price":12.5,"total":37.5}],"tax":0.0,"discount":0.0,"total":37.5,"payments":[{"name":"Cash","amount":37.5}],"change":12.5,"due":0,"customer":"","customer_phone":"","cashier":"Efua","offline":false,"ref":"3F2A9C1E"})"));
    }

    // With neither customer nor walk-in, user_id is null rather than "". Payments keep the order
    // in which they were tendered, and the cash is cut from 30 to 25. The sale record has the unit
    // price before tax, 20.0, but the receipt has it with tax, 22.5.
    void splitTendersWithoutWalkIn() {
        ShopFacts s = shop();
        s.walkInXid.reset();
        const FinishedSale f = finish(splitSale(), {momo(20), cash(30)},
                                      QStringLiteral("abcdef12-0000-4000-8000-000000000000"));
        QCOMPARE(
            dump(saleRecord(f, s)),
            QStringLiteral(
                R"({"offline_uid":"abcdef12-0000-4000-8000-000000000000","offline_created_at":"2024-05-01T12:03:22.123Z","details":{"user_id":null,"tax_id":null,"tax_rate":0,"tax_amount":0,"discount":0.0,"shipping":0,"subtotal":45.0,"notes":"Till: Efua · Ref ABCDEF12"},"product_items":[{"item_id":"","xid":"p2","quantity":2.0,"unit_price":20.0,"single_unit_price":20.0,"x_unit_id":"bag","x_tax_id":"t12","tax_rate":12.5,"tax_type":"exclusive","total_tax":5.0,"discount_rate":0,"total_discount":0.0,"subtotal":45.0}],"all_payments":[{"payment_mode_id":"m2","amount":20.0,"notes":""},{"payment_mode_id":"m1","amount":25.0,"notes":""}]})"));
        QCOMPARE(
            dump(receiptRecord(f, s)),
            QStringLiteral(
                R"({"shop":"Corner Shop","phone":"0302 123456","date":"1 May 2024, 14:03","lines":[{"name":"Rice 5kg","qty":2.0,"price":22.5,"total":45.0}],"tax":5.0,"discount":0.0,"total":45.0,"payments":[{"name":"MoMo","amount":20.0},{"name":"Cash","amount":25.0}],"change":5.0,"due":0,"customer":"","customer_phone":"","cashier":"Efua","offline":false,"ref":"ABCDEF12"})"));
    }

    // The ticket's customer takes the place of the walk-in. On the receipt the price stays 65.0
    // while the line total is 120.0 after its discount, so quantity times price need not give the
    // total.
    void creditWithCustomer() {
        const FinishedSale f = finish(creditSale(), {cash(100), momo(10.555)});
        QCOMPARE(
            dump(saleRecord(f, shop())),
            QStringLiteral(
                R"({"offline_uid":"3f2a9c1e-7b4d-4c1a-9e2f-0a1b2c3d4e5f","offline_created_at":"2024-05-01T12:03:22.123Z","details":{"user_id":"c7","tax_id":null,"tax_rate":0,"tax_amount":0,"discount":5.0,"shipping":0,"subtotal":115.0,"notes":"Till: Efua · Ref 3F2A9C1E"},"product_items":[{"item_id":"","xid":"p3","quantity":2.0,"unit_price":65.0,"single_unit_price":65.0,"x_unit_id":"","x_tax_id":"","tax_rate":0.0,"tax_type":"exclusive","total_tax":0.0,"discount_rate":0,"total_discount":10.0,"subtotal":120.0}],"all_payments":[{"payment_mode_id":"m1","amount":100.0,"notes":""},{"payment_mode_id":"m2","amount":10.56,"notes":""}]})"));
        QCOMPARE(
            dump(receiptRecord(f, shop())),
            QStringLiteral(
                R"({"shop":"Corner Shop","phone":"0302 123456","date":"1 May 2024, 14:03","lines":[{"name":"Cement","qty":2.0,"price":65.0,"total":120.0}],"tax":0.0,"discount":5.0,"total":115.0,"payments":[{"name":"Cash","amount":100.0},{"name":"MoMo","amount":10.56}],"change":0.0,"due":4.44,"customer":"Ama Mensah","customer_phone":"0244123456","cashier":"Efua","offline":false,"ref":"3F2A9C1E"})"));
    }

    // No tender must give an empty array, not null or a payment of zero. An open debt is written
    // as a real, 115.0, whereas a settled sale writes due as the integer 0.
    void whollyOnCredit() {
        const FinishedSale f = finish(creditSale(), {});
        const Json sale = saleRecord(f, shop());
        QCOMPARE(dump(sale["all_payments"]), QStringLiteral("[]"));
        const Json receipt = receiptRecord(f, shop());
        QCOMPARE(dump(receipt["payments"]), QStringLiteral("[]"));
        QCOMPARE(dump(receipt["due"]), QStringLiteral("115.0"));
        QCOMPARE(dump(receipt["change"]), QStringLiteral("0.0"));
    }

    // The sale record names the server by xid on each line, while the receipt gives the name once
    // for the whole sale. The promotion counts in the discount and is also listed by itself, its
    // amount still the integer 5 that the ticket held.
    void promotionTableServedByOffline() {
        ShopFacts s = shop();
        s.online = false;
        s.phone.clear();
        // The 7 milliseconds check the padding to .007, and the winter date checks an offset of
        // one hour: 22:59:59 UTC.
        const QDateTime newYearsEve(QDate(2024, 12, 31), QTime(23, 59, 59, 7));  // winter time
        const FinishedSale f = finish(servedSale(), {cash(1215)}, kId, newYearsEve);
        QCOMPARE(
            dump(saleRecord(f, s)),
            QStringLiteral(
                R"({"offline_uid":"3f2a9c1e-7b4d-4c1a-9e2f-0a1b2c3d4e5f","offline_created_at":"2024-12-31T22:59:59.007Z","details":{"user_id":"w1","tax_id":null,"tax_rate":0,"tax_amount":0,"discount":5.0,"shipping":0,"subtotal":1215.0,"notes":"Till: Efua · T4 · Ref 3F2A9C1E","promotion":{"coupon_code":"","summary":"Soda deal -5.00"}},"product_items":[{"item_id":"","xid":"p9","quantity":1.0,"unit_price":1200.0,"single_unit_price":1200.0,"x_unit_id":"","x_tax_id":"","tax_rate":0.0,"tax_type":"exclusive","total_tax":0.0,"discount_rate":0,"total_discount":0.0,"subtotal":1200.0,"serials":["IMEI111"],"served_by":"s1"},{"item_id":"","xid":"p5","quantity":4.0,"unit_price":5.0,"single_unit_price":5.0,"x_unit_id":"","x_tax_id":"","tax_rate":0.0,"tax_type":"exclusive","total_tax":0.0,"discount_rate":0,"total_discount":0.0,"subtotal":20.0,"served_by":"s1"}],"all_payments":[{"payment_mode_id":"m1","amount":1215.0,"notes":""}]})"));
        QCOMPARE(
            dump(receiptRecord(f, s)),
            QStringLiteral(
                R"({"shop":"Corner Shop","phone":"","date":"31 Dec 2024, 23:59","lines":[{"name":"Phone X","qty":1.0,"price":1200.0,"total":1200.0,"serials":["IMEI111"]},{"name":"Soda","qty":4.0,"price":5.0,"total":20.0}],"table":"T4","served_by":"Yaw","tax":0.0,"discount":5.0,"promotions":[{"name":"Soda deal","amount":5}],"total":1215.0,"payments":[{"name":"Cash","amount":1215.0}],"change":0.0,"due":0,"customer":"","customer_phone":"","cashier":"Efua","offline":true,"ref":"3F2A9C1E"})"));
    }

    // markUploaded() edits a receipt in place. "offline" keeps its position when its value
    // changes, and a new "invoice" goes to the end, after "ref".
    void invoiceArrives() {
        ShopFacts s = shop();
        s.online = false;
        Json receipt = receiptRecord(finish(cashSale(), {cash(40)}), s);
        markUploaded(receipt, QStringLiteral("INV-0042"));
        // The leading comma ties the match to whole members, so nothing else can have slipped in
        // among these last four.
        QVERIFY(dump(receipt).endsWith(QStringLiteral(
            R"(,"cashier":"Efua","offline":false,"ref":"3F2A9C1E","invoice":"INV-0042"})")));

        // No invoice known: only the offline mark goes.
        Json noInvoice = receiptRecord(finish(cashSale(), {cash(40)}), s);
        markUploaded(noInvoice, std::nullopt);
        QVERIFY(!noInvoice.contains("invoice"));
        QCOMPARE(dump(noInvoice["offline"]), QStringLiteral("false"));

        // A record without the keys gets both at its end, invoice first.
        Json bare = parse(R"({"shop":"S","total":1.0})");
        markUploaded(bare, QStringLiteral("7"));
        QCOMPARE(dump(bare),
                 QStringLiteral(R"({"shop":"S","total":1.0,"invoice":"7","offline":false})"));
    }

    // A sale record holds only what was applied, so the 5.0 handed back in this sale cannot be
    // recovered and change is 0. The date comes from the timestamp passed in, not from the record,
    // and the cashier is the current one, Kwame, although the notes say Efua. "offline" and "ref"
    // are left out.
    void rebuiltFromSaleRecord() {
        const Json sale = saleRecord(finish(splitSale(), {momo(20), cash(30)}), shop());
        // The sale record has no product names, so the caller supplies a lookup; std::nullopt
        // means that the name is not known.
        auto names = [](const QString& xid) -> std::optional<QString> {
            if (xid == QLatin1String("p2"))
                return QStringLiteral("Rice 5kg");
            return std::nullopt;
        };
        ShopFacts now = shop();
        now.cashier = QStringLiteral("Kwame");
        // The price is the unit price with tax, so quantity times price matches the total.
        QCOMPARE(
            dump(rebuiltReceipt(sale, QStringLiteral("2024-05-01T14:03:25.456789"), 45.0, names,
                                now)),
            QStringLiteral(
                R"({"shop":"Corner Shop","phone":"0302 123456","date":"1 May 2024, 14:03","lines":[{"name":"Rice 5kg","qty":2.0,"price":22.5,"total":45.0}],"tax":5.0,"discount":0.0,"total":45.0,"payments":[{"name":"MoMo","amount":20.0},{"name":"Cash","amount":25.0}],"change":0,"due":0,"customer":"","customer_phone":"","cashier":"Kwame"})"));
    }

    void rebuiltWithGaps() {
        // Unknown product and payment mode, money still owed, no details, a bad date.
        const Json sale = parse(
            R"({"product_items":[{"xid":"gone","quantity":1.5,"unit_price":10,"tax_rate":10,"tax_type":"inclusive","total_tax":1.36,"subtotal":15}],"all_payments":[{"payment_mode_id":"m9","amount":10.0}]})");
        // The gaps fall back to "Item" and "Payment", and the unreadable date is printed as it
        // came. Tax is already within the price here, so 10 stays 10.0 instead of rising to 11.
        // Due is what the payments leave open: 20.5 - 10 = 10.5.
        const Json r = rebuiltReceipt(sale, QStringLiteral("not a date"), 20.5, {}, shop());
        QCOMPARE(
            dump(r),
            QStringLiteral(
                R"({"shop":"Corner Shop","phone":"0302 123456","date":"not a date","lines":[{"name":"Item","qty":1.5,"price":10.0,"total":15.0}],"tax":1.36,"discount":0.0,"total":20.5,"payments":[{"name":"Payment","amount":10.0}],"change":0,"due":10.5,"customer":"","customer_phone":"","cashier":"Efua"})"));
        // An empty object and no total must still give a complete receipt, with an empty list and
        // zeros rather than an exception.
        const Json empty = rebuiltReceipt(Json::object(), QString(), std::nullopt, {}, shop());
        QCOMPARE(dump(empty["lines"]), QStringLiteral("[]"));
        QCOMPARE(dump(empty["total"]), QStringLiteral("0.0"));
        QCOMPARE(dump(empty["due"]), QStringLiteral("0"));
    }

    // Nothing that is not a sale amount reaches either record: the builders refuse it.
    void recordsRefuseAbsurdAmounts_data() {
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("tax");
        QTest::addColumn<double>("tender");
        QTest::newRow("infinite total") << inf << 0.0 << 10.0;
        QTest::newRow("total at the limit") << 1e13 << 0.0 << 10.0;
        QTest::newRow("tax not a number") << 37.5 << std::nan("") << 10.0;
        QTest::newRow("infinite tender") << 37.5 << 0.0 << inf;
    }
    // Amounts are refused in two places: settle() turns down a bad total or tender, and both
    // builders turn down a bad total or tax that reaches them by another way.
    void recordsRefuseAbsurdAmounts() {
        QFETCH(double, total);
        QFETCH(double, tax);
        QFETCH(double, tender);
        SaleInput in = SaleInput::fromTicket(cashSale());
        // Overwriting the computed values puts them past the ticket's arithmetic, straight in
        // front of the builders.
        in.total = total;
        in.tax = tax;
        if (!isSaleAmount(total) || !isSaleAmount(tender))
            QVERIFY_THROWS_EXCEPTION(AmountError, settle({cash(tender)}, total));
        // This settlement is a valid one, 10 paid on 37.50, so an AmountError from the builders
        // can only come from the total or tax in the input.
        const FinishedSale f{in, settle({cash(10)}, 37.5), kId, kMay};
        // The row with the infinite tender ends here: its total and tax are fine, so the builders
        // have nothing to refuse.
        if (isSaleAmount(total) && isSaleAmount(tax))
            return;
        QVERIFY_THROWS_EXCEPTION(AmountError, saleRecord(f, shop()));
        QVERIFY_THROWS_EXCEPTION(AmountError, receiptRecord(f, shop()));
    }

    // A stored sale from before the limit rebuilds without infinite amounts.
    void rebuiltIgnoresAbsurdAmounts() {
        const Json sale = parse(
            R"({"product_items":[{"xid":"p1","quantity":10,"unit_price":1e308,"tax_rate":1e308,"subtotal":1e300,"total_tax":1e300}],"all_payments":[{"payment_mode_id":"m1","amount":1e308}],"details":{"discount":1e300}})");
        const Json r = rebuiltReceipt(sale, QString(), 1e300, {}, shop());
        QCOMPARE(
            dump(r),
            QStringLiteral(
                R"({"shop":"Corner Shop","phone":"0302 123456","date":"","lines":[{"name":"Item","qty":10.0,"price":0.0,"total":0.0}],"tax":0.0,"discount":0.0,"total":0.0,"payments":[{"name":"Cash","amount":0.0}],"change":0,"due":0,"customer":"","customer_phone":"","cashier":"Efua"})"));
    }

    // A test print has a much shorter record, without phone, tax, change or due, and a fixed text
    // in place of the date, so its text is the same at any time.
    void testPrint() {
        QCOMPARE(
            dump(testPrintReceipt(QStringLiteral("Corner Shop"), QStringLiteral("Efua"))),
            QStringLiteral(
                R"({"shop":"Corner Shop","date":"Test print","lines":[{"name":"Test item","qty":1,"price":1.0,"total":1.0}],"total":1.0,"payments":[],"cashier":"Efua"})"));
    }

    // The branch's phone comes before the company's. An empty string, a missing key and a null all
    // count as no phone, and with none left the result is an empty string.
    void shopPhoneFallbacks_data() {
        QTest::addColumn<QString>("boot");
        QTest::addColumn<QString>("expected");
        QTest::newRow("branch first")
            << R"({"warehouse":{"phone":"030 1"},"company":{"phone":"030 2"}})"
            << "030 1";
        QTest::newRow("company when branch blank")
            << R"({"warehouse":{"phone":""},"company":{"phone":"030 2"}})"
            << "030 2";
        QTest::newRow("company when branch has none")
            << R"({"warehouse":{},"company":{"phone":"030 2"}})"
            << "030 2";
        QTest::newRow("none") << R"({"company":{"phone":null}})"
                              << "";
        QTest::newRow("no data") << "{}"
                                 << "";
    }
    void shopPhoneFallbacks() {
        QFETCH(QString, boot);
        QTEST(shopPhone(Json::parse(boot.toStdString())), "expected");
    }

    // Relies on no session data having been loaded in this process. The shop name then falls back
    // to "Shop", while the walk-in is absent altogether, which leads to the null user_id above.
    void factsFromAFreshSession() {
        const ShopFacts f = ShopFacts::fromSession();
        QCOMPARE(f.shopName, QStringLiteral("Shop"));
        QCOMPARE(f.phone, QString());
        QVERIFY(!f.walkInXid);
    }
};

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestSaleRecords)
#include "test_sale_records.moc"
