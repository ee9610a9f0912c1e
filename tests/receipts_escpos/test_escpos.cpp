// The ESC/POS command generator: column layout, wrapping and the exact command bytes.
#include "core/receipts/escpos.h"

#include <QTest>

using escpos::Align;
using escpos::Generator;
using escpos::Paper;
using escpos::Style;

namespace {
// Reset (ESC @) and choice of character table (ESC t), which a new Generator writes first; the
// tests that compare bytes() expect it in front.
const QByteArray kInit("\x1b@\x1bt\x10", 5);
}

class TestEscpos : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void columnChars_data() {
        QTest::addColumn<int>("paper");
        QTest::addColumn<QList<int>>("units");
        QTest::addColumn<QList<int>>("chars");
        // Twelve units make a full line of 48 or 32 characters. The widths fit column edges
        // rounded down: on 58 mm, 8+4 has its edge at 32 x 8 / 12 = 21.3, hence 21 and 11, and
        // thirds have edges at 10, 21 and 32, hence 10, 11 and 11.
        QTest::newRow("80mm 8+4") << 80 << QList<int>{8, 4} << QList<int>{32, 16};
        QTest::newRow("58mm 8+4") << 58 << QList<int>{8, 4} << QList<int>{21, 11};
        QTest::newRow("80mm 7+5") << 80 << QList<int>{7, 5} << QList<int>{28, 20};
        QTest::newRow("58mm 7+5") << 58 << QList<int>{7, 5} << QList<int>{18, 14};
        QTest::newRow("58mm thirds") << 58 << QList<int>{4, 4, 4} << QList<int>{10, 11, 11};
        QTest::newRow("whole line") << 58 << QList<int>{12} << QList<int>{32};
    }
    void columnChars() {
        QFETCH(int, paper);
        QFETCH(QList<int>, units);
        QFETCH(QList<int>, chars);
        const auto got = escpos::columnChars(paper == 80 ? Paper::mm80 : Paper::mm58,
                                             std::vector<int>(units.begin(), units.end()));
        QCOMPARE(QList<int>(got.begin(), got.end()), chars);
        int sum = 0;
        for (int c : got)
            sum += c;
        // Rounding must not lose or add a character, or right-aligned amounts would miss the end
        // of the line.
        QCOMPARE(sum, escpos::charsPerLine(paper == 80 ? Paper::mm80 : Paper::mm58));
    }

    void wrap_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("fits") << "Bread" << 10 << QStringList{"Bread"};
        QTest::newRow("exact") << "0123456789" << 10 << QStringList{"0123456789"};
        // "Fresh bread" has 11 characters, one too many, so the break comes after the first word;
        // "bread loaf" has exactly 10.
        QTest::newRow("at blank") << "Fresh bread loaf" << 10 << QStringList{"Fresh", "bread loaf"};
        QTest::newRow("long word")
            << "Supercalifragilistic" << 8 << QStringList{"Supercal", "ifragili", "stic"};
        QTest::newRow("line feed") << "a\nb" << 8 << QStringList{"a", "b"};
        // Empty text still takes up one line rather than none.
        QTest::newRow("empty") << "" << 8 << QStringList{""};
    }
    void wrap() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QStringList, lines);
        QCOMPARE(escpos::wrap(text, width), lines);
    }

    // Only the style commands that change are sent, in the order alignment, emphasis, size.
    void styleCommandsOnlyWhenChanged() {
        Generator g(Paper::mm80);
        g.text("A");
        g.text("B", Style{.bold = true, .align = Align::center, .height = 2, .width = 1});
        g.text("C", Style{.bold = true, .align = Align::center, .height = 2, .width = 1});
        g.text("D", Style{.bold = false, .align = Align::center, .height = 2, .width = 2});
        g.text("E");
        // A needs no commands, as its style is the one in force after the reset. C repeats the
        // style of B and sends none; E finds bold already off. The size byte holds width - 1 in
        // its high half and height - 1 in its low half: 2 high by 1 wide is 0x01, 2 by 2 is 0x11.
        // The literals are split after \x1b because a and E are hex digits and would be read into
        // the escape; lengths are given because of the zero bytes.
        const QByteArray want = kInit + QByteArray("A\n") +
                                QByteArray(
                                    "\x1b"
                                    "a\x01"
                                    "\x1b"
                                    "E\x01"
                                    "\x1d!\x01"
                                    "B\n",
                                    11) +
                                "C\n" +
                                QByteArray(
                                    "\x1b"
                                    "E\x00"
                                    "\x1d!\x11"
                                    "D\n",
                                    8) +
                                QByteArray(
                                    "\x1b"
                                    "a\x00"
                                    "\x1d!\x00"
                                    "E\n",
                                    8);
        QCOMPARE(g.bytes(), want);
    }

    void rowPadsAndWraps() {
        Generator g(Paper::mm58);
        g.row({{"1.0 x 12.50", 8, {}}, {"12.50", 4, Style{.align = Align::right}}});
        g.row({{"TOTAL", 7, Style{.bold = true}},
               {"GHS 1,234.50", 5, Style{.bold = true, .align = Align::right}}});
        g.row({{"A very long payment mode name", 7, {}},
               {"GHS 5.00", 5, Style{.align = Align::right}}});
        // The 8+4 row is 21 and 11 characters wide, the 7+5 rows 18 and 14. "A very long payment"
        // has 19 characters, so it breaks before its last word, and the amount's column is filled
        // with blanks on the second line. The bold of the TOTAL row is switched off only when the
        // next row begins.
        const QByteArray want = kInit + "1.0 x 12.50          " + "      12.50\n" +
                                QByteArray(
                                    "\x1b"
                                    "E\x01",
                                    3) +
                                "TOTAL             " + "  GHS 1,234.50\n" +
                                QByteArray(
                                    "\x1b"
                                    "E\x00",
                                    3) +
                                "A very long       " + "      GHS 5.00\n" + "payment mode name " +
                                "              \n";
        QCOMPARE(g.bytes(), want);
    }

    // An amount too wide for its column takes room from the text beside it, keeping one blank
    // between them; when the text cannot give way without breaking a word, it goes above.
    void wholeColumnsTakeRoom() {
        Generator g(Paper::mm58);
        const Style right{.align = Align::right};
        g.row({{"1.0 x 1,419,752.63", 8, {}}, {"1,419,752.63", 4, right, true}});
        g.row({{"Mobile Money Wallet", 7, {}}, {"GHS 1,419,768.20", 5, right, true}});
        g.row({{"1.0 x 9,999,999,999,999.99", 8, {}}, {"9,999,999,999,999.99", 4, right, true}});
        g.row({{"Cash", 7, {}}, {"GHS 5.00", 5, right, true}});
        // Row one: the amount needs 12 + 1 characters, which leaves 19 for a text of 18. Row two:
        // 16 + 1 leave 15, so Wallet moves to a second line. Row three: 20 + 1 leave 11, too few
        // for the 20-character number in the text, so the text gets a line of its own. Row four
        // fits and keeps 18 and 14.
        const QByteArray want = kInit + "1.0 x 1,419,752.63 " + " 1,419,752.63\n" +
                                "Mobile Money   " + " GHS 1,419,768.20\n" + "Wallet         " +
                                "                 \n" + "1.0 x 9,999,999,999,999.99      \n" +
                                "            9,999,999,999,999.99\n" + "Cash              " +
                                "      GHS 5.00\n";
        QCOMPARE(g.bytes(), want);
    }

    void paperCommands() {
        Generator g(Paper::mm58);
        g.rule();
        g.feed(2);
        g.cut();
        g.drawerKick();
        // cut() sends five line feeds ahead of GS V, which moves the last lines on before the
        // paper is cut. The arguments of the cut and the drawer pulse are ASCII digits, while the
        // count of feed() is a binary byte.
        const QByteArray want = kInit + QByteArray(32, '-') + "\n" +
                                QByteArray(
                                    "\x1b"
                                    "d\x02",
                                    3) +
                                QByteArray(5, '\n') + QByteArray("\x1dV0", 3) +
                                QByteArray("\x1bp030", 5);
        QCOMPARE(g.bytes(), want);
        QCOMPARE(Generator(Paper::mm80).charsPerLine(), 48);
    }

    // Latin-1 on the wire; control characters never reach the printer as commands.
    void encoding() {
        QCOMPARE(Generator::encode(QStringLiteral("Café Crème")), QByteArray("Caf\xe9 Cr\xe8me"));
        // The tab and the escape byte are dropped with no blank in their place; the line feed is
        // kept.
        QCOMPARE(Generator::encode(QStringLiteral("a\tb\x1b"
                                                  "c\nd")),
                 QByteArray("abc\nd"));
    }

    void rasterImage() {
        QImage img(10, 2, QImage::Format_RGB32);
        img.fill(Qt::white);
        img.setPixel(0, 0, qRgb(0, 0, 0));
        img.setPixel(9, 0, qRgb(127, 127, 127));  // below 128: black
        img.setPixel(1, 1, qRgb(128, 128, 128));  // 128: white
        Generator g(Paper::mm80);
        g.image(img);
        // The image is centred first. Ten pixels need two bytes a row, so the header gives 2 bytes
        // by 2 rows, low byte first. Pixel 0 is the top bit of the first byte (0x80), pixel 9 the
        // second bit of the next (0x40); row two is all white and gives zeros.
        const QByteArray want = kInit +
                                QByteArray(
                                    "\x1b"
                                    "a\x01",
                                    3) +
                                QByteArray("\x1dv0\x00\x02\x00\x02\x00", 8) +
                                QByteArray("\x80\x40\x00\x00", 4);
        QCOMPARE(g.bytes(), want);
    }
};

// QImage works without a GUI application, so the core one is enough.
QTEST_GUILESS_MAIN(TestEscpos)
#include "test_escpos.moc"
