// The sync cycle, the downloads, the outbox and the branch switch, against the fake server and
// a real database file.
#include "support/sync_fixture.h"

#include "core/store/db_reader.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <atomic>

using corvane::Json;
using support::apiPath;
using support::HttpReply;
using support::HttpRequest;

// Runs the Session singleton through whole sync cycles, uploads and branch switches, then checks
// three things: the rows left in the database, the state Session reports, and the requests the
// fake server recorded. Setup loads branch w1 and scripts an empty sync before a test replaces the
// replies it cares about. A cycle goes in the order sales, bootstrap, catalogue, customers, and
// many checks rest on a failure at one step keeping the later steps from being asked for. Timing
// tests block a server handler or the database worker on a gate, act meanwhile, then open it.
// Session is shared by the tests, so state carries over unless setup resets it.
#define JSON_COMPARE(actual, expected) QCOMPARE(Json(actual).dump(), Json(expected).dump())

namespace {

// Compared word for word with lastError() in the expired sign-in row, so a change to Session's
// wording has to be made here too.
const char* const kExpired =
    "Your sign-in has expired. Sign in again to keep syncing (sales waiting on this device are "
    "kept).";

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Returns nullopt for a key that is not stored, which lets a test tell a forgotten cursor from one
// stored as empty text.
std::optional<QString> kv(const char* key) {
    return LocalDb::get(QString::fromLatin1(key));
}

// Sorted by id, so the lists expected by the tests do not depend on the order in which pages or
// inserts brought the rows.
QStringList productIds() {
    QStringList out;
    for (const Json& row : LocalDb::open().query("SELECT xid FROM products ORDER BY xid"))
        out << QString::fromStdString(row["xid"].get<std::string>());
    return out;
}

// Smallest sale body the tests need. Without items it names no product, so queueing it has no
// stock to lower. The same helper builds both the body queued and the body expected, which keeps
// the text comparisons exact.
Json sale(const std::string& uid, Json items = Json::array()) {
    return Json::object({{"offline_uid", uid}, {"product_items", std::move(items)}});
}

// Writes straight into the outbox, past queueSale(), so that no upload starts by itself and the
// test decides when one runs. Row i is one second older than row i - 1: with n = 120, s1000 is
// stamped 09:00:00 and s1119 is stamped 08:58:01.
void insertWaiting(int n, const char* status = "waiting") {
    db::Database& d = LocalDb::open();
    // One transaction around the loop makes the rows appear together and costs one commit instead
    // of one per row.
    db::Transaction tx(d);
    db::Statement st = d.prepare(
        "INSERT INTO outbox (uid, created_at, body, total, status) VALUES (?, ?, ?, 1, ?)");
    for (int i = 0; i < n; ++i) {
        // Counting from 1000 keeps the ids at four digits for the sizes used here, so ORDER BY uid
        // gives them in number order.
        const std::string uid = "s" + std::to_string(1000 + i);
        // Inserted newest first, so that the order of the upload comes from created_at.
        const QString at = QDateTime(QDate(2026, 12, 16), QTime(9, 0))
                               .addSecs(-i)
                               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        st.bindAll(uid, at, sale(uid).dump(), status).exec();
    }
    tx.commit();
}

// Accepts every sale sent.
HttpReply acceptAll(const HttpRequest& r) {
    // Gives back one result per sale, matched by offline_uid, with an invoice number made from
    // that id: s1000 gets INV-s1000. A test can therefore tell from the stored invoice that a row
    // took its own result and not a neighbour's.
    Json results = Json::array();
    // The parsed body has a name because the loop walks references into it; a temporary made in
    // the loop header could be gone before the first pass.
    const Json body = r.json();
    for (const Json& s : body["sales"])
        results.push_back(Json::object(
            {{"offline_uid", s["offline_uid"]},
             {"ok", true},
             {"order",
              Json::object({{"invoice_number", "INV-" + s["offline_uid"].get<std::string>()}})}}));
    return HttpReply::data(Json::object({{"results", results}}));
}

}  // namespace

// Qt Test pairs a slot with the one of the same name ending in _data, and runs init() and
// cleanup() around each data row, so rows do not inherit the database or scripts of the row
// before.
class TestSessionSync : public QObject {
    Q_OBJECT

    support::SyncFixture f;
    // Members are built in the order they are declared, so the fixture exists before Session::I()
    // is called here. Keep f above this line.
    Session& s = Session::I();

private Q_SLOTS:
    // Old scripts, requests and secrets go first, so that request counts start at zero and a reply
    // left by an earlier test cannot answer this one. The empty sync scripted at the end is the
    // base: a test that scripts one path can rely on plain replies for the others.
    void init() {
        f.server.clearScripts();
        f.server.clearRequests();
        f.secrets.clear();
        f.load("w1");
        f.scriptEmptySync();
    }
    // Qt Test calls this even when a failed check has left the test early, so work still under way
    // at that point also passes through settle() before the next init().
    void cleanup() { f.settle(); }

    void syncReturnsAtOnceWhenSignedOutOrRunning() {
        // Shared ownership matters for the gates in this class: the handler keeps its own copy, so
        // the gate stays alive even if a failed check ends the test while the server is still
        // waiting on it.
        auto gate = std::make_shared<support::Gate>();
        f.server.on(apiPath("pos-sync/bootstrap"), [gate](const HttpRequest&) {
            gate->wait();
            return HttpReply::data(support::bootstrapFor("w1"));
        });
        QSignalSpy changed(&s, &Session::changed);
        // The task starts when it is called and runs up to its first wait, which is why syncing()
        // is already true on the next line, before anything has driven the task to its end.
        auto first = s.sync();
        QVERIFY(s.syncing());
        // A cycle signals twice, once at its start and once at its end. The count goes 1, stays 1
        // through the refused second call, and reaches 2 when the first cycle finishes.
        QCOMPARE(changed.count(), 1);
        support::run(s.sync());  // ends at once, says nothing
        QCOMPARE(changed.count(), 1);
        // Has to come before the first task is run to its end, because that task is waiting for
        // the reply this gate holds back.
        gate->open();
        support::run(std::move(first));
        QCOMPARE(changed.count(), 2);
        QVERIFY(!s.syncing());
        QCOMPARE(f.server.count(apiPath("pos-sync/bootstrap")), 1);

        // Without a token the call counts as signed out: it sends no request and no signal, so
        // both counts stay where the finished cycle left them.
        s.api().setToken(std::nullopt);
        support::run(s.sync());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(f.server.count(apiPath("pos-sync/bootstrap")), 1);
    }

