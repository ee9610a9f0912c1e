/*
 * Lays out sales receipts and kitchen tickets as ESC/POS bytes and delivers them to the configured
 * printer over Bluetooth or a TCP socket. The bytes are built completely in memory before send()
 * picks the transport from the stored settings, so a malformed receipt fails before a connection
 * is opened. A print returns a sentence to show on failure and an empty optional once the bytes
 * are handed over, which does not prove that they reached paper. discover() looks for printers
 * with the same connectWithin() that the TCP send uses.
 */
#include "core/receipts/printer.h"

#include "core/clock.h"
#include "core/failures.h"
#include "core/money.h"
#include "core/pending_resume.h"
#include "core/receipts/escpos.h"
#include "core/receipts/receipt_fields.h"
#include "core/receipts/receipt_file.h"
#include "core/receipts/vendor.h"
#include "core/session/session.h"
#include "core/store/db.h"

#include <QBuffer>
#include <QCoroAbstractSocket>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QPainter>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

using Json = corvane::Json;
using escpos::Align;
using escpos::Column;
using escpos::Style;
using receipt_fields::amountAt;
using receipt_fields::listAt;
using receipt_fields::textAt;
using receipt_fields::textOf;

const QString kNoPrinter = QStringLiteral("No printer set. Add it in Settings.");
// Amounts are never broken across lines: the label or item text beside them gives way.
constexpr bool kWhole = true;

// As textOf, but a missing value reads "null", as a value printed without a check does.
QString printedAt(const Json& map, const char* key) {
    if (!map.is_object() || !map.contains(key) || map[key].is_null())
        return QStringLiteral("null");
    return textOf(map[key]);
}

// Anything but an object becomes an empty one, so callers can look up members without first
// testing for a missing or null branding.
Json brandingOf(const Json& boot) {
    if (boot.is_object() && boot.contains("branding") && boot["branding"].is_object())
        return boot["branding"];
    return Json::object();
}

escpos::Paper paperFor(bool wide) {
    return wide ? escpos::Paper::mm80 : escpos::Paper::mm58;
}

int roundHalfAway(double v) {
    return int(std::round(v));
}

// Text that is no IPv4 address, loopback and addresses outside the three ranges all give false.
// The 12-bit range runs from 172.16 to 172.31.
bool isPrivateIpv4(const QString& text) {
    QHostAddress ip;
    if (!ip.setAddress(text) || ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback())
        return false;
    static const std::pair<QHostAddress, int> ranges[] = {
        {QHostAddress(QStringLiteral("10.0.0.0")), 8},
        {QHostAddress(QStringLiteral("172.16.0.0")), 12},
        {QHostAddress(QStringLiteral("192.168.0.0")), 16},
    };
    for (const auto& [net, bits] : ranges)
        if (ip.isInSubnet(net, bits))
            return true;
    return false;
}

QList<ReceiptPrinter::InterfaceAddress> systemInterfaces() {
    QList<ReceiptPrinter::InterfaceAddress> out;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nic : all) {
        const bool loop = nic.flags().testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry& entry : nic.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            // Either sign marks loopback: the interface's flag or the address itself.
            out.append({ip.toString(), loop || ip.isLoopback()});
        }
    }
    return out;
}

// Ends as soon as the connection opens or fails (a refusal does not wait for the limit).
QCoro::Task<bool> connectWithin(QTcpSocket* socket, std::chrono::milliseconds limit) {
    // One deadline covers the whole attempt. Host lookup and connecting each change the state and
    // wake the loop, which then waits only for the time still left instead of starting the limit
    // again.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (socket->state() != QAbstractSocket::ConnectedState) {
        // connectToHost() must have been called before: a socket that was never started is
        // unconnected too and would count as failed at once.
        if (socket->state() == QAbstractSocket::UnconnectedState)
            co_return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            co_return false;
        QAbstractSocket* watched = socket;
        co_await qCoro(watched, &QAbstractSocket::stateChanged, left);
    }
    co_return true;
}

// The host is taken by value because the coroutine goes on after the caller's argument may be
// gone.
QCoro::Task<bool> tcpProbe(QString host) {
    QTcpSocket socket;
    socket.connectToHost(host, ReceiptPrinter::kPort);
    const bool open = co_await connectWithin(&socket, ReceiptPrinter::kProbeTimeout);
    socket.abort();
    co_return open;
}

