#pragma once
// The till's thermal receipt printer: customer receipts, kitchen tickets and the settings
// screen's test print, over the shop's network (raw ESC/POS on TCP port 9100) or through the
// Bluetooth printer connector. Settings live in the key-value table and are read on every
// call. Printing never throws: it answers nothing when the bytes were handed over, else a
// message for the cashier.

#include "core/channels.h"

#include <corvane/messenger.h>

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <chrono>
#include <functional>
#include <optional>

struct KitchenItem {
    QString name;
    double qty = 0;
};

class ReceiptPrinter {
public:
    using Json = corvane::Json;
    using Progress = std::function<void(double)>;

    struct InterfaceAddress {
        QString ip;  // IPv4 text
        bool loopback = false;
    };
    // The machine's IPv4 addresses; throws when they cannot be read.
    using InterfaceLister = std::function<QList<InterfaceAddress>()>;
    // Whether host accepts a TCP connection on the printer port.
    using Probe = std::function<QCoro::Task<bool>(QString host)>;

    ReceiptPrinter() = delete;

    // Receipt and kitchen ticket; nothing on success, else the message to show.
    static QCoro::Task<std::optional<QString>> print(Json receipt, bool openDrawer);
    static QCoro::Task<std::optional<QString>> printKitchen(QList<KitchenItem> items, QString label,
                                                            QString servedBy);

    // The printer settings (key-value table), read afresh every time.
    static bool configured();
    static QString type();
    static std::optional<QString> host();
    static std::optional<QString> btAddress();
    static bool wide();

    // Hands the bytes to the chosen printer.
    static QCoro::Task<std::optional<QString>> send(QByteArray bytes);
    // The Bluetooth printers the system knows; empty when the connector fails.
    static QCoro::Task<QList<channels::BluetoothDevice>> pairedBluetooth();
    // Network printers on the first private IPv4 subnet of this machine, sorted by their
    // last number. Tests pass their own interface list and probe.
    static QCoro::Task<QStringList> discover(Progress progress, InterfaceLister interfaces = {},
                                             Probe probe = {});

    // Text the printer can print: typographic marks and currency signs become plain
    // Latin-1, everything else outside Latin-1 (and every control but the line feed) goes.
    static QString clean(const QString& text);

    // The ESC/POS bytes, from explicit inputs (what print and printKitchen send).
    static QByteArray receiptBytes(const Json& receipt, const Json& branding,
                                   const QString& currencyCode, bool wide,
                                   const std::optional<QImage>& logo, bool openDrawer);
    static QByteArray kitchenBytes(const QList<KitchenItem>& items, const QString& label,
                                   const QString& servedBy, bool wide, QTime at);
    // The logo as it is printed: flattened on white, scaled to 320 (80 mm) or 240 (58 mm)
    // pixels wide and at most 140 high, centred on a canvas whose width is a multiple of 8,
    // in greyscale.
    static QImage prepareLogo(const QImage& image, bool wide);

    // Time limits; tests may shorten them.
    static inline std::chrono::milliseconds kConnectTimeout{5000};
    static inline std::chrono::milliseconds kFlushTimeout{8000};
    static inline std::chrono::milliseconds kClosePause{400};
    static inline std::chrono::milliseconds kCloseTimeout{2000};
    static inline std::chrono::milliseconds kProbeTimeout{600};
    static constexpr quint16 kPort = 9100;
    static constexpr int kProbeBatch = 32;
    static constexpr int kSubnetHosts = 254;

private:
    friend struct ReceiptPrinterTestAccess;

    static Json cleanAll(const Json& value);
    static QCoro::Task<std::optional<QImage>> logo(bool wide);
    static QCoro::Task<std::optional<QString>> sendTcp(QString host, QByteArray bytes);
    static QCoro::Task<std::optional<QString>> sendBluetooth(QString address, QByteArray bytes);
};
