#pragma once
// The cart panel of the till: the customer row, the extras bar (table, served-by, kitchen),
// the lines with their steppers, the discount and coupon chips, the totals and the Pay, Park,
// Customer and Clear buttons. It keeps no data of its own: it shows the till's active sale and
// hands every tap to the till's operations, which change the sale through TillScreen::setState.
// The operations themselves (the line editor, the sale discount, the coupon, removing the last
// item, lowering a line) are TillScreen members in cart_panel.cpp; the rules they follow that
// need no widget are the free functions below.

#include "core/cart.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
namespace till {
class AdjustChip;
}

namespace ui {
class ProgressButton;
}
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TillScreen;

namespace ui {
class ElidedButton;
class ListRow;
}  // namespace ui

namespace till {

// The minus sign in front of every discount of the cart (U+2212).
inline const QString kMinus = QStringLiteral("\u2212");

// A quantity without decimals when whole, else in its shortest decimal form (0.5, 1.25).
QString shortQty(double qty);
// A number as a field starts with it: whole numbers with one decimal (5.0), others shortest.
QString numberText(double value);
// "1 item", "3 items", "2.5 items": whole sums without decimals, others with one.
QString itemCount(double count);
// A typed amount or quantity: the text read as a plain decimal number, nothing when it does
// not read as one (or is not a finite number).
std::optional<double> readNumber(const QString& text);
// The sale discount a typed text gives: 0 for unreadable text, kept between 0 and the
// subtotal less the promotion discount (itself not below 0).
double saleDiscountFor(const QString& text, double subtotal, double promoDiscount);
// A typed coupon as it is stored: trimmed, in capital letters.
QString normalisedCoupon(const QString& text);
// Serial numbers from the editor's text: cut at runs of line breaks and commas, trimmed, in
// capitals, empty pieces dropped, repeats kept once, at most the whole part of qty kept.
QStringList serialsFrom(const QString& text, double qty);
// At most the whole part of qty of the serials, the first ones.
QStringList serialsFor(const QStringList& serials, double qty);
// One unit fewer on a line: the quantity less one; the discount kept within the new gross
// line total, the serial numbers within the whole units. Answers false when the line is to be
// removed (quantity 0 or less).
bool lowerByOne(CartLine& line);

class LineRow;

class CartPanel : public QWidget {
    Q_OBJECT
public:
    // sheet: the form inside the narrow layout's cart sheet. The wide layout's cart column
    // holds the bar of open sales above the panel itself.
    CartPanel(TillScreen* till, bool sheet, QWidget* parent = nullptr);

    bool sheet() const { return m_sheet; }
    // Brings every widget in line with the till's active sale.
    void refresh();
    // Whether the panel is laid out tight, for a short window: one line per cart line and
    // smaller gaps, so that a long sale still shows several lines.
    bool compact() const { return m_compact; }
    // Below this height the cart column's panel is laid out tight.
    static constexpr int kCompactBelow = 700;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A row that leaves its height out of the panel's minimum (see fitActions).
    class ActionsRow : public QWidget {
    public:
        using QWidget::QWidget;
        QSize minimumSizeHint() const override {
            return QSize(QWidget::minimumSizeHint().width(), 0);
        }
        int neededHeight() const { return QWidget::minimumSizeHint().height(); }
        std::function<void()> resized;

    protected:
        void resizeEvent(QResizeEvent* event) override {
            QWidget::resizeEvent(event);
            if (resized)
                resized();
        }
    };

    void setCompact(bool compact);
    // Shows Park, Customer and Clear where the panel has room for them.
    void fitActions();
    LineRow* rowAt(int index);
    // Scrolls the line that last changed into view.
    void revealLine();
    void refreshCustomer(const Ticket& t, const QString& symbol);
    void refreshExtras(const Ticket& t);
    void refreshTotals(const Ticket& t, const QString& symbol);
    till::AdjustChip* adjustChip(const QString& name, const QString& label);
    void showChip(QPushButton* chip, const std::optional<QString>& value, bool enabled, bool error);
    // A label and its amount; an elided label for a name that may be long.
    QLabel* totalsRow(QVBoxLayout* box, const QString& name, QLabel** value, bool big = false,
                      bool elided = false);

    TillScreen* m_till;
    bool m_sheet;
    bool m_compact = false;
    QVBoxLayout* m_block = nullptr;
    QVBoxLayout* m_totalsBox = nullptr;
    QLabel* m_hint = nullptr;
    ActionsRow* m_actionsRow = nullptr;

    ui::ListRow* m_customer = nullptr;
    QToolButton* m_clearCustomer = nullptr;
    QLabel* m_customerArrow = nullptr;
    QWidget* m_extras = nullptr;
    ui::ElidedButton* m_tableChip = nullptr;
    ui::ElidedButton* m_serverChip = nullptr;
    QPushButton* m_kitchenChip = nullptr;
    QScrollArea* m_lineScroll = nullptr;
    QVBoxLayout* m_lineBox = nullptr;
    QList<LineRow*> m_rows;
    // What the rows showed at the last refresh, for which sale, and the row to keep in view.
    QStringList m_shown;
    int m_shownSale = -1;
    int m_reveal = -1;
    QLabel* m_noLines = nullptr;
    till::AdjustChip* m_discountChip = nullptr;
    till::AdjustChip* m_couponChip = nullptr;
    QLabel* m_couponMessage = nullptr;
    QLabel* m_countLabel = nullptr;
    QLabel* m_subtotal = nullptr;
    QLabel* m_taxLabel = nullptr;
    QLabel* m_tax = nullptr;
    QVBoxLayout* m_promoBox = nullptr;
    QList<QWidget*> m_promoRows;
    QLabel* m_discountLabel = nullptr;
    QLabel* m_discount = nullptr;
    QLabel* m_total = nullptr;
    ui::ProgressButton* m_pay = nullptr;
    QPushButton* m_park = nullptr;
    QPushButton* m_customerButton = nullptr;
    QPushButton* m_clear = nullptr;
};

}  // namespace till
