/*
 * Picks products from an index held in memory, then reads from the database just the rows it
 * returns. A listing call first runs refresh, which checks a change counter fed by triggers and
 * rebuilds the index when the counter has moved. The search then marks hits per entry, and a
 * sorted list of entry positions is walked until enough of them pass the filters. Position i means
 * the same product in the entries, hits, category ids and variant flags, so these must be filled
 * in one order. The remaining functions turn typed text into query parts and a product into its
 * tile's colour and text.
 */
#include "screens/till/product_search.h"

#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>

namespace till {
namespace {

// Every insert, update and delete of a product row on any connection with the triggers.
std::atomic<std::uint64_t> g_productChanges{0};

// Runs once per changed row, so an update of 1000 rows adds 1000. Relaxed order is enough: the
// value is only compared with the last one seen, and no other data is handed over through it.
void countChange(sqlite3_context* context, int, sqlite3_value**) {
    g_productChanges.fetch_add(1, std::memory_order_relaxed);
    sqlite3_result_null(context);
}

// Ends every name and code in the packed search text; typed text never holds it.
constexpr char kSeparator = '\x01';

// The trigger text spells this name out again, so both must change together: a write whose trigger
// calls an unregistered function fails.
constexpr const char* kChangeFunction = "corvane_products_changed";
// Temp triggers belong to one connection and vanish with it, so the database file never refers to
// a function that other connections lack.
constexpr const char* kTriggers =
    "CREATE TEMP TRIGGER IF NOT EXISTS corvane_products_i AFTER INSERT ON main.products "
    "BEGIN SELECT corvane_products_changed(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS corvane_products_u AFTER UPDATE ON main.products "
    "BEGIN SELECT corvane_products_changed(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS corvane_products_d AFTER DELETE ON main.products "
    "BEGIN SELECT corvane_products_changed(); END;";

// Folds ASCII letters only, as SQLite's own LIKE does by default: "TEA" finds "tea", but "É" and
// "é" stay different. Bytes of longer UTF-8 sequences are untouched, so folding never changes a
// length or an offset.
char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string folded(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = foldAscii(c);
    return out;
}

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
    // The clamp counts a sequence cut short by the end of the text as one character and keeps i
    // within s.
    i = std::min(s.size(), i + n);
    return true;
}

// Both arguments are ASCII-folded already.
bool likeFolded(std::string_view p, std::string_view t) {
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
            // Tries the rest of the pattern at each character start still left. For "%tea" against
            // "green tea" the rest "tea" fails at 0 to 5 and matches at 6. The rest begins with a
            // literal here, since the loop above used up the wildcards.
            for (size_t start = ti; start <= t.size();) {
                if (likeFolded(rest, t.substr(start)))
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

ProductCatalog::SortValue sortValue(sqlite3_stmt* st, int column);

// Follows SQLite's order between types: null (0) before numbers (1) before text (2). Two nulls are
// equal, and texts compare byte by byte.
int compareValues(const auto& a, const auto& b) {
    if (a.rank != b.rank)
        return a.rank < b.rank ? -1 : 1;
    if (a.rank == 1)
        return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    if (a.rank == 2)
        return a.text.compare(b.text) < 0 ? -1 : (a.text == b.text ? 0 : 1);
    return 0;
}

// The same two types stand in the CASE of orderByFor; both lists must agree, or the SQL order and
// the order in memory part ways.
bool isUntracked(std::string_view type) {
    return type == "service" || type == "variable";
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

// Returns fixed strings only, so the caller's sort text never enters the SQL; an unknown sort
// falls back to the name. orderFor recognises these strings by how they begin, so a change here
// needs one there.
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

// Values are bound in the order of their question marks: search "tea" in category "Drinks" gives
// "%tea%", "%tea%", "Drinks". A % or _ in the search is not escaped and works as a wildcard.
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
    // Variants are left out of plain browsing but can be found by a search. This also means there
    // is at least one condition in either case.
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
    return likeFolded(folded(pattern), folded(text));
}

// ---- ProductCatalog ----

namespace {

ProductCatalog::SortValue sortValue(sqlite3_stmt* st, int column) {
    ProductCatalog::SortValue v;
    switch (sqlite3_column_type(st, column)) {
        case SQLITE_NULL:
            v.rank = 0;
            break;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            v.rank = 1;
            v.number = sqlite3_column_double(st, column);
            break;
        default:
            v.rank = 2;
            v.text.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
                          size_t(sqlite3_column_bytes(st, column)));
    }
    return v;
}

std::string columnText(sqlite3_stmt* st, int column) {
    // The text is fetched before its length, because fetching may convert the value and so change
    // the byte count. A null becomes an empty string, so callers that must tell the two apart
    // check the column type.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return p ? std::string(p, size_t(sqlite3_column_bytes(st, column))) : std::string();
}

}  // namespace

// Must run before the index is used. It installs the triggers on a connection new to this catalog
// and rebuilds only when something changed.
void ProductCatalog::refresh(db::Database& database) {
    sqlite3* handle = database.handle();
    // The handle alone is not proof, since a new connection can get the address of a closed one.
    // The delete trigger is created last, so finding it means the other two were created as well.
    bool installed =
        handle == m_handle && database.count(
                                  "SELECT COUNT(*) FROM sqlite_temp_master WHERE type = "
                                  "'trigger' AND name = 'corvane_products_d'") == 1;
    if (!installed) {
        const int rc = sqlite3_create_function_v2(handle, kChangeFunction, 0, SQLITE_UTF8, nullptr,
                                                  countChange, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw db::Error("Could not watch the products table", rc);
        database.exec(kTriggers);
        m_handle = handle;
        // Writes made before the triggers existed were not counted, so an index from that time
        // cannot be kept.
        m_built = false;
    }
    // Read before the table is, so a change counted while build runs differs from m_seen at the
    // next call and leads to another build.
    const std::uint64_t now = g_productChanges.load(std::memory_order_relaxed);
    if (now != m_seen) {
        m_seen = now;
        m_built = false;
    }
    if (!m_built)
        build(database);
}

// Reads the whole table once and drops everything derived from the old entries, including the
// sorted orders, which orderFor makes again on demand.
void ProductCatalog::build(db::Database& database) {
    m_entries.clear();
    m_byName.clear();
    m_byPrice.clear();
    m_byStockLow.clear();
    m_byStockHigh.clear();
    m_categories.reset();
    db::Statement st = database.prepare(
        "SELECT rowid, name, item_code, category, parent_xid IS NOT NULL, product_type, price, "
        "stock FROM products");
    sqlite3_stmt* h = st.handle();
    while (st.step()) {
        Entry e;
        e.rowid = sqlite3_column_int64(h, 0);
        e.hasName = sqlite3_column_type(h, 1) != SQLITE_NULL;
        e.name = columnText(h, 1);
        e.nameKey = sortValue(h, 1);
        e.nameFolded = folded(e.name);
        e.hasCode = sqlite3_column_type(h, 2) != SQLITE_NULL;
        e.codeFolded = folded(columnText(h, 2));
        if (sqlite3_column_type(h, 3) != SQLITE_NULL)
            e.category = columnText(h, 3);
        e.isVariant = sqlite3_column_int(h, 4) != 0;
        e.untracked = sqlite3_column_type(h, 5) != SQLITE_NULL && isUntracked(columnText(h, 5));
        e.price = sortValue(h, 6);
        e.stock = sortValue(h, 7);
        m_entries.push_back(std::move(e));
    }
    m_text.clear();
    m_starts.clear();
    m_codeStarts.clear();
    m_categoryIds.clear();
    m_categoryNames.clear();
    m_variant.clear();
    std::unordered_map<std::string, std::int32_t> ids;
    // Packs the folded names and codes into one string. With | for the separator, "tea"/"12" and
    // "milk"/"7" become "tea|12|milk|7|", with starts 0 and 7 and code starts 4 and 12.
    for (const Entry& e : m_entries) {
        m_starts.push_back(std::uint32_t(m_text.size()));
        m_text += e.nameFolded;
        m_text += kSeparator;
        m_codeStarts.push_back(std::uint32_t(m_text.size()));
        m_text += e.codeFolded;
        m_text += kSeparator;
        // Categories get small numbers in order of first appearance, so filtering compares
        // integers; -1 marks a product without one.
        std::int32_t id = -1;
        if (e.category) {
            auto [it, added] = ids.emplace(*e.category, std::int32_t(m_categoryNames.size()));
            if (added)
                m_categoryNames.push_back(*e.category);
            id = it->second;
        }
        m_categoryIds.push_back(id);
        m_variant.push_back(e.isVariant ? 1 : 0);
    }
    // The extra last start, 14 in the example above, closes the last entry, so markHits finds a
    // next start for every hit.
    m_starts.push_back(std::uint32_t(m_text.size()));
    m_built = true;
    ++m_builds;
}

// Returns positions in m_entries, not rowids. Each order is sorted on first use and stays valid
// until the next build.
const std::vector<std::uint32_t>& ProductCatalog::orderFor(const QString& sort) {
    const std::string_view order = orderByFor(sort);
    std::vector<std::uint32_t>* target = &m_byName;
    int kind = 0;
    if (order.starts_with("price")) {
        target = &m_byPrice;
        kind = 1;
    } else if (order.starts_with("CASE")) {
        target = &m_byStockLow;
        kind = 2;
    } else if (order.starts_with("stock DESC")) {
        target = &m_byStockHigh;
        kind = 3;
    }
    // build empties the orders, so a full size means already sorted; with no products the empty
    // list is right as it is.
    if (target->size() == m_entries.size())
        return *target;
    target->resize(m_entries.size());
    for (std::uint32_t i = 0; i < target->size(); ++i)
        (*target)[i] = i;
    const auto& es = m_entries;
    std::sort(target->begin(), target->end(), [&es, kind](std::uint32_t x, std::uint32_t y) {
        const Entry& a = es[x];
        const Entry& b = es[y];
        int c = 0;
        if (kind == 1) {
            c = compareValues(a.price, b.price);
        } else if (kind == 2) {
            c = int(a.untracked) - int(b.untracked);
            if (c == 0)
                c = compareValues(a.stock, b.stock);
        } else if (kind == 3) {
            // Only the stock comparison is reversed, which puts null stock last; equal stock still
            // goes by ascending name.
            c = -compareValues(a.stock, b.stock);
        }
        if (c == 0)
            c = compareValues(a.nameKey, b.nameKey);
        if (c != 0)
            return c < 0;
        // The rowid settles full ties, so equal products keep the same order from one sort to the
        // next.
        return a.rowid < b.rowid;
    });
    return *target;
}

// Sets m_hits to 1 for each entry whose name or code contains the term. The term must not be
// empty.
void ProductCatalog::markHits(const std::string& term) {
    m_hits.assign(m_entries.size(), 0);
    const std::string pattern = folded("%" + term + "%");
    const bool wild = term.find_first_of("%_") != std::string::npos;
    // A null name or code is stored as empty text, which no non-empty term matches.
    if (!wild && term.find(kSeparator) == std::string::npos) {
        // One pass over the packed text; a hit cannot cross a separator.
        const std::string needle = folded(term);
        const std::string_view text(m_text);
        size_t from = 0;
        while (true) {
            const size_t at = text.find(needle, from);
            if (at == std::string_view::npos)
                break;
            // The first start beyond the hit belongs to the following entry, so the hit lies in
            // the one before. In the packed example, "7" is found at 12, the next start is 14 at
            // index 2, and the entry is 1.
            const auto next = std::upper_bound(m_starts.begin(), m_starts.end(), std::uint32_t(at));
            const size_t entry = size_t(next - m_starts.begin()) - 1;
            m_hits[entry] = 1;
            // One hit settles an entry, so the search goes on at the next one.
            from = *next;
        }
        return;
    }
    // Wildcards need the full matcher per entry. The null flags matter here: a typed "%" makes the
    // pattern "%%%", which matches empty text, while in SQL a null matches no LIKE.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        const std::string_view name(m_text.data() + m_starts[i], e.nameFolded.size());
        const std::string_view code(m_text.data() + m_codeStarts[i], e.codeFolded.size());
        m_hits[i] =
            (e.hasName && likeFolded(pattern, name)) || (e.hasCode && likeFolded(pattern, code));
    }
}

std::vector<Json> ProductCatalog::products(db::Database& database, const ProductQuery& query) {
    refresh(database);
    const bool searching = !query.search.isEmpty();
    if (searching)
        markHits(query.search.toStdString());
    std::int32_t category = -1;
    if (query.category) {
        const std::string wanted = query.category->toStdString();
        const auto it = std::find(m_categoryNames.begin(), m_categoryNames.end(), wanted);
        // No product has this category, so the result is empty whatever the search found.
        if (it == m_categoryNames.end())
            return {};
        category = std::int32_t(it - m_categoryNames.begin());
    }
    std::vector<std::int64_t> rowids;
    for (std::uint32_t i : orderFor(query.sort)) {
        // The same rule as in composeQuery: a search includes variants, plain browsing skips them.
        if (searching ? !m_hits[i] : m_variant[i])
            continue;
        if (query.category && m_categoryIds[i] != category)
            continue;
        rowids.push_back(m_entries[i].rowid);
        if (rowids.size() == size_t(kProductLimit))
            break;
    }
    std::vector<Json> rows;
    rows.reserve(rowids.size());
    // Full rows are read only for the rowids chosen, one by one to keep their order. A row that is
    // gone by now is left out.
    db::Statement one = database.prepare("SELECT * FROM products WHERE rowid = ?");
    for (std::int64_t id : rowids) {
        one.bindAll(id);
        if (one.step())
            rows.push_back(one.row());
        one.reset();
    }
    return rows;
}

QStringList ProductCatalog::categories(db::Database& database) {
    refresh(database);
    // An unset value means not read since the last build; an empty list is a valid cached answer.
    if (!m_categories) {
        QStringList names;
        db::Statement st = database.prepare(kCategorySql);
        while (st.step())
            names.append(st.text(0));
        m_categories = std::move(names);
    }
    return *m_categories;
}

// Asks the table directly for the whole code, so it needs no refresh. If several products share
// the code, one of them is returned, with no order set.
std::optional<Json> ProductCatalog::byItemCode(db::Database& database, const QString& code) {
    return database.queryOne("SELECT * FROM products WHERE item_code = ? LIMIT 1", {code});
}

// ---- Tile helpers ----

QColor hue(const Json& product) {
    // The order of the colours matters: moving one recolours the products that map to it.
    static const QRgb palette[] = {0xE5670A, 0x0F766E, 0x7C3AED, 0x2563EB,
                                   0xDB2777, 0x65A30D, 0xB45309, 0x0891B2};
    QString key;
    const auto category = product.find("category");
    if (category != product.end() && category->is_string())
        key = QString::fromStdString(category->get<std::string>());
    else if (auto name = product.find("name"); name != product.end() && name->is_string())
        key = QString::fromStdString(name->get<std::string>());
    // The character codes are summed, so one category has one colour on every run: "Tea" is 84 +
    // 101 + 97 = 282, and 282 % 8 = 2 picks the third. With neither category nor name the sum is 0
    // and the first is used.
    unsigned sum = 0;
    for (QChar c : key)
        sum += c.unicode();
    return QColor::fromRgb(palette[sum % 8]);
}

// Characters other than ASCII letters, digits and spaces separate words: "Coca-Cola 330" gives
// "CC". A single word gives its first two characters, and a name with nothing left gives "?".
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
    // Words that start with a digit count only when no word starts with a letter: "7 Up" becomes
    // "UP", while "330" alone becomes "33".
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
