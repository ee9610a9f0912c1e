/*
 * Turns a receipt record into a one-page PDF and a JPEG picture of it, both written to the
 * temporary folder. Control runs from files to pdf, which gathers the branding, currency and logo,
 * then to render, which lays the page out twice: once to learn its height, once to paint. The
 * finished PDF goes through the platform's rasteriser to become the JPEG. The font family, the
 * last good logo and the assets path are kept for the whole run, so an assets path has to be set
 * before the first render loads the fonts.
 */
#include "core/receipts/receipt_file.h"
#include "core/receipts/receipt_fields.h"

#include "core/channels.h"
#include "core/clock.h"
#include "core/money.h"
#include "core/receipts/vendor.h"
#include "core/session/session.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace {

using Json = corvane::Json;
using receipt_fields::amountAt;
using receipt_fields::listAt;
using receipt_fields::textAt;
using receipt_fields::textOf;

// Handed out by reference, so the setter assigns through it; an empty path means no override.
QString& assetsOverride() {
    static QString path;
    return path;
}

// ---- Reading the record and the branding ----

bool isSet(const Json& map, const char* key) {
    // Absent, null and empty text all count as not set, while a number 0 or a false counts as set,
    // because textAt gives its text form.
    return !textAt(map, key).isEmpty();
}

// ---- Fonts ----

QString loadFont(const QString& file) {
    const QString path = ReceiptFile::assetsPath() + QStringLiteral("/fonts/") + file;
    const int id = QFontDatabase::addApplicationFont(path);
    // Qt answers -1 when the file is missing or is no usable font. Throwing here stops the receipt
    // instead of letting it come out in some substitute face.
    if (id < 0)
        throw std::runtime_error("the font " + path.toStdString() + " could not be loaded");
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        throw std::runtime_error("the font " + path.toStdString() + " has no family");
    return families.first();
}

// Both faces are registered once for the run; they belong to one family, and bold text picks
// the bold face by weight.
QString fontFamily() {
    static QString family;
    if (family.isEmpty()) {
        const QString regular = loadFont(QStringLiteral("DejaVuSans.ttf"));
        loadFont(QStringLiteral("DejaVuSans-Bold.ttf"));
        // Stored only after both faces have loaded, so a failure leaves the family empty and the
        // next receipt tries again.
        family = regular;
    }
    return family;
}

// ---- A small layout in points over a PDF page ----

struct Pen {
    double size = 9;
    bool bold = false;
    QColor color = QColor(0, 0, 0);
};

const QColor kGrey189(189, 189, 189);
const QColor kGrey117(117, 117, 117);
const QColor kGrey97(97, 97, 97);
const QColor kRed(244, 67, 54);
const QColor kNavy(0x0F, 0x17, 0x2A);
const QColor kFooterBackground(0xF8, 0xFA, 0xFC);
const QColor kFooterOrange(0xFE, 0x7F, 0x13);
constexpr int kResolution = 720;  // device units per inch; 10 per point
// Layout code works in points and Canvas multiplies by this at the last moment. It has to match
// the resolution render gives the writer, or text and boxes would disagree in scale.
constexpr double kUnitsPerPoint = kResolution / 72.0;
// 80 mm in points, about 226.77.
constexpr double kPageWidthPoints = 80 / 25.4 * 72;
constexpr double kGap = 6;  // between two texts of one row

// Measures when no painter is given, paints otherwise; the same code does both, so the page
// is exactly as high as what is drawn on it.
class Canvas {
public:
    // The device is needed even without a painter: font metrics depend on its resolution, and both
    // passes must wrap text at the same places.
    Canvas(QPaintDevice* device, QPainter* painter, QString family)
        : m_device(device), m_painter(painter), m_family(std::move(family)) {}

    bool painting() const { return m_painter != nullptr; }

    QFont font(const Pen& pen) const {
        QFont f(m_family);
        f.setPointSizeF(pen.size);
        f.setBold(pen.bold);
        f.setKerning(true);
        return f;
    }

    double width(const QString& text, const Pen& pen) const {
        return QFontMetricsF(font(pen), m_device).horizontalAdvance(text) / kUnitsPerPoint;
    }

