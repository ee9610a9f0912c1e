#include "core/store/db_recovery.h"

#include "core/clock.h"
#include "core/store/db_pages.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace db {

namespace {

const char* const kRecovering = ".recovering";
const char* const kSideFiles[] = {"-wal", "-shm", "-journal"};

using Field = PageFile::Field;
using Row = PageFile::Row;

bool isText(const Field& f) {
    return std::holds_alternative<PageFile::Text>(f);
}

bool isTextOrNull(const Field& f) {
    return isText(f) || std::holds_alternative<std::monostate>(f);
}

const std::string* textOf(const Field& f) {
    const auto* t = std::get_if<PageFile::Text>(&f);
    return t ? &t->utf8 : nullptr;
}

Value valueOf(const Field& f) {
    if (const auto* i = std::get_if<std::int64_t>(&f))
        return Value(static_cast<long long>(*i));
    if (const auto* d = std::get_if<double>(&f))
        return Value(*d);
    if (const auto* t = std::get_if<PageFile::Text>(&f))
        return Value(t->utf8);
    if (const auto* b = std::get_if<QByteArray>(&f))
        return Value(*b);
    return Value();
}

// A row of kv: (k TEXT, v TEXT).
bool kvShape(const Row& r) {
    return r.fields.size() == 2 && isText(r.fields[0]) && isTextOrNull(r.fields[1]);
}

// The status ranks: a copy that says a sale was accepted wins over one from before.
int statusRank(const std::string& s) {
    if (s == "done")
        return 3;
    if (s == "error")
        return 2;
    if (s == "waiting")
        return 1;
    return 0;
}

// A row of outbox: uid, created_at, body, total, status, error, invoice (and receipt, from
// version 4 on).
bool outboxShape(const Row& r) {
    const auto& f = r.fields;
    if (f.size() != 7 && f.size() != 8)
        return false;
    const std::string* uid = textOf(f[0]);
    const std::string* status = textOf(f[4]);
    if (!uid || uid->empty() || !status || statusRank(*status) == 0)
        return false;
    const bool total = std::holds_alternative<double>(f[3]) ||
                       std::holds_alternative<std::int64_t>(f[3]) ||
                       std::holds_alternative<std::monostate>(f[3]);
    return total && isTextOrNull(f[1]) && isTextOrNull(f[2]) && isTextOrNull(f[5]) &&
           isTextOrNull(f[6]) && (f.size() == 7 || isTextOrNull(f[7]));
}

// Keys whose values the next sync must fetch again: the tables they are cursors of are empty.
bool dropped(const std::string& key) {
    return key == "catalog_since" || key == "customers_since";
}

QString keptName(const QString& path) {
    const QString stamp = Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString base = path + QStringLiteral(".damaged-") + stamp;
    QString name = base;
    for (int i = 2; QFileInfo::exists(name) || QFileInfo::exists(name + QStringLiteral("-wal"));
         ++i)
        name = base + QLatin1Char('-') + QString::number(i);
    return name;
}

void removeWithSides(const QString& file) {
    QFile::remove(file);
    for (const char* side : kSideFiles)
        QFile::remove(file + QLatin1String(side));
}

[[noreturn]] void cannot(const QString& what, const QString& file) {
    throw Error((what + QLatin1Char(' ') + file).toStdString(), SQLITE_CANTOPEN);
}

}  // namespace

Json Recovery::toJson() const {
    Json j = Json::object();
    j["kept"] = keptPath.toStdString();
    j["unsent"] = unsent;
    j["sent"] = sent;
    j["unreadable"] = unreadable;
    j["settings"] = settings;
    return j;
}

Recovery Recovery::fromJson(const Json& j) {
    Recovery r;
    if (!j.is_object())
        return r;
    const auto number = [&j](const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_number_integer() ? it->get<int>() : 0;
    };
    auto kept = j.find("kept");
    if (kept != j.end() && kept->is_string())
        r.keptPath = QString::fromStdString(kept->get<std::string>());
    r.unsent = number("unsent");
    r.sent = number("sent");
    r.unreadable = number("unreadable");
    r.settings = number("settings");
    return r;
}