// The pointers lead to locals of discover(), which therefore has to await each of these tasks
// before it returns. Exceptions from the probe and from the progress callback stop here, so one
// bad host or callback does not end the search.
QCoro::Task<void> probeOne(ReceiptPrinter::Probe probe, QString host, int* done, QStringList* found,
                           ReceiptPrinter::Progress* progress) {
    try {
        QCoro::Task<bool> attempt = probe(host);
        const bool open = co_await std::move(attempt);
        if (open)
            found->append(host);
    } catch (...) {
        // A failed probe is a host without a printer.
    }
    // Outside the try block, so a failed probe counts as well and the fraction reaches 1 after the
    // last host.
    ++*done;
    if (*progress) {
        try {
            (*progress)(double(*done) / ReceiptPrinter::kSubnetHosts);
        } catch (...) {
            logLetGo("reporting the printer search's progress");
        }
    }
}

int lastNumber(const QString& ip) {
    return ip.mid(ip.lastIndexOf(QLatin1Char('.')) + 1).toInt();
}

QString reachableMessage(const QString& host) {
    return QStringLiteral("Printer not reachable at ") + host +
           QStringLiteral(". Check it is on and on the same Wi-Fi.");
}

QString respondMessage(const QString& host, const QString& failure) {
    return QStringLiteral("The printer at ") + host + QStringLiteral(" did not respond (") +
           failure + QStringLiteral("). Switch it off and on, then try again.");
}

}  // namespace

// ---- Settings ----

QString ReceiptPrinter::type() {
    return LocalDb::get(QStringLiteral("printer_type")).value_or(QStringLiteral("wifi"));
}

std::optional<QString> ReceiptPrinter::host() {
    return LocalDb::get(QStringLiteral("printer_host"));
}

std::optional<QString> ReceiptPrinter::btAddress() {
    return LocalDb::get(QStringLiteral("printer_bt"));
}

// With nothing stored the paper counts as 80 mm; a stored value other than "80" means narrow.
bool ReceiptPrinter::wide() {
    return LocalDb::get(QStringLiteral("printer_width")).value_or(QStringLiteral("80")) ==
           QLatin1String("80");
}

// Tests only that a value is stored for the chosen type. A host made of blanks passes here and is
// turned away by send() after trimming.
bool ReceiptPrinter::configured() {
    if (type() == QLatin1String("bluetooth"))
        return btAddress().has_value();
    return host().has_value();
}

// ---- Text ----

QString ReceiptPrinter::clean(const QString& text) {
    QString s = text;
    // Must come before the bare sign below: "GH₵5" becomes "GHS 5" here, whereas replacing the
    // sign first would give "GHGHS 5".
    s.replace(QStringLiteral("GH₵"), QStringLiteral("GHS "));
    s.replace(QChar(0x20B5), QStringLiteral("GHS "));
    for (char16_t c : {u'\u2018', u'\u2019', u'\u201A', u'\u2032'})
        s.replace(QChar(c), QLatin1Char('\''));
    for (char16_t c : {u'\u201C', u'\u201D', u'\u201E', u'\u2033'})
        s.replace(QChar(c), QLatin1Char('"'));
    for (char16_t c : {u'\u2013', u'\u2014', u'\u2212', u'\u00B7'})
        s.replace(QChar(c), QLatin1Char('-'));
    s.replace(QChar(0x2022), QLatin1Char('*'));
    s.replace(QChar(0x2026), QStringLiteral("..."));
    const std::pair<char16_t, const char*> codes[] = {{u'\u20A6', "NGN "}, {u'\u20B9', "INR "},
                                                      {u'\u20BA', "TRY "}, {u'\u20B1', "PHP "},
                                                      {u'\u09F3', "BDT "}, {u'\u20A9', "KRW "}};
    for (const auto& [c, code] : codes)
        s.replace(QChar(c), QLatin1String(code));
    // The filter below would let the no-break space through, but escpos::wrap() breaks only at
    // plain blanks.
    s.replace(QChar(0x00A0), QLatin1Char(' '));
    s.replace(QChar(0x20AC), QStringLiteral("EUR"));
    s.replace(QChar(0x00A3), QStringLiteral("GBP"));

    QString out;
    out.reserve(s.size());
    // Works on whole code points, so an emoji stored as two UTF-16 units is dropped as one
    // character. The range kept is the one escpos::Generator::encode() passes on, so cleaned text
    // prints no '?' in place of a character.
    const QList<uint> points = s.toUcs4();
    for (uint cp : points)
        if (cp == 10 || (cp >= 32 && cp <= 126) || (cp >= 160 && cp <= 255))
            out.append(QChar(char16_t(cp)));
    return out;
}

