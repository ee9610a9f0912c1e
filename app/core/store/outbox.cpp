#include "core/store/outbox.h"

#include "core/json_members.h"
#include "core/net/json_reader.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace outbox {

using json_members::memberOf;

void upgradeTable(db::Database& database, int fromVersion) {
    if (fromVersion < 4)
        database.exec("ALTER TABLE outbox ADD COLUMN receipt TEXT");
}

// ---- The receipt search ----

namespace {

// It only narrows the rows down: every trigram of a searched word is in the document of each
// row whose text holds the word, so the rows it answers include all that match, and the
// search's own LIKE then keeps exactly those. Without positions (detail=none) and without a
// copy of the text (content='') it stays a fraction of the text's size.
const char* const kCreateSearch =
    "CREATE VIRTUAL TABLE outbox_text USING fts5(text, content='', tokenize='trigram', "
    "detail=none, columnsize=0)";

std::string textOf(const char* row) {
    const std::string r(row);
    return "coalesce(" + r + ".invoice, '') || char(10) || coalesce(" + r +
           ".receipt, '') || char(10) || coalesce(CAST(" + r + ".total AS TEXT), '')";
}

// The triggers; while a fill runs they leave the rows it has still to index alone (those it
// indexes as they are then, and those deleted it never sees).
void createTriggers(db::Database& d, bool filling) {
    const auto when = [filling](const char* row) {
        return filling
                   ? std::string(" WHEN ") + row + ".rowid > (SELECT upto FROM outbox_text_fill)"
                   : std::string();
    };
    const std::string add =
        "INSERT INTO outbox_text (rowid, text) VALUES (new.rowid, " + textOf("new") + ");";
    const std::string drop =
        "INSERT INTO outbox_text (outbox_text, rowid, text) VALUES ('delete', old.rowid, " +
        textOf("old") + ");";
    d.exec("CREATE TRIGGER IF NOT EXISTS outbox_text_insert AFTER INSERT ON outbox" + when("new") +
           " BEGIN " + add + " END");
    d.exec("CREATE TRIGGER IF NOT EXISTS outbox_text_delete AFTER DELETE ON outbox" + when("old") +
           " BEGIN " + drop + " END");
    d.exec(
        "CREATE TRIGGER IF NOT EXISTS outbox_text_update AFTER UPDATE OF invoice, receipt, "
        "total ON outbox" +
        when("old") + " BEGIN " + drop + " " + add + " END");
}

}  // namespace

void addReceiptSearch(db::Database& d) {
    if (d.count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'outbox_text'") == 0) {
        d.exec(kCreateSearch);
        // A file from before the search: its rows wait for the worker.
        const std::int64_t last = d.count("SELECT max(rowid) FROM outbox");
        if (last > 0) {
            d.exec("CREATE TABLE outbox_text_fill (upto INTEGER)");
            d.execute("INSERT INTO outbox_text_fill (upto) VALUES (?)", {last});
        }
    }
    createTriggers(d, receiptSearchFilling(d));
}

bool receiptSearchFilling(db::Database& d) {
    return d.count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'outbox_text_fill'") > 0;
}

bool fillSlice(db::Database& d, int rowids) {
    db::Transaction tx(d);
    if (!receiptSearchFilling(d))
        return false;
    const std::int64_t upto = d.count("SELECT upto FROM outbox_text_fill");
    const std::int64_t lower = std::max<std::int64_t>(0, upto - rowids);
    d.execute("INSERT INTO outbox_text (rowid, text) SELECT rowid, " + textOf("outbox") +
                  " FROM outbox WHERE rowid > ? AND rowid <= ?",
              {lower, upto});
    if (lower > 0) {
        d.execute("UPDATE outbox_text_fill SET upto = ?", {lower});
    } else {
        for (const char* name : {"outbox_text_insert", "outbox_text_delete", "outbox_text_update"})
            d.exec(std::string("DROP TRIGGER ") + name);
        d.exec("DROP TABLE outbox_text_fill");
        createTriggers(d, false);
    }
    tx.commit();
    return lower > 0;
}

