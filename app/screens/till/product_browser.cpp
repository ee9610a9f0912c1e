#include "screens/till/product_browser.h"

#include "core/money.h"
#include "core/session/session.h"
#include "core/store/product_search.h"
#include "screens/till/adding.h"
#include "screens/till/category_strip.h"
#include "screens/till/day_figures.h"
#include "screens/till/ticket_bar.h"
#include "screens/till/till_screen.h"
#include "ui/icons.h"
#include "ui/kinetic.h"
#include "ui/menus.h"
#include "ui/network_image.h"
#include "ui/theme.h"
#include "ui/tip.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace till {

ProductFacts factsOf(const Json& row) {
    ProductFacts f;
    const QString type = textOf(row, "product_type");
    f.untracked = type == QLatin1String("service") || type == QLatin1String("variable");
    f.stock = numberOf(row, "stock");
    f.outOfStock = !f.untracked && !(f.stock > 0);
    const auto alert = row.find("low_alert");
    f.low = !f.untracked && !f.outOfStock && alert != row.end() && alert->is_number() &&
            f.stock <= alert->get<double>();
    return f;
}

// ---- Model ----

ProductModel::ProductModel(QObject* parent) : QAbstractListModel(parent) {}

int ProductModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant ProductModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return textOf(row(index.row()), "name");
    // The whole name and price, for a tile that had to elide either.
    if (role == Qt::ToolTipRole)
        return textOf(row(index.row()), "name") + QLatin1Char('\n') +
               money(numberOf(row(index.row()), "price"), symbol());
    return {};
}

const Json& ProductModel::row(int index) const {
    static const Json gone;
    if (index < 0 || index >= rowCount())
        return gone;
    if (!m_rows[std::size_t(index)])
        read(index - kReadAround / 2, kReadAround);
    const std::optional<Json>& r = m_rows[std::size_t(index)];
    return r ? *r : gone;
}

bool ProductModel::isRead(int index) const {
    return index >= 0 && index < rowCount() && m_rows[std::size_t(index)].has_value();
}

void ProductModel::read(int first, int count) const {
    const int begin = std::max(0, first);
    const int end = std::min(rowCount(), std::max(begin, first + count));
    // Only the run between the first and the last row not read yet.
    int from = begin;
    while (from < end && m_rows[std::size_t(from)])
        ++from;
    int to = end;
    while (to > from && m_rows[std::size_t(to - 1)])
        --to;
    if (from >= to)
        return;
    std::vector<Json> rows;
    try {
        if (m_fetch)
            rows = m_fetch(std::size_t(from), std::size_t(to - from));
    } catch (const std::exception& e) {
        // Shown as gone; the next load reads them again.
        qWarning("reading the listed products failed: %s", e.what());
    }
    for (int i = from; i < to; ++i) {
        std::optional<Json>& r = m_rows[std::size_t(i)];
        if (r)
            continue;
        const auto k = std::size_t(i - from);
        r = k < rows.size() ? std::move(rows[k]) : Json();
    }
}

void ProductModel::show(std::vector<std::int64_t> ids, std::vector<std::optional<Json>> rows,
                        std::optional<Widest> widest) {
    rows.resize(ids.size());
    const Widest wide = widest ? std::move(*widest) : widestOf(rows);
    if (ids.size() != m_ids.size()) {
        beginResetModel();
        m_ids = std::move(ids);
        m_rows = std::move(rows);
        m_widest = wide;
        endResetModel();
        return;
    }
    std::vector<int> changed;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::optional<Json>& before = m_rows[i];
        const std::optional<Json>& now = rows[i];
        // A row read before and not now may have changed: a tile in view reads it again.
        if (ids[i] != m_ids[i] || (before && (!now || *now != *before)))
            changed.push_back(int(i));
    }
    m_ids = std::move(ids);
    m_rows = std::move(rows);
    // A list row's price and stock columns are as wide as the widest of the list: when that
    // changes, every row is drawn again.
    if (wide.price != m_widest.price || wide.stock != m_widest.stock) {
        m_widest = wide;
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    changedRows(changed);
}

ProductModel::Widest ProductModel::widestOf(const std::vector<std::optional<Json>>& rows) {
    Widest widest;
    for (const std::optional<Json>& row : rows) {
        if (!row)
            continue;
        widest.price = std::max(widest.price, std::abs(numberOf(*row, "price")));
        const ProductFacts f = factsOf(*row);
        if (f.untracked || f.outOfStock)
            continue;
        QString text = qtyText(f.stock);
        if (text.size() > widest.stock.size())
            widest.stock = std::move(text);
    }
    return widest;
}

void ProductModel::changedRows(const std::vector<int>& rows) {
    std::size_t i = 0;
    while (i < rows.size()) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        Q_EMIT dataChanged(index(rows[i]), index(rows[j]));
        i = j + 1;
    }
}

