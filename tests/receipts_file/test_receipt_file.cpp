// Receipt files: the PDF read back by poppler's tools, the JPEG made through the printing
// channel (a fake that rasterises with Qt PDF), the brand colour, names and the logo cache.
#include "core/channels.h"
#include "core/clock.h"
#include "core/receipts/receipt_file.h"
#include "receipts_common/loopback.h"
#include "receipts_common/till.h"
#include "support/async.h"
#include "support/fake_channel.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using corvane::Json;
using receipts_test::Till;

// Passes on two ReceiptFile helpers so that tests can check them without a whole receipt. It
// stands outside the anonymous namespace, since a type declared in there would be distinct from
// one of the same name in another source file.
struct ReceiptFileTestAccess {
    static QColor hex(std::optional<QString> t) { return ReceiptFile::hex(std::move(t)); }
    static QPageLayout pageLayout(double height) { return ReceiptFile::pageLayout(height); }
};

namespace {

// The amounts add up: 10 + 7.5 + 1200 + 20 tax - 3 discount = 1234.5. The empty table name must
// produce no Table line. Each call parses anew, so a test may change its copy freely.
Json record() {
    return Json::parse(R"({
        "shop": "Mama Shop", "phone": "0244000000", "date": "5 Mar 2026, 14:05",
        "lines": [
            {"name": "Bread", "qty": 2.0, "price": 5, "total": 10},
            {"name": "Rice", "qty": 1.5, "price": 5, "total": 7.5},
            {"name": "Phone X1", "qty": 1.0, "price": 1200, "total": 1200, "serials": ["111", "222"]}
        ],
        "table": "", "tax": 20, "discount": 3, "total": 1234.5,
        "payments": [{"name": "Cash", "amount": 1000}, {"name": "MoMo", "amount": 250}],
        "change": 3.0, "due": 12.5, "customer": "Ama", "customer_phone": "0244111111",
        "cashier": "Kofi", "offline": true, "ref": "A1B2C3D4", "invoice": "INV-77"})");
}

// Holds no logo address, so tests that want a logo add logo_url themselves. The doubled @ in the
// Instagram name must be printed as one.
Json branding() {
    return Json::parse(R"({"address": "12 Ring Road, Accra", "receipt_tax_number": "C0001",
        "receipt_message": "Akwaaba, come again", "terms": "Goods sold are not returnable",
        "receipt_website": "shop.example", "receipt_whatsapp": "0244", "receipt_instagram": "@@mamas",
        "receipt_facebook": "mamaspage", "receipt_color": "#1E88E5"})");
}

Json bootWith(const Json& b) {
    Json boot = Json::parse(R"({"company": {"name": "Mama", "currency": {"code": "GHS"}}})");
    // A null leaves the branding key out altogether, as for a shop that has set none.
    if (!b.is_null())
        boot["branding"] = b;
    return boot;
}

// Gives the program's standard output, or a marker text if it does not finish within 20 seconds. A
// program that cannot be started gives the same marker, because waitForFinished() fails then too.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000))
        return QStringLiteral("<%1 hung>").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

struct PdfReading {
    QString text;
    QString info;
    int images = 0;
};

PdfReading readBack(const QByteArray& pdf) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.pdf"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(pdf);
    // The tools open the file by its path, so the bytes must have left QFile's buffer first.
    f.close();
    PdfReading r;
    // One line of words: wrapping is the layout's business, and the fi/fl ligature glyphs
    // read back as their letters.
    r.text = run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")})
                 .replace(QChar(0xFB01), QStringLiteral("fi"))
                 .replace(QChar(0xFB02), QStringLiteral("fl"))
                 .simplified();
    // The output of both tools is joined, so page size, page count and font names can be searched
    // for in one string.
    r.info = run(QStringLiteral("pdfinfo"), {path}) + run(QStringLiteral("pdffonts"), {path});
    const QStringList images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The listing starts with two header lines. Only rows of type image count: a picture's
    // transparency mask is listed as smask and would otherwise turn one logo into two.
    for (const QString& line : images.mid(2))
        if (line.contains(QLatin1String(" image ")))
            ++r.images;
    return r;
}

QSizeF pageSize(const QString& info) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    // Without a match the size is -1 by -1, which no check of a page width can accept.
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// The page size pdfinfo reads from a PDF's bytes.
QSizeF pdfPageSize(const QByteArray& pdf) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.pdf"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(pdf);
    f.close();
    return pageSize(run(QStringLiteral("pdfinfo"), {path}));
}

