// Starts build/zel_till on a virtual X display and compares what it draws with the sign-in page
// built here the way the screenshot program builds it: the same texts take the same room, in
// the theme's font size.
#include "screens/login_screen.h"
#include "support/build_paths.h"
#include "support/process.h"
#include "support/till_profile.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Limits for a start on a busy machine, not expectations of speed.
constexpr int kStartLimitMs = 60000;

// The id of the first mapped window whose title is exactly title, 0 when none came.
WId waitForWindow(const QString& title) {
    QProcess p;
    p.start(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
    if (!p.waitForFinished(kStartLimitMs) || p.exitCode() != 0)
        return 0;
    const QString first = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))[0];
    return WId(first.trimmed().toULongLong());
}

// Pixels that stand out from the background, which is the colour at the left end of the
// middle row (a button's fill, the page behind a label).
bool isInk(QRgb pixel, QRgb background) {
    const int diff = std::max({std::abs(qRed(pixel) - qRed(background)),
                               std::abs(qGreen(pixel) - qGreen(background)),
                               std::abs(qBlue(pixel) - qBlue(background))});
    return diff > 64;
}

// The box of the text drawn inside rect of picture, left and right ends of a button's fill
// skipped.
QRect inkBox(const QImage& picture, const QRect& rect, int inset) {
    const QRect inner = rect.adjusted(inset, 0, -inset, 0) & picture.rect();
    const QRgb background = picture.pixel(inner.left(), inner.center().y());
    QRect box;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x) {
            if (isInk(picture.pixel(x, y), background))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

}  // namespace

class TestRealLook : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QProcess m_till;
    QImage m_real;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "no X display");
        m_till.setProcessEnvironment(support::tillProfile(m_home));
        m_till.setProcessChannelMode(QProcess::ForwardedChannels);
        m_till.start(support::tillProgram(), {});
        QVERIFY2(m_till.waitForStarted(), qPrintable(m_till.errorString()));
        const WId window = waitForWindow(QStringLiteral("Corvane"));
        QVERIFY(window);
        // The sign-in page once it is drawn (its button has the brand colour) and settled (two
        // grabs in a row alike).
        const auto settled = [&] {
            const QImage before = m_real;
            m_real = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
            bool button = false;
            for (int y = 0; y < m_real.height() && !button; ++y)
                button = m_real.pixel(m_real.width() / 2, y) == ui::kBrand.rgb();
            return button && m_real == before;
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kStartLimitMs);
        QCOMPARE(m_till.state(), QProcess::Running);
    }

    void cleanupTestCase() { support::stopProcess(m_till); }

    void textHasTheThemesSize_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("inset");
        // A body line and a button's text.
        QTest::newRow("tagline") << QStringLiteral("tagline") << 0;
        QTest::newRow("sign in") << QStringLiteral("signIn") << ui::kButtonRadius;
    }

    void textHasTheThemesSize() {
        QFETCH(QString, name);
        QFETCH(int, inset);
        LoginScreen screen;
        ui::applyTheme(&screen);
        screen.setWindowTitle(QStringLiteral("Corvane here"));
        screen.resize(m_real.size());
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        auto* widget = screen.findChild<QWidget*>(name);
        QVERIFY(widget);
        QCOMPARE(QFontInfo(widget->font()).pixelSize(), ui::kFontPixelSize);
        const QImage ours = screen.grab().toImage();
        const QRect rect(widget->mapTo(&screen, QPoint(0, 0)), widget->size());
        const QRect expected = inkBox(ours, rect, inset);
        QVERIFY(!expected.isEmpty());
        // The real program draws the same text there, of the same size.
        const QRect drawn = inkBox(m_real, rect, inset);
        const QString sizes = QStringLiteral("%1x%2 drawn, %3x%4 in the theme's font")
                                  .arg(drawn.width())
                                  .arg(drawn.height())
                                  .arg(expected.width())
                                  .arg(expected.height());
        QVERIFY2(std::abs(drawn.width() - expected.width()) <= 1, qPrintable(sizes));
        QVERIFY2(std::abs(drawn.height() - expected.height()) <= 1, qPrintable(sizes));
    }
};

QTEST_MAIN(TestRealLook)
#include "test_real_look.moc"
