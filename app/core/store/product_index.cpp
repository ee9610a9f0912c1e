/*
 * Holds the products in memory as parallel arrays under entry numbers and answers product queries
 * with row ids in the asked order. A build reads the whole table, sorts the entries by name, price
 * and stock, and then lays their lower-cased names and codes in one text in name order, so a
 * search is a byte scan. Later changes are patched in place: new text goes to the end, a removed
 * product keeps its slot marked dead, and only live entries stay in the three orders. A query
 * reads that text or walks an order, whichever its search, sort and number of hits make cheaper.
 * The capitals taken from names are kept as bits, because sorting still tells case apart while
 * searching does not.
 */
#include "core/store/product_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace till {
namespace {

// Ends every name and code in the packed text.
constexpr char kSeparator = '\x01';
// Stands for a separator byte inside a stored name or code, whose true text is kept aside.
constexpr char kStandIn = '\x02';
// Entries tested one by one in the order of the answer before the whole text is searched.
constexpr std::size_t kProbe = 4096;

// readRow reads these columns by number, so their order is fixed, and update appends a WHERE
// clause, so the text must end with the table's name. A NULL product type makes the IN test NULL,
// which reads as 0: such a product counts as tracked.
constexpr const char* kColumns =
    "SELECT rowid, name, item_code, category, parent_xid IS NOT NULL, "
    "product_type IN ('service','variable'), price, stock FROM products";

// Read as bytes with their length, so a zero byte inside a text does not cut it short. NULL comes
// out as an empty string, which is why readRow asks for the column's type separately.
std::string columnText(sqlite3_stmt* st, int column) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(st, column));
    return p ? std::string(p, std::size_t(sqlite3_column_bytes(st, column))) : std::string();
}

// Called before every push_back in append, so the vector's own growth does not set in. The minimum
// of 256 rules up to 4096 elements; at 160,000 the step is 10,000.
template <typename V>
void roomFor(V& v) {
    // Grown by a sixteenth, not doubled: the index is sized to what it holds.
    if (v.size() == v.capacity())
        v.reserve(v.size() + std::max<std::size_t>(256, v.size() / 16));
}

// Counts the capacity, not the size, so that spare room shows in the total.
template <typename V>
std::size_t bytesOf(const V& v) {
    return v.capacity() * sizeof(typename V::value_type);
}

enum class Order { Name, Price, StockLow, StockHigh };

// The order is told from the beginning of the ORDER BY text, so a change to the wording of
// orderByFor must be followed here. Any other beginning falls back to the name order.
Order orderOf(const QString& sort) {
    const std::string_view order = orderByFor(sort);
    if (order.starts_with("price"))
        return Order::Price;
    if (order.starts_with("CASE"))
        return Order::StockLow;
    if (order.starts_with("stock DESC"))
        return Order::StockHigh;
    return Order::Name;
}

}  // namespace

// ---- Reading rows ----

void ProductIndex::readRow(db::Statement& st, Row& row) {
    sqlite3_stmt* h = st.handle();
    row.rowid = sqlite3_column_int64(h, 0);
    // NULL is kept apart from an empty text: it sorts before every name and a search never matches
    // it, though both are stored as no bytes.
    row.nameNull = sqlite3_column_type(h, 1) == SQLITE_NULL;
    row.name = columnText(h, 1);
    row.codeNull = sqlite3_column_type(h, 2) == SQLITE_NULL;
    row.code = columnText(h, 2);
    row.hasCategory = sqlite3_column_type(h, 3) != SQLITE_NULL;
    row.category = columnText(h, 3);
    row.variant = sqlite3_column_int(h, 4) != 0;
    row.untracked = sqlite3_column_int(h, 5) != 0;
    // Price and stock keep the type they are stored with, since an SQLite column can hold any, and
    // compareValue sorts by type first. Text and number are cleared first because build reuses one
    // Row for the whole table.
    const auto value = [h](int column, Kind& kind, double& number, std::string& text) {
        text.clear();
        number = 0;
        switch (sqlite3_column_type(h, column)) {
            case SQLITE_NULL:
                kind = kNull;
                break;
            case SQLITE_INTEGER:
            case SQLITE_FLOAT:
                kind = kNumber;
                number = sqlite3_column_double(h, column);
                break;
            case SQLITE_TEXT:
                kind = kText;
                text = columnText(h, column);
                break;
            default:
                kind = kBlob;
                text = columnText(h, column);
        }
    };
    value(6, row.priceKind, row.price, row.priceText);
    value(7, row.stockKind, row.stock, row.stockText);
}

std::unique_ptr<ProductIndex> ProductIndex::build(db::Database& database,
                                                  const std::atomic<bool>* cancel) {
    // Nothing is shared until the index is returned, so a cancelled build just drops what it has
    // and answers null.
    std::unique_ptr<ProductIndex> index(new ProductIndex);
    db::Statement st = database.prepare(kColumns);
    Row row;
    std::size_t n = 0;
    while (st.step()) {
        // The flag is looked at once in 4096 rows to keep the loop cheap, and once more before
        // sorting; from there on the build runs to its end.
        if (cancel && (++n % 4096) == 0 && cancel->load(std::memory_order_relaxed))
            return nullptr;
        readRow(st, row);
        index->append(row);
    }
    if (cancel && cancel->load(std::memory_order_relaxed))
        return nullptr;
    // The sort must come first: layTextByName follows m_byName.
    index->sortAll();
    index->layTextByName();
    // Sized to what it holds, with room for a few syncs' new rows, so that the first ones do
    // not move the whole index.
    const auto fit = [](auto& v) {
        // A copy with reserved room replaces the vector, as growth in steps may have left it
        // another capacity. With 64,000 entries the room is 64,000 + 1,000 + 256 = 65,256.
        std::remove_reference_t<decltype(v)> exact;
        exact.reserve(v.size() + v.size() / 64 + 256);
        exact.insert(exact.end(), v.begin(), v.end());
        v.swap(exact);
    };
    fit(index->m_rowid);
    fit(index->m_textAt);
    fit(index->m_caseBits);
    fit(index->m_price);
    fit(index->m_stock);
    fit(index->m_category);
    fit(index->m_flags);
    fit(index->m_kinds);
    fit(index->m_text);
    return index;
}

