#pragma once
// The till's product search: the quantity prefix of the search field, the composition of the
// product query, and ProductCatalog, which answers that query from an in-memory index of the
// products table so that a keystroke does not scan the table. No widget is touched here.

#include "core/store/db.h"

#include <QColor>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <corvane/json.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace till {

using Json = nlohmann::ordered_json;

// At most this many products are listed.
inline constexpr int kProductLimit = 400;

// The quantity prefix: "3*cola" is (3, "cola"), "2.5x" is (2.5, ""), "0x tea" is (1, "tea").
// Without a prefix: (1, the text unchanged). The rest is not trimmed.
struct Multiplied {
    double qty = 1;
    QString rest;
};
Multiplied multiplier(const QString& text);

// The ORDER BY text of a sort key ("name", "price", "stock_low", "stock_high"; any other text
// sorts by name).
const char* orderByFor(const QString& sort);

// What the browser asks for: the search text without its prefix (trimmed), the chosen
// category and the sort key.
struct ProductQuery {
    QString search;
    std::optional<QString> category;
    QString sort = QStringLiteral("name");

    bool operator==(const ProductQuery&) const = default;
};

// The plain SQL of a product query: the conditions in their fixed order, the ordering and the
// limit, with the bound values. The index below answers exactly what this statement answers.
struct ComposedQuery {
    std::string sql;
    std::vector<db::Value> params;
};
ComposedQuery composeQuery(const ProductQuery& query);

// The category names, as "SELECT DISTINCT category ..." lists them.
inline constexpr const char* kCategorySql =
    "SELECT DISTINCT category FROM products WHERE category IS NOT NULL ORDER BY category";
// The same names, stepping from one to the next through the category index (a few reads per
// category instead of one per product).
inline constexpr const char* kCategoryStepsSql =
    "WITH RECURSIVE c(category) AS (SELECT min(category) FROM products UNION ALL "
    "SELECT (SELECT min(category) FROM products WHERE category > c.category) FROM c "
    "WHERE c.category IS NOT NULL) SELECT category FROM c WHERE category IS NOT NULL";

// ASCII letters in lower case, the only folding SQLite's LIKE makes.
inline char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
inline std::string folded(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = foldAscii(c);
    return out;
}

// SQLite's LIKE as the product query uses it: ASCII letters match either case, "%" any run of
// characters, "_" one character; no escape character. Exposed for the tests.
bool sqlLike(std::string_view pattern, std::string_view text);
// The same for a pattern and a text whose ASCII letters are in lower case already.
bool likeFolded(std::string_view pattern, std::string_view text);

class ProductIndex;

// One answer of the product query: the rows in order and the category names.
struct ProductAnswer {
    std::vector<Json> rows;
    QStringList categories;
};

// Answers product queries over the one local database from an index of the products table
// (ProductIndex). A temporary trigger on the connection notes the row id of every insert,
// update and delete of a product row; before each answer the index reads those rows again
// and changes itself in place. The first index of a large table is built on a worker thread
// from a connection of its own, while the till answers from the plain statements
// (fromDatabase); so is a new one when changes have worn the old one, which answers until
// then. Many changes at once (a sync's page) are applied on a worker too, to a copy of the
// index that replaces it once done; until then answer() answers nothing and catchingUp() is
// the wait. The rows answered are fresh copies read from the table. Writes of the database's
// worker (db::write) are noted as well as the connection's own.
class ProductCatalog {
public:
    // A table of at most this many rows is indexed at once, on the caller's thread: that
    // takes less than a frame.
    static constexpr int kInlineBuildRows = 20'000;
    // At most this many changed rows are applied at once on the caller's thread (a sale's
    // stock changes); more go to a worker.
    static constexpr int kInlineUpdateRows = 256;

    ProductCatalog();
    ~ProductCatalog();
    ProductCatalog(const ProductCatalog&) = delete;
    ProductCatalog& operator=(const ProductCatalog&) = delete;

    // The rows of the query, in its order, at most kProductLimit. Builds the index here when
    // there is none yet.
    std::vector<Json> products(db::Database& database, const ProductQuery& query);
    // The category names.
    QStringList categories(db::Database& database);

    // The answer from the index, or nothing while the index is being built (this starts the
    // build when there is none).
    std::optional<ProductAnswer> answer(db::Database& database, const ProductQuery& query);

