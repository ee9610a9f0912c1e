#pragma once
// Repair job cards: the open jobs (or the closed ones) with their figures, filtered by status
// and searched on the server; each open job moved through its statuses (with the ready text),
// edited, collected against its balance or cancelled.

#include "screens/tools/tools_common.h"

#include <corvane/json.h>

#include <QCoroTask>
#include <QString>

#include <vector>

class JobsScreen : public tools::ToolListPage {
    Q_OBJECT
public:
    explicit JobsScreen(QWidget* parent = nullptr);

    static QString statusLabel(const QString& status);
    static QColor statusColor(const QString& status);
    // The statuses a job moves through before it is collected, in their order.
    static const QStringList& openStatuses();

    const corvane::Json& jobs() const { return m_jobs; }
    QString filter() const { return m_filter; }
    bool closedView() const { return m_closed; }

Q_SIGNALS:
    void loaded();

private:
    QCoro::Task<void> init();
    QCoro::Task<void> load();
    QCoro::Task<void> move(corvane::Json job, QString status);
    QCoro::Task<void> collect(corvane::Json job);
    QCoro::Task<void> edit(std::optional<corvane::Json> job);
    void actions(const corvane::Json& job);
    void refresh();
    QWidget* card(const corvane::Json& job);

    corvane::Json m_setup = corvane::Json::object();
    corvane::Json m_jobs = corvane::Json::array();
    std::vector<size_t> m_shown;  // the places in m_jobs of the cards listed
    corvane::Json m_stats = corvane::Json::object();
    QString m_filter = QStringLiteral("all");
    QString m_q;
    bool m_closed = false;
    bool m_loading = true;
    tools::StatStrip* m_strip = nullptr;
    tools::ChipRow* m_chips = nullptr;
    QPushButton* m_view = nullptr;
};
