/*
 * Turns a command line into a screenshot run. run() fills Args and prepares the folder and theme,
 * then drive() awaits the program's shoot coroutine inside the event loop and ends that loop. The
 * coroutine calls show, pause and save for its steps.
 */
#include "support/shots/shots.h"

#include "core/store/paths.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCoroSignal>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <memory>

namespace shots {

namespace {

QCoro::Task<void> drive(Shoot shoot, Args args, int* code) {
    try {
        const bool saved = co_await shoot(std::move(args));
        *code = saved ? 0 : 1;
    } catch (...) {
        *code = 1;
    }
    QCoreApplication::quit();
}

}  // namespace

QString Args::picture(int i) const {
    return i < pictures.size() ? pictures.at(i) : QString();
}

int run(int argc, char** argv, const Layout& layout, Shoot shoot) {
    QApplication app(argc, argv);
    if (argc < layout.pictures + 1)
        return 2;
    Args args;
    int next = 1;
    for (; next <= layout.pictures; ++next)
        args.pictures << QString::fromLocal8Bit(argv[next]);
    args.size = layout.size;
    // With one first picture, "a.png 800 600 b.png" gives 800 by 600 and then b.png as a further
    // picture.
    if (layout.size.isValid()) {
        // A lone number after the pictures is no size, and nothing after it is read.
        if (argc > next + 1)
            args.size = QSize(atoi(argv[next]), atoi(argv[next + 1]));
        next += 2;
    }
    for (; next < argc; ++next)
        args.pictures << QString::fromLocal8Bit(argv[next]);

    std::unique_ptr<QTemporaryDir> folder;
    if (layout.ownFolder) {
        folder = std::make_unique<QTemporaryDir>();
        paths::setAppSupportDir(folder->path());
    }
    ui::installTheme();
    // Stays 1 if the loop ends before drive() has an answer.
    int code = 1;
    // Started from the loop because quit() has no effect before exec() runs. The locals captured
    // here outlive exec().
    QTimer::singleShot(0, &app, [&] { drive(shoot, args, &code); });
    app.exec();
    return code;
}

QCoro::Task<void> pause(int ms) {
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(ms);
    co_await qCoro(&wait, &QTimer::timeout);
}

bool save(QWidget* widget, const QString& file) {
    return widget->grab().save(file);
}

void show(ui::Navigator& nav, QSize size, QWidget* home) {
    nav.setWindowTitle(QStringLiteral("Corvane"));
    nav.resize(size);
    nav.setHome(home);
    nav.show();
}

}  // namespace shots
