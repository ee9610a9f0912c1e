/*
 * Rows go into the products table through one prepared statement inside one transaction, committed
 * after the last row. A single random generator supplies every choice for a row, so adding,
 * removing or reordering a draw changes all that follows it. The item codes alone come from the
 * row's index and the seed, not from the generator.
 */
#pragma once
// A generated catalogue for the till's product search: names of two to five words, EAN-13
// item codes, 40 categories (a few products without one), variants under some parents,
// services, missing prices and stocks, and names holding "%" and "_" so that typed wildcards
// meet them. The same seed gives the same rows.

#include "core/store/db.h"

#include <QString>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace support {

// The base of 600000000000 keeps the number at twelve digits with a leading 6. Digits at odd
// indexes count three times, and the check digit brings the sum up to a multiple of ten. For n = 7
// the digits are 600000000007, the sum is 6 + 21 = 27, the check digit 3 and the code
// 6000000000073.
inline std::string ean13(std::uint64_t n) {
    std::string digits = std::to_string(600000000000ULL + n % 100000000000ULL);
    int sum = 0;
    for (size_t i = 0; i < 12; ++i)
        sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
    // The outer modulo turns a 10 into 0 when the sum is already a multiple of ten.
    digits += char('0' + (10 - sum % 10) % 10);
    return digits;
}

// Inserts count products into the products table of database.
inline void generateCatalogue(db::Database& database, int count, unsigned seed = 7) {
    static const char* const words[] = {
        "Cola",    "Fanta",      "Malt",      "Milo",       "Sugar",     "Rice",    "Gari",
        "Beans",   "Tomato",     "Paste",     "Sardine",    "Soap",      "Omo",     "Key",
        "Bread",   "Butter",     "Milk",      "Tea",        "Lipton",    "Nescafe", "Water",
        "Voltic",  "Juice",      "Orange",    "Mango",      "Pineapple", "Yam",     "Plantain",
        "Chips",   "Biscuit",    "Cream",     "Crackers",   "Oil",       "Frytol",  "Salt",
        "Pepper",  "Onion",      "Garlic",    "Ginger",     "Spice",     "Maggi",   "Cube",
        "Noodles", "Indomie",    "Spaghetti", "Flour",      "Corn",      "Oats",    "Quaker",
        "Honey",   "Jam",        "Peanut",    "Tin",        "Pack",      "Large",   "Small",
        "Big",     "Mini",       "Extra",     "Super",      "Family",    "Value",   "Pure",
        "Fresh",   "Sweet",      "Hot",       "Cold",       "Red",       "Blue",    "Green",
        "Gold",    "Royal",      "Classic",   "Zesty",      "Lemon",     "Lime",    "Ice",
        "Kenkey",  "Shito",      "Sobolo",    "Àkpeteshie", "Café",      "Crème",   "Brûlée",
        "100%",    "Pure_Fresh", "50_50",     "x2",         "3*pack"};
    // Counted from the array, so a new word is drawn too, but it also shifts the names that a
    // given seed yields.
    constexpr int nWords = int(sizeof(words) / sizeof(words[0]));
    std::mt19937 rng(seed);
    // Gives 0 to n - 1; n must be above zero.
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    db::Transaction tx(database);
    db::Statement insert = database.prepare(
        "INSERT INTO products (xid, name, item_code, product_type, category, price, stock, "
        "parent_xid, low_alert) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::vector<std::string> parents;
    for (int i = 0; i < count; ++i) {
        const int n = 2 + pick(4);
        std::string name;
        for (int w = 0; w < n; ++w) {
            if (w)
                name += ' ';
            name += words[pick(nWords)];
        }
        const std::string xid = "p" + std::to_string(i);
        // Out of 100: 0 to 4 is a service, 5 to 7 a parent, 8 to 13 a variant if a parent exists
        // by then, and the rest are plain products.
        const int kind = pick(100);
        const char* type = kind < 5 ? "service" : (kind < 8 ? "variable" : "single");
        std::optional<std::string> parent;
        if (kind >= 8 && kind < 14 && !parents.empty())
            parent = parents[size_t(pick(int(parents.size())))];
        // Added only after the parent was chosen, so a variant points at a row inserted before it.
        if (kind >= 5 && kind < 8)
            parents.push_back(xid);
        std::optional<std::string> category;
        if (pick(50) != 0)
            category = "Category " + std::to_string(pick(40));
        std::optional<double> price;
        if (pick(40) != 0)
            price = double(pick(20000)) / 100.0;
        // Runs from -5 to 54.5: negative and half quantities are meant to occur.
        std::optional<double> stock;
        if (pick(30) != 0)
            stock = double(pick(60) - 5) + (pick(4) == 0 ? 0.5 : 0.0);
        std::optional<std::string> code;
        // 7919 shares no factor with 10^11, so codes do not repeat within one run.
        if (pick(25) != 0)
            code = ean13(std::uint64_t(i) * 7919u + seed);
        insert.bindAll(xid, name, code, type, category, price, stock, parent, 5.0).exec();
    }
    tx.commit();
}

}  // namespace support
