#pragma once
// The till's product search: the quantity prefix of the search field, the composition of the
// product query, and ProductCatalog, which answers that query from an in-memory index of the
// products table so that a keystroke does not scan the table. No widget is touched here.

#include "core/db.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <corvane/json.h>

#include <cstdint>
#include <optional>
#include <string>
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

// SQLite's LIKE as the product query uses it: ASCII letters match either case, "%" any run of
// characters, "_" one character; no escape character. Exposed for the tests.
bool sqlLike(std::string_view pattern, std::string_view text);

// Answers product queries over the one local database from an index of the products table,
// built on first use and again only after the table changed (a temporary trigger on this
// connection counts every insert, update and delete of a product row). The rows it answers
// are fresh copies read from the table.
class ProductCatalog {
public:
    ProductCatalog() = default;
    ProductCatalog(const ProductCatalog&) = delete;
    ProductCatalog& operator=(const ProductCatalog&) = delete;

    // The rows of the query, in its order, at most kProductLimit.
    std::vector<Json> products(db::Database& database, const ProductQuery& query);
    // The category names (kept until the products change).
    QStringList categories(db::Database& database);
    // A product by its exact item code, variants and every category included; nothing when
    // no row has it.
    static std::optional<Json> byItemCode(db::Database& database, const QString& code);

    // How many times the index was built (tests and benchmarks).
    int builds() const { return m_builds; }

    // A column value in SQLite's order of types: 0 NULL, 1 number, 2 text.
    struct SortValue {
        int rank = 0;
        double number = 0;
        std::string text;
    };

private:
    struct Entry {
        std::int64_t rowid = 0;
        std::string name;        // as stored (ordering is by its bytes)
        std::string nameFolded;  // ASCII letters in lower case, for matching
        std::string codeFolded;
        bool hasName = false;
        bool hasCode = false;
        std::optional<std::string> category;
        bool isVariant = false;  // parent_xid IS NOT NULL
        bool untracked = false;  // product_type IN ('service','variable')
        SortValue price;
        SortValue stock;
        SortValue nameKey;
    };

    void refresh(db::Database& database);
    void build(db::Database& database);
    const std::vector<std::uint32_t>& orderFor(const QString& sort);
    // Marks the entries whose name or item code matches the search (1) in m_hits.
    void markHits(const std::string& term);

    sqlite3* m_handle = nullptr;
    std::uint64_t m_seen = ~std::uint64_t(0);
    bool m_built = false;
    int m_builds = 0;
    std::vector<Entry> m_entries;
    // For the search, in entry order and packed: every entry's folded name and item code,
    // each followed by a separator byte, one after the other in m_text; entry i's text
    // starts at m_starts[i] (its code at m_codeStarts[i]).
    std::string m_text;
    std::vector<std::uint32_t> m_starts;
    std::vector<std::uint32_t> m_codeStarts;
    std::vector<std::int32_t> m_categoryIds;  // -1 for none
    std::vector<std::string> m_categoryNames;
    std::vector<std::uint8_t> m_variant;
    std::vector<std::uint8_t> m_hits;
    // Permutations of m_entries for each sort key (built lazily).
    std::vector<std::uint32_t> m_byName, m_byPrice, m_byStockLow, m_byStockHigh;
    std::optional<QStringList> m_categories;
};

// The placeholder colour of a product: its category (or its name) picks one of eight.
QColor hue(const Json& product);
// Up to two letters for a product without a picture ("Coca Cola" -> "CC", "---" -> "?").
QString initials(const QString& name);
// A quantity or stock as the till shows it: no decimals when whole, else one; never "-0".
QString qtyText(double qty);

}  // namespace till
