/*
 * Shows the active sale and sends taps on it back to the till. The free functions at the top
 * convert between typed text, quantities and amounts, and the cart's dialogs use them as well.
 * CartPanel builds its widgets once, then refresh() reads the ticket and writes its figures into
 * them; rows for lines and promotions are added when more are needed and hidden when fewer are. A
 * button press goes to the till or its cart editing, and the result shows at the next refresh().
 * Resizing is a separate path that picks the compact look and decides whether the secondary
 * buttons fit.
 */
#include "screens/till/cart_panel.h"

#include "core/money.h"
#include "core/session/session.h"
#include "screens/till/adding.h"
#include "screens/till/adjust_chip.h"
#include "screens/till/cart_editing.h"
#include "screens/till/till_screen.h"
#include "ui/elided_button.h"
#include "ui/elided_label.h"
#include "ui/icons.h"
#include "ui/kinetic.h"
#include "ui/list_row.h"
#include "ui/number_field.h"
#include "ui/popup.h"
#include "ui/progress_button.h"
#include "ui/text_field.h"
#include "ui/theme.h"
#include "ui/tip.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace till {

// Whole quantities have no decimals, so 3.0 reads 3; others take the fewest digits that read back
// as the same number, so 0.75 stays 0.75. At 1e15 and beyond whole ones take that second form too.
QString shortQty(double qty) {
    if (std::floor(qty) == qty && std::abs(qty) < 1e15) {
        QString text = QString::number(qty, 'f', 0);
        if (text == QLatin1String("-0"))
            text = QStringLiteral("0");
        return text;
    }
    return QString::number(qty, 'g', QLocale::FloatingPointShortest);
}

// Like shortQty(), but a whole value keeps one decimal: 5 reads 5.0 and 2.75 reads 2.75.
QString numberText(double value) {
    if (std::floor(value) == value && std::abs(value) < 1e15)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// A count that is not whole is rounded to one decimal: 1 gives "1 item", 3 gives "3 items" and
// 2.46 gives "2.5 items".
QString itemCount(double count) {
    const QString n = std::floor(count) == count ? QString::number(count, 'f', 0)
                                                 : QString::number(count, 'f', 1);
    return n + QStringLiteral(" item") + (count == 1 ? QString() : QStringLiteral("s"));
}

std::optional<double> readNumber(const QString& text) {
    return ui::readDecimal(text);
}

// With a subtotal of 100 and promotions of 30 the bound is 70: a typed 80 becomes 70, -5 becomes
// 0, and text that is no number becomes 0.
double saleDiscountFor(const QString& text, double subtotal, double promoDiscount) {
    const double amount = readNumber(text).value_or(0);
    // Kept at 0 or above because std::clamp needs an upper bound that is not below the lower one.
    const double bound = std::max(0.0, subtotal - promoDiscount);
    return std::clamp(amount, 0.0, bound);
}

QString normalisedCoupon(const QString& text) {
    return text.trimmed().toUpper();
}

QStringList serialsFor(const QStringList& serials, double qty) {
    const double whole = std::floor(qty);
    // The negated test also catches a quantity that is not a number, which gives no serials.
    if (!(whole > 0))
        return {};
    // Compared as doubles first, so a quantity too large for qsizetype never reaches the
    // conversion below.
    if (whole >= double(serials.size()))
        return serials;
    return serials.mid(0, qsizetype(whole));
}

// Cuts typed text at line breaks and commas, then drops blanks and repeats: "a1, b2" with "A1" on
// the next line gives A1 and B2 at quantity 2.
QStringList serialsFrom(const QString& text, double qty) {
    static const QRegularExpression cuts(QStringLiteral("[\\r\\n,]+"));
    QStringList out;
    for (const QString& piece : text.split(cuts)) {
        const QString serial = piece.trimmed().toUpper();
        // Compared after trimming and capitals, so a1 and A1 count as one serial. Empty text
        // splits into one empty piece, which stops here.
        if (!serial.isEmpty() && !out.contains(serial))
            out.append(serial);
    }
    return serialsFor(out, qty);
}

// Returns false, with the line untouched, when no quantity would be left, and the caller then
// removes it. setQty() runs before the other changes, so a throw there leaves the discount and the
// serials as they were.
bool lowerByOne(CartLine& line) {
    const double qty = line.qty() - 1;
    if (!(qty > 0))
        return false;
    line.setQty(qty);
    // Priced at the new quantity: a wholesale price it no longer reaches is gone.
    const double gross = std::max(0.0, line.unitTotal() * qty);
    // For example 3 at 10.00 with 25.00 off: at quantity 2 the gross is 20.00, so the discount
    // drops to 20.00 and the line to zero rather than below.
    if (line.discount() > gross)
        line.setDiscount(gross);
    else if (line.discount() < 0)
        line.setDiscount(0);
    line.setSerials(serialsFor(line.serials(), qty));
    return true;
}

namespace {

// Amounts are shown without a symbol when the session cannot give one, so the refresh goes on.
QString symbolText() {
    try {
        return Session::I().symbol();
    } catch (const std::exception&) {
        return QString();
    }
}

// Text as it stands, null as nothing, and other values as their JSON, so a name stored as the
// number 12 reads 12.
QString textForm(const Json& v) {
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_null())
        return QString();
    return QString::fromStdString(v.dump());
}

QFrame* rule(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setProperty("ui", QStringLiteral("rule"));
    line->setFixedHeight(1);
    return line;
}

// A style sheet does not look at a changed property until the widget is polished again, and the
// labels inside may be styled by it as well. An unchanged value returns early, which spares that
// work at each refresh.
void setLook(QWidget* w, const char* name, const QVariant& value) {
    if (w->property(name) == value)
        return;
    w->setProperty(name, value);
    ui::repolish(w);
    for (QLabel* l : w->findChildren<QLabel*>())
        ui::repolish(l);
}

// Plain text keeps a name or message that contains tags from being drawn as rich text.
QLabel* plainLabel(QWidget* parent, const QString& name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    return l;
}

}  // namespace

