#pragma once
// What the item delegates of a screen's lists and grids draw, text by text: each visible item
// is painted onto a device that keeps the texts instead of pixels, with where each one runs and
// what clips it. A text that runs past its clip is cut, one that runs past its item's rect is
// drawn over the neighbour, and one drawn below the small print's size cannot be read.

#include "support/fit_checks.h"
#include "ui/theme.h"

#include <QAbstractItemView>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTextItem>

#include <cmath>
#include <memory>
#include <vector>

namespace support {

struct PaintedText {
    QString text;
    QRectF box;  // where the text runs, in the painter's device coordinates
    std::optional<QRectF> clip;
    int pixelSize = 0;
};

class TextRecordingEngine : public QPaintEngine {
public:
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    std::vector<PaintedText> texts;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        QPainter* painter = this->painter();
        const QFontMetricsF fm(item.font());
        const QTransform t = painter->transform();
        PaintedText out;
        out.text = item.text();
        out.box = t.mapRect(QRectF(p.x(), p.y() - fm.ascent(), item.width(), fm.height()));
        if (painter->hasClipping())
            out.clip = t.mapRect(painter->clipBoundingRect());
        out.pixelSize = item.font().pixelSize() > 0
                            ? item.font().pixelSize()
                            : int(std::lround(item.font().pointSizeF() * 96 / 72));
        texts.push_back(std::move(out));
    }
    Type type() const override { return QPaintEngine::User; }
};

class TextRecordingDevice : public QPaintDevice {
public:
    explicit TextRecordingDevice(QSize size) : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    std::vector<PaintedText>& texts() { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return m_size.width();
            case PdmHeight:
                return m_size.height();
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDepth:
                return 32;
            case PdmNumColors:
                return INT_MAX;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return int(QPaintDevice::devicePixelRatioFScale());
            default:
                return 0;
        }
    }

private:
    QSize m_size;
    mutable TextRecordingEngine m_engine;
};

// The view's way of drawing one item, as its own paintEvent sets it up.
class ItemViewAccess : public QAbstractItemView {
public:
    static void optionFor(const QAbstractItemView* view, QStyleOptionViewItem* option) {
        (view->*(&ItemViewAccess::initViewItemOption))(option);
    }
};

// The texts the delegate of view draws for the items shown, in viewport coordinates, each
// with the rect of its item.
inline std::vector<std::pair<QRect, PaintedText>> paintedItems(QAbstractItemView* view) {
    std::vector<std::pair<QRect, PaintedText>> out;
    QAbstractItemModel* model = view->model();
    if (!model)
        return out;
    const QRect shownArea = view->viewport()->rect();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
        for (int col = 0; col < model->columnCount(view->rootIndex()); ++col) {
            const QModelIndex index = model->index(row, col, view->rootIndex());
            const QRect rect = view->visualRect(index);
            if (!rect.isValid() || !rect.intersects(shownArea))
                continue;
            QStyleOptionViewItem option;
            ItemViewAccess::optionFor(view, &option);
            option.rect = rect;
            TextRecordingDevice device(view->viewport()->size());
            {
                QPainter painter(&device);
                painter.setFont(view->font());
                view->itemDelegateForIndex(index)->paint(&painter, option, index);
            }
            for (PaintedText& t : device.texts())
                out.emplace_back(rect, std::move(t));
        }
    return out;
}

// Texts that item delegates under root draw cut by their clip, over their item's edges or
// smaller than the small print. Half a pixel of a glyph's side bearing is not a cut.
inline QStringList cutPaintedTexts(QWidget* root) {
    QStringList out;
    for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
        if (!shown(view, root) || shownRect(view).isEmpty())
            continue;
        for (const auto& [item, t] : paintedItems(view)) {
            const QString where = QStringLiteral("%1 item at %2,%3 \"%4\"")
                                      .arg(pathOf(view, root))
                                      .arg(item.x())
                                      .arg(item.y())
                                      .arg(t.text.left(60));
            const QRectF box = t.box.adjusted(0.5, 0, -0.5, 0);
            if (t.clip && (box.left() < t.clip->left() || box.right() > t.clip->right()))
                out.append(QStringLiteral("%1 is %2 px wide, clipped to %3 px")
                               .arg(where)
                               .arg(qRound(t.box.width()))
                               .arg(qRound(t.clip->width())));
            else if (box.left() < item.left() || box.right() > item.right() + 1)
                out.append(QStringLiteral("%1 runs from %2 to %3, past its item's %4 to %5")
                               .arg(where)
                               .arg(qRound(t.box.left()))
                               .arg(qRound(t.box.right()))
                               .arg(item.left())
                               .arg(item.right()));
            if (t.pixelSize > 0 && t.pixelSize < ui::kSmallTextPixelSize - 1)
                out.append(QStringLiteral("%1 is drawn at %2 px").arg(where).arg(t.pixelSize));
        }
    }
    return out;
}

}  // namespace support