void ProductModel::setSymbol(const QString& symbol) {
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

void ProductModel::setInSale(QHash<QString, double> inSale) {
    if (inSale == m_inSale)
        return;
    const QHash<QString, double> before = std::exchange(m_inSale, std::move(inSale));
    // A row not read yet was never drawn: it shows its mark once it is.
    std::vector<int> changed;
    for (int i = 0; i < rowCount(); ++i) {
        if (!isRead(i))
            continue;
        const QString xid = textOf(*m_rows[std::size_t(i)], "xid");
        if (before.value(xid, 0) != m_inSale.value(xid, 0))
            changed.push_back(i);
    }
    changedRows(changed);
}

double ProductModel::inSale(const Json& row) const {
    return m_inSale.value(textOf(row, "xid"), 0);
}

QImage ProductModel::picture(const QString& url, int width) const {
    ui::NetworkImage* loader = m_loaders.value(url);
    if (!loader) {
        // A loader that is never shown: it fetches, decodes and caches the picture.
        loader = new ui::NetworkImage();
        loader->setDecodeWidth(width);
        auto* self = const_cast<ProductModel*>(this);
        connect(self, &QObject::destroyed, loader, &QObject::deleteLater);
        connect(loader, &ui::NetworkImage::ready, self, &ProductModel::pictureArrived);
        m_loaders.insert(url, loader);
        loader->setUrl(url);
    }
    return loader->state() == ui::NetworkImage::State::Ready ? loader->image() : QImage();
}

// ---- Delegate ----

namespace {

void setPixelFont(QPainter* p, int px, int weight) {
    QFont f = p->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    p->setFont(f);
}

// The text broken into at most `lines` lines of the width, the last cut with an ellipsis.
QStringList brokenLines(const QFont& font, qreal width, const QString& text, int lines) {
    const QFontMetricsF fm(font);
    QTextLayout layout(text, font);
    // A word longer than the line (a code, a name from a broken reply) breaks where it must.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList out;
    while (out.size() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const QString part = text.mid(line.textStart(), line.textLength());
        const bool last =
            out.size() + 1 == lines && line.textStart() + line.textLength() < text.size();
        out.append(fm.elidedText((last ? text.mid(line.textStart()) : part).trimmed(),
                                 Qt::ElideRight, width));
    }
    layout.endLayout();
    return out;
}

// A line of plain text, shaped at its first paint and drawn from that shape after.
QStaticText staticLine(const QString& text) {
    QStaticText t(text);
    t.setTextFormat(Qt::PlainText);
    return t;
}

// The height a line of the font takes in a rectangle it is centred in, as QPainter::drawText
// centres it.
qreal centredLineHeight(const QFont& font) {
    const QFontMetricsF fm(font);
    return fm.ascent() + fm.descent();
}

// Draws the text centred in r, as drawText with Qt::AlignCenter does; size is the text's
// advance and centredLineHeight.
void drawCentred(QPainter* p, const QRectF& r, const QStaticText& text, QSizeF size) {
    p->drawStaticText(QPointF(r.left() + (r.width() - size.width()) / 2,
                              r.top() + (r.height() - size.height()) / 2),
                      text);
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

void paintBadge(QPainter* p, const QRectF& r, const QString& text, const QColor& fill,
                const QColor& ink) {
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p->setPen(ink);
    p->drawText(r, Qt::AlignCenter, text);
}

void paintBadge(QPainter* p, const QRectF& r, const QStaticText& text, QSizeF size,
                const QColor& fill, const QColor& ink) {
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p->setPen(ink);
    drawCentred(p, r, text, size);
}

}  // namespace

namespace {

void fillWash(QPainter* p, const QRectF& r, const QColor& c) {
    QLinearGradient wash(r.topLeft(), r.bottomRight());
    wash.setColorAt(0, withAlpha(c, 0.10));
    wash.setColorAt(1, withAlpha(c, 0.22));
    p->fillRect(r, wash);
}

int initialsPixelSize(const QRectF& r) {
    return int(std::max(14.0, std::min(r.width(), r.height()) * 0.3));
}

void drawInitials(QPainter* p, const QRectF& r, const QColor& c, const QString& initials) {
    p->setPen(c);
    setPixelFont(p, initialsPixelSize(r), QFont::Black);
    p->drawText(r, Qt::AlignCenter, initials);
}

// A transparent pixmap of the logical size, drawn by paint in logical coordinates.
template <typename Paint>
QPixmap drawnPixmap(QSizeF size, qreal dpr, Paint paint) {
    QPixmap pm((size * dpr).toSize());
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paint(&p);
    return pm;
}

// Copies the part of pm within its device pixels `part`, placed as the whole of it would be
// at `at`.
void copyPart(QPainter* p, QPointF at, const QPixmap& pm, QRect part) {
    part &= pm.rect();
    if (part.isEmpty())
        return;
    const qreal dpr = pm.devicePixelRatio();
    p->drawPixmap(QRectF(at + QPointF(part.topLeft()) / dpr, QSizeF(part.size()) / dpr), pm,
                  QRectF(part));
}

constexpr qreal kTileRadius = 12;
constexpr int kTileTextHeight = 64;  // the name and the price row below the picture
constexpr int kTilePadding = 10;     // between the card's edges and its texts
constexpr int kTilePricePixels = 15;

}  // namespace

void paintNoImage(QPainter* p, const QRectF& r, const Json& row) {
    const QColor c = hue(row);
    fillWash(p, r, c);
    drawInitials(p, r, c, initials(textOf(row, "name")));
}

ProductDelegate::ProductDelegate(ProductModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model) {}

int ProductDelegate::pricePixelSize(const QFont& font, qreal room) const {
    const QString widest = money(m_model->widestPrice(), m_model->symbol());
    if (widest == m_priceSizeFor && room == m_priceSizeRoom)
        return m_priceSize;
    QFont f = font;
    f.setWeight(QFont::Bold);
    int px = kTilePricePixels;
    for (; px > ui::kSmallTextPixelSize; --px) {
        f.setPixelSize(px);
        if (QFontMetricsF(f).horizontalAdvance(widest) <= room)
            break;
    }
    m_priceSizeFor = widest;
    m_priceSizeRoom = room;
    m_priceSize = px;
    return px;
}

int ProductDelegate::minTileWidth(const QFont& font) const {
    QFont f = font;
    f.setWeight(QFont::Bold);
    f.setPixelSize(ui::kSmallTextPixelSize);
    const qreal price =
        QFontMetricsF(f).horizontalAdvance(money(m_model->widestPrice(), m_model->symbol()));
    // The card is drawn a pixel in from the tile on each side.
    return int(std::ceil(price)) + 2 * kTilePadding + 2;
}

QSize ProductDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    if (m_tiles)
        return m_tileSize + QSize(kSpacing, kSpacing);
    return QSize(option.rect.width(), kRowHeight);
}

void ProductDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // A tile's pictures are copied pixel for pixel. Under a clip of several rectangles (the
    // tiles that changed), or with smooth pixmap scaling asked for (as the view's painter
    // comes), every copy goes through the rasteriser's span functions, which hand any copy
    // of 96 rows or more to worker threads and wait for them: on a busy machine most of a
    // frame. Clipped to its cell, without scaling at one device pixel a pixel, they are plain
    // blits; at other ratios the painter scales and the hint stays.
    p->setClipRect(option.rect, Qt::IntersectClip);
    if (p->deviceTransform().type() <= QTransform::TxTranslate)
        p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    const Json& row = m_model->row(index.row());
    const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    if (m_tiles) {
        const QRect r(option.rect.topLeft() + QPoint(kSpacing / 2, kSpacing / 2), m_tileSize);
        paintTile(p, r, row, dpr);
    } else {
        paintRow(p, option.rect.adjusted(0, kRowGap / 2, 0, -kRowGap / 2), row);
    }
    p->restore();
}

