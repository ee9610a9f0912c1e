// The owner's report, credit sales and the manage dashboard, driven by mouse and keyboard
// against the fake server: the requests each sends (bodies as JSON text), what each shows, the
// shared report text, instalments taken and refused, the figures and the tiles.

#include "core/clock.h"
#include "screens/checkout/till_session_screen.h"
#include "screens/manage/manage_credit.h"
#include "screens/manage/manage_report.h"
#include "screens/manage/manage_screen.h"
#include "support/children.h"
#include "support/fake_channel.h"
#include "support/fit_checks.h"
#include "support/manage_pages.h"
#include "support/quiet.h"
#include "support/sync_fixture.h"
#include "ui/chips.h"
#include "ui/list_row.h"
#include "ui/navigator.h"
#include "ui/number_field.h"
#include "ui/popup.h"
#include "ui/snack_bar.h"
#include "ui/switch_row.h"
#include "ui/theme.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <memory>

using support::apiPath;
using support::HttpReply;
using support::Json;

namespace {

using support::child;

// Starts from the owner's boot data and replaces its whole feature list, so a test has just the
// features it names. With no argument the list is empty, which the dashboard test relies on when
// it expects seven tiles and no more.
Json bootData(Json features = Json::array()) {
    Json boot = support::ownerBoot();
    boot["features"] = std::move(features);
    return boot;
}

// The rows of one kind that show, top to bottom.
QList<ui::ListRow*> shown(QWidget* screen, const char* kind) {
    // findChildren gives the rows in the order of the object tree, which need not be the order on
    // screen, so they are sorted by their y in the window. Rows at the same height would come in
    // no fixed order; the lists tested here stand one row below another.
    QList<ui::ListRow*> out;
    for (ui::ListRow* r : screen->findChildren<ui::ListRow*>(QString::fromLatin1(kind))) {
        // isVisibleTo asks whether the row would show if the screen did, so a row hidden by itself
        // or by a container inside the screen is left out, while the state of the window itself
        // does not matter.
        if (r->isVisibleTo(screen))
            out << r;
    }
    std::sort(out.begin(), out.end(), [](ui::ListRow* a, ui::ListRow* b) {
        return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
    });
    return out;
}

QStringList lines(QWidget* screen, const char* kind) {
    // Writes a row as "title | subtitle | amount" so that one comparison covers text and order.
    // Missing parts stay as empty places: a payment row without a subtitle reads "Cash |  |
    // GH₵1,000.00", and a row without an amount label ends after the second bar.
    QStringList out;
    for (ui::ListRow* r : shown(screen, kind)) {
        auto* amount = r->findChild<QLabel*>(QStringLiteral("amount"));
        out << r->title() + QStringLiteral(" | ") + r->subtitle() + QStringLiteral(" | ") +
                   (amount ? amount->text() : QString());
    }
    return out;
}

// The figures come partly as numbers and partly as text ("1", "500.25", "4"), so the tests that
// use this reply also prove that the page reads both. The sums agree: 1000 + 500.25 is the total
// of 1500.25. The quantity 2.6 is there for the rounding, as it must read "3 sold".
Json report() {
    return Json::parse(R"({
        "total": 1500.25, "count": 12, "owed": 30,
        "per_day": [{"d": "2026-05-03", "t": 0}, {"d": "2026-05-04", "t": "1"}],
        "by_payment": [{"name": "Cash", "a": 1000}, {"name": "MoMo", "a": "500.25"}],
        "by_shop": [{"name": "Main", "n": 12, "t": 1500.25}],
        "top_products": [{"name": "Soap", "q": 2.6, "t": 26}, {"name": "Rice", "q": "4", "t": 80}]
    })");
}

// The xid matters beyond the list: the payment for a plan goes to credit-sales/<xid>/pay, so a
// test that pays has to set its reply under the same xid. The info object is what the balance, the
// days late and the suggested payment are read from.
Json plan(const char* xid, const char* name, Json info, bool locked = false) {
    return Json::object({{"xid", xid},
                         {"customer_name", name},
                         {"device_name", "Tecno Spark"},
                         {"customer_phone", "024 555 0101"},
                         {"locked", locked},
                         {"status_info", std::move(info)}});
}

}  // namespace

// The tests share one pattern: sign in, set the server's replies, open a page, then wait on a spy
// for its loadFinished. The spy is attached after open returns and still expects a count of 1, so
// a page must not finish its first load before then. One object runs all the tests, so members
// keep their values from one test to the next unless something resets them.
class ManageMoreTest : public QObject, public support::ManagePages {
    Q_OBJECT

    QStringList m_shared;

    // Besides signing in, this stands in for the platform's share sheet: the handler keeps the
    // text it is given in m_shared and answers with an empty value. The cashier's name is in small
    // letters on purpose, since the dashboard must greet her as AMA.
    void signIn(Json features = Json::array()) {
        ManagePages::signIn(bootData(features), Json::object({{"name", "ama serwaa"}}));
        channel(channels::kShare).on("shareText", [this](const Json& args) {
            m_shared << QString::fromStdString(args["text"].get<std::string>());
            return Json();
        });
    }

    // The body is compared as text, so the order of the keys and the form of numbers count:
    // "status" has to come before "filter", and an amount of 150 reads 150.0. When the path was
    // never asked, the answer is "none", which makes a failed comparison readable instead of
    // reading the end of an empty list.
    std::string lastBody(const char* path) {
        const auto all = m_fx->server.requests(apiPath(path));
        return all.empty() ? std::string("none") : all.back().json().dump();
    }
    // Looks among the popups open on the navigator by object name. It gives null when there is no
    // such popup, or when the first of that name is not a Dialog, so tests wait on it both for a
    // dialog to open and for it to be gone. The pointer should be fetched again after a dialog
    // closes.
    ui::Dialog* dialog(const char* name) {
        for (ui::Popup* p : ui::Popup::openOn(m_nav.get())) {
            if (p->objectName() == QLatin1String(name))
                return qobject_cast<ui::Dialog*>(p);
        }
        return nullptr;
    }

private Q_SLOTS:
    // Runs once before all tests. The checks on colours compare with ui::kError and ui::kText, and
    // those on widths measure the fonts in use, so the theme has to be in place before the first
    // page is built.
    void initTestCase() { ui::installTheme(); }

    // Runs after each test and each data row, also after a failed one. The clock is reset here
    // because a test may have fixed it, and a fixed time left behind would reach the tests that
    // follow.
    void cleanup() {
        finish();
        Clock::reset();
    }

    // ---- The report ----

    void reportShowsThePeriodAndShares() {
        // Follows one report from the first load through sharing to a failed change of period. The
        // figures checked at the end are still those of the first reply, which is what shows that
        // a failure leaves them alone.
        signIn();
        m_fx->server.on(apiPath("owner/report"), HttpReply::data(report()));
        auto* page = open<ReportScreen>(900);
        QSignalSpy loaded(page, &ReportScreen::loadFinished);
        // Before the first reply only the period choice shows.
        QVERIFY(!child<QWidget>(page, "report")->isVisibleTo(page));
        QVERIFY(!child<QToolButton>(page, "share")->isVisibleTo(page));
        QTRY_COMPARE(loaded.count(), 1);
        // Nobody has touched the period choice yet, so this fixes the default of seven days.
        QCOMPARE(lastBody("owner/report"), std::string(R"({"days":7})"));

        QCOMPARE(child<QLabel>(page, "total")->text(), QStringLiteral("GH₵1,500.25"));
        QCOMPARE(child<QLabel>(page, "countLine")->text(),
                 QStringLiteral("12 sales · GH₵30.00 still owed"));
        // One branch: no branch section.
        QVERIFY(!child<QLabel>(page, "shopsHeading")->isVisibleTo(page));
        QVERIFY(shown(page, "shopRow").isEmpty());
        QCOMPARE(lines(page, "paymentRow"), QStringList({QStringLiteral("Cash |  | GH₵1,000.00"),
                                                         QStringLiteral("MoMo |  | GH₵500.25")}));
        QCOMPARE(lines(page, "productRow"),
                 QStringList({QStringLiteral("Soap | 3 sold | GH₵26.00"),
                              QStringLiteral("Rice | 4 sold | GH₵80.00")}));
        // Every day at or under 1 scales against 1: nothing sold is 2 high, 1 is 112.
        auto* bars = child<DailyBars>(page, "dailyBars");
        QCOMPARE(bars->heights(), QList<double>({2.0, 112.0}));
        // Dates under the bars are day/month without leading zeros: 2026-05-03 becomes 3/5.
        QCOMPARE(bars->labels(), QStringList({QStringLiteral("3/5"), QStringLiteral("4/5")}));

        QTest::mouseClick(child<QToolButton>(page, "share"), Qt::LeftButton);
        QTRY_COMPARE(m_shared.size(), 1);
        // The message has its own form: it writes the currency as GHS where the page shows GH₵,
        // gives the quantities of the best sellers but not their amounts, and has no line for the
        // shops. The quantity 2.6 is rounded to 3 here just as in the row above.
        QCOMPARE(m_shared.first(), QStringLiteral("Kofi Stores - sales, last 7 day(s)\n"
                                                  "Total: GHS 1,500.25 from 12 sales\n"
                                                  "Still owed: GHS 30.00\n"
                                                  "Cash: GHS 1,000.00\n"
                                                  "MoMo: GHS 500.25\n"
                                                  "Best sellers:\n"
                                                  "- Soap: 3 sold\n"
                                                  "- Rice: 4 sold\n"
                                                  "Corvane"));

        // Today, then a failure: the report stays under the failure line, and so does Share.
        m_fx->server.on(apiPath("owner/report"), HttpReply::error(503, "Busy."));
        // segment takes the value of a choice, not its place in the row: 1 is the one-day period,
        // as the request body below confirms.
        QTest::mouseClick(child<ui::SegmentedButton>(page, "period")->segment(1), Qt::LeftButton);
        QTRY_COMPARE(loaded.count(), 2);
        QCOMPARE(lastBody("owner/report"), std::string(R"({"days":1})"));
        QVERIFY(child<QLabel>(page, "failure")->isVisibleTo(page));
        QVERIFY(child<QLabel>(page, "failure")
                    ->text()
                    .startsWith(QStringLiteral("Reports need internet. ")));
        QCOMPARE(child<QLabel>(page, "total")->text(), QStringLiteral("GH₵1,500.25"));
        QVERIFY(child<QToolButton>(page, "share")->isVisibleTo(page));
    }

