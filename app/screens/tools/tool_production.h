#pragma once
// Production: the shop's active recipes with their yield, cost, stock and the batches the
// materials allow, a batch recorded from one of them (saved anyway on the owner's word when
// the server finds the materials short), and the latest batches.

#include "screens/tools/tools_common.h"

#include <corvane/json.h>

#include <QCoroTask>
#include <QString>

class ProductionScreen : public tools::ToolListPage {
    Q_OBJECT
public:
    explicit ProductionScreen(QWidget* parent = nullptr);

    // A quantity: whole numbers without decimals (12.0 as 12), others with two (2.5 as 2.50).
    static QString quantityText(double value);
    // At most this many recent batches are listed.
    static constexpr int kRunsShown = 30;

    const corvane::Json& setup() const { return m_setup; }

Q_SIGNALS:
    // After every setup call of this page has ended (tests wait for it).
    void loaded();

private:
    QCoro::Task<void> load();
    QCoro::Task<void> run(corvane::Json recipe);
    // The batch dialog; answers whether to save, with the three texts as typed.
    struct BatchTexts {
        QString batches;
        QString made;
        QString notes;
    };
    QCoro::Task<std::optional<BatchTexts>> askBatch(corvane::Json recipe);
    void refresh();
    QWidget* entry(int index);
    QWidget* recipeCard(const corvane::Json& recipe);
    corvane::Json labels() const;
    corvane::Json recipes() const;

    corvane::Json m_setup = corvane::Json::object();
    corvane::Json m_active = corvane::Json::array();  // the recipes listed
    corvane::Json m_runs = corvane::Json::array();
    bool m_loading = true;
};
