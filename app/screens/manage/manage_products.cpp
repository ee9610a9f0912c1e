/*
 * Shows the products held in the local database, narrowed by the search text or to those low on
 * stock, and lets the user edit one or change its stock. load() replaces m_products and then gives
 * the list its new length; the list fills row widgets through bindRow(), which stores an index
 * that the click handlers use to find the product again. The product form and the stock dialog run
 * as coroutines. After a save or an accepted stock change they sync the session first and call
 * load() second, because the list reads only the local table.
 */
#include "screens/manage/manage_products.h"

#include "core/money.h"
#include "core/net/api.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "core/utf8_text.h"
#include "screens/manage/product_form.h"
#include "screens/manage/row_values.h"
#include "screens/shop_texts.h"
#include "ui/chips.h"
#include "ui/icons.h"
#include "ui/list_row.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/number_field.h"
#include "ui/page_bar.h"
#include "ui/popup.h"
#include "ui/record_list.h"
#include "ui/snack_bar.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <string>

namespace {

using manage::Json;

constexpr int kRowHeight = 64;
constexpr int kPictureSize = 44;
constexpr int kFloatingMargin = 24;

using shop::symbolText;

// A product's picture: the network image at its address, or a tinted square with a box.
class ProductPicture : public QWidget {
public:
    // The image covers the whole square but lets mouse events through, so a click on the picture
    // still counts as a click on the row.
    explicit ProductPicture(QWidget* parent) : QWidget(parent) {
        setFixedSize(kPictureSize, kPictureSize);
        m_image = new ui::NetworkImage(this);
        m_image->setGeometry(rect());
        m_image->setRadius(8);
        m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_image->hide();
    }
    // Row widgets are bound again to other products, so an empty address has to hide the image, or
    // the previous product's picture would stay on screen.
    void setUrl(const QString& url) {
        const bool has = !url.isEmpty();
        if (has)
            m_image->setUrl(url);
        m_image->setVisible(has);
        update();
    }
    ui::NetworkImage* image() const { return m_image; }

protected:
    // The box is drawn only while the image is hidden, so having an address decides it, not
    // whether the picture has loaded. The inset of 10 on each side leaves a 24 by 24 icon in the
    // 44 square.
    void paintEvent(QPaintEvent*) override {
        if (m_image->isVisible())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::kBrandContainer);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        const int inset = 10;
        ui::icon(QStringLiteral("package-variant"), ui::kBrand)
            .paint(&p, rect().adjusted(inset, inset, -inset, -inset));
    }

private:
    ui::NetworkImage* m_image = nullptr;
};

class ProductRow : public ui::ListRow {
public:
    explicit ProductRow(QWidget* parent) : ui::ListRow(parent) {
        setObjectName(QStringLiteral("productRow"));
        m_picture = new ProductPicture(this);
        m_picture->setObjectName(QStringLiteral("picture"));
        setLeading(m_picture);
        m_stock = new QToolButton(this);
        m_stock->setObjectName(QStringLiteral("stockButton"));
        m_stock->setProperty("ui", QStringLiteral("icon"));
        m_stock->setIcon(ui::icon(QStringLiteral("swap-vertical"), ui::kText));
        m_stock->setIconSize(QSize(24, 24));
        m_stock->setToolTip(utf8Text("Stock in / out"));
        m_stock->setAccessibleName(utf8Text("Stock in / out"));
        m_stock->setCursor(Qt::PointingHandCursor);
        // Qt does not re-evaluate style sheet rules by itself when a dynamic property changes, so
        // the style is applied again after "ui" is set.
        ui::repolish(m_stock);
        addTrailing(m_stock);
    }
    ProductPicture* picture() const { return m_picture; }
    QToolButton* stockButton() const { return m_stock; }
    // Position in the screen's m_products, written by bindRow(); -1 until the row is first bound.
    int index = -1;

private:
    ProductPicture* m_picture = nullptr;
    QToolButton* m_stock = nullptr;
};

}  // namespace