// Copies each entry's text to its place in the name order. It runs in build, when no entry is
// dead, so m_textOrder holds every entry number below its size; the searches therefore take that
// size as the first number added later.
void ProductIndex::layTextByName() {
    std::string text;
    text.reserve(m_text.size());
    m_textOrder = m_byName;
    m_orderedStarts.resize(m_textOrder.size());
    for (std::size_t p = 0; p < m_textOrder.size(); ++p) {
        m_orderedStarts[p] = std::uint32_t(text.size());
        text.append(regionOf(m_textOrder[p]));
    }
    // The offsets change only after all texts are copied, since regionOf reads the old text
    // through them.
    for (std::size_t p = 0; p < m_textOrder.size(); ++p)
        m_textAt[m_textOrder[p]] = m_orderedStarts[p];
    m_text = std::move(text);
    // Text appended later starts here, outside the name order, and scanByName stops before it.
    m_orderedEnd = m_text.size();
    m_textInOrder = true;
}

template <typename Visit>
void ProductIndex::scanByName(std::string_view needle, Visit visit) const {
    // Visits, in name order, each live entry whose built text holds the needle, until visit
    // answers false. It may run only while m_textInOrder holds, and with a needle free of
    // separators, which would match across the end of a name.
    const std::string_view text(m_text.data(), m_orderedEnd);
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(needle, from);
        if (at == std::string_view::npos)
            return;
        // The entry is the last one starting at or before the hit. With starts 0, 9 and 20, a hit
        // at 12 finds 20 as the next start, so the entry is the second, and the search resumes at
        // 20: an entry with several hits is visited once.
        const auto next =
            std::upper_bound(m_orderedStarts.begin(), m_orderedStarts.end(), std::uint32_t(at));
        const std::uint32_t e = m_textOrder[std::size_t(next - m_orderedStarts.begin()) - 1];
        if (!(m_flags[e] & (kDead | kOdd)) && !visit(e))
            return;
        from = next == m_orderedStarts.end() ? text.size() : *next;
    }
}

// ---- Entries ----

std::uint32_t ProductIndex::categoryId(const Row& row) {
    // No category differs from an empty one: the empty text gets a number like any other name.
    if (!row.hasCategory)
        return kNoCategory;
    // The map, the names and the counts grow together, and a number is never given back, so the
    // numbers stored in m_category stay valid. A category without products simply has the count 0.
    auto [it, added] = m_categoryIds.emplace(row.category, std::uint32_t(m_categoryNames.size()));
    if (added) {
        m_categoryNames.push_back(row.category);
        m_categoryCounts.push_back(0);
    }
    return it->second;
}

std::uint32_t ProductIndex::append(const Row& row) {
    const auto e = std::uint32_t(m_rowid.size());
    // find may use a binary search only while each new row id lies above the last one.
    if (e > 0 && row.rowid <= m_rowid.back())
        m_rowidsAscend = false;
    roomFor(m_rowid);
    roomFor(m_textAt);
    roomFor(m_caseBits);
    roomFor(m_price);
    roomFor(m_stock);
    roomFor(m_category);
    roomFor(m_flags);
    roomFor(m_kinds);
    // Every parallel array gets its element before setText and setValues run, because both write
    // by entry number and read the old flags and category.
    m_rowid.push_back(row.rowid);
    m_textAt.push_back(0);
    m_caseBits.push_back(0);
    m_price.push_back(0);
    m_stock.push_back(0);
    // Starting without a category keeps setValues from lowering a count this entry never raised.
    m_category.push_back(kNoCategory);
    m_flags.push_back(0);
    m_kinds.push_back(0);
    setText(e, row, false);
    setValues(e, row);
    ++m_live;
    return e;
}

void ProductIndex::setText(std::uint32_t e, const Row& row, bool replacing) {
    // The new text always goes to the end and the old bytes stay where they are. They must be
    // counted as unused here, while m_textAt still points at them; for a dead entry kill has
    // already counted them.
    if (replacing) {
        if (!(m_flags[e] & kDead))
            m_garbage += regionOf(e).size();
        // The texts of the last build are in name order, which a new name would break; an
        // entry added since has its text after them.
        if (m_textAt[e] < m_orderedEnd)
            m_textInOrder = false;
    }
    // What was kept aside for the old text goes first, or a plain new name would still be compared
    // with the old one's capitals.
    m_oddTexts.erase(e);
    m_longCase.erase(e);
    // The flags of setValues are left alone, kDead among them, so a revived entry stays dead until
    // its values are set.
    std::uint8_t flags = m_flags[e] & ~(kNameNull | kCodeNull | kOdd);
    if (row.nameNull)
        flags |= kNameNull;
    if (row.codeNull)
        flags |= kCodeNull;
    // Exactly two separators per entry is what regionOf, foldedName and foldedCode rely on, so a
    // separator inside a name or code makes the entry odd and its true text is stored apart.
    const bool odd = row.name.find(kSeparator) != std::string::npos ||
                     row.code.find(kSeparator) != std::string::npos;
    if (odd) {
        flags |= kOdd;
        m_oddTexts[e] = OddText{row.name, row.code};
    }
    m_flags[e] = flags;
    // Bit k says that byte k of the name was a capital: "iPad" gives bit 1, the number 2. The code
    // needs no such bits, as it is searched but never sorted by.
    std::uint64_t bits = 0;
    std::vector<std::uint64_t> more;
    for (std::size_t k = 0; k < row.name.size(); ++k) {
        const char c = row.name[k];
        if (c < 'A' || c > 'Z')
            continue;
        if (k < 64) {
            bits |= std::uint64_t(1) << k;
        } else {
            // Capitals from byte 64 on go into further words, made only as far as the last
            // capital; a missing word means none. A capital at byte 130 is bit 2 of word 1.
            more.resize((k - 64) / 64 + 1, 0);
            more[(k - 64) / 64] |= std::uint64_t(1) << ((k - 64) % 64);
        }
    }
    m_caseBits[e] = bits;
    if (!more.empty())
        m_longCase[e] = std::move(more);
    // Offsets into the text are 32 bits wide, so it may not grow past that. The 2 is for the
    // separators.
    if (m_text.size() + row.name.size() + row.code.size() + 2 > 0xFFFFFFFFu)
        throw std::runtime_error("The product index is full");
    if (m_text.size() + row.name.size() + row.code.size() + 2 > m_text.capacity())
        m_text.reserve(m_text.size() + std::max<std::size_t>(4096, m_text.size() / 16) +
                       row.name.size() + row.code.size() + 2);
    m_textAt[e] = std::uint32_t(m_text.size());
    const auto put = [this](const std::string& s) {
        for (char c : s)
            m_text.push_back(c == kSeparator ? kStandIn : foldAscii(c));
        m_text.push_back(kSeparator);
    };
    put(row.name);
    put(row.code);
}