    // Draws text wrapped into the width; answers the height it takes.
    double text(double x, double y, double w, const QString& text, const Pen& pen,
                Qt::Alignment align = Qt::AlignLeft) const {
        const QFont f = font(pen);
        const QFontMetricsF fm(f, m_device);
        const int flags = int(align) | Qt::AlignTop | Qt::TextWordWrap;
        // The box is made far taller than any receipt text so that only the width limits the
        // wrapping; the height really used comes from the bounding rectangle.
        const QRectF box(x * kUnitsPerPoint, y * kUnitsPerPoint, w * kUnitsPerPoint, 1e7);
        // Empty text is measured as one space, so a missing value still takes a line's height,
        // though nothing is drawn for it.
        const QRectF used =
            fm.boundingRect(box, flags, text.isEmpty() ? QStringLiteral(" ") : text);
        if (m_painter && !text.isEmpty()) {
            m_painter->setFont(f);
            m_painter->setPen(pen.color);
            m_painter->drawText(box, flags, text);
        }
        return used.height() / kUnitsPerPoint;
    }

    void fill(double x, double y, double w, double h, const QColor& color) const {
        if (m_painter)
            m_painter->fillRect(QRectF(x * kUnitsPerPoint, y * kUnitsPerPoint, w * kUnitsPerPoint,
                                       h * kUnitsPerPoint),
                                color);
    }

    void line(double x, double y, double w, double thickness, const QColor& color) const {
        // y is the middle of the stroke, not its top edge.
        fill(x, y - thickness / 2, w, thickness, color);
    }

    void image(double x, double y, double w, double h, const QImage& img) const {
        if (m_painter)
            m_painter->drawImage(QRectF(x * kUnitsPerPoint, y * kUnitsPerPoint, w * kUnitsPerPoint,
                                        h * kUnitsPerPoint),
                                 img);
    }

    // Two texts pushed to both ends of the width; the right one keeps its natural width up to
    // part of the line and the left one wraps in what is left.
    double pair(double x, double y, double w, const QString& left, const Pen& leftPen,
                const QString& right, const Pen& rightPen) const {
        // The extra half point keeps rounding from wrapping a text that just fits. In the 206.77
        // point body a right text 40 wide gets 40.5 and leaves 160.27 for the left one; a right
        // text wider than 60 per cent, about 124, wraps within that share.
        const double rightWidth = std::min(width(right, rightPen) + 0.5, w * 0.6);
        const double leftWidth = std::max(1.0, w - rightWidth - kGap);
        const double hl = text(x, y, leftWidth, left, leftPen);
        const double hr = text(x + w - rightWidth, y, rightWidth, right, rightPen, Qt::AlignRight);
        return std::max(hl, hr);
    }

private:
    // Neither pointer is owned; both objects must outlive the canvas. A null painter is what makes
    // it a measuring canvas.
    QPaintDevice* m_device;
    QPainter* m_painter;
    QString m_family;
};

// A band is drawn twice when painting: once measuring (for its background), once for real.
using Band = std::function<double(const Canvas&, double y)>;

double band(const Canvas& canvas, const Canvas& measure, double y, double w,
            const std::optional<QColor>& background, const Band& content) {
    // The background has to lie under the content, yet its height is known only once the content
    // is laid out, hence this measuring call first. Content may therefore run twice for one band:
    // it must answer the same height for the same y and change nothing outside itself.
    const double h = content(measure, y);
    if (background)
        canvas.fill(0, y, w, h, *background);
    if (canvas.painting())
        content(canvas, y);
    return h;
}

struct Inputs {
    // The record and branding are references, so an Inputs must not outlive the JSON it was built
    // from.
    const Json& record;
    const Json& branding;
    QImage logo;
    QColor brand;
    QString currencyCode;
};