// 80 / 25.4 x 72 = 226.77.
constexpr double kReceiptWidth = 226.77;  // 80 mm in points

// The printing plug-in's part, done here with Qt PDF.
Json rasterise(const Json& args) {
    // The document reads from the buffer, and the buffer from this array, while pages are
    // rendered; declared in this order, they are destroyed in the reverse one.
    QByteArray pdf =
        QByteArray::fromBase64(QByteArray::fromStdString(args["pdf"].get<std::string>()));
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    const double dpi = args["dpi"].get<double>();
    Json pages = Json::array();
    for (int i = 0; i < doc.pageCount(); ++i) {
        const QSizeF pt = doc.pagePointSize(i);
        // A point is 1/72 inch: at 200 dpi a width of 226.77 pt becomes 629.9, rounded to 630
        // pixels.
        const QSize px(qRound(pt.width() * dpi / 72), qRound(pt.height() * dpi / 72));
        const QImage img = doc.render(i, px);
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        img.save(&out, "PNG");
        pages.push_back(Json({{"width", px.width()},
                              {"height", px.height()},
                              {"png", png.toBase64().toStdString()}}));
    }
    return pages;
}

}  // namespace

// Qt Test runs the slots in the order they are declared, with init() and cleanup() around each
// test and each data row. Every run of a test thus starts with a new database, a reloaded session
// and the full branding.
class TestReceiptFile : public QObject {
    Q_OBJECT
    std::unique_ptr<Till> m_till;

private Q_SLOTS:
    // Set once for the whole run, so that an address that never answers costs about 0.3 seconds a
    // receipt.
    void initTestCase() { ReceiptFile::kLogoTimeout = std::chrono::milliseconds(300); }
    void init() {
        m_till = std::make_unique<Till>();
        Till::useBoot(bootWith(branding()));
    }
    // Runs after a failed check as well. The platform is taken out because it points to a
    // messenger that was local to the test and is gone by now; a fixed clock or a changed assets
    // path would carry over into the next test. The till goes last, as its destructor resets the
    // session.
    void cleanup() {
        Clock::reset();
        ReceiptFile::setAssetsPath(QString());
        Session::I().setPlatform(nullptr);
        m_till.reset();
    }

