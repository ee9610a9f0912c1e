// The printing plug-in rasterising a real two-page PDF through the app's PdfRaster wrapper, and
// the receipt picture the app makes through it.
#include "core/channels.h"
#include "core/receipts/receipt_file.h"
#include "plugin_host.h"
#include "support/async.h"

#include <corvane/plugins/printing.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QSet>
#include <QTest>

#include <cmath>

using plugintest::PluginHost;

namespace {

// Page size in whole points, as the receipt writer makes them: 80 mm wide.
constexpr int kPageWidthPt = 227;
constexpr int kPageHeightPt = 340;

// Page 1 has a black band across its top quarter, page 2 across its bottom quarter; the rest
// is unpainted (transparent in the PDF).
QByteArray twoPagePdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(kPageWidthPt, kPageHeightPt), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    const int band = kPageHeightPt / 4;
    painter.fillRect(QRect(0, 0, kPageWidthPt, band), Qt::black);
    writer.newPage();
    painter.fillRect(QRect(0, kPageHeightPt - band, kPageWidthPt, band), Qt::black);
    painter.end();
    return bytes;
}

// Whether a library whose file name holds name is mapped into this process.
bool mapped(const char* name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

int pixels(int points, double dpi) {
    return int(std::lround(points * dpi / 72.0));
}

bool dark(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 64;
}
bool white(const QImage& image, int x, int y) {
    return image.pixel(x, y) == qRgb(255, 255, 255);
}

// The picture as it was made before the plug-in wrote palette PNGs: the page rendered and laid
// on white, through Qt's own PNG writer and reader, then JPEG.
QImage pictureMadeTheOldWay(QByteArray pdf, QImage* page) {
    QBuffer in(&pdf);
    in.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&in);
    const QSizeF pt = doc.pagePointSize(0);
    const QImage rendered =
        doc.render(0, QSize(pixels(qRound(pt.width()), ReceiptFile::kRasterDpi),
                            pixels(qRound(pt.height()), ReceiptFile::kRasterDpi)));
    *page = QImage(rendered.size(), QImage::Format_RGB32);
    page->fill(Qt::white);
    QPainter(page).drawImage(0, 0, rendered);
    QByteArray png, jpg;
    QBuffer pngOut(&png), jpgOut(&jpg);
    pngOut.open(QIODevice::WriteOnly);
    page->save(&pngOut, "PNG");
    jpgOut.open(QIODevice::WriteOnly);
    QImage::fromData(png, "PNG").save(&jpgOut, "JPEG", ReceiptFile::kJpegQuality);
    return QImage::fromData(jpg, "JPEG").convertToFormat(QImage::Format_RGB32);
}

// A receipt with every colour the layout uses: the navy header, the brand band, red for what
// is owed and the orange of the footer, over a few dozen lines.
corvane::Json colourfulReceipt() {
    corvane::Json r = corvane::Json::parse(R"({"shop": "Mama Shop", "phone": "0244000000",
        "date": "5 Mar 2026, 14:05", "tax": 12.4, "discount": 2, "total": 612.35,
        "payments": [{"name": "Cash", "amount": 600}], "due": 12.35, "customer": "Ama",
        "cashier": "Kofi", "invoice": "INV-2026-000123"})");
    corvane::Json lines = corvane::Json::array();
    for (int i = 0; i < 24; ++i)
        lines.push_back(corvane::Json({{"name", "Product " + std::to_string(i + 1)},
                                       {"qty", 1.0 + (i % 3) * 0.5},
                                       {"price", 12.5 + i},
                                       {"total", (12.5 + i) * (1.0 + (i % 3) * 0.5)}}));
    r["lines"] = lines;
    return r;
}

int distinctColours(const QImage& image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            seen.insert(row[x]);
    }
    return int(seen.size());
}

}  // namespace

