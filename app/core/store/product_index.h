#pragma once
// The packed index of the products table that answers the till's product query without a
// scan of the table: each product once, as its folded name and item code in one shared text
// (the case of the name kept as bits beside it), its category, price and stock, and its row
// id; the orders of the four sort keys as permutations. Built from the table in one read (on
// any thread, on a connection of its own) and then changed in place for the rows that
// changed. It answers row ids; the rows themselves are read from the table.

#include "core/store/db.h"
#include "core/store/product_search.h"

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace till {

class ProductIndex {
public:
    // Reads every product of the database. Stops early (and answers nothing) once cancel is
    // set.
    static std::unique_ptr<ProductIndex> build(db::Database& database,
                                               const std::atomic<bool>* cancel = nullptr);

    // Brings the entries of these row ids in line with the table: each row is read again;
    // a row that is gone leaves the index, a new one joins it.
    void update(db::Database& database, std::vector<std::int64_t> rowids);

    // The row ids of the query's answer, in its order, at most kProductLimit.
    std::vector<std::int64_t> answer(const ProductQuery& query) const;
    // The same row ids, with what the list's widest columns need to know of all of them, so
    // that only the rows shown have to be read: the largest price (a price that is no number
    // counts as 0) and the longest stock as qtyText writes it (of the tracked products in
    // stock; the first of the longest).
    struct Answered {
        std::vector<std::int64_t> rowids;
        double widestPrice = 0;
        QString widestStock;
    };
    Answered answered(const ProductQuery& query) const;
    // The category names, as the category statement lists them.
    QStringList categories() const;

    // Products in the index.
    std::size_t size() const { return m_live; }
    // The bytes the index holds.
    std::size_t memoryBytes() const;
    // True when so much of it is left over from changes (entries of deleted rows, text
    // replaced) that a fresh build would be markedly smaller or quicker to search.
    bool worn() const;

private:
    ProductIndex() = default;

    // Entry flags.
    static constexpr std::uint8_t kDead = 1;
    static constexpr std::uint8_t kVariant = 2;
    static constexpr std::uint8_t kUntracked = 4;
    static constexpr std::uint8_t kNameNull = 8;
    static constexpr std::uint8_t kCodeNull = 16;
    // The name or the code holds a separator byte: the true texts are in m_oddTexts.
    static constexpr std::uint8_t kOdd = 32;
    static constexpr std::uint32_t kNoCategory = 0xFFFFFFFFu;

    // A column value's place among SQLite's kinds: null, number, text, blob.
    enum Kind : std::uint8_t { kNull = 0, kNumber = 1, kText = 2, kBlob = 3 };

    // One row as read from the table.
    struct Row {
        std::int64_t rowid = 0;
        bool nameNull = true, codeNull = true;
        std::string name, code;
        bool hasCategory = false;
        std::string category;
        bool variant = false, untracked = false;
        Kind priceKind = kNull, stockKind = kNull;
        double price = 0, stock = 0;
        std::string priceText, stockText;
    };
    static void readRow(db::Statement& st, Row& row);

    std::uint32_t append(const Row& row);
    // Stores the entry's text at the end of the packed text; replacing leaves the old one
    // unused.
    void setText(std::uint32_t e, const Row& row, bool replacing);
    void setValues(std::uint32_t e, const Row& row);
    std::uint32_t categoryId(const Row& row);
    void kill(std::uint32_t e);
    // The entry of a row id, or -1.
    std::int64_t find(std::int64_t rowid) const;

    // The entries of the query's answer, in its order.
    std::vector<std::uint32_t> entries(const ProductQuery& query) const;

    // Orders (each ends with the row id, so that no two entries tie).
    int compareNames(std::uint32_t a, std::uint32_t b) const;
    int compareValue(std::uint32_t a, std::uint32_t b, bool stock) const;
    bool lessByName(std::uint32_t a, std::uint32_t b) const;
    bool lessByPrice(std::uint32_t a, std::uint32_t b) const;
    bool lessByStock(std::uint32_t a, std::uint32_t b) const;
    void sortAll();
    // Lays the texts out again in the order of the names (after sortAll, at a build).
    void layTextByName();
    // Visits the entries whose text of the last build holds the needle, in name order, while
    // visit answers true; odd and dead entries are left out.
    template <typename Visit>
    void scanByName(std::string_view needle, Visit visit) const;
    // Moves the entries `moved` to their places in order (their old places, found with the
    // keys they had, in `from`), drops `gone`.
    template <typename Less>
    static void reorder(std::vector<std::uint32_t>& order, const std::vector<std::uint32_t>& from,
                        std::vector<std::uint32_t> moved, Less less);

    std::string_view regionOf(std::uint32_t e) const;
    std::string_view foldedName(std::uint32_t e) const;
    std::string_view foldedCode(std::uint32_t e) const;
    // Whether the entry's name or code matches the search, per entry.
    bool matches(std::uint32_t e, std::string_view needle, std::string_view pattern,
                 bool wild) const;
    // Marks every entry that matches in one pass over the text.
    void markAll(std::string_view needle, std::string_view pattern, bool wild,
                 std::vector<std::uint8_t>& hits) const;

    std::size_t m_live = 0;
    std::size_t m_dead = 0;
    std::size_t m_garbage = 0;  // bytes of text no entry uses any more
    bool m_rowidsAscend = true;
    // The texts of the last build lie in the order of their names (m_textOrder, each starting
    // at m_orderedStarts, up to m_orderedEnd), and none of them was replaced since: a hit in
    // them finds its entry by a binary search, and a search in name order stops once it has
    // its answer. The texts of entries added since follow them.
    bool m_textInOrder = true;
    std::vector<std::uint32_t> m_textOrder;
    std::vector<std::uint32_t> m_orderedStarts;
    std::size_t m_orderedEnd = 0;

    // Per entry.
    std::vector<std::int64_t> m_rowid;
    std::vector<std::uint32_t> m_textAt;    // start of "name\x01code\x01" in m_text
    std::vector<std::uint64_t> m_caseBits;  // bit k: byte k of the name was upper case
    std::vector<double> m_price, m_stock;
    std::vector<std::uint32_t> m_category;
    std::vector<std::uint8_t> m_flags;
    std::vector<std::uint8_t> m_kinds;  // price kind in bits 0-1, stock kind in bits 2-3
    std::string m_text;
    // Rare cases beside the packed form: the case of names longer than 64 bytes, names that
    // hold the separator, and prices or stocks stored as text.
    std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> m_longCase;
    struct OddText {
        std::string name, code;
    };
    std::unordered_map<std::uint32_t, OddText> m_oddTexts;
    std::unordered_map<std::uint64_t, std::string> m_valueTexts;

    std::vector<std::string> m_categoryNames;
    std::unordered_map<std::string, std::uint32_t> m_categoryIds;
    std::vector<std::uint32_t> m_categoryCounts;

    // The live entries in each order: name; price then name; stock then name (which also
    // serves "stock_low" and "stock_high").
    std::vector<std::uint32_t> m_byName, m_byPrice, m_byStock;
};

}  // namespace till