// Builds a cleaned copy at every depth. Keys stay as they are, since the layout looks members up
// by them, and numbers, booleans and null are returned unchanged.
ReceiptPrinter::Json ReceiptPrinter::cleanAll(const Json& value) {
    if (value.is_string())
        return clean(QString::fromStdString(value.get<std::string>())).toStdString();
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = cleanAll(it.value());
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& v : value)
            out.push_back(cleanAll(v));
        return out;
    }
    return value;
}

// ---- Layout ----

QByteArray ReceiptPrinter::receiptBytes(const Json& receipt, const Json& branding,
                                        const QString& currencyCode, bool wide,
                                        const std::optional<QImage>& logo, bool openDrawer) {
    // Cleaning comes before the layout because it changes lengths: an ellipsis turns into three
    // dots, and column widths are reckoned from the characters that will really print.
    const Json r = cleanAll(receipt);
    // The exceptions thrown in this function reach the user through print(), which puts "Printing
    // failed: " in front of their text.
    if (!r.is_object())
        throw std::runtime_error("the receipt is not a map");
    const Json b = cleanAll(branding.is_object() ? branding : Json::object());
    escpos::Generator g(paperFor(wide));
    const Style centre{.align = Align::center};
    const Style centreBold{.bold = true, .align = Align::center};
    const Style left{};
    const Style right{.align = Align::right};
    const Style rightBold{.bold = true, .align = Align::right};
    const Style leftBold{.bold = true};

    if (logo && !logo->isNull()) {
        g.image(*logo);
        g.feed(1);
    }

    g.text(textAt(r, "shop"), Style{.bold = true, .align = Align::center, .height = 2, .width = 1});
    if (!textAt(r, "phone").isEmpty())
        g.text(QStringLiteral("Tel: ") + textAt(r, "phone"), centre);
    g.text(textAt(r, "date"), centre);
    // The invoice number wins over the reference. With neither, the receipt has no number line.
    if (r.contains("invoice") && !r["invoice"].is_null())
        g.text(QStringLiteral("Receipt ") + textOf(r["invoice"]), centreBold);
    else if (r.contains("ref") && !r["ref"].is_null())
        g.text(QStringLiteral("Receipt ref ") + textOf(r["ref"]), centreBold);
    // The type is tested before get<bool>(), which throws on a value that is not a boolean.
    if (r.contains("offline") && r["offline"].is_boolean() && r["offline"].get<bool>())
        g.text(QStringLiteral("(saved offline)"), centre);
    g.rule();

    for (const Json& line : listAt(r, "lines")) {
        if (!line.is_object())
            throw std::runtime_error("a receipt line is not a map");
        const double price = amountAt(line, "price", true);
        const double total = amountAt(line, "total", true);
        g.text(printedAt(line, "name"), left);
        if (line.contains("serials") && line["serials"].is_array())
            for (const Json& serial : line["serials"])
                g.text(QStringLiteral("  IMEI/SN: ") + textOf(serial), left);
        // 8 and 4 units make 32 and 16 characters on wide paper, 21 and 11 on narrow. A longer
        // total takes space from the quantity text, or goes on a line below it when that text
        // cannot give enough.
        g.row({{printedAt(line, "qty") + QStringLiteral(" x ") + money(price, QString()), 8, left},
               {money(total, QString()), 4, right, kWhole}});
    }
    g.rule();

    const QString symbol = currencyCode + QLatin1Char(' ');
    // 7 and 5 units make 28 and 20 characters on wide paper, 18 and 14 on narrow. Label and amount
    // share the bold setting, and the amount is never split.
    auto moneyRow = [&](const QString& label, double amount, bool bold) {
        g.row({{label, 7, bold ? leftBold : left},
               {money(amount, symbol), 5, bold ? rightBold : right, kWhole}});
    };
    const double tax = amountAt(r, "tax", false);
    const double discount = amountAt(r, "discount", false);
    const double total = amountAt(r, "total", true);
    const Json& payments = listAt(r, "payments");
    const double change = amountAt(r, "change", false);
    const double due = amountAt(r, "due", false);
    // Tax, discount, change and the balance owed get a row only above zero. TOTAL has no such
    // test, so a sale of 0 still shows one.
    if (tax > 0)
        moneyRow(QStringLiteral("Tax"), tax, false);
    if (discount > 0)
        moneyRow(QStringLiteral("Discount"), discount, false);
    moneyRow(QStringLiteral("TOTAL"), total, true);
    for (const Json& p : payments) {
        if (!p.is_object())
            throw std::runtime_error("a receipt payment is not a map");
        moneyRow(printedAt(p, "name"), amountAt(p, "amount", true), false);
    }
    if (change > 0)
        moneyRow(QStringLiteral("Change"), change, false);
    if (due > 0)
        moneyRow(QStringLiteral("Balance owed"), due, true);
    g.rule();

    if (!textAt(r, "customer").isEmpty())
        g.text(QStringLiteral("Customer: ") + textAt(r, "customer"), left);
    if (!textAt(r, "table").isEmpty())
        g.text(QStringLiteral("Table: ") + textAt(r, "table"), left);
    // The cashier stands in when no server is named; the line itself prints in either case.
    const QString servedBy = textAt(r, "served_by");
    g.text(QStringLiteral("Served by: ") + (servedBy.isEmpty() ? textAt(r, "cashier") : servedBy),
           left);

    if (!textAt(b, "receipt_tax_number").isEmpty())
        g.text(QStringLiteral("TIN/VAT: ") + textAt(b, "receipt_tax_number"), centre);
    const QString message = textAt(b, "receipt_message");
    g.text(message.isEmpty() ? QStringLiteral("Thank you!") : message, centreBold);
    if (!textAt(b, "terms").isEmpty())
        g.text(textAt(b, "terms"), centre);
    QStringList links;
    links << textAt(b, "receipt_website");
    if (!textAt(b, "receipt_whatsapp").isEmpty())
        links << QStringLiteral("WhatsApp ") + textAt(b, "receipt_whatsapp");
    if (!textAt(b, "receipt_instagram").isEmpty())
        links << QStringLiteral("IG @") + textAt(b, "receipt_instagram");
    // The website is added without a test, so an empty one is taken out here; otherwise the joined
    // line would begin with a stray blank.
    links.removeAll(QString());
    if (!links.isEmpty())
        g.text(links.join(QLatin1Char(' ')), centre);
    g.text(QStringLiteral("Powered by ") + QString::fromLatin1(vendor::kWebDomain), centre);

    g.feed(2);
    g.cut();
    // The printer works through its commands in order, so the drawer pulse follows the cut.
    if (openDrawer)
        g.drawerKick();
    return g.bytes();
}

