#pragma once
// Today's figures of the till, computed from the local sales outbox (every sale since local
// midnight, uploaded or not), and the strip of cards that shows them above the products.

#include "core/db.h"

#include <QDate>
#include <QScrollArea>
#include <QStringList>

#include <corvane/json.h>

class QHBoxLayout;
class QLabel;

namespace till {

using Json = nlohmann::ordered_json;

struct DayFigures {
    int count = 0;
    double total = 0;
    double cash = 0;
    double momo = 0;
    double other = 0;
    double credit = 0;
    double items = 0;
    QStringList top;  // up to three names, the most sold first
};

// The figures of the outbox rows created on or after the given local date; payment modes
// are the bootstrap's (each with "xid" and "mode_type").
DayFigures computeDay(db::Database& database, const QDate& today, const Json& paymentModes);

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

private:
    DayCard* m_total = nullptr;
    DayCard* m_cash = nullptr;
    DayCard* m_momo = nullptr;
    DayCard* m_other = nullptr;
    DayCard* m_credit = nullptr;
    DayCard* m_items = nullptr;
    QWidget* m_drawer = nullptr;
};

}  // namespace till
