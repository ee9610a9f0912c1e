/*
 * Keeps running sums over one day's sales. update() first checks that the stored sums still match
 * the database, restarts them if not, then reads the rows past the last rowid and has add() fold
 * each one in. figures() derives the rounded totals and best sellers from a const tally, so it can
 * be called between partial updates. The sums themselves stay unrounded, so rounding errors do not
 * pile up from row to row.
 */
#include "core/store/day_figures.h"

#include "core/money.h"

#include <algorithm>
#include <map>

namespace till {

namespace {

// A missing or null member counts as 0. The throw for a wrong kind ends in add()'s catch, which
// skips the rest of that row's parsing.
double numberIn(const Json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return 0;
    return it->get<double>();  // throws on a member of the wrong kind
}

QString textIn(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

}  // namespace

// The assignment clears everything, m_lastRowid included, so the next read begins at the day's
// first row. The arguments must therefore not refer to this tally's own members. A mode without a
// string mode_type is kept with an empty type.
void DayTally::restart(const QString& file, const QString& day, const std::string& modes) {
    *this = DayTally();
    m_file = file;
    m_day = day;
    m_modesText = modes;
    const Json list = Json::parse(modes);
    if (list.is_array())
        for (const Json& m : list)
            if (m.is_object() && m.contains("xid") && m["xid"].is_string())
                m_modes[m["xid"].get<std::string>()] =
                    m.contains("mode_type") && m["mode_type"].is_string()
                        ? m["mode_type"].get<std::string>()
                        : std::string();
}

void DayTally::add(const Json& row) {
    ++m_count;
    const double t = row["total"].is_number() ? row["total"].get<double>() : 0;
    m_total += t;
    double paid = 0;
    try {
        const Json body = Json::parse(row["body"].get<std::string>());
        if (body.contains("all_payments") && !body["all_payments"].is_null())
            for (const Json& p : body.at("all_payments")) {
                const double a = numberIn(p, "amount");
                paid += a;
                const auto mode = p.contains("payment_mode_id") && p["payment_mode_id"].is_string()
                                      ? m_modes.find(p["payment_mode_id"].get<std::string>())
                                      : m_modes.end();
                // An unknown or absent mode gives an empty type, so its amount lands in m_other.
                const std::string type = mode == m_modes.end() ? std::string() : mode->second;
                if (type == "cash")
                    m_cash += a;
                else if (type == "momo")
                    m_momo += a;
                else
                    m_other += a;
            }
        // A stored receipt takes precedence over the body's product_items. Without one, quantities
        // still count as items, but no names reach the best sellers.
        if (!row["receipt"].is_null()) {
            const Json receipt = Json::parse(row["receipt"].get<std::string>());
            if (receipt.contains("lines") && !receipt["lines"].is_null())
                for (const Json& line : receipt.at("lines")) {
                    const double q = numberIn(line, "qty");
                    m_items += q;
                    const QString name = line.contains("name") ? textIn(line["name"]) : QString();
                    // Looked up by name, not by a walk of the names: a day of many
                    // different items stays linear in its lines.
                    const auto at = m_soldAt.constFind(name);
                    if (at == m_soldAt.constEnd()) {
                        // The size before the append is the new pair's position: the third name
                        // gets 2. Both containers must change together, and m_sold must keep its
                        // order.
                        m_soldAt.insert(name, m_sold.size());
                        m_sold.emplace_back(name, q);
                    } else {
                        m_sold[*at].second += q;
                    }
                }
        } else if (body.contains("product_items") && !body["product_items"].is_null()) {
            for (const Json& item : body.at("product_items"))
                m_items += numberIn(item, "quantity");
        }
    } catch (const std::exception&) {
        // What the row added until here stays added.
    }
    // A total of 100 with 60 paid adds 40 to credit; paying more than the total adds nothing.
    if (paid < t)
        m_credit += t - paid;
}

void DayTally::update(db::Database& database, const QDate& today, const Json& paymentModes,
                      int maxRows) {
    const QString day = QStringLiteral("%1-%2-%3")
                            .arg(today.year(), 4, 10, QLatin1Char('0'))
                            .arg(today.month(), 2, 10, QLatin1Char('0'))
                            .arg(today.day(), 2, 10, QLatin1Char('0'));
    const std::string modes = paymentModes.dump();
    bool fresh = m_file != database.path() || m_day != day || m_modesText != modes;
    // SQLite refuses to prepare a query whose INDEXED BY names a missing index, so the choice is
    // made beforehand.
    const bool indexed =
        database.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?",
                       {"outbox_created"}) > 0;
    // The rows summed so far must all be there still: as many of today's up to the last one
    // read, and the last one the same sale (a removed last row's rowid is given out again).
    if (!fresh && m_count > 0) {
        const std::int64_t still =
            database.count(indexed ? kDayStillSql : kDayStillUnindexedSql, {day, m_lastRowid});
        const std::optional<Json> last = database.queryOne(kDayLastSql, {m_lastRowid});
        // With rowids 4, 5 and 6 summed, removing 5 leaves a count of 2 instead of 3. If 6 is
        // removed and given to a new sale, the count is 3 again and only the uid shows the change.
        fresh = still != m_count || !last || !(*last)["uid"].is_string() ||
                QString::fromStdString((*last)["uid"].get<std::string>()) != m_lastUid;
    }
    if (fresh)
        restart(database.path(), day, modes);
    // In the order the rows were written, as the sums have always been made.
    db::Statement st = database.prepare(indexed ? kDayRowsSql : kDayRowsUnindexedSql);
    st.bindAll(day, m_lastRowid);
    m_rowsRead = 0;
    m_more = false;
    while (st.step()) {
        // Tested after step() has found a row, so m_more is set only when one really remains. That
        // row is not lost: m_lastRowid has not moved past it, and the next update reads it again.
        if (maxRows >= 0 && m_rowsRead >= maxRows) {
            m_more = true;
            break;
        }
        Json row = st.row();
        ++m_rowsRead;
        m_lastRowid = st.int64(0);
        m_lastUid = st.text(1);
        add(row);
    }
}

DayFigures DayTally::figures() const {
    DayFigures f;
    f.count = m_count;
    // Sorted as a copy, since m_soldAt holds positions in m_sold. The stable sort leaves names
    // with equal quantities in the order they were first sold.
    std::vector<std::pair<QString, double>> sold = m_sold;
    std::stable_sort(sold.begin(), sold.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (size_t i = 0; i < sold.size() && i < 3; ++i)
        f.top.append(sold[i].first);
    f.total = round2(m_total);
    f.cash = round2(m_cash);
    f.momo = round2(m_momo);
    f.other = round2(m_other);
    f.credit = round2(m_credit);
    f.items = m_items;
    return f;
}

DayFigures computeDay(db::Database& database, const QDate& today, const Json& paymentModes) {
    DayTally tally;
    // A new tally has an empty day, so this restarts it and, with no row limit, reads the whole
    // day at once.
    tally.update(database, today, paymentModes);
    return tally.figures();
}

}  // namespace till
