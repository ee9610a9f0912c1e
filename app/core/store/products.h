#pragma once
// What the pages read of the local products table beside the till's search (ProductCatalog,
// core/store/product_search.h): a product's name, the variants of a product, and the owner's list.

#include "core/store/db.h"

#include <QString>

#include <corvane/json.h>

#include <optional>
#include <vector>

namespace products {

using Json = corvane::Json;

// The owner's product list holds at most this many rows.
inline constexpr int kListRows = 500;

// The name of the product with this id; nothing when no row has it.
std::optional<QString> nameOf(db::Database& database, const QString& xid);

// The variants of a product, by name.
std::vector<Json> variantsOf(db::Database& database, const QString& parentXid);

// The owner's list: the products whose name or item code holds the search text (all when it
// is empty), by name; with lowStockOnly only the goods at or below their alert level (5
// without one), lowest stock first. At most kListRows.
std::vector<Json> listed(db::Database& database, const QString& search, bool lowStockOnly);

}  // namespace products
