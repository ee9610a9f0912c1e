#pragma once
// Rent: the account's rent figures and leases, filtered here by lateness and by a search;
// rent taken from a tenant (whole periods billed ahead when the payment is more than owed),
// and the lease's statement opened or sent to the tenant.

#include "screens/tools/tools_common.h"

#include <corvane/json.h>

#include <QCoroTask>
#include <QString>

#include <vector>

namespace ui {
class SwitchRow;
}

class RentScreen : public tools::ToolListPage {
    Q_OBJECT
public:
    explicit RentScreen(QWidget* parent = nullptr);

    // Periods billed ahead for a payment of amount on a lease, or nothing when none are.
    static std::optional<int> billAhead(double amount, double owed, double rent,
                                        const QString& frequency);
    static constexpr int kMostPeriodsAhead = 24;

    const corvane::Json& data() const { return m_data; }
    // The leases the filters keep, in the reply's order.
    corvane::Json leases() const;

Q_SIGNALS:
    // After every overview call of this page has ended (tests wait for it).
    void loaded();

private:
    QCoro::Task<void> load();
    QCoro::Task<void> pay(corvane::Json lease);
    QCoro::Task<void> sendStatement(corvane::Json lease);
    QWidget* card(const corvane::Json& lease);
    void actions(const corvane::Json& lease);
    void refresh();
    // Whether the filters keep the lease; q is the search text in lower case.
    bool keeps(const corvane::Json& lease, const QString& q) const;
    const corvane::Json& allLeases() const;

    corvane::Json m_data = corvane::Json::object();
    std::vector<size_t> m_shown;  // the places in the leases of the cards listed
    bool m_lateOnly = false;
    QString m_q;
    bool m_loading = true;
    tools::StatStrip* m_strip = nullptr;
    ui::SwitchRow* m_late = nullptr;
};
