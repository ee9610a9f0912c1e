/*
 * Turns the pages of a base64 PDF into PNG pictures. rasterPdf checks the arguments and loads the
 * document from memory, pagesAsked settles which pages are wanted, and pagePng renders and encodes
 * them one at a time. Failures in these helpers are thrown as CallError, which registerMethods
 * answers as an error, so one bad page means that no pages are answered.
 */
#include "page_png.h"

#include <corvane/engine_app.h>
#include <corvane/plugin_export.h>
#include <corvane/plugins/plugin_support.h>

#include <QBuffer>
#include <QImage>
#include <QPdfDocument>

#include <cmath>
#include <map>
#include <string>

// "rasterPdf" {pdf: base64, dpi, pages?: [zero-based numbers]} answers one
// {width, height, png: base64} per page asked for (every page when none are named).

using namespace corvane::plugin;

namespace {

// Limits that keep a bad request from asking for gigabytes of pixels.
constexpr double kMaxDpi = 1200.0;
constexpr qint64 kMaxPagePixels = 60'000'000;

// Keeps the caller's order and any repeated number, so [2, 0, 2] gives three pictures.
QList<int> pagesAsked(const corvane::Json& args, int pageCount) {
    QList<int> pages;
    auto it = args.find("pages");
    if (it == args.end() || it->is_null()) {
        for (int i = 0; i < pageCount; ++i)
            pages << i;
        return pages;
    }
    if (!it->is_array())
        badArgument("Argument pages must be a list.");
    for (const corvane::Json& p : *it) {
        if (!p.is_number_integer())
            badArgument("Page numbers must be whole numbers.");
        const auto n = p.get<long long>();
        // Checked as long long, before the cast to int could cut a huge number down to a valid
        // page.
        if (n < 0 || n >= pageCount)
            throw CallError("bad_page", "The document has no page " + std::to_string(n) + ".");
        pages << static_cast<int>(n);
    }
    // An empty list counts as no list: every page is taken.
    if (pages.isEmpty())
        for (int i = 0; i < pageCount; ++i)
            pages << i;
    return pages;
}

QByteArray pagePng(QPdfDocument& doc, int page, double dpi, QSize* size) {
    const QSizeF points = doc.pagePointSize(page);
    // A point is 1/72 inch: 595 points at 300 dpi give 2479 pixels. The minimum of 1 keeps a tiny
    // page from rounding to an empty picture.
    const QSize pixels(std::max(1, int(std::lround(points.width() * dpi / 72.0))),
                       std::max(1, int(std::lround(points.height() * dpi / 72.0))));
    // Widened before multiplying, as the product of two large sides can overflow an int.
    if (qint64(pixels.width()) * pixels.height() > kMaxPagePixels)
        throw CallError("too_large", "The page is too large at this resolution.");
    QImage rendered = doc.render(page, pixels);
    if (rendered.isNull())
        throw CallError("render_failed", "The page could not be rendered.");
    *size = rendered.size();
    // Moved so that the encoder can work in the picture's own memory; the size has to be read
    // before this.
    return printing::pagePng(std::move(rendered));
}

void rasterPdf(const corvane::Json& args, Result result) {
    QByteArray pdf = requireBase64(args, "pdf");
    const double dpi = requireNumber(args, "dpi");
    // Written as a negation so that NaN is refused too.
    if (!(dpi > 0.0 && dpi <= kMaxDpi))
        badArgument("Argument dpi is out of range.");
    if (auto it = args.find("pages"); it != args.end() && !it->is_null() && !it->is_array())
        badArgument("Argument pages must be a list.");

    // The buffer reads pdf in place, so both are declared before doc and outlive it.
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    // A document in memory loads at once, so its status is final here.
    if (doc.status() != QPdfDocument::Status::Ready || doc.pageCount() <= 0) {
        result->error("bad_pdf", "The document is not a readable PDF.");
        return;
    }
    corvane::Json pages = corvane::Json::array();
    for (int page : pagesAsked(args, doc.pageCount())) {
        QSize size;
        const QByteArray png = pagePng(doc, page, dpi, &size);
        corvane::Json entry = corvane::Json::object();
        entry["width"] = size.width();
        entry["height"] = size.height();
        entry["png"] = png.toBase64().toStdString();
        pages.push_back(std::move(entry));
    }
    doc.close();
    result->success(pages);
}

}  // namespace

// The plug-in loads this library at the first call of its channel (see printing.cpp).
extern "C" CORVANE_PLUGIN_EXPORT void CorvanePrintingMethodsOpen(
    QObject*, std::map<std::string, Handler>* methods) {
    (*methods)["rasterPdf"] = rasterPdf;
}
