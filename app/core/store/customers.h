#pragma once
// What the pages read of the local customers table: the till's customer picker and the
// owner's customer list. Walk-in rows are never listed.

#include "core/store/db.h"

#include <QString>

#include <corvane/json.h>

#include <vector>

namespace customers {

using Json = corvane::Json;

// The till's picker shows at most this many customers; the owner's list this many.
inline constexpr int kPickerRows = 100;
inline constexpr int kListRows = 500;

// The customers whose name or phone holds the search text (all of them when it is empty), by
// name, at most kPickerRows.
std::vector<Json> matching(db::Database& database, const QString& search);

// The owner's list: every customer by name, or with owingOnly those who owe, largest debt
// first; at most kListRows.
std::vector<Json> listed(db::Database& database, bool owingOnly);

}  // namespace customers
