// Production batches and rent on the real widgets against the fake server, which records the
// exact request bodies.

#include "screens/tools/tool_production.h"
#include "screens/tools/tool_rent.h"
#include "screens/tools/tools_common.h"
#include "support/quiet.h"
#include "tools_more_fixture.h"
#include "ui/switch_row.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QTextDocumentFragment>
#include <QToolButton>

using namespace tooltest;

namespace {

// Builds a recipe whose figures agree: 7.5 kg of flour at 2.5 kg a batch covers the 3 batches in
// can_make_batches. Tests erase keys from the result to see how the page copes with missing
// fields, so a new key here also changes what those tests show.
Json recipe(const char* xid, const char* product, bool active = true) {
    return Json::object(
        {{"xid", xid},
         {"product", product},
         {"yield_qty", 12},
         {"unit", "loaves"},
         {"unit_cost", 2.5},
         {"margin", 40},
         {"in_stock", 6.0},
         {"can_make_batches", 3},
         {"items",
          Json::array(
              {Json::object({{"name", "Flour"}, {"qty", 2.5}, {"unit", "kg"}, {"stock", 7.5}}),
               Json::object({{"name", "Yeast"}, {"qty", 0.1}, {"unit", "kg"}, {"stock", 1}})})},
         {"active", active}});
}

// With by set to false the key is absent rather than empty, so a row has to drop both the name and
// the separator before it. The number n only feeds the PR- text that tells the rows apart.
Json batch(int n, bool by = true) {
    Json b = Json::object({{"product", "Bread"},
                           {"output_qty", 24.0},
                           {"number", "PR-" + std::to_string(n)},
                           {"at", "2026-12-16 09:00"},
                           {"unit_cost", 2.5}});
    if (by)
        b["by"] = "Esi";
    return b;
}

// owed is the whole debt and overdue the part of it that is late; the rent page words and colours
// the two differently. Leases built here share unit, property, number and phone unless a test
// changes them, so a search on those matches them all.
Json lease(const char* xid, const char* name, double owed, double overdue) {
    return Json::object({{"xid", xid},
                         {"tenant_name", name},
                         {"tenant_phone", "0241234567"},
                         {"unit", "Flat 2"},
                         {"property", "Palm Court"},
                         {"number", "L-7"},
                         {"rent", 50},
                         {"frequency", "monthly"},
                         {"paid_until", "2026-11-30"},
                         {"owed", owed},
                         {"overdue", overdue},
                         {"days_late", 12},
                         {"statement_url", "https://rent.example/s/L-7"}});
}

// Two modes are needed so that a test can pick the second one and see m2 in the request, which a
// page that always sent the first mode would fail.
Json modes() {
    return Json::array({Json::object({{"xid", "m1"}, {"name", "Cash"}}),
                        Json::object({{"xid", "m2"}, {"name", "MoMo"}})});
}

}  // namespace

// Each test scripts the server's replies, opens a page through the fixture, drives it with clicks
// and keys, then compares what is on screen and what was sent. The fixture starts on the
// production tool; rent tests stop it and start it again on property before opening their page.
// Request bodies are compared as exact strings, so key order and number format count too.
class ProductionRentTest : public QObject {
    Q_OBJECT

    ToolsMoreFixture t;

    // The reply has to be registered before the page opens, because opening it already requests
    // the setup. Callers check the returned pointer before they use it.
    ProductionScreen* production(const Json& setup) {
        t.fx->server.on(apiPath("production/setup"), HttpReply::data(setup));
        return t.open<ProductionScreen>();
    }

    RentScreen* rent(const Json& overview) {
        t.fx->server.on(apiPath("property/overview"), HttpReply::data(overview));
        return t.open<RentScreen>();
    }