    // The same answer in two steps, for a caller that reads the rows elsewhere (on the
    // database's worker): the row ids in order, the ones of them not kept from earlier
    // answers, and the category names; then, with those rows read (readRows), the rows in
    // order. Rows of products that did not change since are kept for the next answers.
    // A listing also tells what the list's widest columns need of all its rows (the largest
    // price, the longest stock text), so that a list can read only the rows it shows: those
    // of a range of the listing are read in the same two steps (missingIn, rowsIn).
    struct Listing {
        std::vector<std::int64_t> rowids;
        std::vector<std::int64_t> missing;
        QStringList categories;
        std::uint64_t generation = 0;
        double widestPrice = 0;
        QString widestStock;
    };
    using Fetched = std::vector<std::pair<std::int64_t, Json>>;
    // Nothing while the index is being built on a worker (onThisThread: built and brought up
    // to date here instead, however large).
    std::optional<Listing> listing(db::Database& database, const ProductQuery& query,
                                   bool onThisThread = false);
    static Fetched readRows(db::Database& database, const std::vector<std::int64_t>& rowids);
    std::vector<Json> rowsFor(const Listing& listing, Fetched fetched);
    // The row ids of listing.rowids[first, first + count) not kept from earlier answers.
    std::vector<std::int64_t> missingIn(const Listing& listing, std::size_t first,
                                        std::size_t count) const;
    // The rows of that range with those read: a null for a row that went away after the
    // index was asked.
    std::vector<Json> rowsIn(const Listing& listing, std::size_t first, std::size_t count,
                             Fetched fetched);

    // Raised by every change the index takes in: under one generation, and with no change
    // noted since, a query answers the same rows.
    std::uint64_t generation() const { return m_generation; }
    // The index answers now, and nothing changed since that generation.
    bool unchangedSince(std::optional<std::uint64_t> generation) const;
    // The answer of the plain statements (on the database's worker, while the index is
    // built).
    static ProductAnswer fromDatabase(db::Database& database, const ProductQuery& query);

    // A product by its exact item code, variants and every category included; nothing when
    // no row has it.
    static std::optional<Json> byItemCode(db::Database& database, const QString& code);

    // Whether the index can answer now (changes noted since are applied at the next answer).
    bool ready() const { return m_index != nullptr; }
    // While changes are applied on a worker: done once they are (answer() then answers).
    std::optional<QFuture<void>> catchingUp() const;
    // How many times an index was built (tests and benchmarks).
    int builds() const { return m_builds; }
    // The bytes of the index in use.
    std::size_t memoryBytes() const;

    // Tests: the table size up to which the index is built at once.
    static void setInlineBuildRowsForTesting(int rows);
    // Tests: the changed rows up to which they are applied at once (-1: the default).
    static void setInlineUpdateRowsForTesting(int rows);

    struct Changes;
    struct Build;
    struct Update;

private:
    void watch(db::Database& database);
    // Applies what changed, on this thread when onThisThread (else large work goes to a
    // worker); true when the index can answer.
    bool refresh(db::Database& database, bool onThisThread);
    void startBuild(db::Database& database);
    void buildHere(db::Database& database);
    // The index changed for these row ids (nullptr: for any).
    void changed(const std::vector<std::int64_t>* rowids);
    bool changesNoted() const;

    // Takes the worker's update once it has ended; false while it runs.
    bool takeUpdate(db::Database& database, bool wait);

    sqlite3* m_handle = nullptr;
    std::shared_ptr<Changes> m_changes;
    std::shared_ptr<ProductIndex> m_index;
    std::shared_ptr<Build> m_build;
    std::shared_ptr<Update> m_update;
    // The row ids applied to the index in use while a new one is built: the new one applies
    // them too once it arrives.
    std::vector<std::int64_t> m_replay;
    int m_builds = 0;
    std::optional<QStringList> m_categories;
    std::uint64_t m_generation = 0;
    // Rows read for earlier answers, by row id, and the answer that last used each.
    struct KeptRow {
        Json row;
        std::uint64_t used = 0;
    };
    static constexpr std::size_t kKeptRows = 3 * std::size_t(kProductLimit);
    std::unordered_map<std::int64_t, KeptRow> m_rows;
    std::uint64_t m_useClock = 0;
};

// The placeholder colour of a product: its category (or its name) picks one of eight.
QColor hue(const Json& product);
// Up to two letters for a product without a picture ("Coca Cola" -> "CC", "---" -> "?").
QString initials(const QString& name);
// A quantity or stock as the till shows it: no decimals when whole, else one; never "-0".
QString qtyText(double qty);

}  // namespace till
