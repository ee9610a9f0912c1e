/*
 * Reads product rows by xid, by parent and as a filtered list, each through one statement that
 * binds the caller's text as parameters and keeps no state between calls.
 */
#include "core/store/products.h"

#include "core/json_members.h"

#include <string>

namespace products {

std::optional<QString> nameOf(db::Database& database, const QString& xid) {
    const std::optional<Json> product =
        database.queryOne("SELECT name FROM products WHERE xid = ? LIMIT 1", {xid});
    // No row gives nullopt, while a row without the member gives an empty string, so callers can
    // tell them apart.
    if (!product)
        return std::nullopt;
    // A value's text: a text as it is, anything else as its JSON text; empty when missing.
    const Json* v = json_members::memberOf(*product, "name");
    if (!v)
        return QString();
    return v->is_string() ? QString::fromStdString(v->get<std::string>())
                          : QString::fromStdString(v->dump());
}

std::vector<Json> variantsOf(db::Database& database, const QString& parentXid) {
    return database.query("SELECT * FROM products WHERE parent_xid = ? ORDER BY name", {parentXid});
}

std::vector<Json> listed(db::Database& database, const QString& search, bool lowStockOnly) {
    std::string sql = "SELECT * FROM products";
    std::vector<db::Value> args;
    std::vector<std::string> conditions;
    if (!search.isEmpty()) {
        // The parentheses keep the OR together when the stock condition is joined with AND, which
        // binds tighter.
        conditions.emplace_back("(name LIKE ? OR item_code LIKE ?)");
        const QString pattern = QStringLiteral("%") + search + QStringLiteral("%");
        args.emplace_back(pattern);
        args.emplace_back(pattern);
    }
    // A product without its own low_alert uses 5: stock 5 is listed, 6 is not. A NULL product_type
    // or stock fails the comparison and leaves the row out.
    if (lowStockOnly)
        conditions.emplace_back("product_type != 'service' AND stock <= COALESCE(low_alert, 5)");
    for (size_t i = 0; i < conditions.size(); ++i)
        sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    sql += lowStockOnly ? " ORDER BY stock" : " ORDER BY name";
    sql += " LIMIT " + std::to_string(kListRows);
    return database.query(sql, args);
}

}  // namespace products