    // The card index counts the cards on show, not the recipes sent, as inactive recipes get no
    // card. Returns null when no dialog appears within five seconds. qWaitFor is used because the
    // QTRY macros leave with a bare return, which a function returning a pointer cannot do.
    ui::Popup* batchDialog(ProductionScreen* page, int card) {
        QTest::mouseClick(page->cards().at(card), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return popup(page, "batch") != nullptr; }, 5000))
            return nullptr;
        return popup(page, "batch");
    }

    // Flattens the material lines to plain text so that tests need not know their markup. The
    // shortage mark is not part of the text but a dynamic property on the label, so it is turned
    // into a prefix: a short line reads "RED • Flour: 10 kg (in stock 7.50)".
    static QStringList uses(ui::Popup* dialog) {
        QStringList lines;
        for (QLabel* l : dialog->findChildren<QLabel*>(QStringLiteral("use")))
            lines << (l->property("short").toBool() ? QStringLiteral("RED ") : QString()) +
                         QTextDocumentFragment::fromHtml(l->text()).toPlainText();
        return lines;
    }

    // Sends real key events, so the field also emits textEdited, which setText does not. The field
    // passes through the empty text and each partial one on the way: "2.5" arrives as "", "2",
    // "2." and "2.5", and the dialog must cope with all of them.
    void typeInto(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

private Q_SLOTS:
    // Runs once, before any page is built, whereas init and cleanup run around every test and
    // every data row.
    void initTestCase() { ui::installTheme(); }
    void init() { t.start("production"); }
    // Qt Test calls this even when a check has failed and left the test early, so the next test or
    // row starts from a stopped fixture.
    void cleanup() { t.stop(); }

    // Whole values show without decimals and others with exactly two, so 2.5 becomes 2.50 and
    // 1.333 becomes 1.33.
    void quantityTexts_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 12.0 << "12";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("half") << 2.5 << "2.50";
        QTest::newRow("thirds") << 1.333 << "1.33";
        // A product of binary fractions need not be exactly 3.6, yet the text must not show the
        // noise.
        QTest::newRow("floating-point product") << 0.3 * 12 << "3.60";
        QTest::newRow("negative") << -1.5 << "-1.50";
    }
    void quantityTexts() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(ProductionScreen::quantityText(value), text);
    }

    void recipesAndRecentBatches() {
        Json setup = Json::object();
        // The labels replace the page's own words: runs becomes the page title and recipes the
        // start of the first heading. The test without labels gets the title Production instead.
        setup["labels"] = Json::object({{"runs", "Bakery"}, {"recipes", "Doughs"}});
        Json plain = recipe("r2", "Buns");
        // The optional fields fall back in different ways: without margin or can_make_batches that
        // part of the subtitle disappears, while a missing unit_cost is shown as GH₵0.00.
        plain.erase("margin");
        plain.erase("can_make_batches");
        plain.erase("unit_cost");
        // The inactive recipe comes first on purpose. Bread can only be card 0 if the filter runs
        // before cards are numbered; filtering by position or hiding a card in place would shift
        // the results.
        setup["recipes"] = Json::array({recipe("r0", "Old", false), recipe("r1", "Bread"), plain});
        Json runs = Json::array();
        // Sends 31 batches, of which the page may list only kRunsShown. The second one has no by,
        // so its subtitle has to end at the time.
        for (int i = 0; i < 31; ++i)
            runs.push_back(batch(i, i != 1));
        setup["runs"] = runs;
        auto* page = production(setup);
        QVERIFY(page);
        // The setup request carries an empty object, not an empty body.
        QCOMPARE(t.lastBody("production/setup"), std::string("{}"));
        QCOMPARE(page->title(), QStringLiteral("Bakery"));
        QList<QLabel*> headings = page->findChildren<QLabel*>(QStringLiteral("listHeading"));
        QCOMPARE(headings.size(), 2);
        QCOMPARE(headings[0]->text(), QStringLiteral("Doughs: tap to record a batch"));
        QCOMPARE(headings[1]->text(), QStringLiteral("Recent batches"));
        QCOMPARE(page->cards().size(), 2);
        QCOMPARE(cardTitle(page->cards()[0]), QStringLiteral("Bread"));
        QCOMPARE(cardSubtitle(page->cards()[0]),
                 QStringLiteral("One batch makes 12 loaves · cost GH₵2.50 each · margin 40%\n"
                                "In stock 6 · materials for 3 batches"));
        QCOMPARE(cardSubtitle(page->cards()[1]),
                 QStringLiteral("One batch makes 12 loaves · cost GH₵0.00 each\nIn stock 6"));
        QList<QWidget*> rows = page->findChildren<QWidget*>(QStringLiteral("compactRow"));
        QCOMPARE(rows.size(), ProductionScreen::kRunsShown);
        QCOMPARE(find<QLabel>(rows[0], "rowTitle")->text(), QStringLiteral("Bread · 24 made"));
        QCOMPARE(find<QLabel>(rows[0], "rowSubtitle")->text(),
                 QStringLiteral("PR-0 · 2026-12-16 09:00 · Esi"));
        QCOMPARE(find<QLabel>(rows[1], "rowSubtitle")->text(),
                 QStringLiteral("PR-1 · 2026-12-16 09:00"));
        QCOMPARE(find<QLabel>(rows[0], "rowTrailing")->text(), QStringLiteral("GH₵2.50 each"));
        // The empty label exists even when there are cards, so the test asks whether it is
        // visible, not whether it is there.
        QVERIFY(!find<QLabel>(page, "empty")->isVisible());
    }

    // Having no usable recipe must not hide the history: the empty text takes the place of the
    // recipe heading, while the batch row and its own heading remain.
    void noActiveRecipeStillListsBatches() {
        Json setup = Json::object({{"recipes", Json::array({recipe("r0", "Old", false)})},
                                   {"runs", Json::array({batch(1)})}});
        auto* page = production(setup);
        QVERIFY(page);
        QCOMPARE(page->title(), QStringLiteral("Production"));
        QVERIFY(find<QLabel>(page, "empty")->isVisible());
        QCOMPARE(find<QLabel>(page, "empty")->text(),
                 QStringLiteral("No recipes yet. Write them in the back office (Production)."));
        QCOMPARE(page->findChildren<QWidget*>(QStringLiteral("compactRow")).size(), 1);
        QCOMPARE(page->findChildren<QLabel*>(QStringLiteral("listHeading")).size(), 1);

        // A failed reload keeps what was shown.
        t.fx->server.on(apiPath("production/setup"), HttpReply::error(503, "down"));
        QSignalSpy loaded(page, &ProductionScreen::loaded);
        // The spy is set up before this click, so the signal cannot slip past. loaded is emitted
        // after a failed load as well; otherwise the wait below would time out.
        QTest::mouseClick(find<QToolButton>(page, "refresh"), Qt::LeftButton);
        QVERIFY(loaded.wait(5000));
        // A 503 is reported as a connection problem in the app's own words; the server's "down" is
        // not shown.
        QTRY_COMPARE(snackText(page),
                     QStringLiteral("Needs internet. Check the connection and try again."));
        QTRY_COMPARE(page->findChildren<QWidget*>(QStringLiteral("compactRow")).size(), 1);
    }

    // Follows one dialog through several edits, as each batch count must recompute the output and
    // every material line from the recipe and not from the values shown before.
    void batchDialogFollowsTheBatches() {
        auto* page = production(Json::object({{"recipes", Json::array({recipe("r1", "Bread")})}}));
        QVERIFY(page);
        ui::Popup* dialog = batchDialog(page, 0);
        QVERIFY(dialog);
        QCOMPARE(titleOf(dialog), QStringLiteral("Production batch · Bread"));
        auto* batches = find<QLineEdit>(dialog, "batches");
        auto* made = find<QLineEdit>(dialog, "made");
        // The dialog opens on one batch, so the made field holds the recipe's yield of 12.
        QCOMPARE(batches->text(), QStringLiteral("1"));
        QCOMPARE(made->text(), QStringLiteral("12"));
        // The note is looked for by its text among all labels of the dialog.
        bool note = false;
        for (QLabel* l : dialog->findChildren<QLabel*>())
            note |= l->text() == QLatin1String("Materials allow 3");
        QVERIFY(note);
        QCOMPARE(uses(dialog), (QStringList{"• Flour: 2.50 kg (in stock 7.50)",
                                            "• Yeast: 0.10 kg (in stock 1)"}));
        // Fractions of a batch are allowed: 2.5 batches of 12 make 30, and flour goes to 2.5 × 2.5
        // = 6.25 kg, still within the 7.50 in stock.
        typeInto(batches, QStringLiteral("2.5"));
        QCOMPARE(made->text(), QStringLiteral("30"));
        QCOMPARE(uses(dialog), (QStringList{"• Flour: 6.25 kg (in stock 7.50)",
                                            "• Yeast: 0.25 kg (in stock 1)"}));
        typeInto(batches, QStringLiteral("0.3"));
        QCOMPARE(made->text(), QStringLiteral("3.60"));
        // More than the stock shows red, and a typed quantity gives way to the batches.
        typeInto(made, QStringLiteral("40"));
        // Four batches need 4 × 2.5 = 10 kg of flour against 7.5 in stock, so that line turns red.
        // Yeast needs 0.40 of 1 and does not. The 40 typed by hand is replaced by 4 × 12 = 48.
        typeInto(batches, QStringLiteral("4"));
        QCOMPARE(made->text(), QStringLiteral("48"));
        QCOMPARE(uses(dialog), (QStringList{"RED • Flour: 10 kg (in stock 7.50)",
                                            "• Yeast: 0.40 kg (in stock 1)"}));
        // Cancel sends nothing.
        buttonNamed(dialog, QStringLiteral("Cancel"))->click();
        QTRY_VERIFY(!popup(page, "batch"));
        // A request that should not happen cannot be polled for, since QTRY would pass at once on
        // the zero it starts from. Hence the pause before counting.
        QVERIFY(support::quiet());
        QCOMPARE(t.count("production/run"), 0);
    }

    // The first attempt goes straight to the client; a shortfall asks before it is sent again
    // with the shortfall allowed.
    void batchSavedAfterTheShortfallQuestion_data() {
        // Each row picks a path through at most two attempts. answer matters only when first is 1,
        // and second only when the shortfall is accepted. runs is the number of requests expected
        // in total, and an empty message means that no snack text is checked.
        QTest::addColumn<int>("first");   // 0 saved, 1 short, 2 refused, 3 offline
        QTest::addColumn<int>("answer");  // after a shortfall: 1 save anyway, 0 cancel
        QTest::addColumn<int>("second");  // 0 saved, 1 offline
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("runs");
        const QString saved = QStringLiteral("Saved: 1,000 loaves of Bread added to stock.");
        QTest::newRow("saved at once") << 0 << 0 << 0 << saved << 1;
        QTest::newRow("short, saved anyway") << 1 << 1 << 0 << saved << 2;
        QTest::newRow("short, cancelled") << 1 << 0 << 0 << "" << 1;
        QTest::newRow("short, the second attempt offline")
            << 1 << 1 << 1 << "Needs internet. Check the connection and try again." << 2;
        QTest::newRow("another refusal") << 2 << 0 << 0 << "Recipe archived." << 1;
        // The same 503 is worded more briefly on the first attempt than on the one sent after the
        // question, so the two offline rows expect different texts.
        QTest::newRow("offline") << 3 << 0 << 0 << "Needs internet." << 1;
    }
    void batchSavedAfterTheShortfallQuestion() {
        QFETCH(int, first);
        QFETCH(int, answer);
        QFETCH(int, second);
        QFETCH(QString, message);
        QFETCH(int, runs);
        auto* page = production(Json::object({{"recipes", Json::array({recipe("r1", "Bread")})}}));
        QVERIFY(page);
        const std::string path = apiPath("production/run");
        // Indexed by the first column, so the order here must match the numbers explained there.
        const HttpReply replies[] = {HttpReply::data(Json::object()),
                                     HttpReply::error(422, "Not enough stock: Flour needs 2 kg"),
                                     HttpReply::error(422, "Recipe archived."),
                                     HttpReply::error(503, "down")};
        // Queued replies are used up in order, one for each attempt. The second simply stays
        // unused in rows that send a single request.
        t.fx->server.queue(path, replies[first]);
        t.fx->server.queue(path, second ? HttpReply::error(500, "down") : replies[0]);
        ui::Popup* dialog = batchDialog(page, 0);
        QVERIFY(dialog);
        // The grouping comma must be accepted and sent as 1000.0. Typing the output leaves the
        // batches at 1, as the body below shows: the two fields are linked in one direction only.
        typeInto(find<QLineEdit>(dialog, "made"), QStringLiteral("1,000"));
        QTest::keyClicks(find<QLineEdit>(dialog, "notes"), QStringLiteral("  oven 2 "));
        // Taken after the opening load, so that only a reload caused by saving changes the count.
        const int setups = t.count("production/setup");
        QTest::mouseClick(find<QPushButton>(dialog, "confirm"), Qt::LeftButton);
        QVERIFY(t.fx->server.waitForRequests(path, 1));
        // The closing brace is left off so that the second attempt can be checked as the same body
        // with allow_short appended. Notes arrive trimmed.
        const std::string body =
            R"({"recipe_xid":"r1","batches":1.0,"output_qty":1000.0,"notes":"oven 2")";
        QCOMPARE(t.lastBody("production/run"), body + "}");
        if (first == 1) {
            ui::Popup* question = nullptr;
            // The assignment sits inside the polled condition, so question is looked up again on
            // each try and points to the right popup once the title matches.
            QTRY_VERIFY((question = newestPopup(page)) &&
                        titleOf(question) == QLatin1String("Not enough stock"));
            // The question repeats the server's sentence word for word before adding its own.
            bool asked = false;
            for (QLabel* l : question->findChildren<QLabel*>())
                asked |= l->text() == QStringLiteral(
                                          "Not enough stock: Flour needs 2 kg\n\nSave "
                                          "anyway? Stock will go below zero until the "
                                          "purchase is recorded.");
            QVERIFY(asked);
            QTest::mouseClick(buttonNamed(question, answer ? QStringLiteral("Save anyway")
                                                           : QStringLiteral("Cancel")),
                              Qt::LeftButton);
        }
        if (runs == 2) {
            // The repeat must carry the user's figures and notes unchanged; the flag is the only
            // difference.
            QVERIFY(t.fx->server.waitForRequests(path, 2));
            QCOMPARE(t.lastBody("production/run"), body + R"(,"allow_short":true})");
        }
        if (!message.isEmpty())
            QTRY_COMPARE(snackText(page), message);
        QVERIFY(support::quiet());
        QCOMPARE(t.count("production/run"), runs);
        // Only a saved batch reloads the setup.
        const bool saved = message.startsWith(QLatin1String("Saved"));
        // Polled because the reload follows the reply to the save. In the other rows the count has
        // to be the same as before the click.
        QTRY_COMPARE(t.count("production/setup"), setups + (saved ? 1 : 0));
    }

    // Zero must survive as a value: a page that treated it as "not filled in" would send 1 batch
    // or 12 loaves instead. A recipe without items must also open its dialog, with no material
    // lines.
    void zeroBatchesAreSentAsTyped() {
        Json r = recipe("r1", "Bread");
        r.erase("items");
        r.erase("can_make_batches");
        auto* page = production(Json::object({{"recipes", Json::array({r})}}));
        QVERIFY(page);
        t.fx->server.on(apiPath("production/run"), HttpReply::data(Json::object()));
        ui::Popup* dialog = batchDialog(page, 0);
        QVERIFY(dialog);
        QVERIFY(uses(dialog).isEmpty());
        typeInto(find<QLineEdit>(dialog, "batches"), QStringLiteral("0"));
        QCOMPARE(find<QLineEdit>(dialog, "made")->text(), QStringLiteral("0"));
        QTest::mouseClick(find<QPushButton>(dialog, "confirm"), Qt::LeftButton);
        QVERIFY(t.fx->server.waitForRequests(apiPath("production/run"), 1));
        // Notes left blank are dropped from the body, not sent as an empty string.
        QCOMPARE(t.lastBody("production/run"),
                 std::string(R"({"recipe_xid":"r1","batches":0.0,"output_qty":0.0})"));
        QTRY_COMPARE(snackText(page), QStringLiteral("Saved: 0 loaves of Bread added to stock."));
    }

    // ---- Rent ----

    void rentFiguresCardsAndFilters() {
        // init has already started the production tool, so it is stopped before property is
        // started.
        t.stop();
        t.start("property");
        Json upToDate = lease("3", "Efua", 0, 0);
        // Missing values leave visible traces: without a unit the card title ends in its
        // separator, and without paid_until the subtitle shows a dash.
        upToDate.erase("paid_until");
        upToDate.erase("unit");
        // A phone number of its own lets the search below single out this lease.
        upToDate["tenant_phone"] = "0209998887";
        Json overview = Json::object(
            {{"stats", Json::object({{"tenants_late", 1},
                                     {"arrears", 120.5},
                                     {"due_this_month", 300},
                                     {"collected_this_month", 150},
                                     {"occupancy", 87.5},
                                     {"vacant", 2},
                                     {"ending_soon", 1}})},
             {"leases",
              Json::array({lease("1", "Ama", 120.5, 70), lease("2", "Kofi", 120, 0), upToDate})},
             {"payment_modes", modes()}});
        auto* page = rent(overview);
        QVERIFY(page);
        QCOMPARE(page->title(), QStringLiteral("Rent"));
        QCOMPARE(t.lastBody("property/overview"), std::string("{}"));
        // The first two figures are skipped here and the other four compared. Occupancy and vacant
        // share one figure.
        QStringList values = statValues(page);
        QCOMPARE(values.mid(2), (QStringList{"GH₵300.00", "GH₵150.00", "87.5% · 2 vacant", "1"}));
        // Only the first two of the six figures are marked as alerts.
        QCOMPARE(statAlerts(page), (QList<bool>{true, true, false, false, false, false}));
        QCOMPARE(page->cards().size(), 3);
        QCOMPARE(cardTitle(page->cards()[0]), QStringLiteral("Ama · Flat 2"));
        QCOMPARE(cardSubtitle(page->cards()[0]), QStringLiteral("Palm Court · paid to 2026-11-30"));
        QCOMPARE(cardTitle(page->cards()[2]), QStringLiteral("Efua · "));
        QCOMPARE(cardSubtitle(page->cards()[2]), QStringLiteral("Palm Court · paid to -"));
        // Lateness wins over debt: Ama owes 120.50 but her pill names the 70 that is late. Kofi
        // owes 120 with nothing late and gets "due", and Efua, owing nothing, is up to date. The
        // indexes rely on the pills being created in card order.
        QList<tools::Pill*> pills = page->findChildren<tools::Pill*>();
        QCOMPARE(pills[0]->text(), QStringLiteral("GH₵70.00 late"));
        QCOMPARE(pills[0]->color(), ui::kToolRed);
        QCOMPARE(pills[1]->text(), QStringLiteral("GH₵120.00 due"));
        QCOMPARE(pills[1]->color(), ui::kToolOrange);
        QCOMPARE(pills[2]->text(), QStringLiteral("Up to date"));
        QCOMPARE(pills[2]->color(), ui::kToolGreen);

        // Late only hides a lease that owes but is not late; no server call.
        const int overviews = t.count("property/overview");
        QTest::mouseClick(find<ui::SwitchRow>(page, "lateOnly")->toggle(), Qt::LeftButton);
        QCOMPARE(page->cards().size(), 1);
        QCOMPARE(cardTitle(page->cards()[0]), QStringLiteral("Ama · Flat 2"));
        QTest::mouseClick(find<ui::SwitchRow>(page, "lateOnly")->toggle(), Qt::LeftButton);
        QCOMPARE(page->cards().size(), 3);

        // The search applies when submitted, trimmed, over phone, unit, property and number.
        auto* search = find<QLineEdit>(page, "search");
        // Typing alone must not filter, so all three cards are still there until Return is
        // pressed. The spaces would match nothing if they were not trimmed.
        QTest::keyClicks(search, QStringLiteral("  020999 "));
        QCOMPARE(page->cards().size(), 3);
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(page->cards().size(), 1);
        QCOMPARE(cardTitle(page->cards()[0]), QStringLiteral("Efua · "));
        // Matching ignores case, and the property is shared by all three leases, so all of them
        // stay.
        search->setText(QStringLiteral("PALM court"));
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(page->cards().size(), 3);
        search->setText(QStringLiteral("l-7"));
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(page->cards().size(), 3);
        // Both filters together can hide every lease.
        search->setText(QStringLiteral("efua"));
        // Efua matches the text but is not late, so adding the switch leaves no card and brings up
        // the empty text.
        QTest::keyClick(search, Qt::Key_Return);
        QTest::mouseClick(find<ui::SwitchRow>(page, "lateOnly")->toggle(), Qt::LeftButton);
        QCOMPARE(page->cards().size(), 0);
        QVERIFY(find<QLabel>(page, "empty")->isVisible());
        QCOMPARE(find<QLabel>(page, "empty")->text(),
                 QStringLiteral("No tenants here. Add properties and leases in the back office."));
        QCOMPARE(t.count("property/overview"), overviews);

        // The filters survive a reload.
        QSignalSpy loaded(page, &RentScreen::loaded);
        // The reply is the same three leases, so zero cards after the reload means that both the
        // text and the switch were applied to the new data.
        QTest::mouseClick(find<QToolButton>(page, "refresh"), Qt::LeftButton);
        QVERIFY(loaded.wait(5000));
        QCOMPARE(page->cards().size(), 0);
    }

    // web tells whether the address may leave the app. The statement address comes from the
    // server, and both opening and sharing have to turn down schemes such as javascript and file.
    void rentSheetAndStatements_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("web");
        QTest::newRow("https") << "https://rent.example/s/L-7" << true;
        QTest::newRow("a script") << "javascript:alert(1)" << false;
        QTest::newRow("a local file") << "file:///home/owner/lease.pdf" << false;
    }
    void rentSheetAndStatements() {
        QFETCH(QString, address);
        QFETCH(bool, web);
        t.stop();
        t.start("property");
        Json l = lease("1", "Ama", 120.5, 70);
        l["statement_url"] = address.toStdString();
        // Covers a tenancy with nothing paid or owed yet. days_late is still 12 in this data, so
        // the sheet must decide on the overdue amount and not on the days.
        Json fresh = lease("2", "Kofi", 0, 0);
        fresh.erase("paid_until");
        fresh["frequency"] = "quarterly";
        auto* page = rent(Json::object({{"leases", Json::array({l, fresh})}}));
        QVERIFY(page);
        QTest::mouseClick(page->cards()[0], Qt::LeftButton);
        QTRY_VERIFY(popup(page, "actions"));
        ui::Popup* sheet = popup(page, "actions");
        QCOMPARE(find<QLabel>(sheet, "actionsTitle")->text(), QStringLiteral("Ama · Flat 2"));
        QCOMPARE(find<QLabel>(sheet, "actionsLines")->text(),
                 QStringLiteral("Palm Court · L-7\nRent GH₵50.00 monthly · paid up to 2026-11-30\n"
                                "Owes GH₵120.50 · GH₵70.00 late (12 days)"));
        QCOMPARE(actionTexts(sheet),
                 (QStringList{"Take payment", "Open statement", "Send statement to tenant"}));
        QTest::mouseClick(action(sheet, QStringLiteral("Open statement")), Qt::LeftButton);
        if (web) {
            // The fixture records what would have been launched; the address must arrive
            // unchanged.
            QTRY_COMPARE(t.launched, QStringList{address});
        } else {
            QTRY_COMPARE(snackText(page), QStringLiteral("This link cannot be opened here."));
            QVERIFY(support::quiet());
            QVERIFY(t.launched.isEmpty());
        }
        // The sheet closes after a refused link too. Waiting for that matters: the next lookup of
        // "actions" could otherwise find the old sheet, not the one about to open.
        QTRY_VERIFY(!popup(page, "actions"));
        QTest::mouseClick(page->cards()[0], Qt::LeftButton);
        QTRY_VERIFY(popup(page, "actions"));
        QTest::mouseClick(
            action(popup(page, "actions"), QStringLiteral("Send statement to tenant")),
            Qt::LeftButton);
        if (web) {
            QTRY_COMPARE(
                t.shared,
                QStringList{QStringLiteral("Hello Ama, here is your rent statement for Flat 2: ") +
                            address});
        } else {
            QTRY_COMPARE(snackText(page), QStringLiteral("This link cannot be shared."));
            QVERIFY(support::quiet());
            QVERIFY(t.shared.isEmpty());
        }
        QTRY_VERIFY(!popup(page, "actions"));
        QTest::mouseClick(page->cards()[1], Qt::LeftButton);
        QTRY_VERIFY(popup(page, "actions"));
        QCOMPARE(find<QLabel>(popup(page, "actions"), "actionsLines")->text(),
                 QStringLiteral("Palm Court · L-7\nRent GH₵50.00 quarterly · paid up to nothing "
                                "yet\nOwes GH₵0.00"));
    }

    // Rent taken, with whole periods billed ahead when the payment is more than owed.
    void rentTakenWithPeriodsAhead_data() {
        // The rule behind the rows: the field offers what is owed, or the rent when nothing is
        // owed. Whatever is paid beyond the debt is divided by the rent of a period and rounded
        // up, and bill_ahead is left out when that gives none.
        QTest::addColumn<double>("rent");
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<double>("owed");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("paid");
        QTest::addColumn<QString>("body");
        QTest::newRow("what is owed: none ahead") << 50.0 << "monthly" << 75.5 << "75.5"
                                                  << "75.5"
                                                  << R"({"amount":75.5,"payment_mode_xid":"m2"})";
        QTest::newRow("less than owed") << 50.0 << "monthly" << 75.5 << "75.5"
                                        << "10"
                                        << R"({"amount":10.0,"payment_mode_xid":"m2"})";
        // 130 less the 20 owed leaves 110, which is 2.2 rents of 50. A started period is billed
        // whole, so 3 are sent.
        QTest::newRow("2.2 periods over: 3 ahead")
            << 50.0 << "monthly" << 20.0 << "20.0"
            << "130"
            << R"({"amount":130.0,"payment_mode_xid":"m2","bill_ahead":3})";
        QTest::newRow("nothing owed: the rent offered, one ahead")
            << 50.0 << "monthly" << 0.0 << "50.0"
            << "50"
            << R"({"amount":50.0,"payment_mode_xid":"m2","bill_ahead":1})";
        // 40 is less than a single rent, yet it still counts as one started period.
        QTest::newRow("a part of a quarter: 1 ahead")
            << 50.0 << "quarterly" << 0.0 << "50.0"
            << "40"
            << R"({"amount":40.0,"payment_mode_xid":"m2","bill_ahead":1})";
        // The excess covers far more than 24 periods, so the count sent is cut to 24 while the
        // amount stays at the full 600.
        QTest::newRow("50 years held at 24")
            << 1.0 << "yearly" << 0.0 << "1.0"
            << "600"
            << R"({"amount":600.0,"payment_mode_xid":"m2","bill_ahead":24})";
        // An excess of 0.005 is taken as rounding and bills nothing ahead, whereas the 0.01 of the
        // next row is real money and bills one period.
        QTest::newRow("within 0.009 of owed") << 50.0 << "monthly" << 20.0 << "20.0"
                                              << "20.005"
                                              << R"({"amount":20.005,"payment_mode_xid":"m2"})";
        QTest::newRow("a cent over owed")
            << 50.0 << "monthly" << 20.0 << "20.0"
            << "20.01"
            << R"({"amount":20.01,"payment_mode_xid":"m2","bill_ahead":1})";
        // With a rent of zero there is nothing to divide by, so no periods are counted however
        // much is paid. The amount field starts empty, as there is nothing to offer.
        QTest::newRow("no rent: none ahead") << 0.0 << "monthly" << 0.0 << ""
                                             << "500"
                                             << R"({"amount":500.0,"payment_mode_xid":"m2"})";
        // 16.01 - 1.01 is a hair above 15 in floating point: still one period of 15.
        QTest::newRow("one period exactly, through floating-point noise")
            << 15.0 << "monthly" << 1.01 << "1.01"
            << "16.01"
            << R"({"amount":16.01,"payment_mode_xid":"m2","bill_ahead":1})";
        // 1000 / 50 = 20 periods: a frequency the page does not know must neither stop the payment
        // nor change the count. The comma typed in the amount is accepted.
        QTest::newRow("an unknown frequency counts as one")
            << 50.0 << "weekly" << 0.0 << "50.0"
            << "1,000"
            << R"({"amount":1000.0,"payment_mode_xid":"m2","bill_ahead":20})";
    }
    void rentTakenWithPeriodsAhead() {
        QFETCH(double, rent);
        QFETCH(QString, frequency);
        QFETCH(double, owed);
        QFETCH(QString, offered);
        QFETCH(QString, paid);
        QFETCH(QString, body);
        t.stop();
        t.start("property");
        Json l = lease("1", "Ama", owed, 0);
        l["rent"] = rent;
        l["frequency"] = frequency.toStdString();
        // The fetched variable rent hides the helper of the same name, so the helper has to be
        // called through this.
        auto* page =
            this->rent(Json::object({{"leases", Json::array({l})}, {"payment_modes", modes()}}));
        QVERIFY(page);
        t.fx->server.on(apiPath("property/leases/1/pay"), HttpReply::data(Json::object()));
        QTest::mouseClick(page->cards()[0], Qt::LeftButton);
        QTRY_VERIFY(popup(page, "actions"));
        QTest::mouseClick(action(popup(page, "actions"), QStringLiteral("Take payment")),
                          Qt::LeftButton);
        QTRY_VERIFY(popup(page, "askPayment"));
        ui::Popup* ask = popup(page, "askPayment");
        QCOMPARE(titleOf(ask), QStringLiteral("Rent · Ama"));
        QCOMPARE(find<QPushButton>(ask, "confirm")->text(), QStringLiteral("Save payment"));
        auto* amount = find<QLineEdit>(ask, "amount");
        // Checked before the field is cleared, as it is the suggestion made from the lease and not
        // what the user types.
        QCOMPARE(amount->text(), offered);
        amount->clear();
        QTest::keyClicks(amount, paid);
        // Picks the second mode, so m2 in the body proves that the choice was read.
        find<QComboBox>(ask, "paidBy")->setCurrentIndex(1);
        const int overviews = t.count("property/overview");
        QTest::mouseClick(find<QPushButton>(ask, "confirm"), Qt::LeftButton);
        QVERIFY(t.fx->server.waitForRequests(apiPath("property/leases/1/pay"), 1));
        QCOMPARE(QString::fromStdString(t.lastBody("property/leases/1/pay")), body);
        QTRY_COMPARE(snackText(page),
                     QStringLiteral("Payment saved for Ama. Send them the statement as their "
                                    "receipt."));
        // A saved payment changes what is owed, so the page must fetch the overview once more.
        QVERIFY(t.fx->server.waitForRequests(apiPath("property/overview"), overviews + 1));
    }

    void rentFailuresAndMissingModes() {
        t.stop();
        t.start("property");
        // The opening load is refused with a 422. The page must still open, and unlike a 503 the
        // refusal is shown in the server's own words.
        t.fx->server.on(apiPath("property/overview"), HttpReply::error(422, "No properties yet."));
        auto* page = t.open<RentScreen>();
        QVERIFY(page);
        QTRY_COMPARE(snackText(page), QStringLiteral("No properties yet."));
        QVERIFY(find<QLabel>(page, "empty")->isVisible());

        // Without payment modes no dialog opens and nothing is sent.
        t.fx->server.on(
            apiPath("property/overview"),
            HttpReply::data(Json::object({{"leases", Json::array({lease("1", "Ama", 20, 0)})}})));
        // One spy serves both reloads in this test, as wait returns on the next emission, not on
        // one already recorded.
        QSignalSpy loaded(page, &RentScreen::loaded);
        QTest::mouseClick(find<QToolButton>(page, "refresh"), Qt::LeftButton);
        QVERIFY(loaded.wait(5000));
        QTest::mouseClick(page->cards()[0], Qt::LeftButton);
        QTRY_VERIFY(popup(page, "actions"));
        QTest::mouseClick(action(popup(page, "actions"), QStringLiteral("Take payment")),
                          Qt::LeftButton);
        QTRY_COMPARE(snackText(page),
                     QStringLiteral("Add a payment method in the back office first."));
        // The refusal comes before the amount is asked for, so the user does not fill in a dialog
        // that could not be saved.
        QVERIFY(!popup(page, "askPayment"));

        // A refused payment shows the server's words and does not reload.
        t.fx->server.on(
            apiPath("property/overview"),
            HttpReply::data(Json::object({{"leases", Json::array({lease("1", "Ama", 20, 0)})},
                                          {"payment_modes", modes()}})));
        // Reloading on the same page shows that payment modes are taken from the latest reply: the
        // action refused a moment ago now opens the dialog.
        QTest::mouseClick(find<QToolButton>(page, "refresh"), Qt::LeftButton);
        QVERIFY(loaded.wait(5000));
        t.fx->server.on(apiPath("property/leases/1/pay"), HttpReply::error(422, "Lease ended."));
        QTest::mouseClick(page->cards()[0], Qt::LeftButton);
        QTRY_VERIFY(popup(page, "actions"));
        QTest::mouseClick(action(popup(page, "actions"), QStringLiteral("Take payment")),
                          Qt::LeftButton);
        QTRY_VERIFY(popup(page, "askPayment"));
        const int overviews = t.count("property/overview");
        // Confirmed without any edit, so the suggested amount and the mode selected at the start
        // must be enough to send the payment.
        QTest::mouseClick(find<QPushButton>(popup(page, "askPayment"), "confirm"), Qt::LeftButton);
        QTRY_COMPARE(snackText(page), QStringLiteral("Lease ended."));
        QVERIFY(support::quiet());
        QCOMPARE(t.count("property/overview"), overviews);
        // Exactly one attempt: a refusal must not be repeated by itself, as a repeat could record
        // a payment twice.
        QCOMPARE(t.count("property/leases/1/pay"), 1);
    }
};

// Supplies main with the application object that the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(ProductionRentTest)
#include "test_production_rent.moc"
