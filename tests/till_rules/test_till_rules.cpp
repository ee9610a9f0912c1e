// The till's rules without a screen: the open sales and their records, the quantity prefix,
// tile colours and initials, the texts of adding an item, and the product search, whose
// index must answer exactly what the plain SQL answers.

#include "core/store/db.h"
#include "core/store/open_sales.h"
#include "core/store/paths.h"
#include "core/store/product_search.h"
#include "screens/till/adding.h"
#include "support/catalogue.h"

#include <QTemporaryDir>
#include <QTest>

#include <set>

using Json = nlohmann::ordered_json;
using till::OpenSales;

namespace {

// Gives the few fields a cart line is built from in these tests. The price defaults to 10, so
// tests about quantities or serials can leave it out.
Json productRow(const std::string& xid, double price = 10) {
    return Json::object({{"xid", xid}, {"name", "Item " + xid}, {"price", price}});
}

// Open sales numbered as given; sales listed in withLines get one line.
OpenSales salesNumbered(const QList<int>& numbers, const QList<int>& withLines = {}) {
    // The list keeps the order of the given numbers, because several tests address a sale by its
    // index and expect it to match the position in that list.
    QList<OpenSales::TicketPtr> list;
    for (int no : numbers) {
        auto t = std::make_shared<Ticket>(no);
        if (withLines.contains(no))
            t->lines().append(CartLine(productRow("x" + std::to_string(no)), 1));
        list.append(t);
    }
    // A new OpenSales already holds Sale 1, so the list has to replace its sales; adding to them
    // would leave an extra sale in front. The sale at index 0 becomes the active one, and tests
    // that need another call setActive afterwards.
    OpenSales sales;
    sales.replace(list, 0);
    return sales;
}

// Reads the sale numbers in list order, so one comparison with a QList checks the count, the order
// and the numbering together.
QList<int> numbers(const OpenSales& s) {
    QList<int> out;
    for (const auto& t : s.tickets())
        out.append(t->no());
    return out;
}

}  // namespace