void ProductIndex::setValues(std::uint32_t e, const Row& row) {
    const std::uint32_t category = categoryId(row);
    // The entry leaves its old category's count before it joins the new one. A dead entry already
    // left it in kill.
    if (!(m_flags[e] & kDead) && m_category[e] != kNoCategory)
        --m_categoryCounts[m_category[e]];
    m_category[e] = category;
    if (category != kNoCategory)
        ++m_categoryCounts[category];
    // Clearing kDead here is what brings a revived entry back; update adjusts the live and dead
    // counts itself.
    std::uint8_t flags = m_flags[e] & ~(kVariant | kUntracked | kDead);
    if (row.variant)
        flags |= kVariant;
    if (row.untracked)
        flags |= kUntracked;
    m_flags[e] = flags;
    m_price[e] = row.price;
    m_stock[e] = row.stock;
    // Two bits for each kind: the price's in bits 0 and 1, the stock's in bits 2 and 3.
    m_kinds[e] = std::uint8_t(row.priceKind | (row.stockKind << 2));
    // The texts of both values share one map: entry 5 has its price text under 10 and its stock
    // text under 11. Both are erased first, so a value that became a number leaves no text behind.
    const std::uint64_t key = std::uint64_t(e) << 1;
    m_valueTexts.erase(key);
    m_valueTexts.erase(key | 1);
    if (row.priceKind >= kText)
        m_valueTexts[key] = row.priceText;
    if (row.stockKind >= kText)
        m_valueTexts[key | 1] = row.stockText;
}

void ProductIndex::kill(std::uint32_t e) {
    // The slot, its row id and its bytes remain, so find still meets the entry and update can
    // revive it if the row returns. The three orders are not touched: update takes the entry out
    // of them.
    m_garbage += regionOf(e).size();
    if (m_category[e] != kNoCategory)
        --m_categoryCounts[m_category[e]];
    m_category[e] = kNoCategory;
    m_flags[e] |= kDead;
    m_oddTexts.erase(e);
    m_longCase.erase(e);
    m_valueTexts.erase(std::uint64_t(e) << 1);
    m_valueTexts.erase((std::uint64_t(e) << 1) | 1);
    --m_live;
    ++m_dead;
}

std::int64_t ProductIndex::find(std::int64_t rowid) const {
    // Answers the entry's number, or -1 when the row id was never stored. The entry may be dead,
    // so the caller has to look at kDead.
    if (m_rowidsAscend) {
        const auto it = std::lower_bound(m_rowid.begin(), m_rowid.end(), rowid);
        return it != m_rowid.end() && *it == rowid ? std::int64_t(it - m_rowid.begin()) : -1;
    }
    // Newer entries come last: the newest one with the row id is the one in use.
    for (std::size_t i = m_rowid.size(); i-- > 0;)
        if (m_rowid[i] == rowid)
            return std::int64_t(i);
    return -1;
}

std::string_view ProductIndex::regionOf(std::uint32_t e) const {
    // The entry's name and code with both their separators: "tea" with code "t1" is 3 + 1 + 2 + 1
    // = 7 bytes. setText always writes both separators, so neither search comes back empty. The
    // view lasts only until text is next added.
    const char* start = m_text.data() + m_textAt[e];
    const std::size_t room = m_text.size() - m_textAt[e];
    const auto* nameEnd = static_cast<const char*>(std::memchr(start, kSeparator, room));
    const auto* codeEnd = static_cast<const char*>(
        std::memchr(nameEnd + 1, kSeparator, room - std::size_t(nameEnd + 1 - start)));
    return {start, std::size_t(codeEnd + 1 - start)};
}

std::string_view ProductIndex::foldedName(std::uint32_t e) const {
    // The name without its separator, empty for a NULL name too; the flags tell the two apart.
    const char* start = m_text.data() + m_textAt[e];
    const auto* end =
        static_cast<const char*>(std::memchr(start, kSeparator, m_text.size() - m_textAt[e]));
    return {start, std::size_t(end - start)};
}

std::string_view ProductIndex::foldedCode(std::uint32_t e) const {
    const std::string_view name = foldedName(e);
    // The code begins right after the name's separator.
    const char* start = name.data() + name.size() + 1;
    const auto* end = static_cast<const char*>(
        std::memchr(start, kSeparator, std::size_t(m_text.data() + m_text.size() - start)));
    return {start, std::size_t(end - start)};
}

// ---- Orders ----

