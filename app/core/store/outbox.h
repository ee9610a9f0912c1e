#pragma once
// The sales outbox of the local file: its table, indexes and receipt search, a sale queued with its
// stock change (and the journal's sales put back after a recovery), the upload's batch and the
// marks of its results, the sales history's statement (period, upload filter and the receipt
// search), the rows not uploaded yet, the newest sale, failed sales sent back for upload, and a
// failed sale removed with its stock put back. When they run is the session's
// (core/session/session_sync.cpp); today's sums are core/day_figures.

#include "core/store/db.h"

#include <QString>

#include <corvane/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace outbox {

using Json = corvane::Json;

// ---- The table ----

// The outbox's table as this version makes it in a new file. The file's schema
// (LocalDb::migrate) makes it, and upgrades it, after the other tables.
inline constexpr const char* kCreateTable =
    "CREATE TABLE outbox (uid TEXT PRIMARY KEY, created_at TEXT, body TEXT, total REAL, "
    "status TEXT, error TEXT, invoice TEXT, receipt TEXT)";

// Adds what the table of a file written by schema version fromVersion lacks.
void upgradeTable(db::Database& database, int fromVersion);

// The indexes the outbox is read by, on any version, in the order they are made (today's
// figures need outbox_created), with their names:
//  - outbox_waiting: the sales still to upload, oldest first: the waiting count and the
//    upload's batch read this instead of every stored sale, so queueing a sale stays quick
//    with a long history.
//  - outbox_created: the sales history's order and periods, and today's figures: the newest
//    rows, or those since a date, without reading the rest.
inline constexpr const char* kReadPaths[] = {
    "CREATE INDEX IF NOT EXISTS outbox_waiting ON outbox(created_at) WHERE status != 'done'",
    "CREATE INDEX IF NOT EXISTS outbox_created ON outbox(created_at)",
};
inline constexpr const char* kReadPathNames[] = {"outbox_waiting", "outbox_created"};

// ---- The receipt search ----

// A trigram index over the text that the sales history's search matches with LIKE (the invoice
// number, the receipt record's JSON text and the total as text), one document per outbox row
// under its rowid, kept in step by triggers. Made with the outbox's indexes when the file opens
// (LocalDb::migrate).
void addReceiptSearch(db::Database& database);
// Whether rows stored before the receipt search existed still wait to be indexed; until they
// are all in, the search is not used.
bool receiptSearchFilling(db::Database& database);
// Indexes up to rowids of those rows, newest first, in one transaction on that connection;
// answers whether rows remain (the worker's fill, db::startFill, runs it slice by slice).
bool fillSlice(db::Database& database, int rowids);

// ---- Queue and upload ----

// A sale as it is queued: its record and receipt as stored texts.
struct QueuedSale {
    QString uid;
    QString createdAt;
    std::string body;
    double total = 0;
    std::string receipt;
};

// Adds the sale, waiting for upload, and lowers the stock of the sale record's items (a
// service keeps its own), in one transaction: a sale half queued would invite the cashier to
// charge it again.
void queue(db::Database& database, const QueuedSale& sale, const Json& saleRecord);

// Adds the sales of the journal that the outbox lacks, each with the stock change its own
// transaction did not get to make, in one transaction. Entries without an id are skipped.
void replayJournal(db::Database& database, const std::vector<Json>& entries);

// How many rows are not uploaded yet (waiting or refused).
int notDone(db::Database& database);

// The oldest rows not uploaded, in the order they were written, at most limit: uid and body.
std::vector<Json> uploadBatch(db::Database& database, int limit);

// Marks the server's results of an upload, in one transaction: a sale it took is done with
// its invoice number, one it refused keeps the server's error. Results without an id are
// skipped.
void markUploaded(db::Database& database, const Json& results);

// A sale's status and invoice number; nothing when the outbox lacks it.
std::optional<Json> uploadState(db::Database& database, const QString& uid);

// ---- What the pages read and change ----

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