namespace {

// A value's text: a text as it is, anything else as its JSON text; empty when missing.
QString textAt(const Json& map, const char* key) {
    const Json* v = memberOf(map, key);
    if (!v)
        return {};
    return v->is_string() ? QString::fromStdString(v->get<std::string>())
                          : QString::fromStdString(v->dump());
}

}  // namespace

namespace {

// The receipt search's question for a LIKE pattern: every trigram of each stretch of three or
// more characters between the wildcards. A row whose text matches the pattern holds all of
// them, so the rows answered include every match. Nothing when no stretch is long enough.
std::optional<std::string> trigramsOf(const QString& pattern) {
    if (pattern.contains(QChar(0)))
        return std::nullopt;
    const QList<uint> chars = pattern.toUcs4();
    std::vector<std::string> terms;
    std::u32string run;
    const auto takeRun = [&] {
        for (size_t i = 0; i + 3 <= run.size(); ++i) {
            std::string term =
                QString::fromUcs4(run.data() + i, 3).toUtf8().replace('"', "\"\"").toStdString();
            term = '"' + term + '"';
            if (std::find(terms.begin(), terms.end(), term) == terms.end())
                terms.push_back(std::move(term));
        }
        run.clear();
    };
    for (const uint c : chars) {
        if (c == '%' || c == '_')
            takeRun();
        else
            run.push_back(char32_t(c));
    }
    takeRun();
    if (terms.empty())
        return std::nullopt;
    std::string question;
    for (const std::string& term : terms)
        question += (question.empty() ? "" : " AND ") + term;
    return question;
}

}  // namespace

std::vector<Json> historyRows(db::Database& database, const HistoryQuery& query) {
    const HistoryStatement statement = historyStatement(database, query);
    return database.query(statement.sql, statement.args);
}

HistoryStatement historyStatement(db::Database& database, const HistoryQuery& query) {
    std::vector<std::string> conditions;
    std::vector<db::Value> args;
    if (query.since) {
        conditions.emplace_back("created_at >= ?");
        args.emplace_back(*query.since);
    }
    if (query.notUploaded)
        conditions.emplace_back("status != 'done'");
    if (!query.search.isEmpty()) {
        // The exact test, kept whatever narrows the rows down before it.
        conditions.emplace_back("(invoice LIKE ? OR receipt LIKE ? OR CAST(total AS TEXT) LIKE ?)");
        const QString anywhere = QLatin1Char('%') + query.search + QLatin1Char('%');
        args.emplace_back(anywhere);
        args.emplace_back(anywhere);
        args.emplace_back(query.search + QLatin1Char('%'));
        // Until the rows stored before the receipt search are all in it, the LIKE alone.
        const std::optional<std::string> trigrams =
            receiptSearchFilling(database) ? std::nullopt : trigramsOf(query.search);
        if (trigrams) {
            // The newest candidates, up to one more than few: how many, and how far back they
            // reach (the rowids follow the order the sales were written in).
            const std::optional<Json> newest = database.queryOne(
                "SELECT COUNT(*) AS n, min(rowid) AS oldest FROM (SELECT rowid FROM outbox_text "
                "WHERE outbox_text MATCH ? ORDER BY rowid DESC LIMIT ?)",
                {*trigrams, query.fewCandidates + 1});
            const std::int64_t candidates = (*newest)["n"].get<std::int64_t>();
            const char* const among =
                "rowid IN (SELECT rowid FROM outbox_text WHERE outbox_text MATCH ?)";
            if (candidates <= query.fewCandidates) {
                // Few: read them by rowid, then sort.
                conditions.insert(conditions.begin(), among);
                args.insert(args.begin(), *trigrams);
            } else {
                const std::int64_t span = database.count("SELECT max(rowid) FROM outbox") -
                                          (*newest)["oldest"].get<std::int64_t>() + 1;
                // Many, but not on most of the newest receipts: walk the date order and read
                // a row only when it is a candidate ("+" keeps the rowid from being looked up
                // instead). On most of them, the date order with the LIKE alone is sooner.
                if (candidates * query.denseShare < span) {
                    // Appended in place: GCC 12 warns wrongly (array-bounds) about a
                    // `string&& + const char*` here.
                    std::string unindexed = "+";
                    unindexed += among;
                    conditions.insert(conditions.begin(), std::move(unindexed));
                    args.insert(args.begin(), *trigrams);
                }
            }
        }
    }
    std::string sql = "SELECT * FROM outbox";
    for (size_t i = 0; i < conditions.size(); ++i)
        sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    sql += " ORDER BY created_at DESC LIMIT " + std::to_string(kHistoryRows);
    return {std::move(sql), std::move(args)};
}

