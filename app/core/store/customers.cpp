/*
 * Reads customer rows for the pages as JSON, with the walk-in filter, order and row limit all in
 * the SQL.
 */
#include "core/store/customers.h"

namespace customers {

std::vector<Json> matching(db::Database& database, const QString& search) {
    const QString q = search.trimmed();
    // The limit is spelled out in the SQL text, so changing the constant alone stops the build.
    static_assert(kPickerRows == 100, "the queries' limit");
    // Without the LIKE, customers with neither name nor phone stored are listed too.
    if (q.isEmpty())
        return database.query("SELECT * FROM customers WHERE walk_in = 0 ORDER BY name LIMIT 100");
    const QString like = QStringLiteral("%") + q + QStringLiteral("%");
    return database.query(
        "SELECT * FROM customers WHERE walk_in = 0 AND (name LIKE ? OR phone LIKE ?) "
        "ORDER BY name LIMIT 100",
        {like, like});
}

std::vector<Json> listed(db::Database& database, bool owingOnly) {
    const char* sql = owingOnly ? "SELECT * FROM customers WHERE walk_in = 0 AND due > 0 "
                                  "ORDER BY due DESC LIMIT 500"
                                : "SELECT * FROM customers WHERE walk_in = 0 "
                                  "ORDER BY name LIMIT 500";
    static_assert(kListRows == 500, "the queries' limit");
    return database.query(sql);
}

}  // namespace customers