QString socialLine(const Json& branding) {
    QStringList parts;
    // Added without a check, since empty parts are dropped before joining and so leave no stray
    // separator.
    parts << textAt(branding, "receipt_website");
    if (isSet(branding, "receipt_whatsapp"))
        parts << QStringLiteral("WhatsApp ") + textAt(branding, "receipt_whatsapp");
    // Any @ in the stored name is removed before one is put in front, so "@shop" and "shop" both
    // print as "IG @shop".
    if (isSet(branding, "receipt_instagram"))
        parts << QStringLiteral("IG @") +
                     textAt(branding, "receipt_instagram").remove(QLatin1Char('@'));
    if (isSet(branding, "receipt_facebook"))
        parts << QStringLiteral("FB ") + textAt(branding, "receipt_facebook");
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

// Lays out the whole page at y = 0; answers its height in points.
double layoutPage(const Canvas& canvas, const Canvas& measure, const Inputs& in, double W) {
    // Each band starts where the one before ended, and its callback answers a height, not a
    // position. Thus y ends as the page height in both passes.
    const Json& r = in.record;
    const Json& b = in.branding;
    // The currency code serves as the symbol, with a space to part it from the amount.
    const QString symbol = in.currencyCode + QLatin1Char(' ');
    auto m = [&](double amount) { return money(amount, symbol); };
    const QColor white(255, 255, 255);
    double y = 0;

    // Header band.
    y += band(canvas, measure, y, W, kNavy, [&](const Canvas& c, double top) {
        const double pad = 12, x = pad, w = W - 2 * pad;
        double at = top + pad;
        if (!in.logo.isNull()) {
            const double boxH = 36, inner = 3;
            // The logo fits, in proportion, inside a white box 36 high with 3 points of margin. A
            // 200 x 100 picture becomes 60 x 30 in a box 66 wide. A very wide picture is limited
            // by the width instead and is centred in the height left over.
            const QSizeF fitted =
                QSizeF(in.logo.size())
                    .scaled(QSizeF(w - 2 * inner, boxH - 2 * inner), Qt::KeepAspectRatio);
            const double boxW = fitted.width() + 2 * inner;
            const double bx = x + (w - boxW) / 2;
            c.fill(bx, at, boxW, boxH, white);
            c.image(bx + inner, at + inner + (boxH - 2 * inner - fitted.height()) / 2,
                    fitted.width(), fitted.height(), in.logo);
            at += boxH + 6;
        }
        at += c.text(x, at, w, textAt(r, "shop"), Pen{13, true, white}, Qt::AlignHCenter);
        if (isSet(b, "address"))
            at += c.text(x, at, w, textAt(b, "address"), Pen{8, false, kGrey189}, Qt::AlignHCenter);
        if (isSet(r, "phone"))
            at += c.text(x, at, w, QStringLiteral("Tel: ") + textAt(r, "phone"),
                         Pen{8, false, kGrey189}, Qt::AlignHCenter);
        if (isSet(b, "receipt_tax_number"))
            at += c.text(x, at, w, QStringLiteral("TIN / VAT: ") + textAt(b, "receipt_tax_number"),
                         Pen{8, false, kGrey189}, Qt::AlignHCenter);
        return at + pad - top;
    });

    // Receipt band.
    y += band(canvas, measure, y, W, in.brand, [&](const Canvas& c, double top) {
        // An invoice number wins over a reference; null counts as absent for both, and with
        // neither the bare word stands.
        QString label = QStringLiteral("RECEIPT");
        if (r.contains("invoice") && !r["invoice"].is_null())
            label = QStringLiteral("RECEIPT ") + textOf(r["invoice"]);
        else if (r.contains("ref") && !r["ref"].is_null())
            label = QStringLiteral("RECEIPT REF ") + textOf(r["ref"]);
        const Pen pen{8, true, white};
        return 5 + c.pair(10, top + 5, W - 20, label, pen, textAt(r, "date"), pen) + 5;
    });

    // Body.
    y += band(canvas, measure, y, W, std::nullopt, [&](const Canvas& c, double top) {
        const double x = 10, w = W - 20;
        // The running position, which row and rule move through their captured reference. It is
        // local to the call, so the measuring and the painting run both start from top.
        double at = top + 8;
        auto row = [&](const QString& label, const QString& value,
                       std::optional<QColor> color = std::nullopt, bool strong = false) {
            const Pen pen{strong ? 13.0 : 9.0, strong, color.value_or(QColor(0, 0, 0))};
            at += 2 + c.pair(x, at + 2, w, label, pen, value, pen) + 2;
        };
        auto rule = [&](double height, double thickness, const QColor& color) {
            // The stroke runs through the middle of the space it takes, leaving equal room above
            // and below.
            c.line(x, at + height / 2, w, thickness, color);
            at += height;
        };

        if (isSet(r, "customer"))
            row(QStringLiteral("Customer"), textAt(r, "customer"));
        if (isSet(r, "table"))
            row(QStringLiteral("Table"), textAt(r, "table"));
        // This row is printed in every case: the cashier stands in when served_by is not set, and
        // the value stays blank when both are missing.
        row(QStringLiteral("Served by"),
            isSet(r, "served_by") ? textAt(r, "served_by") : textAt(r, "cashier"));
        rule(10, 1, QColor(224, 224, 224));

        // A missing list or one that is no list throws, while an empty list simply prints no
        // lines.
        for (const Json& line : listAt(r, "lines")) {
            if (!line.is_object())
                throw std::runtime_error("a receipt line is not a map");
            // All three amounts must be present and numeric. The line total is printed as the
            // record gives it and is not worked out from quantity and price.
            const double qty = amountAt(line, "qty", true);
            const double price = amountAt(line, "price", true);
            const double total = amountAt(line, "total", true);
            const QString totalText = m(total);
            const Pen totalPen{9, false, QColor(0, 0, 0)};
            // Unlike pair, this puts no 60 per cent cap on the amount, so a long total keeps its
            // natural width and the name wraps in what remains.
            const double rightWidth = c.width(totalText, totalPen) + 0.5;
            const double leftWidth = std::max(1.0, w - rightWidth - kGap);
            const double start = at + 3;
            double left =
                c.text(x, start, leftWidth, textAt(line, "name"), Pen{9, false, QColor(0, 0, 0)});
            // The left column stacks name, quantity with price, and serials, each starting below
            // the height gathered so far.
            left += c.text(x, start + left, leftWidth,
                           ReceiptFile::quantityText(qty) + QStringLiteral(" x ") + m(price),
                           Pen{7.5, false, kGrey117});
            if (line.contains("serials") && line["serials"].is_array() &&
                !line["serials"].empty()) {
                QStringList serials;
                for (const Json& s : line["serials"])
                    serials << textOf(s);
                left += c.text(x, start + left, leftWidth,
                               QStringLiteral("IMEI/Serial: ") + serials.join(QStringLiteral(", ")),
                               Pen{7.5, false, kGrey97});
            }
            const double right =
                c.text(x + w - rightWidth, start, rightWidth, totalText, totalPen, Qt::AlignRight);
            // The next line starts below the taller column, so a wrapped name or a list of serials
            // cannot run into it.
            at = start + std::max(left, right) + 3;
        }
        rule(12, 1.5, QColor(66, 66, 66));

        // These four are optional and read as 0 when absent, and their rows appear only above 0. A
        // value that is present but not a number still throws.
        const double tax = amountAt(r, "tax", false);
        const double discount = amountAt(r, "discount", false);
        const double change = amountAt(r, "change", false);
        const double due = amountAt(r, "due", false);
        if (tax > 0)
            row(QStringLiteral("Tax"), m(tax));
        // The record holds the discount as a positive amount; the minus sign is added here.
        if (discount > 0)
            row(QStringLiteral("Discount"), QStringLiteral("-") + m(discount));
        // The one required amount outside the lists: without it no receipt is made.
        row(QStringLiteral("TOTAL"), m(amountAt(r, "total", true)), std::nullopt, true);
        for (const Json& p : listAt(r, "payments")) {
            if (!p.is_object())
                throw std::runtime_error("a receipt payment is not a map");
            row(textAt(p, "name"), m(amountAt(p, "amount", true)));
        }
        if (change > 0)
            row(QStringLiteral("Change"), m(change));
        if (due > 0)
            row(QStringLiteral("Balance owed"), m(due), kRed);

        at += 10;
        at +=
            c.text(x, at, w,
                   isSet(b, "receipt_message") ? textAt(b, "receipt_message")
                                               : QStringLiteral("Thank you for shopping with us!"),
                   Pen{10, true, in.brand}, Qt::AlignHCenter);
        if (isSet(b, "terms"))
            at += c.text(x, at, w, textAt(b, "terms"), Pen{7.5, false, kGrey117}, Qt::AlignHCenter);
        const QString social = socialLine(b);
        if (!social.isEmpty()) {
            at += 4;
            at += c.text(x, at, w, social, Pen{7.5, false, kGrey97}, Qt::AlignHCenter);
        }
        // Includes the 8 points of space below the last text, matching the 8 above the first.
        return at + 8 - top;
    });

    // Footer band: two spans centred on one line.
    y += band(canvas, measure, y, W, kFooterBackground, [&](const Canvas& c, double top) {
        const Pen lead{8, false, kGrey117};
        const Pen domain{8, true, kFooterOrange};
        const QString first = QStringLiteral("Powered by ");
        const QString second = QString::fromLatin1(vendor::kWebDomain);
        // The spans differ in weight and colour, so each is measured and drawn on its own, the
        // second starting where the first ends. The slack here and the extra point in each text
        // box keep rounding from wrapping them.
        const double w1 = c.width(first, lead) + 0.25, w2 = c.width(second, domain) + 0.25;
        const double start = std::max(6.0, (W - w1 - w2) / 2);
        const double h1 = c.text(start, top + 6, w1 + 1, first, lead);
        const double h2 = c.text(start + w1, top + 6, w2 + 1, second, domain);
        return 6 + std::max(h1, h2) + 6;
    });
    return y;
}

}  // namespace