std::optional<Json> storedMap(const Json& row, const char* column) {
    const Json* v = memberOf(row, column);
    if (!v || !v->is_string())
        return std::nullopt;
    const std::string& text = v->get_ref<const std::string&>();
    jsonread::Result read = jsonread::read(text.data(), text.size(), jsonread::kStoredLimits);
    if (read.status != jsonread::Status::Ok || !read.value.is_object())
        return std::nullopt;
    return std::move(read.value);
}

void queue(db::Database& database, const QueuedSale& sale, const Json& saleRecord) {
    db::Transaction tx(database);
    database.execute(
        "INSERT INTO outbox (uid, created_at, body, total, status, error, invoice, receipt) "
        "VALUES (?, ?, ?, ?, 'waiting', NULL, NULL, ?)",
        {sale.uid, sale.createdAt, sale.body, sale.total, sale.receipt});
    const Json& items = json_members::memberOrNull(saleRecord, "product_items");
    if (items.is_array()) {
        db::Statement lower = database.prepare(
            "UPDATE products SET stock = stock - ? WHERE xid = ? AND product_type != ?");
        for (const Json& item : items)
            lower
                .bindAll(json_members::memberOrNull(item, "quantity"),
                         json_members::memberOrNull(item, "xid"), "service")
                .exec();
    }
    tx.commit();
}

void replayJournal(db::Database& database, const std::vector<Json>& entries) {
    const auto valueAt = [](const Json& obj, const char* key) {
        const Json* m = memberOf(obj, key);
        return m ? db::Value(*m) : db::Value();
    };
    db::Transaction tx(database);
    db::Statement insert = database.prepare(
        "INSERT OR IGNORE INTO outbox (uid, created_at, body, total, status, error, invoice, "
        "receipt) VALUES (?, ?, ?, ?, 'waiting', NULL, NULL, ?)");
    db::Statement lower = database.prepare(
        "UPDATE products SET stock = stock - ? WHERE xid = ? AND product_type != ?");
    for (const Json& e : entries) {
        const Json* uid = memberOf(e, "uid");
        if (!uid || !uid->is_string())
            continue;
        insert.bind(1, db::Value(*uid)).bind(2, valueAt(e, "created_at"));
        insert.bind(3, valueAt(e, "body")).bind(4, valueAt(e, "total"));
        if (insert.bind(5, valueAt(e, "receipt")).exec() == 0)
            continue;  // the outbox had it, and its stock change with it
        // The stock change that the sale's own transaction did not get to make.
        const Json* body = memberOf(e, "body");
        const Json sale = body && body->is_string()
                              ? Json::parse(body->get<std::string>(), nullptr, false)
                              : Json();
        const Json* items = sale.is_object() ? memberOf(sale, "product_items") : nullptr;
        if (!items || !items->is_array())
            continue;
        for (const Json& item : *items) {
            if (!item.is_object())
                continue;
            lower.bind(1, valueAt(item, "quantity")).bind(2, valueAt(item, "xid"));
            lower.bind(3, db::Value("service")).exec();
        }
    }
    tx.commit();
}

