// From process start to the first drawn frame: build/zel_till starts on a virtual X display
// of its own, and the clock stops when its main window is mapped, which the host does from
// the engine's first-frame callback. Each run then closes the window and waits for the exit.
#include "../tests/host_start/x11_windows.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>

namespace {

constexpr int kStartLimitMs = 60000;

// Xvfb on a free display, told to us through -displayfd.
class VirtualDisplay {
public:
    VirtualDisplay() {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        if (!m_server.waitForStarted()) return;
        QByteArray number;
        while (!number.contains('\n') && m_server.waitForReadyRead(10000))
            number += m_server.readAllStandardOutput();
        if (!number.trimmed().isEmpty()) m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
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

void BM_StartToFirstFrame(benchmark::State& state) {
    VirtualDisplay display;
    if (display.name().isEmpty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    qputenv("DISPLAY", display.name().toLatin1());
    x11::Display x;
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const QString program =
        QDir(qEnvironmentVariable("CORVANE_BUILD_DIR")).filePath(QStringLiteral("zel_till"));

    for (auto _ : state) {
        QProcess till;
        till.setProcessEnvironment(env);
        till.setStandardOutputFile(QProcess::nullDevice());
        till.setStandardErrorFile(QProcess::nullDevice());
        const auto started = std::chrono::steady_clock::now();
        till.start(program, {});
        std::optional<x11::WindowInfo> window;
        for (;;) {
            window = x.find("Corvane");
            if (window && window->viewable) break;
            if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(kStartLimitMs) ||
                till.state() == QProcess::NotRunning) {
                state.SkipWithError("no window");
                return;
            }
            QThread::usleep(500);
        }
        const auto shown = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(shown - started).count());
        x.askToClose(window->id);
        till.waitForFinished(30000);
    }
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
