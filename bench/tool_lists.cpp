// The list pages at a big shop's size, through the real pages against the fake server on
// loopback, in a 1000 x 720 navigator: a bookings reload (the refresh button), a membership
// check-in from a card's own button (the check-in, then the reload it starts) and a reload of
// the credit plans (the "Only late payers" switch). Each repetition is one reload, from the
// click until the page has applied the reply and drawn it. "stall_ms" is the longest time the
// UI thread spent in one pass of its event loop meanwhile: a zero-time timer marks every pass.
// "stall_cpu_ms" is the longest pass in the UI thread's own processor time, which a busy
// machine that takes the processor away from the thread does not lengthen.
//
// Sizes are 10,000 and 100,000 records. A reply of 1,000,000 records (about 250 MB of JSON)
// is over the client's reply limit (64 MiB), so that size is not run.
#include "core/clock.h"
#include "screens/manage/manage_credit.h"
#include "screens/tools/tool_bookings.h"
#include "screens/tools/tool_members.h"
#include "support/sync_fixture.h"
#include "ui/navigator.h"
#include "ui/switch_row.h"
#include "ui/theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <string>

#include <time.h>

using corvane::Json;
using support::apiPath;
using support::HttpReply;

namespace {

const QDateTime kNow(QDate(2026, 12, 16), QTime(10, 0));
constexpr int kWaitMs = 600'000;

std::string n(int i) {
    return std::to_string(i);
}

Json booking(int i) {
    static const char* const kStatus[] = {"pending", "confirmed", "checked_in"};
    Json b = Json::object();
    b["xid"] = "b" + n(i);
    b["number"] = "BK-" + n(100000 + i);
    b["customer_name"] = "Customer with a long name " + n(i);
    b["customer_phone"] = "024 555 " + n(1000 + i % 9000);
    b["resource"] = "Room " + n(1 + i % 40);
    b["starts_at"] = "2026-12-16 14:00";
    b["ends_at"] = "2026-12-18 10:00";
    b["status"] = kStatus[i % 3];
    b["amount"] = 450.0 + i % 100;
    b["deposit"] = 100;
    b["balance"] = i % 3 == 0 ? 0.0 : 350.5;
    return b;
}

Json memberRecord(int i) {
    static const char* const kState[] = {"active", "expiring", "frozen", "expired"};
    Json m = Json::object();
    m["xid"] = "m" + n(i);
    m["number"] = "M-" + n(100000 + i);
    m["name"] = "Member with a long name " + n(i);
    m["phone"] = "024 555 " + n(1000 + i % 9000);
    m["plan"] = "Monthly gym";
    m["starts_on"] = "2026-12-01";
    m["ends_on"] = "2027-01-01";
    m["state"] = kState[i % 4];
    m["days_left"] = 15;
    m["balance_due"] = i % 5 == 0 ? 40.0 : 0.0;
    m["visits_used"] = 3;
    m["visits_limit"] = nullptr;
    return m;
}

Json plan(int i) {
    Json p = Json::object();
    p["xid"] = "p" + n(i);
    p["customer_name"] = "Customer with a long name " + n(i);
    p["device_name"] = "Tecno Spark 10";
    p["customer_phone"] = "024 555 " + n(1000 + i % 9000);
    p["status_info"] = Json::object({{"balance", 500.0 + i % 50},
                                     {"days_overdue", i % 7 == 0 ? 3 : 0},
                                     {"overdue_amount", i % 7 == 0 ? 50.0 : 0.0},
                                     {"next_due", Json::object({{"amount", 50}})}});
    p["locked"] = i % 11 == 0;
    return p;
}

template <typename Make>
Json listOf(int count, Make make) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(make(i));
    return list;
}

Json paymentModes() {
    return Json::array({Json::object({{"xid", "pm1"}, {"name", "Cash"}})});
}

// A signed-in till on the fake server with the tools the pages need.
struct Shop {
    support::SyncFixture fx;
    int scripted = -1;

    Shop() {
        Clock::setStartingAt(kNow);
        ui::installTheme();
        Json boot = support::bootstrapFor("w1");
        boot["company"]["country"] = "GH";
        boot["features"] = Json::array({"bookings", "memberships", "credit_sales"});
        fx.load(std::string("w1"), std::nullopt, Json::object({{"name", "Ama"}}), boot);
        Api::Timeouts t;
        t.postMs = kWaitMs;
        t.pingMs = 2000;
        Session::I().api().setTimeouts(t);
        fx.server.on(
            apiPath("bookings/setup"),
            HttpReply::data(Json::object(
                {{"payment_modes", paymentModes()},
                 {"resources", Json::array({Json::object(
                                   {{"xid", "r1"}, {"name", "Room 1"}, {"active", true}})})}})));
        fx.server.on(apiPath("memberships/setup"),
                     HttpReply::data(Json::object({{"payment_modes", paymentModes()}})));
        fx.server.on(apiPath("memberships/m0/checkin"),
                     HttpReply::data(Json::object({{"member", memberRecord(0)}})));
        fx.server.on(
            apiPath("credit-sales/summary"),
            HttpReply::data(Json::object(
                {{"outstanding", 900.0}, {"overdue_amount", 50.0}, {"due_next_7_days", 150.0}})));
    }

