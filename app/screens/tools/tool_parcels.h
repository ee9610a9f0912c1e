#pragma once
// Parcels taken in for delivery: the day's figures, the parcels of a filter or those a search
// finds on the server (a tracking code found alone opens its sheet), each open parcel moved to
// this branch, to a rider, delivered (with the fee and the cash on delivery taken) or returned,
// its label opened and its tracking link shared; and new parcels booked.

#include "screens/tools/tools_common.h"

#include <corvane/json.h>

#include <QCoroTask>
#include <QString>

class ParcelsScreen : public tools::ToolListPage {
    Q_OBJECT
public:
    explicit ParcelsScreen(QWidget* parent = nullptr);

    // The pill colour of a status key.
    static QColor statusColor(const QString& status);
    // A parcel can be moved only while its status is one of the open ones.
    static bool isOpen(const QString& status);

    const corvane::Json& parcels() const { return m_parcels; }
    QString filter() const { return m_filter; }
    QString query() const { return m_q; }

Q_SIGNALS:
    // After every list call of this page has ended (tests wait for it).
    void loaded();

private:
    QCoro::Task<void> init();
    QCoro::Task<void> load();
    QCoro::Task<void> move(corvane::Json parcel, QString status);
    QCoro::Task<void> share(corvane::Json parcel);
    QCoro::Task<void> book();
    QCoro::Task<std::optional<QString>> askRider();
    QWidget* card(const corvane::Json& parcel);
    void actions(const corvane::Json& parcel);
    void refresh();
    corvane::Json modes() const;

    corvane::Json m_setup = corvane::Json::object();
    corvane::Json m_parcels = corvane::Json::array();
    corvane::Json m_stats = corvane::Json::object();
    QString m_filter = QStringLiteral("open");
    QString m_q;
    bool m_loading = true;
    tools::StatStrip* m_strip = nullptr;
    tools::SearchBox* m_search = nullptr;
    tools::ChipRow* m_chips = nullptr;
    QPushButton* m_clear = nullptr;
};
