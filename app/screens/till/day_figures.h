#pragma once
// The strip of cards that shows today's figures of the till above the products.

#include "core/store/day_figures.h"

#include <QScrollArea>
#include <QString>

class QHBoxLayout;
class QLabel;

namespace till {

class DayCard;

// The strip of cards: today's total, cash, mobile money, other means, credit (when any),
// items sold, and the cash drawer card.
class DayStrip : public QScrollArea {
    Q_OBJECT
public:
    explicit DayStrip(QWidget* parent = nullptr);
    void display(const DayFigures& figures, const QString& symbol);

Q_SIGNALS:
    void drawerTapped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeDrawer();

    DayCard* m_total = nullptr;
    DayCard* m_cash = nullptr;
    DayCard* m_momo = nullptr;
    DayCard* m_other = nullptr;
    DayCard* m_credit = nullptr;
    DayCard* m_items = nullptr;
    QWidget* m_drawer = nullptr;
};

}  // namespace till
