// The till's product browser over 100,000 generated products (two to five words a name,
// EAN-13 codes, 40 categories): one keystroke's load as the screen runs it (the query and
// the category list), the scanner's Enter lookup, and building the visible tiles after a
// load. The plain statement is measured beside the index for comparison.
#include "core/db.h"
#include "screens/till/product_browser.h"
#include "screens/till/product_search.h"
#include "support/catalogue.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kProducts = 100000;

// The till's own database file, opened as the till opens it (its pragmas and page cache).
struct Catalogue {
    QTemporaryDir dir;
    db::Database& database;
    till::ProductCatalog catalog;
    Catalogue() : database(LocalDb::openAt(dir.filePath(QStringLiteral("zel_till.db")))) {
        support::generateCatalogue(database, kProducts);
        // The first load builds the index, as the till's first load after a sync does.
        catalog.products(database, till::ProductQuery{});
        catalog.categories(database);
    }
};

Catalogue& catalogue() {
    static Catalogue c;
    return c;
}

const char* const kTerms[] = {"c", "co", "col", "cola", "cola m", "tomato"};

void Keystroke(benchmark::State& state) {
    Catalogue& c = catalogue();
    const till::ProductQuery query{QString::fromLatin1(kTerms[state.range(0)]), std::nullopt,
                                   QStringLiteral("name")};
    for (auto _ : state) {
        auto rows = c.catalog.products(c.database, query);
        auto categories = c.catalog.categories(c.database);
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(categories);
    }
    state.SetLabel(kTerms[state.range(0)]);
}
BENCHMARK(Keystroke)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The same keystroke in a category and sorted by stock.
void KeystrokeInCategoryByStock(benchmark::State& state) {
    Catalogue& c = catalogue();
    const till::ProductQuery query{QString::fromLatin1(kTerms[state.range(0)]),
                                   QStringLiteral("Category 7"), QStringLiteral("stock_low")};
    for (auto _ : state) {
        auto rows = c.catalog.products(c.database, query);
        auto categories = c.catalog.categories(c.database);
        benchmark::DoNotOptimize(rows);
    }
    state.SetLabel(kTerms[state.range(0)]);
}
BENCHMARK(KeystrokeInCategoryByStock)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The plain statement and category list, for comparison.
void KeystrokePlainSql(benchmark::State& state) {
    Catalogue& c = catalogue();
    const till::ProductQuery query{QString::fromLatin1(kTerms[state.range(0)]), std::nullopt,
                                   QStringLiteral("name")};
    const till::ComposedQuery plain = till::composeQuery(query);
    for (auto _ : state) {
        auto rows = c.database.query(plain.sql, plain.params);
        auto categories = c.database.query(till::kCategorySql);
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(categories);
    }
    state.SetLabel(kTerms[state.range(0)]);
}
BENCHMARK(KeystrokePlainSql)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void ScannerEnter(benchmark::State& state) {
    Catalogue& c = catalogue();
    int i = 0;
    for (auto _ : state) {
        const QString code =
            QString::fromStdString(support::ean13(std::uint64_t(i % kProducts) * 7919u + 7));
        auto row = till::ProductCatalog::byItemCode(c.database, code);
        benchmark::DoNotOptimize(row);
        i += 37;
    }
}
BENCHMARK(ScannerEnter)->Unit(benchmark::kMicrosecond);

// Rebuilding the index after a sync changed the products (not per keystroke).
void IndexRebuild(benchmark::State& state) {
    Catalogue& c = catalogue();
    for (auto _ : state) {
        c.database.execute("UPDATE products SET stock = stock WHERE xid = 'p1'");
        auto rows = c.catalog.products(c.database, till::ProductQuery{});
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(IndexRebuild)->Unit(benchmark::kMillisecond)->Iterations(5);

// A load's 400 rows into the model, laid out as tiles in a 1200 x 800 window, the visible
// ones painted.
void VisibleTiles(benchmark::State& state) {
    Catalogue& c = catalogue();
    std::vector<till::Json> rows = c.catalog.products(c.database, till::ProductQuery{});
    QListView view;
    till::ProductModel model;
    till::ProductDelegate delegate(&model);
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.setViewMode(QListView::IconMode);
    view.setWrapping(true);
    view.setResizeMode(QListView::Adjust);
    view.setMovement(QListView::Static);
    view.setUniformItemSizes(true);
    view.resize(780, 700);
    delegate.setTileSize(QSize(148, 185));
    view.setGridSize(QSize(160, 197));
    view.show();
    QImage frame(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        model.setRows(&rows);
        view.doItemsLayout();
        frame.fill(Qt::white);
        view.viewport()->render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
}
BENCHMARK(VisibleTiles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