// The time is a parameter, not read from the clock here, so equal arguments give equal bytes.
// Label, server and item names are cleaned one by one, as no JSON passes through cleanAll() on
// this path.
QByteArray ReceiptPrinter::kitchenBytes(const QList<KitchenItem>& items, const QString& label,
                                        const QString& servedBy, bool wide, QTime at) {
    escpos::Generator g(paperFor(wide));
    g.text(QStringLiteral("KITCHEN"), Style{.bold = true, .align = Align::center});
    // Double width halves the line: 24 characters on wide paper, 16 on narrow.
    g.text(clean(label), Style{.bold = true, .align = Align::center, .height = 2, .width = 2});
    QString when = at.toString(QStringLiteral("HH:mm"));
    if (!servedBy.isEmpty())
        when += QStringLiteral("  -  ") + clean(servedBy);
    g.text(when, Style{.align = Align::center});
    g.rule();
    // Items are double height but normal width, so a line still holds 48 or 32 characters.
    for (const KitchenItem& item : items)
        g.text(ReceiptFile::quantityText(item.qty) + QStringLiteral("  x  ") + clean(item.name),
               Style{.bold = true, .align = Align::left, .height = 2, .width = 1});
    g.rule();
    g.feed(2);
    g.cut();
    return g.bytes();
}

