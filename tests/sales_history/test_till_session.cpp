// The till session screen against the fake server: the sync before loading, the offline
// card, opening with a float, cash in and out, closing with exact, over and short results
// and the end-of-day text, the refusals of amounts that are no numbers or below 0, a close
// refused while sales of this till still wait for upload, and one that goes on past sales the
// server refused.

#include "sales_fixture.h"
#include "screens/checkout/till_session_screen.h"
#include "support/quiet.h"
#include "ui/focus.h"
#include "ui/number_field.h"

using namespace sales_test;

namespace {

// The figures mix JSON numbers with text on purpose of the checks that follow: sales_total "250.5"
// and the Card amount "50.5" are strings, cash_in is 0 and cash_out is the unreadable "abc".
// openWithFloat lists the exact rows these give, so a value changed here has to be changed there
// too.
Json summary() {
    return Json::parse(R"({"opening_float": 100, "sales_count": 3, "sales_total": "250.5",
        "payments_by_mode": [{"name": "Cash", "amount": 200}, {"name": "Card", "amount": "50.5"}],
        "cash_in": 0, "cash_out": "abc", "expected_cash": 300})");
}

// A register that is an object, together with a summary, is what makes the screen show its open
// view. The tests use this reply both for the load and for the opening; repliesMissingParts shows
// what happens when one of the two parts is absent.
Json openReply() {
    return Json::object({{"register", Json::object({{"id", 7}})}, {"summary", summary()}});
}

// A null register is what brings up the closed form. An empty object is not the same: in
// repliesMissingParts it shows neither form.
Json closedReply() {
    return Json::object({{"register", nullptr}});
}

// The difference is taken as Json, not as a number, so that close() can pass it as text as well.
// It is not worked out from the other members: counted and expected cash stay at 300 even with a
// difference of -20, so the short, exact or over result can only come from this member.
Json report(Json difference) {
    Json s = Json::parse(R"({"sales_count": 3, "sales_total": 250.5,
        "payments_by_mode": [{"name": "Cash", "amount": 200}, {"name": "Card", "amount": 50.5}],
        "expected_cash": 300})");
    return Json::object({{"summary", s},
                         {"counted_cash", 300},
                         {"difference", std::move(difference)},
                         {"cashier", "Kofi"}});
}

}  // namespace