// ---- Line row ----

class LineRow : public QWidget {
public:
    explicit LineRow(QWidget* parent) : QWidget(parent) {
        setCursor(Qt::PointingHandCursor);
        // Without this attribute a QWidget subclass does not draw the background its style sheet
        // gives it.
        setAttribute(Qt::WA_StyledBackground, true);
        setProperty("ui", QStringLiteral("cart-line"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(8);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        // At most two lines of the name; a longer one ends in an ellipsis, whole in its tooltip.
        name = new ui::ElidedLabel(this);
        name->setObjectName(QStringLiteral("lineName"));
        name->setMaxLines(2);
        QFont bold = name->font();
        bold.setWeight(QFont::DemiBold);
        name->setFont(bold);
        price = plainLabel(this, QStringLiteral("linePrice"));
        ui::setRole(price, ui::TextRole::Small);
        words->addWidget(name);
        words->addWidget(price);
        row->addLayout(words, 1);
        minus = new QToolButton(this);
        minus->setObjectName(QStringLiteral("lineMinus"));
        plus = new QToolButton(this);
        plus->setObjectName(QStringLiteral("linePlus"));
        minus->setAccessibleName(QStringLiteral("One less"));
        plus->setAccessibleName(QStringLiteral("One more"));
        for (auto [b, icon] : {std::pair{minus, "minus"}, std::pair{plus, "plus"}}) {
            b->setProperty("ui", QStringLiteral("qty-button"));
            b->setIcon(ui::icon(QString::fromLatin1(icon)));
            b->setIconSize(QSize(16, 16));
            b->setFixedSize(28, 28);
            b->setCursor(Qt::PointingHandCursor);
        }
        qty = plainLabel(this, QStringLiteral("lineQty"));
        qty->setAlignment(Qt::AlignCenter);
        qty->setMinimumWidth(28);
        total = plainLabel(this, QStringLiteral("lineTotal"));
        total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        total->setMinimumWidth(64);
        total->setFont(bold);
        row->addWidget(minus);
        row->addWidget(qty);
        row->addWidget(plus);
        row->addWidget(total);
        m_row = row;
    }

    // Tight: the name on one line, the unit price left to the line's editor.
    void setCompact(bool compact) {
        name->setMaxLines(compact ? 1 : 2);
        price->setVisible(!compact);
        m_row->setContentsMargins(16, compact ? 5 : 8, 16, compact ? 5 : 8);
    }

    void display(const CartLine& line, const QString& symbol) {
        QString name_;
        try {
            // If name() throws, the name stays empty and the rest of the row is still shown.
            name_ = line.name();
        } catch (const std::exception&) {
        }
        name->setFullText(name_);
        // The discount after the dot is for the whole line, not for one unit.
        QString each = money(line.unitTotal(), symbol) + QStringLiteral(" each");
        if (line.discount() > 0)
            each += QStringLiteral(" · ") + kMinus + money(line.discount(), symbol);
        price->setText(each);
        qty->setText(shortQty(line.qty()));
        total->setText(money(line.lineTotal(), QString()));
    }

    // Everything the row shows, to tell whether a refresh changed it.
    QString shownText() const {
        // The line breaks keep neighbouring figures apart: quantity 1 with total 11 must not read
        // the same as 11 with 1.
        return name->fullText() + QLatin1Char('\n') + price->text() + QLatin1Char('\n') +
               qty->text() + QLatin1Char('\n') + total->text();
    }

    std::function<void()> onTap;
    ui::ElidedLabel* name = nullptr;
    QLabel* price = nullptr;
    QLabel* qty = nullptr;
    QLabel* total = nullptr;
    QToolButton* minus = nullptr;
    QToolButton* plus = nullptr;

private:
    QHBoxLayout* m_row = nullptr;

protected:
    // A tap counts on release and inside the row, so sliding off before letting go cancels it. The
    // minus and plus buttons take their own clicks, which therefore do not open the editor.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            onTap)
            onTap();
        QWidget::mouseReleaseEvent(event);
    }
};

// ---- Panel ----

CartPanel::CartPanel(TillScreen* till, bool sheet, QWidget* parent)
    : QWidget(parent), m_till(till), m_sheet(sheet) {
    setObjectName(sheet ? QStringLiteral("cartSheetContent") : QStringLiteral("cartPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The customer row.
    m_customer = new ui::ListRow(this);
    m_customer->setObjectName(QStringLiteral("customerRow"));
    m_customerArrow = new QLabel(m_customer);
    m_customerArrow->setObjectName(QStringLiteral("customerArrow"));
    m_customerArrow->setPixmap(ui::iconPixmap(QStringLiteral("chevron-right"), ui::kIconSize,
                                              ui::kIcon, devicePixelRatioF()));
    m_clearCustomer = new QToolButton(m_customer);
    m_clearCustomer->setObjectName(QStringLiteral("clearCustomer"));
    m_clearCustomer->setProperty("ui", QStringLiteral("icon"));
    m_clearCustomer->setIcon(ui::icon(QStringLiteral("close")));
    ui::setTip(m_clearCustomer, QStringLiteral("Walk-in customer"));
    m_customer->addTrailing(m_customerArrow);
    m_customer->addTrailing(m_clearCustomer);
    auto* avatar = new QLabel;
    avatar->setPixmap(
        ui::iconPixmap(QStringLiteral("account-circle"), 32, ui::kMuted, devicePixelRatioF()));
    m_customer->setLeading(avatar);
    connect(m_customer, &ui::ListRow::clicked, this, [this] { m_till->pickCustomer(); });
    connect(m_clearCustomer, &QToolButton::clicked, this,
            [this] { m_till->cartEditing()->clearCustomer(); });
    column->addWidget(m_customer);
    column->addWidget(rule(this));

    // The extras bar.
    m_extras = new QWidget(this);
    m_extras->setObjectName(QStringLiteral("extrasBar"));
    // One row whatever the names: a long table or server name ends in "…" in its chip.
    auto* flow = new QHBoxLayout(m_extras);
    flow->setContentsMargins(16, 8, 16, 8);
    flow->setSpacing(8);
    const auto extraChip = [flow](auto* chip, const char* name, const char* icon) {
        chip->setObjectName(QString::fromLatin1(name));
        chip->setProperty("ui", QStringLiteral("extra-chip"));
        chip->setIcon(ui::icon(QString::fromLatin1(icon)));
        chip->setCursor(Qt::PointingHandCursor);
        flow->addWidget(chip);
        return chip;
    };
    m_tableChip = extraChip(new ui::ElidedButton(m_extras), "tableChip", "table");
    m_serverChip = extraChip(new ui::ElidedButton(m_extras), "servedByChip", "account");
    m_kitchenChip = extraChip(new QPushButton(m_extras), "kitchenChip", "silverware");
    // The kitchen's short words stay whole; the names give way.
    m_kitchenChip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    flow->addStretch(1);
    connect(m_tableChip, &QPushButton::clicked, this, [this] { m_till->pickTable(); });
    connect(m_serverChip, &QPushButton::clicked, this, [this] { m_till->pickServer(); });
    connect(m_kitchenChip, &QPushButton::clicked, this, [this] { m_till->sendToKitchen(); });
    column->addWidget(m_extras);

    // The lines.
    m_lineScroll = new QScrollArea(this);
    m_lineScroll->setObjectName(QStringLiteral("cartLines"));
    m_lineScroll->setWidgetResizable(true);
    m_lineScroll->setFrameShape(QFrame::NoFrame);
    m_lineScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(m_lineScroll);
    m_lineBox = new QVBoxLayout(inner);
    m_lineBox->setContentsMargins(0, 0, 0, 0);
    m_lineBox->setSpacing(0);
    // The stretch stays last and holds the rows at the top; rowAt() puts new rows in before it.
    m_lineBox->addStretch(1);
    m_lineScroll->setWidget(inner);
    ui::enableDragScroll(m_lineScroll);
    // A line that grows the list is placed once the list has its new height.
    connect(m_lineScroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { revealLine(); });
    column->addWidget(m_lineScroll, 1);
    m_noLines = new QLabel(QStringLiteral("Tap or scan products to add them"), this);
    m_noLines->setTextFormat(Qt::PlainText);
    m_noLines->setObjectName(QStringLiteral("noLines"));
    m_noLines->setAlignment(Qt::AlignCenter);
    ui::setRole(m_noLines, ui::TextRole::Muted);
    // The hint and the list have the same stretch and refresh() shows one of them, so swapping
    // them leaves the bottom block where it is.
    column->addWidget(m_noLines, 1);

    // The bottom block.
    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("cartBottom"));
    bottom->setProperty("ui", QStringLiteral("cart-bottom"));
    bottom->setAttribute(Qt::WA_StyledBackground, true);
    auto* block = new QVBoxLayout(bottom);
    m_block = block;
    block->setContentsMargins(16, 10, 16, 10);
    block->setSpacing(8);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    m_discountChip = adjustChip(QStringLiteral("discountChip"), QStringLiteral("DISCOUNT"));
    m_couponChip = adjustChip(QStringLiteral("couponChip"), QStringLiteral("COUPON"));
    // Their words are labels inside them: the button itself has no text to be read out.
    m_discountChip->setAccessibleName(QStringLiteral("Discount"));
    m_couponChip->setAccessibleName(QStringLiteral("Coupon"));
    m_discountChip->setIcon(ui::icon(QStringLiteral("percent")));
    m_couponChip->setIcon(ui::icon(QStringLiteral("tag")));
    chips->addWidget(m_discountChip, 1);
    chips->addWidget(m_couponChip, 1);
    block->addLayout(chips);
    connect(m_discountChip, &QPushButton::clicked, this,
            [this] { m_till->cartEditing()->askDiscount(); });
    connect(m_couponChip, &QPushButton::clicked, this,
            [this] { m_till->cartEditing()->askCoupon(); });
    m_couponMessage = plainLabel(bottom, QStringLiteral("couponMessage"));
    m_couponMessage->setWordWrap(true);
    m_couponMessage->setProperty("ui", QStringLiteral("coupon-message"));
    block->addWidget(m_couponMessage);

    auto* totals = new QFrame(bottom);
    totals->setObjectName(QStringLiteral("totals"));
    totals->setProperty("ui", QStringLiteral("totals-box"));
    totals->setAttribute(Qt::WA_StyledBackground, true);
    auto* box = new QVBoxLayout(totals);
    m_totalsBox = box;
    box->setContentsMargins(12, 8, 12, 8);
    box->setSpacing(4);
    // totalsRow() hands the amount's label back through its pointer and returns the caption.
    // Captions that do not change are set here, the rest in refreshTotals().
    m_countLabel = totalsRow(box, QStringLiteral("countRow"), &m_subtotal);
    m_taxLabel = totalsRow(box, QStringLiteral("taxRow"), &m_tax);
    m_taxLabel->setText(QStringLiteral("Tax included"));
    // Empty for now: it holds the place between tax and discount where refreshTotals() adds
    // promotion rows.
    m_promoBox = new QVBoxLayout;
    m_promoBox->setSpacing(4);
    box->addLayout(m_promoBox);
    m_discountLabel = totalsRow(box, QStringLiteral("discountRow"), &m_discount);
    m_discountLabel->setText(QStringLiteral("Discount"));
    box->addWidget(rule(totals));
    totalsRow(box, QStringLiteral("totalRow"), &m_total, true)
        ->setText(QStringLiteral("Total to pay"));
    block->addWidget(totals);

    m_pay = new ui::ProgressButton(bottom);
    m_pay->setObjectName(QStringLiteral("payButton"));
    m_pay->setProperty("ui", QStringLiteral("pay-button"));
    m_pay->setCursor(Qt::PointingHandCursor);
    block->addWidget(m_pay);
    connect(m_pay, &QPushButton::clicked, this, [this] { m_till->pay(); });

    // Park, Customer and Clear each have a second way in (the "New sale" button, the customer
    // row, the sale's ✕, and their keys): in a window too short for all of the panel they give
    // way, so the totals and the pay button are never drawn over one another.
    m_actionsRow = new ActionsRow(bottom);
    m_actionsRow->setObjectName(QStringLiteral("cartActions"));
    // Other rows of the panel grow with the sale (a coupon's message, promotion lines).
    // Later, not inside the row's own resize: that may come while it is being shown.
    m_actionsRow->resized = [this] {
        // The panel is the context object, so a call still queued when it is deleted is dropped.
        QMetaObject::invokeMethod(
            this, [this] { fitActions(); }, Qt::QueuedConnection);
    };
    auto* actions = new QHBoxLayout(m_actionsRow);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    const auto secondary = [this, actions](const char* name, const QString& text, bool danger) {
        auto* b = new QPushButton(text, m_actionsRow);
        b->setObjectName(QString::fromLatin1(name));
        ui::setRole(b, ui::ButtonRole::Outlined);
        b->setProperty("danger", danger);
        ui::repolish(b);
        actions->addWidget(b, 1);
        return b;
    };
    m_park = secondary("parkButton", QStringLiteral("Park"), false);
    m_park->setToolTip(QStringLiteral("Keep this sale and serve the next customer"));
    m_customerButton = secondary("customerButton", QStringLiteral("Customer"), false);
    m_clear = secondary("clearButton", QStringLiteral("Clear"), true);
    block->addWidget(m_actionsRow);
    connect(m_park, &QPushButton::clicked, this, [this] { m_till->newSale(); });
    connect(m_customerButton, &QPushButton::clicked, this, [this] { m_till->pickCustomer(); });
    // The index is asked for at the click, as another sale may have become active since the panel
    // was built.
    connect(m_clear, &QPushButton::clicked, this,
            [this] { m_till->closeSale(m_till->sales().activeIndex()); });

    auto* hint = new QLabel(
        QStringLiteral("F2 search · F3 customer · F4 discount · F9 pay · F1 all shortcuts"),
        bottom);
    hint->setTextFormat(Qt::PlainText);
    hint->setObjectName(QStringLiteral("shortcutHint"));
    m_hint = hint;
    hint->setAlignment(Qt::AlignCenter);
    ui::setRole(hint, ui::TextRole::Small);
    block->addWidget(hint);
    column->addWidget(rule(this));
    column->addWidget(bottom);
}

namespace {
constexpr int kChipHeight = 54;  // the discount and coupon chips, two lines and a border
constexpr int kTightChipHeight = 40;
constexpr int kTightLineHeight = 44;
}  // namespace

void CartPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The look is set first because it changes the minimum height that fitActions() measures. The
    // sheet keeps the roomy look whatever its height.
    setCompact(!m_sheet && height() < kCompactBelow);
    fitActions();
}

// Hides the buttons when they get less height than they need and brings them back when the rest of
// the panel leaves enough. If the rest needs at least 500, the row 36 and the gap 8, they return
// at a height of 544.
void CartPanel::fitActions() {
    if (m_sheet)
        return;
    // The row asks for no height of its own: the panel's minimum leaves it out, and it shows
    // only where the rest of the panel leaves it the room it needs.
    const int need = m_actionsRow->neededHeight() + m_block->spacing();
    // Asked relative to the panel, so the answer is right even while the panel itself is not on
    // the screen.
    if (m_actionsRow->isVisibleTo(this)) {
        if (m_actionsRow->height() < m_actionsRow->neededHeight())
            m_actionsRow->hide();
    } else if (height() >= layout()->minimumSize().height() + need) {
        m_actionsRow->show();
    }
}

void CartPanel::setCompact(bool compact) {
    if (compact == m_compact)
        return;
    m_compact = compact;
    for (LineRow* row : m_rows)
        row->setCompact(compact);
    // The shortcuts are listed by F1 as well; the gaps close up.
    m_hint->setVisible(!compact);
    // The roomy figures here and below repeat those set when the widgets were built, so a change
    // to one must be made in both places.
    m_block->setContentsMargins(16, compact ? 6 : 10, 16, compact ? 6 : 10);
    m_block->setSpacing(compact ? 6 : 8);
    // One tight line is the least the list is shown at.
    m_lineScroll->setMinimumHeight(compact ? kTightLineHeight : 0);
    m_totalsBox->setContentsMargins(12, compact ? 6 : 8, 12, compact ? 6 : 8);
    m_totalsBox->setSpacing(compact ? 2 : 4);
    m_extras->layout()->setContentsMargins(16, compact ? 4 : 8, 16, compact ? 4 : 8);
    for (till::AdjustChip* chip : {m_discountChip, m_couponChip}) {
        chip->setHeight(compact ? kTightChipHeight : kChipHeight);
        chip->layout()->setContentsMargins(40, compact ? 2 : 6, 10, compact ? 2 : 6);
    }
}

till::AdjustChip* CartPanel::adjustChip(const QString& name, const QString& label) {
    // Its height is the panel's to set (lower where the panel is tight), not the style sheet's.
    auto* chip = new till::AdjustChip(kChipHeight, this);
    chip->setObjectName(name);
    chip->setProperty("ui", QStringLiteral("adjust-chip"));
    chip->setCursor(Qt::PointingHandCursor);
    chip->setIconSize(QSize(ui::kSmallIconSize, ui::kSmallIconSize));
    auto* words = new QVBoxLayout(chip);
    words->setContentsMargins(40, 6, 10, 6);
    words->setSpacing(0);
    auto* caption = plainLabel(chip, QStringLiteral("chipLabel"));
    caption->setText(label);
    caption->setProperty("ui", QStringLiteral("chip-caption"));
    auto* value = plainLabel(chip, QStringLiteral("chipValue"));
    value->setProperty("ui", QStringLiteral("chip-value"));
    for (QLabel* l : {caption, value}) {
        // Clicks and hovering over the words go through to the chip beneath them.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        words->addWidget(l);
    }
    return chip;
}

// The chip must come from adjustChip(), whose value label is looked up here. On an empty sale it
// reads Add and is disabled, even if the ticket holds a value.
void CartPanel::showChip(QPushButton* chip, const std::optional<QString>& value, bool enabled,
                         bool error) {
    auto* label = chip->findChild<QLabel*>(QStringLiteral("chipValue"));
    label->setText(value && enabled ? *value : QStringLiteral("Add"));
    chip->setEnabled(enabled);
    label->setEnabled(enabled);
    // An error outranks a value: a coupon with a message is drawn as an error although its code is
    // still shown.
    const QString state = error              ? QStringLiteral("error")
                          : value && enabled ? QStringLiteral("value")
                                             : QString();
    setLook(chip, "state", state);
}

// Returns the caption and writes the amount's label to value, which must not be null. The row is
// the caption's parent widget, which is how refreshTotals() hides a whole row.
QLabel* CartPanel::totalsRow(QVBoxLayout* box, const QString& name, QLabel** value, bool big,
                             bool elided) {
    // Made without a parent: addWidget() below gives it the widget the box's layout belongs to.
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    QLabel* label = nullptr;
    // The caller gets a QLabel, but text for an elided one goes in through setFullText().
    if (elided) {
        // A promotion's name ends in an ellipsis beside its amount, whole in its tooltip.
        label = new ui::ElidedLabel(row);
        label->setObjectName(QStringLiteral("label"));
    } else {
        label = plainLabel(row, QStringLiteral("label"));
    }
    *value = plainLabel(row, QStringLiteral("value"));
    (*value)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (big) {
        QFont f = label->font();
        f.setWeight(QFont::DemiBold);
        label->setFont(f);
        (*value)->setProperty("ui", QStringLiteral("total-big"));
    }
    h->addWidget(label, 1);
    h->addWidget(*value);
    box->addWidget(row);
    return label;
}

// Does nothing when no line is marked or its row is hidden. The mark is not cleared afterwards, so
// a later change of the scroll range brings the same line into view again.
void CartPanel::revealLine() {
    if (m_reveal < 0 || m_reveal >= m_rows.size() || !m_rows.at(m_reveal)->isVisibleTo(this))
        return;
    m_lineScroll->ensureWidgetVisible(m_rows.at(m_reveal), 0, 0);
}

// Makes rows up to the index on demand and keeps them for later sales; index must not be negative.
LineRow* CartPanel::rowAt(int index) {
    while (m_rows.size() <= index) {
        auto* row = new LineRow(m_lineScroll->widget());
        row->setCompact(m_compact);
        // Row i stands for line i of whichever sale is active, so the number is captured and the
        // handlers need no change when the sale does.
        const int i = int(m_rows.size());
        row->setObjectName(QStringLiteral("line%1").arg(i));
        row->onTap = [this, i] { m_till->cartEditing()->editLine(i); };
        connect(row->minus, &QToolButton::clicked, this,
                [this, i] { m_till->cartEditing()->lowerLine(i); });
        connect(row->plus, &QToolButton::clicked, this, [this, i] {
            // The line is looked up at the click, and a row whose line is gone does nothing.
            const auto& lines = m_till->sales().active().lines();
            if (i >= 0 && i < lines.size())
                m_till->add(lines.at(i).product(), 1);
        });
        // Each row but the first has a rule above it.
        auto* line = rule(m_lineScroll->widget());
        line->setObjectName(QStringLiteral("lineRule"));
        const int at = m_lineBox->count() - 1;  // before the stretch
        // The rule goes directly before its row: refresh() finds it at the row's place less one.
        m_lineBox->insertWidget(at, line);
        m_lineBox->insertWidget(at + 1, row);
        m_rows.append(row);
    }
    return m_rows.at(index);
}

// Writes the panel anew from the active ticket. From the refresh before it keeps the shown texts
// and sale number, which tell which line changed.
void CartPanel::refresh() {
    const Ticket& t = m_till->sales().active();
    const QString symbol = symbolText();
    const bool hasLines = !t.lines().isEmpty();

    refreshCustomer(t, symbol);
    refreshExtras(t);

    const int n = int(t.lines().size());
    // The first line that is new or shows other figures than before is brought into view.
    QStringList shown;
    int changed = -1;
    for (int i = 0; i < n; ++i) {
        LineRow* row = rowAt(i);
        row->display(t.lines().at(i), symbol);
        row->show();
        shown.append(row->shownText());
        if (changed < 0 && t.no() == m_shownSale &&
            (i >= m_shown.size() || m_shown.at(i) != shown.last()))
            changed = i;
    }
    m_shown = std::move(shown);
    m_shownSale = t.no();
    m_reveal = changed;
    for (int i = 0; i < m_rows.size(); ++i) {
        m_rows.at(i)->setVisible(i < n);
        // The rule above a row: only between rows.
        const int ruleAt = m_lineBox->indexOf(m_rows.at(i)) - 1;
        if (QWidget* line = m_lineBox->itemAt(ruleAt)->widget())
            line->setVisible(i > 0 && i < n);
    }
    m_lineScroll->setVisible(hasLines);
    m_noLines->setVisible(!hasLines);
    // Serves a change that leaves the list's height alone; where the height changes, the scroll
    // bar's signal calls it again.
    revealLine();

    showChip(m_discountChip,
             t.discount() > 0 ? std::optional<QString>(kMinus + money(t.discount(), symbol))
                              : std::nullopt,
             hasLines, false);
    showChip(m_couponChip, t.coupon().isEmpty() ? std::nullopt : std::optional<QString>(t.coupon()),
             hasLines, t.couponMessage().has_value());
    m_couponMessage->setVisible(t.couponMessage().has_value());
    m_couponMessage->setText(t.couponMessage().value_or(QString()));

    refreshTotals(t, symbol);
    // While Pay waits for the promotion check it says so, and a second press does nothing.
    const bool checking = m_till->payChecking();
    m_pay->setBusy(checking);
    m_pay->setLabel(checking ? QStringLiteral("Checking promotions…")
                             : QStringLiteral("Pay now · ") + money(t.total(), symbol));
    // Left alone during the check, so a refresh in the middle of it does not write the button's
    // enabled state.
    if (!checking)
        m_pay->setEnabled(hasLines);
    m_park->setEnabled(hasLines);
    m_clear->setEnabled(hasLines);
    // Last, since the message, promotion and tax rows set above change the room the panel needs.
    fitActions();
}

void CartPanel::refreshCustomer(const Ticket& t, const QString& symbol) {
    const std::optional<Json>& c = t.customer();
    m_customerArrow->setVisible(!c);
    m_clearCustomer->setVisible(c.has_value());
    if (!c) {
        m_customer->setTitle(QStringLiteral("Walk-in customer"));
        m_customer->setSubtitle(QStringLiteral("Tap to choose a customer"));
        // The role is set on each path, because the row is reused and would keep the colour of the
        // customer before.
        m_customer->setSubtitleRole(ui::TextRole::Muted);
        return;
    }
    m_customer->setTitle(textOf(*c, "name"));
    // A missing or non-numeric due counts as 0, and the phone number is shown in place of a debt.
    const double due = numberOf(*c, "due");
    if (due > 0) {
        m_customer->setSubtitle(QStringLiteral("Owes ") + money(due, symbol));
        m_customer->setSubtitleRole(ui::TextRole::Error);
    } else {
        m_customer->setSubtitle(textOf(*c, "phone"));
        m_customer->setSubtitleRole(ui::TextRole::Muted);
    }
}

void CartPanel::refreshExtras(const Ticket& t) {
    bool tables = false;
    bool commission = false;
    // If a lookup throws, the flags keep what they had, so extras not yet confirmed stay hidden.
    try {
        tables = m_till->has(QStringLiteral("tables"));
        commission = m_till->has(QStringLiteral("commission"));
    } catch (const std::exception&) {
        // Bootstrap data of the wrong shape: no extras.
    }
    m_extras->setVisible(tables || commission);
    if (!(tables || commission))
        return;
    m_tableChip->setVisible(tables);
    m_kitchenChip->setVisible(tables);
    m_tableChip->setFullText(t.table() ? *t.table() : QStringLiteral("Table"));
    setLook(m_tableChip, "active", t.table().has_value());
    // Without a server the chip says Waiter where there are tables but no commission, and Served
    // by otherwise.
    QString server;
    if (t.servedBy())
        server = textForm(t.servedBy()->value("name", Json()));
    else
        server = tables && !commission ? QStringLiteral("Waiter") : QStringLiteral("Served by");
    m_serverChip->setFullText(server);
    setLook(m_serverChip, "active", t.servedBy().has_value());
    if (tables) {
        // Stays 0 if counting throws, which leaves the chip disabled with the word Kitchen.
        qsizetype pending = 0;
        try {
            pending = t.kitchenPending().size();
        } catch (const std::exception&) {
            // A line without a product id cannot go to the kitchen.
        }
        m_kitchenChip->setText(pending > 0 ? QStringLiteral("Send %1 to kitchen").arg(pending)
                                           : QStringLiteral("Kitchen"));
        m_kitchenChip->setEnabled(pending > 0);
        // Compared before setLook() writes the new value, so the icon is made again only when the
        // highlight flips. A property not set yet reads as false.
        if (m_kitchenChip->property("highlight").toBool() != (pending > 0))
            // The icon takes the chip's text colour: white on the orange fill.
            m_kitchenChip->setIcon(
                ui::icon(QStringLiteral("silverware"), pending > 0 ? ui::kOnBrand : ui::kIcon));
        setLook(m_kitchenChip, "highlight", pending > 0);
    }
}

void CartPanel::refreshTotals(const Ticket& t, const QString& symbol) {
    m_countLabel->setText(itemCount(t.count()));
    m_subtotal->setText(money(t.subtotal(), symbol));
    const double tax = linesTax(t.lines());
    m_taxLabel->parentWidget()->setVisible(tax > 0);
    m_tax->setText(money(tax, symbol));

    const QList<Json>& promos = t.promoLines();
    // Rows are added up to the longest list met so far and then reused: one row and three
    // promotions make two more.
    while (m_promoRows.size() < promos.size()) {
        QLabel* value = nullptr;
        QWidget* row = totalsRow(m_promoBox, QStringLiteral("promoRow%1").arg(m_promoRows.size()),
                                 &value, false, true)
                           ->parentWidget();
        row->setProperty("ui", QStringLiteral("promo-row"));
        for (QLabel* l : row->findChildren<QLabel*>())
            l->setProperty("ui", QStringLiteral("promo"));
        m_promoRows.append(row);
    }
    for (int i = 0; i < m_promoRows.size(); ++i) {
        QWidget* row = m_promoRows.at(i);
        row->setVisible(i < promos.size());
        if (i >= promos.size())
            continue;
        const Json& p = promos.at(i);
        // value() throws on JSON that is not an object, so such an entry gets no name and an
        // amount of 0.
        row->findChild<ui::ElidedLabel*>(QStringLiteral("label"))
            ->setFullText(p.is_object() ? textForm(p.value("name", Json())) : QString());
        row->findChild<QLabel*>(QStringLiteral("value"))
            ->setText(kMinus + money(p.is_object() ? numberOf(p, "amount") : 0, symbol));
    }

    m_discountLabel->parentWidget()->setVisible(t.discount() > 0);
    m_discount->setText(kMinus + money(t.discount(), symbol));
    m_total->setText(money(t.total(), symbol));
}

}  // namespace till

using till::CartPanel;

// ---- The panel in the till's frame ----

void TillScreen::buildCart() {
    // The place must already have its layout, which the panel is added to.
    auto* place = m_cartPanelPlace->layout();
    place->setContentsMargins(0, 0, 0, 0);
    m_cartPanel = new CartPanel(this, false, m_cartPanelPlace);
    place->addWidget(m_cartPanel);
}

void TillScreen::refreshCart() {
    // Does nothing before buildCart() has made the panel.
    if (m_cartPanel)
        m_cartPanel->refresh();
}

void TillScreen::refreshCartSheet() {
    // The sheet's panel is refreshed apart from the frame's; nothing happens while there is none.
    if (m_sheetPanel)
        m_sheetPanel->refresh();
}
