// The server client against the fake server on loopback: addresses, headers and body, the
// reply envelope and its messages, the shared token renewal, ping, upload and TLS.
#include "core/failures.h"
#include "core/net/api.h"
#include "support/async.h"
#include "support/fake_server.h"

#include <QFile>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

using support::apiPath;
using support::FakeServer;
using support::HttpReply;

namespace {

// The end of one client call flattened to plain values, so that a test can compare them once the
// coroutine is gone. On success message stays empty and both flags stay false; on failure ok stays
// false and result keeps its default value.
struct Outcome {
    bool ok = false;
    Json result;
    QString message;
    bool offline = false;
    bool expired = false;
};

// Takes the task by value, so the coroutine's frame owns it until it has finished. Only ApiError
// is turned into an Outcome; an exception of another type leaves through the returned task, which
// is how the tests notice a client that fails with the wrong type.
QCoro::Task<Outcome> capture(QCoro::Task<Json> task) {
    Outcome o;
    try {
        o.result = co_await std::move(task);
        o.ok = true;
    } catch (const ApiError& e) {
        o.message = e.message();
        o.offline = e.offline();
        o.expired = e.expired();
    }
    co_return o;
}

// Runs one call to its end before returning. A test that needs several calls in flight together
// uses capture() directly and runs the tasks later.
Outcome attempt(QCoro::Task<Json> task) {
    return support::run(capture(std::move(task)));
}

// Limits in milliseconds that keep a test with a held reply short. Tests that wait for a
// particular limit to pass lower that one further, to 300.
Api::Timeouts shortLimits() {
    Api::Timeouts t;
    t.postMs = 1500;
    t.pingMs = 1000;
    t.uploadMs = 1500;
    return t;
}

// The session's part in a renewal: posts auth/refresh-token through the same client.
struct Renewer {
    // Not owned. It must be set before the first renewal runs, because renew() uses it without a
    // check.
    Api* api = nullptr;
    // Raised before the first suspension, so a renewal that fails is counted as well as one that
    // succeeds.
    int calls = 0;
    // Gives the new token, or nullopt when the reply has no token, when the token is not a string,
    // or when the post throws. Nothing is thrown to the client that asked, so a refused refresh
    // arrives there as "no token".
    QCoro::Task<std::optional<QString>> renew() {
        ++calls;
        try {
            const QString path = QStringLiteral("auth/refresh-token");
            const Json reply = co_await api->post(path);
            if (reply.contains("token") && reply["token"].is_string())
                co_return QString::fromStdString(reply["token"].get<std::string>());
        } catch (...) {
        }
        co_return std::nullopt;
    }
    // The returned function holds this object's address, so the Renewer must stay where it is for
    // as long as the client may call it.
    Api::RenewToken function() {
        return [this] { return renew(); };
    }
};

// Answers 200 only to the token "new", 401 otherwise.
HttpReply onlyNewToken(const support::HttpRequest& r) {
    // The comparison covers the whole header value, scheme included. A request sent with "Bearer
    // old" therefore gets 401, and its repeat passes only if it was rebuilt with the renewed
    // token.
    if (r.header("Authorization") == "Bearer new")
        return HttpReply::data(Json({{"ok", true}}));
    return HttpReply::error(401, "Unauthenticated.");
}

}  // namespace