void ReceiptFile::setAssetsPath(const QString& path) {
    // Setting an empty path brings back the normal lookup. Fonts already loaded stay in use.
    assetsOverride() = path;
}

QString ReceiptFile::assetsPath() {
    if (!assetsOverride().isEmpty())
        return assetsOverride();
    // The engine ships the assets beside the application library (data/app.so, data/assets).
    Dl_info info{};
    // dladdr names the binary that holds this very function, so a library at data/app.so leads to
    // data/assets. The folder is taken only if it has fonts in it.
    if (dladdr(reinterpret_cast<void*>(&ReceiptFile::assetsPath), &info) != 0 && info.dli_fname) {
        const QString beside = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() +
                               QStringLiteral("/assets");
        if (QFileInfo(beside + QStringLiteral("/fonts")).isDir())
            return beside;
    }
    // Answered without checking that it exists; if it does not, loadFont is the one to throw.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets");
}

QString ReceiptFile::quantityText(double qty) {
    // Whole quantities lose their decimals: 2.0 prints as "2" and 1.5 as "1.5". The limit keeps
    // the conversion within qint64, and below it every whole double is exact. NaN and infinity
    // fail the first test and take the other branch.
    if (std::isfinite(qty) && qty == std::trunc(qty) && std::fabs(qty) < 1e15)
        return QString::number(qint64(qty));
    return QString::number(qty, 'g', QLocale::FloatingPointShortest);
}

