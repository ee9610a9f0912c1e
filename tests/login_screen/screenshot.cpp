// Saves a picture of the sign-in page for the documentation:
//     screenshot_login <out.png> [width height]
// Run it on a real display (or under xvfb-run with QT_QPA_PLATFORM=xcb).
#include "screens/login_screen.h"
#include "ui/theme.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const int width = argc > 3 ? atoi(argv[2]) : 1280;
    const int height = argc > 3 ? atoi(argv[3]) : 720;
    ui::installTheme();
    LoginScreen screen;
    screen.setWindowTitle(QStringLiteral("Corvane"));
    screen.resize(width, height);
    screen.show();
    int code = 1;
    QTimer::singleShot(500, &app, [&] {
        code = screen.grab().save(out) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return code;
}