class TestPluginPrinting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        m_host = std::make_unique<PluginHost>(std::vector<plugintest::Plugin>{
            {CORVANE_PRINTING_PLUGIN_NAME, CorvanePrintingPluginRegisterWithRegistrar}});
        QVERIFY(m_host->messenger());
        m_pdf = twoPagePdf();
    }
    void cleanupTestCase() { m_host.reset(); }

    // Qt PDF and the PNG encoder cost the program nothing until the first page is asked for:
    // the library that holds them is loaded by that call (the first test of this run).
    void theRasteriserIsLoadedAtTheFirstCall() {
        QVERIFY(!mapped("corvane_printing_methods"));
        channels::PdfRaster raster(m_host->messenger());
        const QList<channels::RasterPage> pages = support::run(raster.raster(m_pdf, 72.0));
        QCOMPARE(pages.size(), 2);
        QVERIFY(mapped("corvane_printing_methods"));
    }

    void everyPageBecomesAPngOfItsSizeAtTheResolution_data() {
        QTest::addColumn<double>("dpi");
        QTest::newRow("receipt image") << 200.0;
        QTest::newRow("screen") << 96.0;
    }
    void everyPageBecomesAPngOfItsSizeAtTheResolution() {
        QFETCH(double, dpi);
        channels::PdfRaster raster(m_host->messenger());
        const QList<channels::RasterPage> pages = support::run(raster.raster(m_pdf, dpi));
        QCOMPARE(pages.size(), 2);
        const int w = pixels(kPageWidthPt, dpi), h = pixels(kPageHeightPt, dpi);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(pages[i].width, w);
            QCOMPARE(pages[i].height, h);
            QVERIFY(pages[i].png.startsWith("\x89PNG"));
            const QImage image = QImage::fromData(pages[i].png, "PNG");
            QCOMPARE(image.size(), QSize(w, h));
            QVERIFY(!image.hasAlphaChannel());
        }
        const QImage first = QImage::fromData(pages[0].png, "PNG");
        const QImage second = QImage::fromData(pages[1].png, "PNG");
        QVERIFY(dark(first, w / 2, h / 8));
        QVERIFY(white(first, w / 2, h * 7 / 8));  // unpainted paper comes out white
        QVERIFY(white(second, w / 2, h / 8));
        QVERIFY(dark(second, w / 2, h * 7 / 8));
    }

    void onlyTheNamedPagesInTheirOrder() {
        channels::PdfRaster raster(m_host->messenger());
        const QList<channels::RasterPage> pages = support::run(raster.raster(m_pdf, 200.0, {1, 0}));
        QCOMPARE(pages.size(), 2);
        const QImage first = QImage::fromData(pages[0].png, "PNG");
        QVERIFY(dark(first, first.width() / 2, first.height() * 7 / 8));  // page 2 first
    }

    void aPageTheDocumentDoesNotHaveIsAnError() {
        channels::PdfRaster raster(m_host->messenger());
        try {
            support::run(raster.raster(m_pdf, 200.0, {2}));
            QFAIL("no error");
        } catch (const channels::ChannelError& e) {
            QCOMPARE(e.code(), std::string("bad_page"));
        }
    }

    void aTruncatedPdfIsAnError() {
        channels::PdfRaster raster(m_host->messenger());
        try {
            support::run(raster.raster(m_pdf.left(m_pdf.size() / 3), 200.0));
            QFAIL("no error");
        } catch (const channels::ChannelError& e) {
            QCOMPARE(e.code(), std::string("bad_pdf"));
        }
    }

    // The picture now comes through a palette PNG, which cannot hold every colour of a page
    // with anti-aliased text on coloured bands; it must still look as it did.
    void theReceiptPictureLooksAsBefore() {
        const corvane::Json branding = {{"address", "12 Ring Road, Accra"},
                                        {"receipt_color", "#1E88E5"},
                                        {"receipt_website", "shop.example"},
                                        {"terms", "Goods sold are not returnable"}};
        const QByteArray pdf =
            ReceiptFile::render(colourfulReceipt(), branding, std::nullopt, QStringLiteral("GHS"));
        channels::PdfRaster raster(m_host->messenger());
        const QImage now = QImage::fromData(support::run(ReceiptFile::jpeg(pdf, &raster)), "JPEG")
                               .convertToFormat(QImage::Format_RGB32);
        QImage page;
        const QImage before = pictureMadeTheOldWay(pdf, &page);
        QVERIFY2(distinctColours(page) > 256, "the page should need more than a palette");
        QCOMPARE(now.size(), before.size());

        qint64 total = 0, far = 0;
        for (int y = 0; y < now.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(now.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(before.constScanLine(y));
            for (int x = 0; x < now.width(); ++x) {
                const int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])),
                                        std::abs(qGreen(a[x]) - qGreen(b[x])),
                                        std::abs(qBlue(a[x]) - qBlue(b[x]))});
                total += d;
                if (d > kFarApart)
                    ++far;
            }
        }
        const qint64 count = qint64(now.width()) * now.height();
        const double mean = double(total) / double(count);
        const double farShare = double(far) / double(count);
        QVERIFY2(mean <= kMeanDifference, qPrintable(QString::number(mean)));
        QVERIFY2(farShare <= kFarShare, qPrintable(QString::number(farShare)));
    }

private:
    // How far the new picture may stray from the old: on average a fraction of one step of
    // 255, and only a few pixels in ten thousand by more than kFarApart steps.
    static constexpr double kMeanDifference = 0.5;
    static constexpr int kFarApart = 24;
    static constexpr double kFarShare = 0.0005;

    std::unique_ptr<PluginHost> m_host;
    QByteArray m_pdf;
};

QTEST_MAIN(TestPluginPrinting)
#include "test_plugin_printing.moc"
