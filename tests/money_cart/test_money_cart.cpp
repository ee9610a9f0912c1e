// Rounding, money texts, line pricing, ticket sums and the stored ticket record.
#include "core/cart.h"
#include "core/money.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Malformed text makes Json::parse throw, so a typo in a fixture ends the test with an exception
// and does not pass as an empty value.
Json parse(const char* text) {
    return Json::parse(text);
}

// Starts from a fixed product with xid p1 and name Soap, then lays the members of extra over it. A
// member that is already there is replaced, so {"name":null} takes the name away again, while
// {"price":5} only adds to it.
Json product(const char* extra = "") {
    Json p = parse(R"({"xid":"p1","name":"Soap"})");
    // Empty text is not valid JSON and would throw in the parser, so no extra members means no
    // parse at all.
    if (*extra != '\0')
        p.update(Json::parse(extra));
    return p;
}

// "xid:qty;xid:qty" -> lines of price-10 products.
QList<CartLine> linesOf(const QString& spec) {
    // Both fields of a part are required, since f[1] is read unchecked. Skipping empty parts lets
    // "" give an empty list; without it the single empty part would have no quantity to index.
    QList<CartLine> out;
    for (const QString& part : spec.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList f = part.split(QLatin1Char(':'));
        Json p = {{"xid", f[0].toStdString()}, {"name", f[0].toStdString()}, {"price", 10}};
        out.append(CartLine(p, f[1].toDouble()));
    }
    return out;
}

// "price*qty-discount;..." -> lines without tax.
QList<CartLine> pricedLines(const QString& spec) {
    // Splits at the star first and only then splits the right-hand side at the minus. A price may
    // therefore be negative but a quantity may not: "10*1-25" is price 10, quantity 1, line
    // discount 25. Without a minus the discount is 0.
    QList<CartLine> out;
    int n = 0;
    for (const QString& part : spec.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList pq = part.split(QLatin1Char('*'));
        const QStringList qd = pq[1].split(QLatin1Char('-'));
        // The counter gives each line its own xid, x0, x1 and so on, so no two lines of one spec
        // count as the same product.
        Json p = {
            {"xid", "x" + std::to_string(n++)}, {"name", "Item"}, {"price", pq[0].toDouble()}};
        out.append(CartLine(p, qd[0].toDouble(), qd.size() > 1 ? qd[1].toDouble() : 0));
    }
    return out;
}

}  // namespace

