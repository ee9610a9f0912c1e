#pragma once
// The bar of open sales: one chip per open sale (icon, label, amount, close button) and the
// "New sale" button, scrolling sideways. The chips are kept and updated, not made anew.

#include "core/cart.h"

#include <QFrame>
#include <QList>
#include <QScrollArea>

#include <memory>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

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
    QLabel* m_label = nullptr;
    QLabel* m_amount = nullptr;
    QToolButton* m_close = nullptr;
    QWidget* m_gap = nullptr;
    // What the icons were last drawn for: a refresh that changes neither keeps them.
    int m_iconsFor = -1;
    qreal m_iconsDpr = 0;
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

Q_SIGNALS:
    void chosen(int index);
    void closeRequested(int index);
    void newSale();

private:
    // Scrolls the active sale's chip into view.
    void revealActive();

    bool m_compact;
    int m_active = -1;
    QHBoxLayout* m_row = nullptr;
    QList<SaleChip*> m_chips;
    QPushButton* m_newSale = nullptr;
};

}  // namespace till
