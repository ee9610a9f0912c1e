// Saves a picture of the settings page for the documentation:
//     screenshot_settings <settings.png> [width height]
// Run it on a real display (or under xvfb-run with QT_QPA_PLATFORM=xcb). The page shows a
// signed-in till in a temporary folder, after a network search that an invented subnet
// answered (no packet leaves the machine).
#include "core/store/db.h"
#include "screens/settings/settings_screen.h"
#include "support/sync_fixture.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QTimer>

using support::Json;

namespace {

QCoro::Task<bool> answers(QString host) {
    const QString last = host.mid(host.lastIndexOf(QLatin1Char('.')) + 1);
    co_return last == QLatin1String("50") || last == QLatin1String("61");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QSize size(argc > 3 ? atoi(argv[2]) : 900, argc > 3 ? atoi(argv[3]) : 1000);
    ui::installTheme();
    support::SyncFixture fx;
    Json boot = support::bootstrapFor("w1");
    boot["warehouse"]["name"] = "Kofi Stores, Osu";
    fx.load(std::string("w1"), std::nullopt,
            Json::object({{"name", "Ama Mensah"}, {"email", "ama@example.com"}}), boot);
    LocalDb::set(QStringLiteral("printer_host"), QStringLiteral("192.168.1.50"));
    ui::Navigator nav;
    nav.setWindowTitle(QStringLiteral("Corvane"));
    nav.resize(size);
    nav.setHome(new QWidget);
    nav.show();
    auto* page = new SettingsScreen;
    page->setDiscovery(
        [] {
            return QList<ReceiptPrinter::InterfaceAddress>{{QStringLiteral("192.168.1.34"), false}};
        },
        answers);
    (void)nav.push<bool>(page);
    if (auto* search = page->findChild<QPushButton*>(QStringLiteral("findPrinters")))
        search->click();
    // No row under the pointer.
    QCursor::setPos(nav.mapToGlobal(QPoint(size.width() - 1, size.height() - 1)));
    int code = 1;
    QTimer::singleShot(1500, &app, [&] {
        code = nav.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return code;
}