// Each test, and each row of its data, runs on a new Till with its own scripted server. A test
// usually scripts the replies it needs, calls open(), types and clicks by object name, then checks
// the widgets and the requests the server recorded. Replies for the load must be scripted before
// open(), since the page asks as soon as it is pushed.
class TillSessionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Till> m_till;
    // Set by open() and null until then, so act() may only be called after it. This class never
    // deletes the page; cleanup() just drops the pointer.
    TillSessionScreen* m_screen = nullptr;
    Till& till() const { return *m_till; }

    // Pushes the page and waits for its first load.
    bool open() {
        // The spy can only be attached once the page exists, so this relies on loaded being
        // emitted later, from the event loop. A signal sent during push would be missed and the
        // wait would run out after 8 seconds.
        m_screen = till().push(new TillSessionScreen);
        QSignalSpy loaded(m_screen, &TillSessionScreen::loaded);
        return loaded.wait(8000);
    }
    // Runs the button and waits for its action to end.
    bool act(const char* name) {
        // The spy has to be in place before the click, because an action refused at once may
        // finish inside the click itself.
        QSignalSpy finished(m_screen, &TillSessionScreen::actionFinished);
        if (!till().click(name))
            return false;
        // wait() sees only signals that arrive while it waits, so one already emitted during the
        // click must be caught by the count, or the call would time out and return false.
        return finished.count() > 0 || finished.wait(8000);
    }
    // Reads a card's visible rows as label and value pairs, in the order findChildren returns
    // them. A card that is not there gives an empty list, so a comparison with expected rows fails
    // instead of crashing.
    QList<QPair<QString, QString>> figures(const char* card) const {
        QList<QPair<QString, QString>> out;
        auto* frame = till().find<QWidget>(card);
        if (!frame)
            return out;
        for (QWidget* row : frame->findChildren<QWidget*>(QStringLiteral("figure"))) {
            // isVisibleTo asks whether the row would show if the frame did, so the result depends
            // on the row's own hiding and not on whether the window around it is on screen.
            if (!row->isVisibleTo(frame))
                continue;
            auto* label = row->findChild<QLabel*>(QStringLiteral("figureLabel"));
            if (!label->isVisibleTo(row))
                continue;
            out.append(
                {label->text(), row->findChild<QLabel*>(QStringLiteral("figureValue"))->text()});
        }
        return out;
    }
    // A till of a user with these rights, scripted like init's.
    void makeTill(Json me) {
        // The old till is destroyed first; assigning straight from make_unique would build the new
        // one while the old still existed. Call this before open(), because m_screen would
        // otherwise be left pointing into the destroyed till. The new server knows none of the
        // replies, hence script() again.
        m_till.reset();
        m_till = std::make_unique<Till>(std::move(me));
        script();
    }
    // The defaults are a closed till that can be opened, and movements that succeed. Closing has
    // no reply here, so a test that expects a close to go through scripts pos/till/close itself.
    // Tests override a default by calling on() again for the same path.
    void script() {
        till().fx.server.on(apiPath("pos/till/current"), HttpReply::data(closedReply()));
        till().fx.server.on(apiPath("pos/till/open"), HttpReply::data(openReply()));
        till().fx.server.on(apiPath("pos/till/movement"),
                            HttpReply::data(Json::object({{"summary", summary()}})));
    }
    // An outbox row of a sale with that offline id.
    static void outboxSale(const std::string& uid, const QString& status) {
        // The id goes into the body as well as the row, because answerSales() reads offline_uid
        // from the uploaded sales to decide its answer.
        Json body = sale(Json::array());
        body["offline_uid"] = uid;
        // Only a row with status "error" carries an error text; for the other statuses it stays
        // unset.
        addRow({.uid = QString::fromStdString(uid),
                .body = body,
                .status = status,
                .error = status == QLatin1String("error") ? std::optional<QString>("Refused")
                                                          : std::nullopt});
    }
    // Uploads answered as the server would: sales whose id begins with one of accepted are
    // taken, those beginning with "r" refused, the rest left out of the answer.
    static support::Responder answerSales(std::vector<std::string> accepted) {
        // The list is captured by value because the responder is called long after this function
        // has returned; a reference would dangle.
        return [accepted](const support::HttpRequest& r) {
            Json results = Json::array();
            const Json sales = r.json()["sales"];
            for (const Json& s : sales) {
                const std::string uid = s["offline_uid"].get<std::string>();
                // With accepted {"w"}, an upload of w0 and r0 answers w0 with ok true and r0 with
                // "Refused". With an empty list any_of is false for each sale, so r0 is still
                // refused and w0 gets no result at all, which leaves it waiting. Acceptance is
                // tested first, so a listed prefix wins over the "r" rule.
                const bool taken =
                    std::any_of(accepted.begin(), accepted.end(),
                                [&](const std::string& a) { return uid.starts_with(a); });
                if (taken)
                    results.push_back(Json::object({{"offline_uid", uid}, {"ok", true}}));
                else if (uid.starts_with("r"))
                    results.push_back(
                        Json::object({{"offline_uid", uid}, {"ok", false}, {"error", "Refused"}}));
            }
            return HttpReply::data(Json::object({{"results", results}}));
        };
    }
    // Adds rows w0, w1 and so on straight to the outbox, then has the session count them again, as
    // the rows were not written through it. With n = 0 no row is added and only the count is
    // refreshed.
    void waitingSales(int n) {
        for (int i = 0; i < n; ++i)
            addRow({.uid = QStringLiteral("w%1").arg(i), .status = "waiting"});
        Session::I().countWaiting();
    }
    // Gives the index of the first request to that path, in the order the server received them, or
    // -1 if there was none. Callers comparing two positions must rule out -1 first, since it is
    // smaller than any real index and would pass as "earlier".
    int position(const char* path) const {
        const auto all = till().fx.server.requests();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].path == apiPath(path))
                return int(i);
        return -1;
    }

