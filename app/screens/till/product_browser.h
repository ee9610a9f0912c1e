#pragma once
// The products of the browser as a model and a painting delegate: tiles (a grid) or list
// rows, painted only as they scroll into view. Pictures come through the UI kit's network
// image, decoded at the width a tile shows them.

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <corvane/json.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ui {
class NetworkImage;
}

namespace till {

using Json = nlohmann::ordered_json;

// What a tile or row shows of a product row.
struct ProductFacts {
    bool untracked = false;  // a service or variable product: no stock checked or shown
    double stock = 0;
    bool outOfStock = false;
    bool low = false;
};
ProductFacts factsOf(const Json& row);

// The products listed: their row ids in the order shown, and of their rows only those read so
// far. A row is read when it is first wanted (a tile scrolled into view), a few neighbours at
// a time, through the fetch the till gives.
class ProductModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ProductModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Reads the rows [first, first + count) of the listing shown; a row gone since is a null.
    using Fetch = std::function<std::vector<Json>(std::size_t first, std::size_t count)>;
    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }

    // What the list's widest columns are sized by: the largest price and the longest stock
    // text among all the rows listed, read or not.
    struct Widest {
        double price = 0;
        QString stock;
    };
    // The products listed become `ids` (-1 where the row has none), with the rows read of
    // them (a nullopt where not read). With as many rows as before, only the rows that differ
    // are told as changed, so that the view repaints only their tiles; otherwise the model is
    // reset. Without `widest`, the rows are all read and it is found from them.
    void show(std::vector<std::int64_t> ids, std::vector<std::optional<Json>> rows,
              std::optional<Widest> widest);
    // The quantities of the active sale by product xid: the rows read whose quantity changed
    // are told as changed.
    void setInSale(QHash<QString, double> inSale);
    // The money symbol; a new one changes every row.
    void setSymbol(const QString& symbol);

    // The row, read now with its neighbours if it was not yet (a null when it is gone).
    const Json& row(int index) const;
    bool isRead(int index) const;
    // Reads the rows of [first, first + count) not read yet, in one fetch.
    void read(int first, int count) const;
    double inSale(const Json& row) const;
    const QString& symbol() const { return m_symbol; }
    // The largest price among the rows, to size the list's price column by.
    double widestPrice() const { return m_widest.price; }
    // The longest stock number among the rows that show one, for the stock column.
    const QString& widestStock() const { return m_widest.stock; }

    // The picture of the address once it arrived; a null image until then (the first call
    // starts loading it at the given width in device pixels).
    QImage picture(const QString& url, int width) const;

    // Rows read at once around a row that is wanted.
    static constexpr int kReadAround = 12;

Q_SIGNALS:
    void pictureArrived();

private:
    // Tells the rows as changed, a run of neighbours at a time.
    void changedRows(const std::vector<int>& rows);
    static Widest widestOf(const std::vector<std::optional<Json>>& rows);

    std::vector<std::int64_t> m_ids;
    mutable std::vector<std::optional<Json>> m_rows;
    Fetch m_fetch;
    Widest m_widest;
    QHash<QString, double> m_inSale;
    QString m_symbol;
    mutable QHash<QString, ui::NetworkImage*> m_loaders;
};

class ProductDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ProductDelegate(ProductModel* model, QObject* parent = nullptr);

    void setTiles(bool tiles) { m_tiles = tiles; }
    bool tiles() const { return m_tiles; }
    // The tile's card size (without the spacing around it).
    void setTileSize(QSize size) { m_tileSize = size; }
    static constexpr int kSpacing = 12;
    static constexpr int kRowHeight = 56;
    static constexpr int kRowGap = 4;
    static constexpr int kPictureWidth = 180;  // logical pixels a picture is decoded at

    // The narrowest tile that shows the list's widest price whole, in the font given.
    int minTileWidth(const QFont& font) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintTile(QPainter* p, QRect r, const Json& row, qreal dpr) const;
    void paintRow(QPainter* p, QRect r, const Json& row) const;

    // What a tile writes, laid out and shaped once per row, tile size and price size: the
    // name's lines, the initials, the price and the stock badge.
    struct TileText {
        QList<QStaticText> name;
        QStaticText initials;
        QSizeF initialsSize;
        QStaticText price;  // elided only when wider than the row
        qreal priceWidth = 0;
        QStaticText stock;
        QSizeF stockSize;
        qreal badgeWidth = 0;  // 0: no badge
    };
    // The fonts a tile writes in, made once per tile size.
    struct TileFonts {
        QFont base;  // the font they were made from
        int pricePx = 0;
        QFont name, price, badge, mark, initials;
        qreal nameAscent = 0, nameLineSpacing = 0, priceHeight = 0, badgeHeight = 0;
    };
    // The parts every tile of one size shares, drawn once and then copied: the card, its
    // two borders, the rounded clip of the picture, the placeholder wash of each colour and
    // the veil; and the texts and pictures of the rows painted at that size.
    struct TileParts {
        QSize size;
        qreal dpr = 0;
        QPixmap card, border, saleBorder;
        QPainterPath pictureClip;  // at the card's top left
        QHash<QRgb, QPixmap> washes;
        QPixmap veil;  // over the picture of a product out of stock
        // The pictures scaled to the tile, by address and image.
        QHash<QString, QPixmap> pictures;
        QHash<QString, TileText> texts;
        TileFonts fonts;
    };
    const TileParts& partsFor(QSizeF card, qreal dpr) const;
    // The one size every tile's price takes: the largest that shows the widest price whole in
    // room, never below the small print's.
    int pricePixelSize(const QFont& font, qreal room) const;
    // The texts of a tile, with its price in the grid's price size.
    const TileText& textFor(const Json& row, const ProductFacts& f, qreal cardWidth,
                            int pricePx) const;
    // The tile fonts of the painter's font, the grid's price size and the picture's shorter
    // side (which sizes the initials); texts laid out in other fonts are dropped.
    const TileFonts& fontsFor(const QFont& base, int pricePx, qreal pictureSide) const;
    // The picture scaled to fill the picture area of a tile and cut to its shape, made once
    // per picture and tile size.
    const QPixmap& pictureFor(const QString& url, const QImage& image, QSizeF size,
                              qreal dpr) const;
    static constexpr int kKeptPictures = 256;
    // A list row's initials, made once per name.
    const QString& initialsOf(const QString& name) const;

    ProductModel* m_model;
    bool m_tiles = true;
    QSize m_tileSize{160, 200};
    mutable TileParts m_parts;
    mutable QHash<QString, QString> m_initials;
    mutable QString m_priceSizeFor;  // the widest price text and room the size was found for
    mutable qreal m_priceSizeRoom = -1;
    mutable int m_priceSize = 15;
};

// The placeholder of a product without a picture: a diagonal wash of its colour with its
// initials.
void paintNoImage(QPainter* p, const QRectF& r, const Json& row);

}  // namespace till