    // Runs first: the fonts are registered once per run.
    void missingFontIsAFailure() {
        // Since declaration order is run order, this must stay the first test: once another one
        // has rendered a receipt, the wrong folder would go unnoticed.
        ReceiptFile::setAssetsPath(QStringLiteral("/nonexistent"));
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            ReceiptFile::render(record(), Json::object(), std::nullopt, QStringLiteral("GHS")));
    }

    // A page a few points from a standard size stays the receipt's own size, not the standard
    // page's (Envelope C7 is 230 x 323 pt).
    void pageIsEightyMillimetresAtEveryHeight() {
        // The sweep goes through 323, the height of C7. That envelope is over 3 pt wider than the
        // receipt, so a tolerance of 0.5 tells a snapped page from a right one and still allows
        // for rounding in the reported size.
        for (int height = 300; height <= 350; ++height) {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            {
                // The end of this block destroys the painter and then the writer, which completes
                // the PDF in the buffer before it is read below.
                QPdfWriter writer(&buffer);
                writer.setPageLayout(ReceiptFileTestAccess::pageLayout(height));
                QPainter painter(&writer);
                painter.drawText(QPointF(10, 10), QStringLiteral("x"));
            }
            const QSizeF page = pdfPageSize(buffer.data());
            QVERIFY2(std::abs(page.width() - kReceiptWidth) < 0.5 &&
                         std::abs(page.height() - height) < 0.5,
                     qPrintable(QStringLiteral("%1 pt high: %2 x %3")
                                    .arg(height)
                                    .arg(page.width())
                                    .arg(page.height())));
        }
    }

    // Rendered receipts of growing length, through the heights where a standard page is near.
    void renderedPagesKeepTheirWidth() {
        QSet<int> heights;
        Json r = Json::parse(R"({"shop": "Mama Shop", "date": "5 Mar 2026, 14:05", "lines": [],
            "total": 2, "payments": [{"name": "Cash", "amount": 2}], "cashier": "Kofi"})");
        // Each length from 0 to 11 lines is rendered without and with terms, 24 receipts in all,
        // so two series of heights make the sweep finer. A line is added at the end of the turn,
        // so the first pair has none.
        for (int lines = 0; lines < 12; ++lines) {
            for (const bool terms : {false, true}) {
                Json b = Json::object();
                if (terms)
                    b["terms"] = "Goods sold are not returnable";
                const QSizeF page =
                    pdfPageSize(ReceiptFile::render(r, b, std::nullopt, QStringLiteral("GHS")));
                heights.insert(int(std::lround(page.height())));
                QVERIFY2(
                    std::abs(page.width() - kReceiptWidth) < 0.5,
                    qPrintable(QStringLiteral("%1 x %2").arg(page.width()).arg(page.height())));
            }
            r["lines"].push_back(
                Json::parse(R"({"name": "Soap", "qty": 1.0, "price": 2, "total": 2})"));
        }
        // Guards the test itself: if a layout change moved all heights away from 323, the width
        // checks above would pass without meeting the case they are for. The sweep would then need
        // other contents.
        const bool nearEnvelope =
            std::any_of(heights.begin(), heights.end(), [](int h) { return h >= 320 && h <= 326; });
        QVERIFY2(nearEnvelope, "no receipt of the sweep was 320 to 326 pt high");
    }

    void pdfReadBackByPoppler() {
        const PdfReading pdf = readBack(support::run(ReceiptFile::pdf(record())));
        // Each entry must occur somewhere in the flattened text; their order is not checked. Whole
        // quantities lose their decimals (2.0 gives 2, 1.5 stays), and a label and its amount read
        // as one run because line breaks have become blanks.
        const QStringList expected{"Mama Shop",
                                   "12 Ring Road, Accra",
                                   "Tel: 0244000000",
                                   "TIN / VAT: C0001",
                                   "RECEIPT INV-77",
                                   "5 Mar 2026, 14:05",
                                   "Customer Ama",
                                   "Served by Kofi",
                                   "Bread",
                                   "2 x GHS 5.00",
                                   "GHS 10.00",
                                   "1.5 x GHS 5.00",
                                   "GHS 7.50",
                                   "1 x GHS 1,200.00",
                                   "IMEI/Serial: 111, 222",
                                   "Tax GHS 20.00",
                                   "Discount -GHS 3.00",
                                   "TOTAL GHS 1,234.50",
                                   "Cash GHS 1,000.00",
                                   "MoMo GHS 250.00",
                                   "Change GHS 3.00",
                                   "Balance owed GHS 12.50",
                                   "Akwaaba, come again",
                                   "Goods sold are not returnable",
                                   "shop.example · WhatsApp 0244 · IG @mamas · FB mamaspage",
                                   "Powered by corvane.app"};
        for (const QString& e : expected)
            QVERIFY2(pdf.text.contains(e), qPrintable(e + "\n---\n" + pdf.text));
        // The table name is empty, the invoice number takes the place of the reference, and the
        // branding's own message replaces the default one. The offline flag and the customer's
        // phone are in the record but must not be printed.
        for (const char* absent :
             {"Table", "REF", "saved offline", "0244111111", "Thank you for shopping"})
            QVERIFY2(!pdf.text.contains(QLatin1String(absent)), absent);
        const QSizeF page = pageSize(pdf.info);
        QVERIFY2(std::abs(page.width() - 226.77) < 0.5, qPrintable(pdf.info));
        QVERIFY(page.height() > 300);
        // The line end after the 1 keeps a count such as 12 from matching.
        QVERIFY2(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")).match(pdf.info).hasMatch(),
                 qPrintable(pdf.info));
        // The blank after DejaVuSans matters: without it the bold face alone would satisfy the
        // check for the regular one.
        QVERIFY2(pdf.info.contains(QLatin1String("DejaVuSans-Bold")) &&
                     pdf.info.contains(QLatin1String("DejaVuSans ")),
                 qPrintable(pdf.info));
    }

    // Without branding: the default colour, no logo, the default message, no terms or links.
    void defaultsWithoutBranding() {
        receipts_test::LogoServer server;
        Till::useBoot(bootWith(Json()));
        Json r = record();
        r.erase("invoice");
        r.erase("ref");
        r.erase("served_by");
        r["table"] = "T4";
        const PdfReading pdf = readBack(support::run(ReceiptFile::pdf(r)));
        // With neither invoice nor reference nothing follows the word RECEIPT, so in the flattened
        // text the date comes right after it.
        QVERIFY(pdf.text.contains(QLatin1String("RECEIPT 5 Mar")));
        QVERIFY(!pdf.text.contains(QLatin1String("RECEIPT REF")));
        QVERIFY(pdf.text.contains(QLatin1String("Table T4")));
        QVERIFY(pdf.text.contains(QLatin1String("Thank you for shopping with us!")));
        QVERIFY(!pdf.text.contains(QLatin1String("·")));
        QVERIFY(!pdf.text.contains(QLatin1String("TIN")));
        QCOMPARE(pdf.images, 0);
        QCOMPARE(server.total(), 0);
    }

    void receiptBand_data() {
        QTest::addColumn<QString>("invoice");  // "-" for none
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QString>("band");
        // The invoice number wins when both are given.
        QTest::newRow("invoice") << "INV-77"
                                 << "A1B2C3D4"
                                 << "RECEIPT INV-77";
        QTest::newRow("slashes shown unchanged") << "INV/7/77"
                                                 << "-"
                                                 << "RECEIPT INV/7/77";
        QTest::newRow("reference") << "-"
                                   << "A1B2C3D4"
                                   << "RECEIPT REF A1B2C3D4";
    }
    void receiptBand() {
        QFETCH(QString, invoice);
        QFETCH(QString, ref);
        QFETCH(QString, band);
        // Both keys are removed first and put back only where the row has a value, so the record's
        // own INV-77 cannot get into a row that expects the reference.
        Json r = record();
        r.erase("invoice");
        r.erase("ref");
        if (invoice != QLatin1String("-"))
            r["invoice"] = invoice.toStdString();
        if (ref != QLatin1String("-"))
            r["ref"] = ref.toStdString();
        const PdfReading pdf =
            readBack(ReceiptFile::render(r, Json::object(), std::nullopt, QStringLiteral("GHS")));
        QVERIFY2(pdf.text.contains(band), qPrintable(pdf.text));
    }

    void baseName_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("name");
        QTest::newRow("invoice") << R"({"invoice": "INV-77"})"
                                 << "receipt-INV-77";
        QTest::newRow("slashes") << R"({"invoice": "INV/7/77"})"
                                 << "receipt-INV_7_77";
        const std::string unsafe = "..\\a:b*c?d\"e<f>g|h\x01";
        QTest::newRow("windows-unsafe")
            << QString::fromStdString(Json({{"invoice", unsafe}}).dump())
            << "receipt-.._a_b_c_d_e_f_g_h_";
        QTest::newRow("number invoice") << R"({"invoice": 77})"
                                        << "receipt-77";
        // The reference is not used for the name. Without an invoice, or with a null one, the name
        // takes the current time in milliseconds, which the test fixes through Clock.
        QTest::newRow("no invoice: epoch ms") << R"({"ref": "A1B2C3D4"})"
                                              << "receipt-1772719500123";
        QTest::newRow("null invoice") << R"({"invoice": null})"
                                      << "receipt-1772719500123";
    }
    void baseName() {
        QFETCH(QString, json);
        QFETCH(QString, name);
        Clock::setFixed(QDateTime::fromMSecsSinceEpoch(1772719500123));
        QCOMPARE(ReceiptFile::baseName(Json::parse(json.toStdString())), name);
    }

    void quantityText_data() {
        QTest::addColumn<double>("qty");
        QTest::addColumn<QString>("text");
        QTest::newRow("2.0") << 2.0 << "2";
        QTest::newRow("1.5") << 1.5 << "1.5";
        QTest::newRow("0.25") << 0.25 << "0.25";
        QTest::newRow("0.1") << 0.1 << "0.1";
        // The text has just the digits needed to read back as the same double: 16 for a third, but
        // a single one after the point for 0.1.
        QTest::newRow("1/3") << 1.0 / 3 << "0.3333333333333333";
        QTest::newRow("0") << 0.0 << "0";
    }
    void quantityText() {
        QFETCH(double, qty);
        QFETCH(QString, text);
        QCOMPARE(ReceiptFile::quantityText(qty), text);
    }

    // The rows pin these rules down: # signs are removed wherever they stand, three digits are
    // doubled, and with six to nine digits the first six give the colour. Nothing, two or four
    // digits, and text that is not hex fall back to the default #fe7f13.
    void hex_data() {
        QTest::addColumn<QString>("text");  // "<none>" for nothing
        QTest::addColumn<QString>("rgb");
        QTest::addColumn<int>("alpha");
        QTest::newRow("none") << "<none>"
                              << "#fe7f13" << 255;
        QTest::newRow("three digits") << "#abc"
                                      << "#aabbcc" << 255;
        QTest::newRow("six") << "1E88E5"
                             << "#1e88e5" << 255;
        // The last two of eight digits are the opacity, so 80 gives 128 of 255; with seven or nine
        // digits the extra ones are ignored. Qt's own eight-digit names put the opacity first
        // instead.
        QTest::newRow("eight: opacity") << "1E88E580"
                                        << "#1e88e5" << 0x80;
        QTest::newRow("seven: opaque") << "#1E88E58"
                                       << "#1e88e5" << 255;
        QTest::newRow("nine: opaque") << "1E88E5801"
                                      << "#1e88e5" << 255;
        QTest::newRow("hashes removed") << "##1E#88E5"
                                        << "#1e88e5" << 255;
        QTest::newRow("two digits") << "12"
                                    << "#fe7f13" << 255;
        QTest::newRow("empty") << ""
                               << "#fe7f13" << 255;
        QTest::newRow("not hex") << "zzzzzz"
                                 << "#fe7f13" << 255;
        QTest::newRow("four digits") << "abcd"
                                     << "#fe7f13" << 255;
    }
    void hex() {
        QFETCH(QString, text);
        QFETCH(QString, rgb);
        QFETCH(int, alpha);
        const QColor c = ReceiptFileTestAccess::hex(
            text == QLatin1String("<none>") ? std::nullopt : std::optional<QString>(text));
        // name() leaves the opacity out, so it is compared separately.
        QCOMPARE(c.name(), rgb);
        QCOMPARE(c.alpha(), alpha);
    }

    void malformedInputsRaise_data() {
        QTest::addColumn<QString>("boot");
        QTest::addColumn<QString>("change");  // a JSON patch of the record's top level
        QTest::newRow("branding not a map") << R"({"branding": "x"})"
                                            << "{}";
        QTest::newRow("colour not text") << R"({"branding": {"receipt_color": 5}})"
                                         << "{}";
        QTest::newRow("logo address not text") << R"({"branding": {"logo_url": 5}})"
                                               << "{}";
        QTest::newRow("total not a number") << "{}"
                                            << R"({"total": "12"})";
        // In a merge patch a null deletes the key, so this row leaves the record without lines.
        QTest::newRow("lines missing") << "{}"
                                       << R"({"lines": null})";
    }
    void malformedInputsRaise() {
        QFETCH(QString, boot);
        QFETCH(QString, change);
        Till::useBoot(Json::parse(boot.toStdString()));
        Json r = record();
        r.merge_patch(Json::parse(change.toStdString()));
        // Only std::runtime_error and types derived from it are accepted; another exception type
        // fails the test. The error also has to come out through support::run().
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, support::run(ReceiptFile::pdf(r)));
    }

    void filesWritesPdfAndJpeg() {
        corvane::Messenger messenger;
        Session::I().setPlatform(&messenger);
        support::FakeChannel printing(messenger, QString::fromLatin1(channels::kPrinting));
        printing.on("rasterPdf", rasterise);
        Json r = record();
        // The files land in the shared temporary folder, so a random name keeps runs apart. The T/
        // in front takes the slash replacement through a real write: the name becomes receipt-T_
        // and the identifier, which mid(2) takes from behind the T/.
        const QString invoice =
            QStringLiteral("T/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        r["invoice"] = invoice.toStdString();
        const ReceiptFile::Files files = support::run(ReceiptFile::files(r));
        const QString base = QDir::tempPath() + QStringLiteral("/receipt-T_") + invoice.mid(2);
        QCOMPARE(files.pdf, base + QStringLiteral(".pdf"));
        QCOMPARE(files.jpg, base + QStringLiteral(".jpg"));
        QCOMPARE(files.imageError, QString());

        QFile pdfFile(files.pdf), jpgFile(files.jpg);
        QVERIFY(pdfFile.open(QIODevice::ReadOnly));
        const QByteArray pdf = pdfFile.readAll();
        QVERIFY(pdf.startsWith("%PDF"));
        QVERIFY(jpgFile.open(QIODevice::ReadOnly));
        const QByteArray jpg = jpgFile.readAll();
        QVERIFY(jpg.startsWith("\xff\xd8"));
        const QSizeF page = pageSize(readBack(pdf).info);
        const QImage picture = QImage::fromData(jpg, "JPEG");
        // The expected size is worked out from the page size that pdfinfo reports, at 200 dpi, so
        // the step from PNG to JPEG must not scale the picture.
        QCOMPARE(picture.size(),
                 QSize(qRound(page.width() * 200 / 72), qRound(page.height() * 200 / 72)));

        // One call must ask for the first page only, counted from 0. The fake renders every page
        // whatever it is asked for, so the request itself is checked here.
        QCOMPARE(printing.count("rasterPdf"), 1);
        const Json& args = printing.calls().front().args;
        QCOMPARE(args["dpi"].get<double>(), 200.0);
        QCOMPARE(QString::fromStdString(args["pages"].dump()), QStringLiteral("[0]"));
        QFile::remove(files.pdf);
        QFile::remove(files.jpg);
    }

    // When no picture can be made, the PDF is written and can still be shared.
    void imageFailureLeavesThePdf_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("plug-in error") << "error";
        QTest::newRow("no page") << "[]";
        QTest::newRow("not a PNG") << R"([{"width": 1, "height": 1, "png": "aGVsbG8="}])";
    }
    void imageFailureLeavesThePdf() {
        QFETCH(QString, answer);
        corvane::Messenger messenger;
        Session::I().setPlatform(&messenger);
        support::FakeChannel printing(messenger, QString::fromLatin1(channels::kPrinting));
        // The error row makes the channel call fail; the other two answer, but with nothing that
        // can be used as a picture. All three must end the same way.
        printing.on("rasterPdf", [&](const Json&) -> Json {
            if (answer == QLatin1String("error"))
                throw support::ChannelFailure("no_pdf", "Qt PDF is missing");
            return Json::parse(answer.toStdString());
        });
        Json r = record();
        r["invoice"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        // An older picture is put where this receipt's JPEG would go. It must be deleted when no
        // new one can be made, or it could be shared as the picture of the present receipt.
        const QString stale =
            QDir::tempPath() + "/receipt-" + QString::fromStdString(r["invoice"]) + ".jpg";
        QFile old(stale);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older picture");
        old.close();
        const ReceiptFile::Files files = support::run(ReceiptFile::files(r));
        QVERIFY(QFile::exists(files.pdf));
        QCOMPARE(files.jpg, QString());
        QVERIFY(!files.imageError.isEmpty());
        QVERIFY(!QFile::exists(stale));
        QFile::remove(files.pdf);
    }

    void logoInThePdf() {
        receipts_test::LogoServer server;
        Json b = branding();
        b["logo_url"] = server.url("/wide.png").toStdString();
        Till::useBoot(bootWith(b));
        QCOMPARE(readBack(support::run(ReceiptFile::pdf(record()))).images, 1);
        // The same address again: the bytes kept in memory, no request.
        QCOMPARE(readBack(support::run(ReceiptFile::pdf(record()))).images, 1);
        QCOMPARE(server.hits("/wide.png"), 1);

        // The address stays set: the switch alone hides the logo, and no request is made either,
        // so the total stays at 1.
        b["receipt_show_logo"] = false;
        Till::useBoot(bootWith(b));
        QCOMPARE(readBack(support::run(ReceiptFile::pdf(record()))).images, 0);
        QCOMPARE(server.total(), 1);
    }

    // A failing address gives no logo and never the bytes kept for an earlier address; bytes
    // that are no picture are not kept, so later receipts still work.
    void failingLogoAddresses_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("404") << "/missing";
        QTest::newRow("no picture") << "/text";
        QTest::newRow("hangs past the limit") << "/hang";
    }
    void failingLogoAddresses() {
        QFETCH(QString, path);
        receipts_test::LogoServer server;
        Json b = branding();
        // A good logo is loaded first, so that there are kept bytes which a failing address could
        // wrongly show.
        b["logo_url"] = server.url("/logo.png").toStdString();
        Till::useBoot(bootWith(b));
        QCOMPARE(readBack(support::run(ReceiptFile::pdf(record()))).images, 1);

        b["logo_url"] = server.url(path.toLatin1().constData()).toStdString();
        Till::useBoot(bootWith(b));
        // Two receipts make two requests: a failure is not remembered, and each receipt asks
        // again. /hang is counted before it blocks, so its requests show up although they time
        // out.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(readBack(support::run(ReceiptFile::pdf(record()))).images, 0);
        QCOMPARE(server.hits(path.toStdString()), 2);
    }
};

// A GUI application is needed here, since the tests draw text with QPainter and load fonts.
QTEST_MAIN(TestReceiptFile)
#include "test_receipt_file.moc"
