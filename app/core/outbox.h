#pragma once
// The sales outbox of the local file, as the pages read and change it: the sales history's
// statement (period, upload filter and the receipt search), the rows not uploaded yet, the
// newest sale, failed sales sent back for upload, and a failed sale removed with its stock
// put back. Queueing and uploading are the session's (core/session_sync.cpp); today's sums
// are core/day_figures.

#include "core/db.h"

#include <QString>

#include <corvane/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace outbox {

using Json = corvane::Json;

// The sales history lists at most this many rows.
inline constexpr int kHistoryRows = 300;

// Why a removal changed nothing when the sale's record cannot be read.
inline constexpr const char* kRemoveUnreadable =
    "This sale could not be removed: its record cannot be read, so its stock cannot be put "
    "back. Nothing was changed.";

// What one load of the history asks for, taken on the UI thread.
struct HistoryQuery {
    std::optional<QString> since;  // "yyyy-MM-dd": the rows created on that day or later
    bool notUploaded = false;
    QString search;  // blanks around it removed; empty for no search
    // How the search picks its way (tests change them): up to this many candidate rows
    // of the receipt search are read by rowid and sorted; beyond, when at least one in
    // denseShare of the newest receipts is a candidate, the date order is walked with the
    // LIKE alone (it finds the newest 300 soonest); else the date order is walked and
    // only the candidates are read.
    std::int64_t fewCandidates = 3000;
    std::int64_t denseShare = 16;
};
struct HistoryStatement {
    std::string sql;
    std::vector<db::Value> args;
};

// The rows of the history, newest first, at most kHistoryRows: exactly those of the plain
// statement over the outbox (period, filter and the LIKE search over the invoice, the
// receipt text and the total), read through the outbox's indexes and its receipt search
// instead of the whole table. Safe on any thread with its own connection.
std::vector<Json> historyRows(db::Database& database, const HistoryQuery& query);
// The statement historyRows runs (the receipt search is asked how many rows it offers).
HistoryStatement historyStatement(db::Database& database, const HistoryQuery& query);

// The stored JSON text of a row's column read as a map; nothing when it is missing or not a
// map.
std::optional<Json> storedMap(const Json& row, const char* column);

// The sales of this till that the server has not taken: those still to upload, and those it
// refused (which stay refused until someone sends them again from the sales history).
struct NotUploaded {
    int waiting = 0;
    int refused = 0;
};
NotUploaded notUploaded(db::Database& database);

// The row of the sale written last, by its creation time; nothing when there is none.
std::optional<Json> newestSale(db::Database& database);

// Sends every refused sale back to wait for the next upload.
void retryRefused(db::Database& database);

// Deletes a failed row and puts its stock back, in one transaction; answers how many rows
// went (0 when the row is no longer failed). Throws, changing nothing, when the sale
// record cannot be read (std::invalid_argument with kRemoveUnreadable) or the database
// refuses a step.
int removeFailed(db::Database& database, const Json& row);

}  // namespace outbox