// Needs an image with both sides above zero, since each serves as a divisor; logo() checks this
// before calling.
QImage ReceiptPrinter::prepareLogo(const QImage& image, bool wide) {
    // Transparent parts are laid over white first. Converted straight to grey, a transparent pixel
    // whose hidden colour is black would print black.
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    {
        // The block ends the painter before the image it paints on is read.
        QPainter p(&flat);
        p.drawImage(0, 0, image);
    }
    int w = wide ? 320 : 240;
    // The width is fixed first and the height follows. A logo of 800 by 400 on wide paper gives
    // 320 by 160, which is too tall, so it becomes 280 by 140 with its proportions kept.
    int h = roundHalfAway(double(w) * image.height() / image.width());
    if (h > 140) {
        h = 140;
        w = roundHalfAway(double(image.width()) * 140 / image.height());
    }
    // An extreme shape can round to nothing: 1000 by 1 gives a height of 0.32, rounded to 0 and
    // raised to 1 here.
    w = std::max(w, 1);
    h = std::max(h, 1);
    const QImage scaled = flat.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Rounds the width up to full bytes of 8 pixels and centres the logo: 275 becomes 280, with 2
    // white pixels on the left and 3 on the right.
    QImage canvas((w + 7) / 8 * 8, h, QImage::Format_RGB888);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        p.drawImage((canvas.width() - w) / 2, 0, scaled);
    }
    return canvas.convertToFormat(QImage::Format_Grayscale8);
}

QCoro::Task<std::optional<QImage>> ReceiptPrinter::logo(bool wide) {
    try {
        const Json branding = brandingOf(Session::I().boot());
        // Only an explicit false hides the logo; a missing or non-boolean setting leaves it on.
        if (branding.contains("receipt_show_logo") && branding["receipt_show_logo"].is_boolean() &&
            !branding["receipt_show_logo"].get<bool>())
            co_return std::nullopt;
        const QString url = textAt(branding, "logo_url");
        if (url.isEmpty())
            co_return std::nullopt;

        const std::optional<QString> storedUrl = LocalDb::get(QStringLiteral("receipt_logo_url"));
        const std::optional<QString> stored = LocalDb::get(QStringLiteral("receipt_logo"));
        QByteArray bytes;
        bool fresh = false;
        // The stored copy counts only for the URL it came from, so a changed logo is fetched at
        // the next print and an unchanged one needs no network.
        if (stored && storedUrl == url) {
            bytes = QByteArray::fromBase64(stored->toLatin1());
        } else {
            const std::optional<QByteArray> fetched = co_await ReceiptFile::logo(url);
            if (fetched) {
                bytes = *fetched;
                fresh = true;
            } else if (stored) {
                // When the fetch fails, the previous logo is better than none. fresh stays false,
                // so the new URL is not recorded and the next print tries again.
                bytes = QByteArray::fromBase64(stored->toLatin1());
            }
        }
        if (bytes.isEmpty())
            co_return std::nullopt;
        QImage image;
        // Bytes that do not decode are left out here, before the saving step, so they are not
        // stored. The size test also guards the divisions in prepareLogo().
        if (!image.loadFromData(bytes) || image.width() == 0 || image.height() == 0)
            co_return std::nullopt;

        // Runs on a stored copy too, so one saved for one paper width is fitted again when the
        // setting changes.
        const QImage prepared = prepareLogo(image, wide);
        if (fresh) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            prepared.save(&buffer, "PNG");
            // The image is stored before its URL. If the work stops between the two, the old URL
            // remains and the next print fetches again; the other order would pair the new URL
            // with the old image.
            LocalDb::set(QStringLiteral("receipt_logo"), QString::fromLatin1(png.toBase64()));
            LocalDb::set(QStringLiteral("receipt_logo_url"), url);
        }
        co_return prepared;
    } catch (...) {
        // A logo is optional: whatever goes wrong here, the receipt prints without one.
        co_return std::nullopt;
    }
}

// ---- Printing ----

