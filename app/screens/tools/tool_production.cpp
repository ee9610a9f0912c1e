/*
 * Draws one flat list from the last setup reply and posts a batch when a recipe card is tapped.
 * load() stores the reply in m_setup; refresh() derives m_active and m_runs from it, then gives
 * the list a count and entry(), which turns an index back into a heading, a recipe or a batch. A
 * tap starts run(), which waits for askBatch(), posts the figures, asks once more when stock is
 * short, and calls load() again after a save. load() and run() hold a QPointer to the page and
 * test it after each wait, because the page can be destroyed meanwhile.
 */
#include "screens/tools/tool_production.h"

#include "core/net/api.h"
#include "core/session/session.h"
#include "ui/icons.h"
#include "ui/popup.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

using tools::Json;
using tools::member;
using tools::moneyText;
using tools::num;
using tools::numOf;
using tools::str;

namespace {

// run() tells a shortfall from other server errors by this opening text alone, compared
// case-sensitively. If the server words it differently, the user gets a plain error toast and no
// offer to save anyway.
const QString kShortPrefix = QStringLiteral("Not enough stock");

}  // namespace

ProductionScreen::ProductionScreen(QWidget* parent) : tools::ToolListPage(parent) {
    setObjectName(QStringLiteral("productionScreen"));
    setEmptyText(QStringLiteral("No recipes yet. Write them in the back office (Production)."));
    setRefreshAction([this] { load(); });
    // This first pass works on an empty m_setup: no entries, the fallback title, and the loading
    // state still on until load() has an answer.
    refresh();
    load();
}

QString ProductionScreen::quantityText(double value) {
    if (std::isfinite(value) && value == std::round(value))
        return QString::number(value == 0 ? 0.0 : value, 'f', 0);
    return tools::twoDecimals(value);
}

Json ProductionScreen::labels() const {
    return tools::mapOf(m_setup, "labels");
}

Json ProductionScreen::recipes() const {
    Json active = Json::array();
    for (const Json& r : tools::listOf(m_setup, "recipes")) {
        // The value has to equal JSON true; a recipe with the key missing or null is not listed.
        if (member(r, "active") == Json(true))
            active.push_back(r);
    }
    return active;
}

