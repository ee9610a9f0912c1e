// The recovery of a damaged local file at shop scale: a signed-in file of N products and N
// sales (the 50 newest not yet sent) with one page of the outbox overwritten, read from its
// pages into a new file and opened as the start opens it (indexes and the receipt search
// made), at 10,000, 100,000 and 1,000,000. Reports the sales recovered and the unsent ones.
#include "core/store/db.h"
#include "core/store/db_recovery.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>

using Json = LocalDb::Json;

namespace {

constexpr int kUnsent = 50;
constexpr qsizetype kPage = 4096;

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

std::string saleBody(int i) {
    Json items = Json::array();
    for (int k = 0; k < 3; ++k)
        items.push_back({{"xid", "prod-" + std::to_string((i * 7 + k) % 1000)},
                         {"quantity", 1 + k},
                         {"unit_price", 10.5},
                         {"name", "Product number " + std::to_string(k) + " 500 ml"}});
    const Json body = {
        {"offline_uid", "sale-" + std::to_string(i)},
        {"customer_id", "walk-in"},
        {"product_items", items},
        {"all_payments", Json::array({{{"payment_mode_id", "pm-cash"}, {"amount", 52.5}}})},
        {"total", 52.5}};
    return body.dump();
}

// The damaged file for n rows, made once: where it is.
QString damagedFile(int n) {
    static std::map<int, QString> made;
    auto it = made.find(n);
    if (it != made.end())
        return it->second;
    const QString file = scratch().filePath(QStringLiteral("template-%1.db").arg(n));
    {
        db::Database& d = LocalDb::openAt(file);
        d.exec("PRAGMA synchronous = OFF");
        db::Transaction tx(d);
        LocalDb::set(QStringLiteral("device_id"), QStringLiteral("device-bench"));
        LocalDb::set(QStringLiteral("server"), QStringLiteral("https://shop.example.test"));
        LocalDb::set(QStringLiteral("warehouse"), QStringLiteral("w1"));
        db::Statement p = d.prepare(
            "INSERT INTO products (xid, name, item_code, image_url, product_type, category, "
            "price, stock) VALUES (?, ?, ?, ?, 'single', 'Drinks', 10.5, 100)");
        for (int i = 0; i < n; ++i)
            p.bindAll("prod-" + std::to_string(i),
                      "Product number " + std::to_string(i) + " 500 ml",
                      std::to_string(6'000'000'000'000LL + i),
                      "https://cdn.example.test/products/" + std::to_string(i) + ".jpg")
                .exec();
        db::Statement s = d.prepare(
            "INSERT INTO outbox (uid, created_at, body, total, status, error, invoice, receipt) "
            "VALUES (?, ?, ?, 52.5, ?, NULL, ?, ?)");
        for (int i = 0; i < n; ++i) {
            const bool sent = i < n - kUnsent;
            s.bindAll("sale-" + std::to_string(i), "2026-12-10T09:00:00." + std::to_string(i),
                      saleBody(i), sent ? "done" : "waiting",
                      sent ? Json("INV-" + std::to_string(i)) : Json(),
                      Json({{"shop", "Kofi Stores"}, {"lines", 3}, {"total", "52.50"}}).dump())
                .exec();
        }
        tx.commit();
        LocalDb::closeForTesting();
    }
    // One page of the outbox, half way through it, overwritten.
    QFile f(file);
    if (f.open(QIODevice::ReadWrite)) {
        const QByteArray bytes = f.readAll();
        const QByteArray needle =
            QByteArray("\"offline_uid\":\"sale-") + QByteArray::number(n / 2) + '"';
        const qsizetype at = bytes.indexOf(needle);
        if (at >= 0) {
            QByteArray noise(kPage, Qt::Uninitialized);
            QRandomGenerator random(47);
            for (char& c : noise)
                c = char(random.bounded(256));
            f.seek((at / kPage) * kPage);
            f.write(noise);
        }
    }
    made[n] = file;
    return file;
}

void BM_RecoverDamagedFile(benchmark::State& state) {
    const int n = int(state.range(0));
    const QString source = damagedFile(n);
    const QString work = scratch().filePath(QStringLiteral("work/zel_till.db"));
    QDir().mkpath(QFileInfo(work).path());
    db::Recovery r;
    for (auto _ : state) {
        state.PauseTiming();
        LocalDb::closeForTesting();
        QDir(QFileInfo(work).path()).removeRecursively();
        QDir().mkpath(QFileInfo(work).path());
        QFile::copy(source, work);
        state.ResumeTiming();
        r = db::recoverFile(work);
        // The start then opens it: the indexes and the receipt search are made.
        benchmark::DoNotOptimize(LocalDb::openAt(work).userVersion());
    }
    LocalDb::closeForTesting();
    state.counters["sales"] = r.sent + r.unsent;
    state.counters["unsent"] = r.unsent;
    state.counters["unreadable"] = r.unreadable;
}
BENCHMARK(BM_RecoverDamagedFile)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
