#pragma once
// A plan sold to a new member or a membership renewed: plan, periods, discount and a payment
// taken at once. Answers true after a successful sale.

#include "ui/popup.h"

#include <corvane/json.h>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;

namespace ui {
class BusyButton;
class TextField;
}  // namespace ui

class MembershipForm : public QWidget {
    Q_OBJECT
public:
    MembershipForm(QWidget* owner, corvane::Json setup, corvane::Json plans,
                   std::optional<corvane::Json> member);
    ui::Sheet* sheet() const { return m_sheet; }
    // The plan's price times the periods, less the discount, in cents.
    double total() const;
    int periods() const { return m_periods; }

private:
    corvane::Json plan() const;
    void refill();
    QCoro::Task<void> save();

    corvane::Json m_setup;
    corvane::Json m_plans;
    std::optional<corvane::Json> m_member;
    QString m_plan;
    int m_periods = 1;
    std::optional<QString> m_mode;
    bool m_saving = false;

    QPointer<ui::Sheet> m_sheet;
    QComboBox* m_planBox = nullptr;
    QToolButton* m_minus = nullptr;
    QToolButton* m_plus = nullptr;
    QLabel* m_periodsLabel = nullptr;
    QLabel* m_totalLabel = nullptr;
    ui::TextField* m_name = nullptr;
    ui::TextField* m_phone = nullptr;
    ui::TextField* m_extra = nullptr;
    ui::TextField* m_discount = nullptr;
    ui::TextField* m_paid = nullptr;
    QCheckBox* m_sms = nullptr;
    ui::BusyButton* m_saveButton = nullptr;
};
