// The demo printer's reader against the till's own ESC/POS generator: what a receipt says
// comes back as text, its accented letters as UTF-8, and nothing of the commands (styles,
// sizes, feeds, picture bytes) leaks into it.
#include "core/receipts/escpos.h"
#include "support/escpos_text.h"

#include <QImage>
#include <QTest>

class TestEscposText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsBackWhatTheGeneratorWrote() {
        escpos::Generator g(escpos::Paper::mm58);
        g.text(QStringLiteral("Adwoa's Mini-Mart"), {true, escpos::Align::center, 2, 2});
        QImage logo(20, 3, QImage::Format_RGB32);
        logo.fill(Qt::black);  // every picture byte is 0xFF, and some rows hold ESC and GS
        logo.setPixel(0, 0, qRgb(255, 255, 255));
        g.image(logo);
        g.rule();
        g.row({{QStringLiteral("Crème brûlée"), 8, {}},
               {QStringLiteral("12.50"), 4, {false, escpos::Align::right}, true}});
        g.feed(2);
        g.text(QStringLiteral("Thank you"), {false, escpos::Align::right});
        g.drawerKick();
        g.cut();

        const std::string text =
            support::escposText(std::string_view(g.bytes().constData(), size_t(g.bytes().size())));
        const QStringList lines = QString::fromStdString(text).split(QLatin1Char('\n'));
        const int width = g.charsPerLine();
        QCOMPARE(lines.at(0).trimmed(), QStringLiteral("Adwoa's Mini-Mart"));
        QCOMPARE(lines.at(1), QStringLiteral("[picture 24 x 3]"));
        QCOMPARE(lines.at(2), QString(width, QLatin1Char('-')));
        QVERIFY2(lines.at(3).startsWith(QStringLiteral("Crème brûlée")), qPrintable(lines.at(3)));
        QVERIFY(lines.at(3).endsWith(QStringLiteral("12.50")));
        QCOMPARE(lines.at(3).size(), width);
        QCOMPARE(lines.at(4), QString());
        QCOMPARE(lines.at(5), QString());
        QCOMPARE(lines.at(6).trimmed(), QStringLiteral("Thank you"));
        QCOMPARE(lines.at(7), QString::fromLatin1(support::kEscposDrawer.data()));
        QVERIFY(text.find(support::kEscposCut) != std::string::npos);
        for (const QString& line : lines)
            for (QChar c : line)
                QVERIFY2(c.unicode() >= 0x20, qPrintable(line));
    }

    // A stream cut short inside a command or a picture ends the text there.
    void aTruncatedStreamEndsCleanly() {
        escpos::Generator g(escpos::Paper::mm80);
        g.text(QStringLiteral("Total"));
        QImage picture(64, 40, QImage::Format_RGB32);
        picture.fill(Qt::black);
        g.image(picture);
        const QByteArray bytes = g.bytes();
        for (int cut = 0; cut < bytes.size(); cut += 7) {
            const std::string text =
                support::escposText(std::string_view(bytes.constData(), size_t(cut)));
            QVERIFY(text.find('\x1b') == std::string::npos);
        }
    }
};

QTEST_GUILESS_MAIN(TestEscposText)
#include "test_escpos_text.moc"
