// The sales history as the cashier uses it, over a real outbox and the fake server: the
// periods at midnight, the upload filter, the search over the receipt text (and its rows
// against the plain statement on a generated history, whichever way it goes), the tiles and
// the details, reprints (also of rows without a stored receipt), retry, removal of a failed
// sale by rights (and when it cannot finish), and the start of a return.

#include "core/store/outbox.h"
#include "sales_fixture.h"
#include "screens/checkout/receipt_dialog.h"
#include "screens/checkout/returns.h"
#include "screens/checkout/sales_screen.h"
#include "support/fit_checks.h"
#include "support/quiet.h"
#include "ui/chips.h"
#include "ui/list_row.h"
#include "ui/record_list.h"

#include <QTextDocumentFragment>
#include <QToolButton>

using namespace sales_test;

namespace {

// Dumping keeps the number type visible: 2.0 gives "2.0" and 2 gives "2", while the JSON library's
// own comparison calls them equal. A mismatch is also printed as readable text by QCOMPARE.
QString js(const Json& j) {
    return QString::fromStdString(j.dump());
}

// All row times in these tests are written against this moment. "Today" starts at 2026-12-16T00:00
// and the seven-day period on 16 - 6 = 10 December, so moving this date means moving the literal
// dates of the rows too.
const QDateTime kNow(QDate(2026, 12, 16), QTime(10, 0));

// Reads the screen's own rows, not its tiles, in the order shown. The lists compared with it
// therefore check order as well as content: newest first.
QStringList shownUids(SalesScreen* screen) {
    QStringList out;
    for (const Json& row : screen->rows())
        out << QString::fromStdString(row["uid"].get<std::string>());
    return out;
}

// A missing label gives a null string, so a comparison with real text fails with a message where a
// plain dereference would crash. A null string equals an empty one, so this cannot tell a missing
// label from a blank one.
QString labelText(const Till& till, const char* name) {
    auto* l = till.find<QLabel>(name);
    return l ? l->text() : QString();
}

ui::RecordList* list(const Till& till) {
    return till.find<ui::RecordList>("sales");
}

// The index counts from 0 in the order shown, newest sale first. It follows the createdAt of the
// rows, not the order in which a test added them.
QWidget* tile(const Till& till, int index) {
    return list(till)->showRow(index);
}

}  // namespace

// Each test, and each row of its _data table, gets a fresh Till from init. Tests of the page store
// their rows first, then call open(), act by clicking widgets found by object name, and read the
// result from the page, the outbox, the stock or the requests that reached the fake server.
class SalesHistoryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Till> m_till;
    // Valid between init and cleanup. removalByRights replaces the object, so a reference or
    // widget pointer taken before that must not be used after it.
    Till& till() { return *m_till; }

    // Waits until the window is exposed, because the tests click real widgets and ask whether they
    // are visible. The failure call records the failure but does not leave the calling test, so
    // the screen is returned in either case.
    SalesScreen* open() {
        auto* screen = till().push(new SalesScreen);
        if (!QTest::qWaitForWindowExposed(till().nav.get()))
            QTest::qFail("the sales history was not exposed", __FILE__, __LINE__);
        return screen;
    }

    // Opens the details of the row shown at index.
    bool openDetails(int index) {
        QWidget* row = tile(till(), index);
        if (!row)
            return false;
        // The press goes to a fixed spot 40 px from the left at half the row's height. It has to
        // land on the row itself, as a press on one of its tool buttons would go to that button
        // and open no details.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, row->height() / 2));
        // Returns as soon as any details content is found. A test that opens a second sale must
        // first wait until the popups are gone, or this would be satisfied by the old dialog.
        return QTest::qWaitFor([this] { return till().find<QWidget>("detailsContent"); });
    }

