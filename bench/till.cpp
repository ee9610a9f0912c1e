// The till at a shop's size, through the real TillScreen: 10,000, 100,000 and 1,000,000
// generated products (two to five words a name, EAN-13 codes, 40 categories) and as many
// outbox rows, behind a signed-in session on the fake server (loopback). Each figure is one
// timed run per iteration; the bench target reports the median of five repetitions. Every wait
// runs the event loop, which sleeps until something happens; a figure that ends "painted"
// stops once the frame that shows it is drawn.
// - StartToAnswer: this program started again as a till of its own on the shop's existing file
//   (a new process, as a start of the program is): to its window's first frame ("window_ms"),
//   and to its first answer of products painted (the figure).
// - ProcessMemory: the same start, once the index is built and the process's resident memory
//   is steady: its resident memory beyond that of a till started on an empty file of the same
//   shop, and the index's own bytes, in MB per 100,000 products.
// - Keystroke: one key typed into the search field at a cashier's pace, until the matching
//   products are painted.
// - Scan: a 13-digit code typed at 5 ms a key, then Return, from Return until the line is
//   painted in the cart; "frames" counts the frames drawn from Return until the promotion check
//   that follows it has run, and "loads" the product loads of one scan.
// - CompleteToReceipt: "Complete sale" on the payment sheet the till opened, offline, until
//   the receipt dialog is painted.
// - SyncStall: a sync cycle whose catalogue page changes 1,000 products, until the till shows
//   the reloaded products; the figure is the longest time the UI thread did not come back to
//   its event loop ("stall_cpu_ms": the longest such time in the thread's own processor time).
// - IndexQueryAlone, SyncUpdateQueryAlone: the index without the screen, for comparison (a
//   query's answer with its rows; the update after 1,000 products were replaced, with the
//   store of those rows as a counter).
#include "checkout/checkout_fixture.h"
#include "core/channels.h"
#include "core/receipts/records.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/store/product_search.h"
#include "screens/till/product_browser.h"
#include "screens/till/till_screen.h"
#include "support/catalogue.h"
#include "support/fake_channel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

using checkout_test::Till;
using corvane::Json;
using support::apiPath;
using support::HttpReply;
using support::run;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the event loop until done() holds: the loop sleeps until an event comes, and done() is
// asked again after each one. With a window, it runs on until a frame of that window is drawn
// in which done() held; `at` is then the moment that frame was done, and `frames` counts the
// frames of the window drawn during the wait.
class Waiter : public QObject {
public:
    explicit Waiter(QWidget* window = nullptr) : m_window(window) {
        m_check.setSingleShot(true);
        m_check.setInterval(0);
        QObject::connect(&m_check, &QTimer::timeout, this, [this] { check(); });
        m_limit.setSingleShot(true);
        QObject::connect(&m_limit, &QTimer::timeout, &m_loop, &QEventLoop::quit);
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~Waiter() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool wait(std::function<bool()> done, int limitMs = 120'000) {
        m_done = std::move(done);
        m_met = false;
        m_shown = false;
        if (!m_window && m_done()) {
            m_met = true;
            at = Clock::now();
            return true;
        }
        m_limit.start(limitMs);
        m_loop.exec();
        m_limit.stop();
        m_check.stop();
        return m_met;
    }

    Clock::time_point at;
    int frames = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_check || watched == &m_limit || !m_done)
            return QObject::eventFilter(watched, event);
        if (m_window && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_window) {
            if (!m_inFrame) {
                m_inFrame = true;
                ++frames;
            }
            if (!m_shown && m_done())
                m_shown = true;
        }
        // Asked once the event (the frame, with all its paints) has been handled.
        if (m_loop.isRunning() && !m_check.isActive())
            m_check.start();
        return QObject::eventFilter(watched, event);
    }

private:
    void check() {
        m_inFrame = false;
        if (m_met || !m_loop.isRunning())
            return;
        if (m_window ? m_shown : m_done()) {
            m_met = true;
            at = Clock::now();
            m_loop.quit();
        }
    }

    QWidget* m_window;
    std::function<bool()> m_done;
    QEventLoop m_loop;
    QTimer m_check;
    QTimer m_limit;
    bool m_met = false;
    bool m_shown = false;
    bool m_inFrame = false;
};