int notDone(db::Database& database) {
    return int(database.count("SELECT COUNT(*) FROM outbox WHERE status != 'done'"));
}

std::vector<Json> uploadBatch(db::Database& database, int limit) {
    return database.query(
        "SELECT uid, body FROM outbox WHERE status != 'done' ORDER BY created_at, rowid LIMIT ?",
        {limit});
}

void markUploaded(db::Database& database, const Json& results) {
    using json_members::memberOrNull;
    db::Transaction tx(database);
    db::Statement done = database.prepare(
        "UPDATE outbox SET status = 'done', error = NULL, invoice = ? WHERE uid = ?");
    db::Statement refused =
        database.prepare("UPDATE outbox SET status = 'error', error = ? WHERE uid = ?");
    for (const Json& r : results) {
        const Json& uid = memberOrNull(r, "offline_uid");
        if (uid.is_null())
            continue;
        const Json& ok = memberOrNull(r, "ok");
        if (ok.is_boolean() && ok.get<bool>()) {
            const Json& order = memberOrNull(r, "order");
            const Json invoice = order.is_object() ? memberOrNull(order, "invoice_number") : Json();
            done.bindAll(invoice, uid).exec();
        } else {
            refused.bindAll(memberOrNull(r, "error"), uid).exec();
        }
    }
    tx.commit();
}

std::optional<Json> uploadState(db::Database& database, const QString& uid) {
    return database.queryOne("SELECT status, invoice FROM outbox WHERE uid = ?", {uid});
}

NotUploaded notUploaded(db::Database& database) {
    const auto all = database.count("SELECT COUNT(*) FROM outbox WHERE status != 'done'");
    const auto refused =
        database.count("SELECT COUNT(*) FROM outbox WHERE status != 'done' AND status = 'error'");
    return {int(all - refused), int(refused)};
}

std::optional<Json> newestSale(db::Database& database) {
    return database.queryOne("SELECT * FROM outbox ORDER BY created_at DESC LIMIT 1");
}

void retryRefused(db::Database& database) {
    database.execute("UPDATE outbox SET status = 'waiting', error = NULL WHERE status = 'error'");
}

int removeFailed(db::Database& database, const Json& row) {
    // The record is read before anything changes: a sale whose items cannot be read keeps its
    // row, so its stock is never left half given back.
    const std::optional<Json> sale = storedMap(row, "body");
    if (!sale)
        throw std::invalid_argument(kRemoveUnreadable);
    struct Give {
        double quantity;
        std::string xid;
    };
    std::vector<Give> gives;
    if (const Json* items = memberOf(*sale, "product_items")) {
        if (!items->is_array())
            throw std::invalid_argument(kRemoveUnreadable);
        for (const Json& item : *items) {
            const Json* quantity = memberOf(item, "quantity");
            const Json* xid = memberOf(item, "xid");
            if (!item.is_object() || !quantity || !quantity->is_number() ||
                !std::isfinite(quantity->get<double>()) || (xid && !xid->is_string()))
                throw std::invalid_argument(kRemoveUnreadable);
            // An item without an id lowered no stock when the sale was queued.
            if (xid)
                gives.push_back({quantity->get<double>(), xid->get<std::string>()});
        }
    }
    db::Transaction tx(database);
    const int removed = database.execute("DELETE FROM outbox WHERE uid = ? AND status = 'error'",
                                         {textAt(row, "uid")});
    if (removed > 0) {
        db::Statement give = database.prepare(
            "UPDATE products SET stock = stock + ? WHERE xid = ? AND product_type != ?");
        for (const Give& g : gives)
            give.bindAll(g.quantity, g.xid, "service").exec();
    }
    tx.commit();
    return removed;
}

}  // namespace outbox
