/*
 * Builds the product page, fills it from an optional product row and turns its fields into the
 * body posted to owner/products/save. State lives in members such as the service switch, the
 * picked photo, the chosen category and the last error; refresh() copies it to the widgets, so
 * code that changes it calls refresh() afterwards. Save runs check(), then request(), then an
 * optional photo upload and the post. Choosing a photo and saving are coroutines that can outlive
 * the page, so they look at a guarded pointer after a wait before touching a member.
 */
#include "screens/manage/product_form.h"

#include "core/failures.h"
#include "core/net/api.h"
#include "core/session/session.h"
#include "core/utf8_text.h"
#include "screens/manage/row_values.h"
#include "screens/shop_texts.h"
#include "ui/form_column.h"
#include "ui/icons.h"
#include "ui/image_picker.h"
#include "ui/list_row.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/number_field.h"
#include "ui/page_bar.h"
#include "ui/popup.h"
#include "ui/spinner.h"
#include "ui/switch_row.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using manage::Json;

constexpr int kPhotoSide = 140;
constexpr int kPhotoRadius = 16;
constexpr int kContentMaxWidth = 560;

using shop::symbolText;

// The photo square: the picked photo, else the product's picture, else an invitation.
class PhotoBox : public QAbstractButton {
public:
    // The network picture is a child covering the whole square, hidden until show() has an address
    // for it. The picked photo and the invitation are painted by the button itself.
    explicit PhotoBox(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(kPhotoSide, kPhotoSide);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(utf8Text("Photo"));
        m_network = new ui::NetworkImage(this);
        m_network->setObjectName(QStringLiteral("photoImage"));
        m_network->setGeometry(rect());
        m_network->setRadius(kPhotoRadius);
        // Without this the child would take the clicks meant for the button under it.
        m_network->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_network->hide();
    }
    // A picked photo wins over the address, and the address is handed on only when it will be
    // displayed. With neither, the child is hidden and paintEvent() draws the invitation. This
    // two-argument show() hides QWidget::show() for callers holding a PhotoBox pointer.
    void show(const QImage& picked, const QString& url) {
        m_picked = picked;
        const bool network = picked.isNull() && !url.isEmpty();
        if (network)
            m_network->setUrl(url);
        m_network->setVisible(network);
        update();
    }
    bool showsPicked() const { return !m_picked.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), kPhotoRadius, kPhotoRadius);
        if (!m_picked.isNull()) {
            p.setClipPath(clip);
            // Expanding fills the square and lets the longer side overhang, so nothing is
            // distorted. A 1200 x 800 photo becomes 210 x 140 and is drawn from x = (140 - 210) /
            // 2 = -35; the clip path cuts 35 pixels off each side.
            const QSize scaled = m_picked.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRect((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                              scaled.width(), scaled.height()),
                        m_picked);
        } else if (!m_network->isVisible()) {
            p.fillPath(clip, ui::kBrandContainer);
            // In a 140 pixel square the icon takes y 30 to 70 and the text starts at 76, so the
            // pair sits around the middle.
            const int side = 40;
            ui::icon(QStringLiteral("camera"), ui::kBrand)
                .paint(&p, QRect((width() - side) / 2, height() / 2 - side, side, side));
            p.setPen(ui::kText);
            p.drawText(QRect(0, height() / 2 + 6, width(), 24), Qt::AlignHCenter | Qt::AlignTop,
                       utf8Text("Add photo"));
        }
        if (hasFocus()) {
            p.setClipping(false);
            p.setPen(QPen(ui::kBrand, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kPhotoRadius, kPhotoRadius);
        }
    }

private:
    ui::NetworkImage* m_network = nullptr;
    QImage m_picked;
};

// Two object names come from one: "price" names the inner line edit and "priceField" the whole
// field. Renaming one breaks lookups by object name.
ui::NumberField* numberField(const char* name, const QString& label, QWidget* parent) {
    auto* field = new ui::NumberField(parent);
    field->setObjectName(QString::fromLatin1(name) + QStringLiteral("Field"));
    field->lineEdit()->setObjectName(QString::fromLatin1(name));
    field->setLabel(label);
    return field;
}

