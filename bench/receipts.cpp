// Receipt outputs: the ESC/POS bytes of a 30-line receipt, and the PDF and JPEG of the same.
#include "core/channels.h"
#include "core/receipts/printer.h"
#include "core/receipts/receipt_file.h"
#include "support/async.h"

#include <corvane/embedder.h>
#include <corvane/engine_app.h>
#include <corvane/plugins/printing.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>

#include <benchmark/benchmark.h>

using corvane::Json;

namespace {

// Builds the same receipt on each call, so the benchmarks here measure equal work. The sums at the
// top are fixed text: 620 paid less the total of 612.35 gives the change of 7.65. They don't
// follow from the lines, so editing the lines leaves them as they are.
Json receipt30() {
    // The curly apostrophe and the long dash in the shop name lie outside ASCII, so the outputs
    // also meet characters of more than one UTF-8 byte.
    Json r = Json::parse(
        R"({"shop": "Mama’s Shop – Osu", "phone": "0244000000", "date": "5 Mar 2026, 14:05",
        "tax": 12.4, "discount": 2, "total": 612.35, "payments": [{"name": "Cash", "amount": 620}],
        "change": 7.65, "due": 0, "customer": "Ama Mensah", "cashier": "Kofi", "offline": false,
        "ref": "3F2A9C1E", "invoice": "INV-2026-000123"})");
    Json lines = Json::array();
    // Quantities cycle through 1, 1.5 and 2, so whole and fractional ones both occur. The second
    // line (i = 1) has quantity 1.5 at price 13.5, total 20.25.
    for (int i = 0; i < 30; ++i)
        lines.push_back(
            Json({{"name", "Product number " + std::to_string(i + 1) + " with a longer name"},
                  {"qty", 1.0 + (i % 3) * 0.5},
                  {"price", 12.5 + i},
                  {"total", (12.5 + i) * (1.0 + (i % 3) * 0.5)}}));
    r["lines"] = lines;
    return r;
}

Json branding() {
    return Json::parse(R"({"address": "12 Ring Road, Accra", "receipt_tax_number": "C0001",
        "receipt_message": "Akwaaba, come again", "terms": "Goods sold are not returnable",
        "receipt_website": "shop.example", "receipt_whatsapp": "0244", "receipt_instagram": "mamas"})");
}

// The JSON is built before the loop, so only the making of the bytes is timed.
void EscPosReceipt30(benchmark::State& state) {
    const Json r = receipt30();
    const Json b = branding();
    for (auto _ : state) {
        QByteArray bytes =
            ReceiptPrinter::receiptBytes(r, b, QStringLiteral("GHS"), true, std::nullopt, true);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(EscPosReceipt30)->Unit(benchmark::kMicrosecond);

void PdfReceipt30(benchmark::State& state) {
    const Json r = receipt30();
    const Json b = branding();
    for (auto _ : state) {
        QByteArray pdf = ReceiptFile::render(r, b, std::nullopt, QStringLiteral("GHS"));
        benchmark::DoNotOptimize(pdf);
    }
}
BENCHMARK(PdfReceipt30)->Unit(benchmark::kMillisecond);

// The PDF, then its picture as the program makes it: the printing plug-in on a real engine
// rasterises the page and answers PNG bytes through its channel, the app decodes them and
// writes the JPEG.
void PdfAndJpegReceipt30(benchmark::State& state) {
    // The paths in props point into this string's own buffer, so it must stay alive and unchanged
    // while props is in use.
    const QString none;
    CorvaneDesktopEngineProperties props{};
    props.assets_path = reinterpret_cast<const CorvaneWideChar*>(none.utf16());
    props.icu_data_path = props.assets_path;
    props.application_library_path = props.assets_path;
    // One engine serves all iterations, which keeps its start out of the time per receipt.
    CorvaneEngineRef engine = CorvaneDesktopEngineCreate(&props);
    CorvanePluginRegistrarRef registrar =
        CorvaneDesktopEngineGetPluginRegistrar(engine, CORVANE_PRINTING_PLUGIN_NAME);
    // The plug-in has to be registered before the first conversion, as it answers the messages
    // that raster sends through this engine's messenger.
    CorvanePrintingPluginRegisterWithRegistrar(registrar);
    channels::PdfRaster raster(corvane::registrarFromRef(registrar)->messenger());

    const Json r = receipt30();
    const Json b = branding();
    for (auto _ : state) {
        QByteArray pdf = ReceiptFile::render(r, b, std::nullopt, QStringLiteral("GHS"));
        // Waits for the finished JPEG, so the whole round trip through the channel counts.
        QByteArray jpg = support::run(ReceiptFile::jpeg(pdf, &raster));
        benchmark::DoNotOptimize(jpg);
        state.counters["jpeg_kB"] = double(jpg.size()) / 1024;
        state.counters["pdf_kB"] = double(pdf.size()) / 1024;
    }
    CorvaneDesktopEngineDestroy(engine);
}
BENCHMARK(PdfAndJpegReceipt30)->Unit(benchmark::kMillisecond);

// The floor under the figure above: the same PDF, rasterisation and JPEG in one process,
// with no PNG and no message in between.
void PdfAndJpegWithoutPngReceipt30(benchmark::State& state) {
    const Json r = receipt30();
    const Json b = branding();
    for (auto _ : state) {
        QByteArray pdf = ReceiptFile::render(r, b, std::nullopt, QStringLiteral("GHS"));
        // Reads pdf in place, without a copy. It is declared before doc, so doc is destroyed
        // first, while its device still exists.
        QBuffer in(&pdf);
        in.open(QIODevice::ReadOnly);
        QPdfDocument doc;
        doc.load(&in);
        // Page sizes are in points, 72 to the inch; at 144 dpi, for instance, a page 200 points
        // wide would become 400 pixels.
        const QSizeF pt = doc.pagePointSize(0);
        const QImage rendered =
            doc.render(0, QSize(qRound(pt.width() * ReceiptFile::kRasterDpi / 72),
                                qRound(pt.height() * ReceiptFile::kRasterDpi / 72)));
        // JPEG has no transparency, so the page is laid on white; otherwise its transparent parts
        // could turn dark.
        QImage page(rendered.size(), QImage::Format_RGB32);
        page.fill(Qt::white);
        // The temporary painter ends with this statement, so the drawing is complete before the
        // save.
        QPainter(&page).drawImage(0, 0, rendered);
        QByteArray jpg;
        QBuffer jpgOut(&jpg);
        jpgOut.open(QIODevice::WriteOnly);
        page.save(&jpgOut, "JPEG", ReceiptFile::kJpegQuality);
        benchmark::DoNotOptimize(jpg);
    }
}
BENCHMARK(PdfAndJpegWithoutPngReceipt30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // With this variable set, the program writes the sample PDF to the path it names, replacing an
    // existing file, and exits without measuring.
    if (qEnvironmentVariableIsSet("RECEIPT_SAMPLE")) {
        QFile f(qEnvironmentVariable("RECEIPT_SAMPLE"));
        f.open(QIODevice::WriteOnly);
        f.write(ReceiptFile::render(receipt30(), branding(), std::nullopt, QStringLiteral("GHS")));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
