#include "core/store/product_search.h"

#include "core/store/product_index.h"

#include "core/store/db_reader.h"
#include "core/store/product_triggers.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace till {
namespace {

// Length of the UTF-8 sequence that starts with lead (a stray byte counts as one).
size_t utf8Length(unsigned char lead) {
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Steps over one character of s from i; false at the end.
bool nextChar(std::string_view s, size_t& i) {
    if (i >= s.size())
        return false;
    size_t n = utf8Length(static_cast<unsigned char>(s[i]));
    i = std::min(s.size(), i + n);
    return true;
}

// Both arguments are ASCII-folded already.
bool likeFoldedImpl(std::string_view p, std::string_view t) {
    size_t pi = 0, ti = 0;
    while (pi < p.size()) {
        const char c = p[pi];
        if (c == '%') {
            // A run of % and _: every _ takes one character.
            while (pi < p.size() && (p[pi] == '%' || p[pi] == '_')) {
                if (p[pi] == '_' && !nextChar(t, ti))
                    return false;
                ++pi;
            }
            if (pi == p.size())
                return true;
            const std::string_view rest = p.substr(pi);
            for (size_t start = ti; start <= t.size();) {
                if (likeFoldedImpl(rest, t.substr(start)))
                    return true;
                if (!nextChar(t, start))
                    break;
            }
            return false;
        }
        if (c == '_') {
            if (!nextChar(t, ti))
                return false;
            ++pi;
            continue;
        }
        // One character, byte by byte.
        const size_t n = utf8Length(static_cast<unsigned char>(c));
        if (ti + n > t.size() || p.substr(pi, n) != t.substr(ti, n))
            return false;
        pi += n;
        ti += n;
    }
    return ti == t.size();
}

}  // namespace

Multiplied multiplier(const QString& text) {
    static const QRegularExpression prefix(
        QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)\\s*[*xX]\\s*(.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = prefix.match(text);
    if (!m.hasMatch())
        return {1, text};
    double qty = m.captured(1).toDouble();
    if (!(qty > 0))
        qty = 1;
    return {qty, m.captured(2)};
}

const char* orderByFor(const QString& sort) {
    if (sort == QLatin1String("price"))
        return "price ASC, name";
    if (sort == QLatin1String("stock_low"))
        return "CASE WHEN product_type IN ('service','variable') THEN 1 ELSE 0 END, stock ASC, "
               "name";
    if (sort == QLatin1String("stock_high"))
        return "stock DESC, name";
    return "name";
}

ComposedQuery composeQuery(const ProductQuery& query) {
    ComposedQuery out;
    std::vector<std::string> conditions;
    if (!query.search.isEmpty()) {
        conditions.emplace_back("(name LIKE ? OR item_code LIKE ?)");
        const QString pattern = QLatin1Char('%') + query.search + QLatin1Char('%');
        out.params.emplace_back(pattern);
        out.params.emplace_back(pattern);
    }
    if (query.category) {
        conditions.emplace_back("category = ?");
        out.params.emplace_back(*query.category);
    }
    if (query.search.isEmpty())
        conditions.emplace_back("parent_xid IS NULL");
    out.sql = "SELECT * FROM products";
    for (size_t i = 0; i < conditions.size(); ++i)
        out.sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    out.sql += std::string(" ORDER BY ") + orderByFor(query.sort) + " LIMIT " +
               std::to_string(kProductLimit);
    return out;
}

bool sqlLike(std::string_view pattern, std::string_view text) {
    return likeFoldedImpl(folded(pattern), folded(text));
}

bool likeFolded(std::string_view pattern, std::string_view text) {
    return likeFoldedImpl(pattern, text);
}

// ---- ProductCatalog ----

namespace {

constexpr const char* kChangeFunction = "corvane_product_changed";

// Noted changes beyond this many make a new build cheaper than reading each row again.
std::size_t changeLimit(std::size_t indexed) {
    return std::max<std::size_t>(100'000, indexed / 2);
}

// The end of the range [first, first + count) within n entries.
std::size_t rangeEnd(std::size_t n, std::size_t first, std::size_t count) {
    return first >= n ? first : first + std::min(count, n - first);
}

std::atomic<int> g_inlineBuildRows{ProductCatalog::kInlineBuildRows};
std::atomic<int> g_inlineUpdateRows{ProductCatalog::kInlineUpdateRows};

}  // namespace

// The row ids changed since the catalog last looked, as the trigger notes them.
struct ProductCatalog::Changes {
    std::vector<std::int64_t> rowids;
    std::size_t limit = 100'000;
    // More changes than the limit: the index must be built again.
    bool overflow = false;
    // The connection closed: the trigger is gone.
    bool detached = false;
};

// A build on a worker thread.
struct ProductCatalog::Build {
    std::atomic<bool> cancel{false};
    QFuture<std::shared_ptr<ProductIndex>> future;
};

// Changes applied on a worker thread to a copy of the index.
struct ProductCatalog::Update {
    std::shared_ptr<const ProductIndex> from;
    std::vector<std::int64_t> rowids;
    // Set by the worker: the changed copy, or why there is none.
    std::shared_ptr<ProductIndex> result;
    std::string failure;
    QFuture<void> future;
};

namespace {

// The catalogs that watch one connection; the trigger function's own data, deleted by SQLite
// when the connection closes.
struct Watch {
    std::vector<std::weak_ptr<ProductCatalog::Changes>> watchers;
};

std::mutex g_watchMutex;
std::unordered_map<sqlite3*, Watch*>& watches() {
    static std::unordered_map<sqlite3*, Watch*> all;
    return all;
}

void note(ProductCatalog::Changes& changes, std::int64_t rowid) {
    if (changes.overflow)
        return;
    if (changes.rowids.size() >= changes.limit) {
        changes.overflow = true;
        std::vector<std::int64_t>().swap(changes.rowids);
    } else {
        changes.rowids.push_back(rowid);
    }
}

void noteChange(sqlite3_context* context, int argc, sqlite3_value** argv) {
    auto* watch = static_cast<Watch*>(sqlite3_user_data(context));
    if (argc == 1 && sqlite3_value_type(argv[0]) != SQLITE_NULL) {
        const std::int64_t rowid = sqlite3_value_int64(argv[0]);
        for (const auto& weak : watch->watchers)
            if (const std::shared_ptr<ProductCatalog::Changes> changes = weak.lock())
                note(*changes, rowid);
    }
    sqlite3_result_null(context);
}

void dropWatch(void* data) {
    auto* watch = static_cast<Watch*>(data);
    {
        std::lock_guard<std::mutex> lock(g_watchMutex);
        for (auto it = watches().begin(); it != watches().end();) {
            if (it->second == watch)
                it = watches().erase(it);
            else
                ++it;
        }
    }
    for (const auto& weak : watch->watchers)
        if (const auto changes = weak.lock())
            changes->detached = true;
    delete watch;
}

std::shared_ptr<ProductIndex> buildFrom(QString path,
                                        std::shared_ptr<ProductCatalog::Build> build) {
    db::Database database;
    database.openReadOnly(path);
    return std::shared_ptr<ProductIndex>(ProductIndex::build(database, &build->cancel));
}

// Only reads update->from, which nobody changes while an update runs.
void updateFrom(QString path, std::shared_ptr<ProductCatalog::Update> update) {
    try {
        db::Database database;
        database.openReadOnly(path);
        auto next = std::make_shared<ProductIndex>(*update->from);
        next->update(database, update->rowids);
        update->result = std::move(next);
    } catch (const std::exception& e) {
        update->failure = e.what();
    }
}

}  // namespace

ProductCatalog::ProductCatalog() = default;

ProductCatalog::~ProductCatalog() {
    if (m_build)
        m_build->cancel = true;
}

void ProductCatalog::setInlineBuildRowsForTesting(int rows) {
    g_inlineBuildRows = rows < 0 ? kInlineBuildRows : rows;
}

void ProductCatalog::setInlineUpdateRowsForTesting(int rows) {
    g_inlineUpdateRows = rows < 0 ? kInlineUpdateRows : rows;
}

void ProductCatalog::watch(db::Database& database) {
    sqlite3* handle = database.handle();
    if (handle == m_handle && m_changes && !m_changes->detached)
        return;
    // A connection not watched before: nothing of the old index can be trusted for it.
    m_index.reset();
    if (m_build)
        m_build->cancel = true;
    m_build.reset();
    m_update.reset();
    m_replay.clear();
    changed(nullptr);
    Watch* watch = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_watchMutex);
        const auto it = watches().find(handle);
        if (it != watches().end())
            watch = it->second;
    }
    if (!watch) {
        watch = new Watch;
        const int rc = sqlite3_create_function_v2(handle, kChangeFunction, 1, SQLITE_UTF8, watch,
                                                  noteChange, nullptr, nullptr, dropWatch);
        if (rc != SQLITE_OK)
            throw db::Error("Could not watch the products table", rc);
        std::lock_guard<std::mutex> lock(g_watchMutex);
        watches()[handle] = watch;
    }
    database.exec(db::productChangeTriggers("corvane_product", kChangeFunction));
    m_changes = std::make_shared<Changes>();
    std::erase_if(watch->watchers, [](const auto& weak) { return weak.expired(); });
    watch->watchers.push_back(m_changes);
    // The worker's writes to the same file, announced once they have ended.
    db::watchWrittenProducts([weak = std::weak_ptr<Changes>(m_changes), path = database.path()](
                                 const QString& file, const std::vector<std::int64_t>& rowids) {
        const std::shared_ptr<Changes> changes = weak.lock();
        if (!changes || changes->detached)
            return false;
        if (file != path)
            return true;
        if (rowids.empty()) {
            // The table was made anew: its row ids name other rows now.
            changes->overflow = true;
            std::vector<std::int64_t>().swap(changes->rowids);
        }
        for (std::int64_t rowid : rowids)
            note(*changes, rowid);
        return true;
    });
    m_handle = handle;
}

void ProductCatalog::buildHere(db::Database& database) {
    if (m_build)
        m_build->cancel = true;
    m_build.reset();
    m_replay.clear();
    // Changes noted before this read are in it.
    m_changes->rowids.clear();
    m_changes->overflow = false;
    m_index = ProductIndex::build(database);
    m_changes->limit = changeLimit(m_index->size());
    changed(nullptr);
    ++m_builds;
}

void ProductCatalog::startBuild(db::Database& database) {
    if (m_build)
        m_build->cancel = true;
    m_replay.clear();
    m_build = std::make_shared<Build>();
    // Everything noted from here on is applied to the new index once it arrives: its read
    // begins later, so the rows are read again, in whatever state they then are.
    if (!m_index) {
        m_changes->rowids.clear();
        m_changes->overflow = false;
    }
    m_build->future = QtConcurrent::run(buildFrom, database.path(), m_build);
}

bool ProductCatalog::takeUpdate(db::Database& database, bool wait) {
    if (!m_update)
        return true;
    if (!m_update->future.isFinished()) {
        if (!wait)
            return false;
        m_update->future.waitForFinished();
    }
    const std::shared_ptr<Update> done = std::move(m_update);
    m_update.reset();
    changed(nullptr);
    if (done->result && done->from == m_index) {
        done->from.reset();
        std::shared_ptr<ProductIndex> old = std::exchange(m_index, std::move(done->result));
        // A large index takes a while to give back: a worker does it.
        (void)QtConcurrent::run([old = std::move(old)] {});
        return true;
    }
    if (!done->failure.empty())
        qWarning("updating the product index failed: %s", done->failure.c_str());
    // The worker could not apply them: they are applied here.
    if (m_index)
        m_index->update(database, std::move(done->rowids));
    return true;
}

bool ProductCatalog::refresh(db::Database& database, bool onThisThread) {
    watch(database);
    Changes& changes = *m_changes;
    if (changes.overflow) {
        // Too much changed to follow row by row (a branch's products replaced).
        m_index.reset();
        changed(nullptr);
        if (m_build)
            m_build->cancel = true;
        m_build.reset();
        m_update.reset();
        changes.overflow = false;
        changes.rowids.clear();
    }
    // Changes on their way from a worker come first: nothing else touches the index meanwhile.
    if (!takeUpdate(database, onThisThread))
        return false;
    if (m_build && m_build->future.isFinished()) {
        std::shared_ptr<ProductIndex> built;
        try {
            built = m_build->future.result();
        } catch (const std::exception& e) {
            qWarning("building the product index failed: %s", e.what());
        }
        m_build.reset();
        if (built) {
            // What changed since the build began is applied below, as any change.
            std::vector<std::int64_t> rowids = std::move(m_replay);
            m_replay.clear();
            rowids.insert(rowids.end(), changes.rowids.begin(), changes.rowids.end());
            changes.rowids = std::move(rowids);
            m_index = std::move(built);
            changes.limit = changeLimit(m_index->size());
            changed(nullptr);
            ++m_builds;
        } else if (!m_index) {
            // The worker could not read the file: the index is built here instead.
            buildHere(database);
        }
    }
    if (!m_index && !m_build) {
        const std::int64_t rows = database.count("SELECT MAX(rowid) FROM products");
        if (onThisThread || rows <= g_inlineBuildRows.load())
            buildHere(database);
        else
            startBuild(database);
    }
    if (!m_index) {
        if (!onThisThread)
            return false;
        buildHere(database);
    }
    if (!changes.rowids.empty()) {
        std::vector<std::int64_t> rowids;
        rowids.swap(changes.rowids);
        if (m_build) {
            m_replay.insert(m_replay.end(), rowids.begin(), rowids.end());
            if (m_replay.size() > changes.limit)
                startBuild(database);
        }
        changed(&rowids);
        if (!onThisThread && rowids.size() > std::size_t(std::max(0, g_inlineUpdateRows.load()))) {
            // Too many to apply within a frame: a copy takes them on a worker, and this one
            // answers nothing until it is back.
            auto update = std::make_shared<Update>();
            update->from = m_index;
            update->rowids = std::move(rowids);
            update->future = QtConcurrent::run(updateFrom, database.path(), update);
            m_update = std::move(update);
            return false;
        }
        m_index->update(database, std::move(rowids));
    }
    // Worn by changes: the till has a fresh one built beside it, and this one answers until
    // then.
    if (!onThisThread && !m_build && m_index->worn())
        startBuild(database);
    return true;
}

std::optional<QFuture<void>> ProductCatalog::catchingUp() const {
    if (!m_update)
        return std::nullopt;
    return m_update->future;
}

void ProductCatalog::changed(const std::vector<std::int64_t>* rowids) {
    m_categories.reset();
    ++m_generation;
    if (!rowids) {
        m_rows.clear();
        return;
    }
    for (std::int64_t id : *rowids)
        m_rows.erase(id);
}

ProductCatalog::Fetched ProductCatalog::readRows(db::Database& database,
                                                 const std::vector<std::int64_t>& rowids) {
    Fetched rows;
    rows.reserve(rowids.size());
    db::Statement one = database.prepare("SELECT * FROM products WHERE rowid = ?");
    for (std::int64_t id : rowids) {
        one.bindAll(id);
        if (one.step())
            rows.emplace_back(id, one.row());
        one.reset();
    }
    return rows;
}

std::optional<ProductCatalog::Listing> ProductCatalog::listing(db::Database& database,
                                                               const ProductQuery& query,
                                                               bool onThisThread) {
    if (!refresh(database, onThisThread))
        return std::nullopt;
    Listing out;
    ProductIndex::Answered answered = m_index->answered(query);
    out.rowids = std::move(answered.rowids);
    out.widestPrice = answered.widestPrice;
    out.widestStock = std::move(answered.widestStock);
    out.missing = missingIn(out, 0, out.rowids.size());
    if (!m_categories)
        m_categories = m_index->categories();
    out.categories = *m_categories;
    out.generation = m_generation;
    return out;
}

std::vector<std::int64_t> ProductCatalog::missingIn(const Listing& listing, std::size_t first,
                                                    std::size_t count) const {
    std::vector<std::int64_t> out;
    const std::size_t end = rangeEnd(listing.rowids.size(), first, count);
    for (std::size_t i = first; i < end; ++i)
        if (!m_rows.contains(listing.rowids[i]))
            out.push_back(listing.rowids[i]);
    return out;
}

std::vector<Json> ProductCatalog::rowsFor(const Listing& listing, Fetched fetched) {
    std::vector<Json> rows = rowsIn(listing, 0, listing.rowids.size(), std::move(fetched));
    // A row that went away after the index was asked is not listed.
    std::erase_if(rows, [](const Json& row) { return row.is_null(); });
    return rows;
}

std::vector<Json> ProductCatalog::rowsIn(const Listing& listing, std::size_t first,
                                         std::size_t count, Fetched fetched) {
    // Rows read while a change was noted or taken in may be older than the change: they
    // answer this once and are not kept.
    const bool keep = listing.generation == m_generation && !changesNoted();
    std::unordered_map<std::int64_t, Json*> read;
    read.reserve(fetched.size());
    for (auto& [id, row] : fetched)
        read.emplace(id, &row);
    ++m_useClock;
    const std::size_t end = rangeEnd(listing.rowids.size(), first, count);
    std::vector<Json> rows;
    rows.reserve(end > first ? end - first : 0);
    for (std::size_t i = first; i < end; ++i) {
        const std::int64_t id = listing.rowids[i];
        if (const auto it = m_rows.find(id); it != m_rows.end()) {
            it->second.used = m_useClock;
            rows.push_back(it->second.row);
        } else if (const auto got = read.find(id); got != read.end()) {
            rows.push_back(*got->second);
            if (keep)
                m_rows.emplace(id, KeptRow{std::move(*got->second), m_useClock});
        } else {
            rows.emplace_back();
        }
    }
    if (m_rows.size() > kKeptRows) {
        // The rows answered longest ago go first.
        std::vector<std::pair<std::uint64_t, std::int64_t>> ages;
        ages.reserve(m_rows.size());
        for (const auto& [id, kept] : m_rows)
            ages.emplace_back(kept.used, id);
        const std::size_t drop = m_rows.size() - kKeptRows;
        std::nth_element(ages.begin(), ages.begin() + std::ptrdiff_t(drop), ages.end());
        for (std::size_t i = 0; i < drop; ++i)
            m_rows.erase(ages[i].second);
    }
    return rows;
}

bool ProductCatalog::unchangedSince(std::optional<std::uint64_t> generation) const {
    return generation && m_index && *generation == m_generation && !changesNoted();
}

bool ProductCatalog::changesNoted() const {
    return m_changes && (!m_changes->rowids.empty() || m_changes->overflow || m_changes->detached);
}

std::vector<Json> ProductCatalog::products(db::Database& database, const ProductQuery& query) {
    const std::optional<Listing> l = listing(database, query, true);
    return rowsFor(*l, readRows(database, l->missing));
}

QStringList ProductCatalog::categories(db::Database& database) {
    refresh(database, true);
    if (!m_categories)
        m_categories = m_index->categories();
    return *m_categories;
}

std::optional<ProductAnswer> ProductCatalog::answer(db::Database& database,
                                                    const ProductQuery& query) {
    std::optional<Listing> l = listing(database, query, false);
    if (!l)
        return std::nullopt;
    ProductAnswer out;
    out.rows = rowsFor(*l, readRows(database, l->missing));
    out.categories = std::move(l->categories);
    return out;
}

ProductAnswer ProductCatalog::fromDatabase(db::Database& database, const ProductQuery& query) {
    const ComposedQuery plain = composeQuery(query);
    ProductAnswer out;
    out.rows = database.query(plain.sql, plain.params);
    db::Statement st = database.prepare(kCategoryStepsSql);
    while (st.step())
        out.categories.append(st.text(0));
    return out;
}

std::optional<Json> ProductCatalog::byItemCode(db::Database& database, const QString& code) {
    return database.queryOne("SELECT * FROM products WHERE item_code = ? LIMIT 1", {code});
}

std::size_t ProductCatalog::memoryBytes() const {
    return m_index ? m_index->memoryBytes() : 0;
}

// ---- Tile helpers ----

QColor hue(const Json& product) {
    static const QRgb palette[] = {0xE5670A, 0x0F766E, 0x7C3AED, 0x2563EB,
                                   0xDB2777, 0x65A30D, 0xB45309, 0x0891B2};
    QString key;
    const auto category = product.find("category");
    if (category != product.end() && category->is_string())
        key = QString::fromStdString(category->get<std::string>());
    else if (auto name = product.find("name"); name != product.end() && name->is_string())
        key = QString::fromStdString(name->get<std::string>());
    unsigned sum = 0;
    for (QChar c : key)
        sum += c.unicode();
    return QColor::fromRgb(palette[sum % 8]);
}

QString initials(const QString& name) {
    QString cleaned = name;
    for (QChar& c : cleaned) {
        const char16_t u = c.unicode();
        const bool keep =
            (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == ' ';
        if (!keep)
            c = QLatin1Char(' ');
    }
    QStringList pieces = cleaned.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto letter = [](const QString& p) {
        const char16_t u = p.at(0).unicode();
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    };
    if (std::any_of(pieces.begin(), pieces.end(), letter)) {
        QStringList words;
        for (const QString& p : pieces)
            if (letter(p))
                words.append(p);
        pieces = words;
    }
    if (pieces.isEmpty())
        return QStringLiteral("?");
    if (pieces.size() == 1)
        return pieces.first().left(2).toUpper();
    return (pieces.at(0).left(1) + pieces.at(1).left(1)).toUpper();
}

QString qtyText(double qty) {
    QString text =
        std::floor(qty) == qty ? QString::number(qty, 'f', 0) : QString::number(qty, 'f', 1);
    // A value just below zero rounds to "-0" or "-0.0": no sign on a zero.
    if (text.startsWith(QLatin1Char('-')) && text.toDouble() == 0)
        text.remove(0, 1);
    return text;
}

}  // namespace till