// Until done() holds, without a frame.
bool waitUntil(std::function<bool()> done, int limitMs = 120'000) {
    Waiter w;
    return w.wait(std::move(done), limitMs);
}

// Lets the event loop run for ms (timers included); it sleeps while nothing happens.
void pause(int ms) {
    QTest::qWait(ms);
}

// The UI thread's processor time.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void settleUploads() {
    waitUntil([] { return !SessionTestAccess::uploadRunning() && !Session::I().syncing(); },
              20'000);
}

// The outbox rows of a shop that has sold for a while: one sale a minute back from now, so
// that today holds a day's worth of them.
void generateOutbox(db::Database& d, int count) {
    TicketInit init;
    init.lines = {CartLine(checkout_test::product("p17", "Cola Malt 50cl", 6.5), 2)};
    const SaleInput input = SaleInput::fromTicket(Ticket(1, std::move(init)));
    FinishedSale sale;
    sale.sale = input;
    sale.settlement =
        settle({Payment(QStringLiteral("pm-cash"), QStringLiteral("Cash"), 20, {})}, input.total);
    sale.offlineId = newOfflineId();
    sale.moment = QDateTime::currentDateTime();
    const ShopFacts shop = ShopFacts::fromSession();
    const std::string body = saleRecord(sale, shop).dump();
    const std::string receipt = receiptRecord(sale, shop).dump();
    const QDateTime now = QDateTime::currentDateTime();
    db::Transaction tx(d);
    db::Statement insert = d.prepare(
        "INSERT INTO outbox (uid, created_at, body, total, status, error, invoice, receipt) "
        "VALUES (?, ?, ?, ?, 'done', NULL, ?, ?)");
    for (int i = 0; i < count; ++i) {
        const QString at =
            now.addSecs(-60 * qint64(i) - 60).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        insert.bindAll(newOfflineId(), at, body, input.total, "INV-" + std::to_string(i), receipt)
            .exec();
    }
    tx.commit();
}

// One shop per size; a benchmark of another size replaces it.
struct Shop {
    explicit Shop(int n) : size(n), base(std::make_unique<Till>()) {
        db::Database& d = LocalDb::open();
        support::generateCatalogue(d, n);
        generateOutbox(d, n);
        Session::I().countWaiting();
        for (const Json& row : d.query(
                 "SELECT item_code FROM products WHERE item_code IS NOT NULL AND product_type = "
                 "'single' AND parent_xid IS NULL AND stock > 20 LIMIT 64"))
            codes.append(QString::fromStdString(row["item_code"].get<std::string>()));
        Till::setOnline(false);
    }
    ~Shop() {
        till.reset();
        QCoreApplication::processEvents();
    }

    TillScreen& openTill() {
        if (!till) {
            till = std::make_unique<TillScreen>();
            till->resize(1280, 800);
            till->show();
            (void)QTest::qWaitForWindowExposed(till.get());
            waitUntil([this] { return till->productCount() > 0; });
            // The figures are those of the index: a large one is built on a worker, and it
            // joins at the next load.
            for (int i = 0; i < 6000 && !till->catalog().ready(); ++i) {
                pause(20);
                run(till->load());
            }
        }
        return *till;
    }

    int size;
    std::unique_ptr<Till> base;
    std::unique_ptr<TillScreen> till;
    QStringList codes;
};

// Dropped before the application object goes.
std::unique_ptr<Shop> shop;
std::unique_ptr<till::ProductCatalog> aloneCatalog;

Shop& shopOf(int n) {
    if (!shop || shop->size != n) {
        shop.reset();
        shop = std::make_unique<Shop>(n);
    }
    return *shop;
}

// The product list of the till.
const till::ProductModel& listOf(const TillScreen& till) {
    return *static_cast<const till::ProductModel*>(
        till.findChild<QListView*>(QStringLiteral("products"))->model());
}