// Each test builds its own server and client, so no token, route or request count carries over
// from one to the next. What is shared by the whole process, the environment variable and the Qt
// message handler, is put back by a scope guard in the test that changes it. A slot whose name
// ends in _data supplies the rows for the slot of the same name.
class TestApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addressHasNoDoubledSlash_data() {
        QTest::addColumn<QString>("server");
        QTest::newRow("plain") << QStringLiteral("https://a.example");
        QTest::newRow("one slash") << QStringLiteral("https://a.example/");
        QTest::newRow("many slashes") << QStringLiteral("https://a.example///");
    }
    void addressHasNoDoubledSlash() {
        QFETCH(QString, server);
        Api api(server);
        QCOMPARE(api.url(QStringLiteral("pos-sync/bootstrap")),
                 QStringLiteral("https://a.example/api/v1/pos-sync/bootstrap"));
    }

    void requestCarriesHeadersAndBodyAsGiven() {
        FakeServer server;
        server.on(apiPath("pos-sync/sales"), HttpReply::data(Json::object()));
        // The two added slashes repeat the address rule on the wire: the request must still arrive
        // at the path registered above.
        Api api(server.url() + QStringLiteral("//"), QStringLiteral("tok"), QStringLiteral("wh1"),
                QStringLiteral("dev-1"));
        // The keys are deliberately out of alphabetical order, and 150.0 stands beside 150. A body
        // that sorted its members would begin with "alpha", and one that normalised numbers would
        // write both in the same form.
        Json body = Json::object();
        body["zeta"] = 1;
        body["alpha"] = 150.0;
        body["mid"] = 150;
        body["text"] = "GH₵";
        QVERIFY(attempt(api.post(QStringLiteral("pos-sync/sales"), body)).ok);

        const auto requests = server.requests(apiPath("pos-sync/sales"));
        // A failed QCOMPARE returns from the test, so front() below is reached only when there is
        // a request to look at.
        QCOMPARE(int(requests.size()), 1);
        const support::HttpRequest& r = requests.front();
        QCOMPARE(QString::fromStdString(r.method), QStringLiteral("POST"));
        // Member order and number forms travel exactly as built.
        QCOMPARE(QString::fromStdString(r.body),
                 QStringLiteral(R"({"zeta":1,"alpha":150.0,"mid":150,"text":"GH₵"})"));
        QCOMPARE(QString::fromStdString(r.header("Accept")), QStringLiteral("application/json"));
        QCOMPARE(QString::fromStdString(r.header("Content-Type")),
                 QStringLiteral("application/json"));
        QCOMPARE(QString::fromStdString(r.header("Authorization")), QStringLiteral("Bearer tok"));
        QCOMPARE(QString::fromStdString(r.header("X-Warehouse-Id")), QStringLiteral("wh1"));
        QCOMPARE(QString::fromStdString(r.header("X-Device-Id")), QStringLiteral("dev-1"));
        // Ours go in the order Accept, Content-Type, Authorization, X-Warehouse-Id, X-Device-Id.
        std::vector<std::string> ours;
        // Headers that the network layer adds by itself are passed over. Names are compared with
        // their exact case, and a header sent twice would appear twice in the list, so the
        // comparison below checks spelling and duplicates along with order.
        for (const std::string& n : r.headerNames())
            for (const char* want :
                 {"Accept", "Content-Type", "Authorization", "X-Warehouse-Id", "X-Device-Id"})
                if (n == want)
                    ours.push_back(n);
        QCOMPARE(ours, (std::vector<std::string>{"Accept", "Content-Type", "Authorization",
                                                 "X-Warehouse-Id", "X-Device-Id"}));
    }

    // Cookies the server sets are never kept: no later request, of this account or of the
    // next one signed in on the till, carries a Cookie header.
    void noCookieTravels() {
        FakeServer server;
        HttpReply login = HttpReply::data(Json({{"token", "t"}}));
        // Both cookie paths, "/" and "/api", cover the later requests under /api/v1, so a client
        // with a working cookie store would send both of them back.
        login.headers.emplace_back("Set-Cookie", "laravel_session=abc123; Path=/; HttpOnly");
        login.headers.emplace_back("Set-Cookie", "XSRF-TOKEN=xyz; Path=/api");
        server.on(apiPath("auth/login"), login);
        server.on(apiPath("pos-sync/bootstrap"), HttpReply::data(Json::object()));
        Api api(server.url(), std::nullopt, QStringLiteral("wh1"), QStringLiteral("dev-1"));
        QVERIFY(attempt(api.post(QStringLiteral("auth/login"))).ok);
        // From here the test plays a whole change of account: signed in, one request with the
        // token, signed out, then a second login through the same client object.
        api.setToken(QStringLiteral("t"));
        QVERIFY(attempt(api.post(QStringLiteral("pos-sync/bootstrap"))).ok);
        api.setToken(std::nullopt);
        QVERIFY(attempt(api.post(QStringLiteral("auth/login"))).ok);
        QVERIFY(support::run(api.ping()));
        // Two logins, one bootstrap and one ping. The count makes sure that the loop below looks
        // at all four requests and does not pass on a shorter list.
        QCOMPARE(server.total(), 4);
        for (const support::HttpRequest& r : server.requests())
            QVERIFY2(!r.hasHeader("Cookie"), r.header("Cookie").c_str());
    }

    void signedOutRequestHasNoTokenAndEmptyBody() {
        FakeServer server;
        server.on(apiPath("auth/login"), HttpReply::data(Json::object()));
        // A missing token or warehouse must leave its header out altogether; a header with an
        // empty value would fail the checks below.
        Api api(server.url(), std::nullopt, std::nullopt, QStringLiteral("dev-1"));
        QVERIFY(attempt(api.post(QStringLiteral("auth/login"))).ok);
        const support::HttpRequest r = server.requests().front();
        QVERIFY(!r.hasHeader("Authorization"));
        QVERIFY(!r.hasHeader("X-Warehouse-Id"));
        // A post called without a body still sends an empty JSON object, not zero bytes.
        QCOMPARE(QString::fromStdString(r.body), QStringLiteral("{}"));
    }

    void envelope_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        // The fault travels as an int and is cast back in envelope(), so the enum needs no
        // registration with Qt's meta-type system.
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected");  // the result's JSON, or the message
        QTest::addColumn<bool>("offline");
        const QString p = QStringLiteral("pos/till/current");
        const int none = int(HttpReply::Fault::None);
        // An object under "data" becomes the result by itself, and its neighbours, here "meta",
        // are dropped.
        QTest::newRow("200 data object")
            << p << 200 << R"({"data":{"a":1},"meta":2})" << none << true << R"({"a":1})" << false;
        // Only an object is unwrapped. With a list under "data" the whole reply is the result, so
        // the caller still reads it through the "data" key.
        QTest::newRow("200 data list")
            << p << 200 << R"({"data":[1,2]})" << none << true << R"({"data":[1,2]})" << false;
        QTest::newRow("200 no data")
            << p << 200 << R"({"x":"y"})" << none << true << R"({"x":"y"})" << false;
        QTest::newRow("200 empty body") << p << 200 << "" << none << true << "{}" << false;
        // Valid JSON that is not an object counts as success with an empty result, unlike the rows
        // below whose text is not JSON at all and which fail despite a 2xx status.
        QTest::newRow("200 not an object") << p << 200 << "[1]" << none << true << "{}" << false;
        QTest::newRow("200 blanks only") << p << 200 << " \r\n" << none << true << "{}" << false;
        // A page that is not JSON came from something in between (a proxy, a sign-in
        // portal): nothing says the request reached the server.
        QTest::newRow("200 html page")
            << p << 200 << "<html><body>Sign in to the hotel Wi-Fi</body></html>" << none << false
            << "Something went wrong (200)." << false;
        QTest::newRow("201 plain text")
            << p << 201 << "Created" << none << false << "Something went wrong (201)." << false;
        // This body arrives complete but does not parse, so it fails with the status in its
        // message and is not offline. The "half a body" row is the opposite case, where the
        // transfer itself breaks off.
        QTest::newRow("200 cut-off JSON") << p << 200 << R"({"data":{"a":1)" << none << false
                                          << "Something went wrong (200)." << false;
        // An "error" member fails the reply only when it holds something; null is treated as
        // absent and "data" is unwrapped as usual.
        QTest::newRow("200 null error") << p << 200 << R"({"error":null,"data":{"b":2}})" << none
                                        << true << R"({"b":2})" << false;
        QTest::newRow("200 with error") << p << 200 << R"({"error":{"message":"Till is closed"}})"
                                        << none << false << "Till is closed" << false;
        // The first text of the first member of "details" wins over the general message. First
        // means the order sent: "phone" is chosen although "name" comes earlier in the alphabet,
        // so parsing must keep member order.
        QTest::newRow("422 details")
            << p << 422
            << R"({"error":{"message":"Invalid","details":{"phone":["Phone is taken","x"],"name":["Name needed"]}}})"
            << none << false << "Phone is taken" << false;
        QTest::newRow("422 empty details")
            << p << 422 << R"({"error":{"message":"Invalid","details":{}}})" << none << false
            << "Invalid" << false;
        // A member with an empty list offers no text, so the general message is used, just as for
        // an empty "details" object.
        QTest::newRow("422 details empty list")
            << p << 422 << R"({"error":{"message":"Invalid","details":{"a":[]}}})" << none << false
            << "Invalid" << false;
        QTest::newRow("400 top message")
            << p << 400 << R"({"message":"Bad input"})" << none << false << "Bad input" << false;
        // A message that is not a string is shown in its JSON form instead of being discarded or
        // raising a type error.
        QTest::newRow("400 number message")
            << p << 400 << R"({"message":42})" << none << false << "42" << false;
        QTest::newRow("404 html") << p << 404 << "<html><body>Not here</body></html>" << none
                                  << false << "Something went wrong (404)." << false;
        // A 5xx reply to a post counts as offline even though the server answered, and its own
        // message is still the one reported. Uploads differ: there a 500 is not offline.
        QTest::newRow("503 message")
            << p << 503 << R"({"message":"Maintenance"})" << none << false << "Maintenance" << true;
        QTest::newRow("500 empty")
            << p << 500 << "" << none << false << "Something went wrong (500)." << true;
        // On an auth/ path a 401 means the credentials were refused. It is reported like any other
        // failure, with the server's text, and neither starts a renewal nor sets expired.
        QTest::newRow("401 on auth path")
            << QStringLiteral("auth/login") << 401 << R"({"error":{"message":"Wrong password"}})"
            << none << false << "Wrong password" << false;
        QTest::newRow("401 on auth path, no message")
            << QStringLiteral("auth/login") << 401 << "" << none << false
            << "Something went wrong (401)." << false;
        QTest::newRow("closed connection") << p << 200 << "" << int(HttpReply::Fault::Close)
                                           << false << "No connection to Corvane." << true;
        // Status 200 has already been received when the body stops short. The broken transfer
        // outweighs the status, so the result is "no connection".
        QTest::newRow("half a body")
            << p << 200 << R"({"data":{"a":"0123456789"}})" << int(HttpReply::Fault::HalfBody)
            << false << "No connection to Corvane." << true;
    }
    void envelope() {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(int, fault);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        QFETCH(bool, offline);
        FakeServer server;
        // Every row is labelled application/json, the HTML and plain text ones too, so a row is
        // judged by its body and status and not by its content type.
        HttpReply reply = HttpReply::text(status, body.toStdString(), "application/json");
        reply.fault = HttpReply::Fault(fault);
        server.on(apiPath(path.toStdString()), reply);
        Renewer renewer;
        Api api(server.url(), QStringLiteral("tok"), QStringLiteral("wh"), QStringLiteral("dev"));
        // The client and the renewer refer to each other. The pointer is filled in once the client
        // exists and before a request could call the renewal.
        renewer.api = &api;
        api.setOnRenewToken(renewer.function());
        const Outcome o = attempt(api.post(path));
        QCOMPARE(o.ok, ok);
        if (ok) {
            // dump() without arguments writes compact JSON, which is why the expected texts in the
            // table contain no spaces.
            QCOMPARE(QString::fromStdString(o.result.dump()), expected);
        } else {
            QCOMPARE(o.message, expected);
            QCOMPARE(o.offline, offline);
            QVERIFY(!o.expired);
        }
        // A token is held and a renewal is installed, so the 401 rows on auth/login would show up
        // here if they were treated as an expired session. The token must also survive every kind
        // of failure in the table.
        QCOMPARE(renewer.calls, 0);
        QCOMPARE(api.token(), std::optional<QString>(QStringLiteral("tok")));
    }

    void timeOutIsNoConnection() {
        FakeServer server;
        server.on(apiPath("pos-sync/bootstrap"), HttpReply::hang());
        Api api(server.url());
        Api::Timeouts t = shortLimits();
        // The reply is never released, so the request can end only through this limit; 300 ms
        // keeps the wait short.
        t.postMs = 300;
        api.setTimeouts(t);
        const Outcome o = attempt(api.post(QStringLiteral("pos-sync/bootstrap")));
        QCOMPARE(o.message, QStringLiteral("No connection to Corvane."));
        QVERIFY(o.offline);
    }

    void nothingListeningIsNoConnection() {
        // Starting a server and destroying it again yields a port number that was free a moment
        // ago and now has no listener, so the connection is refused.
        int port;
        {
            FakeServer gone;
            port = gone.port();
        }
        Api api(QStringLiteral("http://127.0.0.1:%1").arg(port));
        const Outcome o = attempt(api.post(QStringLiteral("pos-sync/bootstrap")));
        QCOMPARE(o.message, QStringLiteral("No connection to Corvane."));
        QVERIFY(o.offline);
    }

    void unusableAddressFailsAsApiError() {
        Api api(QStringLiteral("not an address"));
        const Outcome o = attempt(api.post(QStringLiteral("pos-sync/bootstrap")));
        // Only the kind of failure is fixed here, not its wording. An address that cannot be used
        // must surface as an ApiError inside the task, since capture() lets other exceptions
        // through.
        QVERIFY(!o.ok);
        QVERIFY(o.offline);
    }

    void redirectIsNotFollowed() {
        FakeServer other;
        // The target would answer 200 to any request, so following the redirect would make the
        // post succeed and raise other.total() to 1. As it is, the 302 is reported as an ordinary
        // failed status and the token stays with the first server.
        other.otherwise(
            [](const support::HttpRequest&) { return HttpReply::data(Json::object()); });
        FakeServer server;
        server.on(
            apiPath("pos-sync/catalog"),
            HttpReply::redirect(302, other.url().toStdString() + apiPath("pos-sync/catalog")));
        Api api(server.url(), QStringLiteral("secret-token"), QStringLiteral("wh"));
        const Outcome o = attempt(api.post(QStringLiteral("pos-sync/catalog")));
        QCOMPARE(o.message, QStringLiteral("Something went wrong (302)."));
        QVERIFY(!o.offline);
        QCOMPARE(other.total(), 0);
    }

    // Three requests that meet a 401 together share one renewal and are each repeated once.
    void simultaneous401sShareOneRenewal_data() {
        QTest::addColumn<bool>("renews");
        QTest::newRow("renewal yields a token") << true;
        QTest::newRow("renewal yields nothing") << false;
    }
    void simultaneous401sShareOneRenewal() {
        QFETCH(bool, renews);
        FakeServer server;
        for (const char* p : {"a", "b", "c"})
            server.on(apiPath(p), support::Responder(onlyNewToken));
        HttpReply refresh =
            renews ? HttpReply::data(Json({{"token", "new"}})) : HttpReply::error(401, "Expired");
        // Both versions of the refresh reply are held until releaseHangs(), which keeps the
        // renewal open while the other requests run into their 401.
        server.on(apiPath("auth/refresh-token"), refresh.held());
        Api api(server.url(), QStringLiteral("old"), QStringLiteral("wh"));
        Renewer renewer;
        renewer.api = &api;
        api.setOnRenewToken(renewer.function());

        // QCoro tasks start when they are called and run to their first suspension, so all three
        // posts are under way before one of them is awaited.
        QCoro::Task<Outcome> a = capture(api.post(QStringLiteral("a")));
        QCoro::Task<Outcome> b = capture(api.post(QStringLiteral("b")));
        QCoro::Task<Outcome> c = capture(api.post(QStringLiteral("c")));
        // Runs the event loop until all three posts have had their 401 and wait on the renewal.
        // Releasing the reply earlier would let a slow post meet its 401 after the renewal had
        // ended, and the test would no longer cover the shared case.
        QTRY_COMPARE(api.renewalWaiters(), 3);
        // The one renewal is held at the server, which has it before it is let go.
        QVERIFY(server.waitForRequests(apiPath("auth/refresh-token"), 1));
        server.releaseHangs();
        for (QCoro::Task<Outcome>* t : {&a, &b, &c}) {
            // A task can be moved but not copied, so it is handed over here and awaited once.
            const Outcome o = support::run(std::move(*t));
            QCOMPARE(o.ok, renews);
            if (!renews) {
                QCOMPARE(o.message, QString::fromLatin1(Api::kExpired));
                QVERIFY(o.expired);
                QVERIFY(!o.offline);
            }
        }
        QCOMPARE(renewer.calls, 1);
        QCOMPARE(server.count(apiPath("auth/refresh-token")), 1);
        // With a new token each path is hit twice, once with "old" and once with "new". Without
        // one there is nothing to repeat with, so the count stays at one.
        for (const char* p : {"a", "b", "c"})
            QCOMPARE(server.count(apiPath(p)), renews ? 2 : 1);
        if (renews) {
            QCOMPARE(server.requests(apiPath("a")).back().header("Authorization"),
                     std::string("Bearer new"));
            QCOMPARE(api.token(), std::optional<QString>(QStringLiteral("new")));
        } else {
            // A failed renewal leaves the old token in the client; clearing it is not part of the
            // renewal.
            QCOMPARE(api.token(), std::optional<QString>(QStringLiteral("old")));
        }
        // The renewal must be marked as finished after failure too, or a later 401 would wait for
        // one that has already ended.
        QVERIFY(!api.renewing());
    }

    void repeatMeeting401AgainExpiresWithoutSecondRenewal() {
        FakeServer server;
        server.on(apiPath("pos-sync/sales"), HttpReply::error(401, "Unauthenticated."));
        server.on(apiPath("auth/refresh-token"), HttpReply::data(Json({{"token", "new"}})));
        Api api(server.url(), QStringLiteral("old"), QStringLiteral("wh"));
        Renewer renewer;
        renewer.api = &api;
        api.setOnRenewToken(renewer.function());
        // The refresh succeeds, but the sales path refuses every token. The sequence is post, 401,
        // renewal, repeat, 401, and then expired: two sales requests and one renewal, with no
        // loop.
        const Outcome o = attempt(api.post(QStringLiteral("pos-sync/sales")));
        QVERIFY(o.expired);
        QCOMPARE(o.message, QString::fromLatin1(Api::kExpired));
        QCOMPARE(renewer.calls, 1);
        QCOMPARE(server.count(apiPath("pos-sync/sales")), 2);

        // A later 401 starts a renewal of its own.
        attempt(api.post(QStringLiteral("pos-sync/sales")));
        // One more than before: the earlier failure does not block renewal for the requests that
        // follow.
        QCOMPARE(renewer.calls, 2);
    }

    // Neither row installs a renewal; the second shows that holding a token is not enough without
    // one. In both cases the first 401 is final, so nothing is repeated.
    void unauthorisedWithoutTokenOrRenewalExpires_data() {
        QTest::addColumn<bool>("hasToken");
        QTest::newRow("no token held") << false;
        QTest::newRow("no renewal operation") << true;
    }
    void unauthorisedWithoutTokenOrRenewalExpires() {
        QFETCH(bool, hasToken);
        FakeServer server;
        server.on(apiPath("pos-sync/bootstrap"), HttpReply::error(401, "Unauthenticated."));
        Api api(server.url(),
                hasToken ? std::optional<QString>(QStringLiteral("t")) : std::nullopt);
        const Outcome o = attempt(api.post(QStringLiteral("pos-sync/bootstrap")));
        QVERIFY(o.expired);
        QCOMPARE(server.count(apiPath("pos-sync/bootstrap")), 1);
        QCOMPARE(server.count(apiPath("auth/refresh-token")), 0);
    }

    // Ping asks only whether something answers, so 404 and 500 count as yes. The status in the
    // last row plays no part, because that reply is held past the ping limit.
    void ping_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<bool>("answers");
        QTest::newRow("200") << 200 << false << true;
        QTest::newRow("404") << 404 << false << true;
        QTest::newRow("500") << 500 << false << true;
        QTest::newRow("no answer in time") << 200 << true << false;
    }
    void ping() {
        QFETCH(int, status);
        QFETCH(bool, hang);
        QFETCH(bool, answers);
        FakeServer server;
        HttpReply r = HttpReply::html(status);
        if (hang)
            r.held();
        // The path is written out in full here, which pins the complete address that ping uses,
        // including the removal of the slash added to the server below.
        server.on("/api/v1/app", r);
        Api api(server.url() + QStringLiteral("/"), QStringLiteral("tok"), QStringLiteral("wh"),
                QStringLiteral("dev"));
        api.setTimeouts(shortLimits());
        QCOMPARE(support::run(api.ping()), answers);
        // The held row needs this as well: the server has recorded the request although its reply
        // never went out.
        const support::HttpRequest req = server.requests().front();
        QCOMPARE(QString::fromStdString(req.method), QStringLiteral("GET"));
        QCOMPARE(QString::fromStdString(req.header("Accept")), QStringLiteral("application/json"));
        // The client was built with a token, a warehouse and a device, so these checks show that
        // ping leaves them out, not that they were unavailable.
        QVERIFY(!req.hasHeader("Authorization"));
        QVERIFY(!req.hasHeader("X-Device-Id"));
        QVERIFY(!req.hasHeader("X-Warehouse-Id"));
    }

    void pingWithNothingListeningIsFalse() {
        int port;
        {
            FakeServer gone;
            port = gone.port();
        }
        Api api(QStringLiteral("http://127.0.0.1:%1").arg(port));
        QVERIFY(!support::run(api.ping()));
    }

    void uploadSendsOneFilePart() {
        QTemporaryDir dir;
        // The space in the name must reach the server unchanged inside the quoted filename, as
        // checked below.
        const QString file = dir.filePath(QStringLiteral("shelf photo.jpg"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The length is given because the bytes are binary. It takes in the literal's closing
        // zero: 4 marker bytes, 11 characters and 1 zero make 16, so the upload must carry a zero
        // byte without stopping at it.
        f.write(QByteArray("\xFF\xD8\xFF\xE0 jpeg bytes", 16));
        // Closing writes out the buffered bytes; the upload reads the file by its path and would
        // otherwise find it incomplete.
        f.close();
        FakeServer server;
        server.on(apiPath("upload-file"), HttpReply::data(Json({{"file", "https://cdn/x.jpg"}})));
        Api api(server.url(), QStringLiteral("tok"), QStringLiteral("wh"), QStringLiteral("dev"));
        Json fields = Json::object();
        fields["folder"] = "product";
        const Outcome o = attempt(api.upload(file, fields));
        QVERIFY(o.ok);
        QCOMPARE(QString::fromStdString(o.result["file"].get<std::string>()),
                 QStringLiteral("https://cdn/x.jpg"));
        const support::HttpRequest r = server.requests().front();
        // Only the beginning is compared, because the multipart boundary follows it and is not
        // fixed.
        QVERIFY(QString::fromStdString(r.header("Content-Type"))
                    .startsWith(QStringLiteral("multipart/form-data")));
        QCOMPARE(QString::fromStdString(r.header("Authorization")), QStringLiteral("Bearer tok"));
        QCOMPARE(QString::fromStdString(r.header("X-Device-Id")), QStringLiteral("dev"));
        const QByteArray body = QByteArray::fromStdString(r.body);
        // In a multipart body an empty line separates a part's headers from its value, so this
        // match ties the value "product" to the field "folder".
        QVERIFY(body.contains("name=\"folder\"\r\n\r\nproduct"));
        QVERIFY(body.contains("name=\"image\"; filename=\"shelf photo.jpg\""));
        // The part is sent as plain bytes; its type is not derived from the .jpg ending.
        QVERIFY(body.contains("application/octet-stream"));
        QVERIFY(body.contains(QByteArray("\xFF\xD8\xFF\xE0 jpeg bytes", 16)));
    }

    // Uploads follow rules of their own. Without a usable message the text is "Upload failed."
    // with no status number, a 500 is not offline, and a 401 neither renews the token nor counts
    // as expired. Only a connection that fails or runs out of time is offline.
    void uploadFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("offline");
        const int none = int(HttpReply::Fault::None);
        QTest::newRow("401") << 401 << "" << none << "Upload failed." << false;
        QTest::newRow("500") << 500 << "<html></html>" << none << "Upload failed." << false;
        QTest::newRow("500 with message")
            << 500 << R"({"message":"Disk full"})" << none << "Disk full" << false;
        QTest::newRow("422 error object")
            << 422 << R"({"error":{"message":"Too big"}})" << none << "Too big" << false;
        QTest::newRow("200 with error")
            << 200 << R"({"error":{"message":"Bad type"}})" << none << "Bad type" << false;
        QTest::newRow("200 html page") << 200 << "<html><body>Sign in first</body></html>" << none
                                       << "Upload failed." << false;
        QTest::newRow("closed connection")
            << 200 << "" << int(HttpReply::Fault::Close) << "No connection to Corvane." << true;
        QTest::newRow("no answer in time")
            << 200 << "" << int(HttpReply::Fault::Hang) << "No connection to Corvane." << true;
    }
    void uploadFailures() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(int, fault);
        QFETCH(QString, message);
        QFETCH(bool, offline);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("p.png"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("png");
        f.close();
        FakeServer server;
        HttpReply r = HttpReply::text(status, body.toStdString(), "application/json");
        r.fault = HttpReply::Fault(fault);
        server.on(apiPath("upload-file"), r);
        Api api(server.url(), QStringLiteral("tok"), QStringLiteral("wh"));
        Renewer renewer;
        renewer.api = &api;
        api.setOnRenewToken(renewer.function());
        Api::Timeouts t = shortLimits();
        // Ends the row whose reply hangs; the other rows are answered or cut off without waiting
        // for it.
        t.uploadMs = 300;
        api.setTimeouts(t);
        const Outcome o = attempt(api.upload(file));
        QVERIFY(!o.ok);
        QCOMPARE(o.message, message);
        QCOMPARE(o.offline, offline);
        QVERIFY(!o.expired);
        QCOMPARE(renewer.calls, 0);
    }

    void uploadOfMissingFileFailsAsApiError() {
        FakeServer server;
        Api api(server.url());
        const Outcome o = attempt(api.upload(QStringLiteral("/nonexistent/none.jpg")));
        QVERIFY(!o.ok);
        QVERIFY(!o.message.isEmpty());
        // The file is found to be unreadable before anything is sent, so the server sees no
        // request.
        QCOMPARE(server.total(), 0);
    }

    // Real TLS against a throw-away CA: trusted only when the client is told to trust it.
    // A certificate that does not verify is no network fault: the failure names the server
    // and is not offline, for JSON requests and uploads alike.
    void httpsVerifiesTheServer() {
        QTemporaryDir dir;
        const support::TestCertificates certs = support::makeTestCertificates(dir.path());
        FakeServer server(FakeServer::Tls{certs.certificateFile, certs.keyFile});
        server.on(apiPath("pos-sync/bootstrap"), HttpReply::data(Json({{"tls", true}})));
        server.on(apiPath("upload-file"), HttpReply::data(Json({{"file", "x"}})));
        QVERIFY(server.url().startsWith(QStringLiteral("https://")));
        // The constant holds a placeholder for the host, and only the host goes in, without the
        // port. The check on its wording below keeps the comparison from passing against a text
        // that says something else.
        const QString notVerified =
            QString::fromLatin1(Api::kCertificateNotVerified).arg(QStringLiteral("127.0.0.1"));
        QVERIFY(notVerified.contains(QStringLiteral("certificate could not be verified")));

        Api untrusting(server.url());
        const Outcome refused = attempt(untrusting.post(QStringLiteral("pos-sync/bootstrap")));
        QVERIFY(!refused.ok);
        QCOMPARE(refused.message, notVerified);
        QVERIFY(!refused.offline);
        QVERIFY(!refused.expired);
        QFile photo(dir.filePath(QStringLiteral("photo.jpg")));
        QVERIFY(photo.open(QIODevice::WriteOnly));
        photo.write("jpeg");
        photo.close();
        const Outcome upload = attempt(untrusting.upload(photo.fileName()));
        QCOMPARE(upload.message, notVerified);
        QVERIFY(!upload.offline);
        // Neither the post nor the upload got past the TLS handshake, so the server never received
        // an HTTP request, and with it no headers or body.
        QCOMPARE(server.total(), 0);

        Api trusting(server.url());
        trusting.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(certs.caFile)));
        const Outcome o = attempt(trusting.post(QStringLiteral("pos-sync/bootstrap")));
        QVERIFY2(o.ok, qPrintable(o.message));
        QVERIFY(o.result["tls"] == Json(true));
        // Ping uses the same authorities as the other requests; without them it would find no
        // answer here.
        QVERIFY(support::run(trusting.ping()));
    }

    // A client made while SSL_CERT_FILE names the throw-away CA trusts it, besides the system's
    // authorities; one made without the variable, or with a file holding no certificate, does
    // not.
    void httpsTrustsTheAuthorityNamedBySslCertFile() {
        QTemporaryDir dir;
        const support::TestCertificates certs = support::makeTestCertificates(dir.path());
        FakeServer server(FakeServer::Tls{certs.certificateFile, certs.keyFile});
        server.on(apiPath("pos-sync/bootstrap"), HttpReply::data(Json({{"tls", true}})));
        const QByteArray before = qgetenv("SSL_CERT_FILE");
        // qgetenv() returns an empty value both for an unset variable and for one set to nothing,
        // so whether it was set is remembered separately.
        const bool wasSet = qEnvironmentVariableIsSet("SSL_CERT_FILE");
        // A failed check returns from the test at once, so the variable is restored by a guard and
        // not at the end. The environment belongs to the whole process and would otherwise affect
        // the tests that run later.
        const auto restore = qScopeGuard([&] {
            if (wasSet)
                qputenv("SSL_CERT_FILE", before);
            else
                qunsetenv("SSL_CERT_FILE");
        });

        qputenv("SSL_CERT_FILE", QFile::encodeName(QString::fromStdString(certs.caFile)));
        Api trusting(server.url());
        const Outcome o = attempt(trusting.post(QStringLiteral("pos-sync/bootstrap")));
        QVERIFY2(o.ok, qPrintable(o.message));
        QVERIFY(o.result["tls"] == Json(true));

        QFile notACertificate(dir.filePath(QStringLiteral("empty.pem")));
        QVERIFY(notACertificate.open(QIODevice::WriteOnly));
        notACertificate.write("no certificate here\n");
        notACertificate.close();
        // The file exists and can be read but adds no authority, so this client must refuse the
        // server just as one made without the variable does.
        qputenv("SSL_CERT_FILE", QFile::encodeName(notACertificate.fileName()));
        Api noExtra(server.url());
        QVERIFY(!attempt(noExtra.post(QStringLiteral("pos-sync/bootstrap"))).ok);

        qunsetenv("SSL_CERT_FILE");
        Api untrusting(server.url());
        QVERIFY(!attempt(untrusting.post(QStringLiteral("pos-sync/bootstrap"))).ok);
        // Only the trusting client's post arrived; the other two were refused before a request was
        // sent.
        QCOMPARE(server.count(apiPath("pos-sync/bootstrap")), 1);
    }

    // Where no connection can be made at all, https is offline as ever.
    void closedHttpsPortIsOffline() {
        int port;
        {
            FakeServer gone;
            port = gone.port();
        }
        // The connection is refused before TLS begins, so there is no certificate to judge and the
        // certificate message must not appear.
        Api api(QStringLiteral("https://127.0.0.1:%1").arg(port));
        const Outcome o = attempt(api.post(QStringLiteral("pos-sync/bootstrap")));
        QCOMPARE(o.message, QStringLiteral("No connection to Corvane."));
        QVERIFY(o.offline);
    }

    // What a screen shows for a failure: the server's message, an exception's own text, and a
    // fixed sentence for a throw that is no exception.
    void failureTextOfEachKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("server") << 0 << QStringLiteral("Não há stock (GH₵1,234.50).");
        QTest::newRow("exception") << 1 << QStringLiteral("disk I/O error");
        QTest::newRow("not an exception") << 2 << QStringLiteral("Something went wrong.");
    }
    void failureTextOfEachKind() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        // The failure is held as an exception_ptr, which can carry a value of any type. That is
        // what lets the last row pass a plain int, for which no text can be read and the fixed
        // sentence is expected.
        std::exception_ptr failure;
        if (kind == 0)
            failure = std::make_exception_ptr(ApiError(text, true));
        else if (kind == 1)
            failure = std::make_exception_ptr(std::runtime_error(text.toStdString()));
        else
            failure = std::make_exception_ptr(42);
        QCOMPARE(failureText(failure), text);
    }

    // A failure let go on purpose leaves one warning naming the step and the failure.
    void failureLetGoIsLoggedOnce() {
        // A Qt message handler is a plain function pointer, so the lambda below cannot capture the
        // list and reaches it through this static pointer instead.
        static QStringList* sink = nullptr;
        QStringList messages;
        sink = &messages;
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
                if (type == QtWarningMsg)
                    sink->append(m);
            });
        // Declared after the list, so it is destroyed first: the old handler is back before the
        // list goes away, even when a check returns early.
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        try {
            throw std::runtime_error("database is locked");
        } catch (...) {
            // Called inside the handler because the text comes from the exception being handled at
            // that moment. The call after the block has none, and gets the "no failure being
            // handled" wording instead.
            logLetGo("counting the waiting sales");
        }
        logLetGo("nothing at all");
        // Comparing the whole list checks the count as well as the text: two calls must leave
        // exactly two warnings.
        QCOMPARE(messages,
                 (QStringList{QStringLiteral("counting the waiting sales failed, carrying on: "
                                             "database is locked"),
                              QStringLiteral("nothing at all failed, carrying on: no failure "
                                             "being handled")}));
    }
};

// Runs the tests under a QCoreApplication, which gives the network code its event loop without
// needing a display. The .moc file is included because the Q_OBJECT class is declared in a source
// file.
QTEST_GUILESS_MAIN(TestApi)
#include "test_api.moc"
