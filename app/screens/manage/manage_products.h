#pragma once
// The owner's product list over the local products table: the full list ("Products & stock")
// or the reorder list ("Low stock") of stocked products at or below their alert level, a
// search by name or barcode, the product form for adding and editing, and the stock dialog
// that records stock coming in or going out on the server. After a saved product or a stock
// change the list runs one sync cycle, which brings the server's rows into the table, and
// reads the table again.

#include "core/store/products.h"

#include <QCoroTask>
#include <QVariantMap>
#include <QWidget>

#include <corvane/json.h>

#include <optional>
#include <vector>

class QPushButton;

namespace ui {
class RecordList;
class TextField;
}  // namespace ui

class ProductsScreen : public QWidget {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    static constexpr int kRowLimit = products::kListRows;
    // Without an alert level of its own a product is low at this stock or below.
    static constexpr double kDefaultAlert = 5;
    static constexpr const char* kStockUpdated = "Stock updated";
    static constexpr const char* kStockOffline =
        "Stock changes need internet. Try again when online.";
    static constexpr const char* kQuantityRefused = "Enter a quantity above 0.";

    explicit ProductsScreen(bool lowStockOnly, QWidget* parent = nullptr);

    bool lowStockOnly() const { return m_lowStockOnly; }
    // The rows shown, copies of the table's rows in the query's order.
    const std::vector<Json>& products() const { return m_products; }

    // The low-stock rule: stocked (not a service) and at or below its alert level, or at or
    // below kDefaultAlert without one.
    static bool isLow(const Json& row);

Q_SIGNALS:
    // A stock change or a product save has ended, whatever its outcome (for tests).
    void actionFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    QCoro::Task<void> open(std::optional<Json> row);
    QCoro::Task<void> stock(Json row);
    // The stock dialog, filled with what was typed before and the server's refusal of it when
    // there was one; answers the type, the quantity, the text typed and the note.
    QCoro::Task<std::optional<QVariantMap>> askStock(Json row, std::optional<QVariantMap> typed,
                                                     QString refusal);
    void snack(const QString& text);
    void bindRow(QWidget* row, int index);
    void placeAddButton();

    bool m_lowStockOnly;
    std::vector<Json> m_products;

    ui::TextField* m_search = nullptr;
    ui::RecordList* m_list = nullptr;
    QPushButton* m_add = nullptr;
};
