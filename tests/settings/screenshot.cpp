// Saves a picture of the settings page for the documentation:
//     screenshot_settings <settings.png> [width height]
// The page shows a signed-in till in a temporary folder, after a network search that an
// invented subnet answered (no packet leaves the machine).
#include "core/store/db.h"
#include "screens/settings/settings_screen.h"
#include "support/shots/shots.h"
#include "support/sync_fixture.h"
#include "ui/navigator.h"

#include <QCursor>
#include <QPushButton>

using support::Json;

namespace {

QCoro::Task<bool> answers(QString host) {
    const QString last = host.mid(host.lastIndexOf(QLatin1Char('.')) + 1);
    co_return last == QLatin1String("50") || last == QLatin1String("61");
}

QCoro::Task<bool> shoot(shots::Args args) {
    support::SyncFixture fx;
    Json boot = support::bootstrapFor("w1");
    boot["warehouse"]["name"] = "Kofi Stores, Osu";
    fx.load(std::string("w1"), std::nullopt,
            Json::object({{"name", "Ama Mensah"}, {"email", "ama@example.com"}}), boot);
    LocalDb::set(QStringLiteral("printer_host"), QStringLiteral("192.168.1.50"));
    ui::Navigator nav;
    shots::show(nav, args.size, new QWidget);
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
    QCursor::setPos(nav.mapToGlobal(QPoint(args.size.width() - 1, args.size.height() - 1)));
    co_await shots::pause(1500);
    co_return shots::save(&nav, args.picture(0));
}

}  // namespace

int main(int argc, char** argv) {
    return shots::run(argc, argv, shots::Layout(1).sized(QSize(900, 1000)).withoutOwnFolder(),
                      shoot);
}