bool isDamageCode(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool isDamage(const Error& e) {
    return isDamageCode(e.code());
}

Recovery recoverFile(const QString& path, const std::function<void(int, int)>& progress) {
    Recovery result;
    const QString fresh = path + QLatin1String(kRecovering);
    removeWithSides(fresh);
    {
        PageFile pages(path);
        pages.setProgress(progress);
        Database d(fresh);
        // Written once and moved into place only when whole: no sync per page is needed, one
        // at the commit is.
        d.exec("PRAGMA journal_mode = OFF");
        d.exec("PRAGMA synchronous = FULL");
        Transaction tx(d);
        LocalDb::createTables(d);

        Statement kv = d.prepare("INSERT OR IGNORE INTO kv (k, v) VALUES (?, ?)");
        pages.readTable(
            "kv",
            [&](Row&& r) {
                if (!kvShape(r) || dropped(*textOf(r.fields[0])))
                    return;
                kv.bind(1, valueOf(r.fields[0])).bind(2, valueOf(r.fields[1]));
                result.settings += kv.exec();
            },
            kvShape);

        // Row ids kept, so that the sales keep their order and the gaps count the lost ones.
        // A copy found again (a loose page beside the tree) replaces the first only when it
        // says the server took the sale: a sale once done is never sent again.
        const char* const upsert =
            "INSERT INTO outbox (rowid, uid, created_at, body, total, status, error, invoice, "
            "receipt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(uid) DO UPDATE SET "
            "status = excluded.status, error = excluded.error, invoice = excluded.invoice "
            "WHERE (CASE excluded.status WHEN 'done' THEN 3 WHEN 'error' THEN 2 ELSE 1 END) > "
            "(CASE outbox.status WHEN 'done' THEN 3 WHEN 'error' THEN 2 ELSE 1 END)";
        Statement sale = d.prepare(upsert);
        const auto bindSale = [&sale](const Row& r, bool keepRowid) {
            sale.bind(1, keepRowid ? Value(static_cast<long long>(r.rowid)) : Value());
            for (int i = 0; i < 8; ++i)
                sale.bind(i + 2, i < int(r.fields.size()) ? valueOf(r.fields[size_t(i)]) : Value());
        };
        pages.readTable(
            "outbox",
            [&](Row&& r) {
                if (!outboxShape(r))
                    return;
                bindSale(r, r.rowid > 0);
                try {
                    sale.exec();
                } catch (const Error& e) {
                    // The row id is another sale's (a stale page): the sale still goes in.
                    if ((e.code() & 0xff) != SQLITE_CONSTRAINT)
                        throw;
                    bindSale(r, false);
                    sale.exec();
                }
            },
            outboxShape);

        result.sent = int(d.count("SELECT COUNT(*) FROM outbox WHERE status = 'done'"));
        result.unsent = int(d.count("SELECT COUNT(*) FROM outbox WHERE status != 'done'"));
        const std::int64_t last = d.count("SELECT max(rowid) FROM outbox");
        result.unreadable = int(std::max<std::int64_t>(0, last - (result.sent + result.unsent)));
        tx.commit();
    }

    // The damaged file goes aside as it is, then the new one takes its place. A stop between
    // the two leaves the new file under its own name, which the next start moves in.
    result.keptPath = keptName(path);
    for (const char* side : kSideFiles) {
        const QString from = path + QLatin1String(side);
        if (QFileInfo::exists(from) && !QFile::rename(from, result.keptPath + QLatin1String(side)))
            cannot(QStringLiteral("Could not move aside"), from);
    }
    if (QFileInfo::exists(path) && !QFile::rename(path, result.keptPath))
        cannot(QStringLiteral("Could not move aside"), path);
    finishRecovery(path);
    return result;
}

void finishRecovery(const QString& path) {
    const QString fresh = path + QLatin1String(kRecovering);
    if (!QFileInfo::exists(fresh) || QFileInfo::exists(path))
        return;
    if (!QFile::rename(fresh, path))
        cannot(QStringLiteral("Could not move the recovered file to"), path);
}

}  // namespace db
