// The QR code: module matrix, painted runs, and the painted code read back by zbarimg.
#include "core/receipts/qr.h"
#include "ui/qr_view.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks the code at three levels: the matrix from QrMatrix::encode, the rectangles
// QrPainter::darkRuns makes of it, and the finished picture. For the last, QrPainter or the widget
// draws through onWhite into an image, which zbar saves as a temporary PNG and hands to zbarimg,
// returning the text it read. The tests share only the two constant texts, so they can run in any
// order.
const QString kShort = QStringLiteral("https://z.io/p");
const QString kFifty = QStringLiteral("https://pay.example.com/l/7Kq2xWm9Rt4vBn8YhJ3cLp6s");

// The code as a caller shows it: on white, with a white margin around the 220 box.
QImage onWhite(const std::function<void(QPainter&)>& paint) {
    // 300 is the 220 box plus 40 on both sides. At the 29 modules of kFifty a module is about 7.6
    // pixels, so the margin is over five modules wide.
    QImage img(300, 300, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.translate(40, 40);
    paint(p);
    return img;
}

QString zbar(const QImage& img) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qr.png"));
    if (!img.save(path))
        return QStringLiteral("<not saved>");
    QProcess proc;
    proc.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    // Also false when zbarimg cannot be started, so a machine without it fails the comparison with
    // this text.
    if (!proc.waitForFinished(20000))
        return QStringLiteral("<zbarimg hung>");
    // zbarimg ends the text with a newline, which chopped(1) takes off.
    return QString::fromUtf8(proc.readAllStandardOutput()).chopped(1);
}

}  // namespace

class TestQr : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void smallestVersionAtLevelL_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("version");
        QTest::newRow("short") << kShort << 1;
        QTest::newRow("50 characters") << kFifty << 3;
        // 53 bytes is the most version 3 holds at level L in byte mode.
        QTest::newRow("53 bytes") << QString(53, QLatin1Char('a')) << 3;
        // One byte more moves the size from 4 * 3 + 17 = 29 modules to 33.
        QTest::newRow("54 bytes") << QString(54, QLatin1Char('a')) << 4;
    }
    void smallestVersionAtLevelL() {
        QFETCH(QString, text);
        QFETCH(int, version);
        QCOMPARE(kFifty.size(), 50);
        const QrMatrix m = QrMatrix::encode(text);
        QCOMPARE(m.version, version);
        QCOMPARE(m.size, 4 * version + 17);
    }

    void decodesBackToTheText_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << kShort;
        QTest::newRow("50 characters") << kFifty;
    }
    void decodesBackToTheText() {
        QFETCH(QString, text);
        const QImage img =
            onWhite([&](QPainter& p) { QrPainter(text).paint(p, QSizeF(220, 220)); });
        QCOMPARE(zbar(img), text);
    }

    void widgetDecodes() {
        ui::QrCode view(kFifty);
        QCOMPARE(view.size(), QSize(220, 220));
        const QImage img = onWhite([&](QPainter& p) { view.render(&p); });
        QCOMPARE(zbar(img), kFifty);
    }

    // Runs are grown by a quarter pixel: the finder patterns reach from -0.25 to 220.25.
    void runsCoverTheBoxWithOverlap() {
        const QrMatrix m = QrMatrix::encode(kFifty);
        const QList<QRectF> runs = QrPainter(kFifty).darkRuns(QSizeF(220, 220));
        const double cell = 220.0 / 29;
        // The top row starts with a finder pattern, seven dark modules followed by a light one, so
        // the first run is exactly 7 cells long before the overlap.
        QCOMPARE(runs.first(), QRectF(-0.25, -0.25, 7 * cell + 0.5, cell + 0.5));
        double right = 0, bottom = 0;
        for (const QRectF& r : runs) {
            right = std::max(right, r.right());
            bottom = std::max(bottom, r.bottom());
        }
        QCOMPARE(right, 220.25);
        QCOMPARE(bottom, 220.25);
        int dark = 0;
        for (bool d : m.modules)
            dark += d ? 1 : 0;
        double covered = 0;
        // Without the 0.5 of overlap, the width over the cell is the run's module count: 53.6 wide
        // gives 7. The sum equals the dark modules only if runs are one row high and neither skip
        // nor repeat a module.
        for (const QRectF& r : runs)
            covered += (r.width() - 0.5) / cell;
        QCOMPARE(qRound(covered), dark);
    }

    void wideBoxDrawsCentredSquare() {
        // The square takes the shorter side, 210, giving 21 modules of 10, and (300 - 210) / 2 =
        // 45 is left on either side.
        const QList<QRectF> runs = QrPainter(kShort).darkRuns(QSizeF(300, 210));
        const double cell = 210.0 / 21;
        QCOMPARE(runs.first(), QRectF(45 - 0.25, -0.25, 7 * cell + 0.5, cell + 0.5));
    }

    void repaintsOnlyForANewText() {
        QVERIFY(!QrPainter(kShort).shouldRepaint(QrPainter(kShort)));
        QVERIFY(QrPainter(kFifty).shouldRepaint(QrPainter(kShort)));
    }
};

QTEST_MAIN(TestQr)
#include "test_qr.moc"
