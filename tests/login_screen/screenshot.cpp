// Saves a picture of the sign-in page for the documentation, with the keyboard focus (and so
// the focus ring) on its first field:
//     screenshot_login <out.png> [width height]
// Run it on a real display (or under xvfb-run with QT_QPA_PLATFORM=xcb); QT_SCREEN_SCALE_FACTORS
// gives pictures at other densities (1.5: 144 DPI).
#include "screens/login_screen.h"
#include "ui/theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const int width = argc > 3 ? atoi(argv[2]) : 1280;
    const int height = argc > 3 ? atoi(argv[3]) : 720;
    LoginScreen screen;
    ui::applyTheme(&screen);
    screen.setWindowTitle(QStringLiteral("Corvane"));
    screen.resize(width, height);
    screen.show();
    screen.activateWindow();
    int code = 1;
    QTimer::singleShot(500, &app, [&] {
        // Without a window manager the window may not have been made active.
        QApplication::setActiveWindow(&screen);
        if (auto* first = screen.findChild<QLineEdit*>(QStringLiteral("identity")))
            first->setFocus(Qt::TabFocusReason);
        QTimer::singleShot(200, &app, [&] {
            code = screen.grab().save(out) ? 0 : 1;
            app.quit();
        });
    });
    app.exec();
    return code;
}