QCoro::Task<void> ProductionScreen::load() {
    QPointer<ProductionScreen> guard(this);
    try {
        const QString path = QStringLiteral("production/setup");
        tools::ListReply got = co_await fetchList(path);
        // A reply that is not current ends the task here with nothing changed and no loaded()
        // signal.
        if (!guard || !got.current)
            co_return;
        m_loading = false;
        // Without a reply the previous setup stays on screen, but the page still leaves its
        // loading state and is redrawn.
        if (got.reply)
            m_setup = *got.reply;
        refresh();
        Q_EMIT loaded();
    } catch (const std::exception& e) {
        // Nothing may escape a task that nobody awaits.
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}

void ProductionScreen::refresh() {
    const Json words = labels();
    setTitle(tools::labelOr(words, "runs", QStringLiteral("Production")));
    // The list: a heading and the recipes (when there are any), then a heading and the
    // newest batches (when there are any).
    m_active = recipes();
    m_runs = tools::listOf(m_setup, "runs");
    const int recipeCount = int(m_active.size());
    const int runCount = std::min(int(m_runs.size()), kRunsShown);
    // A heading is counted only with its section: 3 recipes and 5 batches give (1 + 3) + (1 + 5) =
    // 10 entries, and no recipes with 5 batches give 6. entry() relies on exactly this layout, so
    // the two must change together.
    const int count = (recipeCount > 0 ? 1 + recipeCount : 0) + (runCount > 0 ? 1 + runCount : 0);
    setEntries(
        count, [this](int i) { return entry(i); }, recipeCount);
    setLoading(m_loading);
}

// Maps a list position to a widget using m_active and m_runs as refresh() left them. With 3
// recipes, index 0 is the recipe heading, 1 to 3 are cards, 4 becomes 0 after the subtraction and
// is the batch heading, and 5 becomes 1, which is m_runs[0].
QWidget* ProductionScreen::entry(int index) {
    const int recipeCount = int(m_active.size());
    if (recipeCount > 0) {
        if (index == 0)
            return makeListHeading(tools::labelOr(labels(), "recipes", QStringLiteral("Recipes")) +
                                   QStringLiteral(": tap to record a batch"));
        if (index <= recipeCount)
            return recipeCard(m_active[size_t(index - 1)]);
        index -= 1 + recipeCount;
    }
    if (index == 0) {
        QLabel* heading = makeListHeading(QStringLiteral("Recent batches"));
        heading->setContentsMargins(4, 16, 4, 0);
        return heading;
    }
    const Json& batch = m_runs[size_t(index - 1)];
    QString sub = str(batch, "number") + QStringLiteral(" · ") + str(batch, "at");
    if (!member(batch, "by").is_null())
        sub += QStringLiteral(" · ") + str(batch, "by");
    return makeCompactRow(str(batch, "product") + QStringLiteral(" · ") +
                              quantityText(num(batch, "output_qty")) + QStringLiteral(" made"),
                          sub, moneyText(member(batch, "unit_cost")) + QStringLiteral(" each"));
}

QWidget* ProductionScreen::recipeCard(const Json& recipe) {
    QString first = QStringLiteral("One batch makes ") + quantityText(num(recipe, "yield_qty")) +
                    QLatin1Char(' ') + str(recipe, "unit") + QStringLiteral(" · cost ") +
                    moneyText(member(recipe, "unit_cost")) + QStringLiteral(" each");
    // A null margin or can_make_batches means there is no figure to show, so that part of the text
    // is dropped instead of reading as zero.
    if (!member(recipe, "margin").is_null())
        first += QStringLiteral(" · margin ") + str(recipe, "margin") + QLatin1Char('%');
    QString second = QStringLiteral("In stock ") + quantityText(num(recipe, "in_stock"));
    if (!member(recipe, "can_make_batches").is_null())
        second += QStringLiteral(" · materials for ") +
                  quantityText(num(recipe, "can_make_batches")) + QStringLiteral(" batches");
    auto* icon = new QLabel;
    icon->setPixmap(
        ui::iconPixmap(QStringLiteral("playlist-plus"), 24, ui::kBrand, devicePixelRatioF()));
    // The card's callback keeps its own copy of the recipe, so a tap uses the figures the card was
    // drawn with, even if a reload has replaced m_active since.
    QPointer<ProductionScreen> self(this);
    return makeCard(str(recipe, "product"), first + QLatin1Char('\n') + second, icon,
                    [self, recipe] {
                        if (self)
                            self->run(recipe);
                    });
}

// Builds the dialog, waits for it and returns the three texts unparsed; run() turns them into
// numbers. The recipe is taken by value because the coroutine frame must own it across the wait.
QCoro::Task<std::optional<ProductionScreen::BatchTexts>> ProductionScreen::askBatch(Json recipe) {
    const double yield = num(recipe, "yield_qty");
    const QString unit = str(recipe, "unit");
    auto* dialog =
        new ui::Dialog(this, tools::labelOr(labels(), "run", QStringLiteral("Production batch")) +
                                 QStringLiteral(" · ") + str(recipe, "product"));
    dialog->setObjectName(QStringLiteral("batch"));
    auto* scroll = new QScrollArea(dialog->panel());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumWidth(420);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* batches = new ui::TextField(body);
    batches->setLabel(QStringLiteral("Batches"));
    batches->lineEdit()->setObjectName(QStringLiteral("batches"));
    batches->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    batches->lineEdit()->setText(QStringLiteral("1"));
    if (!member(recipe, "can_make_batches").is_null())
        batches->setHelperText(QStringLiteral("Materials allow ") +
                               quantityText(num(recipe, "can_make_batches")));
    auto* made = new ui::TextField(body);
    made->setLabel(QStringLiteral("Actually made (") + unit + QLatin1Char(')'));
    made->setHelperText(QStringLiteral("Leave breakage out"));
    made->lineEdit()->setObjectName(QStringLiteral("made"));
    made->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // This matches the "1" preset in the batches field: one batch makes one yield.
    made->lineEdit()->setText(quantityText(yield));
    auto* notes = new ui::TextField(body);
    notes->setLabel(QStringLiteral("Notes"));
    notes->lineEdit()->setObjectName(QStringLiteral("notes"));
    column->addWidget(batches);
    column->addWidget(made);
    column->addWidget(notes);
    auto* uses = new QLabel(QStringLiteral("Uses"), body);
    uses->setTextFormat(Qt::PlainText);
    ui::setRole(uses, ui::TextRole::Title);
    column->addWidget(uses);
    const Json items = tools::listOf(recipe, "items");
    QList<QLabel*> lines;
    // One label is made per ingredient, in the order of items, so that redrawUses can pair
    // lines[i] with items[i].
    for (size_t i = 0; i < items.size(); ++i) {
        auto* line = new QLabel(body);
        line->setTextFormat(Qt::PlainText);
        line->setObjectName(QStringLiteral("use"));
        ui::setRole(line, ui::TextRole::Body);
        column->addWidget(line);
        lines.append(line);
    }
    scroll->setWidget(body);
    dialog->content()->addWidget(scroll);

    QLineEdit* batchesEdit = batches->lineEdit();
    // Recomputes each ingredient line for the batch count now typed. The labels and a copy of the
    // items are captured by value because the lambda is also stored in the connection below. An
    // ingredient needing 0.5 per batch with 1 in stock shows 1.50 for 3 batches and turns red;
    // needing exactly what is in stock does not count as short.
    auto redrawUses = [lines, items, batchesEdit] {
        const double count = numOf(batchesEdit->text());
        for (int i = 0; i < lines.size(); ++i) {
            const Json& item = items[size_t(i)];
            const double need = num(item, "qty") * count;
            const bool shortOf = need > num(item, "stock");
            const QString text = QStringLiteral("• ") + str(item, "name") + QStringLiteral(": ") +
                                 quantityText(need) + QLatin1Char(' ') + str(item, "unit") +
                                 QStringLiteral(" (in stock ") + quantityText(num(item, "stock")) +
                                 QLatin1Char(')');
            // The style sheet's label colour wins over a palette: the red goes in as rich text.
            lines[i]->setTextFormat(shortOf ? Qt::RichText : Qt::PlainText);
            // Only the red variant is parsed as rich text, so only there must the name and unit be
            // escaped; otherwise a "<" in a name would be read as markup.
            lines[i]->setText(shortOf ? QStringLiteral("<span style=\"color:%1\">%2</span>")
                                            .arg(ui::kToolRed.name(), text.toHtmlEscaped())
                                      : text);
            lines[i]->setProperty("short", shortOf);
        }
    };
    QLineEdit* madeEdit = made->lineEdit();
    connect(batchesEdit, &QLineEdit::textChanged, dialog,
            [madeEdit, yield, redrawUses](const QString& t) {
                // With a yield of 12, typing 2 batches sets the made field to 24. Each change of
                // the batch count overwrites a made quantity typed earlier, so a correction for
                // breakage has to come after it.
                madeEdit->setText(quantityText(yield * numOf(t)));
                redrawUses();
            });
    // The preset "1" was entered before the signal was connected, so the lines need this first
    // fill by hand.
    redrawUses();

    dialog->addButton(QStringLiteral("Cancel"), ui::ButtonRole::Text, std::nullopt);
    QPushButton* save =
        dialog->addButton(QStringLiteral("Save batch"), ui::ButtonRole::Filled, std::nullopt);
    save->setObjectName(QStringLiteral("confirm"));
    // Drops the button's existing connections to the dialog, so that a click answers with the
    // texts through the handler below. It must come before that connect, which also has the dialog
    // as its receiver and would be removed with the rest.
    save->disconnect(dialog);
    QLineEdit* notesEdit = notes->lineEdit();
    connect(save, &QPushButton::clicked, dialog, [dialog, batchesEdit, madeEdit, notesEdit] {
        dialog->finish(QStringList{batchesEdit->text(), madeEdit->text(), notesEdit->text()});
    });
    dialog->open();
    batchesEdit->setFocus();
    batchesEdit->selectAll();
    std::optional<QStringList> texts = co_await dialog->answer<QStringList>();
    // Cancel gives no list, which run() takes as nothing to save. The order of the three texts
    // must match the list built in the save handler and the fields of BatchTexts.
    if (!texts || texts->size() != 3)
        co_return std::nullopt;
    co_return BatchTexts{(*texts)[0], (*texts)[1], (*texts)[2]};
}

// Records one batch: dialog, first post, a question if stock is short, a second post if agreed,
// then a toast and a reload. Leaving the dialog or declining the question ends it silently.
QCoro::Task<void> ProductionScreen::run(Json recipe) {
    QPointer<ProductionScreen> guard(this);
    try {
        std::optional<BatchTexts> texts = co_await askBatch(recipe);
        if (!guard || !texts)
            co_return;
        Json body = Json::object();
        body["recipe_xid"] = member(recipe, "xid");
        body["batches"] = numOf(texts->batches);
        body["output_qty"] = numOf(texts->made);
        const QString notes = texts->notes.trimmed();
        // Notes of nothing but spaces are treated as none, and the key is left out of the request.
        if (!notes.isEmpty())
            body["notes"] = notes.toStdString();
        const QString path = QStringLiteral("production/run");
        // The first attempt goes straight to the client: a shortfall is a question, not a
        // failure.
        std::optional<QString> shortfall;
        // C++ does not allow co_await inside a catch handler, so the handler only records the
        // outcome in these two variables and the question is asked after it.
        bool saved = false;
        try {
            co_await Session::I().api().post(path, body);
            saved = true;
        } catch (const ApiError& e) {
            if (!guard)
                co_return;
            if (e.message().startsWith(kShortPrefix)) {
                shortfall = e.message();
            } else {
                tools::toast(guard, e.offline() ? QStringLiteral("Needs internet.") : e.message());
                co_return;
            }
        }
        if (!guard)
            co_return;
        // Every other ApiError has already returned, so shortfall always holds the server's
        // message when saved is still false.
        if (!saved) {
            const QString title = QStringLiteral("Not enough stock");
            const QString question =
                *shortfall + QStringLiteral(
                                 "\n\nSave anyway? Stock will go below zero until the "
                                 "purchase is recorded.");
            const QString yes = QStringLiteral("Save anyway");
            const QString no = QStringLiteral("Cancel");
            const bool anyway = co_await ui::confirm(guard, title, question, yes, no);
            if (!guard || !anyway)
                co_return;
            // The second request repeats the first one's figures and adds only allow_short. An
            // empty reply ends the task with no success toast and no reload.
            Json again = body;
            again["allow_short"] = true;
            std::optional<Json> reply = co_await tools::toolCall(guard, path, again);
            if (!guard || !reply)
                co_return;
        }
        // The toast quotes the made quantity as typed, not the number parsed from it.
        tools::toast(guard, QStringLiteral("Saved: ") + texts->made + QLatin1Char(' ') +
                                str(recipe, "unit") + QStringLiteral(" of ") +
                                str(recipe, "product") + QStringLiteral(" added to stock."));
        // Started without waiting: it fetches the stock and the batch list again, so the new batch
        // comes from the server and is not added locally.
        load();
    } catch (const std::exception& e) {
        if (guard)
            tools::toast(guard, QString::fromUtf8(e.what()));
    }
}
