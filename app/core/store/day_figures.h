#pragma once
// Today's figures of the till, computed from the local sales outbox (every sale since local
// midnight, uploaded or not).

#include "core/store/db.h"

#include <QDate>
#include <QHash>
#include <QStringList>

#include <corvane/json.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace till {

using Json = nlohmann::ordered_json;

struct DayFigures {
    int count = 0;
    double total = 0;
    double cash = 0;
    double momo = 0;
    double other = 0;
    double credit = 0;
    double items = 0;
    QStringList top;  // up to three names, the most sold first
};

// What the figures read: the rows of the day written after the last one summed, in the order
// they were written (through the date index, so that only the day's rows are looked at); and
// whether the rows summed are all still there.
inline constexpr const char* kDayRowsSql =
    "SELECT rowid, uid, body, total, receipt FROM outbox INDEXED BY outbox_created "
    "WHERE created_at >= ? AND rowid > ? ORDER BY rowid";
inline constexpr const char* kDayStillSql =
    "SELECT COUNT(*) FROM outbox INDEXED BY outbox_created WHERE created_at >= ? AND rowid <= ?";
inline constexpr const char* kDayLastSql = "SELECT uid FROM outbox WHERE rowid = ?";
// The same two while a file from an older version is still getting its outbox_created index
// after the start: slower, the same rows.
inline constexpr const char* kDayRowsUnindexedSql =
    "SELECT rowid, uid, body, total, receipt FROM outbox "
    "WHERE created_at >= ? AND rowid > ? ORDER BY rowid";
inline constexpr const char* kDayStillUnindexedSql =
    "SELECT COUNT(*) FROM outbox WHERE created_at >= ? AND rowid <= ?";

// The running sums of one day's outbox rows, read in the order the rows were written, and
// brought up to date by reading only the rows written since (a queued sale reads one row).
// A row that went away (a failed sale removed), another day, other payment modes or another
// file start the sums again from that day's rows. Plain values: a copy goes to the worker
// thread and the updated one comes back.
class DayTally {
public:
    // Payment modes are the bootstrap's (each with "xid" and "mode_type").
    // Reads at most maxRows rows when it is not negative; more() then says whether rows
    // remain for the next update, which goes on from there.
    void update(db::Database& database, const QDate& today, const Json& paymentModes,
                int maxRows = -1);
    bool more() const { return m_more; }
    DayFigures figures() const;
    // How many rows the last update read (all of today's, or only the new ones).
    int rowsRead() const { return m_rowsRead; }

private:
    void restart(const QString& file, const QString& day, const std::string& modes);
    void add(const Json& row);

    QString m_file;
    QString m_day;
    std::string m_modesText;
    std::map<std::string, std::string> m_modes;  // payment mode id -> mode type
    std::int64_t m_lastRowid = 0;
    QString m_lastUid;
    int m_count = 0;
    double m_total = 0, m_cash = 0, m_momo = 0, m_other = 0, m_credit = 0, m_items = 0;
    std::vector<std::pair<QString, double>> m_sold;  // name -> quantity, first sold first
    QHash<QString, std::size_t> m_soldAt;            // name -> its place in m_sold
    int m_rowsRead = 0;
    bool m_more = false;
};

// The figures of the outbox rows created on or after the given local date.
DayFigures computeDay(db::Database& database, const QDate& today, const Json& paymentModes);

}  // namespace till