const ProductDelegate::TileParts& ProductDelegate::partsFor(QSizeF card, qreal dpr) const {
    const QSize size = card.toSize();
    if (m_parts.size == size && m_parts.dpr == dpr)
        return m_parts;
    TileParts parts;
    parts.size = size;
    parts.dpr = dpr;
    // The pixmaps reach past the card by the half of the widest border.
    const QSizeF outer = QSizeF(size) + QSizeF(2, 2);
    const QRectF box(1, 1, size.width(), size.height());
    QPainterPath shape;
    shape.addRoundedRect(box, kTileRadius, kTileRadius);
    parts.card = drawnPixmap(outer, dpr, [&](QPainter* p) { p->fillPath(shape, ui::kSurface); });
    const auto border = [&](QPen pen) {
        return drawnPixmap(outer, dpr, [&](QPainter* p) {
            p->setBrush(Qt::NoBrush);
            p->setPen(pen);
            p->drawPath(shape);
        });
    };
    parts.border = border(QPen(ui::kHairline, 1));
    parts.saleBorder = border(QPen(ui::kBrand, 1.6));
    // Rounded at the top only: the rounded box and a square lower half, joined (the default
    // odd-even rule would cut their overlap out and leave only the top of the picture).
    const QRectF picture(0, 0, size.width(), std::max(0, size.height() - kTileTextHeight));
    QPainterPath top;
    top.setFillRule(Qt::WindingFill);
    top.addRoundedRect(picture, kTileRadius, kTileRadius);
    top.addRect(picture.adjusted(0, picture.height() / 2, 0, 0));
    parts.pictureClip = top.simplified();
    m_parts = std::move(parts);
    return m_parts;
}

