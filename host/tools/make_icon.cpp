// Makes the program's icon at build time: a 256 by 256 PNG and an .ico file holding that PNG
// as its one 32-bit image. With a picture given, the icon is that picture; otherwise it is
// drawn here.
//
// make_icon <out.png> <out.ico> [picture]
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <cstdio>

namespace {

constexpr int kSize = 256;

QImage drawIcon() {
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A rounded tile with a receipt slip on it.
    QPainterPath tile;
    tile.addRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
    p.fillPath(tile, QColor(0x0B, 0x6E, 0x4F));
    QPainterPath slip;
    slip.moveTo(76, 52);
    slip.lineTo(180, 52);
    slip.lineTo(180, 200);
    for (int i = 0; i < 4; ++i) {
        slip.lineTo(180 - 13 - i * 26, 188);
        slip.lineTo(180 - 26 - i * 26, 200);
    }
    slip.closeSubpath();
    p.fillPath(slip, QColor(0xFA, 0xFA, 0xF5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0B, 0x6E, 0x4F));
    for (int row = 0; row < 4; ++row)
        p.drawRoundedRect(QRectF(94, 78 + row * 24, 68, 9), 4, 4);
    p.setBrush(QColor(0xF2, 0xA9, 0x00));
    p.drawRoundedRect(QRectF(94, 168, 40, 12), 5, 5);
    return image;
}

QByteArray icoWithPng(const QByteArray& png) {
    QByteArray ico;
    auto put16 = [&ico](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        ico.append(b, 2);
    };
    auto put32 = [&ico](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        ico.append(b, 4);
    };
    put16(0);             // reserved
    put16(1);             // icon
    put16(1);             // one image
    ico.append(char(0));  // width 256
    ico.append(char(0));  // height 256
    ico.append(char(0));  // no palette
    ico.append(char(0));  // reserved
    put16(1);             // colour planes
    put16(32);            // bits per pixel
    put32(quint32(png.size()));
    put32(6 + 16);  // the image follows the one directory entry
    ico.append(png);
    return ico;
}

bool write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_icon <out.png> <out.ico> [picture]\n");
        return 2;
    }
    QImage image;
    if (argc > 3)
        image.load(QString::fromLocal8Bit(argv[3]));
    if (image.isNull()) {
        image = drawIcon();
    } else {
        image = image.scaled(kSize, kSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QImage square(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
        square.fill(Qt::transparent);
        QPainter p(&square);
        p.drawImage((kSize - image.width()) / 2, (kSize - image.height()) / 2, image);
        p.end();
        image = square;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG"))
        return 1;
    if (!write(QString::fromLocal8Bit(argv[1]), png))
        return 1;
    if (!write(QString::fromLocal8Bit(argv[2]), icoWithPng(png)))
        return 1;
    return 0;
}