private Q_SLOTS:
    // Qt Test runs this once, before the first test, so the theme is in place for each till that
    // init() builds.
    void initTestCase() { ui::installTheme(); }
    void init() {
        m_till = std::make_unique<Till>();
        script();
    }
    // Runs after each data row, also when a check failed. The pointer is cleared before the till
    // goes, so that it never refers to a destroyed page.
    void cleanup() {
        m_screen = nullptr;
        m_till.reset();
    }

    // With sales waiting the page uploads them before it asks for the session; without, it
    // asks at once.
    void loadSyncsWaitingSalesFirst_data() {
        QTest::addColumn<int>("waiting");
        QTest::newRow("two waiting") << 2;
        QTest::newRow("none waiting") << 0;
    }
    void loadSyncsWaitingSalesFirst() {
        QFETCH(int, waiting);
        // The rows must exist before open(), because the upload under test is part of the first
        // load.
        waitingSales(waiting);
        QVERIFY(open());
        QCOMPARE(till().requests("pos/till/current"), 1);
        if (waiting) {
            // Without this check a missing upload, at position -1, would satisfy the order check
            // below.
            QVERIFY(position("pos-sync/sales") >= 0);
            QVERIFY(position("pos-sync/sales") < position("pos/till/current"));
        } else {
            // An empty outbox must cost no request at all, not merely an upload with no sales in
            // it.
            QCOMPARE(till().requests("pos-sync/sales"), 0);
        }
        QVERIFY(till().find<QWidget>("closedForm"));
        QCOMPARE(till().find<ui::NumberField>("cashField")->label(),
                 QStringLiteral("Cash in the drawer now"));
    }

    void offlineShowsOnlyTheCard() {
        // This reply leaves the page without an answer and is not the closed till, which is
        // closedReply(). The two must stay apart: one shows the card alone, the other the closed
        // form.
        till().fx.server.on(apiPath("pos/till/current"), HttpReply::closed());
        QVERIFY(open());
        QCOMPARE(till().find<QLabel>("errorCard")->text(),
                 QStringLiteral(
                     "Opening and closing the till needs internet. Sales still work offline."));
        QVERIFY(!till().find<QWidget>("closedForm"));
        QVERIFY(!till().find<QWidget>("cashField"));
        QVERIFY(!till().find<QWidget>("openTill"));
        // Refresh has to remain, as it is the way to load again without leaving the page.
        QVERIFY(till().find<QWidget>("refresh"));
    }

    // Opening posts the float; the open view shows the server's figures, texts read as
    // numbers, rows of 0 or no number left out.
    void openWithFloat() {
        QVERIFY(open());
        till().type("cash", QStringLiteral("250.5"));
        QVERIFY(act("openTill"));
        // The float goes out as a JSON number, not as the text that was typed.
        QCOMPARE(till().requestsTo("pos/till/open")[0].body,
                 std::string(R"({"opening_float":250.5})"));
        QCOMPARE(till().snack(), QStringLiteral("Till opened"));
        QVERIFY(till().find<QWidget>("openView"));
        QVERIFY(!till().find<QWidget>("closedForm"));
        // The field is emptied after a successful open because the same field then takes the count
        // for closing; a float left in it could be posted as that count.
        QCOMPARE(till().find<QLineEdit>("cash")->text(), QString());
        // One field serves both states, and only its label tells the user whether a float or a
        // count is wanted.
        QCOMPARE(till().find<ui::NumberField>("cashField")->label(),
                 QStringLiteral("Cash you counted in the drawer"));
        // The starting cash is 100 although 250.5 was typed, which proves that the view shows the
        // server's summary and not the input. "250.5" comes out as GH₵250.50, the payments are
        // indented by three spaces, and cash_in 0 and cash_out "abc" have no row.
        const QList<QPair<QString, QString>> expected{
            {"Starting cash (float)", "GH₵100.00"},
            {"Sales", "3 · GH₵250.50"},
            {"   Cash", "GH₵200.00"},
            {"   Card", "GH₵50.50"},
            {"Cash that should be in the drawer", "GH₵300.00"}};
        QCOMPARE(figures("figures"), expected);
    }

    // An unreadable entry and a readable one below 0 get different messages. Empty must not count
    // as 0, and "1,5" must be refused rather than taken as 1.5 or 15.
    void openRefusesWhatIsNoNumber_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << TillSessionScreen::kCountCash;
        QTest::newRow("words") << "fifty" << TillSessionScreen::kCountCash;
        QTest::newRow("comma") << "1,5" << TillSessionScreen::kCountCash;
        QTest::newRow("negative") << "-5" << TillSessionScreen::kNegative;
    }
    // A float that does not read as a number, or is negative, is refused before anything is
    // posted, instead of opening the till on 0.
    void openRefusesWhatIsNoNumber() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QVERIFY(open());
        till().type("cash", typed);
        // A refused action still emits actionFinished, which is why act() returns true here;
        // success has to be judged from the requests and the message.
        QVERIFY(act("openTill"));
        QCOMPARE(till().snack(), message);
        QCOMPARE(till().requests("pos/till/open"), 0);
        // The entry stays in the field so that it can be corrected.
        QCOMPARE(till().find<QLineEdit>("cash")->text(), typed);
        QVERIFY(till().find<QWidget>("closedForm"));
    }

    // The reason is trimmed before it is judged: two spaces become empty and fall back to "Cash
    // in", while " Fuel " is sent as "Fuel". The fallback follows the button, as does the type. An
    // amount typed as 20 is posted as the floating-point 20.0.
    void movement_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("body");
        QTest::newRow("in, no reason") << "cashIn"
                                       << "Cash put in the drawer"
                                       << "  "
                                       << R"({"type":"in","amount":20.0,"reason":"Cash in"})";
        QTest::newRow("out, no reason") << "cashOut"
                                        << "Cash taken out"
                                        << ""
                                        << R"({"type":"out","amount":20.0,"reason":"Cash out"})";
        QTest::newRow("out with reason") << "cashOut"
                                         << "Cash taken out"
                                         << " Fuel "
                                         << R"({"type":"out","amount":20.0,"reason":"Fuel"})";
    }
    void movement() {
        QFETCH(QString, button);
        QFETCH(QString, title);
        QFETCH(QString, reason);
        QFETCH(QString, body);
        till().fx.server.on(apiPath("pos/till/current"), HttpReply::data(openReply()));
        QVERIFY(open());
        // A plain click, not act(), because here the button only opens the dialog; the action ends
        // with Save further down.
        QVERIFY(till().click(button.toLatin1().constData()));
        QTRY_VERIFY(till().find<QWidget>("amountField"));
        // The cast is unchecked, so the newest popup must be the movement dialog. Waiting for
        // amountField first makes sure that it has opened.
        auto* dialog = static_cast<ui::Dialog*>(till().popups().back());
        QCOMPARE(dialog->titleLabel()->text(), title);
        QVERIFY(till().find<QLineEdit>("amount")->hasFocus());
        till().type("amount", QStringLiteral("20"));
        till().type("reason", reason);
        QVERIFY(act("save"));
        QCOMPARE(till().requestsTo("pos/till/movement")[0].body, body.toStdString());
        QVERIFY(till().popups().isEmpty());
    }

    // Unreadable amounts bring the number field's own message here, not kCountCash as on the
    // page's cash field, because the error is shown in the dialog's field and not as a snack.
    void movementRefusesWhatIsNoNumber_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << ui::NumberField::kUnreadable;
        QTest::newRow("words") << "ten" << ui::NumberField::kUnreadable;
        QTest::newRow("negative") << "-3" << TillSessionScreen::kNegative;
    }
    // Save keeps the dialog open with the reason under the field; Cancel and a tap outside
    // post nothing.
    void movementRefusesWhatIsNoNumber() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        till().fx.server.on(apiPath("pos/till/current"), HttpReply::data(openReply()));
        QVERIFY(open());
        QVERIFY(till().click("cashIn"));
        QTRY_VERIFY(till().find<QWidget>("amountField"));
        till().type("amount", typed);
        QVERIFY(till().click("save"));
        // Compared straight after the click without a wait, so Save has to check the amount
        // synchronously.
        QCOMPARE(till().find<ui::NumberField>("amountField")->error(), message);
        QVERIFY(!till().popups().isEmpty());
        QVERIFY(till().click("cancel"));
        QTRY_VERIFY(till().popups().isEmpty());
        QVERIFY(till().click("cashOut"));
        QTRY_VERIFY(till().find<QWidget>("amountField"));
        // The point is relative to the popup widget, whose corner counts as outside the dialog's
        // card. This needs the popup to cover more than the card.
        QTest::mouseClick(till().popups().back(), Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(till().popups().isEmpty());
        // A count of 0 proves something only once nothing is still on its way, so pending work is
        // left to settle first.
        QVERIFY(support::quiet());
        QCOMPARE(till().requests("pos/till/movement"), 0);
        // Both ways of dismissing the dialog must release the busy state, or the page would go on
        // counting as working with no action left to end it.
        QVERIFY(!m_screen->working());
    }

    // The sign of the difference picks the result: -20 is "Short" with the amount shown without
    // its sign, 0 shows a check mark in place of an amount, 5.5 is "Over". The strings are parsed
    // as JSON, so the inner quotes of the last row make the difference a text, which must read the
    // same as the number.
    void close_data() {
        QTest::addColumn<QString>("difference");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("short") << "-20"
                               << "Short"
                               << "GH₵20.00" << ui::kBad.name() << "Short by GH₵20.00";
        QTest::newRow("exact") << "0"
                               << "Cash is exact"
                               << "✓" << ui::kGood.name() << "Cash is exact";
        QTest::newRow("over") << "5.5"
                              << "Over"
                              << "GH₵5.50" << ui::kOver.name() << "Over by GH₵5.50";
        QTest::newRow("over, as text") << "\"5.5\""
                                       << "Over"
                                       << "GH₵5.50" << ui::kOver.name() << "Over by GH₵5.50";
    }
    // The close posts the count; the report's figures and colour, and its text exactly.
    void close() {
        QFETCH(QString, difference);
        QFETCH(QString, result);
        QFETCH(QString, value);
        QFETCH(QString, color);
        QFETCH(QString, lastLine);
        till().fx.server.on(apiPath("pos/till/current"), HttpReply::data(openReply()));
        till().fx.server.on(apiPath("pos/till/close"),
                            HttpReply::data(Json::object(
                                {{"report", report(Json::parse(difference.toStdString()))}})));
        QVERIFY(open());
        till().type("cash", QStringLiteral("300"));
        QVERIFY(act("closeTill"));
        QCOMPARE(till().requestsTo("pos/till/close")[0].body,
                 std::string(R"({"counted_cash":300.0})"));
        auto* title = till().find<QLabel>("tillClosed");
        QVERIFY(title);
        // The colour is read from a property on the title and compared by name, so the test does
        // not depend on rendered pixels.
        QCOMPARE(title->property("ui-color").toString(), color);
        QVERIFY(!till().find<QWidget>("openView"));
        QVERIFY(!till().find<QWidget>("closedForm"));
        // The card leaves out the payments by mode; only the shared text further down lists them.
        const QList<QPair<QString, QString>> expected{{"Sales", "3 · GH₵250.50"},
                                                      {"Expected cash", "GH₵300.00"},
                                                      {"Counted cash", "GH₵300.00"},
                                                      {result, value}};
        QCOMPARE(figures("reportFigures"), expected);

        QVERIFY(till().click("shareReport"));
        // Sharing may happen after the click returns, so the recorded call is waited for before
        // its text is read.
        QTRY_COMPARE(till().share.count("shareText"), 1);
        const QString text =
            QString::fromStdString(till().share.calls().back().args["text"].get<std::string>());
        QCOMPARE(text, QStringLiteral("*Kofi Stores: till closed*\n"
                                      "Cashier: Kofi\n"
                                      "Sales: 3, GH₵250.50\n"
                                      "  Cash: GH₵200.00\n"
                                      "  Card: GH₵50.50\n"
                                      "Expected cash: GH₵300.00\n"
                                      "Counted cash: GH₵300.00\n") +
                           lastLine + QLatin1Char('\n'));
        // Calling the static function on an equal report must give the very text that was shared,
        // line breaks included, so the other tests of reportText also hold for what the user
        // sends.
        QCOMPARE(TillSessionScreen::reportText(report(Json::parse(difference.toStdString()))),
                 text);

        // Open again: the closed form, its field empty, without asking the server.
        const int asked = till().fx.server.total();
        QVERIFY(till().click("openAgain"));
        QVERIFY(till().find<QWidget>("closedForm"));
        QCOMPARE(till().find<QLineEdit>("cash")->text(), QString());
        QCOMPARE(till().fx.server.total(), asked);
    }

    // A report with none of its members still reads: zeros, and the exact line.
    void reportTextOfAnEmptyReport() {
        // Without payments_by_mode there are no payment lines, while the cashier line stays with
        // nothing after it. A missing difference counts as 0, hence "Cash is exact".
        QCOMPARE(TillSessionScreen::reportText(Json::object()),
                 QStringLiteral("*Kofi Stores: till closed*\nCashier: \nSales: 0, GH₵0.00\n"
                                "Expected cash: GH₵0.00\nCounted cash: GH₵0.00\nCash is exact\n"));
        // Text that holds a number is formatted with two decimals; unreadable text and null both
        // become GH₵0.00 rather than an error.
        QCOMPARE(TillSessionScreen::moneyText(Json("250.5")), QStringLiteral("GH₵250.50"));
        QCOMPARE(TillSessionScreen::moneyText(Json("abc")), QStringLiteral("GH₵0.00"));
        QCOMPARE(TillSessionScreen::moneyText(Json()), QStringLiteral("GH₵0.00"));
    }

    // An empty count: the waiting sales upload first, then the refusal, and nothing posted.
    void closeWithEmptyCountSyncsThenRefuses() {
        till().fx.server.on(apiPath("pos/till/current"), HttpReply::data(openReply()));
        QVERIFY(open());
        // Added only after the page has loaded, because the load would otherwise upload them and
        // the close would not be what sends them.
        waitingSales(2);
        // The count so far is the baseline, so that exactly one further upload can be put down to
        // the close.
        const int uploads = till().requests("pos-sync/sales");
        QVERIFY(act("closeTill"));
        QCOMPARE(till().requests("pos-sync/sales"), uploads + 1);
        QCOMPARE(till().snack(),
                 QStringLiteral("Count the cash in the drawer and type the total."));
        QCOMPARE(till().requests("pos/till/close"), 0);
    }

    // The row with -0.01 guards the boundary: an amount that would round to 0 in whole units is
    // still below 0 and must be refused.
    void closeRefusesWhatIsNoCount_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("words") << "three hundred" << TillSessionScreen::kCountCash;
        QTest::newRow("negative") << "-300" << TillSessionScreen::kNegative;
        QTest::newRow("just below 0") << "-0.01" << TillSessionScreen::kNegative;
    }
    // A count that is no number, or below 0, posts nothing and keeps the till open.
    void closeRefusesWhatIsNoCount() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        till().fx.server.on(apiPath("pos/till/current"), HttpReply::data(openReply()));
        QVERIFY(open());
        till().type("cash", typed);
        QVERIFY(act("closeTill"));
        QCOMPARE(till().snack(), message);
        QCOMPARE(till().requests("pos/till/close"), 0);
        // Unlike a successful close, a refusal leaves the typed count in place.
        QCOMPARE(till().find<QLineEdit>("cash")->text(), typed);
        QVERIFY(till().find<QWidget>("openView"));
    }

    // Sales the server refuses (before, or in the close's own upload) never hold the close
    // back, whoever closes: the report comes, with a note of how many were left out.
    void closeGoesOnPastRefusedSales_data() {
        // The status column separates two routes to the same outcome: "error" rows were refused
        // before the close begins, "waiting" rows turn refused during its upload. The notes differ
        // for one sale and for several, where the number is filled into kManyRefused.
        QTest::addColumn<QString>("me");
        QTest::addColumn<QString>("status");  // of the rows when the close begins
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("note");
        const QString cashier = R"({"is_admin": false, "perms": ["sales", "pos"]})";
        QTest::newRow("cashier, refused earlier")
            << cashier << "error" << 1 << TillSessionScreen::kOneRefused;
        QTest::newRow("cashier, refused by the close's upload")
            << cashier << "waiting" << 1 << TillSessionScreen::kOneRefused;
        QTest::newRow("owner, three refused by the close's upload")
            << R"({"is_admin": true})"
            << "waiting" << 3 << QString::fromUtf8(TillSessionScreen::kManyRefused).arg(3);
    }
    void closeGoesOnPastRefusedSales() {
        QFETCH(QString, me);
        QFETCH(QString, status);
        QFETCH(int, count);
        QFETCH(QString, note);
        makeTill(Json::parse(me.toStdString()));
        till().fx.server.on(apiPath("pos/till/current"), HttpReply::data(openReply()));
        till().fx.server.on(apiPath("pos/till/close"),
                            HttpReply::data(Json::object({{"report", report(0)}})));
        QVERIFY(open());
        // The responder and the rows come after open(), so the refusals happen in the close's
        // upload and not in the load's. The ids begin with "r", which answerSales({}) refuses.
        till().fx.server.on(apiPath("pos-sync/sales"), answerSales({}));
        for (int i = 0; i < count; ++i)
            outboxSale("r" + std::to_string(i), status);
        Session::I().countWaiting();
        const int uploads = till().requests("pos-sync/sales");
        till().type("cash", QStringLiteral("300"));
        QVERIFY(act("closeTill"));
        // This holds for the "error" row too: the close sends an upload even when the only sale
        // left has already been refused.
        QCOMPARE(till().requests("pos-sync/sales"), uploads + 1);
        QCOMPARE(till().requestsTo("pos/till/close").size(), size_t(1));
        QCOMPARE(till().requestsTo("pos/till/close")[0].body,
                 std::string(R"({"counted_cash":300.0})"));
        QVERIFY(till().find<QLabel>("tillClosed"));
        QCOMPARE(till().find<QLabel>("refusedNote")->text(), note);
        // They stay on the till, refused, for the sales history.
        QCOMPARE(LocalDb::open().count("SELECT COUNT(*) FROM outbox WHERE status = 'error'"),
                 count);
        // The note goes with the report.
        QVERIFY(till().click("openAgain"));
        QVERIFY(!till().find<QLabel>("refusedNote"));
    }

    // Sales still waiting after the close's upload would be missing from the server's
    // expected cash, so the close is refused with how many wait; refused ones beside them are
    // not counted as waiting.
    void closeRefusedWhileSalesWait_data() {
        // The message depends on the waiting sales alone. One waiting beside one refused gives the
        // same text as one waiting by itself, and three waiting use the plural. When the upload
        // fails as a whole, all three stay waiting.
        QTest::addColumn<int>("waiting");
        QTest::addColumn<int>("refused");
        QTest::addColumn<bool>("uploadFails");
        QTest::addColumn<QString>("message");
        const QString one = QStringLiteral(
            "1 sale is still waiting to upload from this till (see Sales on this till). Close "
            "the till once they have uploaded, so that the report counts them.");
        QTest::newRow("one the server does not answer for") << 1 << 0 << false << one;
        QTest::newRow("one waiting beside a refused one") << 1 << 1 << false << one;
        QTest::newRow("three, the upload failing")
            << 3 << 0 << true
            << "3 sales are still waiting to upload from this till (see Sales on this till). "
               "Close the till once they have uploaded, so that the report counts them.";
    }
    void closeRefusedWhileSalesWait() {
        QFETCH(int, waiting);
        QFETCH(int, refused);
        QFETCH(bool, uploadFails);
        QFETCH(QString, message);
        makeTill(Json::parse(R"({"is_admin": false, "perms": ["sales", "pos"]})"));
        till().fx.server.on(apiPath("pos/till/current"), HttpReply::data(openReply()));
        QVERIFY(open());
        // The server refuses the "r" sales and leaves the others out of its answer.
        if (uploadFails)
            till().fx.server.on(apiPath("pos-sync/sales"), HttpReply::error(503, "Busy."));
        else
            till().fx.server.on(apiPath("pos-sync/sales"), answerSales({}));
        // These rows are added after the load for the same reason as in the other close tests: the
        // close's own upload has to be the one that meets them.
        for (int i = 0; i < waiting; ++i)
            outboxSale("w" + std::to_string(i), "waiting");
        for (int i = 0; i < refused; ++i)
            outboxSale("r" + std::to_string(i), "error");
        Session::I().countWaiting();
        till().type("cash", QStringLiteral("300"));
        QVERIFY(act("closeTill"));
        QCOMPARE(till().snack(), message);
        QCOMPARE(till().requests("pos/till/close"), 0);
        QVERIFY(till().requests("pos-sync/sales") >= 1);
        // The count must survive the refusal; the second close below posts it without anything
        // being typed again.
        QCOMPARE(till().find<QLineEdit>("cash")->text(), QStringLiteral("300"));
        QVERIFY(till().find<QWidget>("openView"));

        // Once the waiting ones are through, the close goes ahead.
        till().fx.server.on(apiPath("pos-sync/sales"), answerSales({"w"}));
        till().fx.server.on(apiPath("pos/till/close"),
                            HttpReply::data(Json::object({{"report", report(0)}})));
        // Now w0 and any further "w" sales are taken, so none is left waiting. An "r" sale is
        // refused once more, which does not hold the close back and only adds the note.
        QVERIFY(act("closeTill"));
        QCOMPARE(till().requests("pos/till/close"), 1);
        QVERIFY(till().find<QLabel>("tillClosed"));
        // The pointer is turned into a bool, so the note must be present with a refused sale and
        // absent without one.
        QCOMPARE(till().find<QLabel>("refusedNote") != nullptr, refused > 0);
    }

    // Replies that lack a part: a register without figures shows neither form, an open
    // without a register leaves the closed form, a close without a report shows it too.
    void repliesMissingParts() {
        // The register is not null, so the till does not count as closed, yet there is no summary
        // to fill the open view. The cash field belongs to those two forms and goes with them.
        till().fx.server.on(apiPath("pos/till/current"),
                            HttpReply::data(Json::object({{"register", Json::object()}})));
        QVERIFY(open());
        QVERIFY(!till().find<QWidget>("closedForm"));
        QVERIFY(!till().find<QWidget>("openView"));
        QVERIFY(!till().find<QWidget>("cashField"));

        till().fx.server.on(apiPath("pos/till/current"), HttpReply::data(closedReply()));
        till().fx.server.on(apiPath("pos/till/open"),
                            HttpReply::data(Json::object({{"summary", summary()}})));
        // One spy serves both refreshes, since each wait() looks only for a signal that arrives
        // during that wait.
        QSignalSpy loaded(m_screen, &TillSessionScreen::loaded);
        QVERIFY(till().click("refresh"));
        QVERIFY(loaded.wait(5000));
        till().type("cash", QStringLiteral("10"));
        QVERIFY(act("openTill"));
        QCOMPARE(till().snack(), QStringLiteral("Till opened"));
        QVERIFY(till().find<QWidget>("closedForm"));

        till().fx.server.on(apiPath("pos/till/current"), HttpReply::data(openReply()));
        till().fx.server.on(apiPath("pos/till/close"), HttpReply::data(Json::object()));
        QVERIFY(till().click("refresh"));
        QVERIFY(loaded.wait(5000));
        till().type("cash", QStringLiteral("10"));
        QVERIFY(act("closeTill"));
        QVERIFY(till().find<QWidget>("closedForm"));
        // Without a report there is nothing to show, so the close ends on the closed form directly
        // instead of on the report.
        QVERIFY(!till().find<QWidget>("reportBlock"));
    }

    // A refresh keeps the report, beside the open view should the server say the till is
    // open again.
    void refreshKeepsTheReport() {
        // The reply for the current session is never changed to closed, so the refresh after the
        // close finds the till open again and the report has to share the page with the open view.
        till().fx.server.on(apiPath("pos/till/current"), HttpReply::data(openReply()));
        till().fx.server.on(apiPath("pos/till/close"),
                            HttpReply::data(Json::object({{"report", report(0)}})));
        QVERIFY(open());
        till().type("cash", QStringLiteral("300"));
        QVERIFY(act("closeTill"));
        QSignalSpy loaded(m_screen, &TillSessionScreen::loaded);
        QVERIFY(till().click("refresh"));
        QVERIFY(loaded.wait(5000));
        QVERIFY(till().find<QWidget>("reportBlock"));
        QVERIFY(till().find<QWidget>("openView"));
    }

    // Once the till opened, what is typed next does not land in the count for closing: the
    // keys are on nothing, whether the open came from a click or from Tab and Space.
    void keysAfterOpeningStayOutOfTheCount_data() {
        QTest::addColumn<bool>("byTab");
        QTest::newRow("click") << false;
        QTest::newRow("Tab and Space") << true;
    }
    void keysAfterOpeningStayOutOfTheCount() {
        QFETCH(bool, byTab);
        QVERIFY(open());
        // Qt reports a focus widget only while one of the application's windows is active, so the
        // focus checks below would fail or mean nothing before that.
        QVERIFY(QTest::qWaitForWindowActive(till().nav.get()));
        auto* cash = till().find<QLineEdit>("cash");
        QVERIFY(cash);
        QTest::mouseClick(cash, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), cash);
        QTest::keyClicks(cash, QStringLiteral("100"));
        // act() only clicks, so the wait is written out here to cover the keyboard route as well.
        // The spy again comes before the trigger.
        QSignalSpy finished(m_screen, &TillSessionScreen::actionFinished);
        if (byTab) {
            QTest::keyClick(cash, Qt::Key_Tab);
            // The button must be the next stop after the cash field, as Space presses whatever
            // holds the focus.
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("openTill"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        } else {
            QVERIFY(till().click("openTill"));
        }
        QVERIFY(finished.count() > 0 || finished.wait(8000));
        QVERIFY(till().find<QWidget>("openView"));
        QWidget* focus = QApplication::focusWidget();
        // The keys need a widget to be sent to, so the focus may not be null; it just has to lie
        // outside any input field.
        QVERIFY(focus);
        QVERIFY(focus != cash);
        QVERIFY(!ui::isField(focus));
        QTest::keyClicks(focus, QStringLiteral("42"));
        // The line edit is the same object before and after opening. Empty means both that the 100
        // was cleared on success and that 42 did not reach it.
        QCOMPARE(cash->text(), QString());
    }

    // A failed open shows the server's words and keeps the field.
    void failedOpenKeepsTheField() {
        till().fx.server.on(apiPath("pos/till/open"),
                            HttpReply::error(409, "A till session is already open."));
        QVERIFY(open());
        till().type("cash", QStringLiteral("50"));
        QVERIFY(act("openTill"));
        QCOMPARE(till().snack(), QStringLiteral("A till session is already open."));
        // Only a successful open clears the field, so the user can try again with the same float.
        QCOMPARE(till().find<QLineEdit>("cash")->text(), QStringLiteral("50"));
        QVERIFY(till().find<QWidget>("closedForm"));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because a Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TillSessionTest)
#include "test_till_session.moc"
