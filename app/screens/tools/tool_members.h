#pragma once
// Memberships: members with their state, searched and filtered on the server; check-in,
// renewal, a balance taken, and a plan sold to a new member.

#include "screens/tools/tools_common.h"

#include <corvane/json.h>

#include <QCoroTask>
#include <QString>

class MembersScreen : public tools::ToolListPage {
    Q_OBJECT
public:
    explicit MembersScreen(QWidget* parent = nullptr);

    // The pill of a member: its text and colour.
    static QString stateText(const corvane::Json& member);
    static QColor stateColor(const QString& state);

    const corvane::Json& members() const { return m_members; }

Q_SIGNALS:
    void loaded();

private:
    QCoro::Task<void> init();
    QCoro::Task<void> load();
    QCoro::Task<void> checkin(corvane::Json member);
    QCoro::Task<void> payBalance(corvane::Json member);
    QCoro::Task<void> sell(std::optional<corvane::Json> member);
    QWidget* card(const corvane::Json& member);
    void actions(const corvane::Json& member);
    void refresh();
    corvane::Json plans() const;

    corvane::Json m_setup = corvane::Json::object();
    corvane::Json m_members = corvane::Json::array();
    corvane::Json m_stats = corvane::Json::object();
    QString m_filter = QStringLiteral("all");
    QString m_q;
    bool m_loading = true;
    tools::StatStrip* m_strip = nullptr;
    tools::ChipRow* m_chips = nullptr;
};