    // The list replies hold count records each.
    void script(int count) {
        if (scripted == count)
            return;
        scripted = count;
        Json bookings = Json::object(
            {{"bookings", listOf(count, booking)}, {"stats", Json::object({{"arrivals", 3}})}});
        fx.server.on(apiPath("bookings/list"), HttpReply::data(bookings));
        fx.server.on(apiPath("memberships/list"),
                     HttpReply::data(Json::object({{"members", listOf(count, memberRecord)}})));
        fx.server.on(apiPath("credit-sales/list"),
                     HttpReply::data(Json::object({{"plans", listOf(count, plan)}})));
    }
};

Shop& shop() {
    static Shop s;
    return s;
}

// The longest pass of the UI thread's event loop between start() and stop().
class StallMeter {
public:
    StallMeter() {
        m_tick.setInterval(0);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { mark(); });
    }
    void start() {
        m_worst = 0;
        m_worstCpu = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = cpuNow();
        m_tick.start();
    }
    // The longest stall in milliseconds; the time since start() goes to elapsedMs, the longest
    // pass in processor time to cpuMs.
    double stop(double* elapsedMs, double* cpuMs) {
        mark();
        m_tick.stop();
        *elapsedMs = double(m_last) / 1e6;
        *cpuMs = double(m_worstCpu) / 1e6;
        return double(m_worst) / 1e6;
    }

private:
    static qint64 cpuNow() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    void mark() {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = cpuNow();
        m_worst = qMax(m_worst, now - m_last);
        m_worstCpu = qMax(m_worstCpu, cpu - m_lastCpu);
        m_last = now;
        m_lastCpu = cpu;
    }
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
    qint64 m_lastCpu = 0;
    qint64 m_worstCpu = 0;
};

template <typename Object, typename Signal>
bool waitFor(Object* object, Signal signal) {
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool fired = false;
    QObject::connect(object, signal, &loop, [&] {
        fired = true;
        loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(kWaitMs);
    loop.exec();
    return fired;
}

// Opens the page, then times what act() starts until the page has said done() and drawn.
template <typename Page, typename Signal, typename Act>
void reload(benchmark::State& state, Signal done, Act act) {
    shop().script(int(state.range(0)));
    ui::Navigator nav;
    nav.resize(1000, 720);
    ui::applyTheme(&nav);
    nav.setHome(new QWidget);
    nav.show();
    auto* page = new Page;
    nav.push<bool>(page);
    if (!waitFor(page, done)) {
        state.SkipWithError("the first load did not end");
        return;
    }
    QCoreApplication::processEvents();
    StallMeter meter;
    for (auto _ : state) {
        meter.start();
        act(page);
        const bool ended = waitFor(page, done);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        double elapsed = 0;
        double cpu = 0;
        const double stall = meter.stop(&elapsed, &cpu);
        if (!ended) {
            state.SkipWithError("the reload did not end");
            return;
        }
        state.SetIterationTime(elapsed / 1000.0);
        state.counters["stall_ms"] = stall;
        state.counters["stall_cpu_ms"] = cpu;
    }
    state.counters["records"] = double(state.range(0));
}

void BookingsReload(benchmark::State& state) {
    reload<BookingsScreen>(state, &BookingsScreen::loaded, [](BookingsScreen* page) {
        page->findChild<QToolButton*>(QStringLiteral("refresh"))->click();
    });
}

void MembersCheckIn(benchmark::State& state) {
    reload<MembersScreen>(state, &MembersScreen::loaded, [](MembersScreen* page) {
        page->cards().at(0)->findChild<QToolButton*>(QStringLiteral("checkIn"))->click();
    });
}

void CreditPlansReload(benchmark::State& state) {
    reload<CreditScreen>(state, &CreditScreen::loadFinished, [](CreditScreen* page) {
        page->findChild<ui::SwitchRow*>(QStringLiteral("lateOnly"))->toggle()->click();
    });
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)->Arg(100'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BookingsReload)->Apply(sizes);
BENCHMARK(MembersCheckIn)->Apply(sizes);
BENCHMARK(CreditPlansReload)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
