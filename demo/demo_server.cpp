// corvane_demo_server: the demo shop on this machine.
//
//     corvane_demo_server --tls DIR [--state FILE] [--printer ADDRESS] [--address-file FILE]
//
// Makes a throw-away certificate authority and a server certificate for 127.0.0.1 in DIR
// (DIR/ca.pem is what a till must trust to reach the shop), serves the demo shop over HTTPS on
// 127.0.0.1 and a free port, keeps its sales in FILE between runs, listens as a receipt printer
// on ADDRESS (a loopback address, port 9100) and writes each receipt to standard output. Once
// it answers it writes its address to the address file and prints the words to sign in with.
#include "demo_printer.h"
#include "demo_shop.h"
#include "support/fake_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    const QCommandLineOption tls(QStringLiteral("tls"),
                                 QStringLiteral("Folder for the run's certificates."),
                                 QStringLiteral("dir"));
    const QCommandLineOption state(QStringLiteral("state"),
                                   QStringLiteral("File that keeps the shop's sales."),
                                   QStringLiteral("file"));
    const QCommandLineOption printer(QStringLiteral("printer"),
                                     QStringLiteral("Loopback address of the receipt printer."),
                                     QStringLiteral("address"), QStringLiteral("127.0.0.9"));
    const QCommandLineOption addressFile(QStringLiteral("address-file"),
                                         QStringLiteral("File to write the server address to."),
                                         QStringLiteral("file"));
    args.addOptions({tls, state, printer, addressFile});
    args.process(app);
    if (!args.isSet(tls)) {
        std::fprintf(stderr, "corvane_demo_server: --tls is needed\n");
        return 2;
    }
    const QHostAddress printerAddress(args.value(printer));
    if (printerAddress.isNull() || !printerAddress.isLoopback()) {
        std::fprintf(stderr, "corvane_demo_server: the printer needs a loopback address\n");
        return 2;
    }
    try {
        QDir().mkpath(args.value(tls));
        const support::TestCertificates certs = support::makeTestCertificates(args.value(tls));
        demo::Shop shop(args.value(state).toStdString());
        support::FakeServer server(support::FakeServer::Tls{certs.certificateFile, certs.keyFile});
        shop.serve(server);

        demo::Printer receipts(stdout);
        if (!receipts.listen(printerAddress)) {
            std::fprintf(stderr, "corvane_demo_server: no printer on %s: %s\n",
                         qPrintable(printerAddress.toString()), qPrintable(receipts.errorString()));
            return 1;
        }
        if (args.isSet(addressFile)) {
            QSaveFile out(args.value(addressFile));
            if (!out.open(QIODevice::WriteOnly) || out.write(server.url().toUtf8() + '\n') < 0 ||
                !out.commit()) {
                std::fprintf(stderr, "corvane_demo_server: cannot write %s\n",
                             qPrintable(args.value(addressFile)));
                return 1;
            }
        }
        std::printf(
            "Demo shop: Adwoa's Mini-Mart, %d products, two branches\n"
            "  Server:   %s\n"
            "  Login:    %s\n"
            "  Password: %s\n"
            "  Cashier:  %s, PIN %s (Settings > Switch cashier)\n"
            "  Coupon:   %s\n"
            "  Receipt printer: %s, port %d; its receipts are written here.\n",
            shop.productCount(), qPrintable(server.url()), demo::kLogin, demo::kPassword,
            demo::kCashierName, demo::kCashierPin, demo::kCoupon,
            qPrintable(printerAddress.toString()), int(demo::Printer::kPort));
        std::fflush(stdout);
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane_demo_server: %s\n", e.what());
        return 1;
    }
}