ProductsScreen::ProductsScreen(bool lowStockOnly, QWidget* parent)
    : QWidget(parent), m_lowStockOnly(lowStockOnly) {
    setObjectName(QStringLiteral("productsScreen"));
    setProperty("page", true);
    // A QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground, true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar =
        new ui::PageBar(lowStockOnly ? utf8Text("Low stock") : utf8Text("Products & stock"), this);
    column->addWidget(bar);

    m_search = new ui::TextField(this);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->lineEdit()->setObjectName(QStringLiteral("search"));
    m_search->setLeadingIcon(QStringLiteral("magnify"));
    m_search->setHint(utf8Text("Search name or barcode"));
    auto* searchBox = new QVBoxLayout;
    searchBox->setContentsMargins(16, 12, 16, 12);
    searchBox->addWidget(m_search);
    column->addLayout(searchBox);
    // Each change of the text reads the table again, with outer spaces trimmed: " tea " searches
    // for "tea", and spaces alone count as an empty search.
    connect(m_search->lineEdit(), &QLineEdit::textChanged, this, [this] { load(); });

    // The handlers capture the row widget, not a product, and read its index at the moment of the
    // click, since one widget can stand for different products over time. The range check ignores
    // a row not yet bound (-1) and an index left from a longer list, such as 9 when only 3
    // products remain.
    m_list = new ui::RecordList(
        kRowHeight,
        [this](QWidget* parent) -> QWidget* {
            auto* row = new ProductRow(parent);
            connect(row, &ui::ListRow::clicked, this, [this, row] {
                if (row->index >= 0 && row->index < int(m_products.size()))
                    open(m_products[size_t(row->index)]);
            });
            connect(row->stockButton(), &QToolButton::clicked, this, [this, row] {
                if (row->index >= 0 && row->index < int(m_products.size()))
                    stock(m_products[size_t(row->index)]);
            });
            return row;
        },
        [this](QWidget* row, int index) { bindRow(row, index); }, this);
    m_list->setObjectName(QStringLiteral("products"));
    m_list->setEmptyText(lowStockOnly ? utf8Text("Nothing is running low.")
                                      : utf8Text("No products yet."));
    column->addWidget(m_list, 1);

    // Only the full list offers a new product. The button belongs to no layout and floats over the
    // list; placeAddButton() gives it its place.
    if (!lowStockOnly) {
        m_add = new QPushButton(utf8Text("Add product"), this);
        m_add->setObjectName(QStringLiteral("addProduct"));
        ui::setRole(m_add, ui::ButtonRole::Filled);
        m_add->setIcon(ui::icon(QStringLiteral("plus"), ui::kOnBrand));
        m_add->setIconSize(QSize(20, 20));
        connect(m_add, &QPushButton::clicked, this, [this] { open(std::nullopt); });
        m_add->raise();
    }
    load();
}

// The limit itself counts as low: with low_alert 5, a stock of 5 is low and 6 is not. A missing
// stock reads as 0, a missing limit as kDefaultAlert, and a service is never low.
bool ProductsScreen::isLow(const Json& row) {
    if (manage::textOf(row, "product_type") == QLatin1String("service"))
        return false;
    const double stock = manage::numberOf(row, "stock").value_or(0.0);
    return stock <= manage::numberOf(row, "low_alert").value_or(kDefaultAlert);
}

void ProductsScreen::load() {
    try {
        m_products = products::listed(LocalDb::open(), m_search->text().trimmed(), m_lowStockOnly);
    } catch (...) {
        // The table could not be read: the list keeps what it showed.
        return;
    }
    // The count follows the new rows, so the list asks for indexes that exist in m_products. When
    // the read throws, neither has changed and the two still match.
    m_list->setCount(int(m_products.size()));
}

// Every part that depends on the product is set on each call, including the stock button's
// visibility, because the widget may still carry another product's values. The cast relies on the
// list's factory making only ProductRow widgets.
void ProductsScreen::bindRow(QWidget* widget, int index) {
    auto* row = static_cast<ProductRow*>(widget);
    row->index = index;
    const Json& product = m_products[size_t(index)];
    const bool service = manage::textOf(product, "product_type") == QLatin1String("service");
    row->picture()->setUrl(manage::textOf(product, "image_url"));
    row->setTitle(manage::textOf(product, "name"));
    QString line = money(manage::numberOf(product, "price").value_or(0.0), symbolText());
    if (service)
        line += utf8Text(" · service");
    else
        line += utf8Text(" · stock ") +
                manage::wholeNumber(manage::numberOf(product, "stock").value_or(0.0));
    row->setSubtitle(line);
    row->setSubtitleRole(isLow(product) ? ui::TextRole::Error : ui::TextRole::Muted);
    row->stockButton()->setVisible(!service);
}

