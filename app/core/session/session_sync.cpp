// The sync cycle, the catalogue and customer downloads and the sales outbox.
//
// Every wait on the server is followed by a fence check: a sign-out or an account deletion
// moves the account generation on, a branch switch the branch generation, and work that
// started before either stops there instead of writing pages, bootstrap data or cursors of the
// old account or branch into the new state. No cycle starts while a switch, a sign-out or an
// account deletion runs.
#include "core/failures.h"
#include "core/session/session.h"

#include "core/clock.h"
#include "core/json_members.h"
#include "core/net/page_reader.h"
#include "core/pending_resume.h"
#include "core/store/db.h"
#include "core/store/db_reader.h"
#include "core/store/db_recovery.h"
#include "core/store/outbox.h"
#include "core/store/sale_journal.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

using Json = Session::Json;

constexpr int kUploadBatch = 50;

// A download page or an upload reply of the wrong shape: fails the cycle, not as a server
// error.
[[noreturn]] void badReply(const std::string& what) {
    throw std::runtime_error("The server sent " + what + ".");
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

using json_members::memberOrNull;
using json_members::textMember;

// Ids are compared as texts; an id the server sends as a number matches its decimal text.
std::string idText(const Json& v) {
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_null())
        return std::string();
    return v.dump();
}

using Lookup = std::unordered_map<std::string, Json>;

// xid -> the value under field, from a bootstrap list (categories or units).
Lookup lookupOf(const Json& boot, const char* list, const char* field) {
    Lookup out;
    const Json& items = memberOrNull(boot, list);
    if (!items.is_array())
        return out;
    for (const Json& item : items) {
        if (!item.is_object())
            continue;
        const Json& xid = memberOrNull(item, "xid");
        if (xid.is_null())
            continue;
        out.emplace(idText(xid), memberOrNull(item, field));
    }
    return out;
}

const Json& listOf(const Json& page, const char* key) {
    const Json& list = memberOrNull(page, key);
    if (!list.is_array())
        badReply(std::string("a page without its ") + key + " list");
    return list;
}

// A page as a worker thread read it: the page (the data object, or the whole reply) without
// its list, the values of the list's rows one after another, or what was wrong with the reply.
struct ReadPage {
    Json page;
    std::vector<db::Value> values;
    std::size_t rows = 0;
    std::exception_ptr failure;
};

using RowValues = std::function<void(std::vector<db::Value>&, const PageItem&)>;

// Reads a page reply as Api::post would and turns each row into its values. Runs on a worker
// thread: row must only read what nobody changes meanwhile.
std::shared_ptr<ReadPage> readPage(Api::RawReply raw, std::string list, RowValues row,
                                   jsonread::Limits limits) {
    auto read = std::make_shared<ReadPage>();
    try {
        auto take = [&read, &row](PageReader::Element item) {
            row(read->values, PageItem{item});
            ++read->rows;
        };
        PageReader reader(list, take, limits);
        const jsonread::Status status =
            reader.read(raw.body.constData(), raw.body.constData() + raw.body.size());
        // A page that is not JSON at all did not come from the server.
        if (status == jsonread::Status::OverLimit ||
            (status == jsonread::Status::NotJson && !raw.body.trimmed().isEmpty()))
            throw Api::unreadableReply(raw.status);
        // A reply that is not an object reads as an empty one, which has no list and fails
        // below, dropping any rows read before the fault.
        Json envelope = Json::object();
        if (status == jsonread::Status::Ok && reader.envelope().is_object())
            envelope = reader.takeEnvelope();
        Api::checkEnvelope(envelope, raw.status);
        read->page = Api::resultOf(std::move(envelope));
        if (!reader.streamed())
            listOf(read->page, list.c_str());
    } catch (...) {
        read->values.clear();
        read->rows = 0;
        read->failure = std::current_exception();
    }
    return read;
}

