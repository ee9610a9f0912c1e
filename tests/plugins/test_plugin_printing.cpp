// The printing plug-in rasterising a real two-page PDF through the app's PdfRaster wrapper.
#include "core/channels.h"
#include "plugin_host.h"
#include "support/async.h"

#include <corvane/plugins/printing.h>

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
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

int pixels(int points, double dpi) {
    return int(std::lround(points * dpi / 72.0));
}

bool dark(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 64;
}
bool white(const QImage& image, int x, int y) {
    return image.pixel(x, y) == qRgb(255, 255, 255);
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

private:
    std::unique_ptr<PluginHost> m_host;
    QByteArray m_pdf;
};

QTEST_MAIN(TestPluginPrinting)
#include "test_plugin_printing.moc"