// Opens the form for a product, or for a new one when row is empty. Callers drop the task and the
// coroutine runs on alone, so failures are caught here. The row is taken by value because load()
// may replace m_products meanwhile, and self is checked after each wait because the screen may be
// gone by then.
QCoro::Task<void> ProductsScreen::open(std::optional<Json> row) {
    QPointer<ProductsScreen> self(this);
    try {
        ui::Navigator* nav = ui::Navigator::of(this);
        if (!nav)
            co_return;
        const std::optional<bool> saved = co_await nav->push<bool>(new ProductEditScreen(row));
        // Closing the form without an answer, or with false, ends here with no sync and no signal.
        if (!self || !saved || !*saved)
            co_return;
        co_await Session::I().sync();
        if (!self)
            co_return;
        load();
        Q_EMIT actionFinished();
    } catch (...) {
        // A failure outside the server's: nothing to show.
        if (self)
            Q_EMIT actionFinished();
    }
}

// Repeats the dialog and the request until the server accepts the change or the user cancels. A
// cancel ends without a signal, while each refusal emits actionFinished(): two refusals and then a
// success emit it three times.
QCoro::Task<void> ProductsScreen::stock(Json row) {
    QPointer<ProductsScreen> self(this);
    try {
        // What was typed, kept with the server's refusal when a change is refused: the dialog
        // comes back with it to be sent again.
        std::optional<QVariantMap> typed;
        QString refusal;
        while (true) {
            const std::optional<QVariantMap> answer = co_await askStock(row, typed, refusal);
            if (!self)
                co_return;
            if (!answer)
                co_return;
            Json body = Json::object();
            // The xid is copied as the JSON value it is, without conversion, and is null when the
            // row has none.
            body["xid"] = row.is_object() && row.contains("xid") ? row["xid"] : Json();
            // The quantity is above 0 in both directions and the type carries the sign: taking
            // away 3 sends quantity 3 with "subtract".
            body["quantity"] = answer->value(QStringLiteral("quantity")).toDouble();
            body["type"] = answer->value(QStringLiteral("type")).toString().toStdString();
            body["notes"] = answer->value(QStringLiteral("notes")).toString().toStdString();
            const QString path = QStringLiteral("owner/stock");
            try {
                co_await Session::I().api().post(path, body);
            } catch (const ApiError& e) {
                if (!self)
                    co_return;
                // C++ forbids co_await inside a catch block, so the dialog is not reopened here;
                // the message and the input are stored and the next pass of the loop shows them.
                // Exceptions other than ApiError go to the outer catch and end the action.
                refusal = e.offline() ? utf8Text(kStockOffline) : e.message();
                snack(refusal);
                typed = answer;
                Q_EMIT actionFinished();
                continue;
            }
            break;
        }
        co_await Session::I().sync();
        if (!self)
            co_return;
        load();
        snack(utf8Text(kStockUpdated));
        Q_EMIT actionFinished();
    } catch (...) {
        // A failure outside the server's: the action stops.
        if (self)
            Q_EMIT actionFinished();
    }
}