const QPixmap& ProductDelegate::pictureFor(const QString& url, const QImage& image, QSizeF size,
                                           qreal dpr) const {
    const QString key = url + QLatin1Char('#') + QString::number(image.cacheKey());
    auto& pictures = m_parts.pictures;
    const auto found = pictures.constFind(key);
    if (found != pictures.constEnd())
        return *found;
    // Kept for the tiles of a few screens; pictures scrolled past long ago are scaled again.
    if (pictures.size() >= kKeptPictures)
        pictures.clear();
    // Filling the picture area, cut at its centre.
    const QSizeF scaled = QSizeF(image.size()).scaled(size, Qt::KeepAspectRatioByExpanding);
    const QRectF target((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2,
                        scaled.width(), scaled.height());
    QPixmap pm = drawnPixmap(size, dpr, [&](QPainter* w) {
        w->setRenderHint(QPainter::SmoothPixmapTransform);
        w->setClipPath(m_parts.pictureClip);
        // On the card's colour, as a picture with clear parts shows on the card.
        w->fillRect(QRectF(QPointF(0, 0), size), ui::kSurface);
        w->drawImage(target, image);
    });
    return *pictures.insert(key, std::move(pm));
}

const QString& ProductDelegate::initialsOf(const QString& name) const {
    if (m_initials.size() >= 4 * kProductLimit)
        m_initials.clear();
    auto it = m_initials.find(name);
    if (it == m_initials.end())
        it = m_initials.insert(name, initials(name));
    return *it;
}

const ProductDelegate::TileFonts& ProductDelegate::fontsFor(const QFont& base, int pricePx,
                                                            qreal pictureSide) const {
    TileFonts& fonts = m_parts.fonts;
    const int initialsPx = initialsPixelSize(QRectF(0, 0, pictureSide, pictureSide));
    if (fonts.pricePx == pricePx && fonts.base == base && fonts.initials.pixelSize() == initialsPx)
        return fonts;
    const auto fontOf = [&base](int px, int weight) {
        QFont font = base;
        font.setPixelSize(px);
        font.setWeight(QFont::Weight(weight));
        return font;
    };
    fonts.base = base;
    fonts.pricePx = pricePx;
    fonts.name = fontOf(13, QFont::DemiBold);
    fonts.price = fontOf(pricePx, QFont::Bold);
    fonts.badge = fontOf(11, QFont::DemiBold);
    fonts.mark = fontOf(12, QFont::Bold);
    fonts.initials = fontOf(initialsPx, QFont::Black);
    const QFontMetricsF name(fonts.name);
    fonts.nameAscent = name.ascent();
    fonts.nameLineSpacing = name.lineSpacing();
    fonts.priceHeight = centredLineHeight(fonts.price);
    fonts.badgeHeight = centredLineHeight(fonts.badge);
    // Texts laid out in other fonts.
    m_parts.texts.clear();
    return fonts;
}

const ProductDelegate::TileText& ProductDelegate::textFor(const Json& row, const ProductFacts& f,
                                                          qreal cardWidth, int pricePx) const {
    const QString name = textOf(row, "name");
    const QString price = money(numberOf(row, "price"), m_model->symbol());
    const QString stock = f.untracked || f.outOfStock ? QString() : qtyText(f.stock);
    const QString key =
        name + QChar(0x1F) + price + QChar(0x1F) + stock + QChar(0x1F) + QString::number(pricePx);
    auto& texts = m_parts.texts;
    const auto found = texts.constFind(key);
    if (found != texts.constEnd())
        return *found;
    // Kept for the rows of a few answers; a long session's other rows are laid out again.
    if (texts.size() >= 4 * kProductLimit)
        texts.clear();
    const TileFonts& fonts = m_parts.fonts;
    const qreal room = cardWidth - 2 * kTilePadding;
    TileText t;
    for (const QString& line : brokenLines(fonts.name, room, name, 2))
        t.name.append(staticLine(line));
    const QString shortName = initials(name);
    t.initials = staticLine(shortName);
    t.initialsSize = QSizeF(QFontMetricsF(fonts.initials).horizontalAdvance(shortName),
                            centredLineHeight(fonts.initials));
    const QFontMetricsF priceMetrics(fonts.price);
    t.priceWidth = std::min(room, priceMetrics.horizontalAdvance(price));
    t.price = staticLine(priceMetrics.elidedText(price, Qt::ElideRight, room));
    if (!stock.isEmpty()) {
        const qreal advance = QFontMetricsF(fonts.badge).horizontalAdvance(stock);
        const qreal badge = advance + 12;
        if (t.priceWidth + 6 + badge <= room) {
            t.badgeWidth = badge;
            t.stock = staticLine(stock);
            t.stockSize = QSizeF(advance, fonts.badgeHeight);
        }
    }
    return *texts.insert(key, std::move(t));
}

void ProductDelegate::paintTile(QPainter* p, QRect r, const Json& row, qreal dpr) const {
    const ProductFacts f = factsOf(row);
    const double inSale = m_model->inSale(row);
    const QRectF card = QRectF(r).adjusted(1, 1, -1, -1);
    const TileParts& parts = partsFor(card.size(), dpr);
    const int pricePx = pricePixelSize(p->font(), card.width() - 2 * kTilePadding);
    // Picture area: everything above the name and the price row.
    const QRectF picture(card.left(), card.top(), card.width(),
                         std::max(0.0, card.height() - kTileTextHeight));
    const TileFonts& fonts =
        fontsFor(p->font(), pricePx, std::min(picture.width(), picture.height()));
    const TileText& text = textFor(row, f, card.width(), pricePx);
    const QPointF outerAt = card.topLeft() - QPointF(1, 1);
    // The card below it: the picture or the wash covers the rest, on the card's colour.
    copyPart(p, outerAt, parts.card,
             QRect(0, int(std::floor((1 + picture.height()) * dpr)) - 1, parts.card.width(),
                   parts.card.height()));
    // The picture, the wash and the veil are kept in pixmaps already cut to the rounded top
    // of the card, scaled once for the tile's size: a tile copies them.
    const QString url = textOf(row, "image_url");
    QImage image;
    if (!url.isEmpty())
        image = m_model->picture(url, qRound(dpr * kPictureWidth));
    if (!image.isNull()) {
        p->drawPixmap(picture.topLeft(), pictureFor(url, image, picture.size(), dpr));
    } else {
        const QColor c = hue(row);
        QPixmap& wash = m_parts.washes[c.rgb()];
        if (wash.isNull())
            wash = drawnPixmap(picture.size(), dpr, [&](QPainter* w) {
                w->setClipPath(parts.pictureClip);
                w->fillRect(QRectF(QPointF(0, 0), picture.size()), ui::kSurface);
                fillWash(w, QRectF(QPointF(0, 0), picture.size()), c);
            });
        p->drawPixmap(picture.topLeft(), wash);
        p->setPen(c);
        p->setFont(fonts.initials);
        drawCentred(p, picture, text.initials, text.initialsSize);
    }
    if (f.outOfStock) {
        if (m_parts.veil.isNull())
            m_parts.veil = drawnPixmap(picture.size(), dpr, [&](QPainter* w) {
                w->setClipPath(parts.pictureClip);
                w->fillRect(QRectF(QPointF(0, 0), picture.size()), ui::kVeil);
            });
        p->drawPixmap(picture.topLeft(), m_parts.veil);
        p->save();
        p->setClipRect(picture);
        p->setPen(ui::kText);
        setPixelFont(p, 13, QFont::DemiBold);
        p->drawText(picture, Qt::AlignCenter, QStringLiteral("Out of stock"));
        p->restore();
    }

    if (inSale > 0) {
        p->setFont(fonts.mark);
        const QString text = QStringLiteral("× ") + qtyText(inSale);
        const qreal w = QFontMetricsF(p->font()).horizontalAdvance(text) + 14;
        paintBadge(p, QRectF(picture.right() - w - 6, picture.top() + 6, w, 22), text, ui::kBrand,
                   ui::kOnBrand);
    }

    // Name, at most two lines.
    p->setPen(ui::kText);
    p->setFont(fonts.name);
    qreal y = picture.bottom() + 6;
    for (const QStaticText& line : text.name) {
        p->drawStaticText(QPointF(card.left() + kTilePadding, y), line);
        y += fonts.nameLineSpacing;
    }

    // The price, whole and in the grid's one size; the stock badge beside it where there is
    // room, left out where there is not. Only a price wider than the whole row is elided.
    const QRectF last(card.left() + kTilePadding, card.bottom() - 24,
                      card.width() - 2 * kTilePadding, 20);
    p->setFont(fonts.price);
    p->setPen(ui::kBrand);
    p->drawStaticText(QPointF(last.left(), last.top() + (last.height() - fonts.priceHeight) / 2),
                      text.price);
    if (text.badgeWidth > 0) {
        p->setFont(fonts.badge);
        paintBadge(p, QRectF(last.right() - text.badgeWidth, last.top() + 1, text.badgeWidth, 18),
                   text.stock, text.stockSize, f.low ? ui::kLowStockTint : ui::kStockBadge,
                   f.low ? ui::kLowStockText : ui::kMuted);
    }

    // The border is a line round the card: only the bands that hold it are copied.
    const QPixmap& border = inSale > 0 ? parts.saleBorder : parts.border;
    const int w = border.width(), h = border.height();
    const int band = int(std::ceil((kTileRadius + 2) * dpr));
    const int side = int(std::ceil(3 * dpr));
    copyPart(p, outerAt, border, QRect(0, 0, w, band));
    copyPart(p, outerAt, border, QRect(0, h - band, w, band));
    copyPart(p, outerAt, border, QRect(0, band, side, h - 2 * band));
    copyPart(p, outerAt, border, QRect(w - side, band, side, h - 2 * band));
}

void ProductDelegate::paintRow(QPainter* p, QRect r, const Json& row) const {
    const ProductFacts f = factsOf(row);
    const double inSale = m_model->inSale(row);
    const QRectF card = QRectF(r).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(card, 10, 10);
    p->fillPath(shape, f.outOfStock ? ui::kOutOfStockRow : ui::kSurface);

    const QColor c = hue(row);
    const QRectF square(card.left() + 10, card.center().y() - 17, 34, 34);
    p->setPen(Qt::NoPen);
    p->setBrush(withAlpha(c, 0.14));
    p->drawRoundedRect(square, 8, 8);
    p->setPen(c);
    setPixelFont(p, 13, QFont::Bold);
    p->drawText(square, Qt::AlignCenter, initialsOf(textOf(row, "name")));

    // The price column is as wide as the largest price in the list, so that none is cut off.
    setPixelFont(p, 14, QFont::Bold);
    const qreal priceWide = std::max<qreal>(96, QFontMetricsF(p->font()).horizontalAdvance(money(
                                                    m_model->widestPrice(), m_model->symbol())) +
                                                    2);
    // So is the stock column, for the longest stock number.
    setPixelFont(p, 13, QFont::Normal);
    const qreal stockWide =
        std::max<qreal>(92, QFontMetricsF(p->font()).horizontalAdvance(
                                m_model->widestStock() + QStringLiteral(" in stock")) +
                                2);
    // A value from a broken reply may be wider than the row: the columns keep to a third of
    // it each and their texts are elided.
    const qreal priceW = std::min(priceWide, card.width() / 3);
    const qreal stockW = std::min(stockWide, card.width() / 3);
    const QRectF priceBox(card.right() - 12 - priceW, card.top(), priceW, card.height());
    const QRectF stockBox(priceBox.left() - 8 - stockW, card.top(), stockW, card.height());
    qreal right = stockBox.left() - 8;

    if (inSale > 0) {
        setPixelFont(p, 12, QFont::Bold);
        const QString text = QStringLiteral("× ") + qtyText(inSale);
        const qreal w = QFontMetricsF(p->font()).horizontalAdvance(text) + 14;
        paintBadge(p, QRectF(right - w, card.center().y() - 11, w, 22), text, ui::kBrand,
                   ui::kOnBrand);
        right -= w + 8;
    }

    const QRectF textBox(square.right() + 10, card.top() + 8, right - square.right() - 10,
                         card.height() - 16);
    QStringList sub;
    const QString code = textOf(row, "item_code");
    if (!code.isEmpty())
        sub.append(code);
    const QString category = textOf(row, "category");
    if (!category.isEmpty())
        sub.append(category);
    setPixelFont(p, 14, QFont::DemiBold);
    p->setPen(f.outOfStock ? ui::kMuted : ui::kText);
    QFontMetricsF fm(p->font());
    const QRectF nameBox =
        sub.isEmpty() ? textBox : textBox.adjusted(0, 0, 0, -textBox.height() / 2);
    p->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(textOf(row, "name"), Qt::ElideRight, textBox.width()));
    if (!sub.isEmpty()) {
        setPixelFont(p, 12, QFont::Normal);
        p->setPen(ui::kMuted);
        const QRectF subBox = textBox.adjusted(0, textBox.height() / 2, 0, 0);
        p->drawText(subBox, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(p->font()).elidedText(sub.join(QStringLiteral(" · ")),
                                                        Qt::ElideRight, subBox.width()));
    }

    setPixelFont(p, 13, QFont::Normal);
    if (f.outOfStock) {
        p->setPen(ui::kError);
        p->drawText(stockBox, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Out of stock"));
    } else if (!f.untracked) {
        p->setPen(f.low ? ui::kLowStockText : ui::kMuted);
        p->drawText(
            stockBox, Qt::AlignRight | Qt::AlignVCenter,
            QFontMetricsF(p->font()).elidedText(qtyText(f.stock) + QStringLiteral(" in stock"),
                                                Qt::ElideRight, stockBox.width()));
    }
    setPixelFont(p, 14, QFont::Bold);
    p->setPen(ui::kBrand);
    p->drawText(
        priceBox, Qt::AlignRight | Qt::AlignVCenter,
        QFontMetricsF(p->font()).elidedText(money(numberOf(row, "price"), m_model->symbol()),
                                            Qt::ElideRight, priceBox.width()));

    p->setBrush(Qt::NoBrush);
    p->setPen(inSale > 0 ? QPen(ui::kBrand, 1.5) : QPen(ui::kHairline, 1));
    p->drawPath(shape);
}

}  // namespace till