// The page cursor: text, or nothing (missing, null or empty) on the last page. Any other value
// is a page of the wrong shape; taking it for the last page would store the cursor and never
// fetch the pages after it.
std::optional<QString> nextAfter(const Json& page) {
    const Json& after = memberOrNull(page, "next_after");
    if (after.is_null())
        return std::nullopt;
    if (!after.is_string())
        badReply("a next_after that is not text");
    QString text = QString::fromStdString(after.get<std::string>());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

constexpr const char* kInsertProduct =
    "INSERT OR REPLACE INTO products (xid, name, item_code, image_url, product_type, category, "
    "unit, unit_xid, tax, tax_rate, tax_type, price, wholesale_price, wholesale_qty, stock, "
    "track_serial, updated_at, low_alert, parent_xid, expiry_date, expired_qty) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

using Element = PageReader::Element;
using ElementType = simdjson::dom::element_type;

// The members of one row that its mapping reads, found in one pass over the element: each
// name is matched once (a repeated name overwrites, as in a parsed document). An element that
// is not an object has none of them.
template <std::size_t N>
class RowFields {
public:
    using Names = std::array<std::string_view, N>;

    RowFields(const Names& names, const Element& item) {
        if (!item.is_object())
            return;
        std::size_t guess = 0;  // rows usually list their members in one order
        const simdjson::dom::object object = item.get_object().value_unsafe();
        for (const simdjson::dom::key_value_pair field : object) {
            std::size_t at =
                guess < N && names[guess] == field.key ? guess : indexOf(names, field.key);
            if (at == N)
                continue;
            m_values[at] = field.value;
            m_present[at] = true;
            guess = at + 1;
        }
    }
    // Null when the member is missing.
    bool has(std::size_t i) const { return m_present[i] && !m_values[i].is_null(); }
    Element operator[](std::size_t i) const { return m_values[i]; }

private:
    static std::size_t indexOf(const Names& names, std::string_view key) {
        for (std::size_t i = 0; i < N; ++i)
            if (names[i] == key)
                return i;
        return N;
    }
    std::array<Element, N> m_values{};
    std::array<bool, N> m_present{};
};

// A member as the column value a parsed document gives it (db::Value of Json): text, a
// number, 0 or 1, or an array's or object's JSON text.
template <std::size_t N>
db::Value columnOf(const RowFields<N>& row, std::size_t i) {
    if (!row.has(i))
        return db::Value();
    const Element v = row[i];
    switch (v.type()) {
        case ElementType::STRING:
            return db::Value(std::string(v.get_string().value_unsafe()));
        case ElementType::INT64:
            return db::Value(static_cast<long long>(v.get_int64().value_unsafe()));
        case ElementType::UINT64:
            return db::Value(static_cast<long long>(v.get_uint64().value_unsafe()));
        case ElementType::DOUBLE:
            return db::Value(v.get_double().value_unsafe());
        case ElementType::BOOL:
            return db::Value(v.get_bool().value_unsafe());
        case ElementType::NULL_VALUE:
            return db::Value();
        case ElementType::ARRAY:
        case ElementType::OBJECT:
            break;
    }
    return db::Value(jsonread::build(v));
}

bool isNumber(const Element& v) {
    const ElementType t = v.type();
    return t == ElementType::INT64 || t == ElementType::UINT64 || t == ElementType::DOUBLE;
}

double numberValue(const Element& v) {
    switch (v.type()) {
        case ElementType::INT64:
            return double(v.get_int64().value_unsafe());
        case ElementType::UINT64:
            return double(v.get_uint64().value_unsafe());
        default:
            return v.get_double().value_unsafe();
    }
}

// A member read as a number: a JSON number, or missing (null counts as missing). Anything
// else is a reply of the wrong shape.
template <std::size_t N>
std::optional<double> numberOf(const RowFields<N>& row, std::size_t i, const char* name) {
    if (!row.has(i))
        return std::nullopt;
    if (!isNumber(row[i]))
        badReply(std::string("a ") + name + " that is not a number");
    return numberValue(row[i]);
}

// A member turned into text and read as a decimal number: 12 and "12" both give 12; missing,
// empty or not a number gives nothing.
template <std::size_t N>
std::optional<double> decimalOf(const RowFields<N>& row, std::size_t i) {
    if (!row.has(i))
        return std::nullopt;
    const Element v = row[i];
    if (isNumber(v))
        return numberValue(v);
    if (!v.is_string())
        return std::nullopt;
    const std::string_view text = v.get_string().value_unsafe();
    bool ok = false;
    const double d = QString::fromUtf8(text.data(), qsizetype(text.size())).toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

template <std::size_t N>
int flagOf(const RowFields<N>& row, std::size_t i) {
    return row.has(i) && row[i].is_bool() && row[i].get_bool().value_unsafe() ? 1 : 0;
}

// The text an id is looked up by (idText of the parsed value).
std::string idTextOf(const Element& v) {
    if (v.is_string())
        return std::string(v.get_string().value_unsafe());
    return jsonread::build(v).dump();
}

// Appends a row's values, in the order of its statement's parameters.
template <typename... A>
void appendRow(std::vector<db::Value>& out, const A&... values) {
    (out.emplace_back(values), ...);
}

enum ProductField : std::size_t {
    kXid,
    kName,
    kItemCode,
    kImageUrl,
    kProductType,
    kCategoryId,
    kUnitId,
    kTaxId,
    kTaxRate,
    kTaxType,
    kSalesPrice,
    kWholesalePrice,
    kWholesaleQuantity,
    kStock,
    kTrackSerial,
    kUpdatedAt,
    kLowStockAlert,
    kParentXid,
    kExpiryDate,
    kExpiredQty,
    kProductFields
};
constexpr RowFields<kProductFields>::Names kProductNames = {"xid",
                                                            "name",
                                                            "item_code",
                                                            "image_url",
                                                            "product_type",
                                                            "x_category_id",
                                                            "x_unit_id",
                                                            "x_tax_id",
                                                            "tax_rate",
                                                            "tax_type",
                                                            "sales_price",
                                                            "wholesale_price",
                                                            "wholesale_quantity",
                                                            "stock",
                                                            "track_serial",
                                                            "updated_at",
                                                            "low_stock_alert",
                                                            "parent_xid",
                                                            "expiry_date",
                                                            "expired_qty"};

void productRow(std::vector<db::Value>& out, const Element& item, const Lookup& categories,
                const Lookup& units) {
    const RowFields<kProductFields> p(kProductNames, item);
    db::Value category;  // nothing when no category matches
    if (p.has(kCategoryId)) {
        auto it = categories.find(idTextOf(p[kCategoryId]));
        if (it != categories.end())
            category = db::Value(it->second);
    }
    db::Value unit("");
    if (p.has(kUnitId)) {
        auto it = units.find(idTextOf(p[kUnitId]));
        if (it != units.end())
            unit = db::Value(it->second);
    }
    appendRow(out, columnOf(p, kXid), columnOf(p, kName), columnOf(p, kItemCode),
              columnOf(p, kImageUrl), columnOf(p, kProductType), category, unit,
              columnOf(p, kUnitId), columnOf(p, kTaxId),
              numberOf(p, kTaxRate, "tax_rate").value_or(0.0), columnOf(p, kTaxType),
              numberOf(p, kSalesPrice, "sales_price").value_or(0.0),
              numberOf(p, kWholesalePrice, "wholesale_price"), decimalOf(p, kWholesaleQuantity),
              numberOf(p, kStock, "stock").value_or(0.0), flagOf(p, kTrackSerial),
              columnOf(p, kUpdatedAt), decimalOf(p, kLowStockAlert), columnOf(p, kParentXid),
              columnOf(p, kExpiryDate), numberOf(p, kExpiredQty, "expired_qty").value_or(0.0));
}

constexpr const char* kInsertCustomer =
    "INSERT OR REPLACE INTO customers (xid, name, phone, walk_in, credit_limit, due) "
    "VALUES (?, ?, ?, ?, ?, ?)";

enum CustomerField : std::size_t {
    kCXid,
    kCName,
    kCPhone,
    kWalkIn,
    kCreditLimit,
    kDue,
    kCustomerFields
};
constexpr RowFields<kCustomerFields>::Names kCustomerNames = {
    "xid", "name", "phone", "walk_in", "credit_limit", "due_amount"};

void customerRow(std::vector<db::Value>& out, const Element& item) {
    const RowFields<kCustomerFields> c(kCustomerNames, item);
    appendRow(out, columnOf(c, kCXid), columnOf(c, kCName), columnOf(c, kCPhone),
              flagOf(c, kWalkIn), numberOf(c, kCreditLimit, "credit_limit").value_or(0.0),
              numberOf(c, kDue, "due_amount").value_or(0.0));
}

// Deletes every product whose xid is not in kept, while current() answers true. The stale
// ones (usually none or a few) are found here and removed by set-based statements, a slice of
// them per transaction; their ids are bound as one JSON array that SQLite unpacks itself, so
// no id is ever part of the SQL text and there is no limit on their number. Answers false
// when current() stopped it.
bool deleteProductsNotIn(db::Database& d, const std::vector<std::string>& kept,
                         const std::function<bool()>& current) {
    constexpr std::size_t kPerSlice = 500;
    const std::unordered_set<std::string_view> keep(kept.begin(), kept.end());
    std::vector<std::string> stale;
    {
        db::Statement all = d.prepare("SELECT xid FROM products");
        while (all.step()) {
            const std::string_view xid = all.utf8(0);
            if (!keep.count(xid))
                stale.emplace_back(xid);
        }
    }
    for (std::size_t from = 0; from < stale.size(); from += kPerSlice) {
        Json ids = Json::array();
        for (std::size_t i = from; i < std::min(stale.size(), from + kPerSlice); ++i)
            ids.push_back(stale[i]);
        db::Transaction tx(d);
        if (!current())
            return false;
        db::Statement remove =
            d.prepare("DELETE FROM products WHERE xid IN (SELECT value FROM json_each(?))");
        remove.bindAll(ids.dump(-1, ' ', false, Json::error_handler_t::replace)).exec();
        tx.commit();
    }
    return true;
}

// The mirror's pages are committed without waiting for the disk: in write-ahead-log mode a
// power cut can only lose the newest commits, in order, never damage the file, and the
// download cursor is written after the pages, so a lost page always comes with a lost cursor
// and is fetched again. Only the page's own commit is relaxed; every other write (the
// outbox above all) stays fully synced.
class RelaxedSync {
public:
    explicit RelaxedSync(db::Database& d) : m_db(d) { m_db.exec("PRAGMA synchronous = NORMAL"); }
    ~RelaxedSync() {
        try {
            m_db.exec("PRAGMA synchronous = FULL");
        } catch (...) {
            logLetGo("restoring full syncs of the local file");
        }
    }
    RelaxedSync(const RelaxedSync&) = delete;
    RelaxedSync& operator=(const RelaxedSync&) = delete;

private:
    db::Database& m_db;
};

// A page's rows go in slices, each a transaction and a worker job of its own: a slice ends
// after kSliceTime or kSliceRows, or at once when one of the till's own writes asks for the
// file, which then waits for a few rows at most; reads asked for meanwhile answer between the
// slices.
constexpr std::chrono::milliseconds kSliceTime{4};
constexpr std::size_t kSliceRows = 2048;
constexpr std::size_t kSliceMinRows = 32;

// Stores a page's rows on the worker, then hands its other members to onPage. Stores nothing
// more and answers false once the stamp has moved from expected by the time a slice holds the
// file: the wipe of a sign-out or branch switch, which moves it first, removes what slices
// before it stored, and no slice after it stores anything. A page cut short (a power cut, a
// bad row) leaves its cursor where it was: it is fetched and stored again whole.
QCoro::Task<bool> storePage(std::shared_ptr<const ReadPage> read, std::string insert,
                            std::function<void(const Json&)> onPage,
                            std::shared_ptr<const std::atomic<quint64>> stamp, quint64 expected) {
    std::size_t from = 0;
    do {
        auto job = [read, insert, stamp, expected,
                    from](db::Database& d) -> std::optional<std::size_t> {
            const RelaxedSync relaxed(d);
            db::Transaction tx(d);
            if (stamp->load() != expected)
                return std::nullopt;
            db::Statement statement = d.prepare(insert.c_str());
            const std::size_t width = read->rows ? read->values.size() / read->rows : 0;
            const auto until = std::chrono::steady_clock::now() + kSliceTime;
            std::size_t r = from;
            while (r < read->rows) {
                for (std::size_t c = 0; c < width; ++c)
                    statement.bindView(int(c + 1), read->values[r * width + c]);
                statement.exec();
                ++r;
                // At least a few rows per slice, so that a till that writes all the
                // time still lets the page go on.
                if ((db::firstWriterWaiting() && r - from >= kSliceMinRows) ||
                    r - from >= kSliceRows ||
                    ((r & 15) == 0 && std::chrono::steady_clock::now() >= until))
                    break;
            }
            tx.commit();
            d.checkpointPassive();
            return r;
        };
        // Named, not a temporary of the co_await expression: GCC 12 destroys such
        // temporaries twice.
        QCoro::Task<std::optional<std::size_t>> writing = db::write(std::move(job));
        const std::optional<std::size_t> reached = co_await std::move(writing);
        if (!reached)
            co_return false;
        from = *reached;
    } while (from < read->rows);
    if (onPage)
        onPage(read->page);
    co_return true;
}

// Deletes, on the worker, every product whose xid is not in kept, a slice of them at a time;
// nothing once the stamp has moved from expected.
QCoro::Task<bool> removeProductsNotIn(std::vector<std::string> kept,
                                      std::shared_ptr<const std::atomic<quint64>> stamp,
                                      quint64 expected) {
    auto job = [kept = std::move(kept), stamp = std::move(stamp), expected](db::Database& d) {
        return deleteProductsNotIn(d, kept,
                                   [&stamp, expected] { return stamp->load() == expected; });
    };
    QCoro::Task<bool> writing = db::write(std::move(job));
    co_return co_await std::move(writing);
}

// Writes a key-value entry on the worker (nothing deletes it), fully synced, behind the pages
// asked for before it; as storePage, nothing once the stamp has moved from expected.
QCoro::Task<bool> storeEntry(QString key, std::optional<QString> value,
                             std::shared_ptr<const std::atomic<quint64>> stamp, quint64 expected) {
    auto job = [key = std::move(key), value = std::move(value), stamp = std::move(stamp),
                expected](db::Database& d) {
        db::Transaction tx(d);
        if (stamp->load() != expected)
            return false;
        if (value)
            d.execute("INSERT OR REPLACE INTO kv (k, v) VALUES (?, ?)", {key, *value});
        else
            d.execute("DELETE FROM kv WHERE k = ?", {key});
        tx.commit();
        return true;
    };
    QCoro::Task<bool> writing = db::write(std::move(job));
    co_return co_await std::move(writing);
}

QCoro::Task<void> uploadQuietly(Session* session) {
    try {
        co_await session->uploadSales();
    } catch (...) {
        // The next cycle uploads what is still waiting.
        logLetGo("uploading sales in the background");
    }
}

QCoro::Task<void> syncQuietly(Session* session) {
    try {
        co_await session->sync();
    } catch (...) {
        logLetGo("syncing in the background");
    }
}

QString isoNow() {
    // Qt keeps milliseconds only, so the microsecond digits are always zero and left out.
    return Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

}  // namespace

// ---- The cycle ----

void Session::start() {
    stopTimer();
    m_timer = new QTimer(this);
    m_timer->setInterval(m_timings.syncPeriodMs);
    connect(m_timer, &QTimer::timeout, this, [this] { startSync(); });
    m_timer->start();
    startSync();
}

void Session::startSync() {
    syncQuietly(this);
}

QCoro::Task<void> Session::sync() {
    if (m_syncing || *m_cycleHolds > 0 || !signedIn())
        co_return;
    const Fence fence = this->fence();
    m_syncing = true;
    notify();

    enum class Outcome { Done, Offline, ServerError, OtherError, Superseded };
    Outcome outcome = Outcome::Done;
    QString message;
    bool expired = false;
    try {
        co_await uploadSales();
        ensureCurrent(fence);
        co_await fullSync(false);
        ensureCurrent(fence);
    } catch (const Superseded&) {
        outcome = Outcome::Superseded;
    } catch (const ApiError& e) {
        outcome = e.offline() ? Outcome::Offline : Outcome::ServerError;
        message = e.message();
        expired = e.expired();
    } catch (const std::exception& e) {
        outcome = Outcome::OtherError;
        message = QString::fromUtf8(e.what());
    } catch (...) {
        outcome = Outcome::OtherError;
        message = QStringLiteral("The sync failed.");
    }

    if (outcome == Outcome::Offline) {
        const bool answers = co_await api().ping();
        if (isCurrent(fence)) {
            m_online = answers;
            m_slow = answers;
            m_lastError = std::nullopt;
        }
    }
    // A cycle of an account or branch that has since been left records nothing; the switch or
    // sign-out that moved on owns the syncing mark now.
    if (!isCurrent(fence))
        co_return;

    switch (outcome) {
        case Outcome::Done:
            m_online = true;
            m_slow = false;
            m_expired = false;
            m_lastError = std::nullopt;
            m_lastSync = Clock::now();
            break;
        case Outcome::ServerError:
            m_online = true;
            m_slow = false;
            m_lastError = message;
            if (expired)
                m_expired = true;
            break;
        case Outcome::OtherError:
            m_lastError = message;
            break;
        case Outcome::Offline:
        case Outcome::Superseded:
            break;
    }
    m_syncing = false;
    try {
        countWaiting();
    } catch (...) {
        logLetGo("counting the waiting sales");
    }
    notify();
}

// ---- Downloads ----

QCoro::Task<void> Session::fullSync(bool reset) {
    LocalDb::open();
    const Fence fence = this->fence();
    Api& client = api();

    const QString bootstrapPath = QStringLiteral("pos-sync/bootstrap");
    Json boot = co_await client.post(bootstrapPath, Json::object());
    ensureCurrent(fence);
    m_boot = boot;
    QCoro::Task<bool> saving =
        storeEntry(QStringLiteral("boot"), QString::fromStdString(m_boot.dump()), m_fenceStamp,
                   m_fenceStamp->load());
    if (!co_await std::move(saving))
        throw Superseded();
    ensureCurrent(fence);

    // Shared with the worker threads that read the pages, which may outlive this download
    // when it stops early.
    const auto categories = std::make_shared<const Lookup>(lookupOf(boot, "categories", "name"));
    const auto units = std::make_shared<const Lookup>(lookupOf(boot, "units", "short_name"));

    // Catalogue. The full id list of a reset page names every product that stays; the last
    // one seen wins.
    std::vector<std::string> kept;
    PagedList catalogue;
    catalogue.path = QStringLiteral("pos-sync/catalog");
    catalogue.sinceKey = QStringLiteral("catalog_since");
    catalogue.list = "products";
    catalogue.insert = kInsertProduct;
    catalogue.row = [categories, units](std::vector<db::Value>& out, const PageItem& p) {
        productRow(out, p.value, *categories, *units);
    };
    catalogue.onPage = [&kept](const Json& page) {
        if (const Json& all = memberOrNull(page, "all_xids"); all.is_array()) {
            kept.clear();
            kept.reserve(all.size());
            for (const Json& xid : all)
                if (!xid.is_null())
                    kept.push_back(idText(xid));
        }
    };
    co_await downloadPages(fence, reset, std::move(catalogue));
    if (!kept.empty()) {
        QCoro::Task<bool> removing =
            removeProductsNotIn(std::move(kept), m_fenceStamp, m_fenceStamp->load());
        if (!co_await std::move(removing))
            throw Superseded();
        ensureCurrent(fence);
    }

    // Customers: never deleted by the download.
    PagedList customers;
    customers.path = QStringLiteral("pos-sync/customers");
    customers.sinceKey = QStringLiteral("customers_since");
    customers.list = "customers";
    customers.insert = kInsertCustomer;
    customers.row = [](std::vector<db::Value>& out, const PageItem& c) {
        customerRow(out, c.value);
    };
    co_await downloadPages(fence, reset, std::move(customers));
}

QCoro::Task<void> Session::downloadPages(Fence fence, bool reset, PagedList paged) {
    Api& client = api();
    const std::optional<QString> since = reset ? std::nullopt : LocalDb::get(paged.sinceKey);
    auto request = [&since](const std::optional<QString>& after) {
        Json body = Json::object();
        if (since)
            body["since"] = utf8(*since);
        if (after)
            body["after"] = utf8(*after);
        return body;
    };
    // The page is stored on the worker; one that lost to a sign-out or switch stores nothing.
    auto store = [this, &paged](std::shared_ptr<const ReadPage> read) {
        return storePage(std::move(read), paged.insert, paged.onPage, m_fenceStamp,
                         m_fenceStamp->load());
    };

    const Json firstBody = request(std::nullopt);
    Api::RawReply raw = co_await client.postRaw(paged.path, firstBody);
    ensureCurrent(fence);
    QFuture<std::shared_ptr<ReadPage>> reading = QtConcurrent::run(
        readPage, std::move(raw), paged.list, paged.row, client.replyLimits().json);
    while (true) {
        const std::shared_ptr<ReadPage> read = co_await reading;
        ensureCurrent(fence);
        if (read->failure)
            std::rethrow_exception(read->failure);
        const std::optional<QString> after = nextAfter(read->page);
        if (!after) {
            QCoro::Task<bool> storing = store(read);
            if (!co_await std::move(storing))
                throw Superseded();
            ensureCurrent(fence);
            QCoro::Task<bool> saving =
                storeEntry(paged.sinceKey, textMember(read->page, "server_time"), m_fenceStamp,
                           m_fenceStamp->load());
            if (!co_await std::move(saving))
                throw Superseded();
            co_return;
        }
        // The next page is fetched first and read on a worker thread while this one is
        // stored. When it cannot be fetched this one is still stored, as it would be page by
        // page; the cursor stays, so the next cycle fetches from where it says.
        std::exception_ptr fetchFailure;
        const Json nextBody = request(after);
        try {
            raw = co_await client.postRaw(paged.path, nextBody);
        } catch (...) {
            fetchFailure = std::current_exception();
        }
        ensureCurrent(fence);
        if (fetchFailure) {
            QCoro::Task<bool> storing = store(read);
            if (!co_await std::move(storing))
                throw Superseded();
            std::rethrow_exception(fetchFailure);
        }
        reading = QtConcurrent::run(readPage, std::move(raw), paged.list, paged.row,
                                    client.replyLimits().json);
        QCoro::Task<bool> storing = store(read);
        if (!co_await std::move(storing))
            throw Superseded();
        ensureCurrent(fence);
    }
}

// ---- Outbox ----

void Session::countWaiting() {
    m_waiting = outbox::notDone(LocalDb::open());
}

QCoro::Task<void> Session::uploadSales() {
    // One upload at a time: a later one selects its rows only once the earlier has recorded
    // its results, so no sale is ever part of two uploads at once.
    AsyncLock::Held held = co_await m_uploadLock.acquire();

    const std::vector<Json> rows = outbox::uploadBatch(LocalDb::open(), kUploadBatch);
    if (rows.empty())
        co_return;

    Json sales = Json::array();
    for (const Json& row : rows) {
        const std::string text =
            row.value("body", Json()).is_string() ? row["body"].get<std::string>() : std::string();
        Json sale = Json::parse(text, nullptr, false);
        sales.push_back(sale.is_discarded() ? Json() : std::move(sale));
    }
    Json body = Json::object();
    body["sales"] = std::move(sales);
    const QString path = QStringLiteral("pos-sync/sales");
    Json reply = co_await api().post(path, body);

    // The results are recorded even when the till was signed out or switched meanwhile: they
    // say which of this device's sales the server now holds, and forgetting that would send
    // them again.
    const Json& results = memberOrNull(reply, "results");
    if (!results.is_array())
        badReply("an upload reply without results");
    outbox::markUploaded(LocalDb::open(), results);
    countWaiting();
}

QCoro::Task<void> Session::queueSale(QString offlineId, Json saleRecord, Json receiptRecord,
                                     double total) {
    const QString created = isoNow();
    const std::string body = saleRecord.dump();
    const std::string receipt = receiptRecord.dump();
    // The sale is on the disk in the journal before the database is asked: a file that turns
    // out damaged now cannot lose it (it goes into the recovered file).
    Json entry = Json::object();
    entry["uid"] = offlineId.toStdString();
    entry["created_at"] = created.toStdString();
    entry["body"] = body;
    entry["total"] = total;
    entry["receipt"] = receipt;
    const QString journal = SaleJournal::pathFor(LocalDb::filePath());
    const bool journaled = SaleJournal::append(journal, entry);
    try {
        // The row and the stock change land together or not at all.
        outbox::queue(LocalDb::open(), {offlineId, created, body, total, receipt}, saleRecord);
    } catch (const db::Error& e) {
        // Damaged (or closed for its recovery): the journal holds the sale, and the recovery
        // puts it into the new file. Anything else is a sale not stored.
        if (!journaled || !(db::isDamage(e) || m_recovering || m_damaged))
            throw;
        m_journalHeld = true;
        ++m_waiting;
        notify();
        co_return;
    }
    if (!m_journalHeld)
        SaleJournal::clear(journal);
    countWaiting();
    notify();
    uploadQuietly(this);
    co_return;
}

QCoro::Task<std::optional<QString>> Session::waitForInvoice(QString offlineId) {
    // Ends on its own by the invoice wait's limit.
    const PendingResume waiting;
    if (!m_online)
        co_return std::nullopt;
    const QDateTime deadline = Clock::now().addMSecs(m_timings.invoiceWaitMs);
    try {
        while (Clock::now() < deadline) {
            const std::optional<Json> row = outbox::uploadState(LocalDb::open(), offlineId);
            if (!row)
                co_return std::nullopt;
            const std::optional<QString> status = textMember(*row, "status");
            if (status == QLatin1String("error"))
                co_return std::nullopt;
            if (status == QLatin1String("done")) {
                const Json& invoice = memberOrNull(*row, "invoice");
                if (invoice.is_null())
                    co_return std::nullopt;
                co_return invoice.is_string() ? QString::fromStdString(invoice.get<std::string>())
                                              : QString::fromStdString(invoice.dump());
            }
            co_await QCoro::sleepFor(std::chrono::milliseconds(m_timings.invoicePollMs));
        }
    } catch (...) {
        // The sale is queued either way; the receipt just goes without its number.
        logLetGo("waiting for the sale's invoice number");
    }
    co_return std::nullopt;
}

// ---- Branch switch ----

QCoro::Task<void> Session::emptyMirrors(std::vector<db::Mirror> tables) {
    // The download cursors first: rows left by a delete that failed part way are replaced by
    // the next download, which is then whole.
    {
        db::Database& d = LocalDb::open();
        db::Transaction tx(d);
        LocalDb::set(QStringLiteral("catalog_since"), std::nullopt);
        LocalDb::set(QStringLiteral("customers_since"), std::nullopt);
        tx.commit();
    }
    // The large tables on the worker: set aside at once, then removed behind the till's writes.
    QCoro::Task<void> emptying = db::emptyInSlices(std::move(tables));
    co_await std::move(emptying);
}

QCoro::Task<void> Session::clearBranchData() {
    std::vector<db::Mirror> tables;
    tables.push_back(db::Mirror::Products);
    QCoro::Task<void> emptying = emptyMirrors(std::move(tables));
    co_await std::move(emptying);
}

QCoro::Task<void> Session::switchBranch(QString branchId) {
    Api& client = api();
    if (client.warehouse() == branchId)
        co_return;
    // No cycle starts while the till changes branch: one would download the old branch into
    // the new one's place, or the new one's half way. A cycle that runs now is of the old
    // branch and stops at its next wait.
    const CycleHold hold = holdCycles();
    const quint64 account = m_accountGeneration;

    countWaiting();
    if (m_waiting > 0) {
        co_await uploadSales();
        countWaiting();
        if (m_waiting > 0)
            throw std::runtime_error(
                "Upload the " + std::to_string(m_waiting) +
                " waiting sale(s) first (Sales screen). They belong to this branch.");
    }
    if (!sameAccount(account))
        throw Superseded();

    const std::optional<QString> old = client.warehouse();
    const Json oldBoot = m_boot;
    nextBranch();
    Fence fence = this->fence();
    client.setWarehouse(branchId);
    // The switch's downloads are the till's sync until it ends.
    m_syncing = true;

    std::exception_ptr failure;
    try {
        co_await clearBranchData();
        co_await fullSync(true);
        const Json& warehouse = memberOrNull(m_boot, "warehouse");
        if (textMember(warehouse, "xid") != branchId)
            throw std::runtime_error("You do not have access to that branch.");
        LocalDb::set(QStringLiteral("warehouse"), branchId);
        m_syncing = false;
        notify();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    // A sign-out took over: leave its state alone.
    if (!isCurrent(fence))
        std::rethrow_exception(failure);

    // Back to the old branch. What the new branch's download left is emptied first, so the
    // old branch never keeps any of its rows.
    nextBranch();
    fence = this->fence();
    client.setWarehouse(old);
    bool restored = false;
    try {
        co_await clearBranchData();
        co_await fullSync(true);
        restored = true;
    } catch (...) {
        // The next cycle downloads the old branch again (its cursors are gone).
        logLetGo("restoring the branch's data");
    }
    if (!isCurrent(fence))
        std::rethrow_exception(failure);
    if (!restored) {
        // The bootstrap data may still be the other branch's: its name, staff and payment
        // modes must not appear on this branch's receipts until the next cycle brings its own.
        m_boot = oldBoot;
        LocalDb::setJson(QStringLiteral("boot"), m_boot);
    }
    m_syncing = false;
    notify();
    std::rethrow_exception(failure);
}