QString ReceiptFile::baseName(const Json& record) {
    if (record.is_object() && record.contains("invoice") && !record["invoice"].is_null()) {
        QString name = textOf(record["invoice"]);
        // Control characters and those that file systems reserve become underscores, so invoice
        // "A/12" gives "receipt-A_12" and cannot point into another folder. The same invoice gives
        // the same name, so making its files again replaces the earlier ones.
        for (QChar& ch : name) {
            const char16_t u = ch.unicode();
            if (u < 32 || u == 127 || QStringLiteral("/\\:*?\"<>|").contains(ch))
                ch = QLatin1Char('_');
        }
        return QStringLiteral("receipt-") + name;
    }
    // Without an invoice the name comes from the clock and may differ from call to call, which is
    // why files asks once and uses it for both files.
    return QStringLiteral("receipt-") + QString::number(Clock::now().toMSecsSinceEpoch());
}

QColor ReceiptFile::hex(std::optional<QString> text) {
    const QColor fallback(0xFE, 0x7F, 0x13);
    QString digits = text.value_or(QStringLiteral("#FE7F13"));
    digits.remove(QLatin1Char('#'));
    // Checked character by character first, because toUInt alone would accept a leading space or
    // plus sign.
    for (QChar ch : digits)
        if (!QStringLiteral("0123456789abcdefABCDEF").contains(ch))
            return fallback;
    // Short form: each digit is doubled, so "abc" becomes "aabbcc".
    if (digits.size() == 3) {
        QString doubled;
        for (QChar ch : digits)
            doubled += QString(2, ch);
        digits = doubled;
    }
    // Four or five digits, or none at all, fall back to the default colour.
    if (digits.size() < 6)
        return fallback;
    bool ok = false;
    const uint rgb = digits.left(6).toUInt(&ok, 16);
    if (!ok)
        return fallback;
    QColor color(QRgb(0xFF000000u | rgb));
    // Alpha comes last, not first as in Qt's own eight-digit form: "FF000080" is red with an alpha
    // of 128.
    if (digits.size() == 8)
        color.setAlpha(int(digits.mid(6, 2).toUInt(&ok, 16)));
    return color;
}