// ---- The browser column of the till ----

using till::ProductDelegate;

namespace {

struct SortEntry {
    const char* value;
    const char* text;
};
constexpr SortEntry kSorts[] = {{"name", "Name A–Z"},
                                {"price", "Price, low to high"},
                                {"stock_low", "Stock, lowest first"},
                                {"stock_high", "Stock, highest first"}};

}  // namespace

QWidget* TillScreen::buildBrowser() {
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("productBrowser"));
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);

    // Today's figures place themselves here (wide layout, while shown).
    m_dayStripPlace = new QWidget(column);
    m_dayStripPlace->setObjectName(QStringLiteral("dayStripPlace"));
    new QVBoxLayout(m_dayStripPlace);
    m_dayStripPlace->layout()->setContentsMargins(0, 0, 0, 0);
    m_dayStrip = new till::DayStrip(m_dayStripPlace);
    m_dayStripPlace->layout()->addWidget(m_dayStrip);
    connect(m_dayStrip, &till::DayStrip::drawerTapped, this, [this] { openTillSession(); });
    v->addWidget(m_dayStripPlace);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 10, 12, 0);
    m_search = new QLineEdit(column);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->installEventFilter(this);
    m_search->setAccessibleName(QStringLiteral("Search or scan"));
    m_search->addAction(ui::icon(QStringLiteral("magnify"), ui::kMuted), QLineEdit::LeadingPosition)
        ->setText(QStringLiteral("Search"));
    m_clearSearch = m_search->addAction(ui::icon(QStringLiteral("close"), ui::kMuted),
                                        QLineEdit::TrailingPosition);
    m_clearSearch->setObjectName(QStringLiteral("clearSearch"));
    m_clearSearch->setText(QStringLiteral("Clear"));
    m_clearSearch->setToolTip(QStringLiteral("Clear"));
    m_clearSearch->setVisible(false);
    searchRow->addWidget(m_search);
    v->addLayout(searchRow);
    connect(m_clearSearch, &QAction::triggered, this, [this] {
        m_search->clear();
        focusSearch();
    });
    connect(m_search, &QLineEdit::textChanged, this, &TillScreen::searchEdited);
    connect(m_search, &QLineEdit::returnPressed, this, [this] { onSubmit(m_search->text()); });

    m_compactBar = new till::TicketBar(true, column);
    v->addWidget(m_compactBar);

    auto* chipLine = new QHBoxLayout;
    chipLine->setContentsMargins(12, 0, 8, 0);
    chipLine->setSpacing(4);
    auto* chipStrip = new till::CategoryStrip(column);
    m_chipRow = chipStrip->widget();
    m_chipLayout = chipStrip->row();
    chipLine->addWidget(chipStrip, 1);

    m_sortButton = new QToolButton(column);
    m_sortButton->setObjectName(QStringLiteral("sortMenu"));
    m_sortButton->setProperty("ui", QStringLiteral("icon"));
    m_sortButton->setIcon(ui::icon(QStringLiteral("sort")));
    ui::setTip(m_sortButton, QStringLiteral("Sort"));
    m_sortButton->setPopupMode(QToolButton::InstantPopup);
    m_sortMenu = new QMenu(m_sortButton);
    m_sortMenu->setObjectName(QStringLiteral("sortEntries"));
    auto* group = new QActionGroup(m_sortMenu);
    for (const SortEntry& s : kSorts) {
        QAction* a = m_sortMenu->addAction(QString::fromUtf8(s.text));
        a->setCheckable(true);
        a->setData(QString::fromLatin1(s.value));
        a->setObjectName(QStringLiteral("sort_") + QString::fromLatin1(s.value));
        group->addAction(a);
        connect(a, &QAction::triggered, this,
                [this, value = QString::fromLatin1(s.value)] { chooseSort(value); });
    }
    ui::keepInsideWindow(m_sortMenu);
    m_sortButton->setMenu(m_sortMenu);
    // A menu opened by Tab and Space gives the keys back to its button; the till wants them
    // in the search field.
    connect(m_sortMenu, &QMenu::aboutToHide, this,
            [this] { QTimer::singleShot(0, this, [this] { focusSearch(); }); });
    chipLine->addWidget(m_sortButton);

    m_viewSwitch = new QToolButton(column);
    m_viewSwitch->setObjectName(QStringLiteral("viewSwitch"));
    m_viewSwitch->setProperty("ui", QStringLiteral("icon"));
    connect(m_viewSwitch, &QToolButton::clicked, this, &TillScreen::toggleView);
    chipLine->addWidget(m_viewSwitch);
    v->addLayout(chipLine);

    m_productStack = new QStackedWidget(column);
    m_emptyText = new QLabel(m_productStack);
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setObjectName(QStringLiteral("emptyProducts"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    ui::setRole(m_emptyText, ui::TextRole::Muted);
    m_productView = new QListView(m_productStack);
    m_productView->setObjectName(QStringLiteral("products"));
    m_productView->setFrameShape(QFrame::NoFrame);
    m_productView->setSelectionMode(QAbstractItemView::NoSelection);
    m_productView->setFocusPolicy(Qt::NoFocus);
    m_productView->setUniformItemSizes(true);
    m_productView->setMouseTracking(false);
    m_productView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The viewport is opaque: its own paint fills the page's colour between the tiles
    // (eventFilter), which spares the widgets beneath it painting their background again
    // under every tile that changes.
    m_productView->viewport()->setAutoFillBackground(false);
    m_productView->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    m_productView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_model = new till::ProductModel(m_productView);
    m_delegate = new till::ProductDelegate(m_model, m_productView);
    m_productView->setModel(m_model);
    ui::enableDragScroll(m_productView);
    m_productView->setItemDelegate(m_delegate);
    // The tiles' own spacing makes the margin at the sides.
    m_productView->setContentsMargins(12 - ProductDelegate::kSpacing / 2, 0,
                                      12 - ProductDelegate::kSpacing / 2, 12);
    m_productView->viewport()->installEventFilter(this);
    connect(m_model, &till::ProductModel::pictureArrived, m_productView->viewport(),
            qOverload<>(&QWidget::update));
    m_model->setFetch(
        [this](std::size_t first, std::size_t count) { return readListed(first, count); });
    // The rows of tiles coming into view are read before they are drawn.
    connect(m_productView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        const std::pair<std::size_t, std::size_t> range = rangeInView();
        m_model->read(int(range.first), int(range.second));
    });
    const auto tapTile = [this](const QModelIndex& index) {
        if (!index.isValid() || index.row() < 0 || index.row() >= m_model->rowCount())
            return;
        const Json& row = m_model->row(index.row());
        if (row.is_null() || till::factsOf(row).outOfStock)
            return;
        tap(row);
    };
    connect(m_productView, &QListView::clicked, this, tapTile);
    // The second press of a double click (two fast taps) gives no click of its own, only
    // this: each tap adds one.
    connect(m_productView, &QListView::doubleClicked, this, tapTile);
    m_productStack->addWidget(m_emptyText);
    m_productStack->addWidget(m_productView);
    v->addWidget(m_productStack, 1);
    return column;
}

