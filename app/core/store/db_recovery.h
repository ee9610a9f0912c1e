#pragma once
// What the till does with a damaged local file: the file stays as it is, moved aside with its
// log under a name with the date and time, and a new file takes its place holding what the
// old file's pages still hold (core/store/db_pages.h): the key-value rows (device id, server,
// branch, user, bootstrap data, open sales) and the outbox, every sale with its status. The
// catalogue and customer cursors are left out so that the next sync fetches both again.

#include "core/store/db.h"

#include <QString>

#include <functional>

namespace db {

struct Recovery {
    // Where the damaged file now is (its "-wal" and "-shm" beside it under the same name).
    QString keptPath;
    // Sales found that the server has not accepted yet (waiting or refused), and those it has.
    int unsent = 0;
    int sent = 0;
    // Sales the file once held whose rows could not be read (gaps in the outbox's row ids).
    int unreadable = 0;
    // Key-value rows found.
    int settings = 0;

    Json toJson() const;
    static Recovery fromJson(const Json& j);
};

// True for SQLite's answers that say the file is damaged or not a database at all.
bool isDamage(const Error& e);
bool isDamageCode(int code);

// Reads what the damaged file at path holds, writes it into a new file beside it, moves the
// damaged file (and its -wal and -shm) aside and the new one into its place. The damaged
// bytes are never changed. progress gets (pages read, pages) now and then. Throws db::Error
// when the new file cannot be written (the damaged one then stays where it was).
Recovery recoverFile(const QString& path, const std::function<void(int, int)>& progress = {});

// A new file that a recovery wrote but could not yet move into place (the till stopped between
// the two renames): moves it there. Nothing when there is none.
void finishRecovery(const QString& path);

}  // namespace db