int ProductIndex::compareNames(std::uint32_t a, std::uint32_t b) const {
    // Compares names byte by byte with their capitals restored, so "Zoo" comes before "apple".
    // NULL comes first, and two NULLs are equal.
    const bool nullA = m_flags[a] & kNameNull;
    const bool nullB = m_flags[b] & kNameNull;
    if (nullA || nullB)
        return nullA == nullB ? 0 : (nullA ? -1 : 1);
    // When either name is odd, both are compared as full strings: the odd one from its true text,
    // the other with its capitals put back. std::string compares bytes as unsigned, as the loop
    // below does, so both ways give one consistent order.
    if ((m_flags[a] | m_flags[b]) & kOdd) {
        const auto name = [this](std::uint32_t e) {
            if (m_flags[e] & kOdd)
                return m_oddTexts.at(e).name;
            std::string s(foldedName(e));
            for (std::size_t k = 0; k < s.size(); ++k)
                if (s[k] >= 'a' && s[k] <= 'z') {
                    const bool upper =
                        k < 64 ? (m_caseBits[e] >> k) & 1
                               : (m_longCase.count(e) && m_longCase.at(e).size() > (k - 64) / 64 &&
                                  (m_longCase.at(e)[(k - 64) / 64] >> ((k - 64) % 64)) & 1);
                    if (upper)
                        s[k] = char(s[k] - 32);
                }
            return s;
        };
        const int c = name(a).compare(name(b));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // The usual case compares inside the packed text without copying. The bytes are unsigned so
    // that those of non-ASCII letters sort above ASCII.
    const auto* pa = reinterpret_cast<const unsigned char*>(m_text.data() + m_textAt[a]);
    const auto* pb = reinterpret_cast<const unsigned char*>(m_text.data() + m_textAt[b]);
    const std::vector<std::uint64_t>* moreA = nullptr;
    const std::vector<std::uint64_t>* moreB = nullptr;
    for (std::size_t k = 0;; ++k) {
        unsigned x = pa[k];
        unsigned y = pb[k];
        const bool endA = x == unsigned(kSeparator);
        const bool endB = y == unsigned(kSeparator);
        // The end is tested before the bytes, so a name that is the beginning of another comes
        // first, whatever byte follows in the longer one.
        if (endA || endB)
            return endA == endB ? 0 : (endA ? -1 : 1);
        bool upperA = false;
        bool upperB = false;
        if (k < 64) {
            upperA = (m_caseBits[a] >> k) & 1;
            upperB = (m_caseBits[b] >> k) & 1;
        } else {
            // The further case words are looked up once, at byte 64; names that differ or end
            // sooner cost no lookup.
            if (k == 64) {
                const auto ia = m_longCase.find(a);
                const auto ib = m_longCase.find(b);
                moreA = ia == m_longCase.end() ? nullptr : &ia->second;
                moreB = ib == m_longCase.end() ? nullptr : &ib->second;
            }
            const std::size_t word = (k - 64) / 64;
            const std::size_t bit = (k - 64) % 64;
            upperA = moreA && moreA->size() > word && ((*moreA)[word] >> bit) & 1;
            upperB = moreB && moreB->size() > word && ((*moreB)[word] >> bit) & 1;
        }
        // Restores the capital: 't', 116, becomes 'T', 84.
        if (upperA)
            x -= 32;
        if (upperB)
            y -= 32;
        if (x != y)
            return x < y ? -1 : 1;
    }
}

int ProductIndex::compareValue(std::uint32_t a, std::uint32_t b, bool stock) const {
    const int shift = stock ? 2 : 0;
    const int ka = (m_kinds[a] >> shift) & 3;
    const int kb = (m_kinds[b] >> shift) & 3;
    // Values of different kinds are ordered by the kind's number alone; the value counts only
    // within one kind.
    if (ka != kb)
        return ka < kb ? -1 : 1;
    if (ka == kNumber) {
        const double x = stock ? m_stock[a] : m_price[a];
        const double y = stock ? m_stock[b] : m_price[b];
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ka == kNull)
        return 0;
    // A text or blob value always has its entry in this map, put there by setValues, so at does
    // not throw for a live entry.
    const std::string& x = m_valueTexts.at((std::uint64_t(a) << 1) | (stock ? 1 : 0));
    const std::string& y = m_valueTexts.at((std::uint64_t(b) << 1) | (stock ? 1 : 0));
    const int c = x.compare(y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool ProductIndex::lessByName(std::uint32_t a, std::uint32_t b) const {
    // Equal names fall back to the row id and then the entry number, so two different entries
    // never compare as equal. update relies on that to find an entry's exact place by binary
    // search.
    const int c = compareNames(a, b);
    if (c != 0)
        return c < 0;
    return m_rowid[a] != m_rowid[b] ? m_rowid[a] < m_rowid[b] : a < b;
}

bool ProductIndex::lessByPrice(std::uint32_t a, std::uint32_t b) const {
    // Equal prices go by name, so a renamed product can also move in the price order.
    const int c = compareValue(a, b, false);
    return c != 0 ? c < 0 : lessByName(a, b);
}

bool ProductIndex::lessByStock(std::uint32_t a, std::uint32_t b) const {
    // Ties go by name here too, with the same effect on the stock order when a name changes.
    const int c = compareValue(a, b, true);
    return c != 0 ? c < 0 : lessByName(a, b);
}

void ProductIndex::sortAll() {
    const auto n = std::uint32_t(m_rowid.size());
    // By name: first by the name's first eight bytes as one number, then in full.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    keyed.reserve(n);
    for (std::uint32_t e = 0; e < n; ++e) {
        if (m_flags[e] & kDead)
            continue;
        // Eight bytes with capitals restored, the first one highest, so comparing the numbers
        // compares the bytes. "Tea" gives 54 65 61 in hex, moved up by 40 bits and followed by
        // zeros, which puts it before "Teapot". Most comparisons then need not touch the text.
        std::uint64_t key = 0;
        if (!(m_flags[e] & (kNameNull | kOdd))) {
            const char* p = m_text.data() + m_textAt[e];
            for (int k = 0; k < 8; ++k) {
                unsigned c = static_cast<unsigned char>(p[k]);
                if (c == unsigned(kSeparator)) {
                    key <<= 8 * (8 - k);
                    break;
                }
                if ((m_caseBits[e] >> k) & 1)
                    c -= 32;
                key = (key << 8) | c;
            }
        }
        keyed.emplace_back(key, e);
    }
    std::sort(keyed.begin(), keyed.end(), [this](const auto& x, const auto& y) {
        // Odd names have no key: they are compared in full with every other.
        const bool full = (m_flags[x.second] | m_flags[y.second]) & kOdd;
        if (!full && x.first != y.first)
            return x.first < y.first;
        // Equal keys settle nothing beyond the first eight bytes, so the names are compared in
        // full.
        return lessByName(x.second, y.second);
    });
    m_byName.resize(keyed.size());
    // The place in the name order stands in for lessByName in the next two sorts: one number is
    // compared instead of two names.
    std::vector<std::uint32_t> rank(n, 0);
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        m_byName[i] = keyed[i].second;
        rank[keyed[i].second] = std::uint32_t(i);
    }
    // The keys are given back before the other sorts to keep the peak of memory down.
    keyed.clear();
    keyed.shrink_to_fit();
    // Then by price and by stock, ties by the place in the name order.
    m_byPrice = m_byName;
    // This must give exactly the order of lessByPrice, because update later searches and merges
    // m_byPrice with that comparison.
    std::sort(m_byPrice.begin(), m_byPrice.end(), [this, &rank](std::uint32_t a, std::uint32_t b) {
        const int c = compareValue(a, b, false);
        return c != 0 ? c < 0 : rank[a] < rank[b];
    });
    m_byStock = m_byName;
    std::sort(m_byStock.begin(), m_byStock.end(), [this, &rank](std::uint32_t a, std::uint32_t b) {
        const int c = compareValue(a, b, true);
        return c != 0 ? c < 0 : rank[a] < rank[b];
    });
}

template <typename Less>
void ProductIndex::reorder(std::vector<std::uint32_t>& order,
                           const std::vector<std::uint32_t>& from, std::vector<std::uint32_t> moved,
                           Less less) {
    // Takes the entries at the positions in from out of the order and merges the moved ones in
    // with their new values, in one pass. from must be ascending without repeats. Each entry whose
    // key changed must be in it, because less reads the present values and what is kept has to be
    // sorted by them.
    if (from.empty() && moved.empty())
        return;
    std::vector<std::uint32_t> kept;
    kept.reserve(order.size() - from.size());
    std::size_t at = 0;
    // Copies the stretches between the leaving positions: order 4 7 2 9 with position 1 leaving
    // keeps 4 2 9.
    for (std::uint32_t position : from) {
        kept.insert(kept.end(), order.begin() + std::ptrdiff_t(at),
                    order.begin() + std::ptrdiff_t(position));
        at = position + 1;
    }
    kept.insert(kept.end(), order.begin() + std::ptrdiff_t(at), order.end());
    // With the moved entries sorted too, each place lies at or after the one before, so the search
    // starts at next and never goes back.
    std::sort(moved.begin(), moved.end(), less);
    std::vector<std::uint32_t> out;
    out.reserve(kept.size() + moved.size());
    auto next = kept.begin();
    for (std::uint32_t e : moved) {
        const auto place = std::upper_bound(next, kept.end(), e, less);
        out.insert(out.end(), next, place);
        out.push_back(e);
        next = place;
    }
    out.insert(out.end(), next, kept.end());
    order.swap(out);
}

// ---- Changes in place ----

void ProductIndex::update(db::Database& database, std::vector<std::int64_t> rowids) {
    // Each row id is handled once: a new one given twice would be appended twice, as find cannot
    // see it yet. Ascending order also lets new rows be appended with m_rowidsAscend intact.
    std::sort(rowids.begin(), rowids.end());
    rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
    if (rowids.empty())
        return;

    // Gone is live here but no longer in the table, New has no slot, Revived has a dead slot, and
    // Changed is live in both with some difference.
    enum class What { Gone, New, Revived, Changed };
    struct Change {
        What what = What::Changed;
        std::int64_t entry = -1;
        bool name = false, price = false, stock = false;
        Row row;
    };
    // All differences are gathered before anything is changed, so a failure while reading leaves
    // the index as it was. The old places are then looked up, the entries changed and the orders
    // merged; those steps cannot be swapped.
    std::vector<Change> changes;
    // Appended in place: GCC 12 warns wrongly (array-bounds) about `string&& + const char*`
    // built on a temporary here.
    std::string oneRow = kColumns;
    oneRow += " WHERE rowid = ?";
    db::Statement one = database.prepare(oneRow);
    for (std::int64_t rowid : rowids) {
        Change c;
        c.entry = find(rowid);
        const bool known = c.entry >= 0 && !(m_flags[std::size_t(c.entry)] & kDead);
        one.bindAll(rowid);
        const bool present = one.step();
        if (present)
            readRow(one, c.row);
        // The statement is used again for the next row id, after its row has been copied out.
        one.reset();
        if (!present) {
            // Neither in the table nor live here: nothing to do.
            if (!known)
                continue;
            c.what = What::Gone;
        } else if (c.entry < 0) {
            c.what = What::New;
        } else if (!known) {
            c.what = What::Revived;
        } else {
            const auto e = std::uint32_t(c.entry);
            const std::uint8_t f = m_flags[e];
            // The text and case as they would be stored now.
            bool sameText =
                bool(f & kNameNull) == c.row.nameNull && bool(f & kCodeNull) == c.row.codeNull &&
                !(f & kOdd) && c.row.name.find(kSeparator) == std::string::npos &&
                c.row.code.find(kSeparator) == std::string::npos &&
                foldedName(e) == folded(c.row.name) && foldedCode(e) == folded(c.row.code);
            // The folded texts agree, so only capitals can still differ. A name of more than 64
            // bytes is taken as changed without comparing them.
            if (sameText) {
                std::uint64_t bits = 0;
                for (std::size_t k = 0; k < c.row.name.size() && k < 64; ++k)
                    if (c.row.name[k] >= 'A' && c.row.name[k] <= 'Z')
                        bits |= std::uint64_t(1) << k;
                sameText = bits == m_caseBits[e] && c.row.name.size() <= 64 && !m_longCase.count(e);
            }
            const auto sameValue = [this, e](Kind kind, double number, const std::string& text,
                                             bool stock) {
                // The kinds are compared first, which makes it certain that a text is stored when
                // the last line asks for one.
                const int k = (m_kinds[e] >> (stock ? 2 : 0)) & 3;
                if (k != kind)
                    return false;
                if (kind == kNumber)
                    return (stock ? m_stock[e] : m_price[e]) == number;
                if (kind == kNull)
                    return true;
                return m_valueTexts.at((std::uint64_t(e) << 1) | (stock ? 1 : 0)) == text;
            };
            // This also turns true when only the code differs, since name and code share one
            // stored text.
            c.name = !sameText;
            c.price = !sameValue(c.row.priceKind, c.row.price, c.row.priceText, false);
            c.stock = !sameValue(c.row.stockKind, c.row.stock, c.row.stockText, true);
            // A category not met before gets a number that no entry was given, so the row counts
            // as changed without adding the category yet.
            const std::uint32_t category =
                c.row.hasCategory
                    ? (m_categoryIds.count(c.row.category) ? m_categoryIds.at(c.row.category)
                                                           : kNoCategory - 1)
                    : kNoCategory;
            // Rows that were reported but hold nothing new are dropped here and cost no work in
            // the orders.
            const bool same = !c.name && !c.price && !c.stock && category == m_category[e] &&
                              bool(f & kVariant) == c.row.variant &&
                              bool(f & kUntracked) == c.row.untracked;
            if (same)
                continue;
        }
        changes.push_back(std::move(c));
    }
    if (changes.empty())
        return;

    // The places the changed entries leave, found with the keys they have now.
    const auto locate = [](const std::vector<std::uint32_t>& order, std::uint32_t e,
                           const auto& less) {
        // The binary search works because the orders are total and the entries still have their
        // old values. If it does not land on the entry itself, the order is searched from its
        // start.
        const auto it = std::lower_bound(order.begin(), order.end(), e, less);
        if (it != order.end() && *it == e)
            return std::uint32_t(it - order.begin());
        return std::uint32_t(std::find(order.begin(), order.end(), e) - order.begin());
    };
    const auto byName = [this](std::uint32_t a, std::uint32_t b) { return lessByName(a, b); };
    const auto byPrice = [this](std::uint32_t a, std::uint32_t b) { return lessByPrice(a, b); };
    const auto byStock = [this](std::uint32_t a, std::uint32_t b) { return lessByStock(a, b); };
    std::vector<std::uint32_t> fromName, fromPrice, fromStock;
    for (const Change& c : changes) {
        // New and revived entries are in none of the orders, so they leave no place.
        if (c.what != What::Gone && c.what != What::Changed)
            continue;
        const auto e = std::uint32_t(c.entry);
        // Price and stock ties go by name, so a new name can move the entry in all three orders.
        const bool all = c.what == What::Gone || c.name;
        if (all)
            fromName.push_back(locate(m_byName, e, byName));
        if (all || c.price)
            fromPrice.push_back(locate(m_byPrice, e, byPrice));
        if (all || c.stock)
            fromStock.push_back(locate(m_byStock, e, byStock));
    }

    std::vector<std::uint32_t> toName, toPrice, toStock;
    // From here the entries take their new values, and the old places could no longer be found by
    // comparison.
    for (Change& c : changes) {
        std::uint32_t e = 0;
        switch (c.what) {
            case What::Gone:
                kill(std::uint32_t(c.entry));
                continue;
            case What::New:
                e = append(c.row);
                break;
            case What::Revived:
                // Still marked dead here: its old text was counted unused when it died, and
                // setValues takes the mark off.
                e = std::uint32_t(c.entry);
                setText(e, c.row, true);
                setValues(e, c.row);
                ++m_live;
                --m_dead;
                break;
            case What::Changed:
                e = std::uint32_t(c.entry);
                // The text is written again only when it differs: a change of price or stock alone
                // leaves the text in name order and the fast search usable.
                if (c.name)
                    setText(e, c.row, true);
                // Runs even when no order moves, as the category or a flag may be all that
                // changed.
                setValues(e, c.row);
                break;
        }
        const bool all = c.what != What::Changed || c.name;
        if (all)
            toName.push_back(e);
        if (all || c.price)
            toPrice.push_back(e);
        if (all || c.stock)
            toStock.push_back(e);
    }
    // The places were gathered in row id order, while reorder needs them ascending by position.
    for (auto* from : {&fromName, &fromPrice, &fromStock}) {
        std::sort(from->begin(), from->end());
        from->erase(std::unique(from->begin(), from->end()), from->end());
    }
    reorder(m_byName, fromName, std::move(toName), byName);
    reorder(m_byPrice, fromPrice, std::move(toPrice), byPrice);
    reorder(m_byStock, fromStock, std::move(toStock), byStock);
}

bool ProductIndex::worn() const {
    // True when in-place changes have cost the index its fast ways or too much room; only a new
    // build restores them. One renamed product of the last build is enough for the text order.
    // With 20,000 live entries, more than 20,000 / 4 + 1,024 = 6,024 dead ones are needed.
    return !m_rowidsAscend || !m_textInOrder || m_dead > m_live / 4 + 1024 ||
           m_garbage > m_text.size() / 4 + 65536;
}

std::size_t ProductIndex::memoryBytes() const {
    // An estimate: vectors and texts count by capacity, and each map element gets a flat sum on
    // top of its contents.
    std::size_t bytes = sizeof(*this) + bytesOf(m_rowid) + bytesOf(m_textAt) + bytesOf(m_caseBits) +
                        bytesOf(m_price) + bytesOf(m_stock) + bytesOf(m_category) +
                        bytesOf(m_flags) + bytesOf(m_kinds) + m_text.capacity() +
                        bytesOf(m_byName) + bytesOf(m_byPrice) + bytesOf(m_byStock) +
                        bytesOf(m_textOrder) + bytesOf(m_orderedStarts);
    for (const auto& [e, words] : m_longCase)
        bytes += 48 + bytesOf(words);
    for (const auto& [e, odd] : m_oddTexts)
        bytes += 96 + odd.name.capacity() + odd.code.capacity();
    for (const auto& [key, text] : m_valueTexts)
        bytes += 64 + text.capacity();
    // Each category name is held twice, in the list and as a key of the map.
    for (const std::string& name : m_categoryNames)
        bytes += 2 * (48 + name.capacity()) + 8;
    return bytes;
}

// ---- Answers ----

bool ProductIndex::matches(std::uint32_t e, std::string_view needle, std::string_view pattern,
                           bool wild) const {
    // The caller must have ruled out a dead entry: kill erases its true text but leaves kOdd set,
    // so the lookup below would throw.
    const std::uint8_t f = m_flags[e];
    if (f & kOdd) {
        const OddText& odd = m_oddTexts.at(e);
        const std::string name = folded(odd.name);
        const std::string code = folded(odd.code);
        if (!wild)
            return (!(f & kNameNull) && name.find(needle) != std::string::npos) ||
                   (!(f & kCodeNull) && code.find(needle) != std::string::npos);
        return (!(f & kNameNull) && likeFolded(pattern, name)) ||
               (!(f & kCodeNull) && likeFolded(pattern, code));
    }
    // A NULL name or code needs no test here, since it is stored as no bytes and a needle with
    // text in it cannot be found there.
    if (!wild) {
        // Nothing that matches spans a separator: the needle holds none.
        return regionOf(e).find(needle) != std::string_view::npos;
    }
    // Here NULL has to be ruled out by its flag: a search for "%" matches an empty text too.
    return (!(f & kNameNull) && likeFolded(pattern, foldedName(e))) ||
           (!(f & kCodeNull) && likeFolded(pattern, foldedCode(e)));
}

void ProductIndex::markAll(std::string_view needle, std::string_view pattern, bool wild,
                           std::vector<std::uint8_t>& hits) const {
    const auto n = std::uint32_t(m_rowid.size());
    hits.assign(n, 0);
    // The single pass finds plain needles only, and only while the text is in name order;
    // otherwise each live entry is tested.
    if (wild || !m_textInOrder) {
        for (std::uint32_t e = 0; e < n; ++e)
            hits[e] = !(m_flags[e] & kDead) && matches(e, needle, pattern, wild);
        return;
    }
    // One pass over the texts of the last build; each hit finds its entry and the search goes
    // on after it. The entries added since, and the odd ones, are tested one by one.
    scanByName(needle, [&hits](std::uint32_t e) {
        hits[e] = 1;
        return true;
    });
    // These numbers were given after the last build, so their texts lie beyond what scanByName
    // covers.
    for (auto e = std::uint32_t(m_textOrder.size()); e < n; ++e)
        hits[e] = !(m_flags[e] & kDead) && matches(e, needle, pattern, wild);
    // An odd entry added since the build is tested twice, which does no harm as the result is the
    // same.
    for (const auto& [e, odd] : m_oddTexts)
        hits[e] = !(m_flags[e] & kDead) && matches(e, needle, pattern, wild);
}

std::vector<std::uint32_t> ProductIndex::entries(const ProductQuery& query) const {
    std::vector<std::uint32_t> out;
    // Without a category asked for, this value means no filter, and inCategory lets every entry
    // through.
    std::uint32_t category = kNoCategory;
    if (query.category) {
        const auto it = m_categoryIds.find(query.category->toStdString());
        // An unknown category, or one whose last product has gone, is answered at once with
        // nothing.
        if (it == m_categoryIds.end() || m_categoryCounts[it->second] == 0)
            return out;
        category = it->second;
    }
    const Order order = orderOf(query.sort);
    const bool searching = !query.search.isEmpty();
    const std::string term = query.search.toStdString();
    const std::string needle = folded(term);
    const std::string pattern = folded("%" + term + "%");
    // "%" and "_" in the term work as LIKE wildcards, so a byte search would miss their matches. A
    // separator in the term also goes this way, as a byte search would take the one between name
    // and code for it.
    const bool wild = term.find_first_of("%_") != std::string::npos ||
                      needle.find(kSeparator) != std::string::npos;

    // Visits the entries in the answer's order while visit answers true.
    const auto walk = [&](const auto& visit) {
        const auto& byStock = m_byStock;
        switch (order) {
            case Order::Name:
                for (std::uint32_t e : m_byName)
                    if (!visit(e))
                        return;
                return;
            case Order::Price:
                for (std::uint32_t e : m_byPrice)
                    if (!visit(e))
                        return;
                return;
            case Order::StockLow:
                // Tracked products by stock, then the services and variable products.
                for (bool untracked : {false, true})
                    for (std::uint32_t e : byStock)
                        if (bool(m_flags[e] & kUntracked) == untracked && !visit(e))
                            return;
                return;
            case Order::StockHigh: {
                // Runs of equal stock from the highest down, each in name order.
                std::size_t end = byStock.size();
                // With stocks 1 1 5 5 for a b c d the answer is c d a b; walking simply backwards
                // would give d c b a and turn the names round within equal stock.
                while (end > 0) {
                    std::size_t start = end - 1;
                    while (start > 0 &&
                           compareValue(byStock[start - 1], byStock[end - 1], true) == 0)
                        --start;
                    for (std::size_t i = start; i < end; ++i)
                        if (!visit(byStock[i]))
                            return;
                    end = start;
                }
                return;
            }
        }
    };
    const auto inCategory = [&](std::uint32_t e) {
        return category == kNoCategory || m_category[e] == category;
    };
    // An entry of the answer, met in order (variants are listed only when searched for).
    const auto belongs = [&](std::uint32_t e) {
        if (!inCategory(e))
            return false;
        return searching ? matches(e, needle, pattern, wild) : !(m_flags[e] & kVariant);
    };
    // The answer's order as one comparison, for entries sorted apart from the orders.
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        // Must agree with walk in every case: which of the two orders an answer depends on how
        // many hits there are, and the user should not see a difference.
        switch (order) {
            case Order::Price:
                return lessByPrice(a, b);
            case Order::StockLow: {
                const bool untrackedA = m_flags[a] & kUntracked;
                const bool untrackedB = m_flags[b] & kUntracked;
                // Tracked products come first: a precedes b exactly when b is the untracked one.
                return untrackedA != untrackedB ? untrackedB : lessByStock(a, b);
            }
            case Order::StockHigh: {
                const int c = compareValue(a, b, true);
                // At equal stock lessByStock is left with the name, so names still ascend while
                // stock descends.
                return c != 0 ? c > 0 : lessByStock(a, b);
            }
            case Order::Name:
                break;
        }
        return lessByName(a, b);
    };
    const std::size_t limit = std::size_t(kProductLimit);

    if (searching && order == Order::Name && !wild && m_textInOrder) {
        // The texts of the last build lie in name order: one pass over them finds the answer in
        // its order and stops once it is full. The entries added since, and the odd ones, are
        // tested one by one and merged in by name.
        std::vector<std::uint32_t> extra;
        for (auto e = std::uint32_t(m_textOrder.size()); e < m_rowid.size(); ++e)
            if (!(m_flags[e] & kDead) && inCategory(e) && matches(e, needle, pattern, wild))
                extra.push_back(e);
        // Only odd entries of the last build are added here; later ones were tested in the loop
        // above and would otherwise be listed twice.
        for (const auto& [e, odd] : m_oddTexts)
            if (e < m_textOrder.size() && !(m_flags[e] & kDead) && inCategory(e) &&
                matches(e, needle, pattern, wild))
                extra.push_back(e);
        std::sort(extra.begin(), extra.end(),
                  [this](std::uint32_t a, std::uint32_t b) { return lessByName(a, b); });
        std::size_t x = 0;
        // Answers whether there is still room, which is also what scanByName takes as the sign to
        // go on.
        const auto take = [&](std::uint32_t e) {
            out.push_back(e);
            return out.size() < limit;
        };
        scanByName(needle, [&](std::uint32_t e) {
            if (!inCategory(e))
                return true;
            // Extras that sort before this hit go out first, so the answer stays in name order.
            // The category is tested before, as extras hold only matching ones.
            while (x < extra.size() && lessByName(extra[x], e))
                if (!take(extra[x++]))
                    return false;
            return take(e);
        });
        // Extras that sort after the last hit are still to come, unless the answer is full.
        while (out.size() < limit && x < extra.size())
            take(extra[x++]);
        return out;
    }

    // A common term (or a large category) fills the answer after a few entries in order; for
    // a rare one the entries that belong are found first, each one tested once.
    std::size_t walked = 0;
    // Stays true when the walk fills the answer or reaches its end; in both cases out is complete
    // and is returned below.
    bool probing = true;
    walk([&](std::uint32_t e) {
        if (belongs(e))
            out.push_back(e);
        if (out.size() >= limit)
            return false;
        if (++walked < kProbe)
            return true;
        // Still short: go on only when the rest is expected within an eighth of the index.
        const std::size_t needed =
            out.empty() ? m_live : (limit - out.size()) * walked / out.size();
        // Judged again at each further entry. Were the limit 200 with 50 found after 4096, (200 -
        // 50) * 4096 / 50 = 12,288 more entries would be expected, so the walk goes on only with
        // more than about 98,300 live ones. With nothing found it stops.
        probing = needed < m_live / 8;
        return probing;
    });
    if (probing)
        return out;
    // The walk's finds are dropped and the answer starts afresh from the marks.
    out.clear();
    std::vector<std::uint8_t> hits;
    const auto n = std::uint32_t(m_rowid.size());
    if (searching) {
        markAll(needle, pattern, wild, hits);
    } else {
        hits.assign(n, 0);
        for (std::uint32_t e = 0; e < n; ++e)
            hits[e] = !(m_flags[e] & (kDead | kVariant));
    }
    std::size_t found = 0;
    for (std::uint32_t e = 0; e < n; ++e) {
        // The category narrows the marks here, so markAll need not know of it, and found counts
        // what really belongs.
        hits[e] = hits[e] && inCategory(e);
        found += hits[e];
    }
    // Few of them are sorted apart: the orders' walk would meet them spread over all of it.
    // Sorting costs about found * log2(limit) comparisons; the walk meets the limit-th of many
    // after about m_live * limit / found entries (and the last of few only near the end).
    if (found <= limit || found * found * 32 <= m_live * limit) {
        // With a limit of 200 and 100,000 live entries, up to 790 hits are sorted here; beyond
        // that the walk below is expected to be cheaper.
        out.reserve(found);
        for (std::uint32_t e = 0; e < n; ++e)
            if (hits[e])
                out.push_back(e);
        const auto shown = std::ptrdiff_t(std::min(found, limit));
        // Only the part that is shown gets sorted; the rest is cut off.
        std::partial_sort(out.begin(), out.begin() + shown, out.end(), before);
        out.resize(std::size_t(shown));
        return out;
    }
    // The marks already settle what belongs, so no text is read again. More than limit entries are
    // marked at this point, so the walk ends with a full answer.
    walk([&](std::uint32_t e) {
        if (hits[e])
            out.push_back(e);
        return out.size() < limit;
    });
    return out;
}

std::vector<std::int64_t> ProductIndex::answer(const ProductQuery& query) const {
    return answered(query).rowids;
}

ProductIndex::Answered ProductIndex::answered(const ProductQuery& query) const {
    // Beside the row ids, gathers the largest price by absolute value and the longest stock text
    // among the answered rows only.
    Answered out;
    const std::vector<std::uint32_t> found = entries(query);
    out.rowids.reserve(found.size());
    for (std::uint32_t e : found) {
        out.rowids.push_back(m_rowid[e]);
        // As a row tells them: a price or stock that is no number counts as none.
        const int kinds = m_kinds[e];
        if ((kinds & 3) == kNumber)
            out.widestPrice = std::max(out.widestPrice, std::abs(m_price[e]));
        const double stock = m_stock[e];
        // Stock that is zero, negative, not a number or not tracked adds nothing to the widest
        // text.
        if (((kinds >> 2) & 3) != kNumber || (m_flags[e] & kUntracked) || !(stock > 0))
            continue;
        QString text = qtyText(stock);
        // Length is counted in characters; of equally long texts the first is kept.
        if (text.size() > out.widestStock.size())
            out.widestStock = std::move(text);
    }
    return out;
}

QStringList ProductIndex::categories() const {
    // Pointers are sorted to spare copies of the names. Categories with the count 0 are left out,
    // since their names stay in the list after their last product has gone.
    std::vector<const std::string*> names;
    for (std::size_t i = 0; i < m_categoryNames.size(); ++i)
        if (m_categoryCounts[i] > 0)
            names.push_back(&m_categoryNames[i]);
    // Sorted by bytes, so capitals come before small letters.
    std::sort(names.begin(), names.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    QStringList out;
    out.reserve(qsizetype(names.size()));
    for (const std::string* name : names)
        out.append(QString::fromStdString(*name));
    return out;
}

}  // namespace till
