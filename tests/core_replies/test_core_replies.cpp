// What a broken or hostile server may send: replies too large (cut off while they arrive),
// nested too deep or too wide are refused as replies the client cannot read, everywhere a
// reply is read, with nothing stored and the event loop never held up.
#include "core/net/json_reader.h"
#include "support/sync_fixture.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>

using corvane::Json;
using support::apiPath;
using support::HttpReply;

namespace {

// The longest the event loop may stand still while a reply is read, in the program as it ships.
// Under AddressSanitizer, which checks every access and keeps freed memory out of use, the same
// work takes many times as long (400 to 700 ms measured alone for what takes 36 ms without it,
// seconds beside other sanitized tests): there the limit only catches a loop that stands still
// for the whole read; the real limit is held by the unsanitized run of the same tests.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kMaxStallMs = 2000;
#else
constexpr qint64 kMaxStallMs = 100;
#endif

// Tracks the longest gap between turns of the event loop.
class StallWatch {
public:
    StallWatch() {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_since.start();
        m_timer.start();
    }
    qint64 longestMs() const { return std::max(m_longest, m_since.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

std::string nested(int depth) {
    return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
}

// An object of n members, "k0": 0, "k1": 1, ...
Json wideObject(int n) {
    Json o = Json::object();
    Json::object_t& members = o.get_ref<Json::object_t&>();
    members.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        members.emplace_back("k" + std::to_string(i), Json(i));
    return o;
}

// {"data": {...data, member: <raw JSON text>}}
std::string dataWith(const Json& data, const std::string& member, const std::string& raw) {
    std::string inner = data.dump();
    inner.pop_back();
    inner += std::string(data.empty() ? "" : ",") + "\"" + member + "\":" + raw + "}";
    return "{\"data\":" + inner + "}";
}

HttpReply raw(const std::string& body, int status = 200) {
    return HttpReply::text(status, body, "application/json");
}

const QString kUnreadable200 = QStringLiteral("Something went wrong (200).");

}  // namespace

class TestCoreReplies : public QObject {
    Q_OBJECT

    support::SyncFixture f;
    Session& s = Session::I();

    QCoro::Task<Json> post(std::string endpoint) {
        co_return co_await s.api().post(QString::fromStdString(endpoint), Json::object());
    }
    QCoro::Task<void> postRawOnly(std::string endpoint) {
        co_await s.api().postRaw(QString::fromStdString(endpoint), Json::object());
    }

    struct Failure {
        bool failed = false;
        QString message;
        bool offline = false;
    };
    Failure postFailure(const std::string& endpoint, bool rawOnly = false) {
        Failure out;
        try {
            if (rawOnly)
                support::run(postRawOnly(endpoint));
            else
                support::run(post(endpoint));
        } catch (const ApiError& e) {
            out.failed = true;
            out.message = e.message();
            out.offline = e.offline();
        }
        return out;
    }

private Q_SLOTS:
    void init() {
        f.server.clearScripts();
        f.server.clearRequests();
        f.secrets.clear();
        f.load("w1");
        f.scriptEmptySync();
    }
    // A reply cut off at the size limit lets go of its connection: the server's endless
    // body ends once the till has closed it. Until then the network thread is still
    // reading it; one left for the next test (or the run's end) stalls the client's
    // removal, which gives its thread only a few seconds to finish.
    void cleanup() {
        f.settle();
        QTRY_COMPARE_WITH_TIMEOUT(f.server.endlessSending(), 0, 30000);
    }
    // Replies cut off by a test end on their own a moment later; every request has ended
    // before the run ends, so that nothing of the network stack is still alive when the
    // program exits.
    void cleanupTestCase() {
        QTRY_COMPARE_WITH_TIMEOUT(Api::exchangesRunning(), 0, 20000);
        Session::I().releaseClientsForTesting();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A body beyond the size limit is not read on: an endless one ends the call at once
    // instead of filling memory until the time limit, and an announced one is refused as its
    // headers arrive. The status decides the message and the offline mark, as for a reply
    // that is not JSON. Up to the limit a body is read.
    void sizeLimit_data() {
        QTest::addColumn<int>("kind");  // 0 endless, 1 announced beyond, 2 at the limit
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("rawOnly");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("offline");
        QTest::newRow("endless 200") << 0 << 200 << false << true << kUnreadable200 << false;
        QTest::newRow("endless page") << 0 << 200 << true << true << kUnreadable200 << false;
        QTest::newRow("endless 422")
            << 0 << 422 << false << true << "Something went wrong (422)." << false;
        QTest::newRow("endless 503")
            << 0 << 503 << false << true << "Something went wrong (503)." << true;
        QTest::newRow("announced beyond") << 1 << 200 << false << true << kUnreadable200 << false;
        QTest::newRow("at the limit") << 2 << 200 << false << false << QString() << false;
    }
    void sizeLimit() {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(bool, rawOnly);
        QFETCH(bool, failed);
        QFETCH(QString, message);
        QFETCH(bool, offline);
        Api::ReplyLimits limits;
        limits.bytes = 64 * 1024;
        s.api().setReplyLimits(limits);
        const std::string path = apiPath("pos/thing");
        // A JSON object padded with spaces to the size wanted.
        const auto padded = [](std::size_t size) {
            std::string body = R"({"data":{"ok":true}})";
            return body + std::string(size - body.size(), ' ');
        };
        if (kind == 0)
            f.server.on(path, HttpReply::endless(status, std::string(16 * 1024, ' ')));
        else
            f.server.on(path, raw(padded(kind == 1 ? 2 * 1024 * 1024 : 64 * 1024), status));
        const Failure got = postFailure("pos/thing", rawOnly);
        QCOMPARE(got.failed, failed);
        QCOMPARE(got.message, message);
        QCOMPARE(got.offline, offline);
    }

    // With the limit the program keeps, an endless reply is cut off once it has sent that
    // much: refused long before the request's time limit, the event loop turning meanwhile.
    void endlessReplyCutOffAtTheProgramsLimit() {
        s.api().setReplyLimits(Api::ReplyLimits{});
        f.server.on(apiPath("pos/thing"), HttpReply::endless(200, std::string(64 * 1024, ' ')));
        QElapsedTimer clock;
        clock.start();
        StallWatch watch;
        const Failure got = postFailure("pos/thing");
        const qint64 ms = clock.elapsed();
        qInfo("%zu MiB limit: refused after %lld ms, longest stall of the event loop %lld ms",
              jsonread::kMaxReplyBytes >> 20, ms, watch.longestMs());
        QVERIFY(got.failed);
        QCOMPARE(got.message, kUnreadable200);
        QVERIFY(!got.offline);
        QVERIFY2(ms < 30'000, qPrintable(QString::number(ms)));
        QVERIFY2(watch.longestMs() <= kMaxStallMs, qPrintable(QString::number(watch.longestMs())));
    }

    // Nesting beyond the limit is refused wherever a reply is read, before anything
    // recursive sees it: nothing of the reply is stored and the cycle reports it.
    void nestingRefusedEverywhere_data() {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("bootstrap") << "pos-sync/bootstrap";
        QTest::newRow("catalogue page") << "pos-sync/catalog";
        QTest::newRow("customer page") << "pos-sync/customers";
        QTest::newRow("upload reply") << "pos-sync/sales";
    }
    void nestingRefusedEverywhere() {
        QFETCH(QString, endpoint);
        const std::string deep = nested(100'000);
        const std::string e = endpoint.toStdString();
        std::string body;
        if (e == "pos-sync/catalog")
            body = dataWith(support::page("products", Json::array({support::product("p1")})),
                            "meta", deep);
        else if (e == "pos-sync/customers")
            body = dataWith(support::page("customers", Json::array()), "meta", deep);
        else if (e == "pos-sync/sales")
            body = dataWith(Json::object({{"results", Json::array()}}), "meta", deep);
        else
            body = dataWith(support::bootstrapFor("w1"), "meta", deep);
        f.server.on(apiPath(e), raw(body));
        insertWaitingSale();

        support::run(s.sync());
        QCOMPARE(s.lastError(), std::optional<QString>(kUnreadable200));
        QCOMPARE(f.count("SELECT COUNT(*) FROM products"), 0);
        QCOMPARE(LocalDb::get(QStringLiteral("customers_since")), std::nullopt);
        if (e != "pos-sync/customers")
            QCOMPARE(LocalDb::get(QStringLiteral("catalog_since")), std::nullopt);
        if (e == "pos-sync/bootstrap")
            QCOMPARE(LocalDb::get(QStringLiteral("boot")), std::nullopt);
        if (e == "pos-sync/sales")
            QCOMPARE(f.count("SELECT COUNT(*) FROM outbox WHERE status = 'waiting'"), 1);

        // A deep error reply gets the generic status message.
        f.server.on(apiPath("pos/deep"), raw(R"({"message":)" + deep + "}", 422));
        QCOMPARE(postFailure("pos/deep").message, QStringLiteral("Something went wrong (422)."));
    }

    // One object of 100,000 members (1.1 MB) in a reply is refused as over the width limit
    // without holding the event loop up; stored at start (data an older version kept) it is
    // read, off the UI thread.
    void wideObjectNeverFreezes_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("bootstrap download") << "pos-sync/bootstrap";
        QTest::newRow("catalogue page") << "pos-sync/catalog";
        QTest::newRow("upload reply") << "pos-sync/sales";
        QTest::newRow("stored bootstrap at start") << "start";
    }
    void wideObjectNeverFreezes() {
        QFETCH(QString, where);
        const std::string w = where.toStdString();
        const Json wide = wideObject(100'000);
        if (w == "start") {
            Json boot = support::bootstrapFor("w1");
            boot["labels"] = wide;
            f.load("w1", std::nullopt, nullptr, boot);
            s.resetForTesting();
            StallWatch watch;
            support::run(s.load());
            QCOMPARE(s.boot()["labels"].size(), std::size_t(100'000));
            QCOMPARE(s.shopName(), QStringLiteral("Branch w1"));
            qInfo("longest stall of the event loop: %lld ms", watch.longestMs());
            QVERIFY2(watch.longestMs() <= kMaxStallMs,
                     qPrintable(QString::number(watch.longestMs())));
            return;
        }
        Json data;
        if (w == "pos-sync/catalog")
            data = support::page("products", Json::array({support::product("p1")}));
        else if (w == "pos-sync/sales")
            data = Json::object({{"results", Json::array()}});
        else
            data = support::bootstrapFor("w1");
        data["labels"] = wide;
        f.server.on(apiPath(w), HttpReply::data(data));
        insertWaitingSale();
        const auto before = LocalDb::get(QStringLiteral("boot"));

        StallWatch watch;
        support::run(s.sync());
        qInfo("longest stall of the event loop: %lld ms", watch.longestMs());
        QVERIFY2(watch.longestMs() <= kMaxStallMs, qPrintable(QString::number(watch.longestMs())));
        QCOMPARE(s.lastError(), std::optional<QString>(kUnreadable200));
        QCOMPARE(f.count("SELECT COUNT(*) FROM products"), 0);
        if (w == "pos-sync/bootstrap")
            QCOMPARE(LocalDb::get(QStringLiteral("boot")), before);
        if (w == "pos-sync/sales")
            QCOMPARE(f.count("SELECT COUNT(*) FROM outbox WHERE status = 'waiting'"), 1);
    }

    // Replies of real size and shape stay well inside the limits: a 500-product page with a
    // first page's id list of 100,000 products.
    void realRepliesFit() {
        Json products = Json::array();
        for (int i = 0; i < 500; ++i) {
            Json p = support::product("p" + std::to_string(i));
            p["image_url"] = "https://cdn.example.test/products/" + std::to_string(i) + ".jpg";
            products.push_back(p);
        }
        Json first = support::page("products", products);
        Json all = Json::array();
        for (int i = 0; i < 100'000; ++i)
            all.push_back("p" + std::to_string(i));
        first["all_xids"] = all;
        f.server.on(apiPath("pos-sync/catalog"), HttpReply::data(first));
        support::run(s.sync());
        QCOMPARE(s.lastError(), std::nullopt);
        QCOMPARE(f.count("SELECT COUNT(*) FROM products"), 500);
    }

private:
    void insertWaitingSale() {
        const Json sale = Json::object({{"offline_uid", "s1"}, {"product_items", Json::array()}});
        LocalDb::open().execute(
            "INSERT INTO outbox (uid, created_at, body, total, status) VALUES (?, ?, ?, 1, "
            "'waiting')",
            {"s1", "2026-12-16T09:00:00.000", sale.dump()});
    }
};

QTEST_GUILESS_MAIN(TestCoreReplies)
#include "test_core_replies.moc"