// Gives back type, quantity, typed and notes, or nothing when the dialog closes without an answer.
// On the first pass typed and refusal are empty; after a refusal they refill the fields and show
// the reason.
QCoro::Task<std::optional<QVariantMap>> ProductsScreen::askStock(Json row,
                                                                 std::optional<QVariantMap> typed,
                                                                 QString refusal) {
    auto* dialog = new ui::Dialog(this, manage::textOf(row, "name"));
    dialog->setObjectName(QStringLiteral("stockDialog"));
    auto* now = new QLabel(utf8Text("In stock now: ") +
                               manage::wholeNumber(manage::numberOf(row, "stock").value_or(0.0)),
                           dialog->panel());
    now->setTextFormat(Qt::PlainText);
    now->setObjectName(QStringLiteral("stockNow"));
    ui::setRole(now, ui::TextRole::Body);
    dialog->content()->addWidget(now);
    auto* type = new ui::SegmentedButton(dialog->panel());
    type->setObjectName(QStringLiteral("stockType"));
    type->addSegment(utf8Text("Add (delivery)"), QStringLiteral("add"))
        ->setObjectName(QStringLiteral("typeAdd"));
    type->addSegment(utf8Text("Remove"), QStringLiteral("subtract"))
        ->setObjectName(QStringLiteral("typeSubtract"));
    // A first dialog starts on adding stock; a repeated one keeps the direction chosen before.
    type->setSelected(typed ? typed->value(QStringLiteral("type")).toString()
                            : QStringLiteral("add"));
    dialog->content()->addWidget(type);
    auto* quantity = new ui::NumberField(dialog->panel());
    quantity->setObjectName(QStringLiteral("quantityField"));
    quantity->lineEdit()->setObjectName(QStringLiteral("quantity"));
    quantity->setLabel(utf8Text("Quantity"));
    // The field gets back the text as the user wrote it, which the answer keeps beside the parsed
    // number.
    if (typed)
        quantity->setText(typed->value(QStringLiteral("typed")).toString());
    dialog->content()->addWidget(quantity);
    auto* note = new ui::TextField(dialog->panel());
    note->setObjectName(QStringLiteral("noteField"));
    note->lineEdit()->setObjectName(QStringLiteral("note"));
    note->setLabel(utf8Text("Note (e.g. supplier, damaged, count)"));
    if (typed)
        note->lineEdit()->setText(typed->value(QStringLiteral("notes")).toString());
    dialog->content()->addWidget(note);
    QPushButton* save = dialog->addButton(utf8Text("Save"), ui::ButtonRole::Filled, std::nullopt);
    save->setObjectName(QStringLiteral("save"));
    // Save answers only a quantity that reads as a number above 0; the dialog stays open with
    // a message on the field otherwise.
    save->disconnect(dialog);
    // Shared by the Save button and the Return key in the quantity field, so both apply the same
    // check. Text that gives no number, 0 and negative values are refused, while 0.5 passes; a
    // number too large for the field gets its own message.
    auto confirm = [dialog, type, quantity, note] {
        const std::optional<double> value = quantity->value();
        if (!value || *value <= 0) {
            quantity->setError(quantity->reading() == ui::NumberField::Reading::TooLarge
                                   ? utf8Text(ui::NumberField::kTooLarge)
                                   : utf8Text(kQuantityRefused));
            quantity->setFocus();
            return;
        }
        QVariantMap answer;
        answer.insert(QStringLiteral("type"), type->selected().toString());
        answer.insert(QStringLiteral("quantity"), *value);
        answer.insert(QStringLiteral("typed"), quantity->text());
        answer.insert(QStringLiteral("notes"), note->text());
        dialog->finish(answer);
    };
    // With the dialog as context object, both connections end when it is destroyed, so the
    // captured field pointers are not used after that.
    connect(save, &QPushButton::clicked, dialog, confirm);
    connect(quantity->lineEdit(), &QLineEdit::returnPressed, dialog, confirm);
    dialog->open();
    // The server's refusal stays on the field until the user changes it.
    if (!refusal.isEmpty())
        quantity->setError(refusal);
    // Waits until confirm calls finish() or the dialog is closed.
    co_return co_await dialog->answer<QVariantMap>();
}

void ProductsScreen::snack(const QString& text) {
    ui::showSnack(this, text);
}

// No layout moves the floating button, so it is placed again whenever the screen changes size.
void ProductsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeAddButton();
}

void ProductsScreen::placeAddButton() {
    if (!m_add)
        return;
    // The width follows the text and the height is at least 56. On a 400 by 800 screen a hint of
    // 140 by 40 becomes 140 by 56, placed at 236, 720, and the list gets 56 + 48 = 104 of free
    // space at its end.
    const QSize size = m_add->sizeHint().expandedTo(QSize(0, 56));
    m_add->setGeometry(width() - size.width() - kFloatingMargin,
                       height() - size.height() - kFloatingMargin, size.width(), size.height());
    m_add->raise();
    // The last row scrolls up clear of the button, its stock button within reach.
    m_list->setBottomSpace(size.height() + 2 * kFloatingMargin);
}