QPageLayout ReceiptFile::pageLayout(double heightPoints) {
    // By default QPageSize snaps a size within a few points of a standard page to that page
    // (a receipt 323 pt high would become an envelope 230 pt wide): the receipt is its own size.
    const QPageSize size(QSizeF(kPageWidthPoints, heightPoints), QPageSize::Point, QString(),
                         QPageSize::ExactMatch);
    // No margins, so that the coloured bands reach the paper's edges.
    return QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

QByteArray ReceiptFile::render(const Json& record, const Json& branding,
                               const std::optional<QByteArray>& logo, const QString& currencyCode) {
    if (!record.is_object())
        throw std::runtime_error("the receipt record is not a map");
    const Json empty = Json::object();
    const Json& b = branding.is_object() ? branding : empty;
    std::optional<QString> colorText;
    // A colour of the wrong type throws, whereas text that is no valid colour quietly becomes the
    // default in hex.
    if (b.contains("receipt_color") && !b["receipt_color"].is_null()) {
        if (!b["receipt_color"].is_string())
            throw std::runtime_error("the brand colour is not text");
        colorText = textOf(b["receipt_color"]);
    }
    QImage logoImage;
    // A logo that cannot be decoded leaves a null image, which the header band skips.
    if (logo && !logoImage.loadFromData(*logo))
        logoImage = QImage();
    const QString family = fontFamily();

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Has to come before any measuring, since the font metrics are taken from this writer.
    writer.setResolution(kResolution);
    writer.setCreator(QStringLiteral("Corvane"));
    writer.setTitle(QStringLiteral("Receipt"));

    const Inputs in{record, b, logoImage, hex(colorText), currencyCode};
    const Canvas measure(&writer, nullptr, family);
    // The first pass only measures. The page size must be set before the painter begins, so the
    // height has to be known by then; it is rounded up so the last band is not cut off.
    const double height = std::ceil(layoutPage(measure, measure, in, kPageWidthPoints));

    writer.setPageLayout(pageLayout(height));
    const double pageWidth = writer.pageLayout().fullRect(QPageLayout::Point).width();
    QPainter painter;
    if (!painter.begin(&writer))
        throw std::runtime_error("the PDF could not be started");
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const Canvas canvas(&writer, &painter, family);
    // The painting pass still gets the measuring canvas, which band uses to size each background.
    layoutPage(canvas, measure, in, pageWidth);
    // Ending the painter writes the closing part of the PDF; read before this, the buffer would
    // hold an unfinished document.
    painter.end();
    buffer.close();
    return buffer.data();
}

// The url is taken by value because the coroutine still needs it after waiting for the network.
// One logo is remembered, under its address. Every failure answers nothing and leaves the cache as
// it was, so the next receipt tries again.
QCoro::Task<std::optional<QByteArray>> ReceiptFile::logo(std::optional<QString> url) {
    static QString cachedUrl;
    static QByteArray cachedBytes;
    if (!url || url->isEmpty())
        co_return std::nullopt;
    if (*url == cachedUrl && !cachedBytes.isEmpty())
        co_return cachedBytes;
    try {
        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(*url)};
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        // Declared after the manager, so the reply is destroyed first, while its manager still
        // exists.
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        const bool finished = co_await qCoro(reply.get()).waitForFinished(kLogoTimeout);
        if (!finished) {
            reply->abort();
            co_return std::nullopt;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Only a plain 200 counts; a reply with no HTTP status reads as 0 and gives no logo.
        if (reply->error() != QNetworkReply::NoError || status != 200)
            co_return std::nullopt;
        const QByteArray body = reply->readAll();
        // Bytes that are no picture would fail every receipt that uses them: they are not
        // kept and count as no logo.
        if (QImage::fromData(body).isNull())
            co_return std::nullopt;
        cachedUrl = *url;
        cachedBytes = body;
        co_return body;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<QByteArray> ReceiptFile::pdf(Json record) {
    Session& session = Session::I();
    const Json& boot = session.boot();
    Json branding = Json::object();
    if (boot.is_object() && boot.contains("branding") && !boot["branding"].is_null()) {
        if (!boot["branding"].is_object())
            throw std::runtime_error("the branding settings are not a map");
        // Branding is copied and the currency read before the wait for the logo, so a change of
        // session in the meantime cannot mix two settings in one receipt.
        branding = boot["branding"];
    }
    const QString currency = session.currencyCode();
    std::optional<QByteArray> logoBytes;
    // Only a real boolean false hides the logo; a missing flag, a 0 or the text "false" leaves it
    // on.
    const bool logoOff = branding.contains("receipt_show_logo") &&
                         branding["receipt_show_logo"].is_boolean() &&
                         !branding["receipt_show_logo"].get<bool>();
    if (!logoOff && branding.contains("logo_url") && !branding["logo_url"].is_null()) {
        if (!branding["logo_url"].is_string())
            throw std::runtime_error("the logo address is not text");
        logoBytes = co_await logo(textOf(branding["logo_url"]));
    }
    co_return render(record, branding, logoBytes, currency);
}

QCoro::Task<QByteArray> ReceiptFile::jpeg(QByteArray pdfBytes, channels::PdfRaster* raster) {
    // Pages count from 0, and render makes a single page, so the first is the whole receipt. The
    // caller keeps the rasteriser alive until this finishes.
    const QList<int> first{0};
    const QList<channels::RasterPage> pages = co_await raster->raster(pdfBytes, kRasterDpi, first);
    if (pages.isEmpty())
        throw std::runtime_error("the PDF gave no page to picture");
    QImage page;
    if (!page.loadFromData(pages.first().png, "PNG"))
        throw std::runtime_error("the page picture is not a PNG");
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!page.save(&buffer, "JPEG", kJpegQuality))
        throw std::runtime_error("the JPEG could not be made");
    co_return out;
}

namespace {
void writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed or short
    // write leaves an earlier file of that name untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("could not write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
}
}  // namespace

QCoro::Task<ReceiptFile::Files> ReceiptFile::files(Json record) {
    const QByteArray pdfBytes = co_await pdf(record);
    const QString base = QDir(QDir::tempPath()).filePath(baseName(record));
    Files out;
    out.pdf = base + QStringLiteral(".pdf");
    // The PDF is written before the picture is tried. Failures up to here reach the caller as
    // exceptions; a standard exception from the picture is only noted in imageError, and the PDF
    // still counts.
    writeFile(out.pdf, pdfBytes);
    const QString jpgPath = base + QStringLiteral(".jpg");
    try {
        const QByteArray jpg = co_await jpeg(pdfBytes, &Session::I().platform().pdfRaster);
        writeFile(jpgPath, jpg);
        out.jpg = jpgPath;
    } catch (const std::exception& e) {
        // An older picture under this name would show another version of the receipt.
        QFile::remove(jpgPath);
        out.imageError = QString::fromStdString(e.what());
    }
    co_return out;
}
