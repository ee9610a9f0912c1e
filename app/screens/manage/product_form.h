#pragma once
// The full-page form that adds a product or edits one: photo, service switch, name, barcode,
// selling and cost price, category and, for a stocked product, the opening stock of a new
// product and the low-stock alert level. It saves only through the server (a new photo is
// uploaded first) and answers true to its opener after a successful save; leaving it answers
// nothing. It never writes the local table.

#include <QCoroTask>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <corvane/json.h>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QWidget;

namespace ui {
class BusyButton;
class NumberField;
class SwitchRow;
class TextField;
}  // namespace ui

class ProductEditScreen : public QWidget {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    // The photo is scaled to at most this width and stored as a JPEG of this quality.
    static constexpr int kPhotoMaxWidth = 1200;
    static constexpr int kPhotoQuality = 82;
    // The alert level a new product starts with.
    static constexpr const char* kAlertStart = "5";
    static constexpr const char* kCheckFailed = "Enter a name and a price.";
    static constexpr const char* kOffline =
        "Saving products needs internet. Try again when online.";

    // product: the row of the local products table to edit, or nothing for a new product.
    explicit ProductEditScreen(std::optional<Json> product, QWidget* parent = nullptr);

    bool isNew() const { return !m_product.has_value(); }
    bool saving() const { return m_saving; }
    const std::optional<QString>& error() const { return m_error; }
    // The picked photo's file (the scaled copy), or nothing.
    const std::optional<QString>& photo() const { return m_photo; }
    // The request of owner/products/save as the fields stand now (without an image).
    Json request() const;

Q_SIGNALS:
    // A save attempt has ended without closing the page (checks refused, or it failed).
    void saveFinished();
    // A picked photo is in place.
    void photoPicked();

private:
    void initState();
    void refresh();
    QCoro::Task<void> choosePhoto();
    QCoro::Task<void> pick();
    QCoro::Task<void> save();
    // Checks every field, showing a message on each that cannot be taken; answers whether all
    // can.
    bool check();
    QString productType() const;

    std::optional<Json> m_product;
    std::vector<Json> m_categories;
    std::optional<Json> m_categoryXid;
    bool m_service = false;
    QString m_originalType;
    std::optional<QString> m_photo;
    QImage m_photoImage;
    bool m_saving = false;
    std::optional<QString> m_error;
    QTemporaryDir m_photoFolder;

    QWidget* m_photoBox = nullptr;
    ui::SwitchRow* m_serviceRow = nullptr;
    ui::TextField* m_name = nullptr;
    ui::TextField* m_code = nullptr;
    ui::NumberField* m_price = nullptr;
    ui::NumberField* m_cost = nullptr;
    QComboBox* m_category = nullptr;
    QWidget* m_stockRow = nullptr;
    ui::NumberField* m_openingStock = nullptr;
    ui::NumberField* m_alert = nullptr;
    QLabel* m_stockHint = nullptr;
    QLabel* m_errorLabel = nullptr;
    ui::BusyButton* m_save = nullptr;
};