private Q_SLOTS:
    void initTestCase() { ui::installTheme(); }

    void init() {
        m_till = std::make_unique<Till>();
        // Without a fixed clock "today" would be the date of the machine running the test, and the
        // rows of December 2026 would fall into other periods.
        Clock::setFixed(kNow);
    }
    // Runs after each data row, also when a check failed and the test returned early, so the next
    // init does not build its Till beside the old one.
    void cleanup() { m_till.reset(); }

    // ---- Periods, filter and search ----

    void periods_data() {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QStringList>("uids");
        QTest::addColumn<QString>("header");
        // The week reaches from 10 December 00:00 to now. The row of 9 December 23:59 lies one
        // minute outside it, and the one of 10 December 00:01 one minute inside.
        const QStringList week{"today-0000", "yesterday-2359", "six-days-0001"};
        QTest::newRow("today") << "periodToday" << QStringList{"today-0000"} << "Today: 1 sale";
        QTest::newRow("week") << "periodWeek" << week << "Last 7 days: 3 sales";
        // The oldest row is appended last, since the lists are compared in the order shown.
        QTest::newRow("all") << "periodAll" << (week + QStringList{"seven-days-2359"})
                             << "All on this till: 4 sales";
    }
    // Sales just either side of midnight today and of the first day of the week.
    void periods() {
        QFETCH(QString, chip);
        QFETCH(QStringList, uids);
        QFETCH(QString, header);
        addRow({.uid = "today-0000", .createdAt = "2026-12-16T00:00:00.000", .total = 1.0});
        addRow({.uid = "yesterday-2359", .createdAt = "2026-12-15T23:59:59.999", .total = 2.0});
        addRow({.uid = "six-days-0001", .createdAt = "2026-12-10T00:01:00.000", .total = 4.0});
        addRow({.uid = "seven-days-2359", .createdAt = "2026-12-09T23:59:00.000", .total = 8.0});
        SalesScreen* screen = open();
        // The bytes made by toLatin1 live until the end of the full expression, long enough for
        // the click. Keeping the pointer in a variable for later use would leave it dangling.
        QVERIFY(till().click(chip.toLatin1().constData()));
        QCOMPARE(shownUids(screen), uids);
        QCOMPARE(labelText(till(), "count"), header);
        // Only the chosen period's chip is selected, also after it was clicked again.
        QVERIFY(till().click(chip.toLatin1().constData()));
        QCOMPARE(shownUids(screen), uids);
        for (const char* name : {"periodToday", "periodWeek", "periodAll"})
            QCOMPARE(till().find<QPushButton>(name)->isChecked(), chip == QLatin1String(name));
    }

    void emptyPeriodSaysSo() {
        // The till does hold a sale, but from the month before. The empty text and the zero sum
        // must come from the period, which is today when the page opens and no chip has been
        // clicked.
        addRow({.uid = "old", .createdAt = "2026-11-01T12:00:00.000"});
        open();
        QCOMPARE(labelText(till(), "count"), QStringLiteral("Today: 0 sales"));
        QCOMPARE(labelText(till(), "sum"), QStringLiteral("GH₵0.00"));
        QLabel* empty = list(till())->emptyLabel();
        QVERIFY(empty->isVisibleTo(till().nav.get()));
        QCOMPARE(empty->text(), QStringLiteral("No sales here"));
    }

    // The filter and the header's upload state and retry count follow what is shown.
    void statusFilterAndHeader() {
        // No createdAt is given, so the fixture's own applies. It is earlier than 09:40 today,
        // which is why this row comes last in the lists below.
        addRow({.uid = "done", .total = 10.0, .status = "done", .invoice = QStringLiteral("S-1")});
        addRow({.uid = "wait",
                .createdAt = "2026-12-16T09:40:00.000",
                .total = 2.5,
                .status = "waiting"});
        addRow({.uid = "fail",
                .createdAt = "2026-12-16T09:50:00.000",
                .total = 0.25,
                .status = "error",
                .error = QStringLiteral("Product gone")});
        // Lies outside today but inside "all". It shows which figures follow the rows shown: the
        // retry count goes from 1 to 2 when the period changes, while the upload state counts this
        // row from the start.
        addRow({.uid = "fail-old",
                .createdAt = "2026-12-01T09:50:00.000",
                .status = "error",
                .error = QStringLiteral("Product gone")});
        // The count is taken once the rows are stored, as the header reads it from the session.
        // One waiting and two failed rows make the 3 expected below, whatever their dates.
        Session::I().countWaiting();
        Till::setOnline(false);
        SalesScreen* screen = open();
        QCOMPARE(shownUids(screen), (QStringList{"fail", "wait", "done"}));
        // 10.00 + 2.50 + 0.25: waiting and failed sales are part of the sum, and fail-old is not,
        // as it lies outside today.
        QCOMPARE(labelText(till(), "sum"), QStringLiteral("GH₵12.75"));
        QCOMPARE(labelText(till(), "uploadState"), QStringLiteral("3 waiting to upload (offline)"));
        QCOMPARE(till().find<QLabel>("uploadState")->property("ui-color").toString(),
                 ui::kPending.name());
        QCOMPARE(till().find<QPushButton>("retry")->text(), QStringLiteral("Retry 1 failed"));

        QVERIFY(till().click("notUploaded"));
        QVERIFY(screen->notUploaded());
        QCOMPARE(shownUids(screen), (QStringList{"fail", "wait"}));
        // The upload filter stays on when the period changes: all dates, still without the
        // uploaded sale. The second click on notUploaded below switches it off, and all four rows
        // show.
        QVERIFY(till().click("periodAll"));
        QCOMPARE(shownUids(screen), (QStringList{"fail", "wait", "fail-old"}));
        QCOMPARE(till().find<QPushButton>("retry")->text(), QStringLiteral("Retry 2 failed"));
        QVERIFY(till().click("notUploaded"));
        QVERIFY(!screen->notUploaded());
        QCOMPARE(screen->rows().size(), size_t(4));

        // Nothing failed among the rows shown: no retry button.
        till().type("search", QStringLiteral("S-1"));
        QCOMPARE(shownUids(screen), QStringList{"done"});
        QVERIFY(!till().find<QPushButton>("retry"));
    }

    void search_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("uids");
        // The blanks are trimmed, then "12" is matched against the beginning of the total's text:
        // 120.0 and 12.5 qualify, 7.0 does not. The rice sale of 08:30 comes before the one of
        // 08:00.
        QTest::newRow("amount with blanks") << " 12 " << QStringList{"rice", "no-receipt"};
        QTest::newRow("invoice") << "INV-77" << QStringList{"rice"};
        QTest::newRow("accented product") << "Crème" << QStringList{"cream"};
        QTest::newRow("accented customer") << "Adwoa Mensâh" << QStringList{"cream"};
        QTest::newRow("product in lower case") << "5KG" << QStringList{"rice"};
        // The cashier's name is part of the stored receipt, so the row without a receipt is not
        // found by it.
        QTest::newRow("cashier") << "Kofi" << QStringList{"cream", "rice"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }
    // The search runs over the whole stored receipt, the invoice and the total's text.
    void search() {
        QFETCH(QString, typed);
        QFETCH(QStringList, uids);
        // Has neither a receipt nor an invoice, which leaves its total as the one thing a search
        // can find it by.
        addRow({.uid = "no-receipt",
                .createdAt = "2026-12-16T08:00:00.000",
                .total = 12.5,
                .status = "waiting"});
        addRow({.uid = "rice",
                .createdAt = "2026-12-16T08:30:00.000",
                .total = 120.0,
                .invoice = QStringLiteral("INV-77"),
                .receipt = receipt(Json::array({line("Rice 5kg", 1, 120)}), "", 120)});
        addRow({.uid = "cream",
                .createdAt = "2026-12-16T09:00:00.000",
                .total = 7.0,
                .receipt = receipt(Json::array({line("Crème brûlée", 2, 7)}), "Adwoa Mensâh", 7)});
        SalesScreen* screen = open();
        QCOMPARE(screen->rows().size(), size_t(3));
        till().type("search", typed);
        // Compared without waiting: the rows must already be those of the typed text when type
        // returns.
        QCOMPARE(shownUids(screen), uids);
    }

    // ---- The search against the plain statement ----

    // A generated history of 2,400 sales over 40 days, no two at the same moment (the order of
    // equal times is the plain statement's own choice): accented, upper- and lower-case names,
    // receipts holding "%", "_" and quotes, customers, invoices on the uploaded ones, rows
    // without a receipt; then invoices arriving, rows removed and added (the receipt search
    // follows every writer).
    static void generateHistory() {
        // Sale i takes name (i * 7 + l * 5) % 12 for its line l. As 7 and 12 share no factor,
        // twelve sales in a row begin with twelve different names. Sale 1 has two lines: name 7,
        // the cheese, and name 12 % 12 = 0, the first crème.
        const char* const names[] = {"Crème brûlée", "CRÈME fraîche",  "crème caramel",
                                     "Ça va bread",  "naïve TEA",      "100% cotton",
                                     "under_score",  "say \"cheese\"", "Rice 5kg",
                                     "Ébène soap",   "Ñandú eggs",     "Kofi's cola"};
        // Chosen by i % 5, so two receipts in five name no customer.
        const char* const customers[] = {"", "Ama Owusu", "Adwoa Mensâh", "kwame_b", ""};
        db::Database& d = LocalDb::open();
        // One transaction around the 2,400 inserts; without it each insert would be a transaction
        // with a commit of its own.
        db::Transaction tx(d);
        for (int i = 0; i < 2400; ++i) {
            Json lines = Json::array();
            for (int l = 0; l < 1 + i % 3; ++l)
                lines.push_back(line(names[(i * 7 + l * 5) % 12], 1 + l, 2.5 * (1 + (i + l) % 7)));
            // Quarters from 0 to 100, which a double holds exactly, so their text is short and
            // predictable: sale 50 has 12.5 and sale 400 has 100.0. The typed "12.50" therefore
            // matches the text of no total.
            const double total = 0.25 * (i % 401);
            Row r;
            r.uid = QStringLiteral("g%1").arg(i);
            // 1,440 seconds are 24 minutes, so 60 sales make a day and 2,400 make 40 days. The
            // extra i % 11 adds at most 10 seconds, less than one step, so the times vary but
            // still rise with i and no two are equal.
            r.createdAt = QDateTime(QDate(2026, 11, 7), QTime(8, 0))
                              .addSecs(qint64(i) * 1440 + i % 11)
                              .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
            // Some rows have no total. In SQL a NULL total makes its LIKE neither true nor false,
            // so such a row is found through its invoice or receipt or not at all.
            r.total = i % 29 == 3 ? std::nullopt : std::optional<double>(total);
            // Taken from i % 5 like the customer, so the two go together: the receipts of waiting
            // sales name Ama Owusu, and those of failed sales Adwoa Mensâh. A search for either
            // customer meets the upload filter in a known way.
            r.status = i % 5 == 1   ? QStringLiteral("waiting")
                       : i % 5 == 2 ? QStringLiteral("error")
                                    : QStringLiteral("done");
            // Waiting and failed sales have no invoice, so their invoice column can match no
            // search. The update further down gives some waiting ones a number starting with "S-",
            // which the typed texts look for too.
            if (r.status == QLatin1String("done"))
                r.invoice = QStringLiteral("INV-%1").arg(i);
            if (i % 13 != 4)
                r.receipt = receipt(lines, customers[i % 5], total);
            addRow(r);
        }
        tx.commit();
        // Uploads end, failed sales are removed, new ones come (taking freed rowids).
        d.exec(
            "UPDATE outbox SET status = 'done', invoice = 'S-' || uid "
            "WHERE status = 'waiting' AND rowid % 3 = 0");
        d.exec("DELETE FROM outbox WHERE status = 'error' AND rowid % 4 = 0");
        // SQLite gives a new row the highest rowid plus one in a table without AUTOINCREMENT. With
        // the highest row removed, the first late sale takes its rowid, and a receipt search still
        // holding the old text under that rowid would now find the wrong sale.
        d.exec("DELETE FROM outbox WHERE rowid = (SELECT max(rowid) FROM outbox)");
        // i + 10 runs from 10 to 49, which keeps the minutes at two digits and the time a valid
        // text that sorts by date. The half second keeps these rows apart from the generated ones,
        // which fall on whole seconds.
        for (int i = 0; i < 40; ++i)
            addRow({.uid = QStringLiteral("late%1").arg(i),
                    .createdAt = QStringLiteral("2026-12-16T09:%1:30.500").arg(i + 10),
                    .total = 12.5 + i,
                    .status = QStringLiteral("waiting"),
                    .receipt = receipt(Json::array({line("Fresh crème", 1, 12.5 + i)}),
                                       "Late Customer", 12.5 + i)});
    }

    // Whichever way the search goes (candidates by rowid, the date order with candidates, the
    // date order alone), for every period and filter: the rows of the plain statement, in
    // its order.
    // Typed texts: accents in both cases, "%" and "_" as wildcards and as text, quotes as the
    // receipt's JSON text holds them, JSON's own names, amounts, invoices, short and long.
    void searchIsThePlainStatement() {
        generateHistory();
        db::Database& d = LocalDb::open();
        // Keeps the order of the rows, so the comparison below fails on the right sales in the
        // wrong order too.
        const auto uids = [](const std::vector<Json>& rows) {
            QStringList out;
            for (const Json& row : rows)
                out << QString::fromStdString(row["uid"].get<std::string>());
            return out;
        };
        // Each pair is fewCandidates and denseShare. The generated history has fewer than 3,000
        // rows, so the till's own limit cannot be exceeded here. The other three pairs push the
        // choice to its ends so that every way is tried on the same data.
        const std::pair<std::int64_t, std::int64_t> ways[] = {
            {3000, 16},       // as the till has it
            {1'000'000, 16},  // always the candidates by rowid
            {0, 0},           // always the date order with candidates
            {0, 1'000'000}};  // always the date order alone
        // SQLite's LIKE ignores case for ASCII letters alone. "crème" finds "Crème", but "CRÈME"
        // does not, because È and è count as different characters. The search has to keep exactly
        // this difference, so each accented word appears in more than one spelling.
        const char* const typedTexts[] = {"Crème",
                                          "crème",
                                          "CRÈME",
                                          "rème b",
                                          "Ça",
                                          "ça va",
                                          "É",
                                          "ébène",
                                          "Ébène s",
                                          "naïve tea",
                                          "Ñandú",
                                          "fraîche",
                                          "%",
                                          "_",
                                          "%%",
                                          "__",
                                          "100%",
                                          "100% c",
                                          "0%co",
                                          "under_score",
                                          "under%score",
                                          "r_sc",
                                          "\"cheese\"",
                                          "say \\\"",
                                          "Kofi's",
                                          "Ama Owusu",
                                          "ama owusu",
                                          "Mensâh",
                                          "kwame_b",
                                          "INV-1",
                                          "INV-12_",
                                          "inv%9",
                                          "S-g",
                                          "S-g3",
                                          "1",
                                          "12",
                                          "12.5",
                                          "12.50",
                                          "0.25",
                                          "100.0",
                                          "5kg",
                                          "Fresh",
                                          "late customer",
                                          "\"lines\":[",
                                          "\"name\"",
                                          "zzzq",
                                          "zq",
                                          "q",
                                          "Cr%me br_l",
                                          "%rice%",
                                          "e_e",
                                          "Crème brûlée, extra"};
        // 52 texts, three starts and two filters give 312 plain statements, each compared with
        // four ways of searching: 1,248 comparisons. The first difference ends the test.
        for (const char* text : typedTexts) {
            const QString typed = QString::fromUtf8(text);
            // Dates are compared as text. "2026-12-10" sorts before "2026-12-10T00:00:00.000", so
            // a bare date takes in the whole of its day.
            for (const char* since : {"", "2026-12-10", "2026-12-16"}) {
                for (const bool notUploaded : {false, true}) {
                    // The arguments fill the question marks by position, so each must be added in
                    // the order its condition is written: the start first, then the three
                    // patterns.
                    std::string sql = "SELECT * FROM outbox WHERE ";
                    std::vector<db::Value> args;
                    if (*since) {
                        sql += "created_at >= ? AND ";
                        args.emplace_back(since);
                    }
                    // Adds a condition but no argument, so the order of the arguments is the same
                    // with and without the filter.
                    if (notUploaded)
                        sql += "status != 'done' AND ";
                    sql +=
                        "(invoice LIKE ? OR receipt LIKE ? OR CAST(total AS TEXT) LIKE ?) "
                        "ORDER BY created_at DESC LIMIT 300";
                    // The typed text goes in unescaped, so "%" and "_" act as wildcards: "r_sc"
                    // finds "under_score", and "%" alone finds any row with an invoice, a receipt
                    // or a total.
                    args.emplace_back(QLatin1Char('%') + typed + QLatin1Char('%'));
                    args.emplace_back(QLatin1Char('%') + typed + QLatin1Char('%'));
                    // No wildcard in front: a total has to begin with what was typed. "12" finds
                    // 12.5 but not 112.0, unless the invoice or the receipt holds it as well.
                    args.emplace_back(typed + QLatin1Char('%'));
                    const QStringList plain = uids(d.query(sql, args));
                    for (const auto& [few, dense] : ways) {
                        // The start is left unset for an empty text, which stands for all dates,
                        // as the plain statement then leaves out its date condition.
                        outbox::HistoryQuery query;
                        if (*since)
                            query.since = QString::fromLatin1(since);
                        query.notUploaded = notUploaded;
                        query.search = typed;
                        query.fewCandidates = few;
                        query.denseShare = dense;
                        const QStringList found = uids(outbox::historyRows(d, query));
                        QVERIFY2(found == plain,
                                 qPrintable(QStringLiteral("\"%1\" since \"%2\"%3: %4 rows, not %5")
                                                .arg(typed, QString::fromLatin1(since),
                                                     notUploaded ? QStringLiteral(", not uploaded")
                                                                 : QString())
                                                .arg(found.size())
                                                .arg(plain.size())));
                    }
                }
            }
        }
        // The receipt search is sound after all those writes.
        d.exec("INSERT INTO outbox_text (outbox_text) VALUES ('integrity-check')");
    }

    // Typed into the page, the search shows the plain statement's rows too.
    void typedSearchShowsThePlainRows() {
        generateHistory();
        SalesScreen* screen = open();
        // The page opens on today, while the plain statement below has no date condition, so the
        // period has to be widened first.
        QVERIFY(till().click("periodAll"));
        till().type("search", QStringLiteral("crème"));
        const std::vector<Json> plain = LocalDb::open().query(
            "SELECT * FROM outbox WHERE (invoice LIKE ? OR receipt LIKE ? OR CAST(total AS TEXT) "
            "LIKE ?) ORDER BY created_at DESC LIMIT 300",
            {"%crème%", "%crème%", "crème%"});
        QCOMPARE(screen->rows().size(), plain.size());
        // Compares whole rows with every column, where the test above compares uids. The sizes are
        // checked first because QCOMPARE prints them when they differ.
        QVERIFY(screen->rows() == plain);
        // More than 300 sales match, so both sides stop at the limit, and the header counts the
        // rows shown and not all that match.
        QCOMPARE(labelText(till(), "count"), QStringLiteral("All on this till: 300 sales"));
    }

    // ---- Tiles and details ----

    // The tile's title, summary (or upload problem) and buttons, and the three ways a
    // quantity is written: the summary, the details and the receipt's text.
    void tileDetailsAndReceiptText() {
        // Five lines, two more than the summary names, hence its "+2 more"; the next sale has
        // exactly three and gets no such ending. The last argument is the amount of the whole
        // line, not of one piece: 5 + 30 + 9 + 4 + 1 = 49.
        Json lines = Json::array({line("Soap", 2, 5), line("Rice", 1.5, 30), line("Bread", 3, 9),
                                  line("Tea", 1, 4), line("Salt", 1, 1)});
        addRow({.uid = "named",
                .total = 49.0,
                .invoice = QStringLiteral("INV-1"),
                .receipt = receipt(lines, "Ama", 49)});
        addRow({.uid = "three",
                .createdAt = "2026-12-16T09:20:00.000",
                .total = 44.0,
                .status = "waiting",
                .receipt = receipt(
                    Json::array({line("Soap", 2, 5), line("Rice", 1.5, 30), line("Bread", 3, 9)}),
                    "", 44)});
        addRow({.uid = "failed",
                .createdAt = "2026-12-16T09:10:00.000",
                .status = "error",
                .error = QStringLiteral("Stock of <b>Soap</b> ran out on the server"),
                .receipt = receipt(Json::array({line("Soap", 2, 10)}), "", 10)});
        addRow({.uid = "done-no-invoice", .createdAt = "2026-12-16T09:00:00.000"});
        open();

        QWidget* first = tile(till(), 0);
        QCOMPARE(first->accessibleName(), QStringLiteral("GH₵49.00  16 Dec, 09:30 · INV-1"));
        QCOMPARE(first->accessibleDescription(),
                 QStringLiteral("Ama · 2× Soap, 1.5× Rice, 3× Bread +2 more"));
        QVERIFY(first->findChild<QToolButton*>("returnItems")->isVisibleTo(first));
        QCOMPARE(first->findChild<QLabel*>("statusIcon")->property("status").toString(),
                 QStringLiteral("done"));

        QWidget* second = tile(till(), 1);
        QCOMPARE(second->accessibleDescription(), QStringLiteral("2× Soap, 1.5× Rice, 3× Bread"));
        // A waiting sale has no invoice number yet that a return could be looked up by.
        QVERIFY(!second->findChild<QToolButton*>("returnItems")->isVisibleTo(second));

        // The cast to ListRow gives access to the subtitle's role and label. For a failed sale the
        // upload error takes the place of the item summary, although the row has a receipt to make
        // one from.
        auto* third = qobject_cast<ui::ListRow*>(tile(till(), 2));
        const QString error = QStringLiteral("Stock of <b>Soap</b> ran out on the server");
        QCOMPARE(third->accessibleDescription(), error);
        QCOMPARE(third->subtitleRole(), ui::TextRole::Error);
        // The server's words in the tooltip read as written, markup and all.
        const QString tip = third->subtitleLabel()->toolTip();
        QVERIFY(Qt::mightBeRichText(tip));
        QCOMPARE(QTextDocumentFragment::fromHtml(tip).toPlainText(), error);

        // A done row without an invoice number offers no return, in its tile or details.
        QWidget* fourth = tile(till(), 3);
        QCOMPARE(fourth->accessibleDescription(), QString());
        QVERIFY(!fourth->findChild<QToolButton*>("returnItems")->isVisibleTo(fourth));
        QVERIFY(openDetails(3));
        QVERIFY(!till().find<QPushButton>("detailsReturn"));
        // Sent straight to the popup, so the key does not depend on which widget or window has the
        // focus.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(till().popups().back(), &escape);
        // Needed before the next openDetails, which would otherwise find the content of this
        // dialog while it is still closing.
        QTRY_VERIFY(till().popups().isEmpty());

        QVERIFY(openDetails(0));
        ui::Popup* details = till().popups().back();
        QCOMPARE(static_cast<ui::Dialog*>(details)->titleLabel()->text(),
                 QStringLiteral("Sale INV-1"));
        QCOMPARE(labelText(till(), "detailsDate"), QStringLiteral("16 Dec 2026, 09:30 · Ama"));
        // Each line is put together as label and amount, so an amount shown beside the wrong item
        // is noticed as well.
        QStringList detailLines;
        for (QWidget* w : details->findChildren<QWidget*>(QStringLiteral("detailsLine")))
            detailLines << w->findChild<QLabel*>("label")->text() + QLatin1Char('|') +
                               w->findChild<QLabel*>("amount")->text();
        QCOMPARE(detailLines.first(), QStringLiteral("2 × Soap|GH₵5.00"));
        QCOMPARE(detailLines.size(), qsizetype(5));
        QVERIFY(till().find<QPushButton>("detailsReturn"));
        // Removal is for failed sales; this one has uploaded, so the button is missing whatever
        // the rights of the user.
        QVERIFY(!till().find<QPushButton>("detailsRemove"));

        // Reprint from the details: the receipt dialog, and its WhatsApp text.
        QVERIFY(till().click("detailsReprint"));
        QTRY_VERIFY(till().nav->window()->findChild<ReceiptDialog*>());
        auto* dialog = till().nav->window()->findChild<ReceiptDialog*>();
        QCOMPARE(js(dialog->receipt()["invoice"]), js(Json("INV-1")));
        QCOMPARE(js(dialog->receipt()["offline"]), js(Json(false)));
        QVERIFY(till().click("whatsApp"));
        // The text reaches the fake share some time after the click, so the count is polled before
        // the last call is read.
        QTRY_COMPARE(till().share.count("shareText"), 1);
        const QString text =
            QString::fromStdString(till().share.calls().back().args["text"].get<std::string>());
        // The receipt's text writes a plain "x" and no currency sign, unlike the details. The line
        // breaks on both sides make sure that nothing else stands on that line.
        QVERIFY2(text.contains(QStringLiteral("\n2 x Soap  5.00\n")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Receipt INV-1")));
    }

    // Details of rows not yet uploaded: the title by reference and the line under the total.
    void detailsOfRowsNotUploaded() {
        // The reference in the title comes from the stored receipt. The failed row below is stored
        // without one, so its title has to do without a reference.
        addRow({.uid = "wait",
                .status = "waiting",
                .receipt = receipt(Json::array({line("Soap", 1, 5)}), "", 5)});
        addRow({.uid = "fail",
                .createdAt = "2026-12-16T09:00:00.000",
                .status = "error",
                .error = QStringLiteral("Refused"),
                .receipt = std::nullopt});
        open();
        QVERIFY(openDetails(0));
        auto* dialog = static_cast<ui::Dialog*>(till().popups().back());
        QCOMPARE(dialog->titleLabel()->text(),
                 QStringLiteral("Sale ref 3F2A9C1E (not uploaded yet)"));
        QCOMPARE(labelText(till(), "waitingNote"),
                 QStringLiteral("Waiting to upload. It can be returned once it has uploaded."));
        dialog->dismiss();
        QTRY_VERIFY(till().popups().isEmpty());
        QVERIFY(openDetails(1));
        dialog = static_cast<ui::Dialog*>(till().popups().back());
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Sale (not uploaded yet)"));
        QCOMPARE(labelText(till(), "uploadProblem"), QStringLiteral("Upload problem: Refused"));
    }

    // The details of a done and of a waiting sale with seven-figure amounts and a long name:
    // in a narrow window, and with more lines than a wide window has room for (the list then
    // scrolls, and its scroll bar takes room beside the amounts). Every amount is shown whole.
    void detailsShowAmountsWhole_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("moreLines");
        // 28 added lines and the two fixed ones make the 30 of the row's name. The narrow window
        // adds none, so there it is the width that is tested and not the scrolling.
        for (const char* status : {"done", "waiting"}) {
            QTest::addRow("%s, 1280x720, 30 lines", status)
                << QString::fromLatin1(status) << QSize(1280, 720) << 28;
            QTest::addRow("%s, 420x800", status)
                << QString::fromLatin1(status) << QSize(420, 800) << 0;
        }
    }

    void detailsShowAmountsWhole() {
        QFETCH(QString, status);
        QFETCH(QSize, window);
        QFETCH(int, moreLines);
        // Set before the page and the details are opened, so both are laid out for this size from
        // the start.
        till().nav->resize(window);
        const char* name = "Malt drink, 33cl glass bottle, crate of twenty-four, chilled";
        Json lines = Json::array({line(name, 2, 1234567.89), line("Soap", 1, 5)});
        for (int i = 0; i < moreLines; ++i)
            lines.push_back(line("Pen", 1, 1));
        // Built with a total of 0; the total and the payment are then replaced so that they agree
        // with the lines: 1,234,567.89 + 5 = 1,234,572.89, plus 1 for each added pen.
        Json r = receipt(lines, "", 0);
        const double total = 1234572.89 + moreLines;
        r["total"] = total;
        r["payments"] = Json::array({Json::object({{"name", "Cash"}, {"amount", total}})});
        addRow({.uid = "big",
                .total = total,
                .status = status,
                .invoice = status == QLatin1String("done") ? std::optional(QStringLiteral("INV-77"))
                                                           : std::nullopt,
                .receipt = r});
        open();
        QVERIFY(openDetails(0));
        ui::Popup* details = till().popups().back();
        // Lets pending layout and paint events run, as the checks below measure the geometry of
        // the labels.
        QCoreApplication::processEvents();
        support::keepShot(till().nav->window(),
                          QStringLiteral("details-%1-%2").arg(status).arg(window.width()));
        QStringList amounts;
        for (QLabel* l : details->findChildren<QLabel*>(QStringLiteral("amount")))
            amounts << l->text();
        QCOMPARE(amounts.first(), QStringLiteral("GH₵1,234,567.89"));
        // Two fixed lines, the added ones and two amounts besides the lines: 4 in the narrow
        // window, 32 in the wide one. The count makes sure that the check for cut texts has seen
        // them all.
        QCOMPARE(amounts.size(), qsizetype(4 + moreLines));
        const QStringList faults = support::clippedTexts(details) + support::cutAtTheSide(details);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        // The dialog stays inside the window.
        QVERIFY(details->rect().contains(details->panel()->geometry()));
        // So does the day's sum in the page's header.
        const QStringList header = support::clippedTexts(till().find<QWidget>("header"));
        QVERIFY2(header.isEmpty(), qPrintable(header.join(QStringLiteral("; "))));
    }

    // A row without a stored receipt reprints with one rebuilt from its sale record.
    void reprintRebuildsMissingReceipt() {
        // "p1" is the one product the till knows, so the second item, "gone", can get no name from
        // the products and must come out as "Item". In the same way "pm-x" is no known payment
        // mode and becomes "Payment".
        addProduct("p1", "Soap", 5);
        Json items = Json::array({item("p1", 2, 5), item("gone", 1, 20)});
        Json pays = Json::array({Json::object({{"payment_mode_id", "pm-card"}, {"amount", 15.0}}),
                                 Json::object({{"payment_mode_id", "pm-x"}, {"amount", 5.0}})});
        addRow({.uid = "old",
                .body = sale(items, pays),
                .total = 30.0,
                .invoice = QStringLiteral("INV-5"),
                .receipt = std::nullopt});
        open();
        QWidget* row = tile(till(), 0);
        QCOMPARE(row->accessibleDescription(), QString());
        QTest::mouseClick(row->findChild<QToolButton*>("reprint"), Qt::LeftButton);
        QTRY_VERIFY(till().nav->window()->findChild<ReceiptDialog*>());
        const Json r = till().nav->window()->findChild<ReceiptDialog*>()->receipt();
        QCOMPARE(js(r["lines"][0]["name"]), js(Json("Soap")));
        QCOMPARE(js(r["lines"][1]["name"]), js(Json("Item")));
        QCOMPARE(js(r["lines"][0]["qty"]), js(Json(2.0)));
        QCOMPARE(js(r["payments"][0]["name"]), js(Json("Card")));
        QCOMPARE(js(r["payments"][1]["name"]), js(Json("Payment")));
        // 2 x 5 + 1 x 20 = 30 sold, 15 + 5 = 20 paid, so 10 is left.
        QCOMPARE(js(r["due"]), js(Json(10.0)));
        QCOMPARE(js(r["cashier"]), js(Json("Kofi")));
        QCOMPARE(js(r["date"]), js(Json("16 Dec 2026, 09:30")));
        QCOMPARE(js(r["invoice"]), js(Json("INV-5")));
        QCOMPARE(js(r["offline"]), js(Json(false)));
        QVERIFY(!r.contains("ref"));
        QCOMPARE(labelText(till(), "title"), QStringLiteral("Receipt INV-5"));

        // Paid in full: nothing due.
        Json full = Json::array({Json::object({{"payment_mode_id", "pm-cash"}, {"amount", 30.0}})});
        // Called without a page, on a row whose receipt text is not JSON. Such a receipt is
        // treated like a missing one, and the receipt is rebuilt from the body.
        const std::optional<Json> paid =
            SalesScreen::receiptOf(Json::object({{"uid", "u"},
                                                 {"created_at", "2026-12-16T09:30:00.000"},
                                                 {"body", sale(items, full).dump()},
                                                 {"total", 30.0},
                                                 {"receipt", "not json"}}));
        QVERIFY(paid);
        // An integer 0 and not 0.0, since js tells them apart; an amount still owed, as above, is
        // a floating-point number.
        QCOMPARE(js((*paid)["due"]), js(Json(0)));
        QCOMPARE(js((*paid)["payments"][0]["name"]), js(Json("Cash")));
        // Neither record reads: no receipt at all.
        QVERIFY(!SalesScreen::receiptOf(Json::object({{"body", "{"}, {"receipt", nullptr}})));
    }

    // ---- Retry ----

    // Retry sends every failed row back, also those the period hides, then syncs.
    void retrySendsEveryFailedRowBack() {
        addRow({.uid = "fail-today", .status = "error", .error = QStringLiteral("Refused")});
        addRow({.uid = "fail-old",
                .createdAt = "2026-12-01T09:00:00.000",
                .status = "error",
                .error = QStringLiteral("Refused")});
        addRow({.uid = "done", .createdAt = "2026-12-16T08:00:00.000"});
        SalesScreen* screen = open();
        // The button counts the failed rows shown, here one, but the click sends back both: its
        // text and its effect cover different rows.
        QCOMPARE(till().find<QPushButton>("retry")->text(), QStringLiteral("Retry 1 failed"));
        // Made before the click, so that the signal is counted even if the action ends before the
        // click returns.
        QSignalSpy finished(screen, &SalesScreen::actionFinished);
        QVERIFY(till().click("retry"));
        QTRY_COMPARE(finished.count(), 1);
        // Looked at after the action has finished, its sync included. Both rows are waiting again
        // and their old error is gone, which also takes the retry button away below.
        for (const char* uid : {"fail-today", "fail-old"}) {
            const Json row = *outboxRow(uid);
            QCOMPARE(js(row["status"]), js(Json("waiting")));
            QVERIFY(row["error"].is_null());
        }
        // The sync uploaded both.
        const auto uploads = till().requestsTo("pos-sync/sales");
        // One request carries both sales; the sale already uploaded is not sent again.
        QCOMPARE(uploads.size(), size_t(1));
        QCOMPARE(uploads[0].json()["sales"].size(), size_t(2));
        QCOMPARE(js(outboxRow("done")->at("status")), js(Json("done")));
        QVERIFY(!till().find<QPushButton>("retry"));
    }

    // ---- Removal ----

    void removalByRights_data() {
        QTest::addColumn<QString>("me");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("owner") << R"({"is_admin": true})" << true;
        // Either the is_admin flag or the "admin" permission is enough, so each is tried with the
        // other absent or false.
        QTest::newRow("admin permission") << R"({"is_admin": false, "perms": ["admin"]})" << true;
        QTest::newRow("cashier") << R"({"is_admin": false, "perms": ["sales", "pos"]})" << false;
    }
    // Owner and admins remove a failed sale and get its stock back; others only retry.
    void removalByRights() {
        QFETCH(QString, me);
        QFETCH(bool, allowed);
        // Drops the Till made by init before the new one is built. The assignment alone would
        // construct the second while the first still existed and destroy the first only
        // afterwards.
        m_till.reset();
        m_till = std::make_unique<Till>(Json::parse(me.toStdString()));
        // Repeated for the new Till, as in init, so that the row still counts as today's and shows
        // on the page.
        Clock::setFixed(kNow);
        addProduct("p1", "Soap", 3);
        addProduct("s1", "Delivery", 0, "service");
        // Three kinds of item in one sale: stock goes from 3 to 3 + 2 = 5 for the soap, stays at 0
        // for the service, and "gone", which is no known product, must not stop the removal.
        addRow({.uid = "fail",
                .body = sale(Json::array({item("p1", 2), item("s1", 1), item("gone", 4)})),
                .status = "error",
                .error = QStringLiteral("Refused")});
        Session::I().countWaiting();
        SalesScreen* screen = open();
        QVERIFY(openDetails(0));
        QVERIFY(till().find<QPushButton>("detailsRetry"));
        QCOMPARE(till().find<QPushButton>("detailsRemove") != nullptr, allowed);
        // Without the rights the test ends here: Retry is offered, Remove is not, and there is
        // nothing further to click.
        if (!allowed)
            return;
        QSignalSpy finished(screen, &SalesScreen::actionFinished);
        QVERIFY(till().click("detailsRemove"));
        QTRY_VERIFY(till().button(QStringLiteral("Keep")));
        QVERIFY(till().clickText(QStringLiteral("Remove sale")));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(till().snack(), QStringLiteral("Sale removed from this till."));
        QVERIFY(!outboxRow("fail"));
        QCOMPARE(stockOf("p1"), 5.0);
        QCOMPARE(stockOf("s1"), 0.0);
        // The count taken before the page opened included this failed sale, so the removal has to
        // bring it up to date.
        QCOMPARE(Session::I().waiting(), 0);
        QVERIFY(screen->rows().empty());
    }

    // "Keep" and a tap outside remove nothing.
    void removalDeclined() {
        addProduct("p1", "Soap", 3);
        addRow({.uid = "fail",
                .body = sale(Json::array({item("p1", 2)})),
                .status = "error",
                .error = QStringLiteral("Refused")});
        open();
        QVERIFY(openDetails(0));
        QVERIFY(till().click("detailsRemove"));
        QTRY_VERIFY(till().button(QStringLiteral("Keep")));
        QVERIFY(till().clickText(QStringLiteral("Keep")));
        // Waits for the popups to close before the row and the stock are read, so that a removal
        // started by the wrong button has had time to show.
        QTRY_VERIFY(till().popups().isEmpty());
        QVERIFY(outboxRow("fail"));
        QCOMPARE(stockOf("p1"), 3.0);
    }

    // A failed row sent back to waiting after its details opened is kept, its stock too.
    void removalKeepsRowNoLongerFailed() {
        addProduct("p1", "Soap", 3);
        addRow({.uid = "fail",
                .body = sale(Json::array({item("p1", 2)})),
                .status = "error",
                .error = QStringLiteral("Refused")});
        SalesScreen* screen = open();
        QVERIFY(openDetails(0));
        // Changes the row behind the open details, which still offer Remove. The removal must
        // therefore go by the status in the database at that moment and not by the one the dialog
        // was opened with.
        LocalDb::open().execute("UPDATE outbox SET status = 'waiting', error = NULL");
        QSignalSpy finished(screen, &SalesScreen::actionFinished);
        QVERIFY(till().click("detailsRemove"));
        QTRY_VERIFY(till().button(QStringLiteral("Keep")));
        QVERIFY(till().clickText(QStringLiteral("Remove sale")));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(till().snack(),
                 QStringLiteral("This sale has uploaded or is uploading now, so it was kept."));
        QCOMPARE(js(outboxRow("fail")->at("status")), js(Json("waiting")));
        QCOMPARE(stockOf("p1"), 3.0);
    }

    void removalWaitsForTheUploadCarryingIt_data() {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("stock");
        // A kept sale leaves the stock at 3; a removed one gives its two pieces back, 3 + 2 = 5.
        QTest::newRow("the server takes it") << true << SalesScreen::kKept << 3.0;
        QTest::newRow("the server refuses it again") << false << SalesScreen::kRemoved << 5.0;
    }
    // A removal asked for while an upload carries the sale waits for that upload's answer:
    // a sale the server took is kept, one it refused again goes.
    void removalWaitsForTheUploadCarryingIt() {
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        QFETCH(double, stock);
        addProduct("p1", "Soap", 3);
        Json body = sale(Json::array({item("p1", 2)}));
        // The same identifier stands in the server's result below, which ties that answer to this
        // row.
        body["offline_uid"] = "fail";
        addRow(
            {.uid = "fail", .body = body, .status = "error", .error = QStringLiteral("Refused")});
        Session::I().countWaiting();
        Json result =
            accepted ? Json::object({{"offline_uid", "fail"},
                                     {"ok", true},
                                     {"order", {{"invoice_number", "SALE-7"}}}})
                     : Json::object(
                           {{"offline_uid", "fail"}, {"ok", false}, {"error", "Refused again"}});
        // The answer is held back until releaseHangs, which keeps the upload under way for as long
        // as the test needs.
        till().fx.server.on(
            apiPath("pos-sync/sales"),
            HttpReply::data(Json::object({{"results", Json::array({result})}})).held());
        open();
        QVERIFY(till().click("syncNow"));
        // The request must have reached the server before the removal is asked for; otherwise the
        // removal could run first and there would be no upload to wait for.
        QVERIFY(till().fx.server.waitForRequests(apiPath("pos-sync/sales"), 1));
        QVERIFY(openDetails(0));
        QVERIFY(till().click("detailsRemove"));
        QTRY_VERIFY(till().button(QStringLiteral("Keep")));
        QVERIFY(till().clickText(QStringLiteral("Remove sale")));
        QTRY_VERIFY(till().popups().isEmpty());
        // The removal waits for the upload under way.
        QVERIFY(support::resumed());
        // The dialogs have closed, but neither the row nor the stock may change until the answer
        // is known. Giving the stock back now would be wrong if the server then took the sale.
        QVERIFY(outboxRow("fail"));
        QCOMPARE(stockOf("p1"), 3.0);

        till().fx.server.releaseHangs();
        // The message is the last sign of the removal, so the row and the stock are read after it
        // has appeared.
        QTRY_COMPARE(till().snack(), message);
        QCOMPARE(outboxRow("fail").has_value(), accepted);
        if (accepted)
            QCOMPARE(js(outboxRow("fail")->at("invoice")), js(Json("SALE-7")));
        QCOMPARE(stockOf("p1"), stock);
    }

    void removalThatCannotFinishChangesNothing_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("failingTrigger");
        QTest::addColumn<QString>("message");
        const QString items =
            QString::fromStdString(sale(Json::array({item("p1", 2), item("p2", 1)})).dump());
        QTest::newRow("record not JSON")
            << "{\"product_items\": [" << false << SalesScreen::kRemoveUnreadable;
        // The first item is in order and the second has its quantity as text. If stock were given
        // back item by item while reading, p1 would already have changed when p2 turned out to be
        // unreadable.
        QTest::newRow("quantity not a number")
            << R"({"product_items": [{"xid": "p1", "quantity": 2}, {"xid": "p2", "quantity": "1"}]})"
            << false << SalesScreen::kRemoveUnreadable;
        QTest::newRow("items not a list")
            << R"({"product_items": {"xid": "p1"}})" << false << SalesScreen::kRemoveUnreadable;
        QTest::newRow("database refuses the second item")
            << items << true
            << "This sale could not be removed (Database statement failed: disk is full). "
               "Nothing was changed.";
    }
    // The record is read first and the row and stock change in one transaction: a removal
    // that fails at any step leaves the row and every stock as they were, and says so.
    void removalThatCannotFinishChangesNothing() {
        QFETCH(QString, body);
        QFETCH(bool, failingTrigger);
        QFETCH(QString, message);
        addProduct("p1", "Soap", 3);
        addProduct("p2", "Rice", 7);
        // The body is stored as raw text, since a record that is not valid JSON cannot be made
        // from a Json value.
        addRow({.uid = "fail",
                .status = "error",
                .error = QStringLiteral("Refused"),
                .receipt = receipt(Json::array({line("Soap", 2, 20)})),
                .rawBody = body});
        // The trigger refuses p2 alone, and p1 stands before it in the sale. ABORT undoes the
        // failing statement but leaves earlier ones of the transaction in place, so p1 returns to
        // 3 only if the whole transaction is rolled back.
        if (failingTrigger)
            LocalDb::open().exec(
                "CREATE TRIGGER full BEFORE UPDATE ON products WHEN NEW.xid = 'p2' "
                "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
        Session::I().countWaiting();
        SalesScreen* screen = open();
        QVERIFY(openDetails(0));
        QSignalSpy finished(screen, &SalesScreen::actionFinished);
        QVERIFY(till().click("detailsRemove"));
        QTRY_VERIFY(till().button(QStringLiteral("Keep")));
        QVERIFY(till().clickText(QStringLiteral("Remove sale")));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(till().snack(), message);
        QVERIFY(outboxRow("fail"));
        QCOMPARE(js(outboxRow("fail")->at("status")), js(Json("error")));
        QCOMPARE(stockOf("p1"), 3.0);
        QCOMPARE(stockOf("p2"), 7.0);
        // The failed sale still counts as not uploaded, and its row is still shown.
        QCOMPARE(Session::I().waiting(), 1);
        QCOMPARE(screen->rows().size(), size_t(1));
    }

    // ---- Returns from the list ----

    void returnNeedsInternet() {
        // Uploaded and with an invoice number, so its tile offers the return; being offline is
        // then the one thing in the way.
        addRow({.uid = "done", .invoice = QStringLiteral("INV-1")});
        Till::setOnline(false);
        open();
        QTest::mouseClick(tile(till(), 0)->findChild<QToolButton*>("returnItems"), Qt::LeftButton);
        QTRY_COMPARE(till().snack(), QStringLiteral("Returns need the internet, to check what "
                                                    "was sold and already returned."));
        QVERIFY(!till().nav->window()->findChild<ReturnDialog*>());
        // The refusal comes before any lookup: no dialog is opened and no request is made.
        QCOMPARE(till().requests("pos/return/lookup"), 0);
    }

    // Return by number: a blank answer opens nothing; a number opens the return for it, and
    // a saved return syncs and reloads.
    void returnByNumber() {
        till().fx.server.on(apiPath("pos/return/lookup"),
                            HttpReply::data(Json::parse(R"({"order": {"invoice_number": "SALE-120",
                "customer": "Ama", "total": 20, "is_walk_in": false},
                "items": [{"item_xid": "i1", "name": "Soap", "sold": 2, "returned": 0,
                "returnable": 2, "unit_refund": 10}]})")));
        till().fx.server.on(apiPath("pos/return/process"), HttpReply::data(Json::object()));
        SalesScreen* screen = open();
        QVERIFY(till().click("returnByNumber"));
        QTRY_VERIFY(till().button(QStringLiteral("Find sale")));
        auto* edit = till().popups().back()->findChild<QLineEdit*>();
        QTest::keyClicks(edit, QStringLiteral("   "));
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_VERIFY(till().popups().isEmpty());
        // The prompt is gone, but a return could still be about to open. Checking at once that
        // there is none would prove nothing.
        QVERIFY(support::quiet());
        QVERIFY(!till().nav->window()->findChild<ReturnDialog*>());

        QVERIFY(till().click("returnByNumber"));
        QTRY_VERIFY(till().button(QStringLiteral("Find sale")));
        edit = till().popups().back()->findChild<QLineEdit*>();
        // The blanks around the number must not reach the server: the lookup body below holds the
        // bare "SALE-120".
        QTest::keyClicks(edit, QStringLiteral(" SALE-120 "));
        QVERIFY(till().clickText(QStringLiteral("Find sale")));
        // The plus button belongs to an item's row, so its presence means that the lookup has been
        // answered and the items are shown.
        QTRY_VERIFY(till().find<QPushButton>("plus"));
        QCOMPARE(till().requestsTo("pos/return/lookup")[0].body,
                 std::string(R"({"invoice":"SALE-120"})"));
        // Taken just before the refund, so that downloads made while the page was opening do not
        // count. The saved return must add exactly one.
        const int downloads = till().requests("pos-sync/bootstrap");
        QSignalSpy finished(screen, &SalesScreen::actionFinished);
        // One piece has to be chosen first, as the refund button is disabled while every quantity
        // is 0.
        QVERIFY(till().click("plus"));
        QVERIFY(till().click("refund"));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(till().snack(), QStringLiteral("Return saved. Stock and the till are updated."));
        QCOMPARE(till().requests("pos-sync/bootstrap"), downloads + 1);
    }
};

// The page is made of widgets, so the test needs the full application object this macro creates.
// The moc file is included below because the class with Q_OBJECT is declared in a source file and
// not in a header.
QTEST_MAIN(SalesHistoryTest)
#include "test_sales_history.moc"
