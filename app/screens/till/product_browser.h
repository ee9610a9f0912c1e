#pragma once
// The products of the browser as a model and a painting delegate: tiles (a grid) or list
// rows, painted only as they scroll into view. Pictures come through the UI kit's network
// image, decoded at the width a tile shows them.

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <corvane/json.h>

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

class ProductModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ProductModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // New rows, the quantities of the active sale by product xid, and the money symbol.
    void setRows(const std::vector<Json>* rows);
    void setInSale(QHash<QString, double> inSale);
    void setSymbol(const QString& symbol) { m_symbol = symbol; }

    const Json& row(int index) const { return m_rows->at(size_t(index)); }
    double inSale(const Json& row) const;
    const QString& symbol() const { return m_symbol; }
    // The largest price among the rows, to size the list's price column by.
    double widestPrice() const;
    // The longest stock number among the rows that show one, for the stock column.
    const QString& widestStock() const;

    // The picture of the address once it arrived; a null image until then (the first call
    // starts loading it at the given width in device pixels).
    QImage picture(const QString& url, int width) const;

Q_SIGNALS:
    void pictureArrived();

private:
    const std::vector<Json>* m_rows = nullptr;
    QHash<QString, double> m_inSale;
    QString m_symbol;
    mutable std::optional<double> m_widestPrice;
    mutable std::optional<QString> m_widestStock;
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

    // The parts every tile of one size shares, drawn once and then copied: the card, its
    // two borders, the rounded clip of the picture and the placeholder wash of each colour.
    struct TileParts {
        QSize size;
        qreal dpr = 0;
        QPixmap card, border, saleBorder;
        QPainterPath pictureClip;  // at the card's top left
        QHash<QRgb, QPixmap> washes;
    };
    const TileParts& partsFor(QSizeF card, qreal dpr) const;
    // The one size every tile's price takes: the largest that shows the widest price whole in
    // room, never below the small print's.
    int pricePixelSize(const QFont& font, qreal room) const;

    ProductModel* m_model;
    bool m_tiles = true;
    QSize m_tileSize{160, 200};
    mutable TileParts m_parts;
    mutable QString m_priceSizeFor;  // the widest price text and room the size was found for
    mutable qreal m_priceSizeRoom = -1;
    mutable int m_priceSize = 15;
};

// The placeholder of a product without a picture: a diagonal wash of its colour with its
// initials.
void paintNoImage(QPainter* p, const QRectF& r, const Json& row);

}  // namespace till