// Qt Test runs each private slot as a test of its own. A slot ending in _data only fills a table,
// and the slot of the same name then runs once per row, fetching the columns by name; a column and
// its QFETCH must therefore agree in name and type. The helpers at the end stand under plain
// private, outside the slots, so they are not run as tests.
class TillRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A prefix is a number at the start of the text followed by * or by x in either case. What
    // follows it is the rest, and without a prefix the quantity is 1 and the text passes through
    // unchanged.
    void multiplierReadsThePrefix_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("qty");
        QTest::addColumn<QString>("rest");
        QTest::newRow("star") << "3*" << 3.0 << "";
        QTest::newRow("star and word") << "3*cola" << 3.0 << "cola";
        QTest::newRow("decimal x") << "2.5x" << 2.5 << "";
        // A quantity of 0 becomes 1, yet the prefix is still cut off: "0x tea" searches for "tea"
        // and not for the whole text.
        QTest::newRow("zero is one") << "0x tea" << 1.0 << "tea";
        // Nothing needs to separate the x from what follows, so a size typed alone reads as two of
        // "l".
        QTest::newRow("2xl") << "2xl" << 2.0 << "l";
        QTest::newRow("capital X") << "4X milk" << 4.0 << "milk";
        // Spaces before the number, before the sign and after it are dropped, while the space at
        // the end stays in the rest.
        QTest::newRow("spaces") << "  3 *  cola " << 3.0 << "cola ";
        QTest::newRow("no prefix") << "cola 3*" << 1.0 << "cola 3*";
        QTest::newRow("plain number") << "6001234" << 1.0 << "6001234";
        QTest::newRow("empty") << "" << 1.0 << "";
        // A decimal point must have digits after it. "3.x" is not read as 3, so the whole text
        // remains as the search.
        QTest::newRow("dot without digits") << "3.x" << 1.0 << "3.x";
    }
    void multiplierReadsThePrefix() {
        QFETCH(QString, text);
        QFETCH(double, qty);
        QFETCH(QString, rest);
        const till::Multiplied m = till::multiplier(text);
        QCOMPARE(m.qty, qty);
        QCOMPARE(m.rest, rest);
    }

    // Two or more words give the first letter of the first two, a single word gives its first two
    // letters, and a text with no usable letter or digit gives a question mark.
    void initialsAndColours_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("two words") << "Coca Cola"
                                   << "CC";
        QTest::newRow("one word") << "sugar"
                                  << "SU";
        QTest::newRow("one letter") << "x"
                                    << "X";
        QTest::newRow("signs only") << "---"
                                    << "?";
        QTest::newRow("empty") << ""
                               << "?";
        // Words that begin with a digit are passed over while others exist: "500ml" is skipped,
        // which leaves M and G.
        QTest::newRow("digits skipped") << "500ml Malta Guinness"
                                        << "MG";
        // With nothing but digit words they are used after all, so "500 250" gives 5 and 2.
        QTest::newRow("only digit words") << "500 250"
                                          << "52";
        QTest::newRow("signs split words") << "rice-bag"
                                           << "RB";
        // The É counts as a sign and only separates words, so the words are "lan" and "vital",
        // which gives LV.
        QTest::newRow("non-ASCII letters are signs") << "Élan vital"
                                                     << "LV";
    }
    void initialsAndColours() {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(till::initials(name), initials);
    }

    void hueFollowsCategoryOrName() {
        // "Drinks": 68+114+105+110+107+115 = 619, 619 % 8 = 3.
        const Json a = Json::object({{"name", "Cola"}, {"category", "Drinks"}});
        // Another name in the same category must give the same colour, which shows that the name
        // plays no part once a category is set.
        const Json b = Json::object({{"name", "Fanta"}, {"category", "Drinks"}});
        QCOMPARE(till::hue(a), QColor::fromRgb(0x2563EB));
        QCOMPARE(till::hue(a), till::hue(b));
        // No category: the name decides ("AB": 65+66 = 131, % 8 = 3).
        QCOMPARE(till::hue(Json::object({{"name", "AB"}, {"category", nullptr}})),
                 QColor::fromRgb(0x2563EB));
        // 65 % 8 = 1, a different remainder from the 3 of the cases above and so a different
        // colour.
        QCOMPARE(till::hue(Json::object({{"name", "A"}})), QColor::fromRgb(0x0F766E));
    }

    // Whole quantities are written without decimals and others with one. A result that rounds to
    // zero must lose its minus sign.
    void quantitiesNeverShowMinusZero_data() {
        QTest::addColumn<double>("qty");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 3.0 << "3";
        QTest::newRow("half") << 2.5 << "2.5";
        QTest::newRow("negative") << -2.0 << "-2";
        // Negative zero compares equal to 0 but keeps its sign bit, and ordinary number formatting
        // would print that sign.
        QTest::newRow("minus zero") << -0.0 << "0";
        // One decimal of -0.01 would read "-0.0". The sign goes but the decimal stays, because the
        // quantity itself is not whole.
        QTest::newRow("tiny negative") << -0.01 << "0.0";
    }
    void quantitiesNeverShowMinusZero() {
        QFETCH(double, qty);
        QFETCH(QString, text);
        QCOMPARE(till::qtyText(qty), text);
    }

    // Whole stock is written without decimals and anything else with two, unlike the one decimal
    // of qtyText. The note on open sales appears only when the flag is set.
    void stockMessages_data() {
        QTest::addColumn<double>("stock");
        QTest::addColumn<bool>("several");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 5.0 << false << "Only 5 of Cola in stock.";
        QTest::newRow("open sales")
            << 5.0 << true << "Only 5 of Cola in stock (open sales included).";
        QTest::newRow("two decimals") << 2.5 << false << "Only 2.50 of Cola in stock.";
        // Stock that is really below zero keeps its sign; only a value that rounds to zero loses
        // it, as -0.001 does in the next row.
        QTest::newRow("negative") << -3.0 << false << "Only -3 of Cola in stock.";
        QTest::newRow("minus zero") << -0.001 << false << "Only 0.00 of Cola in stock.";
    }
    void stockMessages() {
        QFETCH(double, stock);
        QFETCH(bool, several);
        QFETCH(QString, text);
        QCOMPARE(till::stockMessage(stock, QStringLiteral("Cola"), several), text);
    }

    // The column is the distance from now to the expiry in seconds. The note covers expiry dates
    // up to 30 days ahead and has separate wording for 1 day and for several.
    void expiryNotes_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("note");
        const QString none;
        // Stock that expired three days ago gets the same wording as stock expiring today, so no
        // negative number of days reaches the text.
        QTest::newRow("past") << -3 * 86400
                              << "Milk: the oldest stock expires today. Sell it first.";
        QTest::newRow("later today")
            << 3600 << "Milk: the oldest stock expires today. Sell it first.";
        // The extra minute puts the moment just past the full day, so this row and the ones below
        // do not sit exactly on a day boundary.
        QTest::newRow("one day") << 86400 + 60
                                 << "Milk: the oldest stock expires in 1 day. Sell it first.";
        QTest::newRow("ten days") << 10 * 86400 + 60
                                  << "Milk: the oldest stock expires in 10 days. Sell it first.";
        QTest::newRow("thirty days")
            << 30 * 86400 + 60 << "Milk: the oldest stock expires in 30 days. Sell it first.";
        QTest::newRow("thirty-one days") << 31 * 86400 + 60 << none;
    }
    void expiryNotes() {
        QFETCH(int, seconds);
        QFETCH(QString, note);
        // A fixed moment makes the rows independent of when the tests run. At ten in the morning
        // an hour more is still the same day, which the "later today" row needs.
        const QDateTime now(QDate(2026, 12, 16), QTime(10, 0));
        const auto text =
            till::expiryNote(QStringLiteral("Milk"), till::daysUntil(now, now.addSecs(seconds)));
        // A missing note becomes a null string, which compares equal to the one the last data row
        // holds.
        QCOMPARE(text.value_or(QString()), note);
    }

    void variantLabels() {
        // The parent's name and the dash after it are cut off, and the comma between the options
        // becomes a slash with spaces.
        QCOMPARE(till::variantLabel(QStringLiteral("Shirt"), QStringLiteral("Shirt - Red,XL")),
                 QStringLiteral("Red / XL"));
        // The name does not begin with the parent's name and a dash, so it is shown whole, even
        // though it contains the word.
        QCOMPARE(till::variantLabel(QStringLiteral("Shirt"), QStringLiteral("Blue shirt")),
                 QStringLiteral("Blue shirt"));
    }

    void amountsOutsideASaleAreRefused() {
        QVERIFY(!till::amountRefusal(productRow("a", 12.5), 3));
        // The price alone is beyond the limit here, at a quantity of 1.
        QVERIFY(till::amountRefusal(productRow("a", 1e13), 1));
        QVERIFY(till::amountRefusal(productRow("a", std::numeric_limits<double>::infinity()), 1));
        // Price and quantity work together: 1e9 * 1e5 = 1e14, which is more than the 1e13 refused
        // above.
        QVERIFY(till::amountRefusal(productRow("a", 1e9), 1e5));
        // The wholesale price is checked as well. The ordinary price of 10 would pass, so the
        // refusal can only come from the second price.
        Json wholesale = productRow("a", 10);
        wholesale["wholesale_price"] = 1e14;
        QVERIFY(till::amountRefusal(wholesale, 1));
        // A missing price is 0, which sells.
        QVERIFY(!till::amountRefusal(Json::object({{"xid", "a"}, {"name", "A"}}), 1));
    }

    // ---- Open sales ----

    void newSaleReusesAndNumbers() {
        OpenSales s;
        // There is an open sale from the start, so active() has something to return before
        // anything is added.
        QCOMPARE(numbers(s), QList<int>{1});
        QCOMPARE(s.active().label(), QStringLiteral("Sale 1"));
        // An unused first sale is reused.
        QCOMPARE(s.newSale(), 0);
        QCOMPARE(s.count(), 1);

        // Sales 1 and 3 have lines and sale 2 has none, so sale 2 at index 1 is taken again and no
        // fourth sale is opened.
        OpenSales used = salesNumbered({1, 2, 3}, {1, 3});
        used.setActive(2);
        QCOMPARE(used.newSale(), 1);

        // With every sale in use a new one is added at the end and becomes active. Its number is
        // the highest open number plus one, 5 + 1 = 6; the gap at 3 and 4 is not filled.
        OpenSales gap = salesNumbered({1, 2, 5}, {1, 2, 5});
        gap.newSale();
        QCOMPARE(numbers(gap), (QList<int>{1, 2, 5, 6}));
        QCOMPARE(gap.activeIndex(), 3);
        // Once sale 6 is closed the highest open number is 5 again, so 6 is given out a second
        // time. Numbers are unique among the open sales, not over time.
        gap.close(3);
        gap.newSale();
        QCOMPARE(gap.active().no(), 6);

        // A customer or a table makes a sale used; a discount does not.
        OpenSales marked = salesNumbered({1, 2}, {});
        marked.at(0).setTable(QStringLiteral("T4"));
        marked.at(1).setDiscount(5);
        QCOMPARE(marked.newSale(), 1);
    }

    // Three sales are open at the indexes 0 to 2. The last column is the number of the sale that
    // must be active afterwards, because indexes shift when a sale before them goes.
    void closingKeepsTheActiveSale_data() {
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("closed");
        QTest::addColumn<int>("activeNo");
        // Closing index 0 leaves sales 2 and 3. The active index has to move from 2 to 1 to stay
        // on sale 3.
        QTest::newRow("before the active one") << 2 << 0 << 3;
        QTest::newRow("after the active one") << 0 << 2 << 1;
        // When the active sale was the last in the list, the one before it takes over: sales 1 and
        // 2 remain and sale 2 is active.
        QTest::newRow("the active last one") << 2 << 2 << 2;
        // Closing index 1 leaves sales 1 and 3. The index stays at 1, which is now sale 3, so the
        // next sale takes over.
        QTest::newRow("the active middle one") << 1 << 1 << 3;
    }
    void closingKeepsTheActiveSale() {
        QFETCH(int, active);
        QFETCH(int, closed);
        QFETCH(int, activeNo);
        OpenSales s = salesNumbered({1, 2, 3}, {1, 2, 3});
        s.setActive(active);
        s.close(closed);
        QCOMPARE(s.active().no(), activeNo);
    }

    void closingOrPayingTheLastLeavesSaleOne() {
        OpenSales s = salesNumbered({4}, {4});
        // The list may not become empty, so closing the only sale puts a fresh one in its place.
        // Numbering starts over at 1, although the closed sale was number 4.
        s.close(0);
        QCOMPARE(numbers(s), QList<int>{1});
        QVERIFY(s.active().lines().isEmpty());

        OpenSales p = salesNumbered({3}, {3});
        p.removePaid(p.activePtr());
        QCOMPARE(numbers(p), QList<int>{1});

        // A paid sale that is no longer open changes nothing.
        OpenSales q = salesNumbered({1, 2}, {1, 2});
        // This ticket was never put in the list, as when a sale has been closed before its payment
        // is reported.
        auto gone = std::make_shared<Ticket>(9);
        q.removePaid(gone);
        QCOMPARE(numbers(q), (QList<int>{1, 2}));
        // Paying a sale before the active one keeps the active one.
        q.setActive(1);
        q.removePaid(q.tickets().at(0));
        QCOMPARE(q.active().no(), 2);
    }

    // The held quantity of a product is summed over the lines of all open sales, here 2 + 1.5 =
    // 3.5. The four of product "b" do not count, and a product in no sale gives 0.
    void heldAndSerialsCountEveryOpenSale() {
        OpenSales s = salesNumbered({1, 2}, {});
        s.at(0).lines().append(CartLine(productRow("a"), 2, 0, {QStringLiteral("IMEI1")}));
        s.at(1).lines().append(CartLine(productRow("a"), 1.5));
        s.at(1).lines().append(CartLine(productRow("b"), 4));
        QCOMPARE(s.held(QStringLiteral("a")), 3.5);
        QCOMPARE(s.held(QStringLiteral("c")), 0.0);
        QVERIFY(s.serialInUse(QStringLiteral("IMEI1")));
        QVERIFY(!s.serialInUse(QStringLiteral("IMEI2")));
    }

    // Reading tolerates an active index that is missing or out of range, but refuses the whole
    // record when its structure is wrong. A count of 0 marks the rows where no sales may come
    // back.
    void recordsRoundTripAndRestore_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("active");
        // The active index 7 is beyond the three tickets and is brought back to the last one,
        // index 2.
        const QString three = QStringLiteral(
            "{\"active\":7,\"tickets\":[{\"no\":1},{\"no\":2,\"lines\":[{\"product\":{\"xid\":"
            "\"a\",\"name\":\"A\",\"price\":2},\"qty\":3}]},{\"no\":4}]}");
        QTest::newRow("active past the end") << three << 3 << 2;
        QTest::newRow("active missing")
            << QStringLiteral("{\"tickets\":[{\"no\":1},{\"no\":2}]}") << 2 << 0;
        // An index below zero is brought up to 0, the first sale.
        QTest::newRow("active negative")
            << QStringLiteral("{\"active\":-4,\"tickets\":[{\"no\":1},{\"no\":2}]}") << 2 << 0;
        // The fraction is cut off and not rounded: 1.9 becomes index 1.
        QTest::newRow("active fraction")
            << QStringLiteral("{\"active\":1.9,\"tickets\":[{\"no\":1},{\"no\":2}]}") << 2 << 1;
        // A record with no tickets is refused, since a set of open sales must hold at least one.
        QTest::newRow("empty array") << QStringLiteral("{\"active\":0,\"tickets\":[]}") << 0 << 0;
        QTest::newRow("damaged JSON") << QStringLiteral("{\"active\":0,\"tick") << 0 << 0;
        QTest::newRow("tickets not an array") << QStringLiteral("{\"tickets\":{}}") << 0 << 0;
        // One bad ticket makes the whole record unusable; the good first ticket is not restored
        // alone.
        QTest::newRow("a ticket without a number")
            << QStringLiteral("{\"tickets\":[{\"no\":1},{\"lines\":[]}]}") << 0 << 0;
        // A missing index means 0, but one of the wrong type counts as damage and refuses the
        // record.
        QTest::newRow("active not a number")
            << QStringLiteral("{\"active\":\"x\",\"tickets\":[{\"no\":1}]}") << 0 << 0;
        QTest::newRow("not an object") << QStringLiteral("[1,2]") << 0 << 0;
    }
    void recordsRoundTripAndRestore() {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(int, active);
        const std::optional<OpenSales> s = OpenSales::fromRecordText(text);
        // Returning here ends only the current data row; the next rows still run.
        if (count == 0) {
            QVERIFY(!s);
            return;
        }
        QVERIFY(s);
        QCOMPARE(s->count(), count);
        QCOMPARE(s->activeIndex(), active);
        // Written back and read again: the same sales.
        const auto again = OpenSales::fromRecordText(QString::fromStdString(s->toRecord().dump()));
        QVERIFY(again);
        QCOMPARE(again->count(), count);
        QCOMPARE(again->activeIndex(), active);
        // The pointers are dereferenced because the two readings built separate tickets; comparing
        // the pointers themselves would fail every time.
        for (int i = 0; i < count; ++i)
            QCOMPARE(*again->tickets().at(i), *s->tickets().at(i));
        // The ordered JSON type keeps keys as they were inserted, which makes the place of
        // "active" at the front something that can be checked.
        QCOMPARE(s->toRecord().begin().key(), std::string("active"));
    }

    void viewRecord() {
        // A record without the list field gives no view at all, while a missing sort or day field
        // gets its default in the case below.
        QVERIFY(!till::TillView::fromJson(Json::object()));
        auto v = till::TillView::fromJson(Json::object({{"list", true}}));
        QVERIFY(v);
        QCOMPARE(v->asList, true);
        QCOMPARE(v->sort, QStringLiteral("name"));
        QCOMPARE(v->showDay, true);
        // The number 1 is not taken as true. The record is still accepted, with the list setting
        // off and the other two fields read normally.
        v = till::TillView::fromJson(
            Json::object({{"list", 1}, {"sort", "price"}, {"day", false}}));
        QCOMPARE(v->asList, false);
        QCOMPARE(v->sort, QStringLiteral("price"));
        QCOMPARE(v->showDay, false);
        // The exact text is compared, so the order of the keys is part of the check. It is the
        // order of insertion; sorted keys would put "day" first.
        QCOMPARE(QString::fromStdString(
                     till::TillView{true, QStringLiteral("stock_low"), false}.toJson().dump()),
                 QStringLiteral("{\"list\":true,\"sort\":\"stock_low\",\"day\":false}"));
    }

    // ---- Product search ----

    void theFourCompositions_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("params");
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "name"
                                 << "SELECT * FROM products WHERE parent_xid IS NULL ORDER BY "
                                    "name LIMIT 400"
                                 << 0;
        QTest::newRow("category") << ""
                                  << "Drinks"
                                  << "price"
                                  << "SELECT * FROM products WHERE category = ? AND parent_xid "
                                     "IS NULL ORDER BY price ASC, name LIMIT 400"
                                  << 1;
        // The search pattern is bound twice, once for the name and once for the item code, so one
        // term makes two parameters.
        QTest::newRow("search") << "cola"
                                << ""
                                << "stock_high"
                                << "SELECT * FROM products WHERE (name LIKE ? OR item_code LIKE "
                                   "?) ORDER BY stock DESC, name LIMIT 400"
                                << 2;
        // Services and variable products sort last under low stock, whatever their stock column
        // holds. The parameters are the two patterns and then the category, in the order of the
        // question marks.
        QTest::newRow("search in a category")
            << "cola"
            << "Drinks"
            << "stock_low"
            << "SELECT * FROM products WHERE (name LIKE ? OR item_code LIKE ?) AND category = ? "
               "ORDER BY CASE WHEN product_type IN ('service','variable') THEN 1 ELSE 0 END, "
               "stock ASC, name LIMIT 400"
            << 3;
        // A sort word that is not known falls back to the name order, and the word itself does not
        // appear in the statement.
        QTest::newRow("unknown sort") << ""
                                      << ""
                                      << "colour"
                                      << "SELECT * FROM products WHERE parent_xid IS NULL ORDER "
                                         "BY name LIMIT 400"
                                      << 0;
    }
    void theFourCompositions() {
        QFETCH(QString, search);
        QFETCH(QString, category);
        QFETCH(QString, sort);
        QFETCH(QString, sql);
        QFETCH(int, params);
        till::ProductQuery q;
        q.search = search;
        // An empty column means no category filter, so the optional is left unset.
        if (!category.isEmpty())
            q.category = category;
        q.sort = sort;
        const till::ComposedQuery c = till::composeQuery(q);
        QCOMPARE(QString::fromStdString(c.sql), sql);
        QCOMPARE(int(c.params.size()), params);
        // The term is wrapped in percent signs so that it matches anywhere in the text. The
        // statement has no ESCAPE clause, so a % or _ inside the term acts as a wildcard too.
        if (!search.isEmpty())
            QCOMPARE(std::get<QString>(c.params[0].get()), QStringLiteral("%cola%"));
    }

    // The rows hold no expected result, because SQLite itself gives the answer that sqlLike must
    // match. Its LIKE ignores case for ASCII letters only.
    void likeMatchesSqlite_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::newRow("case") << "%COLA%"
                              << "Coca cola";
        QTest::newRow("underscore") << "%c_la%"
                                    << "Cola";
        // The é takes two bytes in UTF-8. The underscore stands for one character, so a matcher
        // that counted bytes would go wrong here.
        QTest::newRow("underscore over accent") << "%caf_%"
                                                << "Café noir";
        // É and é differ for LIKE although C, A and F fold, so this pair does not match.
        QTest::newRow("accent case stays") << "%CAFÉ%"
                                           << "café";
        QTest::newRow("percent inside") << "%co%la%"
                                        << "Coca la";
        QTest::newRow("no match") << "%xyz%"
                                  << "Cola";
        // The a is the last letter of "Cola", so nothing is left for the underscore and there is
        // no match.
        QTest::newRow("underscore at end") << "%a_%"
                                           << "Cola";
        // The underscore needs one character, so this pattern fails on an empty text, while the
        // two percent signs of the next row match it.
        QTest::newRow("only wildcards") << "%_%"
                                        << "";
        QTest::newRow("empty") << "%%"
                               << "";
    }
    void likeMatchesSqlite() {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        db::Database d(QStringLiteral(":memory:"));
        // The text is bound first and the pattern second, since the left operand of LIKE is the
        // text. The expression yields 1 for a match and 0 otherwise.
        const bool sqlite = d.count("SELECT ? LIKE ?", {text, pattern}) == 1;
        QCOMPARE(till::sqlLike(pattern.toStdString(), text.toStdString()), sqlite);
    }

    // The index against the plain statement on a generated catalogue: the same rows in the
    // same order. Rows that tie on every sort key may come in any order from SQLite, so ties
    // are compared as sets, and at the cut of 400 only the keys are compared.
    void indexAnswersWhatTheSqlAnswers() {
        QTemporaryDir dir;
        db::Database d(dir.filePath(QStringLiteral("t.db")));
        LocalDb::migrate(d);
        support::generateCatalogue(d, 6000);
        // One catalogue serves every query below, which is what lets the build count be checked
        // after the loops.
        till::ProductCatalog catalog;
        // The terms mix lengths, cases, digits, accents, wildcards alone or inside a word, and
        // text that should find little or nothing. An empty term takes the path without a search.
        const QStringList terms = {QString(),
                                   QStringLiteral("a"),
                                   QStringLiteral("C"),
                                   QStringLiteral("co"),
                                   QStringLiteral("Col"),
                                   QStringLiteral("cola m"),
                                   QStringLiteral("tomato"),
                                   QStringLiteral("su"),
                                   QStringLiteral("600"),
                                   QStringLiteral("60000"),
                                   QStringLiteral("%"),
                                   QStringLiteral("_"),
                                   QStringLiteral("%_%"),
                                   QStringLiteral("c%a"),
                                   QStringLiteral("m_lo"),
                                   QStringLiteral("100%"),
                                   QStringLiteral("_50"),
                                   QStringLiteral("é"),
                                   QStringLiteral("CAFÉ"),
                                   QStringLiteral("café"),
                                   QStringLiteral("3*"),
                                   QStringLiteral("zzzz"),
                                   QStringLiteral("Pure_Fresh"),
                                   QStringLiteral(" ")};
        // "Category 3" is also the beginning of "Category 39", so a filter that compared only the
        // beginning would give a different answer. The last entry asks for a category that should
        // have no rows.
        const QList<std::optional<QString>> categories = {
            std::nullopt, QStringLiteral("Category 3"), QStringLiteral("Category 39"),
            QStringLiteral("none such")};
        // "other" is no known sort and must behave as the name order in the statement, in the
        // index and in keyOf alike.
        const QStringList sorts = {QStringLiteral("name"), QStringLiteral("price"),
                                   QStringLiteral("stock_low"), QStringLiteral("stock_high"),
                                   QStringLiteral("other")};
        int compared = 0;
        for (const QString& term : terms)
            for (const auto& category : categories)
                for (const QString& sort : sorts) {
                    till::ProductQuery q{term, category, sort};
                    const till::ComposedQuery plain = till::composeQuery(q);
                    const std::vector<Json> expected = d.query(plain.sql, plain.params);
                    const std::vector<Json> got = catalog.products(d, q);
                    QVERIFY2(
                        sameAnswer(expected, got, sort),
                        qPrintable(QStringLiteral("term '%1' category '%2' sort %3")
                                       .arg(term, category.value_or(QStringLiteral("-")), sort)));
                    ++compared;
                }
        // The table did not change between the queries, so a single build has to serve them all.
        QCOMPARE(catalog.builds(), 1);
        // 24 terms, 4 categories and 5 sorts make 480 comparisons. The bound guards against a list
        // being shortened until the test proves little.
        QVERIFY(compared > 400);

        // The category list as the SQL gives it.
        QStringList cats;
        for (const Json& row : d.query(till::kCategorySql))
            cats.append(QString::fromStdString(row["category"].get<std::string>()));
        QCOMPARE(catalog.categories(d), cats);
        // And as the database answers while the index is built.
        QCOMPARE(till::ProductCatalog::fromDatabase(d, till::ProductQuery{}).categories, cats);
    }

    // What the database answers while the index is built goes through the products' indexes
    // (EXPLAIN QUERY PLAN): the name order walked until the limit, the categories stepped
    // through, never the whole table read and sorted.
    void databaseAnswersThroughIndexes_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("args");
        QTest::addColumn<QStringList>("plan");
        const auto plain = [](const QString& term, const char* sort) {
            return QString::fromStdString(
                till::composeQuery(
                    till::ProductQuery{term, std::nullopt, QString::fromLatin1(sort)})
                    .sql);
        };
        // Walking the name index yields the rows already in order. If SQLite had to sort, the plan
        // would hold a further step for a temporary B-tree.
        const QStringList byName{QStringLiteral("SCAN products USING INDEX products_name")};
        QTest::newRow("browse") << plain(QString(), "name") << 0 << byName;
        // A pattern that begins with % cannot be looked up in an index, so the rows are tested
        // while walking in name order, and the walk can stop once the limit is filled.
        QTest::newRow("search") << plain(QStringLiteral("cola"), "name") << 2 << byName;
        // The recursive statement finds one category and then seeks the next greater one,
        // category>?, in the index. The work grows with the number of categories and not with the
        // number of products.
        QTest::newRow("categories")
            << QString::fromLatin1(till::kCategoryStepsSql) << 0
            << QStringList{
                   QStringLiteral("CO-ROUTINE c"),
                   QStringLiteral("SETUP"),
                   QStringLiteral("SEARCH products USING COVERING INDEX products_category"),
                   QStringLiteral("RECURSIVE STEP"),
                   QStringLiteral("SCAN c"),
                   QStringLiteral("CORRELATED SCALAR SUBQUERY 2"),
                   QStringLiteral(
                       "SEARCH products USING COVERING INDEX products_category (category>?)"),
                   QStringLiteral("SCAN c")};
    }
    void databaseAnswersThroughIndexes() {
        QFETCH(QString, sql);
        QFETCH(int, args);
        QFETCH(QStringList, plan);
        QTemporaryDir dir;
        db::Database d(dir.filePath(QStringLiteral("t.db")));
        LocalDb::migrate(d);
        // One value for each question mark in the statement, as given by the args column. EXPLAIN
        // QUERY PLAN describes the statement without running it, so the table needs no products.
        const std::vector<db::Value> values(std::size_t(args), db::Value(QStringLiteral("%cola%")));
        QStringList steps;
        for (const Json& row : d.query("EXPLAIN QUERY PLAN " + sql.toStdString(), values))
            steps << QString::fromStdString(row["detail"].get<std::string>());
        QCOMPARE(steps, plan);
    }

    void indexFollowsChangesOfTheTable() {
        QTemporaryDir dir;
        db::Database d(dir.filePath(QStringLiteral("t.db")));
        LocalDb::migrate(d);
        support::generateCatalogue(d, 200);
        till::ProductCatalog catalog;
        till::ProductQuery q{QStringLiteral("Zebra"), std::nullopt, QStringLiteral("name")};
        // The generated products hold no "Zebra", so every hit further down comes from a row
        // written by this test. The call also builds the index that the later writes must change.
        QCOMPARE(catalog.products(d, q).size(), size_t(0));
        catalog.categories(d);
        // Writes elsewhere (the key-value table) keep the index.
        d.execute("INSERT INTO kv (k, v) VALUES ('open_tickets', '{}')");
        catalog.products(d, q);
        // Inserts, updates and deletes change the index in place.
        d.execute("INSERT INTO products (xid, name, category) VALUES ('z', 'Zebra Crisps', 'New')");
        // One hit shows the new row was taken in. Its category must appear in the list too, which
        // was already asked for once before the insert.
        QCOMPARE(catalog.products(d, q).size(), size_t(1));
        QVERIFY(catalog.categories(d).contains(QStringLiteral("New")));
        d.execute("UPDATE products SET name = 'Zebra Chips' WHERE xid = 'z'");
        QVERIFY(catalog.products(d, q).at(0)["name"] == Json("Zebra Chips"));
        // REPLACE removes the row with the same xid and inserts a new one. A size of 1 shows that
        // the old entry is not left beside it. The new row has no category, so "New" goes with the
        // last product that had it.
        d.execute("INSERT OR REPLACE INTO products (xid, name) VALUES ('z', 'Zebra Bar')");
        QCOMPARE(catalog.products(d, q).size(), size_t(1));
        QVERIFY(!catalog.categories(d).contains(QStringLiteral("New")));
        d.execute("DELETE FROM products WHERE xid = 'z'");
        QCOMPARE(catalog.products(d, q).size(), size_t(0));
        QCOMPARE(catalog.builds(), 1);
        // A transaction rolled back leaves the index as the table is.
        {
            // The insert happens and is then undone, so an index that kept the row as soon as it
            // was written would answer with a product the table does not have.
            db::Transaction tx(d);
            d.execute("INSERT INTO products (xid, name) VALUES ('y', 'Zebra Gone')");
            tx.rollback();
        }
        QCOMPARE(catalog.products(d, q).size(), size_t(0));
        QCOMPARE(catalog.builds(), 1);
        // A connection opened anew gets its watch again.
        d.close();
        d.open(dir.filePath(QStringLiteral("t.db")));
        // This query comes before the insert so that the catalogue meets the reopened connection
        // first. The build count is not checked from here on.
        catalog.products(d, q);
        // The xid "y" is free again because its first insert was rolled back.
        d.execute("INSERT INTO products (xid, name) VALUES ('y', 'Zebra Bar')");
        QCOMPARE(catalog.products(d, q).size(), size_t(1));
    }

    // Rows kept from earlier answers are never older than the table: a row that changed
    // after it was kept is read again, and one read while a change was noted answers once and
    // is not kept.
    void keptRowsFollowTheTable() {
        QTemporaryDir dir;
        db::Database d(dir.filePath(QStringLiteral("t.db")));
        LocalDb::migrate(d);
        support::generateCatalogue(d, 500);
        till::ProductCatalog catalog;
        const till::ProductQuery browse;
        // The first answer leaves its rows kept in the catalogue, which is why the listing that
        // follows finds none missing.
        catalog.products(d, browse);
        std::optional<till::ProductCatalog::Listing> l = catalog.listing(d, browse, true);
        QVERIFY(l->missing.empty());
        // The first row in name order. The updates below change only its stock, so it stays at the
        // front and can be checked with rows.front().
        const std::int64_t first = l->rowids.front();

        d.execute("UPDATE products SET stock = 999 WHERE rowid = ?", {first});
        l = catalog.listing(d, browse, true);
        // Only the changed row has to be read again; the others are still served from the kept
        // ones.
        QCOMPARE(l->missing, std::vector<std::int64_t>{first});
        // The row is read with stock 999. Reading and taking are separate calls, so a write can
        // fall between them, and the next step makes one do so.
        till::ProductCatalog::Fetched fetched = till::ProductCatalog::readRows(d, l->missing);
        // Changed again before the rows read are taken.
        d.execute("UPDATE products SET stock = 5 WHERE rowid = ?", {first});
        std::vector<Json> rows = catalog.rowsFor(*l, std::move(fetched));
        // The answer uses the row as it was read, 999, although the table already holds 5.
        QVERIFY(rows.front()["stock"] == Json(999));
        l = catalog.listing(d, browse, true);
        // The row is still missing, which proves that the outdated 999 was not kept.
        QCOMPARE(l->missing, std::vector<std::int64_t>{first});
        rows = catalog.rowsFor(*l, till::ProductCatalog::readRows(d, l->missing));
        QVERIFY(rows.front()["stock"] == Json(5));
        const till::ComposedQuery plain = till::composeQuery(browse);
        QVERIFY(sameAnswer(d.query(plain.sql, plain.params), rows, QStringLiteral("name")));
        // No write fell between this last reading and taking, so the row was kept and the next
        // listing needs nothing from the table.
        QVERIFY(catalog.listing(d, browse, true)->missing.empty());
    }

    // The writes of a sale, a sync and a removal, each made to an index already built: it
    // changes in place (no new build) and answers afterwards exactly what a fresh build of
    // the same table answers, and what the plain statement answers.
    void indexChangedInPlaceAnswersAsAFreshBuild_data() {
        QTest::addColumn<QStringList>("writes");
        QTest::newRow("a sale lowers stock") << QStringList{
            "UPDATE products SET stock = stock - 3 WHERE xid IN ('p1', 'p2', 'p40', 'p77')",
            "UPDATE products SET stock = stock - 60 WHERE xid = 'p5'"};
        // Every ninth row gets another name, category, price and stock at once, so it has to move
        // in each sort order and between categories. The "Aaa" in front is what the term "AAA"
        // looks for further down.
        QTest::newRow("a sync replaces rows") << QStringList{
            "INSERT OR REPLACE INTO products (xid, name, item_code, category, product_type, "
            "price, stock) SELECT xid, 'Aaa ' || name, item_code, 'Category 2', product_type, "
            "price + 1, stock + 7 FROM products WHERE rowid % 9 = 0"};
        // The new rows are made to be found by the terms "cola n" and "700" and by the category
        // "New". The delete picks by rowid and can hit old and new rows alike.
        QTest::newRow("new rows and gone rows") << QStringList{
            "INSERT INTO products (xid, name, item_code, category, price, stock) SELECT 'n' || "
            "rowid, 'Cola new ' || rowid, '700' || rowid, 'New', rowid % 13, rowid % 5 FROM "
            "products WHERE rowid % 11 = 0",
            "DELETE FROM products WHERE rowid % 7 = 3"};
        // Values change their type and not just their size: a NULL price and name, and a text in
        // the stock column. SQLite orders NULL before numbers and numbers before text, and the
        // index must do the same. Other rows gain a parent, which takes them out of browsing but
        // not out of searches, or a name four times as long.
        QTest::newRow("kinds change") << QStringList{
            "UPDATE products SET price = NULL WHERE rowid % 10 = 1",
            "UPDATE products SET stock = 'many' WHERE rowid % 10 = 2",
            "UPDATE products SET name = NULL, item_code = NULL WHERE rowid % 10 = 3",
            "UPDATE products SET product_type = 'service', parent_xid = 'p9' WHERE rowid % 10 = 4",
            "UPDATE products SET name = 'Cola' || char(1) || 'x' WHERE rowid % 10 = 5",
            "UPDATE products SET name = upper(name) || ' ' || upper(name) || ' ' || upper(name) "
            "|| ' ' || upper(name) WHERE rowid % 10 = 6"};
        // char(1) stands inside both the name and the item code of these new rows, and searches
        // must still answer as the statement does.
        QTest::newRow("names holding the separator") << QStringList{
            "INSERT INTO products (xid, name, item_code, category, price, stock) SELECT 'o' || "
            "rowid, 'Co' || char(1) || 'la ' || rowid, '8' || char(1) || rowid, 'New', 1, 2 FROM "
            "products WHERE rowid % 13 = 0"};
        // SQLite can clear a table in one go for a DELETE without WHERE, without visiting each
        // row, so this case differs from the filtered delete above. Afterwards only the two new
        // products may be found.
        QTest::newRow("a branch replaced") << QStringList{
            "DELETE FROM products",
            "INSERT INTO products (xid, name, item_code, category, price, stock) VALUES "
            "('b1', 'Bread', '1', 'Food', 2, 3), ('b2', 'Cola', '2', 'Drink', 1, 0)"};
    }
    void indexChangedInPlaceAnswersAsAFreshBuild() {
        QFETCH(QStringList, writes);
        QTemporaryDir dir;
        db::Database d(dir.filePath(QStringLiteral("t.db")));
        LocalDb::migrate(d);
        support::generateCatalogue(d, 3000);
        till::ProductCatalog catalog;
        catalog.products(d, till::ProductQuery{});
        for (const QString& write : writes) {
            d.exec(write.toStdString());
            // Each write is applied before the next, and all of them at once at the end.
            if (write != writes.last())
                catalog.products(d, till::ProductQuery{QStringLiteral("co"), std::nullopt,
                                                       QStringLiteral("name")});
        }
        const int builds = catalog.builds();
        // It builds its index at its first query, in the loop below and so after all the writes,
        // which makes it the picture of the finished table.
        till::ProductCatalog fresh;
        const QStringList terms = {QString(),
                                   QStringLiteral("co"),
                                   QStringLiteral("AAA"),
                                   QStringLiteral("cola n"),
                                   QStringLiteral("700"),
                                   QStringLiteral("c_l"),
                                   QStringLiteral("%x")};
        const QList<std::optional<QString>> categories = {
            std::nullopt, QStringLiteral("Category 2"), QStringLiteral("New")};
        const QStringList sorts = {QStringLiteral("name"), QStringLiteral("price"),
                                   QStringLiteral("stock_low"), QStringLiteral("stock_high")};
        for (const QString& term : terms)
            for (const auto& category : categories)
                for (const QString& sort : sorts) {
                    const till::ProductQuery q{term, category, sort};
                    const std::vector<Json> got = catalog.products(d, q);
                    const QString what =
                        QStringLiteral("term '%1' category '%2' sort %3")
                            .arg(term, category.value_or(QStringLiteral("-")), sort);
                    // This comparison is exact, including the order of rows with equal keys. The
                    // order among ties may therefore not depend on whether the index was changed
                    // in place or built anew.
                    QVERIFY2(got == fresh.products(d, q), qPrintable(what));
                    const till::ComposedQuery plain = till::composeQuery(q);
                    QVERIFY2(sameAnswer(d.query(plain.sql, plain.params), got, sort),
                             qPrintable(what));
                }
        QCOMPARE(catalog.categories(d), fresh.categories(d));
        QCOMPARE(builds, 1);
    }