int TillScreen::tilesWidth() const {
    // A view that flows its items left to right wraps them within its width less room for a
    // vertical scroll bar, kept whether the bar shows or not; shared out over that same width,
    // the tiles never depend on the bar, whose coming and going would lay them out again.
    QStyle* style = m_productView->style();
    QScrollBar* bar = m_productView->verticalScrollBar();
    const int room = style->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, bar) == 0
                         ? style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar)
                         : 0;
    return m_productView->maximumViewportSize().width() - room;
}

void TillScreen::fillProductsBackground(const QRegion& region) {
    QPainter p(m_productView->viewport());
    // A rectangle at a time, each its own clip: a fill under a clip of several rectangles
    // goes through the rasteriser's span functions.
    for (const QRect& r : region) {
        p.setClipRect(r);
        p.fillRect(r, ui::kPageBackground);
    }
}

std::pair<std::size_t, std::size_t> TillScreen::rangeInView() const {
    // Laid out as layoutTiles() lays the products out: rows of m_tileColumns tiles of the
    // grid's height, or list rows of one product each.
    const bool tiles = m_delegate->tiles();
    const int columns = tiles ? std::max(1, m_tileColumns) : 1;
    const int height =
        std::max(1, tiles ? m_productView->gridSize().height() : ProductDelegate::kRowHeight);
    const int top = std::max(0, m_productView->verticalScrollBar()->value());
    const int shown = std::max(m_productView->viewport()->height(), height);
    const int firstRow = std::max(0, top / height - kRowsAround);
    const int lastRow = (top + shown - 1) / height + kRowsAround;
    return {std::size_t(firstRow) * std::size_t(columns),
            std::size_t(lastRow - firstRow + 1) * std::size_t(columns)};
}