    // A reply of 503 marks the server as slow but leaves no error text, and an unreachable server
    // just sets online to false. The messages are for failures that waiting will not cure: an
    // expired sign-in, a refused request or a reply of the wrong form.
    void cycleOutcome_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("slow");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<QString>("lastError");  // "-" for nothing
        // Each row starts from online false, slow true, expired false, last error "old".
        QTest::newRow("success") << "" << true << false << false << "-";
        QTest::newRow("no server at all") << "unreachable" << false << false << false << "-";
        QTest::newRow("503, server answers") << "503" << true << true << false << "-";
        QTest::newRow("expired sign-in") << "401" << true << false << true << kExpired;
        QTest::newRow("refused request") << "422" << true << false << false << "Branch closed.";
        // The reply has status 200 but is no JSON. It still counts as an answer, so online becomes
        // true, while the message carries the status since there is no server text to show.
        QTest::newRow("page from something in between")
            << "html" << true << false << false << "Something went wrong (200).";
        // In this row and the next the reply is proper JSON with wrong contents. Such a failure
        // sets the error text and leaves the other marks alone, so online false and slow true are
        // just the starting values showing through.
        QTest::newRow("page without its list")
            << "shape" << false << true << false
            << "The server sent a page without its products list.";
        QTest::newRow("number sent as text") << "number" << false << true << false
                                             << "The server sent a tax_rate that is not a number.";
    }
    void cycleOutcome() {
        QFETCH(QString, failure);
        QFETCH(bool, online);
        QFETCH(bool, slow);
        QFETCH(bool, expired);
        QFETCH(QString, lastError);
        // The failures are put on the catalogue because it comes after the bootstrap: a cycle that
        // got halfway must still not count as a sync. The unreachable row is different and moves
        // the whole server address.
        const std::string catalog = apiPath("pos-sync/catalog");
        if (failure == QLatin1String("unreachable"))
            s.api().setServer(support::SyncFixture::unreachable());
        if (failure == QLatin1String("503"))
            f.server.on(catalog, HttpReply::error(503, "Down for maintenance."));
        // A 401 alone makes the client try to renew its token and ask again. Refusing the renewal
        // as well is what turns it into an expired sign-in.
        if (failure == QLatin1String("401")) {
            f.server.on(catalog, HttpReply::error(401, "Unauthenticated."));
            f.server.on(apiPath("auth/refresh-token"), HttpReply::error(401, "Unauthenticated."));
        }
        if (failure == QLatin1String("422"))
            f.server.on(catalog, HttpReply::error(422, "Branch closed."));
        if (failure == QLatin1String("html"))
            f.server.on(catalog, HttpReply::html(200));
        // Has a page cursor but no products member at all, which is not the same as an empty
        // products list; the empty list is a normal reply.
        if (failure == QLatin1String("shape"))
            f.server.on(catalog, HttpReply::data(Json::object({{"next_after", nullptr}})));
        // A tax rate sent as text is an error that ends the cycle, unlike the wholesale quantity
        // in productRow, where the text "12" is read as 12.
        if (failure == QLatin1String("number")) {
            Json p = support::product("p1");
            p["tax_rate"] = "5";
            f.server.on(catalog, HttpReply::data(support::page("products", Json::array({p}))));
        }
        // Set straight before the cycle so the old values are certain. Most of them differ from a
        // good outcome, so a mark the cycle forgets to update shows up in the checks below.
        SessionTestAccess::setStatus(false, true, false, QStringLiteral("old"));
        support::run(s.sync());
        QCOMPARE(s.online(), online);
        QCOMPARE(s.slow(), slow);
        QCOMPARE(s.expired(), expired);
        QCOMPARE(s.lastError().value_or(QStringLiteral("-")), lastError);
        // The time of the last sync is set by a complete cycle alone. The 503 and unreachable rows
        // show why it is checked apart from lastError(): they leave no message, yet they are not a
        // sync.
        QCOMPARE(s.lastSync().has_value(), failure.isEmpty());
        QVERIFY(!s.syncing());

        // The next good cycle clears every mark.
        s.api().setServer(f.server.url());
        // Puts the plain replies back over the failing ones. Without it the 422 row, for example,
        // would be refused again and keep its error.
        f.scriptEmptySync();
        support::run(s.sync());
        QVERIFY(s.online() && !s.slow() && !s.expired() && !s.lastError());
        QVERIFY(s.lastSync());
    }

    // The cursor has two parts. The stored catalog_since is sent unchanged with each page of one
    // download, while after walks through the pages. The stored value moves once the last page is
    // in, so a download that breaks off is asked for again from the same point.
    void cataloguePagesAndCursor() {
        LocalDb::set(QStringLiteral("catalog_since"), QStringLiteral("T0"));
        const std::string catalog = apiPath("pos-sync/catalog");
        // Queued replies are used up in order, one per request: the first page says that P2
        // follows, and the request for P2 then gets the 503.
        f.server.queue(catalog, HttpReply::data(support::page(
                                    "products", Json::array({support::product("a")}), "P2", "T1")));
        f.server.queue(catalog, HttpReply::error(503, "Busy."));
        support::run(s.sync());
        // The first page stays, the cursor does not move.
        QCOMPARE(productIds(), QStringList({QStringLiteral("a")}));
        // Had T1 been stored after the first page, the next cycle would ask for changes since T1
        // and miss the pages that were not fetched.
        QCOMPARE(kv("catalog_since"), std::optional<QString>(QStringLiteral("T0")));

        f.server.clearRequests();
        f.server.queue(catalog, HttpReply::data(support::page(
                                    "products", Json::array({support::product("a")}), "P2", "T1")));
        f.server.queue(catalog, HttpReply::data(support::page(
                                    "products", Json::array({support::product("b")}), "P3", "T2")));
        f.server.queue(
            catalog, HttpReply::data(support::page("products", Json::array({support::product("c")}),
                                                   nullptr, "T3")));
        auto cycle = s.sync();
        // The request for the second page is sent after the first has been handled, so its arrival
        // is the moment to look: one page is in and the cursor must still be T0.
        QVERIFY(f.server.waitForRequests(catalog, 2));
        QCOMPARE(kv("catalog_since"), std::optional<QString>(QStringLiteral("T0")));
        support::run(std::move(cycle));
        // The last page's server_time wins. T1 and T2 came with pages that had a successor and are
        // not kept.
        QCOMPARE(kv("catalog_since"), std::optional<QString>(QStringLiteral("T3")));
        QCOMPARE(productIds(),
                 QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        const auto pages = f.server.requests(catalog);
        QCOMPARE(pages.size(), size_t(3));
        // The requests are compared as text, so member order counts too: since comes first, then
        // after. The first request has no after member at all, not a null one.
        QCOMPARE(pages[0].json().dump(), std::string(R"({"since":"T0"})"));
        QCOMPARE(pages[1].json().dump(), std::string(R"({"since":"T0","after":"P2"})"));
        QCOMPARE(pages[2].json().dump(), std::string(R"({"since":"T0","after":"P3"})"));
        // Customers have a cursor of their own. The first cycle failed before reaching them, so
        // none is stored yet and the request is empty, whatever the catalogue cursor says.
        QCOMPARE(f.server.requests(apiPath("pos-sync/customers")).at(0).json().dump(),
                 std::string("{}"));

        // A last page without server_time forgets the cursor; a reset sends none.
        f.server.on(catalog,
                    HttpReply::data(support::page("products", Json::array(), nullptr, nullptr)));
        support::run(s.sync());
        QCOMPARE(kv("catalog_since"), std::optional<QString>());
        // Stored by hand because the cycle above has just removed the cursor; the reset needs one
        // to ignore, or the empty request would prove nothing.
        LocalDb::set(QStringLiteral("catalog_since"), QStringLiteral("T9"));
        f.server.clearRequests();
        support::run(s.fullSync(true));
        QCOMPARE(f.server.requests(catalog).at(0).json().dump(), std::string("{}"));
    }

    // A page's rows are stored while it is read; a page that turns out bad keeps none of them
    // (the page before stays, the cursor does not move).
    void brokenPageKeepsNoneOfItsRows_data() {
        // The faults differ in when they come to light: at a row, after the complete list, in the
        // middle of the text, or at its first character. In the first three, product b has already
        // been read by then.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("lastError");
        QTest::newRow("bad row after good ones")
            << "row"
            << "The server sent a tax_rate that is not a number.";
        QTest::newRow("error after the list in a 200 answer") << "error"
                                                              << "Branch closed.";
        QTest::newRow("cut off inside the list") << "cut"
                                                 << "Something went wrong (200).";
        QTest::newRow("a page that is not JSON") << "html"
                                                 << "Something went wrong (200).";
    }
    // Page one brings a and is good. Page two brings b and then c, with the fault at or after c or
    // in the whole body. Expecting just a afterwards shows that b was taken back with its page and
    // that a page is the unit that is kept or dropped.
    void brokenPageKeepsNoneOfItsRows() {
        QFETCH(QString, fault);
        QFETCH(QString, lastError);
        LocalDb::set(QStringLiteral("catalog_since"), QStringLiteral("T0"));
        const std::string catalog = apiPath("pos-sync/catalog");
        f.server.queue(catalog, HttpReply::data(support::page(
                                    "products", Json::array({support::product("a")}), "P2", "T1")));
        Json bad = support::product("c");
        if (fault == QLatin1String("row"))
            bad["tax_rate"] = "5";
        // The data envelope is written out by hand so that an error can be put beside it and the
        // text can be damaged before it is sent.
        Json page = Json::object(
            {{"data", support::page("products", Json::array({support::product("b"), bad}))}});
        // Added after data, so it follows the list in the text: a reader that stores rows as it
        // goes meets the error when both rows are already written.
        if (fault == QLatin1String("error"))
            page["error"] = Json::object({{"message", "Branch closed."}});
        std::string body = page.dump();
        // Cuts just before the quoted id c, so the list holds a whole row for b and the beginning
        // of another.
        if (fault == QLatin1String("cut"))
            body.resize(body.find("\"c\""));
        if (fault == QLatin1String("html"))
            body = "<html><body>Sign in to continue</body></html>";
        // The content type says JSON even for the HTML body, so the fault has to be found by
        // reading the body and not from the header.
        f.server.queue(catalog, HttpReply::text(200, body, "application/json"));
        support::run(s.sync());
        QCOMPARE(s.lastError().value_or(QString()), lastError);
        QCOMPARE(productIds(), QStringList({QStringLiteral("a")}));
        QCOMPARE(kv("catalog_since"), std::optional<QString>(QStringLiteral("T0")));
    }

    // A page cursor that is there but is not text is a reply of the wrong shape: taking it for
    // the last page would store the cursor and never fetch the pages after it.
    void pageCursorThatIsNotText_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("cursor");  // JSON
        QTest::newRow("catalogue, a number") << "products"
                                             << "2";
        QTest::newRow("catalogue, an object") << "products"
                                              << R"({"after":"P2"})";
        QTest::newRow("catalogue, a list") << "products"
                                           << R"(["P2"])";
        QTest::newRow("catalogue, true") << "products"
                                         << "true";
        QTest::newRow("customers, a number") << "customers"
                                             << "2";
    }
    // One test serves both downloads. The faulty list gets one valid row, so an empty table at the
    // end means that the row was dropped along with its page, not that nothing was sent.
    void pageCursorThatIsNotText() {
        QFETCH(QString, list);
        QFETCH(QString, cursor);
        const bool products = list == QLatin1String("products");
        // Both cursors get a known value, so that the checks can tell a cursor that moved from one
        // that was left alone.
        LocalDb::set(QStringLiteral("catalog_since"), QStringLiteral("T0"));
        LocalDb::set(QStringLiteral("customers_since"), QStringLiteral("C0"));
        Json rows = Json::array(
            {products ? support::product("a") : Json::object({{"xid", "k1"}, {"name", "Esi"}})});
        // The pointer from constData() belongs to a temporary that lives to the end of this
        // statement, so page() must be finished with it by then, as it is here.
        Json bad = support::page(list.toLatin1().constData(), rows,
                                 Json::parse(cursor.toStdString()), "T1");
        f.server.on(apiPath(products ? "pos-sync/catalog" : "pos-sync/customers"),
                    HttpReply::data(bad));
        support::run(s.sync());
        QCOMPARE(s.lastError().value_or(QString()),
                 QStringLiteral("The server sent a next_after that is not text."));
        QVERIFY(!s.lastSync());
        // The catalogue comes first. When the customers page is the bad one, the catalogue has
        // already completed with its plain reply and moved its own cursor; when the catalogue page
        // is bad, T0 stays.
        QCOMPARE(kv("catalog_since"),
                 std::optional<QString>(products ? QStringLiteral("T0")
                                                 : QStringLiteral("2026-12-16T10:00:00Z")));
        QCOMPARE(kv("customers_since"), std::optional<QString>(QStringLiteral("C0")));
        QCOMPARE(f.count("SELECT COUNT(*) FROM products"), int64_t(0));
        QCOMPARE(f.count("SELECT COUNT(*) FROM customers"), int64_t(0));
        // A bad catalogue page ends the cycle, so customers are not asked for. In the customers
        // row the one request is the bad page itself.
        QCOMPARE(f.server.count(apiPath("pos-sync/customers")), products ? 0 : 1);
    }

    // The kept list names the ids the server still has, and local products missing from it are
    // deleted. In the first row c is on the list before its page arrives. In the second, the later
    // list [c] also removes a and b, which the first page had just stored. An absent or empty list
    // deletes nothing, so an empty reply cannot wipe the catalogue.
    void keptIdList_data() {
        QTest::addColumn<QString>(
            "pages");  // JSON list of pages: each a list of ids, maybe with a kept list
        QTest::addColumn<QStringList>("left");
        QTest::newRow("first page's list applied after the last page")
            << R"([{"ids":["a","b"],"all":["a","b","c"]},{"ids":["c"]}])"
            << QStringList({"a", "b", "c"});
        QTest::newRow("later list replaces the earlier")
            << R"([{"ids":["a","b"],"all":["a","b","c"]},{"ids":["c"],"all":["c"]}])"
            << QStringList({"c"});
        QTest::newRow("empty list deletes nothing")
            << R"([{"ids":["a"],"all":[]}])" << QStringList({"a", "old", "sold"});
        QTest::newRow("no list deletes nothing")
            << R"([{"ids":["a"]}])" << QStringList({"a", "old", "sold"});
        QTest::newRow("missing from the list, even sold just now")
            << R"([{"ids":["a"],"all":["a"]}])" << QStringList({"a"});
    }
    // Starts from two products the pages do not send, old and sold, so whether they survive
    // depends on the kept list alone.
    void keptIdList() {
        QFETCH(QString, pages);
        QFETCH(QStringList, left);
        db::Database& d = LocalDb::open();
        d.execute(
            "INSERT INTO products (xid, name, product_type, stock) VALUES ('old', 'Old', 'single', "
            "1), ('sold', 'Sold', 'single', 4)");
        const Json items = Json::array({Json::object({{"xid", "sold"}, {"quantity", 1}})});
        // Makes sold a product with a sale on this device a moment before the download; the last
        // row shows that this does not protect it from the kept list.
        support::run(s.queueSale(QStringLiteral("q1"), sale("q1", items), Json::object(), 5.0));
        // The upload that queueSale() started runs in the background. It is waited for here so
        // that it does not overlap the download under test.
        QTRY_VERIFY(!SessionTestAccess::uploadRunning());

        const Json list = Json::parse(pages.toStdString());
        const std::string catalog = apiPath("pos-sync/catalog");
        for (size_t i = 0; i < list.size(); ++i) {
            Json products = Json::array();
            for (const Json& id : list[i]["ids"])
                products.push_back(support::product(id.get<std::string>()));
            // The first of two pages names P2 as its successor. The last page gets a null cursor,
            // which is what ends the download.
            Json p =
                support::page("products", products,
                              i + 1 < list.size() ? Json("P" + std::to_string(i + 2)) : Json());
            // Added just when the row gives it, so that a missing list and an empty one reach the
            // client as two different replies.
            if (list[i].contains("all"))
                p["all_xids"] = list[i]["all"];
            f.server.queue(catalog, HttpReply::data(p));
        }
        support::run(s.fullSync());
        QCOMPARE(productIds(), left);
    }

    void keptIdListBeyondTheStatementLimit() {
        // More ids than one SQLite statement may bind: they go through a temporary table.
        constexpr int kMany = 40'000;
        db::Database& d = LocalDb::open();
        {
            db::Transaction tx(d);
            db::Statement st = d.prepare("INSERT INTO products (xid, name) VALUES (?, 'x')");
            for (int i = 0; i < kMany; ++i)
                st.bindAll("p" + std::to_string(i)).exec();
            // This id is not on the kept list, so it has to be deleted. Its quote and SQL text
            // check that ids are handled as values: pasted into a statement, it would end the
            // string early and run the rest.
            st.bindAll("gone'); DROP TABLE outbox; --").exec();
            tx.commit();
        }
        Json all = Json::array();
        for (int i = 0; i < kMany; ++i)
            all.push_back("p" + std::to_string(i));
        // The same check from the server's side: pasted into a condition, this entry would make it
        // true for every row. As a value it matches no product.
        all.push_back("x') OR 1=1 --");
        Json p = support::page("products", Json::array());
        p["all_xids"] = all;
        f.server.on(apiPath("pos-sync/catalog"), HttpReply::data(p));
        support::run(s.fullSync());
        // The page itself holds no products, so the 40,000 rows left are the ones inserted above,
        // kept because the list names them. The outbox count below would fail with an error if the
        // table were gone.
        QCOMPARE(f.count("SELECT COUNT(*) FROM products"), int64_t(kMany));
        QCOMPARE(f.count("SELECT COUNT(*) FROM products WHERE xid LIKE 'gone%'"), int64_t(0));
        QCOMPARE(f.count("SELECT COUNT(*) FROM outbox"), int64_t(0));
    }

    // The stored column is the JSON text of the database value, so it shows the type as well: 12.0
    // is a real number, 1 an integer, and null a missing value.
    void productRow_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("value");  // JSON, or empty for absent
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("stored");  // JSON of the stored value
        QTest::newRow("wholesale qty text 12") << "wholesale_quantity"
                                               << R"("12")"
                                               << "wholesale_qty"
                                               << "12.0";
        QTest::newRow("wholesale qty number 12") << "wholesale_quantity"
                                                 << "12"
                                                 << "wholesale_qty"
                                                 << "12.0";
        QTest::newRow("wholesale qty 2.5 text") << "wholesale_quantity"
                                                << R"("2.5")"
                                                << "wholesale_qty"
                                                << "2.5";
        // Empty text, words and an absent member all end as null and not as 0, so an unknown
        // wholesale quantity stays distinct from a real number.
        QTest::newRow("wholesale qty empty") << "wholesale_quantity"
                                             << R"("")"
                                             << "wholesale_qty"
                                             << "null";
        QTest::newRow("wholesale qty not a number") << "wholesale_quantity"
                                                    << R"("a dozen")"
                                                    << "wholesale_qty"
                                                    << "null";
        QTest::newRow("wholesale qty absent") << "wholesale_quantity"
                                              << ""
                                              << "wholesale_qty"
                                              << "null";
        QTest::newRow("low alert text") << "low_stock_alert"
                                        << R"("3")"
                                        << "low_alert"
                                        << "3.0";
        QTest::newRow("track serial true") << "track_serial"
                                           << "true"
                                           << "track_serial"
                                           << "1";
        // Just the JSON value true switches serial tracking on. The number 1 is stored as 0, and
        // walk_in on a customer follows the same rule.
        QTest::newRow("track serial 1") << "track_serial"
                                        << "1"
                                        << "track_serial"
                                        << "0";
        // Tax rate, price and stock fall back to 0.0 when absent, while a missing wholesale price
        // stays null, so that it cannot be taken for a price of zero.
        QTest::newRow("tax rate absent") << "tax_rate"
                                         << ""
                                         << "tax_rate"
                                         << "0.0";
        QTest::newRow("tax rate 15") << "tax_rate"
                                     << "15"
                                     << "tax_rate"
                                     << "15.0";
        QTest::newRow("wholesale price absent") << "wholesale_price"
                                                << ""
                                                << "wholesale_price"
                                                << "null";
        QTest::newRow("wholesale price 8.5") << "wholesale_price"
                                             << "8.5"
                                             << "wholesale_price"
                                             << "8.5";
        QTest::newRow("price absent") << "sales_price"
                                      << ""
                                      << "price"
                                      << "0.0";
        QTest::newRow("stock absent") << "stock"
                                      << ""
                                      << "stock"
                                      << "0.0";
        QTest::newRow("expired qty 2") << "expired_qty"
                                       << "2"
                                       << "expired_qty"
                                       << "2.0";
        // The page carries the category's id and the row stores its name, so the id is looked up
        // while the product is being saved.
        QTest::newRow("known category") << "x_category_id"
                                        << R"("c1")"
                                        << "category"
                                        << R"("Drinks")";
        QTest::newRow("unknown category") << "x_category_id"
                                          << R"("c9")"
                                          << "category"
                                          << "null";
        QTest::newRow("known unit") << "x_unit_id"
                                    << R"("u1")"
                                    << "unit"
                                    << R"("pc")";
        // An unknown unit is stored as empty text, where an unknown category is stored as null.
        // The unit's id is kept in unit_xid even when no name is found, as the next row shows.
        QTest::newRow("unknown unit") << "x_unit_id"
                                      << R"("u9")"
                                      << "unit"
                                      << R"("")";
        QTest::newRow("unit id kept") << "x_unit_id"
                                      << R"("u9")"
                                      << "unit_xid"
                                      << R"("u9")";
        QTest::newRow("tax id") << "x_tax_id"
                                << R"("t1")"
                                << "tax"
                                << R"("t1")";
        QTest::newRow("parent") << "parent_xid"
                                << R"("p0")"
                                << "parent_xid"
                                << R"("p0")";
    }
    void productRow() {
        QFETCH(QString, member);
        QFETCH(QString, value);
        QFETCH(QString, column);
        QFETCH(QString, stored);
        Json p = support::product("p1");
        // Taken out first, so that an absent value is really absent and not the one
        // support::product() filled in. An empty string in the table means absent; a member that
        // is present but empty is written as a pair of quotes.
        p.erase(member.toStdString());
        if (!value.isEmpty())
            p[member.toStdString()] = Json::parse(value.toStdString());
        f.server.on(apiPath("pos-sync/catalog"),
                    HttpReply::data(support::page("products", Json::array({p}))));
        support::run(s.fullSync());
        const std::optional<Json> row =
            LocalDb::open().queryOne("SELECT * FROM products WHERE xid = 'p1'");
        QVERIFY(row);
        QCOMPARE(qs((*row)[column.toStdString()].dump()), stored);
    }

    // The two customers cover both ends: c1 leaves out the credit limit and the amount due, which
    // become 0.0, and c2 sends both, with due_amount stored as due. c2 also sends walk_in as the
    // number 1, which is stored as 0.
    void customerRows() {
        Json walkIn = Json::object(
            {{"xid", "c1"}, {"name", "Walk-in"}, {"phone", nullptr}, {"walk_in", true}});
        Json owing = Json::object({{"xid", "c2"},
                                   {"name", "Efua"},
                                   {"phone", "0201112222"},
                                   {"walk_in", 1},
                                   {"credit_limit", 500},
                                   {"due_amount", 120.5}});
        f.server.on(apiPath("pos-sync/customers"),
                    HttpReply::data(support::page("customers", Json::array({walkIn, owing}))));
        // The page does not mention c0 and carries no list of kept ids, so the customer must still
        // be there afterwards, which is why three rows are expected.
        LocalDb::open().execute("INSERT INTO customers (xid, name) VALUES ('c0', 'Kept')");
        support::run(s.fullSync());
        const auto rows = LocalDb::open().query("SELECT * FROM customers ORDER BY xid");
        QCOMPARE(rows.size(), size_t(3));
        QCOMPARE(
            rows[1].dump(),
            std::string(
                R"({"xid":"c1","name":"Walk-in","phone":null,"walk_in":1,"credit_limit":0.0,"due":0.0})"));
        QCOMPARE(
            rows[2].dump(),
            std::string(
                R"({"xid":"c2","name":"Efua","phone":"0201112222","walk_in":0,"credit_limit":500.0,"due":120.5})"));
        QCOMPARE(kv("customers_since"),
                 std::optional<QString>(QStringLiteral("2026-12-16T10:00:00Z")));
    }

    // A cycle sends one batch of at most 50 sales, so a backlog of 120 takes three cycles: 50, 50
    // and 20.
    void backlogUploadsFiftyAtATimeOldestFirst() {
        insertWaiting(120);
        f.server.on(apiPath("pos-sync/sales"), acceptAll);
        std::vector<size_t> sizes;
        for (int cycle = 0; cycle < 3; ++cycle) {
            support::run(s.sync());
            sizes.push_back(
                f.server.requests(apiPath("pos-sync/sales")).back().json()["sales"].size());
        }
        QCOMPARE(sizes, std::vector<size_t>({50, 50, 20}));
        QCOMPARE(s.waiting(), 0);
        // Oldest first: the rows were inserted newest first.
        const auto all = f.server.requests(apiPath("pos-sync/sales"));
        // JSON_COMPARE compares the serialised text, so 3 and 3.0 would differ. s1119 has the
        // oldest created_at and opens the first batch; s1000 is the newest and is number 20, at
        // index 19, of the last one.
        JSON_COMPARE(all[0].json()["sales"][0]["offline_uid"], Json("s1119"));
        JSON_COMPARE(all[2].json()["sales"][19]["offline_uid"], Json("s1000"));
        // Every invoice from acceptAll() starts with INV-s here, so the count shows that all 120
        // rows took a result and not just a new status.
        QCOMPARE(
            f.count("SELECT COUNT(*) FROM outbox WHERE status = 'done' AND invoice LIKE 'INV-s%'"),
            int64_t(120));
        // Nothing left: no request at all.
        support::run(s.uploadSales());
        QCOMPARE(f.server.count(apiPath("pos-sync/sales")), 3);
    }

    // Four sales wait and the reply covers the cases one by one: a result without an id, accepted
    // with and without an invoice, refused, and an id this device does not have. Nothing is said
    // about s1003, so it must stay as it was.
    void uploadResults() {
        insertWaiting(4);
        Json results = Json::array();
        results.push_back(Json::object({{"ok", true}}));  // names no row: skipped
        results.push_back(Json::object({{"offline_uid", "s1000"},
                                        {"ok", true},
                                        {"order", Json::object({{"invoice_number", "INV-7"}})}}));
        results.push_back(Json::object({{"offline_uid", "s1001"}, {"ok", true}}));
        results.push_back(Json::object(
            {{"offline_uid", "s1002"}, {"ok", false}, {"error", "Product no longer sold."}}));
        // Not in the outbox. The result must change nothing and must not stop the others from
        // being recorded.
        results.push_back(Json::object({{"offline_uid", "s9999"}, {"ok", true}}));
        f.server.on(apiPath("pos-sync/sales"),
                    HttpReply::data(Json::object({{"results", results}})));
        support::run(s.uploadSales());
        const auto rows =
            LocalDb::open().query("SELECT uid, status, error, invoice FROM outbox ORDER BY uid");
        QCOMPARE(rows[0].dump(),
                 std::string(R"({"uid":"s1000","status":"done","error":null,"invoice":"INV-7"})"));
        QCOMPARE(rows[1].dump(),
                 std::string(R"({"uid":"s1001","status":"done","error":null,"invoice":null})"));
        QCOMPARE(
            rows[2].dump(),
            std::string(
                R"({"uid":"s1002","status":"error","error":"Product no longer sold.","invoice":null})"));
        QCOMPARE(rows[3].dump(),
                 std::string(R"({"uid":"s1003","status":"waiting","error":null,"invoice":null})"));
        // A refused sale still counts as waiting, so the two are s1002 with its error and s1003,
        // which got no result.
        QCOMPARE(s.waiting(), 2);

        // The refused sale goes again with the next upload.
        f.server.on(apiPath("pos-sync/sales"), acceptAll);
        support::run(s.uploadSales());
        QCOMPARE(f.server.requests(apiPath("pos-sync/sales")).back().json()["sales"].size(),
                 size_t(2));
        QCOMPARE(s.waiting(), 0);

        // A reply without results fails, rows untouched.
        LocalDb::open().execute(
            "INSERT INTO outbox (uid, created_at, body, total, status) VALUES ('s2000', 't', '{}', "
            "1, 'waiting')");
        f.server.on(apiPath("pos-sync/sales"), HttpReply::data(Json::object()));
        // Called directly, uploadSales() passes its failure on to the caller, whereas the failures
        // of a cycle end up in lastError().
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, support::run(s.uploadSales()));
        QCOMPARE(f.count("SELECT COUNT(*) FROM outbox WHERE status = 'waiting'"), int64_t(1));
    }

    // Stock goes down for a stored product of type single. It may pass zero, 1 - 2.5 = -1.5,
    // because the sale has already been made. A service keeps its stock, and so does a product
    // whose type is not stored.
    void queueSaleLowersStock_data() {
        QTest::addColumn<QString>("type");  // "-" for not stored
        QTest::addColumn<double>("stock");
        QTest::addColumn<double>("sold");
        QTest::addColumn<double>("left");
        QTest::newRow("2 of 5") << "single" << 5.0 << 2.0 << 3.0;
        QTest::newRow("below zero") << "single" << 1.0 << 2.5 << -1.5;
        QTest::newRow("service") << "service" << 5.0 << 2.0 << 5.0;
        QTest::newRow("type not stored") << "-" << 5.0 << 2.0 << 5.0;
    }
    void queueSaleLowersStock() {
        QFETCH(QString, type);
        QFETCH(double, stock);
        QFETCH(double, sold);
        QFETCH(double, left);
        // A real NULL is bound for the "-" row; the text "-" would be an ordinary, if odd, product
        // type.
        LocalDb::open().execute(
            "INSERT INTO products (xid, name, product_type, stock) VALUES ('p1', 'Tea', ?, ?)",
            {type == QLatin1String("-") ? db::Value() : db::Value(type), stock});
        f.server.on(apiPath("pos-sync/sales"), acceptAll);
        QSignalSpy changed(&s, &Session::changed);
        const Json items = Json::array({Json::object({{"xid", "p1"}, {"quantity", sold}})});
        const Json receipt = Json::object({{"shop", "Kofi Stores"}, {"total", 21.0}});
        support::run(s.queueSale(QStringLiteral("u-1"), sale("u-1", items), receipt, 21.0));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(
            LocalDb::open().scalar("SELECT stock FROM products WHERE xid = 'p1'").get<double>(),
            left);
        const auto row = *LocalDb::open().queryOne("SELECT * FROM outbox WHERE uid = 'u-1'");
        // The body and the receipt are stored as the exact text of what was passed in, so what is
        // uploaded later does not depend on how products look by then.
        QCOMPARE(row["body"].get<std::string>(), sale("u-1", items).dump());
        QCOMPARE(row["receipt"].get<std::string>(), receipt.dump());
        JSON_COMPARE(row["total"], Json(21.0));
        // The upload order comes from this text. A fixed width down to the millisecond makes
        // sorting it as text the same as sorting it by time.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)"))
                    .match(qs(row["created_at"].get<std::string>()))
                    .hasMatch());
        // Its upload starts by itself.
        QVERIFY(f.server.waitForRequests(apiPath("pos-sync/sales"), 1));
        // The upload goes on in the background, so its result is waited for while events are
        // processed instead of being checked once.
        QTRY_COMPARE(s.waiting(), 0);
    }

    // The outbox row and the stock changes belong to one transaction: either the sale is queued
    // and the stock is lowered, or neither happens and no change is signalled.
    void failedQueueLeavesNeitherRowNorStock() {
        db::Database& d = LocalDb::open();
        d.execute(
            "INSERT INTO products (xid, name, product_type, stock) VALUES ('p1', 'Tea', 'single', "
            "5), ('p2', 'Bread', 'single', 5)");
        // The second stock change fails, after the row and the first change were written.
        d.exec(
            "CREATE TRIGGER fail_bread BEFORE UPDATE ON products WHEN OLD.xid = 'p2' "
            "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
        // The order of the items matters: p1 is lowered first and p2 hits the trigger, so there is
        // a finished change to take back.
        const Json items = Json::array({Json::object({{"xid", "p1"}, {"quantity", 1}}),
                                        Json::object({{"xid", "p2"}, {"quantity", 1}})});
        QSignalSpy changed(&s, &Session::changed);
        QVERIFY_THROWS_EXCEPTION(db::Error,
                                 support::run(s.queueSale(QStringLiteral("u-1"), sale("u-1", items),
                                                          Json::object(), 5.0)));
        QCOMPARE(f.count("SELECT COUNT(*) FROM outbox"), int64_t(0));
        // Five of each product, so 10. A sum of 9 would mean that p1's change had outlived the
        // failed sale.
        QCOMPARE(f.count("SELECT SUM(stock) FROM products"), int64_t(10));
        QCOMPARE(changed.count(), 0);
        d.exec("DROP TRIGGER fail_bread");

        // An offline id used twice fails as well, and the second sale's stock stays.
        support::run(s.queueSale(QStringLiteral("u-2"), sale("u-2", items), Json::object(), 5.0));
        QVERIFY_THROWS_EXCEPTION(db::Error,
                                 support::run(s.queueSale(QStringLiteral("u-2"), sale("u-2", items),
                                                          Json::object(), 5.0)));
        // The first u-2 took one of each product, 10 - 2 = 8. The second was refused as a whole; a
        // sum of 6 would mean that its stock changes had stayed.
        QCOMPARE(f.count("SELECT SUM(stock) FROM products"), int64_t(8));
        QTRY_VERIFY(!SessionTestAccess::uploadRunning());
    }

    // A batch is fixed when its request is sent. B is queued while A's upload is held at the
    // server, so it needs a second request, and that one has to start without another call from
    // the test.
    void saleQueuedDuringAnUploadGoesWithTheNext() {
        auto gate = std::make_shared<support::Gate>();
        f.server.on(apiPath("pos-sync/sales"), [gate](const HttpRequest& r) {
            gate->wait();
            return acceptAll(r);
        });
        support::run(s.queueSale(QStringLiteral("A"), sale("A"), Json::object(), 1.0));
        // Once the request has arrived its body can no longer change, so B cannot slip into the
        // first upload.
        QVERIFY(f.server.waitForRequests(apiPath("pos-sync/sales"), 1));
        support::run(s.queueSale(QStringLiteral("B"), sale("B"), Json::object(), 1.0));
        // A still counts as waiting although the server has it, because its result has not come
        // back yet.
        QCOMPARE(s.waiting(), 2);
        gate->open();
        QTRY_COMPARE(f.server.count(apiPath("pos-sync/sales")), 2);
        QTRY_COMPARE(s.waiting(), 0);
        const auto uploads = f.server.requests(apiPath("pos-sync/sales"));
        QCOMPARE(uploads[0].json()["sales"].dump(), Json::array({sale("A")}).dump());
        QCOMPARE(uploads[1].json()["sales"].dump(), Json::array({sale("B")}).dump());
    }

    void waitForInvoice_data() {
        QTest::addColumn<QString>("change");   // what happens to the row meanwhile
        QTest::addColumn<QString>("invoice");  // "-" for nothing
        QTest::newRow("accepted later") << "done"
                                        << "INV-42";
        QTest::newRow("refused later") << "error"
                                       << "-";
        QTest::newRow("nothing happens") << ""
                                         << "-";
        QTest::newRow("no such sale") << "missing"
                                      << "-";
        QTest::newRow("offline") << "offline"
                                 << "-";
    }
    // The wait looks at the outbox row over and over until an invoice turns up or there is no more
    // reason to wait. The change to the row is made by a timer here in place of an upload.
    void waitForInvoice() {
        QFETCH(QString, change);
        QFETCH(QString, invoice);
        if (change != QLatin1String("missing"))
            insertWaiting(1);
        if (change == QLatin1String("offline"))
            SessionTestAccess::setStatus(false, false, false, std::nullopt);
        Session::Timings t;
        // The row in which nothing happens has to run out its wait, so it gets a short one. The
        // others get five seconds, which leaves ample room for the change that comes after 150 ms.
        t.invoiceWaitMs = change.isEmpty() ? 300 : 5000;
        t.invoicePollMs = 20;
        s.setTimings(t);
        if (change == QLatin1String("done") || change == QLatin1String("error")) {
            // Fires in the event loop that keeps turning while the wait polls, so the row changes
            // after the wait has begun and has already seen it as waiting.
            QTimer::singleShot(150, [change] {
                LocalDb::open().execute(
                    "UPDATE outbox SET status = ?, invoice = ? WHERE uid = 's1000'",
                    {change, change == QLatin1String("done") ? db::Value("INV-42") : db::Value()});
            });
        }
        const std::optional<QString> got = support::run(s.waitForInvoice(QStringLiteral("s1000")));
        QCOMPARE(got.value_or(QStringLiteral("-")), invoice);
    }

    // The spy and the request count together show that the call ends before the upload with which
    // a real switch begins.
    void switchToTheSameBranchDoesNothing() {
        QSignalSpy changed(&s, &Session::changed);
        support::run(s.switchBranch(QStringLiteral("w1")));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f.server.total(), 0);
    }

    // A switch first tries to upload what is waiting. Both sales are refused and still count as
    // waiting, so the message names 2 and the switch stops before it touches the branch, the
    // products or the bootstrap data.
    void switchRefusedWhileSalesWait() {
        insertWaiting(2);
        LocalDb::open().execute("INSERT INTO products (xid, name) VALUES ('old', 'Old')");
        Json results = Json::array(
            {Json::object({{"offline_uid", "s1000"}, {"ok", false}, {"error", "Closed till."}}),
             Json::object({{"offline_uid", "s1001"}, {"ok", false}, {"error", "Closed till."}})});
        f.server.on(apiPath("pos-sync/sales"),
                    HttpReply::data(Json::object({{"results", results}})));
        QSignalSpy changed(&s, &Session::changed);
        // Caught by hand because the text is checked as well as the type. QFAIL returns from the
        // test and does not throw, so the handler cannot swallow it.
        try {
            support::run(s.switchBranch(QStringLiteral("w2")));
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("Upload the 2 waiting sale(s) first (Sales screen). They "
                                    "belong to this branch."));
        }
        QCOMPARE(s.api().warehouse(), std::optional<QString>(QStringLiteral("w1")));
        QCOMPARE(productIds(), QStringList({QStringLiteral("old")}));
        QCOMPARE(f.server.count(apiPath("pos-sync/bootstrap")), 0);
        QCOMPARE(changed.count(), 0);

        // An upload that cannot reach the server fails with its own error, nothing changed.
        s.api().setServer(support::SyncFixture::unreachable());
        // The two sales still wait, so the switch tries the upload again. This time the upload
        // itself fails, and that error reaches the caller in place of the message about waiting
        // sales.
        QVERIFY_THROWS_EXCEPTION(ApiError, support::run(s.switchBranch(QStringLiteral("w2"))));
        QCOMPARE(s.api().warehouse(), std::optional<QString>(QStringLiteral("w1")));
    }

    // The old product and the old cursor both have to go. A cursor kept from w1 would make the
    // server send w2's changes since T0 and not its whole catalogue.
    void switchBranch() {
        LocalDb::open().execute("INSERT INTO products (xid, name) VALUES ('old', 'Old')");
        LocalDb::set(QStringLiteral("catalog_since"), QStringLiteral("T0"));
        // Comes before the catalogue script below, because it scripts that path too and would
        // replace the page with n1.
        f.scriptEmptySync("w2");
        f.server.on(
            apiPath("pos-sync/catalog"),
            HttpReply::data(support::page("products", Json::array({support::product("n1")}))));
        QSignalSpy changed(&s, &Session::changed);
        support::run(s.switchBranch(QStringLiteral("w2")));
        QCOMPARE(s.api().warehouse(), std::optional<QString>(QStringLiteral("w2")));
        QCOMPARE(kv("warehouse"), std::optional<QString>(QStringLiteral("w2")));
        QCOMPARE(productIds(), QStringList({QStringLiteral("n1")}));
        QCOMPARE(s.shopName(), QStringLiteral("Branch w2"));
        // One signal for the whole switch, so a listener is not told about the states in between.
        QCOMPARE(changed.count(), 1);
        const auto boot = f.server.requests(apiPath("pos-sync/bootstrap")).at(0);
        // The new branch is already named in the first bootstrap request, since the server answers
        // by this header.
        QCOMPARE(boot.header("X-Warehouse-Id"), std::string("w2"));
        QCOMPARE(f.server.requests(apiPath("pos-sync/catalog")).at(0).json().dump(),
                 std::string("{}"));
    }

    // The bootstrap reply has to confirm the branch asked for. Here it does not name w2, so the
    // switch is undone: w1 is set again and its data is downloaded anew, and the caller gets the
    // refusal.
    void switchToABranchNotConfirmedRollsBack() {
        LocalDb::open().execute("INSERT INTO products (xid, name) VALUES ('o1', 'Old')");
        // The server answers by the branch the request names; for w2 it confirms w1 only.
        f.server.on(apiPath("pos-sync/bootstrap"), [](const HttpRequest&) {
            return HttpReply::data(support::bootstrapFor("w1"));
        });
        f.server.on(apiPath("pos-sync/catalog"), [](const HttpRequest& r) {
            // No kept-id list: the old branch's download would leave the new rows in place.
            if (r.header("X-Warehouse-Id") == "w2")
                return HttpReply::data(support::page(
                    "products", Json::array({support::product("n1"), support::product("n2")})));
            return HttpReply::data(
                support::page("products", Json::array({support::product("o1")}), nullptr, "T-old"));
        });
        QSignalSpy changed(&s, &Session::changed);
        try {
            support::run(s.switchBranch(QStringLiteral("w2")));
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("You do not have access to that branch."));
        }
        QCOMPARE(s.api().warehouse(), std::optional<QString>(QStringLiteral("w1")));
        QCOMPARE(kv("warehouse"), std::optional<QString>(QStringLiteral("w1")));
        QCOMPARE(productIds(), QStringList({QStringLiteral("o1")}));
        // T-old is sent in w1's reply alone, so it shows that the old branch was downloaded again
        // and not simply left in place.
        QCOMPARE(kv("catalog_since"), std::optional<QString>(QStringLiteral("T-old")));
        QCOMPARE(changed.count(), 1);
        const auto catalogs = f.server.requests(apiPath("pos-sync/catalog"));
        QCOMPARE(catalogs.back().header("X-Warehouse-Id"), std::string("w1"));
    }

    // Customers are the last download, so w2's bootstrap data and products have already arrived
    // when the failure comes. This is the switch that has the most to undo.
    void failedDownloadOfTheNewBranchRollsBack() {
        LocalDb::open().execute("INSERT INTO products (xid, name) VALUES ('o1', 'Old')");
        f.server.on(apiPath("pos-sync/bootstrap"), [](const HttpRequest& r) {
            return HttpReply::data(support::bootstrapFor(r.header("X-Warehouse-Id")));
        });
        f.server.on(apiPath("pos-sync/catalog"), [](const HttpRequest& r) {
            if (r.header("X-Warehouse-Id") == "w2")
                return HttpReply::data(
                    support::page("products", Json::array({support::product("n1")})));
            return HttpReply::data(
                support::page("products", Json::array({support::product("o1")})));
        });
        f.server.on(apiPath("pos-sync/customers"), [](const HttpRequest& r) {
            if (r.header("X-Warehouse-Id") == "w2")
                return HttpReply::error(503, "Busy.");
            return HttpReply::data(support::page("customers", Json::array()));
        });
        try {
            support::run(s.switchBranch(QStringLiteral("w2")));
            QFAIL("no error");
        } catch (const ApiError& e) {
            // The caller sees the error that stopped the switch, although the download of w1 that
            // followed went well.
            QCOMPARE(e.message(), QStringLiteral("Busy."));
        }
        QCOMPARE(s.api().warehouse(), std::optional<QString>(QStringLiteral("w1")));
        QCOMPARE(productIds(), QStringList({QStringLiteral("o1")}));
        QCOMPARE(s.shopName(), QStringLiteral("Branch w1"));
    }

    // A failed switch whose way back fails as well must not leave the other branch's bootstrap
    // data in place: its name, staff and payment modes would go on this branch's receipts.
    void failedRollBackKeepsTheOldBootstrap() {
        // The payment modes are given different names per branch, so a mixture of the two
        // bootstraps would show in the comparison at the end.
        Json old = support::bootstrapFor("w1");
        old["payment_modes"] = Json::array(
            {Json::object({{"xid", "pm1"}, {"name", "Cash w1"}, {"mode_type", "cash"}})});
        f.load("w1", std::nullopt, nullptr, old);
        f.scriptEmptySync();
        QCOMPARE(s.shopName(), QStringLiteral("Branch w1"));
        // The way forward gets w2's bootstrap and then fails at the customers. The way back asks
        // for w1's bootstrap and is refused at once, so the old data cannot come from the server
        // and has to come from what was kept.
        f.server.on(apiPath("pos-sync/bootstrap"), [](const HttpRequest& r) {
            if (r.header("X-Warehouse-Id") == "w1")
                return HttpReply::error(503, "Down.");
            Json boot = support::bootstrapFor("w2");
            boot["payment_modes"] = Json::array(
                {Json::object({{"xid", "pm2"}, {"name", "MoMo w2"}, {"mode_type", "mobile"}})});
            return HttpReply::data(boot);
        });
        f.server.on(apiPath("pos-sync/customers"), HttpReply::error(503, "Busy."));
        QSignalSpy changed(&s, &Session::changed);
        try {
            support::run(s.switchBranch(QStringLiteral("w2")));
            QFAIL("no error");
        } catch (const ApiError& e) {
            // Of the two failures the caller gets the first, Busy, from the switch; Down, from the
            // way back, does not replace it.
            QCOMPARE(e.message(), QStringLiteral("Busy."));
        }
        QCOMPARE(s.api().warehouse(), std::optional<QString>(QStringLiteral("w1")));
        QCOMPARE(kv("warehouse"), std::optional<QString>(QStringLiteral("w1")));
        QCOMPARE(s.shopName(), QStringLiteral("Branch w1"));
        // Checked both in memory and in the database: the first is what receipts use now, the
        // second is what the next start would load.
        JSON_COMPARE(s.boot(), old);
        JSON_COMPARE(LocalDb::getJson(QStringLiteral("boot")), old);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!s.syncing());
    }

    // A renewal that ends while the till changes branch belongs to the account: the switch
    // and the request that started the renewal both go on with the new token. The server takes
    // the old token back once it has renewed it, so a dropped renewal cannot be made again.
    void renewalDuringASwitchIsKept() {
        auto gate = std::make_shared<support::Gate>();
        // Atomic because handlers run beside the test's own thread: they can block on a gate while
        // the test goes on.
        auto renewed = std::make_shared<std::atomic<bool>>(false);
        // Wraps a reply so that it is given for the renewed token alone. Requests with the old
        // token get a 401, which is what sends them to the renewal.
        auto byToken = [](HttpReply ok) {
            return [ok](const HttpRequest& r) {
                return r.header("Authorization") == "Bearer tok-2"
                           ? ok
                           : HttpReply::error(401, "Unauthenticated.");
            };
        };
        f.server.on(apiPath("auth/refresh-token"), [gate, renewed](const HttpRequest& r) {
            gate->wait();
            // The right side is evaluated just for the old token, and exchange() returns the
            // earlier value: false for the first renewal, which passes, and true for a second one,
            // which is refused.
            if (r.header("Authorization") != "Bearer tok-1" || renewed->exchange(true))
                return HttpReply::error(401, "Unauthenticated.");
            return HttpReply::data(Json::object({{"token", "tok-2"}}));
        });
        f.server.on(apiPath("dashboard-today"),
                    byToken(HttpReply::data(Json::object({{"sales", 3}}))));
        f.server.on(apiPath("pos-sync/bootstrap"),
                    byToken(HttpReply::data(support::bootstrapFor("w2"))));
        f.server.on(apiPath("pos-sync/catalog"),
                    byToken(HttpReply::data(
                        support::page("products", Json::array({support::product("n1")})))));
        f.server.on(apiPath("pos-sync/customers"),
                    byToken(HttpReply::data(support::page("customers", Json::array()))));

        const QString path = QStringLiteral("dashboard-today");
        auto request = s.api().post(path);
        QVERIFY(f.server.waitForRequests(apiPath("auth/refresh-token"), 1));
        auto switching = s.switchBranch(QStringLiteral("w2"));
        // The switch's first request is refused too and waits on the same renewal.
        QTRY_COMPARE(s.api().renewalWaiters(), 2);
        // Opened when both requests are waiting, so one renewal has to serve the two of them.
        // Opened earlier, it could finish before the switch had asked for anything.
        gate->open();
        support::run(std::move(switching));
        JSON_COMPARE(support::run(std::move(request))["sales"], Json(3));

        // A second renewal would have been refused by the handler above, so one request is the
        // sole way for both tasks to succeed.
        QCOMPARE(f.server.count(apiPath("auth/refresh-token")), 1);
        QCOMPARE(s.api().token(), std::optional<QString>(QStringLiteral("tok-2")));
        // The new token has to reach the secret store as well as memory; the server no longer
        // takes the old one, so a restart with it would mean signing in again.
        QCOMPARE(f.secrets[Session::kTokenKey], std::string("tok-2"));
        QCOMPARE(s.api().warehouse(), std::optional<QString>(QStringLiteral("w2")));
        QCOMPARE(s.shopName(), QStringLiteral("Branch w2"));
        QCOMPARE(productIds(), QStringList({QStringLiteral("n1")}));
        QVERIFY(!s.expired());
    }

    // While a switch downloads the new branch the till is syncing, and a cycle asked for
    // meanwhile is skipped: it would download into the switch's half-made state.
    void noCycleBesideASwitch() {
        auto gate = std::make_shared<support::Gate>();
        f.scriptEmptySync("w2");
        f.server.on(apiPath("pos-sync/catalog"), [gate](const HttpRequest&) {
            gate->wait();
            return HttpReply::data(
                support::page("products", Json::array({support::product("n1")})));
        });
        QSignalSpy changed(&s, &Session::changed);
        auto switching = s.switchBranch(QStringLiteral("w2"));
        QVERIFY(f.server.waitForRequests(apiPath("pos-sync/catalog"), 1));
        // The switch reports itself as syncing, and this is what makes the sync() call below end
        // at once. Both request counts stay at 1 while it is held.
        QVERIFY(s.syncing());
        support::run(s.sync());
        QCOMPARE(f.server.count(apiPath("pos-sync/bootstrap")), 1);
        QCOMPARE(f.server.count(apiPath("pos-sync/catalog")), 1);
        gate->open();
        support::run(std::move(switching));
        QVERIFY(!s.syncing());
        // The skipped cycle says nothing, so the one signal is the switch's own.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(productIds(), QStringList({QStringLiteral("n1")}));
        QCOMPARE(f.server.count(apiPath("pos-sync/bootstrap")), 1);
        // Once the switch is done, cycles run again.
        support::run(s.sync());
        QCOMPARE(f.server.count(apiPath("pos-sync/bootstrap")), 2);
    }

    // While the server is told of a sign-out the till still holds its token; a cycle asked for
    // then is skipped rather than run for an account that is leaving.
    void noCycleBesideASignOut() {
        auto gate = std::make_shared<support::Gate>();
        f.server.on(apiPath("auth/logout"), [gate](const HttpRequest&) {
            gate->wait();
            return HttpReply::data(Json::object());
        });
        auto leaving = s.signOut();
        QVERIFY(f.server.waitForRequests(apiPath("auth/logout"), 1));
        // The token is still there, so the signed-out check alone would let a cycle through; the
        // sign-out under way has to be checked for itself.
        QVERIFY(s.signedIn());
        support::run(s.sync());
        gate->open();
        support::run(std::move(leaving));
        QVERIFY(!s.signedIn());
        QVERIFY(!s.syncing());
        QCOMPARE(f.server.count(apiPath("pos-sync/bootstrap")), 0);
    }

    // ---- Work that outlives a sign-out or a branch switch ----

    void cycleRunningAtSignOutWritesNothingAfter() {
        auto gate = std::make_shared<support::Gate>();
        f.server.on(apiPath("pos-sync/catalog"), [gate](const HttpRequest&) {
            gate->wait();
            Json p = support::page("products", Json::array({support::product("late")}), nullptr,
                                   "T-late");
            p["all_xids"] = Json::array({"late"});
            return HttpReply::data(p);
        });
        auto cycle = s.sync();
        QVERIFY(f.server.waitForRequests(apiPath("pos-sync/catalog"), 1));
        // Runs to its end while the catalogue reply is still held, so the wipe is finished before
        // the cycle gets its page.
        support::run(s.signOut());
        gate->open();
        support::run(std::move(cycle));
        QCOMPARE(f.count("SELECT COUNT(*) FROM products"), int64_t(0));
        // The device id and the server address belong to the device and outlast a sign-out; the
        // account's entries do not.
        QCOMPARE(f.count("SELECT COUNT(*) FROM kv WHERE k NOT IN ('device_id', 'server')"),
                 int64_t(0));
        JSON_COMPARE(s.boot(), Json::object());
        QVERIFY(!s.signedIn());
        QVERIFY(!s.lastSync());
        // The cycle also stops asking: after the dropped page it does not go on to the customers.
        QCOMPARE(f.server.count(apiPath("pos-sync/customers")), 0);
    }

    // The same race one step earlier. Stored late, this reply would put the shop's data back on a
    // device with nobody signed in.
    void bootstrapArrivingAfterSignOutIsDropped() {
        auto gate = std::make_shared<support::Gate>();
        f.server.on(apiPath("pos-sync/bootstrap"), [gate](const HttpRequest&) {
            gate->wait();
            return HttpReply::data(support::bootstrapFor("w1"));
        });
        auto cycle = s.sync();
        QVERIFY(f.server.waitForRequests(apiPath("pos-sync/bootstrap"), 1));
        support::run(s.signOut());
        gate->open();
        support::run(std::move(cycle));
        JSON_COMPARE(s.boot(), Json::object());
        QCOMPARE(kv("boot"), std::optional<QString>());
        QCOMPARE(f.server.count(apiPath("pos-sync/catalog")), 0);
    }

    // The exception to dropping late replies: a result for a sale is written even after the
    // sign-out, because it concerns a row that is still in the outbox. The cycle then ends without
    // asking for the bootstrap.
    void uploadRunningAtSignOutStillRecordsAcceptedSales() {
        insertWaiting(1);
        auto gate = std::make_shared<support::Gate>();
        f.server.on(apiPath("pos-sync/sales"), [gate](const HttpRequest& r) {
            gate->wait();
            return acceptAll(r);
        });
        auto cycle = s.sync();
        QVERIFY(f.server.waitForRequests(apiPath("pos-sync/sales"), 1));
        support::run(s.signOut());
        gate->open();
        support::run(std::move(cycle));
        // The server holds that sale: it must not be sent again after the next sign-in.
        QCOMPARE(f.count("SELECT COUNT(*) FROM outbox WHERE status = 'done'"), int64_t(1));
        QCOMPARE(f.server.count(apiPath("pos-sync/bootstrap")), 0);
    }

    // A switch does not wait for a cycle that is already running. It completes while the old cycle
    // is held at the server, and the old cycle must then find that its branch is no longer the
    // current one.
    void cycleOfTheOldBranchWritesNothingAfterASwitch() {
        auto gate = std::make_shared<support::Gate>();
        f.server.on(apiPath("pos-sync/bootstrap"), [](const HttpRequest& r) {
            return HttpReply::data(support::bootstrapFor(r.header("X-Warehouse-Id")));
        });
        f.server.on(apiPath("pos-sync/catalog"), [gate](const HttpRequest& r) {
            // Just w1's request is held. If w2's were held too, the switch could not finish before
            // the gate opens.
            if (r.header("X-Warehouse-Id") == "w1") {
                gate->wait();
                return HttpReply::data(support::page(
                    "products", Json::array({support::product("old")}), nullptr, "T-w1"));
            }
            return HttpReply::data(
                support::page("products", Json::array({support::product("new")}), nullptr, "T-w2"));
        });
        auto cycle = s.sync();
        QVERIFY(f.server.waitForRequests(apiPath("pos-sync/catalog"), 1));
        support::run(s.switchBranch(QStringLiteral("w2")));
        gate->open();
        support::run(std::move(cycle));
        QCOMPARE(productIds(), QStringList({QStringLiteral("new")}));
        // The late page carried T-w1. Stored over T-w2, it would make the next download of w2
        // start from a time that belongs to another branch.
        QCOMPARE(kv("catalog_since"), std::optional<QString>(QStringLiteral("T-w2")));
        QCOMPARE(s.shopName(), QStringLiteral("Branch w2"));
        // A new cycle may run at once on the new branch.
        support::run(s.sync());
        QCOMPARE(f.server.requests(apiPath("pos-sync/catalog")).back().header("X-Warehouse-Id"),
                 std::string("w2"));
    }

    // The bootstrap data and the pages are written on the database worker, behind whatever it
    // is doing. One still waiting there when the till signs out writes nothing: the wipe came
    // first, and the write finds that out once it holds the file.
    void writeWaitingOnTheWorkerAtSignOutWritesNothing_data() {
        QTest::addColumn<bool>("page");
        QTest::newRow("bootstrap data") << false;
        QTest::newRow("catalogue page") << true;
    }
    // Two gates set up the order: one holds the page at the server, the other keeps the database
    // worker busy. The sign-out goes through while the write is queued, and the write then runs
    // against a database that has been wiped.
    void writeWaitingOnTheWorkerAtSignOutWritesNothing() {
        QFETCH(bool, page);
        auto server = std::make_shared<support::Gate>();
        if (page)
            f.server.on(apiPath("pos-sync/catalog"), [server](const HttpRequest&) {
                server->wait();
                Json p = support::page("products", Json::array({support::product("late")}), nullptr,
                                       "T-late");
                p["all_xids"] = Json::array({"late"});
                return HttpReply::data(p);
            });
        auto worker = std::make_shared<support::Gate>();
        // Blocks the worker with a read that does nothing but wait. The job takes its own copy of
        // the shared gate, as it runs on the worker and may outlast this scope.
        const auto hold = [&worker] {
            return db::read([worker](db::Database&) {
                worker->wait();
                return 0;
            });
        };
        // Optional because the read is queued as soon as the task is made, and the right moment
        // for that differs between the two rows.
        std::optional<QCoro::Task<int>> held;
        if (!page)
            held.emplace(hold());
        auto cycle = s.sync();
        // For the page, the worker is blocked once the catalogue has been asked for, when the
        // bootstrap data is already written. Blocked any earlier, the bootstrap write would be the
        // one stuck in the queue. The page is let through after that and queues behind the read.
        if (page) {
            QVERIFY(f.server.waitForRequests(apiPath("pos-sync/catalog"), 1));
            held.emplace(hold());
            server->open();
        }
        // The held read and the write behind it.
        QTRY_COMPARE(db::queuedForTesting(), 2);
        // Finishes although the worker is blocked, so the wipe does not wait in the same queue. A
        // check made when the write was queued would come too early; it has to be made when the
        // write runs.
        support::run(s.signOut());
        worker->open();
        support::run(std::move(*held));
        support::run(std::move(cycle));
        QCOMPARE(f.count("SELECT COUNT(*) FROM products"), int64_t(0));
        QCOMPARE(f.count("SELECT COUNT(*) FROM kv WHERE k NOT IN ('device_id', 'server')"),
                 int64_t(0));
        JSON_COMPARE(s.boot(), Json::object());
        QVERIFY(!s.signedIn());
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included after
// it, as on the next line.
QTEST_MAIN(TestSessionSync)
#include "test_session_sync.moc"