private:
    // Gives the columns a sort orders by, mirroring the ORDER BY that composeQuery writes. Both
    // must change together, or sameAnswer would treat rows as ties that are not, or the reverse.
    static Json keyOf(const Json& row, const QString& sort) {
        const Json name = row["name"];
        const auto type = row["product_type"];
        // Matches the CASE of the low stock order: services and variable products get 1 and come
        // after everything that gets 0.
        const bool untracked = type == Json("service") || type == Json("variable");
        if (sort == QLatin1String("price"))
            return Json::array({row["price"], name});
        if (sort == QLatin1String("stock_low"))
            return Json::array({untracked ? 1 : 0, row["stock"], name});
        if (sort == QLatin1String("stock_high"))
            return Json::array({row["stock"], name});
        // The name order, and also the answer for an unknown sort, as in the statement.
        return Json::array({name});
    }

    // Walks both answers in runs of equal keys. With the keys A, A, B the first run covers
    // positions 0 and 1 and the second position 2; inside a run the rows may be in any order. It
    // returns a bool instead of using QCOMPARE, which would only leave this helper and not the
    // test.
    static bool sameAnswer(const std::vector<Json>& expected, const std::vector<Json>& got,
                           const QString& sort) {
        if (expected.size() != got.size())
            return false;
        size_t i = 0;
        while (i < expected.size()) {
            // A run of rows with equal keys.
            size_t j = i;
            const Json key = keyOf(expected[i], sort);
            while (j < expected.size() && keyOf(expected[j], sort) == key)
                ++j;
            // Multisets and not sets, so that a row returned twice in place of another is noticed.
            std::multiset<std::string> a, b;
            for (size_t k = i; k < j; ++k) {
                // The keys must agree position by position even at the cut. The equal sizes
                // checked at the start keep the index k inside both lists.
                if (keyOf(got[k], sort) != key)
                    return false;
                a.insert(expected[k].dump());
                b.insert(got[k].dump());
            }
            // With 400 rows the LIMIT may have cut through a group of ties, and SQLite is free to
            // choose which of them it returns. Only the last run can be affected, so earlier runs
            // are still compared in full.
            const bool atTheCut = j == expected.size() && expected.size() == 400;
            if (!atTheCut && a != b)
                return false;
            i = j;
        }
        return true;
    }
};

// The macro writes a main with a QCoreApplication, so the tests need no display. QColor is a plain
// value type and works without a GUI application.
QTEST_GUILESS_MAIN(TillRulesTest)
#include "test_till_rules.moc"
