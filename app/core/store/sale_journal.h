#pragma once
// A small file of its own beside the local database that holds each sale from the moment it
// is paid until the database has it: written and flushed to the disk before the sale goes
// into the outbox, emptied once the outbox holds it. When the database turns out damaged
// while a sale is stored, the sale stays here and goes into the recovered file.

#include <QString>

#include <corvane/json.h>

#include <vector>

class SaleJournal {
public:
    using Json = nlohmann::ordered_json;
    static constexpr const char* kFileName = "zel_till.sales";

    // The journal beside the database file at databasePath.
    static QString pathFor(const QString& databasePath);

    // Appends one sale ({uid, created_at, body, total, receipt}) and flushes it to the disk.
    // False when it could not be written whole.
    static bool append(const QString& path, const Json& sale);
    // Every whole entry, in order; a last line cut short by a stop is left out.
    static std::vector<Json> read(const QString& path);
    // Empties it (the file stays).
    static void clear(const QString& path);
};
