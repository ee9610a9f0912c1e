// The receipt printer: the bytes a real loopback listener receives, the settings, the
// messages of failed prints, Bluetooth through a fake connector, the logo and discovery.
#include "core/channels.h"
#include "core/clock.h"
#include "core/receipts/printer.h"
#include "core/receipts/receipt_file.h"
#include "receipts_common/loopback.h"
#include "receipts_common/till.h"
#include "support/async.h"
#include "support/escpos_text.h"
#include "support/fake_channel.h"
#include "support/loopback_address.h"

#include <QCoroTimer>
#include <QSet>
#include <QTest>

using corvane::Json;
using receipts_test::Till;

// Checks the receipt printer by comparing what it sends or answers with values built by hand. A
// printing test stores the settings through Till, runs a print coroutine to its end with
// support::run, then reads what a loopback listener or a fake Bluetooth channel received. The
// expected bytes are put together from the small helpers below, so a change of receipt layout has
// to be made in saleBytes and in the tests that spell out their own layout. Settings, boot data
// and the clock are shared state: init and cleanup run around each test row, and a test overwrites
// only what it needs. Discovery is given its own interface list and probe, so it needs no real
// network.
struct ReceiptPrinterTestAccess {
    static Json cleanAll(const Json& v) { return ReceiptPrinter::cleanAll(v); }
};

namespace {

// Appends byte by byte, so a zero survives: E({0x1b, 'a', 0}) is three bytes long, where a plain C
// string would end before the zero. Values above 127 are narrowed to char and keep their bit
// pattern.
QByteArray E(std::initializer_list<int> bytes) {
    QByteArray out;
    for (int b : bytes)
        out.append(char(b));
    return out;
}
// ESC @ resets the printer and ESC t selects its character table, so a receipt does not depend on
// modes left on by the job before it.
const QByteArray kInit = E({0x1b, '@', 0x1b, 't', 16});
// Alignment, bold and size are modes that stay on until changed. The expected bytes therefore hold
// the code that ends a mode as well as the one that starts it, and leaving one out would alter the
// lines after it.
const QByteArray kCentre = E({0x1b, 'a', 1});
const QByteArray kLeft = E({0x1b, 'a', 0});
const QByteArray kBold = E({0x1b, 'E', 1});
const QByteArray kPlain = E({0x1b, 'E', 0});
// GS ! takes the width factor in the high half of the byte and the height factor in the low half.
// size(1) doubles the height only, so a line still holds its full number of columns; size(0x11)
// doubles both and halves that number; size(0) is normal.
QByteArray size(int n) {
    return E({0x1d, '!', n});
}
const QByteArray kFeed2 = E({0x1b, 'd', 2});
// The five line feeds move the last printed line past the blade before GS V cuts the paper.
const QByteArray kCut = QByteArray(5, '\n') + E({0x1d, 'V', 48});
// ESC p sends the drawer pulse: 48 picks the connector pin, and the two last bytes are the on and
// off times in steps of 2 ms, so 102 ms and 96 ms here.
const QByteArray kDrawer = E({0x1b, 'p', 48, 51, 48});

// Latin-1 gives one byte per character and has no curly quotes or long dashes, so expected texts
// are written in their cleaned form, as in "Mama's Shop" with a plain apostrophe.
QByteArray L(const QString& s) {
    return s.toLatin1() + '\n';
}
// Pads the left text on its right and the right text on its left, so the amounts end at the
// paper's edge: "TOTAL" in 28 columns and "GHS 21.00" in 20 fill a 48 column line. Text longer
// than its column is not cut, so the widths must be large enough for the expected texts.
QByteArray cols(const QString& l, int wl, const QString& r, int wr) {
    return l.leftJustified(wl).toLatin1() + r.rightJustified(wr).toLatin1() + '\n';
}

// The sums agree: 12.50 + 10.00 - 1.50 is 21.00, and 30 paid leaves 9.00 change. The curly
// apostrophe and the dash must be cleaned on the way to the printer, while the zero tax and due,
// and the promotions entry, must leave no line in the receipt.
Json sale() {
    return Json::parse(R"({
        "shop": "Mama’s Shop", "phone": "0244000000", "date": "5 Mar 2026, 14:05",
        "lines": [
            {"name": "Café – Crème", "qty": 1.0, "price": 12.5, "total": 12.5},
            {"name": "Phone X1", "qty": 2.0, "price": 5, "total": 10, "serials": ["356938035643809"]}
        ],
        "tax": 0, "discount": 1.5, "promotions": [{"name": "Promo", "amount": 1}], "total": 21.0,
        "payments": [{"name": "Cash", "amount": 30}], "change": 9.0, "due": 0,
        "customer": "Ama", "customer_phone": "0244111111", "cashier": "Kofi", "offline": true,
        "ref": "3F2A9C1E"})");
}

// The currency code becomes the prefix of the totals. The two "not printed" values would break the
// exact byte comparison if they reached the paper, and without a logo address the receipt starts
// directly with text.
Json boot() {
    return Json::parse(R"({"company": {"name": "Mama", "currency": {"code": "GHS"}},
        "branding": {"receipt_website": "shop.example", "receipt_instagram": "mamas",
                     "receipt_facebook": "not printed", "address": "not printed"}})");
}

// The sale above as the printer must receive it.
QByteArray saleBytes(bool wide) {
    // The paper holds 48 or 32 characters a line, and both column splits are twelfths of that,
    // rounded down, with the rest going to the right column.
    const int line = wide ? 48 : 32;
    // Item rows: 48 * 8 / 12 is 32, leaving 16 for the total; 32 * 8 / 12 is 21.33, so 21, leaving
    // 11.
    const int q = wide ? 32 : 21, t = line - q;  // 8 + 4 units
    // Total and payment rows: 48 * 7 / 12 is 28, leaving 20; 32 * 7 / 12 is 18.67, so 18, leaving
    // 14. The right side is wider than in item rows because these amounts carry the currency code.
    const int l = wide ? 28 : 18, m = line - l;  // 7 + 5 units
    const QString rule(line, QLatin1Char('-'));
    // The order is part of what is tested. Item amounts stand without a currency while the totals
    // have one, and the quantity keeps the decimal of its JSON number, so 1.0 prints as "1.0". No
    // drawer pulse is included; the drawer test adds it at the end.
    return kInit + kCentre + kBold + size(1) + L("Mama's Shop") + kPlain + size(0) +
           L("Tel: 0244000000") + L("5 Mar 2026, 14:05") + kBold + L("Receipt ref 3F2A9C1E") +
           kPlain + L("(saved offline)") + kLeft + L(rule) + L(QStringLiteral("Café - Crème")) +
           cols("1.0 x 12.50", q, "12.50", t) + L("Phone X1") + L("  IMEI/SN: 356938035643809") +
           cols("2.0 x 5.00", q, "10.00", t) + L(rule) + cols("Discount", l, "GHS 1.50", m) +
           kBold + cols("TOTAL", l, "GHS 21.00", m) + kPlain + cols("Cash", l, "GHS 30.00", m) +
           cols("Change", l, "GHS 9.00", m) + L(rule) + L("Customer: Ama") + L("Served by: Kofi") +
           kCentre + kBold + L("Thank you!") + kPlain + L("shop.example IG @mamas") +
           L("Powered by corvane.app") + kFeed2 + kCut;
}