    // A month of days in the bars: the dates under them never run into one another, however
    // narrow the bars; with a week every date shows. Read from the pixels of the label line:
    // each stretch of ink is one date wide at most.
    void reportDayLabelsStayApart_data() {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("width");
        // Thirty days at three widths make the labels compete for room, with less than 14 pixels a
        // day at 420. The week at the same 420 leaves up to 60 a day, enough for a date under each
        // bar.
        QTest::newRow("30 days at 1280") << 30 << 1280;
        QTest::newRow("30 days at 700") << 30 << 700;
        QTest::newRow("30 days at 420") << 30 << 420;
        QTest::newRow("7 days at 420") << 7 << 420;
    }
    void reportDayLabelsStayApart() {
        QFETCH(int, days);
        QFETCH(int, width);
        signIn();
        Json data = report();
        Json perDay = Json::array();
        const QDate last(2026, 12, 16);
        // Counts down so that the oldest day comes first and the last entry is 16 December. For 30
        // days i starts at 29, which gives 17 November. The amounts rise by 1000 a day up to
        // 1234567.89, so no bar is empty.
        for (int i = days - 1; i >= 0; --i)
            perDay.push_back(
                Json::object({{"d", last.addDays(-i).toString(Qt::ISODate).toStdString()},
                              {"t", 1234567.89 - i * 1000}}));
        data["per_day"] = perDay;
        m_fx->server.on(apiPath("owner/report"), HttpReply::data(data));
        auto* page = open<ReportScreen>(width);
        QSignalSpy loaded(page, &ReportScreen::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        auto* bars = child<DailyBars>(page, "dailyBars");
        QTRY_VERIFY(bars->isVisible() && bars->width() > 0);
        QVERIFY(bars->width() <= width);

        // The width limit is measured in the bars' own font at 9 points, so it holds only while
        // the widget draws its dates at that size. If the size is changed there, it has to be
        // changed here as well.
        QFont small = bars->font();
        small.setPointSize(9);
        const QFontMetrics metrics(small);
        int widest = 0;
        for (const QString& label : bars->labels())
            widest = std::max(widest, metrics.horizontalAdvance(label));
        // On a screen with a scale factor the grabbed picture has more pixels than the widget has
        // units. Scaling it back to the widget's size puts the columns scanned below in the same
        // units as the font metrics and the widths.
        const QImage shot = bars->grab().toImage().scaled(bars->size());
        // The top left pixel stands for the background, so nothing may be drawn in that corner.
        const int background = qGray(shot.pixel(0, 0));
        // The columns of the label line that carry ink, as stretches; glyphs of one date stand
        // at most a few pixels apart.
        QList<QPair<int, int>> stretches;
        // Far enough left that the first column with ink opens a stretch even at x = 0: 0 - (-100)
        // is more than 5. Without that, stretches.last() below would be called on an empty list.
        int lastInk = -100;
        for (int x = 0; x < shot.width(); ++x) {
            bool ink = false;
            // Looks at the bottom strip, one text line high, and stops at the first pixel that
            // differs from the background by more than 40 grey levels. Fainter pixels, such as the
            // soft edges of letters, do not count as ink.
            for (int y = shot.height() - metrics.height(); y < shot.height() && !ink; ++y)
                ink = std::abs(qGray(shot.pixel(x, y)) - background) > 40;
            if (!ink)
                continue;
            // After ink at column 20, ink at 25 still belongs to the same date and ink at 26
            // begins another. Two dates that touch or nearly touch therefore merge into one
            // stretch, which is then wider than the widest date and fails the check below.
            if (x - lastInk > 5)
                stretches.append({x, x});
            stretches.last().second = x;
            lastInk = x;
        }
        // At least four dates must be found. This keeps the test from passing when hardly any
        // labels are drawn, and it makes sure that there is a last stretch to look at further
        // down.
        QVERIFY2(stretches.size() >= std::min(days, 4),
                 qPrintable(QStringLiteral("%1 dates drawn").arg(stretches.size())));
        if (days <= 7)
            QCOMPARE(int(stretches.size()), days);
        // Both ends of a stretch carry ink, so its width is to - from + 1: columns 10 to 40 are 31
        // wide. One more pixel is allowed for the drawing of the glyphs.
        for (const auto& [from, to] : stretches)
            QVERIFY2(to - from + 1 <= widest + 1,
                     qPrintable(QStringLiteral("ink from %1 to %2, a date is %3 wide")
                                    .arg(from)
                                    .arg(to)
                                    .arg(widest)));
        // The latest day is always dated.
        QVERIFY(stretches.last().second > shot.width() - width / days - widest);
    }

    // Seven-figure amounts and sixty-character names in the report: the figures show whole, a
    // long name ends in an ellipsis before its amount, and the page never scrolls sideways.
    void reportReadsWholeAtLongValues_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("1280") << 1280;
        QTest::newRow("420") << 420;
    }
    void reportReadsWholeAtLongValues() {
        QFETCH(int, width);
        signIn();
        // The long name is put last in each of the three lists. The rows are read from top to
        // bottom later on, so rows.last() is the one with this name. Two shops are needed as well,
        // because the branch section stays hidden for a single one.
        const std::string name = "Malt drink, 33cl glass bottle, crate of twenty-four, chilled";
        Json data = Json::parse(R"({"total": 1234567.89, "count": 10000, "owed": 1234567.89,
            "per_day": [], "by_payment": [{"name": "Cash", "a": 1234567.89}],
            "by_shop": [{"name": "Osu", "n": 5000, "t": 1234567.89},
                        {"name": "Madina", "n": 5000, "t": 1234567.89}],
            "top_products": []})");
        data["by_payment"].push_back(Json::object({{"name", name}, {"a", 1234567.89}}));
        data["by_shop"][1]["name"] = name;
        data["top_products"].push_back(
            Json::object({{"name", name}, {"q", 10000}, {"t", 1234567.89}}));
        m_fx->server.on(apiPath("owner/report"), HttpReply::data(data));
        auto* page = open<ReportScreen>(width);
        QSignalSpy loaded(page, &ReportScreen::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        auto* scroll = child<QAbstractScrollArea>(page, "reportScroll");
        // The width is known only after layout, and the scroll bar's state may still change with
        // the events that are waiting, so both are settled before anything is measured.
        QTRY_VERIFY(scroll->viewport()->width() > 0);
        QCoreApplication::processEvents();
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QCOMPARE(child<QLabel>(page, "total")->text(), QStringLiteral("GH₵1,234,567.89"));
        QStringList cut;
        // Collects every visible label on a single line that is wider than its own box or not
        // wholly inside the viewport, so that one failure lists them all. A title that was
        // shortened passes, because its label then holds the shortened text. The viewport check
        // covers height too: a label below the visible part would also be reported.
        for (QLabel* l : child<QWidget>(page, "report")->findChildren<QLabel*>()) {
            if (!l->isVisibleTo(page) || l->wordWrap() || l->text().isEmpty())
                continue;
            const QRect inView(l->mapTo(scroll->viewport(), QPoint()), l->size());
            if (l->fontMetrics().horizontalAdvance(l->text()) > l->contentsRect().width() ||
                !scroll->viewport()->rect().contains(inView))
                cut << l->text();
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
        for (const char* kind : {"paymentRow", "shopRow", "productRow"}) {
            const QList<ui::ListRow*> rows = shown(page, kind);
            QVERIFY(!rows.isEmpty());
            // title() gives the whole name even where the label shows it shortened, so this checks
            // the data behind the row, while the loop above checked what is drawn.
            QCOMPARE(rows.last()->title(), QString::fromStdString(name));
            QCOMPARE(rows.last()->findChild<QLabel*>(QStringLiteral("amount"))->text(),
                     QStringLiteral("GH₵1,234,567.89"));
        }
    }

    void reportPeriodFollowsTheFiguresShown_data() {
        QTest::addColumn<int>("chosen");
        QTest::addColumn<bool>("unreachable");
        // The two rows cover both ways to fail: no answer at all, and an answer that is an error.
        // Each also takes a different period, so neither outcome depends on one choice.
        QTest::newRow("30 days, no server") << 30 << true;
        QTest::newRow("today, an error answer") << 1 << false;
    }
    // A period whose load fails leaves the figures shown, so the choice goes back to their
    // period and Share tells of it; once the load works the new period is chosen and shared.
    void reportPeriodFollowsTheFiguresShown() {
        QFETCH(int, chosen);
        QFETCH(bool, unreachable);
        signIn();
        m_fx->server.on(apiPath("owner/report"), HttpReply::data(report()));
        auto* page = open<ReportScreen>(900);
        QSignalSpy loaded(page, &ReportScreen::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        auto* period = child<ui::SegmentedButton>(page, "period");

        m_fx->server.on(apiPath("owner/report"),
                        unreachable ? HttpReply::closed() : HttpReply::error(503, "Busy."));
        QTest::mouseClick(period->segment(chosen), Qt::LeftButton);
        QTRY_COMPARE(loaded.count(), 2);
        // The request did go out with the new period; it is the choice on the page that has to
        // return to 7 afterwards.
        QCOMPARE(lastBody("owner/report"), "{\"days\":" + std::to_string(chosen) + "}");
        QVERIFY(child<QLabel>(page, "failure")->isVisibleTo(page));
        QCOMPARE(child<QLabel>(page, "total")->text(), QStringLiteral("GH₵1,500.25"));
        QCOMPARE(period->selected().toInt(), 7);
        QVERIFY(period->segment(7)->isChecked());
        QVERIFY(!period->segment(chosen)->isChecked());
        // The list is a member and still holds what earlier tests and data rows shared. Clearing
        // it lets the counts below start at zero, so a new test that counts shared texts and may
        // run after another one should do the same.
        m_shared.clear();
        QTest::mouseClick(child<QToolButton>(page, "share"), Qt::LeftButton);
        QTRY_COMPARE(m_shared.size(), 1);
        QVERIFY2(m_shared.last().startsWith(QStringLiteral(
                     "Kofi Stores - sales, last 7 day(s)\nTotal: GHS 1,500.25 from 12")),
                 qPrintable(m_shared.last()));

        // Only the total changes. The count stays at 12, so "Total: GHS 99.00 from 12" in the
        // shared text shows that it was built from the new reply and the new period together.
        Json other = report();
        other["total"] = 99;
        m_fx->server.on(apiPath("owner/report"), HttpReply::data(other));
        QTest::mouseClick(period->segment(chosen), Qt::LeftButton);
        QTRY_COMPARE(loaded.count(), 3);
        QCOMPARE(period->selected().toInt(), chosen);
        QCOMPARE(child<QLabel>(page, "total")->text(), QStringLiteral("GH₵99.00"));
        QTest::mouseClick(child<QToolButton>(page, "share"), Qt::LeftButton);
        QTRY_COMPARE(m_shared.size(), 2);
        QVERIFY2(m_shared.last().startsWith(QStringLiteral("Kofi Stores - sales, last %1 day(s)\n"
                                                           "Total: GHS 99.00 from 12")
                                                .arg(chosen)),
                 qPrintable(m_shared.last()));
    }

    void reportText_data() {
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("text");
        // With nothing owed the "Still owed" line is left out, while the heading for the best
        // sellers stays even with no products under it. One day is still written as "1 day(s)".
        QTest::newRow("nothing owed, today")
            << 1 << R"({"total": 0, "count": 0, "owed": 0, "by_payment": [], "top_products": []})"
            << "Shop - sales, last 1 day(s)\nTotal: GHS 0.00 from 0 sales\nBest sellers:\nCorvane";
        // Also pins the rounding, for numbers and for text: 2.5 becomes 3 and "2.4" becomes 2. The
        // entries f, g and h are the ones past the limit of five and must not appear.
        QTest::newRow("eight best sellers: five in the text")
            << 30
            << R"({"total": 10, "count": "3", "owed": 0, "by_payment": [{"name": "Cash", "a": 10}],
                   "top_products": [{"name": "a", "q": 1}, {"name": "b", "q": 2.5},
                   {"name": "c", "q": "2.4"}, {"name": "d", "q": 4}, {"name": "e", "q": 5},
                   {"name": "f", "q": 6}, {"name": "g", "q": 7}, {"name": "h", "q": 8}]})"
            << "Shop - sales, last 30 day(s)\nTotal: GHS 10.00 from 3 sales\nCash: GHS 10.00\n"
               "Best sellers:\n- a: 1 sold\n- b: 3 sold\n- c: 2 sold\n- d: 4 sold\n- e: 5 sold\n"
               "Corvane";
    }
    void reportText() {
        QFETCH(int, days);
        QFETCH(QString, reply);
        QFETCH(QString, text);
        // The text is built by a static function from the reply, the days, the shop and the
        // currency, so the edge cases can be checked without a session or a page.
        QCOMPARE(ReportScreen::shareText(Json::parse(reply.toStdString()), days,
                                         QStringLiteral("Shop"), QStringLiteral("GHS")),
                 text);
    }

