#pragma once
// The cart's changes of the active sale: a line's quantity, discount and serial numbers, the
// sale's discount and coupon, a line lowered or the last one taken off, the customer cleared.
// Each asks what it needs in a dialog over the till and makes its change through the till's
// setState(), so the open sales are saved and the promotion check follows as for any change.
// The cart panel's rows and chips and the till's keys start them.
//
//     connect(chip, &QPushButton::clicked, this, [till] { till->cartEditing()->askCoupon(); });

#include <QCoroTask>
#include <QObject>

class TillScreen;

namespace till {

class CartEditing : public QObject {
    Q_OBJECT
public:
    explicit CartEditing(TillScreen* till);

    QCoro::Task<void> editLine(int index);
    QCoro::Task<void> askDiscount();
    QCoro::Task<void> askCoupon();
    void removeLast();
    void lowerLine(int index);
    void clearCustomer();

private:
    TillScreen* m_till;
};

}  // namespace till
