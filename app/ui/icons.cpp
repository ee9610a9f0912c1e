/*
 * Draws named SVG glyphs in a chosen colour and hands them out as icons, pixmaps or files. Icons
 * and pixmaps go through an engine that looks in the shared pixmap cache first and on a miss
 * renders the SVG with the colour written into its text; files get that same text. Two static
 * tables live as long as the program: the untinted bytes by name and the written paths by name and
 * colour.
 */
#include "ui/icons.h"

#include "ui/theme.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <memory>

// Resources compiled into a static library are only registered when something calls their
// initialiser; the name follows icons.qrc.
static void registerIconResources() {
    // Stays outside the ui namespace because the macro declares a global function and cannot be
    // used inside one.
    Q_INIT_RESOURCE(icons);
}

namespace ui {
namespace {

QString resourcePath(const QString& name) {
    return QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
}

// The glyph files carry no colour: the fill goes onto the path element.
QByteArray tintedSvg(const QString& name, const QColor& color) {
    static QHash<QString, QByteArray> raw;
    auto it = raw.find(name);
    if (it == raw.end()) {
        QFile file(resourcePath(name));
        QByteArray data;
        if (file.open(QIODevice::ReadOnly))
            data = file.readAll();
        // A file that cannot be opened is remembered as empty bytes, so it is not tried again.
        it = raw.insert(name, data);
    }
    // A shared copy: the replace below detaches it and leaves the cached bytes without colour.
    QByteArray svg = *it;
    if (svg.isEmpty())
        return svg;
    // The colour's hex form drops its alpha, so that goes into fill-opacity. For red with alpha
    // 128, "<path d=" becomes "<path fill="#ff0000" fill-opacity="0.502" d=".
    const QByteArray fill = "<path fill=\"" + color.name(QColor::HexRgb).toLatin1() +
                            "\" fill-opacity=\"" + QByteArray::number(color.alphaF(), 'f', 3) +
                            "\" ";
    svg.replace("<path ", fill);
    return svg;
}

class TintedIconEngine : public QIconEngine {
public:
    TintedIconEngine(QString name, QColor color) : m_name(std::move(name)), m_color(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor c = m_color;
        if (mode == QIcon::Disabled)
            c = kDisabledIcon;
        QSvgRenderer renderer(tintedSvg(m_name, c));
        if (!renderer.isValid())
            return;
        // The largest centred square: a 40 by 24 rect at the origin gives side 24 at x 8, y 0.
        const int side = qMin(rect.width(), rect.height());
        const QRect square(rect.x() + (rect.width() - side) / 2,
                           rect.y() + (rect.height() - side) / 2, side, side);
        renderer.render(painter, square);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        // A widget squeezed below its icon asks for an empty one: there is nothing to draw, and
        // a painter on the null pixmap would only fail and warn.
        const QSize device = size * scale;
        if (device.isEmpty())
            return QPixmap();
        // Every paint of a button and every refresh of a label asks again: the glyph is
        // rendered from its SVG once per name, colour, size and mode.
        const QString key = QStringLiteral("corvane-icon|%1|%2|%3x%4|%5|%6")
                                .arg(m_name)
                                .arg(m_color.rgba())
                                .arg(size.width())
                                .arg(size.height())
                                .arg(scale)
                                .arg(int(mode));
        QPixmap pm;
        if (QPixmapCache::find(key, &pm))
            return pm;
        pm = QPixmap(device);
        pm.fill(Qt::transparent);
        {
            // The painter has to end before the pixmap is cached and returned, hence the inner
            // block.
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            paint(&p, QRect(QPoint(0, 0), pm.size()), mode, state);
        }
        // Set only after painting, so that paint works in device pixels: size 24 at scale 2 is
        // drawn as 48 by 48, then counts as 24 wide.
        pm.setDevicePixelRatio(scale);
        QPixmapCache::insert(key, pm);
        return pm;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new TintedIconEngine(m_name, m_color); }
    QString key() const override { return QStringLiteral("corvane-tinted"); }

private:
    QString m_name;
    QColor m_color;
};

}  // namespace

void initIcons() {
    static const bool once = [] {
        registerIconResources();
        return true;
    }();
    (void)once;
}

bool hasIcon(const QString& name) {
    initIcons();
    return QFile::exists(resourcePath(name));
}

QIcon icon(const QString& name) {
    return icon(name, kIcon);
}

QIcon icon(const QString& name, const QColor& color) {
    if (!hasIcon(name)) {
        qWarning("ui::icon: no icon named %s", qPrintable(name));
        return {};
    }
    // The icon takes ownership of the engine.
    return QIcon(new TintedIconEngine(name, color));
}

QPixmap iconPixmap(const QString& name, int size, const QColor& color, qreal dpr) {
    return icon(name, color).pixmap(QSize(size, size), dpr);
}

QString iconFile(const QString& name, const QColor& color) {
    static QTemporaryDir folder;
    static QHash<QString, QString> written;
    // Alpha is part of the name and the leading # is cut off: opaque red "cart" gives
    // cart-ffff0000.
    const QString key = name + QLatin1Char('-') + color.name(QColor::HexArgb).mid(1);
    auto it = written.find(key);
    if (it != written.end())
        return *it;
    initIcons();
    QString path;
    QFile file(folder.filePath(key + QStringLiteral(".svg")));
    // An unknown name yields no bytes, so the write returns 0 and the path stays empty.
    if (folder.isValid() && file.open(QIODevice::WriteOnly) &&
        file.write(tintedSvg(name, color)) > 0)
        path = file.fileName();
    // A failure is stored too: later calls for this key get the empty path without another try.
    // The file is closed on return, before the caller can read it.
    return *written.insert(key, path);
}

}  // namespace ui