ui::TextField* textField(const char* name, const QString& label, QWidget* parent) {
    auto* field = new ui::TextField(parent);
    field->setObjectName(QString::fromLatin1(name) + QStringLiteral("Field"));
    field->lineEdit()->setObjectName(QString::fromLatin1(name));
    field->setLabel(label);
    return field;
}

}  // namespace

ProductEditScreen::ProductEditScreen(std::optional<Json> product, QWidget* parent)
    : QWidget(parent), m_product(std::move(product)) {
    setObjectName(QStringLiteral("productForm"));
    setProperty("page", true);
    setAttribute(Qt::WA_StyledBackground, true);
    // A row that is not an object becomes an empty one rather than nothing, so the form still
    // counts as editing and the later lookups by key have an object to work on.
    if (m_product && !m_product->is_object())
        m_product = Json::object();

    const Json& boot = Session::I().boot();
    // Entries that are not objects are dropped here, before the combo box is filled from the same
    // vector. Box index and vector index therefore agree, which the selection handler and
    // initState() depend on.
    if (boot.is_object() && boot.contains("categories") && boot["categories"].is_array()) {
        for (const Json& c : boot["categories"]) {
            if (c.is_object())
                m_categories.push_back(c);
        }
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(
        new ui::PageBar(isNew() ? utf8Text("Add product") : utf8Text("Edit product"), this));
    auto* scroll = new QScrollArea(this);
    outer->addWidget(scroll, 1);
    QWidget* column =
        ui::centredColumn(scroll, QMargins(24, 16, 24, 24), kContentMaxWidth, Qt::AlignTop);
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(16);

    auto* photo = new PhotoBox(column);
    photo->setObjectName(QStringLiteral("photo"));
    m_photoBox = photo;
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. Save is started the same way.
    connect(photo, &QAbstractButton::clicked, this, [this] { choosePhoto(); });
    items->addWidget(photo, 0, Qt::AlignHCenter);

    m_serviceRow = new ui::SwitchRow(utf8Text("This is a service (no stock)"), column);
    m_serviceRow->setObjectName(QStringLiteral("service"));
    m_serviceRow->layout()->setContentsMargins(0, 4, 0, 4);
    connect(m_serviceRow, &ui::SwitchRow::toggled, this, [this](bool on) {
        m_service = on;
        refresh();
    });
    items->addWidget(m_serviceRow);

    m_name = textField("name", utf8Text("Name"), column);
    items->addWidget(m_name);
    m_code = textField("code", utf8Text("Barcode (optional)"), column);
    items->addWidget(m_code);

    auto* prices = new QHBoxLayout;
    prices->setSpacing(12);
    m_price = numberField("price", utf8Text("Selling price"), column);
    m_price->setPrefix(symbolText() + QStringLiteral(" "));
    m_cost = numberField("cost", utf8Text("Cost price"), column);
    m_cost->setPrefix(symbolText() + QStringLiteral(" "));
    prices->addWidget(m_price, 1, Qt::AlignTop);
    prices->addWidget(m_cost, 1, Qt::AlignTop);
    items->addLayout(prices);

    auto* categoryBox = new QVBoxLayout;
    categoryBox->setSpacing(4);
    auto* categoryLabel = new QLabel(utf8Text("Category"), column);
    categoryLabel->setTextFormat(Qt::PlainText);
    categoryLabel->setProperty("ui", QStringLiteral("field-label"));
    m_category = new QComboBox(column);
    m_category->setObjectName(QStringLiteral("category"));
    m_category->setAccessibleName(utf8Text("Category"));
    m_category->setMinimumHeight(40);
    // As wide as the form gives it: a long category name is elided in the box, whole in its list.
    m_category->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_category->setMinimumContentsLength(12);
    categoryLabel->setBuddy(m_category);
    // Qt makes the first item added to an empty combo box current, hence the reset to -1 below.
    // Without it the box would display a category while m_categoryXid is still unset.
    for (const Json& c : m_categories)
        m_category->addItem(manage::textOf(c, "name"));
    // activated is emitted for a choice by the user and not for setCurrentIndex(), so selecting a
    // row's category in code does not pass through here. A category without an xid is stored as
    // JSON null, which still counts as chosen.
    connect(m_category, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(m_categories.size()))
            m_categoryXid = m_categories[size_t(index)].contains("xid")
                                ? m_categories[size_t(index)]["xid"]
                                : Json();
    });
    // Nothing is chosen until a row's category matches or the owner picks one.
    m_category->setCurrentIndex(-1);
    categoryBox->addWidget(categoryLabel);
    categoryBox->addWidget(m_category);
    items->addLayout(categoryBox);

    m_stockRow = new QWidget(column);
    auto* stockColumn = new QVBoxLayout(m_stockRow);
    stockColumn->setContentsMargins(0, 0, 0, 0);
    stockColumn->setSpacing(6);
    auto* stockFields = new QHBoxLayout;
    stockFields->setSpacing(12);
    m_openingStock = numberField("openingStock", utf8Text("Stock now"), m_stockRow);
    m_alert = numberField("alert", utf8Text("Warn me at"), m_stockRow);
    m_alert->setWholeNumbers(true);
    // None of the form's numbers can be below 0: a price, a stock or a level.
    for (ui::NumberField* field : {m_price, m_cost, m_openingStock, m_alert})
        field->setNoNegative(true);
    stockFields->addWidget(m_openingStock, 1, Qt::AlignTop);
    stockFields->addWidget(m_alert, 1, Qt::AlignTop);
    stockColumn->addLayout(stockFields);
    m_stockHint =
        new QLabel(utf8Text("Change stock with the ⇅ button in the product list."), m_stockRow);
    m_stockHint->setTextFormat(Qt::PlainText);
    m_stockHint->setObjectName(QStringLiteral("stockHint"));
    m_stockHint->setWordWrap(true);
    ui::setRole(m_stockHint, ui::TextRole::Small);
    stockColumn->addWidget(m_stockHint);
    items->addWidget(m_stockRow);

    m_errorLabel = new QLabel(column);
    m_errorLabel->setObjectName(QStringLiteral("error"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextFormat(Qt::PlainText);
    ui::setRole(m_errorLabel, ui::TextRole::Error);
    items->addWidget(m_errorLabel);

    m_save = new ui::BusyButton(utf8Text("Save"), column);
    m_save->setObjectName(QStringLiteral("save"));
    ui::setRole(m_save, ui::ButtonRole::Filled);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    items->addWidget(m_save);
    items->addStretch(1);

    // The order matters: initState() sets m_service from the row, and refresh() then shows or
    // hides the stock fields by it.
    initState();
    refresh();
}

void ProductEditScreen::initState() {
    // This default stands only for a new product; for an existing one the last line of this method
    // replaces it, with an empty text if the row has no level.
    m_alert->setText(utf8Text(kAlertStart));
    if (!m_product)
        return;
    const Json& row = *m_product;
    m_name->lineEdit()->setText(manage::textOf(row, "name"));
    m_code->lineEdit()->setText(manage::textOf(row, "item_code"));
    // A row without a readable price starts at "0". The cost field is not filled from the row at
    // all, and request() leaves an empty cost out.
    const std::optional<double> price = manage::numberOf(row, "price");
    m_price->setText(price ? manage::plainNumber(*price) : QStringLiteral("0"));
    // Kept apart from m_service because the switch can be flipped back and forth, and
    // productType() needs the kind the row came with.
    m_originalType = manage::textOf(row, "product_type");
    m_service = m_originalType == QLatin1String("service");
    const QString category = manage::textOf(row, "category");
    // The row is matched by category name, since the xid is what has to be found. The first match
    // wins when two categories share a name.
    for (size_t i = 0; i < m_categories.size(); ++i) {
        if (m_categories[i].contains("name") && m_categories[i]["name"].is_string() &&
            manage::textOf(m_categories[i], "name") == category) {
            m_categoryXid = m_categories[i].contains("xid") ? m_categories[i]["xid"] : Json();
            m_category->setCurrentIndex(int(i));
            break;
        }
    }
    if (!m_categoryXid)
        m_category->setCurrentIndex(-1);
    // The product's own alert level, so that a save without touching it keeps it.
    const std::optional<double> alert = manage::numberOf(row, "low_alert");
    m_alert->setText(alert ? manage::plainNumber(*alert) : QString());
}

// Safe to repeat: it sets every state-dependent widget from the members and changes none of them
// except through those widgets.
void ProductEditScreen::refresh() {
    // The header knows the photo box only as a QWidget, because its class is local to this file.
    // The cast holds as long as the constructor puts nothing else in m_photoBox.
    static_cast<PhotoBox*>(m_photoBox)
        ->show(m_photoImage, m_product ? manage::textOf(*m_product, "image_url") : QString());
    m_serviceRow->setChecked(m_service);
    m_stockRow->setVisible(!m_service);
    // This matters only while the surrounding row is visible: a new product gets the opening stock
    // field, an existing one the hint instead.
    m_openingStock->setVisible(isNew());
    m_stockHint->setVisible(!isNew());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    m_save->setBusy(m_saving);
}

// The switch decides first. A row that came as "service" and is switched off becomes "single", as
// does a new product or a row with no type.
QString ProductEditScreen::productType() const {
    if (m_service)
        return QStringLiteral("service");
    // A product of another kind (one with variants, say) keeps its kind unless the owner
    // switched it from a service to a stocked product.
    if (!isNew() && !m_originalType.isEmpty() && m_originalType != QLatin1String("service"))
        return m_originalType;
    return QStringLiteral("single");
}

// It goes on after the first failure so that each wrong field gets its message in one pass. It
// changes m_error but does not display it; the caller must call refresh().
bool ProductEditScreen::check() {
    const bool named = !m_name->text().trimmed().isEmpty();
    const bool priced = m_price->check(false);
    bool fine = named && priced;
    // The focus goes to the first field that cannot be taken, in the page's order.
    QWidget* firstWrong = !named ? static_cast<QWidget*>(m_name) : !priced ? m_price : nullptr;
    // A field that is not displayed has its message cleared and cannot fail the form. Otherwise a
    // bad alert level typed before switching to a service would block saving from a hidden field.
    const auto take = [&](ui::NumberField* field, bool shown) {
        if (!shown) {
            field->setError(QString());
            return;
        }
        if (!field->check(true)) {
            fine = false;
            if (!firstWrong)
                firstWrong = field;
        }
    };
    // These calls follow the page's order, because the first failing one takes the focus when name
    // and price are fine.
    take(m_cost, true);
    take(m_openingStock, isNew() && !m_service);
    take(m_alert, !m_service);
    // A price below 0 is a price all the same: its field says what is wrong with it.
    const bool priceRead = priced || m_price->value().value_or(0) < 0;
    // With a name and a price of -3, priceRead is true and the general message stays away, though
    // the result is still a refusal. With no name it is set whatever the price. An earlier server
    // error is cleared here too.
    m_error = named && priceRead ? std::nullopt : std::optional<QString>(utf8Text(kCheckFailed));
    if (firstWrong)
        firstWrong->setFocus();
    return fine;
}

// It reads the fields without validating them, so it can be called at any time; an unreadable
// price then goes in as 0.
ProductEditScreen::Json ProductEditScreen::request() const {
    Json body = Json::object();
    // The presence of xid separates an edit from a new product, which sends no such key. A row
    // lacking one sends null.
    if (m_product)
        body["xid"] = m_product->contains("xid") ? (*m_product)["xid"] : Json();
    body["name"] = m_name->text().trimmed().toStdString();
    body["product_type"] = productType().toStdString();
    body["item_code"] = m_code->text().trimmed().toStdString();
    body["sales_price"] = m_price->value().value_or(0.0);
    // The key is left out when the field holds no number, so an edit that never touched the cost
    // sends no cost instead of a 0.
    if (const std::optional<double> cost = m_cost->value())
        body["purchase_price"] = *cost;
    if (m_categoryXid)
        body["category_xid"] = *m_categoryXid;
    if (isNew() && !m_service)
        body["opening_stock"] = m_openingStock->value().value_or(0.0);
    // An emptied level is sent as null, whereas a service sends no stock_alert key at all.
    if (!m_service) {
        const std::optional<double> alert = m_alert->value();
        body["stock_alert"] = alert ? Json(*alert) : Json();
    }
    return body;
}

QCoro::Task<void> ProductEditScreen::choosePhoto() {
    // The page may be destroyed while the sheet is open; this pointer then turns null, and no
    // member may be used after that.
    QPointer<ProductEditScreen> self(this);
    try {
        auto* sheet = new ui::Sheet(this);
        sheet->setObjectName(QStringLiteral("photoSheet"));
        // This till has no camera: a picture file is the one source.
        auto* gallery = new ui::ListRow(sheet->panel());
        gallery->setObjectName(QStringLiteral("chooseFromGallery"));
        auto* galleryIcon = new QLabel(gallery);
        galleryIcon->setPixmap(
            ui::iconPixmap(QStringLiteral("image-multiple"), 24, ui::kText, devicePixelRatioF()));
        gallery->setLeading(galleryIcon);
        gallery->setTitle(utf8Text("Choose from gallery"));
        gallery->setMinimumHeight(52);
        // The 1 itself is never looked at: having an answer means the row was clicked, and no
        // answer ends the method.
        connect(gallery, &ui::ListRow::clicked, sheet, [sheet] { sheet->finish(1); });
        sheet->content()->addWidget(gallery);
        sheet->open();
        gallery->setFocus();
        const std::optional<int> chosen = co_await sheet->answer<int>();
        if (!self || !chosen)
            co_return;
        co_await pick();
    } catch (...) {
        // The photo stays as it was.
        logLetGo("choosing a product photo");
    }
}

QCoro::Task<void> ProductEditScreen::pick() {
    QPointer<ProductEditScreen> self(this);
    try {
        // Without a working temporary folder there is nowhere to put the scaled copy, so picking
        // ends quietly.
        if (!m_photoFolder.isValid())
            co_return;
        const std::optional<QString> path =
            co_await ui::pickImage(Session::I().platform().fileSelector, m_photoFolder.path(),
                                   kPhotoMaxWidth, kPhotoQuality);
        if (!self || !path)
            co_return;
        // Both members describe the same file and must change together: the path is what save()
        // uploads, the image is what the photo box paints. The file lies in m_photoFolder, which
        // is removed along with the form.
        m_photo = *path;
        m_photoImage = QImage(*path);
        refresh();
        Q_EMIT photoPicked();
    } catch (...) {
        // A file that is not a picture, or a selector that failed: the photo stays as it was.
        logLetGo("picking a product photo");
    }
}

QCoro::Task<void> ProductEditScreen::save() {
    // A second press during a running save is ignored, so one product is not posted twice at the
    // same time.
    if (m_saving)
        co_return;
    QPointer<ProductEditScreen> self(this);
    if (!check()) {
        refresh();
        Q_EMIT saveFinished();
        co_return;
    }
    m_saving = true;
    m_error.reset();
    refresh();
    // The request as the fields stood when Save was pressed: they stay editable meanwhile.
    Json body = request();
    // A copy, like the body: a photo picked during the save does not affect it, and neither is
    // read from the page after a wait.
    const std::optional<QString> photo = m_photo;
    bool saved = false;
    try {
        // The upload must come first because its reply supplies the body's image value. If it
        // throws, the post is skipped and the product is not saved.
        if (photo) {
            Json fields = Json::object();
            fields["folder"] = "product";
            const Json reply = co_await Session::I().api().upload(*photo, fields);
            if (reply.is_object() && reply.contains("file") && reply["file"].is_string())
                body["image"] = reply["file"];
        }
        const QString path = QStringLiteral("owner/products/save");
        co_await Session::I().api().post(path, body);
        saved = true;
    } catch (const ApiError& e) {
        // Being offline gets the form's own wording; any other API error displays the message it
        // carries.
        if (self)
            m_error = e.offline() ? utf8Text(kOffline) : e.message();
    } catch (...) {
        // Not the server's failure: nothing to show.
        logLetGo("saving a product");
    }
    // The page can vanish during either request. From here on members are used, so this test has
    // to stay ahead of them.
    if (!self)
        co_return;
    m_saving = false;
    if (saved) {
        ui::Navigator* nav = ui::Navigator::of(this);
        // Popping removes whatever page is on top, so it is done only when that is this form. If
        // another page covers it, the form stays open, leaves its busy state and reports the end
        // below.
        if (nav && nav->top() == this) {
            nav->pop(QVariant(true));
            // A closing save skips both the refresh and saveFinished; the opener learns of it
            // through the popped value.
            co_return;
        }
    }
    refresh();
    Q_EMIT saveFinished();
}