// Checks the money functions, CartLine, Payment and Ticket through their public calls, from single
// amounts up to whole stored tickets. Qt Test runs the private slots; a slot ending in _data is
// not a test itself but fills the table for the slot of the same name, which then runs once per
// row. QFETCH and QTEST find columns by their text names, so a column's name and type must agree
// in both slots. Records are compared as dumped text, which makes member order and number format
// part of the expectation.
class TestMoneyCart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expectations follow from scaling by 100 in double arithmetic and then rounding half away
    // from zero. 2.675 is stored slightly below its decimal value, yet 2.675 * 100 gives exactly
    // 267.5 and so 2.68; 1.005 * 100 gives 100.49999999999999 and so 1.00. Rounding the exact
    // stored value instead would turn the 2.675 row into 2.67.
    void rounding_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("expected");
        QTest::newRow("half up, not to even") << 0.125 << 0.13;
        QTest::newRow("negative half away from zero") << -0.125 << -0.13;
        QTest::newRow("1.005 is just below the half") << 1.005 << 1.0;
        QTest::newRow("1.255 is just below the half") << 1.255 << 1.25;
        QTest::newRow("10.555 reaches the half") << 10.555 << 10.56;
        QTest::newRow("2.675 reaches the half") << 2.675 << 2.68;
        QTest::newRow("0.285 is just below the half") << 0.285 << 0.28;
        QTest::newRow("whole number") << 5.0 << 5.0;
        // Negative and positive zero compare equal here, so this row does not pin the sign of the
        // result. The money texts do that, where a stray minus would be visible.
        QTest::newRow("tiny negative to zero") << -0.001 << 0.0;
        QTest::newRow("large with cents") << 123456789.125 << 123456789.13;
        QTest::newRow("huge whole stays") << 1e300 << 1e300;
    }
    void rounding() {
        QFETCH(double, amount);
        QFETCH(double, expected);
        QCOMPARE(round2(amount), expected);
    }

    // NaN is unequal to itself, so it is tested with isnan and not compared. Both infinities must
    // come back with their sign kept.
    void roundingPassesNonFinite() {
        QVERIFY(std::isnan(round2(std::numeric_limits<double>::quiet_NaN())));
        QCOMPARE(round2(std::numeric_limits<double>::infinity()),
                 std::numeric_limits<double>::infinity());
        QCOMPARE(round2(-std::numeric_limits<double>::infinity()),
                 -std::numeric_limits<double>::infinity());
        QCOMPARE(round2(5), 5.0);  // an integer comes back as a real
    }

    // The expected order is symbol, then minus, then grouped digits with two decimals. A space
    // after a currency code belongs to the symbol argument and is not added by the function.
    void money_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("expected");
        const QString cedi = QStringLiteral("GH₵");
        QTest::newRow("grouping, default symbol")
            << 1234.5 << cedi << QStringLiteral("GH₵1,234.50");
        QTest::newRow("code with a space")
            << 1234.5 << QStringLiteral("GHS ") << QStringLiteral("GHS 1,234.50");
        QTest::newRow("no symbol") << 0.5 << QString() << QStringLiteral("0.50");
        QTest::newRow("negative after symbol") << -5.0 << cedi << QStringLiteral("GH₵-5.00");
        QTest::newRow("half away from zero") << 0.125 << cedi << QStringLiteral("GH₵0.13");
        QTest::newRow("negative half") << -0.125 << cedi << QStringLiteral("GH₵-0.13");
        QTest::newRow("1.005 shows as stored") << 1.005 << cedi << QStringLiteral("GH₵1.00");
        QTest::newRow("10.555") << 10.555 << cedi << QStringLiteral("GH₵10.56");
        // The sign has to be judged after rounding: both -0.0 and -0.004 end as zero cents and
        // must show no minus.
        QTest::newRow("negative zero unsigned") << -0.0 << cedi << QStringLiteral("GH₵0.00");
        QTest::newRow("rounds to zero unsigned") << -0.004 << cedi << QStringLiteral("GH₵0.00");
        // Grouping must work on the rounded value. 999.999 becomes 1000.00 first and only then
        // needs a comma; grouping the whole part 999 beforehand would miss it.
        QTest::newRow("rounds up into a group") << 999.999 << cedi << QStringLiteral("GH₵1,000.00");
        QTest::newRow("three digits no comma") << 100.0 << cedi << QStringLiteral("GH₵100.00");
        QTest::newRow("millions") << 1234567.891 << cedi << QStringLiteral("GH₵1,234,567.89");
        QTest::newRow("negative millions")
            << -1234567.5 << cedi << QStringLiteral("GH₵-1,234,567.50");
        QTest::newRow("trillions")
            << 2500000000000.0 << cedi << QStringLiteral("GH₵2,500,000,000,000.00");
        // 1e20 is above 2^53, where doubles no longer hold every whole number, and also above the
        // range of a 64-bit integer. The digits must still come out in full, without an exponent.
        QTest::newRow("beyond whole precision")
            << 1e20 << QString() << QStringLiteral("100,000,000,000,000,000,000.00");
        // Values without digits still get the symbol: NaN shows as a dash and negative infinity as
        // a minus followed by the infinity sign.
        QTest::newRow("not a number")
            << std::numeric_limits<double>::quiet_NaN() << cedi << QStringLiteral("GH₵—");
        QTest::newRow("infinity") << -std::numeric_limits<double>::infinity() << cedi
                                  << QStringLiteral("GH₵-∞");
    }
    // The leading :: is needed because this slot has the same name as the free function and hides
    // it inside the class.
    void money() {
        QFETCH(double, amount);
        QFETCH(QString, symbol);
        QFETCH(QString, expected);
        QCOMPARE(::money(amount, symbol), expected);
    }

    // The largest doubles: counting their cents would overflow, and the text read "GH₵-i.nf".
    void moneyOfTheLargestAmounts_data() {
        // Only the leading digits are written out, since the later digits of such a double come
        // from its binary value. The digit count covers the rest: 1e308 is a 1 followed by 308
        // more digits, 309 in all.
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("digits");
        QTest::newRow("-1e308") << -1e308 << QStringLiteral("GH₵-100,000,000,000,000,00") << 309;
        QTest::newRow("largest double")
            << std::numeric_limits<double>::max() << QStringLiteral("GH₵179,769,313,486,23") << 309;
    }
    void moneyOfTheLargestAmounts() {
        QFETCH(double, amount);
        QFETCH(QString, start);
        QFETCH(int, digits);
        const QString text = ::money(amount, QStringLiteral("GH₵"));
        QVERIFY2(text.startsWith(start), qPrintable(text.left(40)));
        QVERIFY(text.endsWith(QLatin1String(".00")));
        QVERIFY(!text.contains(QLatin1String("inf"), Qt::CaseInsensitive));
        // The symbol takes three QChars, so mid(3) drops it. Removing commas and the minus and
        // chopping the three characters of ".00" leaves only the whole part, whose length and
        // characters are then checked.
        QString bare = text.mid(3);
        bare.remove(QLatin1Char(',')).remove(QLatin1Char('-')).chop(3);
        QCOMPARE(bare.size(), digits);
        for (const QChar c : bare)
            QVERIFY(c.isDigit());
    }

    void moneyDefaultSymbol() { QCOMPARE(::money(2), QStringLiteral("GH₵2.00")); }

    // The six numbers in braces fill the last six columns in order: unit price, price without tax,
    // tax per unit, unit with tax, whole line, tax of the whole line. Unit values are expected
    // unrounded, line values rounded to cents.
    void linePricing_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<double>("qty");
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("unitPrice");
        QTest::addColumn<double>("singleUnitPrice");
        QTest::addColumn<double>("unitTax");
        QTest::addColumn<double>("unitTotal");
        QTest::addColumn<double>("lineTotal");
        QTest::addColumn<double>("totalTax");
        // Builds one row from a short value list. v is indexed without a check, so each call must
        // pass six numbers in column order.
        auto row = [](const char* name, const char* json, double qty, double discount,
                      QList<double> v) {
            QTest::newRow(name) << QString::fromUtf8(json) << qty << discount << v[0] << v[1]
                                << v[2] << v[3] << v[4] << v[5];
        };
        // Tax on top: 15% of 100 is 15, so a unit costs 115 and two cost 230, of which 30 is tax.
        // Any product without a tax_type is expected to behave the same, as the next row shows.
        row("tax added", R"({"price":100,"tax_rate":15,"tax_type":"exclusive"})", 2, 0,
            {100, 100, 15, 115, 230, 30});
        row("tax type absent adds", R"({"price":100,"tax_rate":15})", 2, 0,
            {100, 100, 15, 115, 230, 30});
        // Tax inside the price is taken out by division: 11.25 / 1.125 = 10, leaving 1.25 of tax
        // per unit. The unit total stays 11.25, so three cost 33.75 with 3.75 of tax in them.
        row("tax included", R"({"price":11.25,"tax_rate":12.5,"tax_type":"inclusive"})", 3, 0,
            {11.25, 10, 1.25, 11.25, 33.75, 3.75});
        row("included at rate 0", R"({"price":20,"tax_rate":0,"tax_type":"inclusive"})", 1.5, 0,
            {20, 20, 0, 20, 30, 0});
        row("included without rate", R"({"price":20,"tax_type":"inclusive"})", 1, 0,
            {20, 20, 0, 20, 20, 0});
        row("negative rate is no tax", R"({"price":20,"tax_rate":-5})", 1, 0,
            {20, 20, 0, 20, 20, 0});
        // The wholesale price applies from the threshold on, the threshold included: 4.5 units
        // still cost 10 each, while 5 units cost 8 each. The line total therefore drops from 45 to
        // 40 as the quantity rises.
        row("below wholesale qty", R"({"price":10,"wholesale_price":8,"wholesale_qty":5})", 4.5, 0,
            {10, 10, 0, 10, 45, 0});
        row("at wholesale qty", R"({"price":10,"wholesale_price":8,"wholesale_qty":5})", 5, 0,
            {8, 8, 0, 8, 40, 0});
        row("above wholesale qty", R"({"price":10,"wholesale_price":8,"wholesale_qty":5})", 6, 0,
            {8, 8, 0, 8, 48, 0});
        // A threshold of 0 means no wholesale price. Compared plainly, any quantity would reach
        // it, and 6 units would cost 48 where 60 is expected.
        row("wholesale qty 0 never", R"({"price":10,"wholesale_price":8,"wholesale_qty":0})", 6, 0,
            {10, 10, 0, 10, 60, 0});
        // A wholesale price of 0 counts as not set; otherwise reaching the threshold would give
        // the goods away.
        row("wholesale price 0 never", R"({"price":10,"wholesale_price":0,"wholesale_qty":5})", 6,
            0, {10, 10, 0, 10, 60, 0});
        // The wholesale price is chosen before tax is worked out: 10% of 8 is 0.8, so a unit comes
        // to 8.8 and five to 44.
        row("wholesale with tax added",
            R"({"price":10,"wholesale_price":8,"wholesale_qty":5,"tax_rate":10})", 5, 0,
            {8, 8, 0.8, 8.8, 44, 4});
        // A line discount lowers what is paid but not the tax reported: 3 * 10 - 5 = 25, while the
        // tax stays 3 * 2 = 6.
        row("line discount keeps the tax", R"({"price":10,"tax_rate":25,"tax_type":"inclusive"})",
            3, 5, {10, 8, 2, 10, 25, 6});
        row("discount above the line stops at 0", R"({"price":10})", 1, 25, {10, 10, 0, 10, 0, 0});
        row("negative discount ignored", R"({"price":10})", 2, -5, {10, 10, 0, 10, 20, 0});
        // 3.99 * 0.75 is 2.9925, which becomes 2.99 only at the line; the unit price keeps its
        // value.
        row("fractional qty rounds the line", R"({"price":3.99})", 0.75, 0,
            {3.99, 3.99, 0, 3.99, 2.99, 0});
        row("price absent", R"({})", 3, 0, {0, 0, 0, 0, 0, 0});
        row("line half cent away from zero", R"({"price":0.125})", 1, 0,
            {0.125, 0.125, 0, 0.125, 0.13, 0});
    }
    // The bytes from toUtf8 live until the end of the full statement, which is long enough because
    // product parses them before it returns. Splitting the statement and keeping only the pointer
    // would leave it dangling.
    void linePricing() {
        QFETCH(QString, row);
        QFETCH(double, qty);
        QFETCH(double, discount);
        const CartLine line(product(row.toUtf8().constData()), qty, discount);
        QTEST(line.unitPrice(), "unitPrice");
        QTEST(line.singleUnitPrice(), "singleUnitPrice");
        QTEST(line.unitTax(), "unitTax");
        QTEST(line.unitTotal(), "unitTotal");
        QTEST(line.lineTotal(), "lineTotal");
        QTEST(line.totalTax(), "totalTax");
    }

    // track_serial counts as set for the boolean true or a number equal to 1, whether written 1 or
    // 1.0, but not for the text "1". The tax type is matched exactly, so "Inclusive" with a
    // capital is not inclusive.
    void lineFlags_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("tracks");
        QTest::addColumn<bool>("inclusive");
        QTest::newRow("1 and inclusive")
            << R"({"track_serial":1,"tax_type":"inclusive"})" << true << true;
        QTest::newRow("true") << R"({"track_serial":true})" << true << false;
        QTest::newRow("1.0") << R"({"track_serial":1.0})" << true << false;
        QTest::newRow("0") << R"({"track_serial":0,"tax_type":"Inclusive"})" << false << false;
        QTest::newRow("text 1") << R"({"track_serial":"1"})" << false << false;
        QTest::newRow("absent") << R"({})" << false << false;
    }
    void lineFlags() {
        QFETCH(QString, row);
        const CartLine line(product(row.toUtf8().constData()), 1);
        QTEST(line.tracksSerial(), "tracks");
        QTEST(line.inclusive(), "inclusive");
    }

    // A product with a numeric xid and a null name can still be made into a line; the error comes
    // when a text is asked for. Ticket::kitchenPending passes that error on, so its callers must
    // expect it too.
    void lineTextsMustBeText() {
        const CartLine line(parse(R"({"xid":5,"name":null})"), 1);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, line.name());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, line.toServer());
        const Ticket t(1, {.lines = {line}});
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, t.kitchenPending());
    }

    // Each row pins the full record, including 2.0 for a whole quantity and a plain 0 for
    // discount_rate. Missing ids appear as empty texts, while serials and served_by are left out
    // altogether when there are none.
    void saleItemRecords_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<double>("qty");
        QTest::addColumn<double>("discount");
        QTest::addColumn<QStringList>("serials");
        QTest::addColumn<QString>("servedBy");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tax added, ids absent")
            << R"({"xid":"p1","name":"Soap","price":100,"tax_rate":15})" << 2.0 << 0.0
            << QStringList() << QString()
            << R"({"item_id":"","xid":"p1","quantity":2.0,"unit_price":100.0,"single_unit_price":100.0,"x_unit_id":"","x_tax_id":"","tax_rate":15.0,"tax_type":"exclusive","total_tax":30.0,"discount_rate":0,"total_discount":0.0,"subtotal":230.0})";
        // The discount is rounded for its own member but subtracted unrounded: 33.75 - 1.005 lands
        // just under 32.745 and gives 32.74. Subtracting the shown 1.0 would give 32.75.
        QTest::newRow("included, serials, served by")
            << R"({"xid":"p2","name":"Phone","price":11.25,"tax_rate":12.5,"tax_type":"inclusive","tax":"t1","unit_xid":"u1"})"
            << 3.0 << 1.005 << QStringList{QStringLiteral("IMEI1"), QStringLiteral("IMEI2")}
            << QStringLiteral("s9")
            << R"({"item_id":"","xid":"p2","quantity":3.0,"unit_price":11.25,"single_unit_price":10.0,"x_unit_id":"u1","x_tax_id":"t1","tax_rate":12.5,"tax_type":"inclusive","total_tax":3.75,"discount_rate":0,"total_discount":1.0,"subtotal":32.74,"serials":["IMEI1","IMEI2"],"served_by":"s9"})";
        // Rounding comes after multiplying. The unit price 2.675 is shown as 2.68, yet the
        // subtotal is 2.675 * 1.5 = 4.0125, so 4.01; from 2.68 it would be 4.02. The tax likewise
        // is 0.175 * 1.5 = 0.2625, so 0.26.
        QTest::newRow("unrounded unit price")
            << R"({"xid":"p3","name":"Rice","price":2.675,"tax_rate":7,"tax_type":"inclusive"})"
            << 1.5 << 0.0 << QStringList() << QString()
            << R"({"item_id":"","xid":"p3","quantity":1.5,"unit_price":2.68,"single_unit_price":2.5,"x_unit_id":"","x_tax_id":"","tax_rate":7.0,"tax_type":"inclusive","total_tax":0.26,"discount_rate":0,"total_discount":0.0,"subtotal":4.01})";
        // The record reports the discount that took effect, not the one asked for: 6 off a line
        // worth 4 is written as 4, so subtotal and discount still add up to the price.
        QTest::newRow("discount capped at the line")
            << R"({"xid":"p4","name":"Pen","price":4})" << 1.0 << 6.0 << QStringList() << QString()
            << R"({"item_id":"","xid":"p4","quantity":1.0,"unit_price":4.0,"single_unit_price":4.0,"x_unit_id":"","x_tax_id":"","tax_rate":0.0,"tax_type":"exclusive","total_tax":0.0,"discount_rate":0,"total_discount":4.0,"subtotal":0.0})";
    }
    void saleItemRecords() {
        QFETCH(QString, row);
        QFETCH(double, qty);
        QFETCH(double, discount);
        QFETCH(QStringList, serials);
        QFETCH(QString, servedBy);
        QFETCH(QString, expected);
        const CartLine line(Json::parse(row.toStdString()), qty, discount, serials);
        // An empty column stands for nobody serving. It has to become nullopt, because an optional
        // holding an empty text is a different argument.
        const auto by = servedBy.isEmpty() ? std::nullopt : std::optional<QString>(servedBy);
        QCOMPARE(QString::fromStdString(line.toServer(by).dump()), expected);
    }

    // The amount is rounded on the way out and stays a real number, so 20 is written as 20.0. The
    // second constructor argument, such as Cash, does not appear in the record, and empty notes
    // are written as an empty text.
    void salePaymentRecord() {
        const Payment p(QStringLiteral("m1"), QStringLiteral("Cash"), 10.555, QString());
        QCOMPARE(QString::fromStdString(p.toServer().dump()),
                 QStringLiteral(R"({"payment_mode_id":"m1","amount":10.56,"notes":""})"));
        const Payment whole(QStringLiteral("m2"), QStringLiteral("MoMo"), 20,
                            QStringLiteral("ref 5"));
        QCOMPARE(QString::fromStdString(whole.toServer().dump()),
                 QStringLiteral(R"({"payment_mode_id":"m2","amount":20.0,"notes":"ref 5"})"));
    }

    // Subtotal adds line totals that already have their own discounts taken off; allDiscount
    // covers only the ticket discount and the promotion. Count is the sum of quantities, not of
    // lines, so 0.75 and 1.5 give 2.25.
    void ticketSums_data() {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("promo");
        QTest::addColumn<double>("subtotal");
        QTest::addColumn<double>("allDiscount");
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("count");
        QTest::newRow("no lines") << "" << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("plain") << "20*2;5.5*1" << 5.5 << 0.0 << 45.5 << 5.5 << 40.0 << 3.0;
        // Together the discounts would be 60 on a subtotal of 50. The reported discount is cut to
        // 50 and the total stops at 0.
        QTest::newRow("discounts beyond subtotal clamp")
            << "25*2" << 30.0 << 30.0 << 50.0 << 50.0 << 0.0 << 2.0;
        // Each line of 0.125 becomes 0.13 first, giving 0.26. Summing before rounding would give
        // 0.25 and disagree with the printed lines.
        QTest::newRow("each line rounded before the sum")
            << "0.125*1;0.125*1" << 0.0 << 0.0 << 0.26 << 0.0 << 0.26 << 2.0;
        QTest::newRow("fractional quantities")
            << "3.99*0.75;2*1.5" << 0.0 << 0.0 << 5.99 << 0.0 << 5.99 << 2.25;
        // The discount is rounded before it is subtracted: 0.125 becomes 0.13 and 10 - 0.13 =
        // 9.87. Rounding 9.875 directly would give 9.88, and 9.88 + 0.13 would no longer be 10.
        QTest::newRow("sub-cent promotion: total and discount add up")
            << "10*1" << 0.0 << 0.125 << 10.0 << 0.13 << 9.87 << 1.0;
        QTest::newRow("promotion and discount")
            << "12*3" << 4.0 << 2.5 << 36.0 << 6.5 << 29.5 << 3.0;
        QTest::newRow("negative discount adds nothing")
            << "10*2" << -5.0 << 0.0 << 20.0 << 0.0 << 20.0 << 2.0;
        // The first line is worth 10 with 25 off and counts as 0, not as -15, so it cannot eat
        // into the second line's 20.
        QTest::newRow("stale line discount after qty drop")
            << "10*1-25;20*1" << 0.0 << 0.0 << 20.0 << 0.0 << 20.0 << 2.0;
        QTest::newRow("large amounts")
            << "1999999.99*3" << 0.01 << 0.0 << 5999999.97 << 0.01 << 5999999.96 << 3.0;
    }
    void ticketSums() {
        QFETCH(QString, lines);
        QFETCH(double, discount);
        QFETCH(double, promo);
        const Ticket t(1,
                       {.lines = pricedLines(lines), .discount = discount, .promoDiscount = promo});
        QTEST(t.subtotal(), "subtotal");
        QTEST(t.allDiscount(), "allDiscount");
        QTEST(t.total(), "total");
        QTEST(t.count(), "count");
        // Holds for every row: total plus discount gives back the subtotal, to the cent. A change
        // to the order of rounding or capping tends to show up here first.
        QCOMPARE(round2(t.total() + t.allDiscount()), std::max(0.0, t.subtotal()));
    }

    // The two small lines give 0.05 each and the third gives 2 * 15 = 30, so the sum is 30.1. An
    // empty list must give zero.
    void lineTaxSum() {
        const QList<CartLine> lines{CartLine(product(R"({"price":1.05,"tax_rate":5})"), 1),
                                    CartLine(product(R"({"price":1.05,"tax_rate":5})"), 1),
                                    CartLine(product(R"({"price":100,"tax_rate":15})"), 2)};
        // 0.0525 rounds to 0.05 per line; the sum is rounded again.
        QCOMPARE(linesTax(lines), 30.1);
        QCOMPARE(linesTax({}), 0.0);
    }

    // The label falls through three choices: the table, the first word of the customer's name,
    // then "Sale " with the ticket number, here 7. Leading blanks are skipped before the first
    // word is taken. A name that is empty or not text leads to the last choice and does not throw,
    // unlike CartLine::name().
    void label_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("table beats customer") << "T4"
                                              << R"({"name":"Ama Mensah"})"
                                              << "T4";
        QTest::newRow("first name") << ""
                                    << R"({"name":"Ama Mensah"})"
                                    << "Ama";
        QTest::newRow("single name") << ""
                                     << R"({"name":"Kofi"})"
                                     << "Kofi";
        QTest::newRow("leading blank") << ""
                                       << R"({"name":"  Esi Owusu"})"
                                       << "Esi";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "Sale 7";
        QTest::newRow("name not text") << ""
                                       << R"({"name":12})"
                                       << "Sale 7";
        QTest::newRow("empty name") << ""
                                    << R"({"name":""})"
                                    << "Sale 7";
    }
    void label() {
        QFETCH(QString, table);
        QFETCH(QString, customer);
        Ticket t(7);
        // Empty columns mean that nothing is set. Calling the setter with "" would store a table,
        // and an empty customer text could not be parsed.
        if (!table.isEmpty())
            t.setTable(table);
        if (!customer.isEmpty())
            t.setCustomer(Json::parse(customer.toStdString()));
        QTEST(t.label(), "expected");
    }

    // Sent quantities are kept per product, while a product may stand on several lines. They are
    // used up line by line in ticket order, and what is left over on a line is pending.
    void kitchenPending_data() {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("expected");
        // The difference is 0.00005, small enough to count as nothing, so noise in fractional
        // quantities does not send a further kitchen order.
        QTest::newRow("within the margin") << "a:2"
                                           << "a:1.99995"
                                           << "";
        QTest::newRow("partly sent") << "a:3"
                                     << "a:1"
                                     << "a:2";
        QTest::newRow("never sent") << "a:1.5;b:2"
                                    << ""
                                    << "a:1.5;b:2";
        QTest::newRow("all sent") << "a:2;b:1"
                                  << "a:2;b:1"
                                  << "";
        QTest::newRow("sent more than now") << "a:1"
                                            << "a:3"
                                            << "";
        // The first line of a uses up the 2 already sent, b is covered, and the later line of a
        // still goes with its full 2. Comparing each line with the sent amount on its own would
        // lose it.
        QTest::newRow("second line of a product still goes") << "a:2;b:1;a:2"
                                                             << "a:2;b:1"
                                                             << "a:2";
        // The 4 sent cover the first two lines of 2 each, so only the new line of 1 is pending.
        QTest::newRow("added after a print") << "a:2;a:2;a:1"
                                             << "a:4"
                                             << "a:1";
        QTest::newRow("no lines") << ""
                                  << "a:1"
                                  << "";
    }
    void kitchenPending() {
        QFETCH(QString, lines);
        QFETCH(QString, sent);
        Ticket t(1, {.lines = linesOf(lines)});
        // The quantity is assigned, not added, so a product repeated in the sent column would keep
        // only its last value. That is why the row for an earlier print says a:4 and not a:2;a:2.
        for (const CartLine& l : linesOf(sent))
            t.sentToKitchen()[l.xid()] = l.qty();
        QStringList got;
        for (const KitchenPending& p : t.kitchenPending())
            got << l(p);
        QTEST(got.join(QLatin1Char(';')), "expected");
    }

    // Without coupon and promotion lines there is no record at all. A rejected coupon loses its
    // code but still yields a record, and automatic lines stay in the summary. Each line reads as
    // its name, a minus and the amount with two decimals, so 0.125 shows as 0.13 and an absent
    // amount as 0.00.
    void promotion_data() {
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<bool>("rejected");
        QTest::addColumn<QString>("promoLines");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << "" << false << "[]"
                                 << "null";
        QTest::newRow("rejected coupon alone") << "BAD" << true << "[]"
                                               << R"({"coupon_code":"","summary":""})";
        QTest::newRow("coupon and lines")
            << "SAVE5" << false
            << R"([{"name":"Buy 2 get 1","amount":5},{"name":"Happy hour","amount":2.5,"id":"x"}])"
            << R"({"coupon_code":"SAVE5","summary":"Buy 2 get 1 -5.00; Happy hour -2.50"})";
        QTest::newRow("lines without coupon, amount absent")
            << "" << false << R"([{"name":"Loyalty"},{"name":"Odd","amount":0.125}])"
            << R"({"coupon_code":"","summary":"Loyalty -0.00; Odd -0.13"})";
        QTest::newRow("rejected coupon keeps automatic lines")
            << "BAD" << true << R"([{"name":"Auto","amount":1}])"
            << R"({"coupon_code":"","summary":"Auto -1.00"})";
    }
    void promotion() {
        QFETCH(QString, coupon);
        QFETCH(bool, rejected);
        QFETCH(QString, promoLines);
        Ticket t(1, {.coupon = coupon});
        for (const Json& p : Json::parse(promoLines.toStdString()))
            t.promoLines().append(p);
        // A coupon message is what marks the coupon as rejected; the code itself stays on the
        // ticket and is only left out of the record.
        if (rejected)
            t.setCouponMessage(QStringLiteral("Coupon expired"));
        const auto got = t.promotion();
        QTEST(QString::fromStdString(got ? got->dump() : "null"), "expected");
    }

    // Pins the stored layout: member order, null for what is not set, real numbers for quantities
    // and discounts, and the opening time with milliseconds and no zone. The product is kept as
    // given, which is why its price stays 5 while the quantity becomes 2.0.
    void ticketRecordLayout() {
        const QDateTime opened(QDate(2024, 5, 1), QTime(14, 3, 22, 123));
        Ticket t(3, {.lines = {CartLine(product(R"({"price":5})"), 2, 1, {QStringLiteral("S1")})},
                     .opened = opened,
                     .coupon = QStringLiteral("C1")});
        t.sentToKitchen()[QStringLiteral("p1")] = 1;
        QCOMPARE(
            QString::fromStdString(t.toJson().dump()),
            QStringLiteral(
                R"({"no":3,"customer":null,"discount":0.0,"opened":"2024-05-01T14:03:22.123","table":null,"served_by":null,"kitchen":{"p1":1.0},"coupon":"C1","promo_discount":0.0,"promo_lines":[],"lines":[{"product":{"xid":"p1","name":"Soap","price":5},"qty":2.0,"discount":1.0,"serials":["S1"]}]})"));
    }

    void ticketRoundTrip() {
        // Sets every member away from its default, so one that is dropped in storing shows as a
        // difference. The named initializers must follow the order in which the struct declares
        // them. Seven milliseconds check that the fraction is padded to .007 and not read back as
        // 700.
        Ticket t(
            12, {.lines = {CartLine(product(R"({"price":5,"tax_rate":15})"), 1.5, 0.5),
                           CartLine(
                               parse(R"({"xid":"p2","name":"Phone","price":900,"track_serial":1})"),
                               1, 0, {QStringLiteral("IMEI9")})},
                 .customer = parse(R"({"xid":"c1","name":"Ama Mensah","phone":"0244"})"),
                 .discount = 2.25,
                 .opened = QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 7)),
                 .table = QStringLiteral("T4"),
                 .servedBy = parse(R"({"xid":"s1","name":"Yaw"})"),
                 .coupon = QStringLiteral("SAVE5"),
                 .promoDiscount = 5,
                 .promoLines = {parse(R"({"name":"Buy 2","amount":5})")}});
        t.sentToKitchen()[QStringLiteral("p2")] = 1;
        t.sentToKitchen()[QStringLiteral("p1")] = 0.5;
        // Goes through text and not just through the Json object, as a stored ticket does, so
        // number and time formats are covered as well.
        const Ticket back = Ticket::fromJson(Json::parse(t.toJson().dump()));
        QVERIFY(back == t);
        QCOMPARE(back.opened(), t.opened());
        // The total is worked out afresh from what was read: 5.75 * 1.5 - 0.5 gives 8.13, plus 900
        // is 908.13, less 2.25 and 5 leaves 900.88.
        QCOMPARE(back.total(), t.total());

        // What is not stored starts afresh, so the promotion check runs again.
        t.setCouponMessage(QStringLiteral("Coupon expired"));
        t.setLastPromoSig(QStringLiteral("sig"));
        const Ticket again = Ticket::fromJson(t.toJson());
        QCOMPARE(again.couponMessage(), std::optional<QString>());
        QCOMPARE(again.lastPromoSig(), QString());
    }

    // Null and absent are treated alike and give the default. A ticket number may be a real, and a
    // serial stored as a number is turned into text.
    void oldRecordsReadWithDefaults() {
        // A record without an opening time is given the current one, which cannot be known
        // exactly, so it is bracketed by clock readings taken before and after the call.
        const QDateTime before = QDateTime::currentDateTime();
        const Ticket t = Ticket::fromJson(parse(
            R"({"no":3.0,"customer":null,"table":null,"coupon":null,"promo_lines":null,"kitchen":null,"lines":[{"product":{"xid":"p1","name":"Soap"},"qty":2,"serials":[123,"A"]}]})"));
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(t.no(), 3);
        QCOMPARE(t.discount(), 0.0);
        QCOMPARE(t.promoDiscount(), 0.0);
        QCOMPARE(t.coupon(), QString());
        QVERIFY(t.promoLines().isEmpty());
        QVERIFY(t.sentToKitchen().isEmpty());
        QVERIFY(!t.customer() && !t.table() && !t.servedBy());
        QVERIFY(t.opened() >= before && t.opened() <= after);
        QCOMPARE(t.lines().size(), 1);
        QCOMPARE(t.lines()[0].qty(), 2.0);
        QCOMPARE(t.lines()[0].discount(), 0.0);
        QCOMPARE(t.lines()[0].serials(), (QStringList{QStringLiteral("123"), QStringLiteral("A")}));
        QCOMPARE(Ticket::fromJson(parse(R"({"no":4,"lines":null})")).lines().size(), 0);
        // A fractional ticket number is cut towards zero, giving -2; rounding or flooring would
        // give -3.
        QCOMPARE(Ticket::fromJson(parse(R"({"no":-2.9})")).no(), -2);
    }

    // A time without a zone is read as local time, and digits beyond milliseconds are dropped.
    // Anything that cannot be read as a time falls back to now and does not reject the ticket, in
    // contrast to the other members with a wrong type.
    void openedTimes_data() {
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QDateTime>("expected");  // invalid: read at the current time
        const QDate d(2024, 5, 1);
        QTest::newRow("milliseconds")
            << R"("2024-05-01T14:03:22.123")" << QDateTime(d, QTime(14, 3, 22, 123));
        QTest::newRow("microseconds")
            << R"("2024-05-01T14:03:22.123456")" << QDateTime(d, QTime(14, 3, 22, 123));
        QTest::newRow("no fraction")
            << R"("2024-05-01T14:03:22")" << QDateTime(d, QTime(14, 3, 22));
        QTest::newRow("space separator")
            << R"("2024-05-01 14:03:22.5")" << QDateTime(d, QTime(14, 3, 22, 500));
        // A trailing Z marks UTC, so the expected value is converted to local time; the row then
        // holds in whichever zone the test runs.
        QTest::newRow("utc") << R"("2024-05-01T14:03:22.000Z")"
                             << QDateTime(d, QTime(14, 3, 22), Qt::UTC).toLocalTime();
        QTest::newRow("garbage") << R"("yesterday")" << QDateTime();
        QTest::newRow("a number") << "1714572202" << QDateTime();
        QTest::newRow("null") << "null" << QDateTime();
    }
    void openedTimes() {
        QFETCH(QString, opened);
        QFETCH(QDateTime, expected);
        const QDateTime before = QDateTime::currentDateTime();
        // The column holds raw JSON, with its own quotes where the value is a text. This lets the
        // same row format carry a number or null.
        const Ticket t =
            Ticket::fromJson(Json::parse(("{\"no\":1,\"opened\":" + opened + "}").toStdString()));
        if (expected.isValid())
            QCOMPARE(t.opened(), expected);
        else
            QVERIFY(t.opened() >= before && t.opened() <= QDateTime::currentDateTime());
    }

    // Each record is valid JSON with one thing wrong in its shape. The ticket number and each
    // line's product and quantity are required; other members may be absent, but a value of the
    // wrong type is refused and not converted, so "5" does not pass for 5.
    void malformedRecords_data() {
        QTest::addColumn<QString>("record");
        QTest::newRow("not an object") << "[1]";
        QTest::newRow("no missing") << R"({"lines":[]})";
        QTest::newRow("no as text") << R"({"no":"3"})";
        // 1e12 does not fit a 32-bit int, so it has to be refused before the conversion, which
        // would be undefined for a value out of range.
        QTest::newRow("no out of range") << R"({"no":1e12})";
        QTest::newRow("customer not an object") << R"({"no":1,"customer":"Ama"})";
        QTest::newRow("discount as text") << R"({"no":1,"discount":"5"})";
        QTest::newRow("table not text") << R"({"no":1,"table":4})";
        QTest::newRow("served_by not an object") << R"({"no":1,"served_by":["s1"]})";
        QTest::newRow("kitchen not an object") << R"({"no":1,"kitchen":[]})";
        QTest::newRow("kitchen value not a number") << R"({"no":1,"kitchen":{"p1":"2"}})";
        QTest::newRow("coupon not text") << R"({"no":1,"coupon":5})";
        QTest::newRow("promo_discount as text") << R"({"no":1,"promo_discount":"1"})";
        QTest::newRow("promo_lines not a list") << R"({"no":1,"promo_lines":{}})";
        QTest::newRow("promo line not an object") << R"({"no":1,"promo_lines":["x"]})";
        QTest::newRow("lines not a list") << R"({"no":1,"lines":{}})";
        QTest::newRow("line not an object") << R"({"no":1,"lines":[3]})";
        QTest::newRow("line without product") << R"({"no":1,"lines":[{"qty":1}]})";
        QTest::newRow("product not an object") << R"({"no":1,"lines":[{"product":"p1","qty":1}]})";
        QTest::newRow("line without qty") << R"({"no":1,"lines":[{"product":{}}]})";
        QTest::newRow("qty as text") << R"({"no":1,"lines":[{"product":{},"qty":"1"}]})";
        QTest::newRow("line discount as text")
            << R"({"no":1,"lines":[{"product":{},"qty":1,"discount":"1"}]})";
        QTest::newRow("serials not a list")
            << R"({"no":1,"lines":[{"product":{},"qty":1,"serials":"A"}]})";
    }
    void malformedRecords() {
        QFETCH(QString, record);
        // Parsed outside the checked expression, so only an exception from Ticket::fromJson can
        // satisfy the check.
        const Json j = Json::parse(record.toStdString());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, Ticket::fromJson(j));
    }

    // Only sale amounts make a line: a price of 1e308 times 10 would make every total
    // infinite, stored as JSON null. Rows are product members, a quantity and the refusal.
    void saleAmounts_data() {
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::addColumn<QString>("extra");  // members over {"xid":"p1","name":"Soap"}
        QTest::addColumn<double>("price");   // set as a number when not NaN (inf has no JSON text)
        QTest::addColumn<double>("qty");
        QTest::addColumn<QString>("refusal");  // "" when the line is made
        const QString badPrice = QStringLiteral(
            "Soap cannot be sold: its price is not a valid amount. "
            "Correct the price, then sync.");
        // The price is judged before the line it makes, so the message blames the price although
        // the line would be too large as well.
        QTest::newRow("1e308 times 10") << "" << 1e308 << 10.0 << badPrice;
        QTest::newRow("infinite price") << "" << inf << 1.0 << badPrice;
        QTest::newRow("negative infinite price") << "" << -inf << 1.0 << badPrice;
        // The limit itself is already refused: 1e13 fails and 9999999999999.99 passes.
        QTest::newRow("price at the limit") << "" << 1e13 << 1.0 << badPrice;
        QTest::newRow("just below the limit") << "" << 9999999999999.99 << 1.0 << "";
        // The wholesale price is checked even though a quantity of 1 does not reach the threshold
        // of 5, so a later change of quantity cannot bring it in unchecked.
        QTest::newRow("wholesale 1e308")
            << R"({"wholesale_price":1e308,"wholesale_qty":5})" << 10.0 << 1.0 << badPrice;
        QTest::newRow("tax rate 1e308") << R"({"tax_rate":1e308})" << 10.0 << 1.0 << badPrice;
        // The price of 6e12 is fine alone, but 100% tax makes a unit cost 1.2e13, which is past
        // the limit.
        QTest::newRow("tax takes one unit past the limit")
            << R"({"tax_rate":100})" << 6e12 << 1.0 << badPrice;
        // One unit at 1e12 is allowed; ten make 1e13 and reach the limit. The message therefore
        // names the quantity, not the price.
        QTest::newRow("line past the limit")
            << "" << 1e12 << 10.0 << "The quantity of Soap makes a line too large for one sale.";
        QTest::newRow("infinite quantity")
            << "" << 10.0 << inf << "The quantity of Soap is not a valid number.";
        QTest::newRow("quantity not a number")
            << "" << 10.0 << nan << "The quantity of Soap is not a valid number.";
        // NaN in the price column leaves the price out. An absent price counts as 0, so the line
        // is made.
        QTest::newRow("no price at all") << "" << nan << 3.0 << "";
        QTest::newRow("a nameless product")
            << R"({"name":null})" << 1e308 << 1.0
            << "This product cannot be sold: its price is not a valid amount. "
               "Correct the price, then sync.";
    }
    void saleAmounts() {
        QFETCH(QString, extra);
        QFETCH(double, price);
        QFETCH(double, qty);
        QFETCH(QString, refusal);
        Json p = product(extra.toUtf8().constData());
        if (!std::isnan(price))
            p["price"] = price;
        // The static check and the constructor must agree: the text returned here is expected
        // again as the message of the AmountError thrown below.
        const std::optional<QString> why = CartLine::refusal(p, qty);
        QCOMPARE(why.value_or(QString()), refusal);
        if (refusal.isEmpty()) {
            const CartLine line(p, qty);
            QVERIFY(isSaleAmount(line.lineTotal()));
            return;
        }
        // Written as try and catch because the message is compared too, which the throw macro
        // would not allow.
        try {
            CartLine line(p, qty);
            QFAIL("the line was made");
        } catch (const AmountError& e) {
            QCOMPARE(QString::fromStdString(e.what()), refusal);
        }
        // A line already made refuses the same product or quantity, keeping what it had.
        Json ok = product();
        // A price of 1e11 is valid for one unit, but times 1e300 it overflows to infinity, so
        // setQty must refuse it.
        ok["price"] = 1e11;
        CartLine line(ok, 1);
        QVERIFY_THROWS_EXCEPTION(AmountError, line.setQty(1e300));
        // Rows whose fault lies in the quantity have a product that is fine for one unit, and
        // setProduct would accept it. Only products refused even at quantity 1 are tried.
        if (CartLine::refusal(p, 1))
            QVERIFY_THROWS_EXCEPTION(AmountError, line.setProduct(p));
        // A refused setter must change nothing, so the check has to come before the assignment.
        QVERIFY(line.product() == ok);
        QCOMPARE(line.qty(), 1.0);
    }

    // Discounts are amounts too: an infinite one would be stored as null in the ticket record.
    void discountsMustBeSaleAmounts() {
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QVERIFY_THROWS_EXCEPTION(AmountError, CartLine(product(R"({"price":5})"), 1, inf));
        CartLine line(product(R"({"price":5})"), 2, 1);
        QVERIFY_THROWS_EXCEPTION(AmountError, line.setDiscount(nan));
        QCOMPARE(line.discount(), 1.0);
        QVERIFY_THROWS_EXCEPTION(AmountError, Ticket(1, {.discount = inf}));
        QVERIFY_THROWS_EXCEPTION(AmountError, Ticket(1, {.promoDiscount = -1e13}));
        Ticket t(1, {.lines = {line}, .discount = 2});
        QVERIFY_THROWS_EXCEPTION(AmountError, t.setDiscount(inf));
        QVERIFY_THROWS_EXCEPTION(AmountError, t.setPromoDiscount(1e300));
        QCOMPARE(t.discount(), 2.0);
        // Shows that the refused setters left the ticket alone: 5 * 2 - 1 = 9 for the line, less
        // the ticket discount of 2, gives 7.
        QCOMPARE(t.total(), 7.0);
        QCOMPARE(Ticket::fromJson(t.toJson()), t);
    }

    // A stored open sale holding such a price, or a number JSON cannot keep, reads as malformed.
    void storedRecordsWithAbsurdAmounts_data() {
        QTest::addColumn<QString>("record");
        QTest::newRow("price 1e308")
            << R"({"no":1,"lines":[{"product":{"xid":"p1","name":"Soap","price":1e308},"qty":10}]})";
        QTest::newRow("quantity 1e300")
            << R"({"no":1,"lines":[{"product":{"xid":"p1","name":"Soap","price":1},"qty":1e300}]})";
        QTest::newRow("discount 1e20") << R"({"no":1,"discount":1e20})";
    }
    void storedRecordsWithAbsurdAmounts() {
        QFETCH(QString, record);
        QVERIFY_THROWS_EXCEPTION(AmountError, Ticket::fromJson(Json::parse(record.toStdString())));
    }

private:
    // Writes a pending entry in the same "xid:qty" form that linesOf reads, so expected texts look
    // like the input columns. QString::number gives 2 for 2.0 and keeps six significant digits.
    static QString l(const KitchenPending& p) {
        return p.line.xid() + QLatin1Char(':') + QString::number(p.qty);
    }
};

// Supplies main with a core application only, so no display is needed. The moc include below is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMoneyCart)
#include "test_money_cart.moc"
