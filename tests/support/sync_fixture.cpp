/*
 * Puts the process-wide session and database into a known state for a test and scripts what the
 * fake server answers. The channel handlers and load() share the secrets map, so a token placed
 * there is what a later "read" on the store channel returns. The JSON builders supply the bodies
 * that scriptEmptySync() registers.
 */
#include "support/sync_fixture.h"

namespace support {

Json page(const char* listName, Json items, Json nextAfter, Json serverTime) {
    Json p = Json::object();
    p[listName] = std::move(items);
    // Written even when null, while a null serverTime leaves its key out altogether.
    p["next_after"] = std::move(nextAfter);
    if (!serverTime.is_null()) p["server_time"] = std::move(serverTime);
    return p;
}

Json bootstrapFor(const std::string& branch) {
    Json boot = Json::object();
    boot["company"] = Json::object({{"name", "Kofi Stores"}});
    boot["warehouse"] = Json::object({{"xid", branch}, {"name", "Branch " + branch}});
    boot["warehouses"] = Json::array({Json::object({{"xid", "w1"}, {"name", "Branch w1"}}),
                                      Json::object({{"xid", "w2"}, {"name", "Branch w2"}})});
    boot["categories"] = Json::array({Json::object({{"xid", "c1"}, {"name", "Drinks"}})});
    boot["units"] = Json::array({Json::object({{"xid", "u1"}, {"short_name", "pc"}})});
    boot["staff"] = Json::array();
    return boot;
}

Json product(const std::string& xid, double stock, const char* type) {
    Json p = Json::object();
    p["xid"] = xid;
    p["name"] = "Product " + xid;
    p["item_code"] = "code-" + xid;
    p["product_type"] = type;
    p["x_category_id"] = "c1";
    p["x_unit_id"] = "u1";
    p["sales_price"] = 10.5;
    p["stock"] = stock;
    return p;
}

// The handlers capture this and look at the members on each call, so a test can change secrets,
// verificationAvailable or userConfirms at any time after construction.
SyncFixture::SyncFixture() : store(messenger, channels::kSecureStore), verify(messenger, channels::kUserVerification) {
    store.on("read", [this](const Json& a) -> Json {
        auto it = secrets.find(a["key"].get<std::string>());
        // An unknown key is answered with null, which differs from a stored empty text.
        return it == secrets.end() ? Json() : Json(it->second);
    });
    store.on("write", [this](const Json& a) {
        secrets[a["key"].get<std::string>()] = a["value"].get<std::string>();
        return Json();
    });
    store.on("delete", [this](const Json& a) {
        secrets.erase(a["key"].get<std::string>());
        return Json();
    });
    verify.on("isAvailable", [this](const Json&) { return Json(verificationAvailable); });
    verify.on("authenticate", [this](const Json&) { return Json(userConfirms); });
}

void SyncFixture::load(std::optional<std::string> branch, std::optional<QString> serverUrl,
                       Json user, Json boot) {
    Session::I().resetForTesting();
    // The database is closed before folder is replaced, because that assignment deletes the
    // previous temporary folder with the files in it.
    LocalDb::closeForTesting();
    folder = std::make_unique<QTemporaryDir>();
    paths::setAppSupportDir(folder->path());
    Session::I().setPlatform(&messenger);
    LocalDb::open();
    // Server, user and boot must be stored before Session::load() runs below. The default null
    // user and boot are no objects, so nothing is written for them.
    LocalDb::set(QStringLiteral("server"), serverUrl.value_or(server.url()));
    if (user.is_object()) LocalDb::setJson(QStringLiteral("user"), user);
    if (boot.is_object()) LocalDb::setJson(QStringLiteral("boot"), boot);
    run(Session::I().load());
    // Signed in by hand, so that no cycle starts before the test's own.
    if (branch) {
        // The load is already over, so the token and branch go both to where they are stored and
        // straight to the live Api object.
        secrets[Session::kTokenKey] = "tok-1";
        LocalDb::set(QStringLiteral("warehouse"), QString::fromStdString(*branch));
        Session::I().api().setToken(QStringLiteral("tok-1"));
        Session::I().api().setWarehouse(QString::fromStdString(*branch));
    }
    Session::Timings fast;
    fast.invoiceWaitMs = 2000;
    fast.invoicePollMs = 20;
    Session::I().setTimings(fast);
    Api::Timeouts t;
    t.postMs = 5000;
    t.pingMs = 2000;
    Session::I().api().setTimeouts(t);
}

void SyncFixture::scriptEmptySync(const std::string& branch) {
    // The branch only shapes the bootstrap answer; the other replies are the same for every
    // branch.
    server.on(apiPath("pos-sync/bootstrap"), HttpReply::data(bootstrapFor(branch)));
    server.on(apiPath("pos-sync/catalog"), HttpReply::data(page("products", Json::array())));
    server.on(apiPath("pos-sync/customers"), HttpReply::data(page("customers", Json::array())));
    server.on(apiPath("pos-sync/register"), HttpReply::data(Json::object()));
    server.on(apiPath("auth/logout"), HttpReply::data(Json::object()));
    server.on(apiPath("pos-sync/sales"), HttpReply::data(Json::object({{"results", Json::array()}})));
}

}  // namespace support