    void reportListsEveryBestSellerAndManyShops() {
        signIn();
        Json data = report();
        // The two shops split the report's own total, 700 + 800.25 = 1500.25, and its sales, 7 + 5
        // = 12. The second amount comes as text.
        data["by_shop"] = Json::parse(
            R"([{"name": "Main", "n": 7, "t": 700}, {"name": "Annex", "n": 5, "t": "800.25"}])");
        data["top_products"] = Json::array();
        // These products have a name and nothing else, so the page must also make a row when the
        // quantity and the amount are absent.
        for (int i = 0; i < 8; ++i)
            data["top_products"].push_back(Json::object({{"name", "p" + std::to_string(i)}}));
        m_fx->server.on(apiPath("owner/report"), HttpReply::data(data));
        auto* page = open<ReportScreen>(900);
        QSignalSpy loaded(page, &ReportScreen::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        QVERIFY(child<QLabel>(page, "shopsHeading")->isVisibleTo(page));
        QCOMPARE(lines(page, "shopRow"),
                 QStringList({QStringLiteral("Main | 7 sales | GH₵700.00"),
                              QStringLiteral("Annex | 5 sales | GH₵800.25")}));
        // The page lists all eight, while the shared text stops after five.
        QCOMPARE(shown(page, "productRow").size(), 8);
    }

    // ---- Credit sales ----

    void creditListsPlansAndTakesAPayment() {
        // device_lock is what brings the fourth card, "Phones locked"; the tests without it expect
        // three cards.
        signIn(Json::array({"credit_sales", "device_lock"}));
        // An overdue amount of 0.01 is the smallest that can be written in two decimals, and it
        // must already turn the card red.
        m_fx->server.on(apiPath("credit-sales/summary"),
                        HttpReply::data(Json::parse(R"({"outstanding": 900, "overdue_amount": 0.01,
                            "due_next_7_days": 150, "locked_devices": 2})")));
        m_fx->server.on(
            apiPath("credit-sales/list"),
            HttpReply::data(Json::object(
                {{"plans",
                  Json::array({plan("c1", "Ama", Json::parse(R"({"balance": 500, "days_overdue": 3,
                            "overdue_amount": 75.5, "next_due": {"amount": 150}})"),
                                    true),
                               plan("c2", "Kojo", Json::parse(R"({"balance": 400, "days_overdue": 0,
                            "overdue_amount": 0})"))})}})));
        auto* page = open<CreditScreen>(900);
        QSignalSpy loaded(page, &CreditScreen::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        QCOMPARE(lastBody("credit-sales/summary"), std::string("{}"));
        QCOMPARE(lastBody("credit-sales/list"), std::string(R"({"status":"open"})"));

        // Writes each card as "label=value", followed by " red" when its property is set. This
        // reads the property alone; the colour actually drawn is checked in the tests on long
        // amounts and on later replies.
        QStringList cards;
        for (QFrame* card : page->findChildren<QFrame*>(QStringLiteral("summaryCard"))) {
            auto* value = card->findChild<QLabel*>(QStringLiteral("cardValue"));
            cards << card->findChild<QLabel*>(QStringLiteral("cardLabel"))->text() +
                         QStringLiteral("=") + value->text() +
                         (value->property("red").toBool() ? QStringLiteral(" red") : QString());
        }
        QCOMPARE(cards, QStringList({QStringLiteral("Outstanding=GH₵900.00"),
                                     QStringLiteral("Overdue=GH₵0.01 red"),
                                     QStringLiteral("Due in 7 days=GH₵150.00"),
                                     QStringLiteral("Phones locked=2")}));
        const QList<ui::ListRow*> rows = shown(page, "planRow");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]->title(), QStringLiteral("Ama · Tecno Spark"));
        // The first plan has all the parts of the second line at once: balance, days late and the
        // lock. The plan with no days overdue reads "on track" in their place.
        QCOMPARE(rows[0]->subtitle(),
                 QStringLiteral("024 555 0101\nBalance GH₵500.00 · 3 days late · LOCKED"));
        QCOMPARE(rows[1]->subtitle(), QStringLiteral("024 555 0101\nBalance GH₵400.00 · on track"));

        // The overdue amount comes first even with a next instalment known.
        QTest::mouseClick(rows[0]->findChild<QPushButton*>(QStringLiteral("pay")), Qt::LeftButton);
        QTRY_VERIFY(dialog("paymentDialog"));
        ui::Dialog* pay = dialog("paymentDialog");
        QCOMPARE(pay->titleLabel()->text(), QStringLiteral("Payment · Ama"));
        QLineEdit* amount = child<QLineEdit>(pay, "amount");
        // Of the two amounts known for this plan, 75.5 overdue and 150 for the next instalment,
        // the overdue one is filled in. It is written as a plain number without a currency or a
        // trailing zero, ready to be edited.
        QCOMPARE(amount->text(), QStringLiteral("75.5"));
        child<QComboBox>(pay, "method")->setCurrentIndex(1);
        // Two spaces count as something typed and are sent as they are, as the body below shows.
        // The reference is left out of the request when the field is empty, which the test of a
        // saved payment covers.
        QTest::keyClicks(child<QLineEdit>(pay, "reference"), QStringLiteral("  "));
        m_fx->server.on(apiPath("credit-sales/c1/pay"), HttpReply::data(Json::object()));
        // Attached before the click, so that the signal cannot be missed.
        QSignalSpy paid(page, &CreditScreen::payFinished);
        QTest::mouseClick(child<QPushButton>(pay, "savePayment"), Qt::LeftButton);
        QTRY_COMPARE(paid.count(), 1);
        QCOMPARE(lastBody("credit-sales/c1/pay"),
                 std::string(R"({"amount":75.5,"method":"momo","reference":"  "})"));
        // The plan is a locked one, so the message adds what happens to the phone. For an unlocked
        // plan it ends after "Payment saved."
        QCOMPARE(snackText(),
                 QStringLiteral("Payment saved. The phone unlocks at its next check-in."));
        // Both the cards and the list load again.
        QTRY_COMPARE(requestsTo("credit-sales/list"), 2);
        // No waiting is needed here: a load asks for the summary first and for the list only after
        // it, so once the second list request is in, the second summary request is too.
        QCOMPARE(requestsTo("credit-sales/summary"), 2);

        // Only late payers: the filter goes with the list request; off again, only the status.
        QTest::mouseClick(child<ui::SwitchRow>(page, "lateOnly")->toggle(), Qt::LeftButton);
        QTRY_COMPARE(requestsTo("credit-sales/list"), 3);
        QCOMPARE(lastBody("credit-sales/list"),
                 std::string(R"({"status":"open","filter":"overdue"})"));
        QTest::mouseClick(child<ui::SwitchRow>(page, "lateOnly")->toggle(), Qt::LeftButton);
        QTRY_COMPARE(requestsTo("credit-sales/list"), 4);
        QCOMPARE(lastBody("credit-sales/list"), std::string(R"({"status":"open"})"));
    }

    // Seven-figure amounts on the summary cards at a till's and a phone's width: every figure
    // shows whole inside its card, the overdue one in the same face as the others, in red.
    void creditCardsShowLongAmountsWhole_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("420x800") << QSize(420, 800);
    }
    void creditCardsShowLongAmountsWhole() {
        QFETCH(QSize, size);
        signIn(Json::array({"credit_sales", "device_lock"}));
        m_fx->server.on(apiPath("credit-sales/summary"),
                        HttpReply::data(Json::parse(R"({"outstanding": 1234567.89,
                            "overdue_amount": 1234567.89, "due_next_7_days": 245830.5,
                            "locked_devices": 10000})")));
        m_fx->server.on(apiPath("credit-sales/list"),
                        HttpReply::data(Json::object({{"plans", Json::array()}})));
        auto* page = open<CreditScreen>(size.width());
        // open was given the width; this sets the height as well, so that the page is laid out at
        // the full size named in the data row.
        m_nav->resize(size);
        QSignalSpy loaded(page, &CreditScreen::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        QTRY_VERIFY(child<QWidget>(page, "cards")->isVisible());
        QCoreApplication::processEvents();

        // Kept by label so that the comparisons below do not depend on the order of the cards.
        QMap<QString, QLabel*> values;
        for (QFrame* card : page->findChildren<QFrame*>(QStringLiteral("summaryCard"))) {
            auto* value = card->findChild<QLabel*>(QStringLiteral("cardValue"));
            const QString label = card->findChild<QLabel*>(QStringLiteral("cardLabel"))->text();
            values.insert(label, value);
            // A label cuts its text without any sign when it is too narrow, so the width the text
            // needs is compared with the width it has.
            const int need = value->fontMetrics().horizontalAdvance(value->text());
            QVERIFY2(need <= value->contentsRect().width(),
                     qPrintable(QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                                    .arg(label, value->text())
                                    .arg(need)
                                    .arg(value->contentsRect().width())));
            // geometry() is in the coordinates of the label's parent, so this comparison holds
            // while the value label is a direct child of the card.
            QVERIFY2(card->contentsRect().contains(value->geometry()), qPrintable(label));
        }
        QCOMPARE(values.value(QStringLiteral("Outstanding"))->text(),
                 QStringLiteral("GH₵1,234,567.89"));
        QCOMPARE(values.value(QStringLiteral("Due in 7 days"))->text(),
                 QStringLiteral("GH₵245,830.50"));
        QCOMPARE(values.value(QStringLiteral("Phones locked"))->text(), QStringLiteral("10000"));
        // The same amount overdue: the same face, only red.
        QLabel* outstanding = values.value(QStringLiteral("Outstanding"));
        QLabel* overdue = values.value(QStringLiteral("Overdue"));
        QCOMPARE(overdue->text(), outstanding->text());
        QCOMPARE(overdue->font().pixelSize(), outstanding->font().pixelSize());
        QCOMPARE(overdue->font().weight(), outstanding->font().weight());
        // Colours from a style sheet reach the palette when the widget is polished. Doing that
        // first makes sure that the colours read below are the final ones.
        overdue->ensurePolished();
        outstanding->ensurePolished();
        QCOMPARE(overdue->palette().color(overdue->foregroundRole()), ui::kError);
        QCOMPARE(outstanding->palette().color(outstanding->foregroundRole()), ui::kText);
    }

    // The cards follow every summary, an overdue amount going red and back, and the switch
    // keeps the rows shown until its reply brings the plans that replace them.
    void creditCardsAndRowsFollowEachReply() {
        signIn(Json::array({"credit_sales"}));
        // The reply has no number of locked phones, which fits the session: without device_lock
        // there is no card to show it. Each call replaces the standing reply, and the next load
        // picks it up.
        auto summary = [this](double outstanding, double overdue) {
            m_fx->server.on(apiPath("credit-sales/summary"),
                            HttpReply::data(Json::object({{"outstanding", outstanding},
                                                          {"overdue_amount", overdue},
                                                          {"due_next_7_days", 150}})));
        };
        auto plans = [this](const char* name) {
            m_fx->server.on(apiPath("credit-sales/list"),
                            HttpReply::data(Json::object(
                                {{"plans", Json::array({plan("c1", name, Json::object())})}})));
        };
        // Each card as "label=value", " red" when drawn red ("?" when its property disagrees).
        auto cards = [](QWidget* on) {
            QStringList out;
            for (QFrame* card : on->findChildren<QFrame*>(QStringLiteral("summaryCard"))) {
                auto* value = card->findChild<QLabel*>(QStringLiteral("cardValue"));
                value->ensurePolished();
                // Takes the colour that is drawn, not the property, and then compares the two. The
                // property could change without the style being applied again; the card would then
                // end in "?" and no expected list would match.
                const bool red = value->palette().color(value->foregroundRole()) == ui::kError;
                out << card->findChild<QLabel*>(QStringLiteral("cardLabel"))->text() +
                           QStringLiteral("=") + value->text() +
                           (red ? QStringLiteral(" red") : QString()) +
                           (value->property("red").toBool() != red ? QStringLiteral("?")
                                                                   : QString());
            }
            return out;
        };
        summary(900, 50);
        plans("Ama");
        auto* page = open<CreditScreen>(900);
        QSignalSpy loaded(page, &CreditScreen::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        QCOMPARE(cards(page), QStringList({QStringLiteral("Outstanding=GH₵900.00"),
                                           QStringLiteral("Overdue=GH₵50.00 red"),
                                           QStringLiteral("Due in 7 days=GH₵150.00")}));

        // With nothing overdue the card must lose its red again. A page that only ever turned the
        // card red would pass the first check and fail here.
        summary(850, 0);
        QTest::mouseClick(child<QToolButton>(page, "refresh"), Qt::LeftButton);
        QTRY_COMPARE(loaded.count(), 2);
        QCOMPARE(cards(page), QStringList({QStringLiteral("Outstanding=GH₵850.00"),
                                           QStringLiteral("Overdue=GH₵0.00"),
                                           QStringLiteral("Due in 7 days=GH₵150.00")}));

        // The switch's list request does not answer: the row shown stays, the same widget.
        QPointer<ui::ListRow> before = shown(page, "planRow").value(0);
        // A QPointer turns null when its widget is deleted. If the page removed its rows as soon
        // as the switch was clicked, the comparison below would fail instead of reading a dead
        // pointer.
        QVERIFY(before);
        m_fx->server.on(apiPath("credit-sales/list"), HttpReply::hang());
        QTest::mouseClick(child<ui::SwitchRow>(page, "lateOnly")->toggle(), Qt::LeftButton);
        // The third list request: the first load, the refresh and now the switch. It is known to
        // be on its way before the rows are looked at, and the events are run once more so that a
        // late clearing would show.
        QTRY_COMPARE(requestsTo("credit-sales/list"), 3);
        QCoreApplication::processEvents();
        QCOMPARE(shown(page, "planRow"), QList<ui::ListRow*>({before.data()}));

        // A load after it answers; its plans and summary replace the old ones.
        summary(700, 25);
        plans("Kojo");
        QTest::mouseClick(child<QToolButton>(page, "refresh"), Qt::LeftButton);
        // The count goes from 2 to 3 although four loads were started, because the one that hangs
        // has not reported an end.
        QTRY_COMPARE(loaded.count(), 3);
        QCOMPARE(shown(page, "planRow").size(), 1);
        QCOMPARE(shown(page, "planRow")[0]->title(), QStringLiteral("Kojo · Tecno Spark"));
        QCOMPARE(cards(page), QStringList({QStringLiteral("Outstanding=GH₵700.00"),
                                           QStringLiteral("Overdue=GH₵25.00 red"),
                                           QStringLiteral("Due in 7 days=GH₵150.00")}));
        // The switch is still on, so the refresh has to carry the filter as well, even though the
        // request that first sent it got no answer.
        QCOMPARE(lastBody("credit-sales/list"),
                 std::string(R"({"status":"open","filter":"overdue"})"));
    }

    // Sixty-character names and devices: the plan's title ends in an ellipsis within its row
    // (whole in its tooltip), Pay stays in the row, and nothing scrolls sideways.
    void creditPlanTitlesFitTheirRow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("elided");
        // At 1280 the whole title fits, which proves that shortening happens only when it is
        // needed; at the two smaller widths it must happen.
        QTest::newRow("1280, whole") << 1280 << false;
        QTest::newRow("700") << 700 << true;
        QTest::newRow("420") << 420 << true;
    }
    void creditPlanTitlesFitTheirRow() {
        QFETCH(int, width);
        QFETCH(bool, elided);
        signIn(Json::array({"credit_sales"}));
        const std::string name = "Akosua Serwaa Mensah-Bonsu of the Kejetia Market Traders Assoc";
        const std::string device = "Samsung Galaxy A15 5G 128 GB Dual SIM, Blue Black, with cover";
        m_fx->server.on(apiPath("credit-sales/summary"), HttpReply::data(Json::object()));
        Json plans = Json::array();
        for (int i = 0; i < 3; ++i) {
            // The plan is locked, 10000 days late and owes a seven-figure balance, so the second
            // line of the row is long too and must not push the page wider.
            Json p = plan("c1", name.c_str(),
                          Json::parse(R"({"balance": 1234567.89, "days_overdue": 10000})"), true);
            p["device_name"] = device;
            plans.push_back(p);
        }
        m_fx->server.on(apiPath("credit-sales/list"),
                        HttpReply::data(Json::object({{"plans", plans}})));
        auto* page = open<CreditScreen>(width);
        QSignalSpy loaded(page, &CreditScreen::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        QTRY_COMPARE(shown(page, "planRow").size(), 3);
        QCoreApplication::processEvents();
        auto* list = child<QAbstractScrollArea>(page, "creditScroll");
        QVERIFY(!list->horizontalScrollBar()->isVisible());
        // A long title could also widen the page itself instead of bringing up a scroll bar, so
        // the page's own width is checked as well.
        QVERIFY(page->width() <= width);
        const QString whole = QString::fromStdString(name + " · " + device);
        for (ui::ListRow* row : shown(page, "planRow")) {
            QLabel* title = row->titleLabel();
            const int need = title->fontMetrics().horizontalAdvance(title->text());
            // This measures the text the label holds, which is the shortened one when it was cut.
            // It catches a title that was shortened but not by enough.
            QVERIFY2(need <= title->contentsRect().width(),
                     qPrintable(QStringLiteral("\"%1\" needs %2 px, has %3")
                                    .arg(title->text())
                                    .arg(need)
                                    .arg(title->contentsRect().width())));
            // The row keeps the full title whatever its label shows.
            QCOMPARE(row->title(), whole);
            if (elided) {
                QVERIFY(title->text().endsWith(QChar(0x2026)));
                QVERIFY(title->text().startsWith(QStringLiteral("Akosua")));
                QCOMPARE(title->toolTip(), whole);
            } else {
                QCOMPARE(title->text(), whole);
            }
            auto* pay = row->findChild<QPushButton*>(QStringLiteral("pay"));
            // The button is mapped to the viewport because what counts is whether it can be seen
            // there. Both directions are checked, so all three rows have to fit in the height of
            // the window as well.
            const QRect payRect(pay->mapTo(list->viewport(), QPoint()), pay->size());
            QVERIFY2(list->viewport()->rect().contains(payRect),
                     qPrintable(QStringLiteral("Pay at %1..%2 of %3")
                                    .arg(payRect.left())
                                    .arg(payRect.right())
                                    .arg(list->viewport()->width())));
            // The title has to end before the button starts, or the two would be drawn over each
            // other.
            QVERIFY(title->geometry().right() < pay->geometry().left());
        }
    }

    void creditPaymentRefusesWhatIsNotAnAmount_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << CreditScreen::kAmountRefused;
        QTest::newRow("zero") << "0" << CreditScreen::kAmountRefused;
        QTest::newRow("negative") << "-5" << CreditScreen::kAmountRefused;
        QTest::newRow("unreadable") << "abc" << CreditScreen::kAmountRefused;
        // "1e13" and "10000000000000" are the same number. The first is thus read as an amount and
        // refused for its size, not for its spelling, unlike "abc", which is not a number at all.
        QTest::newRow("too large") << "1e13" << ui::NumberField::kTooLarge;
        QTest::newRow("beyond a sale") << "10000000000000" << ui::NumberField::kTooLarge;
    }
    void creditPaymentRefusesWhatIsNotAnAmount() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        // Uses the other feature that opens this page, device_credit in place of credit_sales.
        signIn(Json::array({"device_credit"}));
        m_fx->server.on(apiPath("credit-sales/summary"), HttpReply::data(Json::object()));
        m_fx->server.on(
            apiPath("credit-sales/list"),
            HttpReply::data(Json::object(
                {{"plans", Json::array({plan("c2", "Kojo", Json::parse(R"({"balance": 4})"))})}})));
        auto* page = open<CreditScreen>(900);
        QSignalSpy loaded(page, &CreditScreen::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        // Without the credit feature the page is the phone credit one; no device lock, three cards.
        QCOMPARE(page->findChildren<QFrame*>(QStringLiteral("summaryCard")).size(), 3);
        QTest::mouseClick(shown(page, "planRow")[0]->findChild<QPushButton*>(QStringLiteral("pay")),
                          Qt::LeftButton);
        QTRY_VERIFY(dialog("paymentDialog"));
        ui::Dialog* pay = dialog("paymentDialog");
        QLineEdit* amount = child<QLineEdit>(pay, "amount");
        // Nothing overdue and no next instalment: the amount starts empty.
        QCOMPARE(amount->text(), QString());
        QTest::keyClicks(amount, typed);
        // Taken before the refusal, so that the growth of the dialog can be measured against it.
        const int height = pay->panel()->height();
        // Return in the amount field has to do what the save button does, including the check of
        // the amount.
        QTest::keyClick(amount, Qt::Key_Return);
        QCOMPARE(child<ui::NumberField>(pay, "amountField")->error(), message);
        // The dialog grows to hold the message under the field, over nothing.
        QTRY_VERIFY(pay->panel()->height() > height);
        // misplacedMessage answers with an empty text when the message stands properly between the
        // field and the method below it. It is asked repeatedly because the layout settles after
        // the error is set.
        QTRY_COMPARE(support::misplacedMessage(child<QLabel>(pay, "fieldError"), amount,
                                               child<QWidget>(pay, "method")),
                     QString());
        // The name of the data row goes into the file name, or the six pictures would overwrite
        // one another.
        support::keepShot(m_nav.get(),
                          QStringLiteral("credit-refused-%1").arg(QTest::currentDataTag()));
        QVERIFY(dialog("paymentDialog"));
        // Closing it any other way sends nothing either.
        QTest::keyClick(amount, Qt::Key_Escape);
        QTRY_VERIFY(!dialog("paymentDialog"));
        // Waits for things to settle before counting. A request that left a little later would
        // otherwise be missed, and the zero would prove nothing.
        QVERIFY(support::quiet());
        QCOMPARE(requestsTo("credit-sales/c2/pay"), 0);
    }

    // A plan that is not locked: the plain saved text, no reference sent when none was typed. A
    // payment the server refuses says why and reloads nothing; a reload that fails keeps the
    // plans under the error line.
    void creditPaymentSavedRefusedAndAFailedReload() {
        // Replies that are queued are used up first, in order, and then the standing one answers.
        // So the list gives a balance of 400, then 250, then an error, and the payment works once
        // and is refused from then on. The steps of the test follow that order, and another load
        // in between would shift all that comes after it.
        signIn(Json::array({"credit_sales"}));
        m_fx->server.on(apiPath("credit-sales/summary"),
                        HttpReply::data(Json::parse(R"({"outstanding": 400})")));
        m_fx->server.queue(
            apiPath("credit-sales/list"),
            HttpReply::data(Json::object(
                {{"plans", Json::array({plan("c2", "Kojo", Json::parse(R"({"balance": 400,
                    "next_due": {"amount": 150}})"))})}})));
        m_fx->server.queue(
            apiPath("credit-sales/list"),
            HttpReply::data(Json::object(
                {{"plans", Json::array({plan("c2", "Kojo", Json::parse(R"({"balance": 250,
                    "next_due": {"amount": 150}})"))})}})));
        m_fx->server.on(apiPath("credit-sales/list"), HttpReply::error(422, "Try later."));
        m_fx->server.queue(apiPath("credit-sales/c2/pay"), HttpReply::data(Json::object()));
        m_fx->server.on(apiPath("credit-sales/c2/pay"),
                        HttpReply::error(422, "This plan is already paid off."));
        auto* page = open<CreditScreen>(900);
        QSignalSpy loaded(page, &CreditScreen::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        QSignalSpy paid(page, &CreditScreen::payFinished);
        // A failed check inside a lambda returns from the lambda alone, and the test goes on. The
        // waits for paid after each call are what then stop it.
        auto payOnce = [&] {
            QTest::mouseClick(
                shown(page, "planRow")[0]->findChild<QPushButton*>(QStringLiteral("pay")),
                Qt::LeftButton);
            QTRY_VERIFY(dialog("paymentDialog"));
            ui::Dialog* pay = dialog("paymentDialog");
            // The next instalment fills the amount when nothing is overdue.
            QCOMPARE(child<QLineEdit>(pay, "amount")->text(), QStringLiteral("150"));
            QTest::mouseClick(child<QPushButton>(pay, "savePayment"), Qt::LeftButton);
        };

        payOnce();
        QTRY_COMPARE(paid.count(), 1);
        // The field shows "150" and the request carries 150.0, because the amount is sent as a
        // decimal number. No reference was typed, so the key is absent altogether.
        QCOMPARE(lastBody("credit-sales/c2/pay"),
                 std::string(R"({"amount":150.0,"method":"cash"})"));
        QCOMPARE(snackText(), QStringLiteral("Payment saved."));
        QTRY_COMPARE(loaded.count(), 2);
        // The balance fell from 400 to 250, the amount of the payment. The new figure comes from
        // the second list reply; the page is not expected to work it out itself.
        QCOMPARE(shown(page, "planRow")[0]->subtitle(),
                 QStringLiteral("024 555 0101\nBalance GH₵250.00 · on track"));

        payOnce();
        QTRY_COMPARE(paid.count(), 2);
        QCOMPARE(snackText(), QStringLiteral("This plan is already paid off."));
        QVERIFY(support::quiet());
        // Still two: the first load and the one after the saved payment.
        QCOMPARE(requestsTo("credit-sales/list"), 2);

        // The switch reloads; that list request fails and the plan stays under the line.
        QTest::mouseClick(child<ui::SwitchRow>(page, "lateOnly")->toggle(), Qt::LeftButton);
        QTRY_COMPARE(loaded.count(), 3);
        // An answer of 422 is shown in the server's own words. A 503 or a dropped connection reads
        // "Needs internet." instead, as the offline tests below show.
        QCOMPARE(child<QLabel>(page, "error")->text(), QStringLiteral("Try later."));
        QCOMPARE(shown(page, "planRow").size(), 1);
        QCOMPARE(shown(page, "planRow")[0]->subtitle(),
                 QStringLiteral("024 555 0101\nBalance GH₵250.00 · on track"));
        QVERIFY(child<QWidget>(page, "cards")->isVisibleTo(page));
    }

    // An amount is read as the tools read one ("1,000" is a thousand). A payment the server
    // refuses brings the dialog back with what was typed and the refusal on the amount; sent
    // again, the same payment goes.
    void creditPaymentRefusedKeepsWhatWasTyped() {
        // Sends one payment twice. The first is refused and the second is accepted without
        // anything being typed again, so equal bodies prove that amount, method and reference all
        // survived the refusal.
        signIn(Json::array({"credit_sales"}));
        m_fx->server.on(apiPath("credit-sales/summary"), HttpReply::data(Json::object()));
        m_fx->server.on(
            apiPath("credit-sales/list"),
            HttpReply::data(Json::object(
                {{"plans",
                  Json::array({plan("c2", "Kojo", Json::parse(R"({"balance": 4000})"))})}})));
        m_fx->server.queue(apiPath("credit-sales/c2/pay"),
                           HttpReply::error(422, "The plan is being updated. Try again."));
        m_fx->server.on(apiPath("credit-sales/c2/pay"), HttpReply::data(Json::object()));
        auto* page = open<CreditScreen>(900);
        QSignalSpy loaded(page, &CreditScreen::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        QTest::mouseClick(shown(page, "planRow")[0]->findChild<QPushButton*>(QStringLiteral("pay")),
                          Qt::LeftButton);
        QTRY_VERIFY(dialog("paymentDialog"));
        ui::Dialog* pay = dialog("paymentDialog");
        // Tells the old dialog from the new one, which has the same name. Waiting for this pointer
        // to turn null makes sure that the first one is gone and that the one found is really the
        // one that came back.
        const QPointer<ui::Dialog> first(pay);
        QLineEdit* amount = child<QLineEdit>(pay, "amount");
        amount->clear();
        QTest::keyClicks(amount, QStringLiteral("1,000"));
        child<QComboBox>(pay, "method")->setCurrentIndex(1);
        QTest::keyClicks(child<QLineEdit>(pay, "reference"), QStringLiteral("MM-77"));
        QTest::mouseClick(child<QPushButton>(pay, "savePayment"), Qt::LeftButton);
        QTRY_COMPARE(requestsTo("credit-sales/c2/pay"), 1);
        // The comma is read as a separator of thousands: "1,000" is sent as 1000.0, not as 1.
        QCOMPARE(lastBody("credit-sales/c2/pay"),
                 std::string(R"({"amount":1000.0,"method":"momo","reference":"MM-77"})"));
        // Back with what was typed, and why it was refused.
        QTRY_VERIFY(!first && dialog("paymentDialog"));
        ui::Dialog* again = dialog("paymentDialog");
        // The field has the text as it was typed, comma included, and not the number that was read
        // from it.
        QCOMPARE(child<QLineEdit>(again, "amount")->text(), QStringLiteral("1,000"));
        QCOMPARE(child<QComboBox>(again, "method")->currentData().toString(),
                 QStringLiteral("momo"));
        QCOMPARE(child<QLineEdit>(again, "reference")->text(), QStringLiteral("MM-77"));
        // The refusal stands on the amount field, the same place as the messages about what was
        // typed, so it is still in view while the amount is corrected.
        QCOMPARE(child<ui::NumberField>(again, "amountField")->error(),
                 QStringLiteral("The plan is being updated. Try again."));
        QTest::mouseClick(child<QPushButton>(again, "savePayment"), Qt::LeftButton);
        QTRY_COMPARE(requestsTo("credit-sales/c2/pay"), 2);
        QCOMPARE(lastBody("credit-sales/c2/pay"),
                 std::string(R"({"amount":1000.0,"method":"momo","reference":"MM-77"})"));
        // The plan is not locked, so this is the short message. It is waited for because the
        // second request has only just been sent.
        QTRY_COMPARE(snackText(), QStringLiteral("Payment saved."));
        QTRY_VERIFY(!dialog("paymentDialog"));
    }

    void creditOfflineShowsOnlyTheLine() {
        signIn(Json::array({"credit_sales"}));
        // The server's "Down." must not show: a 503 is treated as being offline.
        m_fx->server.on(apiPath("credit-sales/summary"), HttpReply::error(503, "Down."));
        auto* page = open<CreditScreen>(900);
        QSignalSpy loaded(page, &CreditScreen::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        QCOMPARE(child<QLabel>(page, "error")->text(), QStringLiteral("Needs internet."));
        QVERIFY(!child<QWidget>(page, "cards")->isVisibleTo(page));
        // The list is not asked for when the summary failed.
        QCOMPARE(requestsTo("credit-sales/list"), 0);
    }

    // After an offline first load the button and F5 load again, the same way.
    void creditReloadsByButtonAndF5() {
        signIn(Json::array({"credit_sales"}));
        // The connection is dropped without an answer, and the page has to say the same as it does
        // for a 503.
        m_fx->server.on(apiPath("credit-sales/summary"), HttpReply::closed());
        auto* page = open<CreditScreen>(900);
        QSignalSpy loaded(page, &CreditScreen::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        QCOMPARE(child<QLabel>(page, "error")->text(), QStringLiteral("Needs internet."));

        m_fx->server.on(apiPath("credit-sales/summary"),
                        HttpReply::data(Json::object({{"outstanding", 250}})));
        m_fx->server.on(
            apiPath("credit-sales/list"),
            HttpReply::data(Json::object(
                {{"plans", Json::array({plan("c1", "Ama", Json::object({{"balance", 250}}))})}})));
        QVERIFY(child<QToolButton>(page, "refresh"));
        QTest::mouseClick(child<QToolButton>(page, "refresh"), Qt::LeftButton);
        QTRY_COMPARE(loaded.count(), 2);
        QVERIFY(!child<QLabel>(page, "error")->isVisibleTo(page));
        QVERIFY(child<QWidget>(page, "cards")->isVisibleTo(page));
        QCOMPARE(shown(page, "planRow").size(), 1);

        // An empty list this time, so that the reload by F5 can be told from the one before: the
        // row has to disappear.
        m_fx->server.on(apiPath("credit-sales/list"),
                        HttpReply::data(Json::object({{"plans", Json::array()}})));
        // The key goes to the page itself and not to a field or button inside it.
        QTest::keyClick(page, Qt::Key_F5);
        QTRY_COMPARE(loaded.count(), 3);
        QVERIFY(shown(page, "planRow").isEmpty());
        // Three loads but two list requests, since the first load ended at the summary.
        QCOMPARE(requestsTo("credit-sales/list"), 2);
    }

    // ---- The dashboard ----

    void figures_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("cards");
        // Five cards are made even from an empty object, with zeros and no note. Those of the
        // payment modes come on top, one for each entry in the reply.
        QTest::newRow("empty reply")
            << "{}"
            << QStringList({"Sales today=GH₵0.00", "Sales made=0", "Owed to you=GH₵0.00",
                            "Low stock=0 items", "Open tills=0"});
        // A mode is read under either pair of keys, name with amount or mode with total. An empty
        // entry still makes a card, with no label and a zero. A change of 0 counts as up, and the
        // "items" of low stock is the same for one.
        QTest::newRow("no change, one item low, three modes")
            << R"({"today": {"total": 1234.5, "count": 7}, "change_percent": 0,
                   "outstanding_credit": 20, "low_stock_count": 1, "open_tills": 2,
                   "payments_by_mode": [{"name": "Cash", "amount": 1000},
                                        {"mode": "momo", "total": 234.5}, {}]})"
            << QStringList({"Sales today=GH₵1,234.50 [▲ 0% vs yesterday, up]", "Sales made=7",
                            "Owed to you=GH₵20.00", "Low stock=1 items", "Open tills=2",
                            "Cash=GH₵1,000.00", "momo=GH₵234.50", "=GH₵0.00"});
        // The arrow carries the direction, so the number is written without its sign and rounded:
        // -3.6 becomes "▼ 4%".
        QTest::newRow("down") << R"({"change_percent": -3.6})"
                              << QStringList({"Sales today=GH₵0.00 [▼ 4% vs yesterday, down]",
                                              "Sales made=0", "Owed to you=GH₵0.00",
                                              "Low stock=0 items", "Open tills=0"});
        // Elsewhere figures sent as text are read as numbers, but the change is not: "12" gives no
        // note at all.
        QTest::newRow("change not a number")
            << R"({"change_percent": "12"})"
            << QStringList({"Sales today=GH₵0.00", "Sales made=0", "Owed to you=GH₵0.00",
                            "Low stock=0 items", "Open tills=0"});
    }
    void figures() {
        QFETCH(QString, reply);
        QFETCH(QStringList, cards);
        QStringList out;
        // The cards are worked out by a static function, so this tests the figures and their
        // wording without a page.
        for (const FigureCard& card :
             ManageScreen::figures(Json::parse(reply.toStdString()), QStringLiteral("GH₵"))) {
            QString line = card.label + QLatin1Char('=') + card.value;
            // The note is optional. The "up" or "down" written here is taken from the note's first
            // character, so the expected lines pin the arrow and not a separate field of the card.
            if (card.note)
                line += QStringLiteral(" [") + *card.note +
                        (card.note->startsWith(QChar(0x25B2)) ? QStringLiteral(", up]")
                                                              : QStringLiteral(", down]"));
            out << line;
        }
        QCOMPARE(out, cards);
    }

    void greeting_data() {
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("cashier");
        QTest::addColumn<QString>("line");
        // The hours stand at the edges: 11 is the last of the morning, 12 and 16 the first and
        // last of the afternoon, and 17 begins the evening. Of a full name the first word is used,
        // in capitals, and a space in front of it is ignored. Without a name the comma and the
        // space stay.
        QTest::newRow("11") << 11 << "ama serwaa"
                            << "GOOD MORNING, AMA";
        QTest::newRow("12") << 12 << " kojo"
                            << "GOOD AFTERNOON, KOJO";
        QTest::newRow("16") << 16 << "Efua"
                            << "GOOD AFTERNOON, EFUA";
        QTest::newRow("17, no name") << 17 << ""
                                     << "GOOD EVENING, ";
    }
    void greeting() {
        QFETCH(int, hour);
        QFETCH(QString, cashier);
        QFETCH(QString, line);
        QCOMPARE(ManageScreen::greeting(hour, cashier), line);
    }

    void dashboardLoadsLaysOutAndReloadsAfterATile_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        // Two neighbouring widths fix the exact limit: the page is wide above 700, and 700 itself
        // is still narrow.
        QTest::newRow("700 is narrow") << 700 << false;
        QTest::newRow("701 is wide") << 701 << true;
    }
    void dashboardLoadsLaysOutAndReloadsAfterATile() {
        QFETCH(int, width);
        QFETCH(bool, wide);
        signIn();
        // The last minute before noon, so the greeting below must still say morning. It also shows
        // that the page takes the hour from Clock and not from the machine.
        Clock::setFixed(QDateTime(QDate(2026, 12, 16), QTime(11, 59)));
        // The three products differ in how they give the quantity: under "quantity", not at all,
        // and under "qty" as 2.0.
        m_fx->server.on(apiPath("dashboard-today"),
                        HttpReply::data(Json::parse(R"({"today": {"total": 50, "count": 2},
                            "top_products": [{"name": "Soap", "quantity": 3}, {"name": "Rice"},
                                             {"name": "Milk", "qty": 2.0}]})")));
        // Needed because a tile below opens the report, which loads as soon as it is shown.
        m_fx->server.on(apiPath("owner/report"), HttpReply::data(report()));
        auto* page = open<ManageScreen>(width);
        QSignalSpy loaded(page, &ManageScreen::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        QCOMPARE(page->wide(), wide);
        QCOMPARE(child<QLabel>(page, "greeting")->text(), QStringLiteral("GOOD MORNING, AMA"));
        QCOMPARE(child<QLabel>(page, "shopName")->text(), QStringLiteral("Kofi Stores"));
        QVERIFY(!child<QLabel>(page, "error")->isVisibleTo(page));

        // The account has no business tools: the seven own tiles, in their order.
        QStringList titles;
        for (ManageTile* tile : page->tileWidgets())
            titles << tile->entry().title;
        QCOMPARE(titles, QStringList({"Back office", "Products & stock", "Low stock", "Reports",
                                      "Open / close till", "Customers", "Staff & devices"}));
        // Cards and tiles in 4 and 3 columns when wide, 2 and 2 when not.
        const QList<ManageTile*> tiles = page->tileWidgets();
        // With perRow tiles in a row, number perRow - 1 ends the first row and number perRow
        // starts the second. At 701 that means tile 2 is level with tile 0 and tile 3 lies lower.
        // The titles compared above make sure that there are enough tiles to index.
        const int perRow = wide ? 3 : 2;
        QCOMPARE(tiles[perRow - 1]->y(), tiles[0]->y());
        QVERIFY(tiles[perRow]->y() > tiles[0]->y());

        QStringList best;
        // A product without a quantity still gets its row, and its label reads " sold" with
        // nothing in front.
        for (ui::ListRow* r : shown(page, "bestRow"))
            best << r->title() + QLatin1Char('|') +
                        r->findChild<QLabel*>(QStringLiteral("sold"))->text();
        // 2.0 from the server reads "2 sold", as a person writes it.
        QCOMPARE(best, QStringList({QStringLiteral("Soap|3 sold"), QStringLiteral("Rice| sold"),
                                    QStringLiteral("Milk|2 sold")}));

        // A tile's page, closed whatever it answers, reloads the figures.
        QTest::mouseClick(tiles[3], Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<ReportScreen*>(m_nav->top()));
        // Opening the page must not load the dashboard again; the second request may come only
        // after the page is closed.
        QCOMPARE(requestsTo("dashboard-today"), 1);
        m_nav->pop();
        // The tile pointers were collected before this reload and are used again for the till, so
        // a reload has to keep the tile widgets and not build new ones.
        QTRY_COMPARE(loaded.count(), 2);
        QCOMPARE(requestsTo("dashboard-today"), 2);
        // Open / close till: the till session screen.
        QTest::mouseClick(tiles[4], Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<TillSessionScreen*>(m_nav->top()));
        m_nav->pop();
        // The till session screen was closed without doing anything in it, and the figures are
        // loaded again all the same.
        QTRY_COMPARE(loaded.count(), 3);
    }

    // The tiles at a till's and a phone's width: a title and a subtitle take at most two lines
    // each, what does not fit ends in an ellipsis (whole in the tooltip), and neither runs
    // into the other.
    void dashboardTilesReadWhole_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("420x800") << QSize(420, 800);
    }
    void dashboardTilesReadWhole() {
        QFETCH(QSize, size);
        signIn();
        m_fx->server.on(apiPath("dashboard-today"), HttpReply::data(Json::object()));
        auto* page = open<ManageScreen>(size.width());
        m_nav->resize(size);
        QSignalSpy loaded(page, &ManageScreen::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        // The resize reaches the page through the layout, so its new width is waited for before
        // any text is measured.
        QTRY_COMPARE(page->width(), size.width());
        QCoreApplication::processEvents();
        int elided = 0;
        for (ManageTile* tile : page->tileWidgets()) {
            auto* title = child<QLabel>(tile, "tileTitle");
            auto* subtitle = child<QLabel>(tile, "tileSubtitle");
            for (QLabel* l : {title, subtitle}) {
                // Works out how high the text would be when wrapped at the label's present width.
                // The 10000 only leaves the height open.
                const QRect need = l->fontMetrics().boundingRect(
                    QRect(0, 0, l->contentsRect().width(), 10000), Qt::TextWordWrap, l->text());
                // Two conditions: the wrapped text fits into its label, and it takes at most two
                // lines. The 2 pixels allow for rounding: with a line spacing of 20 a height of 42
                // still passes and a third line does not.
                QVERIFY2(need.height() <= l->contentsRect().height() &&
                             need.height() <= 2 * l->fontMetrics().lineSpacing() + 2,
                         qPrintable(QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                                        .arg(tile->entry().title, l->text())
                                        .arg(need.height())
                                        .arg(l->contentsRect().height())));
                // A label whose text differs from its entry was shortened, and then it has to end
                // in an ellipsis and keep the full text in the tooltip. The count is used at the
                // end, to prove that the narrow case really met such a label.
                if (l->text() != (l == title ? tile->entry().title : tile->entry().subtitle)) {
                    QVERIFY(l->text().endsWith(QChar(0x2026)));
                    QCOMPARE(l->toolTip(),
                             l == title ? tile->entry().title : tile->entry().subtitle);
                    ++elided;
                }
            }
            // The title must end above the subtitle, and the subtitle must stay inside the tile.
            // Together with the heights above, this rules out text running over other text.
            QVERIFY(title->geometry().bottom() < subtitle->geometry().top());
            QVERIFY(tile->rect().contains(subtitle->geometry()));
        }
        // On a phone the back office's long subtitle is one of those cut short.
        if (size.width() < 700)
            QVERIFY(elided > 0);
    }

    void dashboardFailureKeepsTheFigures() {
        // The bookings feature adds one tile to the seven that are always there, which makes
        // eight.
        signIn(Json::array({"bookings"}));
        m_fx->server.on(apiPath("dashboard-today"), HttpReply::error(400, "Not allowed."));
        auto* page = open<ManageScreen>(900);
        QSignalSpy loaded(page, &ManageScreen::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        // No load has worked yet, and the line still speaks of saved data, followed by the
        // server's own words. The page shows figures of zero in that state and does not stay
        // empty.
        QCOMPARE(child<QLabel>(page, "error")->text(),
                 QStringLiteral("Showing saved data. Not allowed."));
        // The zero figures, no best sellers; the account's tools follow the own tiles.
        QVERIFY(!child<QFrame>(page, "bestSellers")->isVisibleTo(page));
        QCOMPARE(page->tileWidgets().size(), 8);
        QCOMPARE(page->tileWidgets().last()->entry().title, QStringLiteral("Bookings"));
        auto values = page->findChildren<QLabel*>(QStringLiteral("figureValue"));
        // Five is what an empty reply gives too: with no payment modes known there are no cards
        // beyond the fixed ones.
        QCOMPARE(values.size(), 5);
    }

    // The cards as the owner sees them, in their order, with the trend in its colour; a reload
    // that fails keeps them under the saved-data line, and the next success takes the line away.
    void dashboardCardsStayThroughAFailedReload_data() {
        QTest::addColumn<double>("change");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QColor>("color");
        // The note and its colour are checked together, because both depend on the sign of the
        // change, and zero belongs with the rises.
        QTest::newRow("no change is up")
            << 0.0 << QString::fromUtf8("▲ 0% vs yesterday") << QColor(0x04, 0x78, 0x57);
        QTest::newRow("down") << -3.6 << QString::fromUtf8("▼ 4% vs yesterday")
                              << QColor(0xBE, 0x12, 0x3C);
    }
    void dashboardCardsStayThroughAFailedReload() {
        QFETCH(double, change);
        QFETCH(QString, note);
        QFETCH(QColor, color);
        signIn();
        Json today = Json::parse(R"({"today": {"total": 1234.5, "count": 7},
            "outstanding_credit": 20, "low_stock_count": 1, "open_tills": 2,
            "payments_by_mode": [{"name": "Cash", "amount": 1000}, {"mode": "momo", "total": 234.5},
                                 {}]})");
        today["change_percent"] = change;
        // The first load gets the figures, the refresh gets the error, and F5 falls through to the
        // standing reply with the same figures. The cards can therefore be compared with one
        // expected list at all three points.
        m_fx->server.queue(apiPath("dashboard-today"), HttpReply::data(today));
        m_fx->server.queue(apiPath("dashboard-today"), HttpReply::error(503, "Server busy."));
        m_fx->server.on(apiPath("dashboard-today"), HttpReply::data(today));
        auto* page = open<ManageScreen>(900);
        QSignalSpy loaded(page, &ManageScreen::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);

        auto cards = [page] {
            QList<QFrame*> shownCards;
            for (QFrame* c : page->findChildren<QFrame*>(QStringLiteral("figureCard")))
                shownCards << c;
            // Sorts in reading order, by row and then from left to right, in window coordinates.
            // The order in the object tree would not show whether the layout put the cards in the
            // right places.
            std::sort(shownCards.begin(), shownCards.end(), [](QFrame* a, QFrame* b) {
                const QPoint pa = a->mapTo(a->window(), QPoint());
                const QPoint pb = b->mapTo(b->window(), QPoint());
                return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
            });
            QStringList out;
            // The label is read from its tooltip, where it is whole even if the card shortens what
            // it shows.
            for (QFrame* c : shownCards)
                out << c->findChild<QLabel*>(QStringLiteral("figureLabel"))->toolTip() +
                           QLatin1Char('=') +
                           c->findChild<QLabel*>(QStringLiteral("figureValue"))->text();
            return out;
        };
        const QStringList expected({"Sales today=GH₵1,234.50", "Sales made=7",
                                    "Owed to you=GH₵20.00", "Low stock=1 items", "Open tills=2",
                                    "Cash=GH₵1,000.00", "momo=GH₵234.50", "=GH₵0.00"});
        // The cards are read in the order they stand, once the page's layout has placed them.
        QTRY_COMPARE(cards(), expected);
        // Of these cards only "Sales today" has a note, so finding the first label of this name is
        // enough.
        auto* trend = child<QLabel>(page, "figureNote");
        QVERIFY(trend->isVisibleTo(page));
        QCOMPARE(trend->text(), note);
        // The colour is read from the palette, which is sure to have the style applied only once
        // the widget is polished.
        trend->ensurePolished();
        QCOMPARE(trend->palette().color(trend->foregroundRole()), color);

        QTest::mouseClick(child<QToolButton>(page, "refresh"), Qt::LeftButton);
        QTRY_COMPARE(loaded.count(), 2);
        // Here a 503 is shown in the server's words after the fixed beginning, unlike on the
        // credit page.
        QCOMPARE(child<QLabel>(page, "error")->text(),
                 QStringLiteral("Showing saved data. Server busy."));
        QVERIFY(child<QLabel>(page, "error")->isVisibleTo(page));
        QCOMPARE(cards(), expected);

        QTest::keyClick(page, Qt::Key_F5);
        QTRY_COMPARE(loaded.count(), 3);
        QVERIFY(!child<QLabel>(page, "error")->isVisibleTo(page));
        QCOMPARE(cards(), expected);
        // One request for each of the three loads: opening the page, the button and F5.
        QCOMPARE(requestsTo("dashboard-today"), 3);
    }
};

// Supplies main with a QApplication, which the widgets need. The include below it is required
// because a class with Q_OBJECT is defined in this source file: the code that moc generates for it
// has to be compiled where the class is visible.
QTEST_MAIN(ManageMoreTest)
#include "test_manage_more.moc"