void TillScreen::layoutTiles() {
    if (!m_productView)
        return;
    const bool tiles = !m_view.asList;
    const int maxWidth = wide() ? 172 : 160;
    const int width = tilesWidth();
    const int minWidth = m_delegate->minTileWidth(m_productView->font());
    if (m_delegate->tiles() == tiles && width == m_tilesWidth && maxWidth == m_tilesMaxWidth &&
        minWidth == m_tilesMinWidth && m_tilesLaidOut > 0)
        return;
    m_delegate->setTiles(tiles);
    m_tilesWidth = width;
    m_tilesMaxWidth = maxWidth;
    m_tilesMinWidth = minWidth;
    ++m_tilesLaidOut;
    if (tiles) {
        const int spacing = ProductDelegate::kSpacing;
        // A tile that would end on the last pixel wraps to the next row.
        const int avail = std::max(1, width - 1);
        // As many columns as tiles of at most maxWidth need, but never so many that a tile is
        // too narrow for the list's widest price.
        const int columns =
            std::max(1, std::min((avail + maxWidth + spacing - 1) / (maxWidth + spacing),
                                 avail / (minWidth + spacing)));
        m_tileColumns = columns;
        const int cell = avail / columns;
        const int tileWidth = std::max(40, cell - spacing);
        const int tileHeight = qRound(tileWidth / 0.8);
        m_delegate->setTileSize(QSize(tileWidth, tileHeight));
        m_productView->setViewMode(QListView::IconMode);
        m_productView->setFlow(QListView::LeftToRight);
        m_productView->setWrapping(true);
        m_productView->setResizeMode(QListView::Adjust);
        m_productView->setMovement(QListView::Static);
        m_productView->setSpacing(0);
        m_productView->setGridSize(QSize(cell, tileHeight + spacing));
    } else {
        m_productView->setViewMode(QListView::ListMode);
        m_productView->setFlow(QListView::TopToBottom);
        m_productView->setWrapping(false);
        m_productView->setGridSize(QSize());
        m_productView->setSpacing(0);
    }
    m_productView->doItemsLayout();
}