// Products are listed, and every one whose row was read (the tiles in view) matches the term
// (name or code, ASCII letters in either case). The rows not read are left unread, as the
// till leaves them.
bool listsMatchesOf(const TillScreen& till, const QString& term) {
    const till::ProductModel& list = listOf(till);
    if (list.rowCount() == 0 || !list.isRead(0))
        return false;
    for (int i = 0; i < list.rowCount(); ++i) {
        if (!list.isRead(i))
            continue;
        const Json& row = list.row(i);
        const auto text = [&row](const char* key) {
            const auto it = row.find(key);
            return it != row.end() && it->is_string()
                       ? QString::fromStdString(it->get<std::string>())
                       : QString();
        };
        if (!text("name").contains(term, Qt::CaseInsensitive) &&
            !text("item_code").contains(term, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

void clearSearch(TillScreen& till) {
    if (!till.searchField()->text().isEmpty()) {
        till.searchField()->clear();
        pause(40);
    }
}

// ---- A start of the till as a process of its own ----

constexpr const char* kStartArg = "--start-till=";
constexpr const char* kEmptyArg = "--empty-copy";

// Resident memory of this process, in kB (VmRSS of /proc/self/status).
double residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 2 && words[0] == "VmRSS:")
            return words[1].toDouble();
    }
    return 0;
}

void tell(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The started till: the session of the shop's folder (its server, branch and user as the
// file holds them; the token from a protected store of its own), a TillScreen shown, and
// lines on standard output as it goes: "window", "answer", then "memory <rss kB> <index
// bytes>" once the index is built and the resident memory steady. With an empty copy, the
// till runs on a new file that holds only the shop's key-value data (no products, no sales).
int startedTill(const QString& shopFolder, bool emptyCopy) {
    ui::installTheme();
    QApplication::setCursorFlashTime(0);
    corvane::Messenger messenger;
    support::FakeChannel store(messenger, QString::fromLatin1(channels::kSecureStore));
    store.on("read",
             [](const Json& a) { return a["key"] == Session::kTokenKey ? Json("tok-1") : Json(); });
    store.on("write", [](const Json&) { return Json(); });
    store.on("delete", [](const Json&) { return Json(); });
    support::FakeChannel verify(messenger, QString::fromLatin1(channels::kUserVerification));
    verify.on("isAvailable", [](const Json&) { return Json(false); });
    QTemporaryDir empty;
    if (emptyCopy) {
        paths::setAppSupportDir(empty.path());
        db::Database& d = LocalDb::open();
        d.execute("ATTACH DATABASE ? AS shop",
                  {(shopFolder + QStringLiteral("/zel_till.db")).toStdString()});
        d.exec("INSERT OR REPLACE INTO kv SELECT * FROM shop.kv");
        d.exec("DETACH DATABASE shop");
    } else {
        paths::setAppSupportDir(shopFolder);
    }
    Session::I().setPlatform(&messenger);
    run(Session::I().load());
    auto till = std::make_unique<TillScreen>();
    Waiter frames(till.get());
    till->resize(1280, 800);
    till->show();
    if (!frames.wait([] { return true; }))
        return 1;
    tell("window");
    if (!emptyCopy) {
        if (!frames.wait([&] { return till->productCount() > 0; }))
            return 1;
        tell("answer");
    }
    // The index built on a worker joins at the next load.
    for (int i = 0; i < 6000 && !till->catalog().ready(); ++i) {
        pause(20);
        run(till->load());
    }
    double last = residentKb();
    for (int steady = 0, i = 0; steady < 5 && i < 600; ++i) {
        pause(200);
        const double now = residentKb();
        steady = std::abs(now - last) < 256 ? steady + 1 : 0;
        last = now;
    }
    tell("memory " + std::to_string(last) + " " + std::to_string(till->catalog().memoryBytes()));
    till.reset();
    Session::I().resetForTesting();
    return 0;
}

struct Started {
    bool ok = false;
    double windowMs = 0, answerMs = 0, residentKb = 0, indexBytes = 0;
};

// Starts this program as a till on the shop's folder and reads its lines. The parent only
// waits for them.
Started startTill(const Shop& shop, bool emptyCopy) {
    QProcess child;
    QStringList args{QString::fromLatin1(kStartArg) + shop.base->fx.folder->path()};
    if (emptyCopy)
        args << QString::fromLatin1(kEmptyArg);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Started out;
    const auto start = Clock::now();
    child.start(QCoreApplication::applicationFilePath(), args);
    QByteArray pending;
    while (child.waitForReadyRead(300'000)) {
        pending += child.readAllStandardOutput();
        while (pending.contains('\n')) {
            const qsizetype end = pending.indexOf('\n');
            const QList<QByteArray> words = pending.left(end).split(' ');
            pending.remove(0, end + 1);
            if (words[0] == "window")
                out.windowMs = msSince(start);
            else if (words[0] == "answer")
                out.answerMs = msSince(start);
            else if (words[0] == "memory" && words.size() == 3) {
                out.residentKb = words[1].toDouble();
                out.indexBytes = words[2].toDouble();
                out.ok = true;
            }
        }
        if (out.ok)
            break;
    }
    if (!child.waitForFinished(60'000)) {
        child.kill();
        child.waitForFinished();
    }
    out.ok = out.ok && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return out;
}

void StartToAnswer(benchmark::State& state) {
    Shop& shop = shopOf(int(state.range(0)));
    shop.till.reset();
    double window = 0;
    for (auto _ : state) {
        const Started started = startTill(shop, false);
        if (!started.ok || started.answerMs <= 0) {
            state.SkipWithError("the started till did not answer");
            break;
        }
        window = started.windowMs;
        state.SetIterationTime(started.answerMs / 1000.0);
    }
    state.counters["window_ms"] = window;
}

void ProcessMemory(benchmark::State& state) {
    Shop& shop = shopOf(int(state.range(0)));
    shop.till.reset();
    double perHundredThousand = 0;
    double indexOnly = 0;
    double resident = 0;
    for (auto _ : state) {
        const Started empty = startTill(shop, true);
        const Started full = startTill(shop, false);
        if (!empty.ok || !full.ok) {
            state.SkipWithError("the started till did not report its memory");
            break;
        }
        const double scale = 100'000.0 / double(shop.size);
        resident = full.residentKb / 1024.0;
        perHundredThousand = std::max(0.0, full.residentKb - empty.residentKb) / 1024.0 * scale;
        indexOnly = full.indexBytes / (1024.0 * 1024.0) * scale;
        state.SetIterationTime(perHundredThousand / 1000.0);
    }
    state.counters["MB_per_100k"] = perHundredThousand;
    state.counters["index_MB_per_100k"] = indexOnly;
    state.counters["rss_MB"] = resident;
}

const char* const kKeys = "cola";

void Keystroke(benchmark::State& state) {
    Shop& shop = shopOf(int(state.range(0)));
    TillScreen& till = shop.openTill();
    clearSearch(till);
    till.searchField()->setFocus();
    int at = 0;
    for (auto _ : state) {
        // A cashier's pace: well apart from the key before.
        pause(60);
        const bool typing = at < 4;
        const QString want =
            typing ? QString::fromLatin1(kKeys, at + 1) : QString::fromLatin1(kKeys, 7 - at);
        QSignalSpy loads(&till, &TillScreen::productsLoaded);
        Waiter painted(&till);
        const auto start = Clock::now();
        if (typing)
            QTest::keyClick(till.searchField(), kKeys[at]);
        else
            QTest::keyClick(till.searchField(), Qt::Key_Backspace);
        const bool shown = painted.wait([&] {
            return !loads.isEmpty() && till.searchField()->text() == want &&
                   (want.isEmpty() ? till.productCount() > 0 : listsMatchesOf(till, want));
        });
        state.SetIterationTime(shown ? std::chrono::duration<double>(painted.at - start).count()
                                     : 0);
        if (!shown) {
            state.SkipWithError("the products did not follow the key");
            break;
        }
        at = (at + 1) % 8;
    }
    clearSearch(till);
}

void Scan(benchmark::State& state) {
    Shop& shop = shopOf(int(state.range(0)));
    TillScreen& till = shop.openTill();
    clearSearch(till);
    QLineEdit* search = till.searchField();
    search->setFocus();
    int next = 0;
    double loads = 0;
    double frames = 0;
    int scans = 0;
    for (auto _ : state) {
        pause(60);
        const QString code = shop.codes.at(next++ % shop.codes.size());
        const qsizetype linesBefore = till.sales().active().lines().size();
        QSignalSpy loaded(&till, &TillScreen::productsLoaded);
        for (QChar c : code) {
            QTest::keyClick(search, c.toLatin1());
            pause(5);
        }
        Waiter painted(&till);
        const auto start = Clock::now();
        QTest::keyClick(search, Qt::Key_Return);
        const bool added =
            painted.wait([&] { return till.sales().active().lines().size() > linesBefore; });
        state.SetIterationTime(added ? std::chrono::duration<double>(painted.at - start).count()
                                     : 0);
        if (!added) {
            state.SkipWithError("the scanned item did not reach the cart");
            break;
        }
        // The promotion check that follows the scan (offline: a state change of its own), and
        // the loads the scan caused, the one after the field was emptied included.
        const int revision = till.revision();
        if (!waitUntil([&] { return till.revision() > revision; }, 10'000)) {
            state.SkipWithError("no promotion check after the scan");
            break;
        }
        pause(100);
        loads += double(loaded.size());
        frames += painted.frames;
        ++scans;
        // An empty sale for the next scan.
        till.newSale();
        pause(10);
    }
    state.counters["loads"] = scans ? loads / scans : 0;
    state.counters["frames"] = scans ? frames / scans : 0;
}

void CompleteToReceipt(benchmark::State& state) {
    Shop& shop = shopOf(int(state.range(0)));
    TillScreen& till = shop.openTill();
    clearSearch(till);
    Till::setOnline(false);
    int next = 0;
    const auto find = [&till](const QString& name) -> QPushButton* {
        for (QPushButton* b : till.findChildren<QPushButton*>(name))
            if (b->isVisible() && b->isEnabled())
                return b;
        return nullptr;
    };
    for (auto _ : state) {
        pause(50);
        // One item in the sale, as a scan puts it there.
        const QString code = shop.codes.at(next++ % shop.codes.size());
        till.searchField()->setText(code);
        QTest::keyClick(till.searchField(), Qt::Key_Return);
        if (!waitUntil([&] { return !till.sales().active().lines().isEmpty(); }, 10'000)) {
            state.SkipWithError("no item in the sale");
            break;
        }
        pause(30);
        QPushButton* pay = find(QStringLiteral("payButton"));
        if (!pay) {
            state.SkipWithError("no pay button");
            break;
        }
        QTest::mouseClick(pay, Qt::LeftButton);
        PaySheet* sheet = nullptr;
        if (!waitUntil(
                [&] {
                    sheet = till.findChild<PaySheet*>();
                    return sheet && sheet->isVisible();
                },
                10'000)) {
            state.SkipWithError("the payment sheet did not open");
            break;
        }
        QPushButton* cash = nullptr;
        for (int i = 3; i >= 0 && !cash; --i)
            cash = find(QStringLiteral("quickCash%1").arg(i));
        if (!cash) {
            state.SkipWithError("no quick cash");
            break;
        }
        QTest::mouseClick(cash, Qt::LeftButton);
        QCoreApplication::processEvents();
        QPushButton* complete = find(QStringLiteral("complete"));
        if (!complete) {
            state.SkipWithError("no complete button");
            break;
        }
        Waiter painted(&till);
        const auto start = Clock::now();
        QTest::mouseClick(complete, Qt::LeftButton);
        ReceiptDialog* receipt = nullptr;
        const bool shown = painted.wait(
            [&] {
                receipt = till.findChild<ReceiptDialog*>();
                return receipt && receipt->isVisible();
            },
            30'000);
        state.SetIterationTime(shown ? std::chrono::duration<double>(painted.at - start).count()
                                     : 0);
        if (!shown) {
            state.SkipWithError("the receipt dialog did not show");
            break;
        }
        QPushButton* done = find(QStringLiteral("done"));
        if (done)
            QTest::mouseClick(done, Qt::LeftButton);
        waitUntil([&] { return till.sales().active().lines().isEmpty(); }, 30'000);
        settleUploads();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    LocalDb::open().exec("DELETE FROM outbox WHERE status != 'done'");
}

// A catalogue page that changes the stock and the name of products p0 .. p999.
Json changedPage(int round) {
    Json items = Json::array();
    for (int i = 0; i < 1000; ++i) {
        Json p = Json::object();
        p["xid"] = "p" + std::to_string(i * 7);
        p["name"] = "Changed " + std::to_string(round) + " Cola " + std::to_string(i);
        p["item_code"] = support::ean13(std::uint64_t(i * 7) * 7919u + 7);
        p["product_type"] = "single";
        p["x_category_id"] = "c1";
        p["x_unit_id"] = "u1";
        p["sales_price"] = 5 + i % 50;
        p["stock"] = 100 + round;
        items.push_back(std::move(p));
    }
    return support::page("products", std::move(items));
}

void SyncStall(benchmark::State& state) {
    Shop& shop = shopOf(int(state.range(0)));
    TillScreen& till = shop.openTill();
    clearSearch(till);
    settleUploads();
    int round = 0;
    for (auto _ : state) {
        shop.base->fx.server.on(apiPath("pos-sync/catalog"), HttpReply::data(changedPage(++round)));
        pause(50);
        QSignalSpy loads(&till, &TillScreen::productsLoaded);
        // Ticks as often as the loop allows; the longest gap between two is the stall, and the
        // longest in the UI thread's own processor time the part of it that a busy machine,
        // taking the processor away from the thread, does not lengthen.
        double longest = 0;
        double longestCpu = 0;
        Clock::time_point last = Clock::now();
        double lastCpu = threadCpuMs();
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            const double cpu = threadCpuMs();
            longest =
                std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
            longestCpu = std::max(longestCpu, cpu - lastCpu);
            last = now;
            lastCpu = cpu;
        });
        ticker.start();
        last = Clock::now();
        lastCpu = threadCpuMs();
        Session::I().sync();
        const bool done = waitUntil([&] { return !Session::I().syncing() && !loads.isEmpty(); });
        pause(20);
        ticker.stop();
        state.SetIterationTime(longest / 1000.0);
        state.counters["stall_cpu_ms"] = longestCpu;
        if (!done) {
            state.SkipWithError("the sync did not end in a reload");
            break;
        }
    }
    shop.base->fx.server.on(apiPath("pos-sync/catalog"),
                            HttpReply::data(support::page("products", Json::array())));
}

// The index alone, without the screen (for comparison): one query's answer (row ids and
// their rows), and the page store and index update of a sync that replaces 1,000 products.
void IndexQueryAlone(benchmark::State& state) {
    Shop& shop = shopOf(int(state.range(0)));
    db::Database& d = LocalDb::open();
    static int builtFor = 0;
    if (!aloneCatalog || builtFor != shop.size) {
        aloneCatalog = std::make_unique<till::ProductCatalog>();
        aloneCatalog->products(d, till::ProductQuery{});
        builtFor = shop.size;
    }
    till::ProductCatalog* catalog = aloneCatalog.get();
    static const char* const terms[] = {"c", "co", "col", "cola", "cola m", "tomato", "zzz"};
    int at = 0;
    for (auto _ : state) {
        const till::ProductQuery q{QString::fromLatin1(terms[at++ % 7]), std::nullopt,
                                   QStringLiteral("name")};
        const auto start = Clock::now();
        auto rows = catalog->products(d, q);
        benchmark::DoNotOptimize(rows);
        state.SetIterationTime(msSince(start) / 1000.0);
    }
}

// The row ids alone in the price and stock orders: a common term, rarer ones, one nothing
// holds, and a category browsed.
void SortedQueryAlone(benchmark::State& state) {
    Shop& shop = shopOf(int(state.range(0)));
    db::Database& d = LocalDb::open();
    static int builtFor = 0;
    if (!aloneCatalog || builtFor != shop.size) {
        aloneCatalog = std::make_unique<till::ProductCatalog>();
        aloneCatalog->products(d, till::ProductQuery{});
        builtFor = shop.size;
    }
    till::ProductCatalog* catalog = aloneCatalog.get();
    static const char* const sorts[] = {"price", "stock_low", "stock_high"};
    static const char* const terms[] = {"cola", "milo tea", "kenkey shito", "zzz", ""};
    int at = 0;
    for (auto _ : state) {
        const int term = at % 5;
        std::optional<QString> category;
        if (term == 4)
            category = QStringLiteral("Category 3");
        const till::ProductQuery q{QString::fromLatin1(terms[term]), category,
                                   QString::fromLatin1(sorts[(at / 5) % 3])};
        ++at;
        const auto start = Clock::now();
        auto rows = catalog->listing(d, q, true);
        benchmark::DoNotOptimize(rows);
        state.SetIterationTime(msSince(start) / 1000.0);
    }
}

void SyncUpdateQueryAlone(benchmark::State& state) {
    Shop& shop = shopOf(int(state.range(0)));
    db::Database& d = LocalDb::open();
    till::ProductCatalog catalog;
    catalog.products(d, till::ProductQuery{});
    double store = 0, update = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        auto start = Clock::now();
        {
            db::Transaction tx(d);
            db::Statement insert = d.prepare(
                "INSERT OR REPLACE INTO products (xid, name, item_code, product_type, category, "
                "price, stock) VALUES (?, ?, ?, 'single', 'Drinks', ?, ?)");
            for (int i = 0; i < 1000; ++i)
                insert
                    .bindAll("p" + std::to_string(i * 13),
                             "Changed " + std::to_string(round) + " Cola " + std::to_string(i),
                             support::ean13(std::uint64_t(i * 13) * 7919u + 7), 5 + i % 50,
                             100 + round)
                    .exec();
            tx.commit();
        }
        store += msSince(start);
        start = Clock::now();
        auto rows = catalog.products(d, till::ProductQuery{});
        benchmark::DoNotOptimize(rows);
        const double ms = msSince(start);
        update += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["store_ms"] = store / double(state.iterations());
    state.counters["update_ms"] = update / double(state.iterations());
    (void)shop;
}

// Registered size by size, so that each shop is generated once.
void registerAll() {
    for (int n : {10'000, 100'000, 1'000'000}) {
        const std::string s = "/" + std::to_string(n);
        benchmark::RegisterBenchmark(("StartToAnswer" + s).c_str(), StartToAnswer)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark(("ProcessMemory" + s).c_str(), ProcessMemory)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark(("Keystroke" + s).c_str(), Keystroke)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(8);
        benchmark::RegisterBenchmark(("Scan" + s).c_str(), Scan)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(4);
        benchmark::RegisterBenchmark(("CompleteToReceipt" + s).c_str(), CompleteToReceipt)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(2);
        benchmark::RegisterBenchmark(("SyncStall" + s).c_str(), SyncStall)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark(("IndexQueryAlone" + s).c_str(), IndexQueryAlone)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(14);
        benchmark::RegisterBenchmark(("SortedQueryAlone" + s).c_str(), SortedQueryAlone)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(30);
        benchmark::RegisterBenchmark(("SyncUpdateQueryAlone" + s).c_str(), SyncUpdateQueryAlone)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen").toUtf8());
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(kStartArg, 0) == 0) {
            const bool empty = i + 1 < argc && std::string(argv[i + 1]) == kEmptyArg;
            return startedTill(QString::fromStdString(arg.substr(std::strlen(kStartArg))), empty);
        }
    }
    ui::installTheme();
    QApplication::setCursorFlashTime(0);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    aloneCatalog.reset();
    shop.reset();
    return 0;
}