// Only stores the settings. A test that expects an answer from the printer must start a listener
// at the same host itself.
void useNetworkPrinter(const QString& host, bool wide) {
    Till::set("printer_type", QStringLiteral("wifi"));
    Till::set("printer_host", host);
    Till::set("printer_width", wide ? QStringLiteral("80") : QStringLiteral("58"));
}

// How long the listener may take to see the till's close once printing has answered, on a
// loaded machine under the sanitizers.
constexpr int kCloseSeenMs = 20000;

// Prints through the real socket path and answers what the listener received.
QByteArray printedAt(const QString& host, const Json& record, bool drawer,
                     std::optional<QString>* answer) {
    // The listener has to be up before printing starts, or the connection would be refused.
    receipts_test::PrinterListener printer(host);
    // Failures are thrown here because QVERIFY returns without a value, which a function that
    // answers bytes cannot do.
    if (!printer.listening())
        throw std::runtime_error("listener did not start");
    *answer = support::run(ReceiptPrinter::print(record, drawer));
    // The till's close marks the end of the data. Reading before it could return only the part of
    // the receipt that has arrived so far. The wait is for exactly one closed connection.
    if (!QTest::qWaitFor([&] { return printer.closed() == 1; }, kCloseSeenMs))
        throw std::runtime_error("no close");
    return printer.data();
}

// Shared by the probes of one discovery. The counters have no lock, so the probes must interleave
// on a single thread, changing over only where they wait.
struct Probes {
    int inFlight = 0;
    int maxInFlight = 0;
    int started = 0;
    int finished = 0;
    bool batchOrderKept = true;
    QStringList hosts;
    QSet<int> printers;
};

// The host is taken by value because the coroutine still needs it after it has been suspended. The
// Probes object is only pointed to, so it must outlive the whole discovery.
QCoro::Task<bool> fakeProbe(QString host, Probes* p) {
    const int n = host.mid(host.lastIndexOf(QLatin1Char('.')) + 1).toInt();
    // Every probe of an earlier batch has ended before this one starts.
    if (p->finished < (n - 1) / ReceiptPrinter::kProbeBatch * ReceiptPrinter::kProbeBatch)
        p->batchOrderKept = false;
    // Recorded before the wait, so hosts holds the order in which probes started, not the order in
    // which they ended.
    p->hosts.append(host);
    ++p->started;
    p->maxInFlight = std::max(p->maxInFlight, ++p->inFlight);
    // Later hosts answer first, so the order found is not the order wanted.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1 + (254 - n) % 5));
    // Counted as ended before the possible throw below. Otherwise host 200 would never count, and
    // host 225, which needs 224 finished probes, would report a broken batch order.
    --p->inFlight;
    ++p->finished;
    // Host 200 fails although the test lists it as a printer, which shows that one failed probe
    // costs only its own host and does not end the search.
    if (n == 200)
        throw std::runtime_error("probe failed");
    co_return p->printers.contains(n);
}

}  // namespace

// Qt Test runs initTestCase once, then init and cleanup around each row that a _data function
// supplies, or once around a test without rows.
class TestPrinter : public QObject {
    Q_OBJECT
    std::unique_ptr<Till> m_till;

private Q_SLOTS:
    void initTestCase() {
        // These limits are static, so the values set here hold for the whole run and for every
        // test after this point.
        ReceiptPrinter::kClosePause = std::chrono::milliseconds(10);
        // The message expected from the stalled printer names this limit as "300 ms", so the two
        // must be changed together.
        ReceiptPrinter::kFlushTimeout = std::chrono::milliseconds(300);
        ReceiptPrinter::kCloseTimeout = std::chrono::milliseconds(100);
        // Long enough for a loopback request to reach the logo server on a loaded machine
        // under the sanitizers: the row whose server never answers must have been asked
        // before the till gives up on it.
        ReceiptFile::kLogoTimeout = std::chrono::milliseconds(3000);
    }
    // The plain boot data is set again for each row, so a logo address added by one logo test does
    // not carry over to the next.
    void init() {
        m_till = std::make_unique<Till>();
        Till::useBoot(boot());
    }
    // Undoing the fixed clock belongs here and not at the end of the kitchen test, because a
    // failed comparison leaves the test function early while cleanup still runs.
    void cleanup() {
        Clock::reset();
        m_till.reset();
    }

