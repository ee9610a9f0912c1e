#pragma once
// The payment sheet: tenders, quick cash, change, credit and payment links for the till's
// active sale; completes the sale into the outbox and shows its receipt.

#include "core/records.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

class PaySheet : public QWidget {
    Q_OBJECT
public:
    // Opens the sheet over owner's window for a copy of the sale and answers true once the
    // sale was queued and its receipt dialog closed; false or nothing otherwise. onQueued runs
    // as soon as the sale is in the outbox, even when the sheet is closed afterwards, so the
    // till drops that sale whatever happens next.
    static QCoro::Task<bool> pay(QWidget* owner, SaleInput sale, std::function<void()> onQueued);
};
