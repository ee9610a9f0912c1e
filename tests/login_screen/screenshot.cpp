// Saves a picture of the sign-in page for the documentation, with the keyboard focus (and so
// the focus ring) on its first field:
//     screenshot_login <out.png> [width height]
// QT_SCREEN_SCALE_FACTORS gives pictures at other densities (1.5: 144 DPI).
#include "screens/login_screen.h"
#include "support/shots/shots.h"
#include "ui/theme.h"

#include <QApplication>
#include <QLineEdit>

namespace {

QCoro::Task<bool> shoot(shots::Args args) {
    LoginScreen screen;
    ui::applyTheme(&screen);
    screen.setWindowTitle(QStringLiteral("Corvane"));
    screen.resize(args.size);
    screen.show();
    screen.activateWindow();
    co_await shots::pause(500);
    // Without a window manager the window may not have been made active.
    QApplication::setActiveWindow(&screen);
    if (auto* first = screen.findChild<QLineEdit*>(QStringLiteral("identity")))
        first->setFocus(Qt::TabFocusReason);
    co_await shots::pause(200);
    co_return shots::save(&screen, args.picture(0));
}

}  // namespace

int main(int argc, char** argv) {
    return shots::run(argc, argv, shots::Layout(1).sized(QSize(1280, 720)).withoutOwnFolder(),
                      shoot);
}