    void clean_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("printable");
        // "GH₵" is replaced as one unit; replacing the sign alone would give "GHGHS". The code
        // brings its own space and the space already in the text stays, hence two spaces before
        // 10.00.
        QTest::newRow("cedi with GH")
            << QStringLiteral("GH₵ 10.00") << QStringLiteral("GHS  10.00");
        QTest::newRow("cedi alone") << QStringLiteral("₵5") << QStringLiteral("GHS 5");
        QTest::newRow("accents kept, dash")
            << QStringLiteral("Café – Crème") << QStringLiteral("Café - Crème");
        QTest::newRow("quotes") << QStringLiteral("‘a’ ‚b′ “c” „d″")
                                << QStringLiteral("'a' 'b' \"c\" \"d\"");
        // The middle dot exists in Latin-1 and still becomes a hyphen, so a character that can be
        // encoded is not necessarily printed as it is.
        QTest::newRow("dashes, dot") << QStringLiteral("a—b−c·d") << QStringLiteral("a-b-c-d");
        QTest::newRow("bullet, ellipsis")
            << QStringLiteral("• more…") << QStringLiteral("* more...");
        // These signs become their code and a space, so "₦1" reads "NGN 1" and not "NGN1".
        QTest::newRow("currency codes") << QStringLiteral("₦1 ₹2 ₺3 ₱4 ৳5 ₩6")
                                        << QStringLiteral("NGN 1 INR 2 TRY 3 PHP 4 BDT 5 KRW 6");
        // Euro and pound are replaced by the code without a space, unlike the other currencies.
        // The no-break space turns into an ordinary one.
        QTest::newRow("euro, pound, nbsp")
            << QStringLiteral("€5\u00a0£6") << QStringLiteral("EUR5 GBP6");
        // The emoji is two UTF-16 units and both must go. The spaces around it are left alone, so
        // two remain side by side.
        QTest::newRow("emoji gone") << QStringLiteral("Tea 🍵 hot") << QStringLiteral("Tea  hot");
        // An ESC byte inside a name would be read by the printer as the start of a command, so
        // control characters are removed and only the line feed stays. The literal is split after
        // \x1b because the hex escape would otherwise take the following "c" as another digit.
        QTest::newRow("tab, CR, ESC dropped; LF kept") << QStringLiteral(
                                                              "a\tb\r\x1b"
                                                              "c\nd")
                                                       << QStringLiteral("abc\nd");
        // 0x85 fits in a Latin-1 byte but is a control character, so it is dropped just like the
        // Chinese character that has no Latin-1 byte at all.
        QTest::newRow("C1 controls and CJK dropped")
            << QStringLiteral("x\u0085y\u4e2dz") << QStringLiteral("xyz");
        QTest::newRow("Latin-1 upper half kept")
            << QStringLiteral("ñ ü ß ÿ ©") << QStringLiteral("ñ ü ß ÿ ©");
    }
    void clean() {
        QFETCH(QString, text);
        QFETCH(QString, printable);
        QCOMPARE(ReceiptPrinter::clean(text), printable);
    }

    // Only string values are cleaned, at any depth shown here: in a list, and in an object inside
    // the object. The key with a dash must come through unchanged, since values are looked up by
    // key.
    void cleanAllKeepsKeysAndNumbers() {
        const Json in =
            Json::parse(R"({"n–ame": "a–b", "list": ["₵1", 2, true, null], "x": {"y": "…"}})");
        const Json out = ReceiptPrinterTestAccess::cleanAll(in);
        // Comparing the dumped text also reveals a number whose kind changed, such as 2 turning
        // into 2.0, which would print differently as a quantity.
        QCOMPARE(QString::fromStdString(out.dump()),
                 QString::fromStdString(
                     Json::parse(
                         R"({"n–ame": "a-b", "list": ["GHS 1", 2, true, null], "x": {"y": "..."}})")
                         .dump()));
    }

    void settings_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("bt");
        QTest::addColumn<QString>("width");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<QString>("shownType");
        // "-" means the key is absent.
        QTest::newRow("nothing set") << "-"
                                     << "-"
                                     << "-"
                                     << "-" << false << true << "wifi";
        QTest::newRow("network host") << "-"
                                      << "10.0.0.5"
                                      << "-"
                                      << "58" << true << false << "wifi";
        // Being configured depends on the host key being present, not on what it holds. A blank
        // address is turned down later, when printing, with a message of its own.
        QTest::newRow("empty host still counts") << "wifi"
                                                 << ""
                                                 << "-"
                                                 << "80" << true << true << "wifi";
        // The stored network host does not help here: with the Bluetooth type only the Bluetooth
        // address counts.
        QTest::newRow("bluetooth without address") << "bluetooth"
                                                   << "10.0.0.5"
                                                   << "-"
                                                   << "-" << false << true << "bluetooth";
        QTest::newRow("bluetooth with address") << "bluetooth"
                                                << "-"
                                                << "AA:BB"
                                                << "-" << true << true << "bluetooth";
        // A type other than "bluetooth" uses the network host, yet type() still answers the stored
        // word. The width 81 gives the narrow layout, while an absent width gives the wide one.
        QTest::newRow("other type is network") << "usb"
                                               << "10.0.0.5"
                                               << "-"
                                               << "81" << true << false << "usb";
    }
    void settings() {
        QFETCH(QString, type);
        QFETCH(QString, host);
        QFETCH(QString, bt);
        QFETCH(QString, width);
        QFETCH(bool, configured);
        QFETCH(bool, wide);
        QFETCH(QString, shownType);
        // Turns the "-" marker into no value, which keeps an absent key distinct from a key that
        // holds an empty string.
        auto value = [](const QString& v) {
            return v == QLatin1String("-") ? std::nullopt : std::optional<QString>(v);
        };
        Till::set("printer_type", value(type));
        Till::set("printer_host", value(host));
        Till::set("printer_bt", value(bt));
        Till::set("printer_width", value(width));
        QCOMPARE(ReceiptPrinter::configured(), configured);
        QCOMPARE(ReceiptPrinter::wide(), wide);
        QCOMPARE(ReceiptPrinter::type(), shownType);
    }

    void receiptBytesOnBothPapers_data() {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<QString>("host");
        QTest::newRow("80 mm") << true << support::ownLoopback(21);
        QTest::newRow("58 mm") << false << support::ownLoopback(22);
    }
    void receiptBytesOnBothPapers() {
        QFETCH(bool, wide);
        QFETCH(QString, host);
        useNetworkPrinter(host, wide);
        // Success is an empty optional, so the variable starts with a text. If print's answer were
        // never stored, the comparison below would fail instead of passing by default.
        std::optional<QString> answer = QStringLiteral("not run");
        const QByteArray got = printedAt(host, sale(), false, &answer);
        QCOMPARE(answer, std::optional<QString>());
        QCOMPARE(got, saleBytes(wide));
    }

    // Amounts print whole on both papers, read back from the socket: the label or item text
    // beside an amount gives way (wraps) instead, and nothing runs past the paper's width.
    void amountsNeverBroken_data() {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QStringList>("whole");  // texts that must each stand on one line
        // The cable's unit price has three decimals: 2 * 13.065 is 26.13, and that total is what
        // must stand unbroken.
        const QString millions = QStringLiteral(R"({"shop": "Mama", "date": "5 Mar 2026",
            "lines": [{"name": "Generator", "qty": 1.0, "price": 1419752.63, "total": 1419752.63},
                      {"name": "Cable", "qty": 2.0, "price": 13.065, "total": 26.13}],
            "tax": 0, "total": 1419778.76,
            "payments": [{"name": "Cash", "amount": 10.56},
                         {"name": "Mobile Money Wallet", "amount": 1419768.2}]})");
        // On 58 mm "GHS 1,419,768.20" takes 16 of the 32 columns, more than the usual 14, so the
        // 19 character payment name has to wrap. Its words are therefore looked for one by one,
        // while each amount must be found in one piece.
        const QStringList millionsWhole{
            "1.0 x 1,419,752.63", "1,419,752.63", "GHS 1,419,778.76", "GHS 1,419,768.20",
            "GHS 10.56",          "Mobile",       "Wallet",           "26.13"};
        // Every amount text 15 characters long.
        const QString fifteen = QStringLiteral(R"({"shop": "Mama", "date": "5 Mar 2026",
            "lines": [{"name": "Lot", "qty": 10.0, "price": 10000000.5, "total": -999999999.99}],
            "tax": 99999.99, "discount": 99999.99, "total": 999999.99,
            "payments": [{"name": "Bank transfer", "amount": 999999.99}],
            "change": 99999.99, "due": 99999.99})");
        // "10.0 x 10,000,000.50" has 20 characters and its total 15, together more than 32, so on
        // narrow paper the item text has to give way. That is why the price is listed without the
        // quantity before it, and the longer labels as single words.
        const QStringList fifteenWhole{
            "-999,999,999.99", "GHS 999,999.99", "GHS 99,999.99", "10,000,000.50", "Bank",
            "transfer",        "Balance",        "owed"};
        // The largest amount a sale may hold: on 58 mm the item text moves above its total.
        const QString largest = QStringLiteral(R"({"shop": "Mama", "date": "5 Mar 2026",
            "lines": [{"name": "Estate", "qty": 1.0, "price": 9999999999999.99,
                       "total": 9999999999999.99}],
            "total": 9999999999999.99,
            "payments": [{"name": "Cash", "amount": 9999999999999.99}]})");
        // With its currency code the amount takes 24 characters, which leaves 8 of 32 columns for
        // a label, enough for "TOTAL" and "Cash". The item text has 26 characters and its total
        // 20: 46 fit in 48 columns but not in 32.
        const QStringList largestWhole{"9,999,999,999,999.99", "GHS 9,999,999,999,999.99", "TOTAL",
                                       "Cash"};
        QTest::newRow("millions, 58 mm")
            << false << support::ownLoopback(41) << millions << millionsWhole;
        QTest::newRow("millions, 80 mm")
            << true << support::ownLoopback(42) << millions << millionsWhole;
        QTest::newRow("15 characters, 58 mm")
            << false << support::ownLoopback(43) << fifteen << fifteenWhole;
        QTest::newRow("15 characters, 80 mm")
            << true << support::ownLoopback(44) << fifteen << fifteenWhole;
        QTest::newRow("largest, 58 mm")
            << false << support::ownLoopback(45) << largest << largestWhole;
        QTest::newRow("largest, 80 mm")
            << true << support::ownLoopback(46) << largest << largestWhole;
    }
    void amountsNeverBroken() {
        QFETCH(bool, wide);
        QFETCH(QString, host);
        QFETCH(QString, record);
        QFETCH(QStringList, whole);
        Till::useBoot(boot());
        useNetworkPrinter(host, wide);
        std::optional<QString> answer = QStringLiteral("not run");
        const QByteArray got = printedAt(host, Json::parse(record.toStdString()), false, &answer);
        QCOMPARE(answer, std::optional<QString>());
        const QList<support::PrintedLine> lines = support::readEscPos(got);
        // Collects the whole receipt as text, so a failure shows where the broken amount ended up.
        QString all;
        for (const support::PrintedLine& l : lines) {
            all += l.text + QLatin1Char('\n');
            QVERIFY2(l.cells <= (wide ? 48 : 32), qPrintable(l.text));
        }
        // A text broken across two lines is contained in neither of them, so finding it within a
        // single line proves that it is whole.
        for (const QString& w : whole) {
            const bool onOneLine = std::any_of(lines.begin(), lines.end(),
                                               [&](const auto& l) { return l.text.contains(w); });
            QVERIFY2(onOneLine, qPrintable(w + QStringLiteral(" is broken:\n") + all));
        }
    }

    // The drawer opens after the cut, and only when asked.
    void drawerKickOnlyWhenAsked() {
        useNetworkPrinter(support::ownLoopback(24), true);
        std::optional<QString> answer;
        const QByteArray with = printedAt(support::ownLoopback(24), sale(), true, &answer);
        QCOMPARE(answer, std::optional<QString>());
        QCOMPARE(with, saleBytes(true) + kDrawer);
        // Makes sure the drawer code does not already occur in the plain receipt. Together with
        // the byte comparison in receiptBytesOnBothPapers, which prints with the drawer off, this
        // shows that the pulse comes only from the request.
        QVERIFY(!saleBytes(true).contains(kDrawer));
    }

    // The settings screen's test receipt: an integer quantity, no phone, no reference.
    void testReceiptLayout() {
        // The quantity is the JSON integer 1 and must print as "1", where the sale's 1.0 prints as
        // "1.0". With no payments, the rule follows directly after the TOTAL row.
        const Json record = Json::parse(R"({"shop": "Mama", "date": "Test print",
            "lines": [{"name": "Test item", "qty": 1, "price": 1.0, "total": 1.0}],
            "total": 1.0, "payments": [], "cashier": "Kofi"})");
        // Builds the bytes without sending them, taking branding, currency and paper width as
        // arguments instead of from the settings and boot data, so no listener is needed.
        const QByteArray got = ReceiptPrinter::receiptBytes(
            record, Json::object(), QStringLiteral("GHS"), false, std::nullopt, false);
        const QString rule(32, QLatin1Char('-'));
        const QByteArray want =
            kInit + kCentre + kBold + size(1) + L("Mama") + kPlain + size(0) + L("Test print") +
            kLeft + L(rule) + L("Test item") + cols("1 x 1.00", 21, "1.00", 11) + L(rule) + kBold +
            cols("TOTAL", 18, "GHS 1.00", 14) + kPlain + L(rule) + L("Served by: Kofi") + kCentre +
            kBold + L("Thank you!") + kPlain + L("Powered by corvane.app") + kFeed2 + kCut;
        QCOMPARE(got, want);
    }

    void receiptVariants_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("branding");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // A fragment without braces, so that each row can add its own fields before closing the
        // object. Payments is present even though it is empty, because a record without it fails
        // to print.
        const QString base = QStringLiteral(R"("lines": [], "total": 0, "payments": [])");
        // With both numbers given only the invoice is shown. The offline note is missing as well,
        // since the record has no offline flag.
        QTest::newRow("invoice wins over ref")
            << "{" + base + R"(, "invoice": "INV-77", "ref": "AB12")" + "}"
            << "{}" << QStringList{"Receipt INV-77"}
            << QStringList{"Receipt ref", "(saved offline)"};
        // TOTAL prints even at zero, unlike tax, discount, change and balance. The line feed in
        // "Served by: \n" shows that this line is printed with nothing after it when no name is
        // known.
        QTest::newRow("neither invoice nor ref, TOTAL at 0")
            << "{" + base + "}"
            << "{}" << QStringList{"TOTAL", "GHS 0.00", "Served by: \n"}
            << QStringList{"Receipt",      "Tax",       "Discount", "Change",
                           "Balance owed", "Customer:", "Table:"};
        // Looking for "Kofi" anywhere in the bytes shows that the cashier is not printed in some
        // other place once served_by is given.
        QTest::newRow("served by wins; tax, table, due")
            << "{" + base +
                   R"(, "served_by": "Esi", "cashier": "Kofi", "table": "T4", "tax": 2.5, "due": 12.5)" +
                   "}"
            << "{}" << QStringList{"Served by: Esi", "Table: T4",    "Tax",
                                   "GHS 2.50",       "Balance owed", "GHS 12.50"}
            << QStringList{"Kofi"};
        // A message from the branding replaces "Thank you!" instead of being added to it, and the
        // contact details share one line.
        QTest::newRow("footer from branding")
            << "{" + base + "}"
            << R"({"receipt_tax_number": "C0001", "receipt_message": "Akwaaba!", "terms": "No refunds",
                  "receipt_whatsapp": "0244", "receipt_instagram": "mamas", "receipt_show_logo": false})"
            << QStringList{"TIN/VAT: C0001", "Akwaaba!", "No refunds", "WhatsApp 0244 IG @mamas"}
            << QStringList{"Thank you!"};
        // These rows appear only for amounts above zero, so a negative value is treated like zero
        // or a missing field.
        QTest::newRow("negative amounts print no row")
            << "{" + base + R"(, "tax": -1, "discount": 0, "change": -2, "due": -3)" + "}"
            << "{}" << QStringList{} << QStringList{"Tax", "Discount", "Change", "Balance owed"};
    }
    void receiptVariants() {
        QFETCH(QString, record);
        QFETCH(QString, branding);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const QByteArray got = ReceiptPrinter::receiptBytes(
            Json::parse(record.toStdString()), Json::parse(branding.toStdString()),
            QStringLiteral("GHS"), true, std::nullopt, false);
        // Checks only that the texts occur, not where. Order and layout are covered by the tests
        // that compare whole receipts.
        for (const QString& p : present)
            QVERIFY2(got.contains(p.toLatin1()), qPrintable(p));
        for (const QString& a : absent)
            QVERIFY2(!got.contains(a.toLatin1()), qPrintable(a));
    }

    void kitchenTicket() {
        // The ticket prints hours and minutes only, so 09:05:30 must come out as "09:05". Without
        // a fixed clock the expected bytes would change from one minute to the next.
        Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(9, 5, 30)));
        useNetworkPrinter(support::ownLoopback(23), false);
        // Started before printKitchen is called, since the ticket goes through a real connection.
        receipts_test::PrinterListener printer(support::ownLoopback(23));
        QVERIFY(printer.listening());
        // Kitchen quantities drop a zero decimal, so 2.0 prints as "2" and 0.5 stays "0.5", unlike
        // the quantities on the customer's receipt.
        const QList<KitchenItem> items{{QStringLiteral("Jollof – rice"), 2.0},
                                       {QStringLiteral("Kelewele"), 0.5}};
        QCOMPARE(support::run(ReceiptPrinter::printKitchen(items, QStringLiteral("Table 4"),
                                                           QStringLiteral("Ama"))),
                 std::optional<QString>());
        // printKitchen may answer before the listener has seen the close, so the test waits for it
        // before comparing the data.
        QTRY_COMPARE(printer.closed(), 1);
        const QString rule(32, QLatin1Char('-'));
        // The title is bold at normal size, the table is doubled both ways so that it stands out,
        // and the items are doubled in height only, which leaves them the full 32 columns.
        const QByteArray want = kInit + kCentre + kBold + L("KITCHEN") + size(0x11) + L("Table 4") +
                                kPlain + size(0) + L("09:05  -  Ama") + kLeft + L(rule) + kBold +
                                size(1) + L("2  x  Jollof - rice") + L("0.5  x  Kelewele") +
                                kPlain + size(0) + L(rule) + kFeed2 + kCut;
        QCOMPARE(printer.data(), want);
        // Without a served-by name only the time is printed.
        QVERIFY(
            ReceiptPrinter::kitchenBytes(items, QStringLiteral("T"), QString(), true, QTime(23, 59))
                .contains(kPlain + size(0) + L("23:59")));
    }

    void failureMessages() {
        Till::set("printer_host", std::nullopt);
        QCOMPARE(support::run(ReceiptPrinter::print(sale(), false)),
                 std::optional<QString>(QStringLiteral("No printer set. Add it in Settings.")));
        // The item list is empty and the answer is still about the printer, so the missing setting
        // is reported before the content matters.
        QCOMPARE(support::run(ReceiptPrinter::printKitchen({}, QStringLiteral("T"), QString())),
                 std::optional<QString>(QStringLiteral("No printer set. Add it in Settings.")));
        // A host of spaces counts as configured but is blank once trimmed, so it gets the message
        // about the address and not the one about a missing printer.
        Till::set("printer_host", QStringLiteral("   "));
        QCOMPARE(
            support::run(ReceiptPrinter::print(sale(), false)),
            std::optional<QString>(QStringLiteral("Type the printer IP address in Settings.")));
        // A damaged record must come back as a message; an exception from print would end the test
        // here.
        Json broken = sale();
        broken["lines"][0].erase("price");
        // No listener runs at this address. Getting "Printing failed" instead of "not reachable"
        // shows that the receipt is built before a connection is tried, so a bad record sends
        // nothing to the printer.
        Till::set("printer_host", support::ownLoopback(29));
        const auto answer = support::run(ReceiptPrinter::print(broken, false));
        QVERIFY(answer && answer->startsWith(QStringLiteral("Printing failed: ")));
        // Starts again from a complete sale, so that the missing payments are the only defect.
        broken = sale();
        broken.erase("payments");
        QVERIFY(support::run(ReceiptPrinter::print(broken, false))
                    ->startsWith(QStringLiteral("Printing failed: ")));
    }

    void closedPortIsNotReachable() {
        // Nothing listens at this address, so the connection fails.
        const QString host = support::ownLoopback(25);
        // The spaces around the host must be trimmed before connecting, and the message must show
        // the address without them.
        useNetworkPrinter(QLatin1Char(' ') + host + QLatin1Char(' '), true);
        QCOMPARE(
            support::run(ReceiptPrinter::print(sale(), false)),
            std::optional<QString>(
                QStringLiteral("Printer not reachable at %1. Check it is on and on the same Wi-Fi.")
                    .arg(host)));
    }

    // A printer that takes the connection but never reads: the flush limit passes.
    void stalledPrinterDidNotRespond() {
        receipts_test::StalledPrinter stalled(support::ownLoopback(26));
        QVERIFY(stalled.listening());
        useNetworkPrinter(support::ownLoopback(26), true);
        // The data has to be larger than what the socket buffers on both sides can take in. A
        // normal receipt would fit into them, and the flush would succeed although the printer
        // reads nothing.
        const QByteArray big(16 * 1024 * 1024, 'x');
        // Calls send directly with raw bytes, because no real receipt is this large.
        QCOMPARE(support::run(ReceiptPrinter::send(big)),
                 std::optional<QString>(
                     QStringLiteral("The printer at %1 did not respond (the receipt was not "
                                    "taken within 300 ms). Switch it off and on, then try again.")
                         .arg(support::ownLoopback(26))));
    }

    void bluetooth_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("state");        // connectionState answer, "fail" to fail
        QTest::addColumn<QString>("connect");      // "yes", "no", "fail"
        QTest::addColumn<QString>("write");        // "yes", "no", "fail"
        QTest::addColumn<QString>("connectedTo");  // address passed to connect, "-" when not called
        QTest::addColumn<QString>("message");
        const QString ok;
        // Stops before the connector is used to connect, with the same message as a network
        // printer without a host.
        QTest::newRow("no printer chosen") << "-"
                                           << R"({"connected": false})"
                                           << "yes"
                                           << "yes"
                                           << "-"
                                           << "No printer set. Add it in Settings.";
        QTest::newRow("connects, then writes") << "AA:01"
                                               << R"({"connected": false})"
                                               << "yes"
                                               << "yes"
                                               << "AA:01" << ok;
        // The two addresses differ only in letter case and must count as the same printer, so no
        // second connection is made.
        QTest::newRow("already connected to it") << "AA:01"
                                                 << R"({"connected": true, "address": "aa:01"})"
                                                 << "yes"
                                                 << "yes"
                                                 << "-" << ok;
        // Being connected is not enough: after the printer was replaced in the settings, the old
        // connection must not receive the receipt, so connect is called with the stored address.
        QTest::newRow("connected to the replaced printer")
            << "AA:01"
            << R"({"connected": true, "address": "BB:02"})"
            << "yes"
            << "yes"
            << "AA:01" << ok;
        QTest::newRow("connection refused")
            << "AA:01"
            << R"({"connected": false})"
            << "no"
            << "yes"
            << "AA:01"
            << "Could not connect to the Bluetooth printer. Check it is on and paired.";
        // Already connected, so connect is skipped, and the refusal comes from the write itself. A
        // "no" answer and a failure of the channel give different messages.
        QTest::newRow("bytes refused") << "AA:01"
                                       << R"({"connected": true, "address": "AA:01"})"
                                       << "yes"
                                       << "no"
                                       << "-"
                                       << "The Bluetooth printer did not accept the receipt.";
        // When even the state cannot be read, printing ends there and does not try to connect.
        QTest::newRow("connector fails")
            << "AA:01"
            << "fail"
            << "yes"
            << "yes"
            << "-"
            << "Bluetooth printing failed. Check Bluetooth is on and the printer is paired.";
        QTest::newRow("write fails")
            << "AA:01"
            << R"({"connected": false})"
            << "yes"
            << "fail"
            << "AA:01"
            << "Bluetooth printing failed. Check Bluetooth is on and the printer is paired.";
    }
    void bluetooth() {
        QFETCH(QString, stored);
        QFETCH(QString, state);
        QFETCH(QString, connect);
        QFETCH(QString, write);
        QFETCH(QString, connectedTo);
        QFETCH(QString, message);
        corvane::Messenger messenger;
        // The session keeps only a pointer to this local messenger, so it has to be detached
        // before the function ends.
        Session::I().setPlatform(&messenger);
        support::FakeChannel bt(messenger, QString::fromLatin1(channels::kBluetoothPrinter));
        // Plays the three possible answers of the platform side: "fail" throws a channel error,
        // "yes" answers true, and any other text answers false.
        auto answer = [](const QString& a) -> Json {
            if (a == QLatin1String("fail"))
                throw support::ChannelFailure("bt_off", "Bluetooth is off");
            return a == QLatin1String("yes");
        };
        QByteArray written;
        bt.on("connectionState", [&](const Json&) -> Json {
            if (state == QLatin1String("fail"))
                throw support::ChannelFailure("bt_off", "Bluetooth is off");
            return Json::parse(state.toStdString());
        });
        bt.on("connect", [&](const Json&) { return answer(connect); });
        // The receipt crosses the channel as base64 text and is decoded here, so that it can be
        // compared with the same bytes a network printer gets.
        bt.on("write", [&](const Json& a) {
            written =
                QByteArray::fromBase64(QByteArray::fromStdString(a["bytes"].get<std::string>()));
            return answer(write);
        });
        Till::set("printer_type", QStringLiteral("bluetooth"));
        Till::set("printer_bt",
                  stored == QLatin1String("-") ? std::nullopt : std::optional<QString>(stored));
        const auto got = support::run(ReceiptPrinter::print(sale(), false));
        // Detached before the first comparison, because a failed QCOMPARE returns at once and
        // would leave the session pointing at a destroyed messenger.
        Session::I().setPlatform(nullptr);
        // Success is an empty optional and shows up here as an empty text, which is why rows that
        // succeed use an empty message.
        QCOMPARE(got.value_or(QString()), message);
        if (connectedTo == QLatin1String("-")) {
            // The number of calls is checked too, so an unneeded connection would be noticed even
            // when the receipt still prints.
            QCOMPARE(bt.count("connect"), 0);
        } else {
            QCOMPARE(bt.count("connect"), 1);
            for (const auto& c : bt.calls())
                if (c.method == "connect")
                    QCOMPARE(QString::fromStdString(c.args["address"]), connectedTo);
        }
        // The wide layout is expected because no width was stored, and an absent width means 80
        // mm.
        if (message.isEmpty())
            QCOMPARE(written, saleBytes(true));
    }

    // send checks the address itself and has its own wording; print finds the missing setting
    // earlier and answers "No printer set" instead.
    void bluetoothWithoutStoredAddressInSend() {
        Till::set("printer_type", QStringLiteral("bluetooth"));
        Till::set("printer_bt", std::nullopt);
        QCOMPARE(support::run(ReceiptPrinter::send("x")),
                 std::optional<QString>(QStringLiteral("Choose a Bluetooth printer in Settings.")));
    }

    void pairedBluetooth() {
        corvane::Messenger messenger;
        Session::I().setPlatform(&messenger);
        support::FakeChannel bt(messenger, QString::fromLatin1(channels::kBluetoothPrinter));
        bt.on("pairedDevices", [](const Json&) {
            return Json::parse(R"([{"name": "XP-58", "address": "AA:01"}])");
        });
        const auto list = support::run(ReceiptPrinter::pairedBluetooth());
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].address, QStringLiteral("AA:01"));
        // Replaces the handler set above, so the next request fails.
        bt.on("pairedDevices",
              [](const Json&) -> Json { throw support::ChannelFailure("bt_off", "off"); });
        // A failure of the channel is answered with an empty list and not with an exception, so a
        // caller sees the same result as when no device is paired.
        QVERIFY(support::run(ReceiptPrinter::pairedBluetooth()).isEmpty());
        Session::I().setPlatform(nullptr);
    }

    void prepareLogo_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<int>("imageWidth");
        // Scaled to the height limit of 140, the picture is 140 wide. The canvas is then widened
        // to 144, the next multiple of 8.
        QTest::newRow("square, height limit")
            << QSize(1000, 1000) << true << QSize(144, 140) << 140;
        // Here the width limit applies: 320 on 80 mm paper and, in the next row, 240 on 58 mm. The
        // height follows in proportion, 80 and 60.
        QTest::newRow("wide logo on 80 mm") << QSize(1000, 250) << true << QSize(320, 80) << 320;
        QTest::newRow("wide logo on 58 mm") << QSize(1000, 250) << false << QSize(240, 60) << 240;
        // 300 x 1000 shrinks by 0.14 to 42 x 140, and 42 is widened to a canvas of 48.
        QTest::newRow("tall logo") << QSize(300, 1000) << true << QSize(48, 140) << 42;
        QTest::newRow("height rounds half away")
            << QSize(640, 25) << true << QSize(320, 13) << 320;  // 12.5
        // Small pictures are enlarged up to the same limits, so 16 x 16 comes out as large as the
        // 1000 x 1000 logo.
        QTest::newRow("small logo grows") << QSize(16, 16) << false << QSize(144, 140) << 140;
    }
    void prepareLogo() {
        QFETCH(QSize, source);
        QFETCH(bool, wide);
        QFETCH(QSize, canvas);
        QFETCH(int, imageWidth);
        QImage img(source, QImage::Format_ARGB32);
        img.fill(Qt::black);
        const QImage out = ReceiptPrinter::prepareLogo(img, wide);
        QCOMPARE(out.size(), canvas);
        QCOMPARE(out.format(), QImage::Format_Grayscale8);
        // Raster data packs eight dots into a byte, so a row must fill whole bytes.
        QCOMPARE(out.width() % 8, 0);
        // The picture is centred on its canvas: (144 - 140) / 2 leaves 2 white columns on the left
        // and (48 - 42) / 2 leaves 3. When the picture fills the canvas there is no margin to look
        // at.
        const int offset = (canvas.width() - imageWidth) / 2;
        if (offset > 0)
            QCOMPARE(qGray(out.pixel(offset - 1, canvas.height() / 2)), 255);
        // The first and last picture columns must be dark. The limit of 128 leaves room for edges
        // that scaling has softened.
        QVERIFY(qGray(out.pixel(offset, canvas.height() / 2)) < 128);
        QVERIFY(qGray(out.pixel(offset + imageWidth - 1, canvas.height() / 2)) < 128);
    }

    // Transparent pixels hold black as their colour, so dropping the transparency without painting
    // white underneath would print a solid black block.
    void transparentLogoTurnsWhite() {
        QImage img(100, 100, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        const QImage out = ReceiptPrinter::prepareLogo(img, true);
        QCOMPARE(qGray(out.pixel(70, 70)), 255);
    }

    // The logo printed from a download, then from the key-value cache without a request.
    void logoDownloadedThenCached() {
        receipts_test::LogoServer server;
        Json b = boot();
        b["branding"]["logo_url"] = server.url("/logo.png").toStdString();
        Till::useBoot(b);
        useNetworkPrinter(support::ownLoopback(27), true);
        std::optional<QString> answer;
        const QByteArray first = printedAt(support::ownLoopback(27), sale(), false, &answer);
        QCOMPARE(answer, std::optional<QString>());
        // GS v 0 gives the picture size as low and high bytes: 18 bytes a row, which is 144 / 8,
        // and 140 rows. The logo comes after the centre code and before the shop's name.
        const QByteArray raster = kInit + kCentre + E({0x1d, 'v', '0', 0, 18, 0, 140, 0});
        QVERIFY(first.startsWith(raster));
        // The picture takes 18 * 140 = 2520 bytes, and the line feed must follow exactly there. A
        // wrong length would make the printer read text as dots, or dots as commands.
        QVERIFY(first.mid(raster.size() + 18 * 140).startsWith(E({0x1b, 'd', 1})));
        QCOMPARE(server.hits("/logo.png"), 1);
        // The address is stored beside the picture, so a later receipt can tell whether the stored
        // logo still belongs to the current branding.
        QCOMPARE(LocalDb::get(QStringLiteral("receipt_logo_url")),
                 std::optional<QString>(server.url("/logo.png")));
        // The picture is kept as base64 text and must decode to the size of the printed canvas.
        const QImage stored = QImage::fromData(
            QByteArray::fromBase64(LocalDb::get(QStringLiteral("receipt_logo"))->toLatin1()));
        QCOMPARE(stored.size(), QSize(144, 140));

        // Prepared again at the current paper width, from the stored picture.
        Till::set("printer_width", QStringLiteral("58"));
        const QByteArray second = printedAt(support::ownLoopback(27), sale(), false, &answer);
        // The header is the same as on wide paper, because for this logo the height limit decides
        // on both widths.
        QVERIFY(second.startsWith(kInit + kCentre + E({0x1d, 'v', '0', 0, 18, 0, 140, 0})));
        // Still the single request made for the first receipt, so the second one came entirely
        // from the cache.
        QCOMPARE(server.total(), 1);
    }

    void logoCacheBranches_data() {
        QTest::addColumn<QString>("path");        // the branding's logo address
        QTest::addColumn<bool>("storedMatches");  // receipt_logo_url equals the address
        QTest::addColumn<bool>("showLogo");
        QTest::addColumn<QSize>("printed");  // canvas printed, empty for none
        QTest::addColumn<bool>("replaced");  // the key-value cache took the new picture
        QTest::addColumn<int>("requests");
        // The stored picture is 40 x 20: on 80 mm it prints 280 x 140.
        QTest::newRow("stored for this address: no request")
            << "/logo.png" << true << true << QSize(280, 140) << false << 0;
        // The only row in which both the stored picture and its address change.
        QTest::newRow("new address downloads and replaces")
            << "/wide.png" << false << true << QSize(320, 80) << true << 1;
        QTest::newRow("404 falls back to stored, kept")
            << "/missing" << false << true << QSize(280, 140) << false << 1;
        // This row takes as long as the logo timeout set in initTestCase, since the server never
        // answers and the till has to give up by itself.
        QTest::newRow("hang falls back to stored")
            << "/hang" << false << true << QSize(280, 140) << false << 1;
        QTest::newRow("no picture: falls back, not stored")
            << "/text" << false << true << QSize(280, 140) << false << 1;
        // An empty size stands for no logo. The switch applies even to a stored picture that
        // matches the address.
        QTest::newRow("switched off, even when cached")
            << "/logo.png" << true << false << QSize() << false << 0;
    }
    void logoCacheBranches() {
        QFETCH(QString, path);
        QFETCH(bool, storedMatches);
        QFETCH(bool, showLogo);
        QFETCH(QSize, printed);
        QFETCH(bool, replaced);
        QFETCH(int, requests);
        receipts_test::LogoServer server;
        const QString url = server.url(path.toLatin1().constData());
        const QByteArray storedPng = receipts_test::pngBytes(40, 20);
        const QString earlier = server.url("/earlier.png");
        Till::set("receipt_logo", QString::fromLatin1(storedPng.toBase64()));
        // A different stored address makes the cached picture outdated, which forces a download
        // while the picture remains available as a fallback.
        Till::set("receipt_logo_url", storedMatches ? url : earlier);
        Json b = boot();
        b["branding"]["logo_url"] = url.toStdString();
        b["branding"]["receipt_show_logo"] = showLogo;
        Till::useBoot(b);
        useNetworkPrinter(support::ownLoopback(28), true);
        std::optional<QString> answer;
        const QByteArray got = printedAt(support::ownLoopback(28), sale(), false, &answer);
        QCOMPARE(answer, std::optional<QString>());
        if (printed.isEmpty()) {
            // Without a logo the bold code for the shop's name follows the centre code directly.
            QVERIFY(got.startsWith(kInit + kCentre + kBold));
        } else {
            // The width goes into the header in bytes, so 280 dots become 35. Both numbers stay
            // below 256 in these rows, which is why the high bytes can be zero.
            const int w = printed.width() / 8, h = printed.height();
            QVERIFY(got.startsWith(kInit + kCentre + E({0x1d, 'v', '0', 0, w, 0, h, 0})));
        }
        QCOMPARE(server.total(), requests);
        // The address may change only together with the picture. Storing the new address after a
        // failed download would make the old picture pass for the new logo from then on.
        QCOMPARE(LocalDb::get(QStringLiteral("receipt_logo_url")),
                 std::optional<QString>(replaced        ? url
                                        : storedMatches ? url
                                                        : earlier));
        if (!replaced)
            QCOMPARE(LocalDb::get(QStringLiteral("receipt_logo")),
                     std::optional<QString>(QString::fromLatin1(storedPng.toBase64())));
    }

    // Bytes that are no picture give no logo, and are not kept for later receipts.
    void undecodableLogoIsNoLogo() {
        receipts_test::LogoServer server;
        Json b = boot();
        b["branding"]["logo_url"] = server.url("/text").toStdString();
        Till::useBoot(b);
        // Both cache keys are cleared so that there is no earlier picture to fall back on, unlike
        // in the "/text" row of logoCacheBranches.
        Till::set("receipt_logo", std::nullopt);
        Till::set("receipt_logo_url", std::nullopt);
        useNetworkPrinter(support::ownLoopback(30), true);
        std::optional<QString> answer;
        const QByteArray got = printedAt(support::ownLoopback(30), sale(), false, &answer);
        QCOMPARE(answer, std::optional<QString>());
        // The receipt must be complete and equal to one without any logo; a bad picture does not
        // stop the sale from printing.
        QCOMPARE(got, saleBytes(true));
        QCOMPARE(LocalDb::get(QStringLiteral("receipt_logo")), std::optional<QString>());
        QCOMPARE(LocalDb::get(QStringLiteral("receipt_logo_url")), std::optional<QString>());
    }

    void discoveryWithoutPrivateAddress() {
        Probes probes;
        int progressCalls = 0;
        const QList<ReceiptPrinter::InterfaceAddress> nics{
            {QStringLiteral("127.0.0.1"), true},   {QStringLiteral("192.168.1.4"), true},
            {QStringLiteral("8.8.8.8"), false},    {QStringLiteral("172.32.0.5"), false},
            {QStringLiteral("172.15.9.9"), false}, {QStringLiteral("100.64.0.1"), false},
            {QStringLiteral("10"), false},         {QStringLiteral("192.169.0.1"), false}};
        const QStringList found = support::run(
            ReceiptPrinter::discover([&](double) { ++progressCalls; }, [&] { return nics; },
                                     [&](QString h) { return fakeProbe(h, &probes); }));
        // With no subnet to search the answer is an empty list and not an error, and neither a
        // probe nor a progress call takes place.
        QVERIFY(found.isEmpty());
        QCOMPARE(progressCalls, 0);
        QCOMPARE(probes.started, 0);
    }

    void discoveryProbesTheFirstPrivateSubnet_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("prefix");
        // 172.217 lies outside the private range, so the search moves on to the next interface,
        // 10.1.2.3.
        QTest::newRow("public 172 skipped") << "172.217.3.4"
                                            << "10.1.2.";
        QTest::newRow("172.16/12") << "172.31.200.7"
                                   << "172.31.200.";
        QTest::newRow("192.168") << "192.168.1.30"
                                 << "192.168.1.";
    }
    void discoveryProbesTheFirstPrivateSubnet() {
        QFETCH(QString, address);
        QFETCH(QString, prefix);
        Probes probes;
        probes.printers = {100, 2, 10, 200};
        QList<double> progress;
        const QList<ReceiptPrinter::InterfaceAddress> nics{{QStringLiteral("127.0.0.1"), true},
                                                           {address, false},
                                                           {QStringLiteral("10.1.2.3"), false}};
        const QStringList found = support::run(
            ReceiptPrinter::discover([&](double p) { progress.append(p); }, [&] { return nics; },
                                     [&](QString h) { return fakeProbe(h, &probes); }));
        // The result is in numeric order; sorted as text, 10 and 100 would come before 2. Host 200
        // is missing because its probe throws.
        QCOMPARE(found, (QStringList{prefix + "2", prefix + "10", prefix + "100"}));
        QCOMPARE(probes.started, 254);
        QCOMPARE(probes.hosts.first(), prefix + "1");
        // 0 and 255 are the network and broadcast addresses of the subnet, which leaves the 254
        // hosts from 1 to 254.
        QVERIFY(!probes.hosts.contains(prefix + "0") && !probes.hosts.contains(prefix + "255"));
        // Equality proves both sides: no more than 32 probes run together, and a full batch really
        // does run at once. 254 hosts make seven full batches and a last one of 30.
        QCOMPARE(probes.maxInFlight, 32);
        QVERIFY(probes.batchOrderKept);
        // Progress is reported once per host, including the one whose probe fails; otherwise the
        // last value could not reach 1.0.
        QCOMPARE(progress.size(), 254);
        QCOMPARE(progress.last(), 1.0);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    }

    void discoveryFailsOnlyWhenInterfacesCannotBeRead() {
        auto broken = []() -> QList<ReceiptPrinter::InterfaceAddress> {
            throw std::runtime_error("no interfaces");
        };
        // The exception must reach the caller, which separates unreadable interfaces from a search
        // that found nothing. The progress and probe functions can be left empty because the
        // failure comes before either is needed.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 support::run(ReceiptPrinter::discover({}, broken, {})));
    }
};

// Supplies main with the Qt application object that the timers and sockets in these tests depend
// on. The moc file has to be included because the Q_OBJECT class is declared in a source file and
// not in a header.
QTEST_MAIN(TestPrinter)
#include "test_printer.moc"