QCoro::Task<std::optional<QString>> ReceiptPrinter::print(Json receipt, bool openDrawer) {
    // Ends on its own, answered or timed out.
    const PendingResume printing;
    try {
        if (!configured())
            co_return kNoPrinter;
        // Read once, so that the logo and the layout use the same width even if the setting
        // changes while the logo is awaited.
        const bool w = wide();
        const std::optional<QImage> logoImage = co_await logo(w);
        Session& session = Session::I();
        const QByteArray bytes = receiptBytes(receipt, brandingOf(session.boot()),
                                              session.currencyCode(), w, logoImage, openDrawer);
        co_return co_await send(bytes);
    } catch (const std::exception& e) {
        co_return QStringLiteral("Printing failed: ") + QString::fromStdString(e.what());
    } catch (...) {
        co_return QStringLiteral("Printing failed: unknown error");
    }
}

QCoro::Task<std::optional<QString>> ReceiptPrinter::printKitchen(QList<KitchenItem> items,
                                                                 QString label, QString servedBy) {
    const PendingResume printing;
    try {
        if (!configured())
            co_return kNoPrinter;
        // No logo on a kitchen ticket, so nothing is awaited before the bytes are ready.
        const QByteArray bytes = kitchenBytes(items, label, servedBy, wide(), Clock::now().time());
        co_return co_await send(bytes);
    } catch (const std::exception& e) {
        co_return QStringLiteral("Printing failed: ") + QString::fromStdString(e.what());
    } catch (...) {
        co_return QStringLiteral("Printing failed: unknown error");
    }
}

QCoro::Task<std::optional<QString>> ReceiptPrinter::send(QByteArray bytes) {
    if (type() == QLatin1String("bluetooth")) {
        const std::optional<QString> address = btAddress();
        if (!address)
            co_return QStringLiteral("Choose a Bluetooth printer in Settings.");
        co_return co_await sendBluetooth(*address, bytes);
    }
    const QString target = host().value_or(QString()).trimmed();
    if (target.isEmpty())
        co_return QStringLiteral("Type the printer IP address in Settings.");
    co_return co_await sendTcp(target, bytes);
}

QCoro::Task<std::optional<QString>> ReceiptPrinter::sendBluetooth(QString address,
                                                                  QByteArray bytes) {
    try {
        channels::BluetoothPrinter& connector = Session::I().platform().bluetoothPrinter;
        const channels::BluetoothState state = co_await connector.connectionState();
        // A connection to another printer (the one the cashier just replaced) is not ours.
        const bool ours =
            state.connected &&
            (!state.address || state.address->compare(address, Qt::CaseInsensitive) == 0);
        // An open connection to this printer is used again without connecting. One whose address
        // the platform does not report counts as ours.
        if (!ours && !co_await connector.connectTo(address))
            co_return QStringLiteral(
                "Could not connect to the Bluetooth printer. Check it is on and paired.");
        if (!co_await connector.write(bytes))
            co_return QStringLiteral("The Bluetooth printer did not accept the receipt.");
        // Nothing disconnects here, unlike in sendTcp(), so the next print can find the connection
        // still open.
        co_return std::nullopt;
    } catch (...) {
        co_return QStringLiteral(
            "Bluetooth printing failed. Check Bluetooth is on and the printer is paired.");
    }
}

