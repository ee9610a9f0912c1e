#pragma once
// The bar of open sales: one chip per open sale (icon, label, amount, close button), scrolling
// sideways, and at its right end, always in view, "New sale" and, when the chips overflow, two
// touch-sized arrows that page through them. A chip's label ends in "…" where it is long; its
// amount always shows. The chips are kept and updated, not made anew.

#include "core/cart.h"

#include <QFont>
#include <QFrame>
#include <QList>
#include <QScrollArea>

#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QResizeEvent;

namespace ui {
class ElidedLabel;
}

namespace till {

class SaleChip : public QFrame {
    Q_OBJECT
public:
    explicit SaleChip(QWidget* parent = nullptr);
    void display(const Ticket& ticket, bool active, bool closable, const QString& symbol);

Q_SIGNALS:
    void chosen();
    void closeRequested();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_icon = nullptr;
    ui::ElidedLabel* m_label = nullptr;
    QLabel* m_amount = nullptr;
    QToolButton* m_close = nullptr;
    QWidget* m_gap = nullptr;
    // What the icons were last drawn for: a refresh that changes neither keeps them.
    int m_iconsFor = -1;
    qreal m_iconsDpr = 0;
    // What the chip shows: a refresh that shows the same leaves its widgets alone (a till
    // with thirty open sales refreshes thirty chips at every scan).
    struct Shown {
        QString label, amount;
        bool active = false, closable = false;
        QFont font;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> m_shown;
};

class TicketBar : public QScrollArea {
    Q_OBJECT
public:
    TicketBar(bool compact, QWidget* parent = nullptr);
    void display(const QList<std::shared_ptr<Ticket>>& tickets, int active, const QString& symbol);
    SaleChip* chip(int index) const {
        return index >= 0 && index < m_chips.size() ? m_chips.at(index) : nullptr;
    }
    QPushButton* newSaleButton() const { return m_newSale; }
    QToolButton* earlierButton() const { return m_earlier; }
    QToolButton* laterButton() const { return m_later; }

Q_SIGNALS:
    void chosen(int index);
    void closeRequested(int index);
    void newSale();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Scrolls the active sale's chip into view.
    void revealActive();
    // Brings the row's width in line with its chips before anything is drawn.
    void fitRow();
    // Shows the arrows when the chips overflow and keeps the right end's room beside the view.
    void placeEnd();
    void page(int direction);

    bool m_compact;
    int m_active = -1;
    QHBoxLayout* m_row = nullptr;
    QList<SaleChip*> m_chips;
    QPushButton* m_newSale = nullptr;
    QWidget* m_end = nullptr;  // the right end: the arrows and "New sale"
    QToolButton* m_earlier = nullptr;
    QToolButton* m_later = nullptr;
    int m_plainEndWidth = 0;  // the right end with "New sale" in words and no arrows
};

}  // namespace till