void TillScreen::refreshChips() {
    // "All", then one chip per category; the chips are kept and relabelled.
    const int wanted = int(m_categories.size()) + 1;
    while (m_chips.size() < wanted) {
        auto* chip = new QPushButton(m_chipRow);
        const int index = int(m_chips.size());
        chip->setObjectName(QStringLiteral("category%1").arg(index));
        chip->setProperty("ui", QStringLiteral("category"));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFocusPolicy(Qt::NoFocus);
        connect(chip, &QPushButton::clicked, this, [this, index] {
            if (index == 0)
                chooseCategory(std::nullopt);
            else if (index - 1 >= 0 && index - 1 < m_categories.size())
                chooseCategory(m_categories.at(index - 1));
        });
        m_chipLayout->insertWidget(index, chip);
        m_chips.append(chip);
    }
    for (int i = 0; i < m_chips.size(); ++i) {
        QPushButton* chip = m_chips.at(i);
        chip->setVisible(i < wanted);
        if (i >= wanted)
            continue;
        const QString text = i == 0 ? QStringLiteral("All") : m_categories.at(i - 1);
        // A button reads "&" as the mark of its Alt key: a category's "&" is shown as it is.
        QString shown = text;
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        if (chip->text() != shown)
            chip->setText(shown);
        chip->setChecked(i == 0 ? !m_category : (m_category && *m_category == text));
    }
}

void TillScreen::refreshBrowser() {
    m_search->setPlaceholderText(
        wide() ? QStringLiteral("Search or scan a barcode  (F2)  ·  type 3* first to add 3")
               : QStringLiteral("Search or scan"));
    m_compactBar->setVisible(!wide());
    m_compactBar->display(m_sales.tickets(), m_sales.activeIndex(), Session::I().symbol());
    m_dayStripPlace->setVisible(wide() && m_view.showDay);
    m_dayStrip->display(m_dayStats, Session::I().symbol());
    refreshChips();
    for (QAction* a : m_sortMenu->actions())
        a->setChecked(a->data().toString() == m_view.sort);
    // A button draws itself again at every new icon, even the same one.
    if (m_viewSwitch->property("asList") != QVariant(m_view.asList)) {
        m_viewSwitch->setProperty("asList", m_view.asList);
        m_viewSwitch->setIcon(
            ui::icon(m_view.asList ? QStringLiteral("view-grid") : QStringLiteral("view-list")));
    }
    ui::setTip(m_viewSwitch, m_view.asList ? QStringLiteral("Show tiles (Ctrl+L)")
                                           : QStringLiteral("Show as a list (Ctrl+L)"));
    QHash<QString, double> inSale;
    for (const CartLine& line : m_sales.active().lines())
        inSale[till::textOf(line.product(), "xid")] += line.qty();
    m_model->setSymbol(Session::I().symbol());
    m_model->setInSale(std::move(inSale));
    if (m_model->rowCount() == 0) {
        m_emptyText->setText(Session::I().syncing() ? QStringLiteral("Downloading products…")
                                                    : QStringLiteral("No products found"));
        m_productStack->setCurrentWidget(m_emptyText);
    } else {
        m_productStack->setCurrentWidget(m_productView);
    }
    // The view repaints what the model tells as changed, and all of it when laid out anew.
    if (m_delegate->tiles() == m_view.asList)
        layoutTiles();
}

void TillScreen::chooseCategory(std::optional<QString> category) {
    setState([&] { m_category = std::move(category); });
    load();
}

void TillScreen::chooseSort(const QString& sort) {
    setState([&] { m_view.sort = sort; });
    saveView();
    load();
}

void TillScreen::toggleView() {
    setState([&] { m_view.asList = !m_view.asList; });
    saveView();
}

QCoro::Task<void> TillScreen::tap(Json product) {
    try {
        QPointer<TillScreen> self(this);
        const double qty = till::multiplier(m_search->text()).qty;
        co_await add(std::move(product), qty);
        if (!self)
            co_return;
        // The prefix is used up; a plain search stays so the list stays filtered.
        if (qty != 1)
            m_search->clear();
    } catch (const std::exception& e) {
        snack(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> TillScreen::onSubmit(QString text) {
    try {
        QPointer<TillScreen> self(this);
        const till::Multiplied m = till::multiplier(text);
        const QString code = m.rest.trimmed();
        if (code.isEmpty())
            co_return;
        std::optional<Json> product = till::ProductCatalog::byItemCode(LocalDb::open(), code);
        if (!product) {
            // No such code: it stays to be read, selected, so that the next scan or key
            // replaces it instead of being typed after it (also while the list loads).
            if (m_search->hasFocus() && m_search->text() == text)
                m_search->selectAll();
            // "Exactly one listed" is decided on the list of the text now in the field.
            if (loading() || m_shownQuery != currentQuery()) {
                co_await load();
                if (!self)
                    co_return;
            }
            if (m_model->rowCount() != 1 || m_model->row(0).is_null()) {
                focusSearch();
                if (m_search->hasFocus() && m_search->text() == text)
                    m_search->selectAll();
                co_return;
            }
            product = m_model->row(0);
        }
        // Not awaited: the field is ready for the next scan while this one is added. Emptying
        // the field loads the products (once the keys pause, so a scan costs no load).
        add(std::move(*product), m.qty);
        if (!self)
            co_return;
        m_search->clear();
        focusSearch();
    } catch (const std::exception& e) {
        if (QPointer<TillScreen>(this))
            snack(QString::fromUtf8(e.what()));
    }
}
