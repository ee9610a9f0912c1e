#pragma once
// Bookings of rooms or other resources: the day's figures, the active bookings of today or
// the next 30 days (or all from 30 days back to 30 ahead), a search on the server, and per
// booking check-in, confirm, check-out against the balance, no-show and cancel.

#include "screens/tools/tools_common.h"

#include <corvane/json.h>

#include <QCoroTask>
#include <QString>

class BookingsScreen : public tools::ToolListPage {
    Q_OBJECT
public:
    explicit BookingsScreen(QWidget* parent = nullptr);

    // The word and pill colour of a booking status.
    static QString statusWord(const QString& status);
    static QColor statusColor(const QString& status);
    static bool isActive(const QString& status);

    const corvane::Json& bookings() const { return m_bookings; }
    QString range() const { return m_range; }
    bool loading() const { return m_loading; }

Q_SIGNALS:
    // After every list reply that was applied (tests wait for it).
    void loaded();

private:
    QCoro::Task<void> init();
    QCoro::Task<void> load();
    QCoro::Task<void> setStatus(corvane::Json booking, QString status);
    QCoro::Task<void> checkout(corvane::Json booking);
    QCoro::Task<void> newBooking();
    QWidget* card(const corvane::Json& booking);
    void actions(const corvane::Json& booking);
    void refresh();

    corvane::Json labels() const;
    corvane::Json modes() const;
    corvane::Json resources() const;

    corvane::Json m_setup = corvane::Json::object();
    corvane::Json m_bookings = corvane::Json::array();
    corvane::Json m_stats = corvane::Json::object();
    QString m_range = QStringLiteral("today");
    QString m_q;
    bool m_loading = true;
    tools::StatStrip* m_strip = nullptr;
};
