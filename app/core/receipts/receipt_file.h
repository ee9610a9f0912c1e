#pragma once
// A receipt record as two files to share: an 80 mm PDF carrying the shop's branding, and a
// JPEG picture of that same page (the PDF rasterised by the printing plug-in).

#include <corvane/messenger.h>

#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QPageLayout>
#include <QString>

#include <chrono>
#include <optional>

namespace channels {
class PdfRaster;
}

class ReceiptFile {
public:
    using Json = corvane::Json;

    ReceiptFile() = delete;

    struct Files {
        QString pdf;
        // Empty when the picture could not be made; imageError then says why. The PDF is
        // written and can be shared all the same.
        QString jpg;
        QString imageError;
    };

    // Writes both files into the temporary folder. Throws when the PDF cannot be made.
    static QCoro::Task<Files> files(Json record);
    // The PDF document of the record, branded from the session's bootstrap data.
    static QCoro::Task<QByteArray> pdf(Json record);

    // The PDF from explicit inputs: what pdf() does once branding, logo and currency are known.
    // Throws std::runtime_error when a font cannot be loaded or the record is malformed.
    static QByteArray render(const Json& record, const Json& branding,
                             const std::optional<QByteArray>& logo, const QString& currencyCode);
    // The picture of the PDF's first page: rasterised at kRasterDpi, JPEG at kJpegQuality.
    static QCoro::Task<QByteArray> jpeg(QByteArray pdf, channels::PdfRaster* raster);

    // "receipt-" and the invoice made safe as a file name, or the epoch milliseconds.
    static QString baseName(const Json& record);
    // Whole numbers without decimals (2), others as the shortest exact decimal (1.5).
    static QString quantityText(double qty);

    // Where assets/fonts lives: by default the assets folder beside the application library,
    // else data/assets beside the program. main may name the engine's folder instead.
    static void setAssetsPath(const QString& path);
    static QString assetsPath();

    // Time limits and output settings; tests may shorten the limits.
    static inline std::chrono::milliseconds kLogoTimeout{6000};
    static constexpr double kRasterDpi = 200;
    static constexpr int kJpegQuality = 90;

private:
    friend class ReceiptPrinter;
    friend struct ReceiptFileTestAccess;

    // The receipt's page: 80 mm wide and exactly heightPoints high, without margins.
    static QPageLayout pageLayout(double heightPoints);
    // The brand colour from its hex text; FE7F13 for anything unreadable.
    static QColor hex(std::optional<QString> text);
    // The logo's bytes (only bytes that decode as an image), or nothing. One address and its
    // bytes are kept for the run.
    static QCoro::Task<std::optional<QByteArray>> logo(std::optional<QString> url);
};