QCoro::Task<std::optional<QString>> ReceiptPrinter::sendTcp(QString host, QByteArray bytes) {
    // The outcome picks the message: socketFailure says the printer cannot be reached,
    // otherFailure that it did not respond, with the detail held in failure.
    enum class Outcome { sent, socketFailure, otherFailure };
    Outcome outcome = Outcome::sent;
    QString failure;
    QTcpSocket socket;
    try {
        socket.connectToHost(host, kPort);
        const bool connected = co_await connectWithin(&socket, kConnectTimeout);
        if (!connected) {
            outcome = Outcome::socketFailure;
        } else if (socket.write(bytes) != bytes.size()) {
            outcome = Outcome::socketFailure;
        } else {
            // write() only queues the bytes in the socket's own buffer, so its full count says
            // nothing about the printer. The loop waits for that buffer to empty, and the deadline
            // covers the whole receipt, not each wait.
            const auto deadline = std::chrono::steady_clock::now() + kFlushTimeout;
            // Short waits, so that a connection dropped half-way is noticed at once.
            constexpr std::chrono::milliseconds kStep{100};
            while (socket.bytesToWrite() > 0) {
                // Tested before the time limit, so a lost connection is reported as unreachable
                // and not as a slow printer.
                if (socket.state() != QAbstractSocket::ConnectedState) {
                    outcome = Outcome::socketFailure;
                    break;
                }
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    outcome = Outcome::otherFailure;
                    failure = QStringLiteral("the receipt was not taken within %1 ms")
                                  .arg(kFlushTimeout.count());
                    break;
                }
                // With 30 ms left the wait is 30 ms, not a full step. Its result is not needed,
                // since the loop's own tests decide what happened.
                co_await qCoro(socket).waitForBytesWritten(std::min(left, kStep));
            }
            if (outcome == Outcome::sent)
                co_await QCoro::sleepFor(kClosePause);
        }
    } catch (const std::exception& e) {
        // Only noted here: a catch block may not contain co_await, and the closing steps below
        // need it.
        outcome = Outcome::otherFailure;
        failure = QString::fromStdString(e.what());
    }
    // One connection serves one print; a peer that stops reading must not hold the close.
    if (socket.state() == QAbstractSocket::ConnectedState) {
        socket.disconnectFromHost();
        // With nothing left to write, disconnectFromHost() can finish at once, so the state is
        // read again before waiting for a signal that may have passed.
        if (socket.state() != QAbstractSocket::UnconnectedState)
            co_await qCoro(socket).waitForDisconnected(kCloseTimeout);
    }
    // Discards what a stalled printer has not taken. The outcome is already settled, so a slow
    // close does not turn a sent receipt into a failure.
    socket.abort();
    switch (outcome) {
        case Outcome::sent:
            co_return std::nullopt;
        case Outcome::socketFailure:
            co_return reachableMessage(host);
        case Outcome::otherFailure:
            co_return respondMessage(host, failure);
    }
    co_return std::nullopt;
}

QCoro::Task<QList<channels::BluetoothDevice>> ReceiptPrinter::pairedBluetooth() {
    try {
        co_return co_await Session::I().platform().bluetoothPrinter.pairedDevices();
    } catch (...) {
        // A failed query looks the same to the caller as a device with no paired printers.
        co_return QList<channels::BluetoothDevice>{};
    }
}

QCoro::Task<QStringList> ReceiptPrinter::discover(Progress progress, InterfaceLister interfaces,
                                                  Probe probe) {
    const QList<InterfaceAddress> addresses = interfaces ? interfaces() : systemInterfaces();
    if (!probe)
        probe = tcpProbe;
    // Only the first private address that is not loopback is used; networks on further interfaces
    // are not searched.
    QString first;
    for (const InterfaceAddress& a : addresses)
        if (!a.loopback && isPrivateIpv4(a.ip)) {
            first = a.ip;
            break;
        }
    if (first.isEmpty())
        co_return QStringList{};

    // Keeps the last dot, so a host number can be appended directly. The netmask is not consulted:
    // only the last of the four numbers varies.
    const QString prefix = first.left(first.lastIndexOf(QLatin1Char('.')) + 1);
    QStringList found;
    int done = 0;
    // One batch ends before the next begins, which limits the sockets open at a time to
    // kProbeBatch.
    for (int start = 1; start <= kSubnetHosts; start += kProbeBatch) {
        std::vector<QCoro::Task<void>> batch;
        for (int n = start; n < start + kProbeBatch && n <= kSubnetHosts; ++n)
            batch.push_back(probeOne(probe, prefix + QString::number(n), &done, &found, &progress));
        // QCoro tasks start when they are created, so the whole batch is already running and
        // awaiting them in turn does not make the probes wait for one another.
        for (QCoro::Task<void>& t : batch)
            co_await std::move(t);
    }
    // Hosts are found in the order they answer. Sorting by number puts host 9 before host 10,
    // which sorting as text would not.
    std::sort(found.begin(), found.end(),
              [](const QString& a, const QString& b) { return lastNumber(a) < lastNumber(b); });
    co_return found;
}
