// From process start to the first drawn frame, and the memory the program then holds while it
// idles, beside a Qt Widgets hello-world window started the same way in the same run.
// build/zel_till and the hello-world start in turn on a virtual X display of their own; the
// clock stops when the main window is mapped, which the host does from the engine's
// first-frame callback; the X server reports the mapping to the bench as it happens, so the bench
// adds no load of its own to the server while the program starts. After kIdleMs the resident memory
// and the threads are read from /proc, then the window is closed and the exit awaited. Every figure
// is given as min, median and max over the starts, and as the till's multiple of the hello-world.
#include "support/x11/x11_display.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int kStartLimitMs = 60000;
constexpr int kIdleMs = 2000;
constexpr int kStarts = 7;
// How often the wait for the window looks whether the program still runs.
constexpr int kCheckMs = 20;

// Xvfb on a free display, told to us through -displayfd.
class VirtualDisplay {
public:
    VirtualDisplay() {
        m_server.start(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
             QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
             QStringLiteral("tcp")});
        if (!m_server.waitForStarted())
            return;
        QByteArray number;
        while (!number.contains('\n') && m_server.waitForReadyRead(10000))
            number += m_server.readAllStandardOutput();
        if (!number.trimmed().isEmpty())
            m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    ~VirtualDisplay() {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

struct Start {
    double ms = 0;
    double residentMb = 0;
    int threads = 0;
};

// VmRSS and Threads of /proc/<pid>/status.
void readStatus(qint64 pid, Start* start) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 2)
            continue;
        if (words[0] == "VmRSS:")
            start->residentMb = words[1].toDouble() / 1024.0;
        else if (words[0] == "Threads:")
            start->threads = words[1].toInt();
    }
}

class Starter {
public:
    explicit Starter(const QString& display) {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("DISPLAY"), display);
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        m_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }

    // One start of program up to its window titled title; nothing when it never shows.
    std::optional<Start> run(const QString& program, const std::string& title) {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        m_x.watchMaps();
        const auto started = std::chrono::steady_clock::now();
        process.start(program, {});
        std::optional<unsigned long> window;
        for (;;) {
            window = m_x.nextMapped(title, kCheckMs);
            if (window)
                break;
            if (std::chrono::steady_clock::now() - started >
                    std::chrono::milliseconds(kStartLimitMs) ||
                process.state() == QProcess::NotRunning) {
                process.kill();
                process.waitForFinished();
                return std::nullopt;
            }
        }
        Start start;
        start.ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        QThread::msleep(kIdleMs);
        readStatus(process.processId(), &start);
        m_x.askToClose(*window);
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
        }
        return start;
    }

private:
    x11::Display m_x;
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
};

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

void BM_StartBesideHelloWorld(benchmark::State& state) {
    VirtualDisplay display;
    if (display.name().isEmpty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    qputenv("DISPLAY", display.name().toLatin1());
    const QDir build(qEnvironmentVariable("CORVANE_BUILD_DIR"));
    const QString till = build.filePath(QStringLiteral("zel_till"));
    const QString hello = build.filePath(QStringLiteral("bench_hello_window"));

    for (auto _ : state) {
        Starter starter(display.name());
        std::vector<Start> tills, hellos;
        // In turn, so that whatever else the machine does weighs on both alike.
        for (int i = 0; i < kStarts; ++i) {
            const std::optional<Start> h = starter.run(hello, "Hello");
            const std::optional<Start> t = starter.run(till, "Corvane");
            if (!h || !t) {
                state.SkipWithError("no window");
                return;
            }
            hellos.push_back(*h);
            tills.push_back(*t);
        }
        const auto figure = [&](const char* name, auto field) {
            std::vector<double> a, b, ratio;
            for (int i = 0; i < kStarts; ++i) {
                a.push_back(field(tills[size_t(i)]));
                b.push_back(field(hellos[size_t(i)]));
                ratio.push_back(a.back() / b.back());
            }
            const Spread t = spread(a), h = spread(b), r = spread(ratio);
            std::printf(
                "%-22s till %7.1f %7.1f %7.1f   hello %7.1f %7.1f %7.1f   "
                "till/hello %5.2f %5.2f %5.2f (median ratio %5.2f)\n",
                name, t.min, t.median, t.max, h.min, h.median, h.max, r.min, r.median, r.max,
                t.median / h.median);
            state.counters[std::string(name) + "_till"] = t.median;
            state.counters[std::string(name) + "_hello"] = h.median;
            state.counters[std::string(name) + "_ratio"] = t.median / h.median;
        };
        std::printf("%d starts each, min median max:\n", kStarts);
        figure("first_frame_ms", [](const Start& s) { return s.ms; });
        figure("resident_MB", [](const Start& s) { return s.residentMb; });
        figure("threads", [](const Start& s) { return double(s.threads); });
        std::fflush(stdout);
    }
}
BENCHMARK(BM_StartBesideHelloWorld)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
