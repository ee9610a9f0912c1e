#pragma once
// A job card made or edited: customer, item, the work, estimate and labour, parts picked from
// the shop's stock on the server, deposit, assignee, ready-by date and urgency. Answers true
// after a successful save.

#include "ui/popup.h"

#include <corvane/json.h>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace ui {
class BusyButton;
class TextField;
}  // namespace ui

class JobForm : public QWidget {
    Q_OBJECT
public:
    JobForm(QWidget* owner, corvane::Json setup, std::optional<corvane::Json> job);
    ui::Sheet* sheet() const { return m_sheet; }
    const corvane::Json& parts() const { return m_parts; }
    // A number as a field's start text: empty for missing or 0, else its text as received.
    static QString fieldText(const corvane::Json& value);
    // An amount of the job as its field starts: the text shown and, for a value the field
    // cannot show (neither a number nor a text that reads as one), the value itself, which
    // goes back as it came while the field is left as it started.
    struct Amount {
        QString text;
        std::optional<corvane::Json> kept;
    };
    static Amount startOf(const corvane::Json& value);

private:
    void refreshParts();
    QCoro::Task<void> addPart();
    QCoro::Task<void> pickDue();
    QCoro::Task<void> save();
    // What goes to the server for an amount field that started as start.
    static corvane::Json amountOf(const ui::TextField* field, const Amount& start);

    corvane::Json m_setup;
    std::optional<corvane::Json> m_job;
    corvane::Json m_parts = corvane::Json::array();
    std::optional<QString> m_staff;
    std::optional<QString> m_mode;
    std::optional<QString> m_due;
    Amount m_estimateStart;
    Amount m_labourStart;
    Amount m_depositStart;
    bool m_saving = false;

    QPointer<ui::Sheet> m_sheet;
    ui::TextField* m_name = nullptr;
    ui::TextField* m_phone = nullptr;
    ui::TextField* m_item = nullptr;
    ui::TextField* m_ident = nullptr;
    QPlainTextEdit* m_problem = nullptr;
    ui::TextField* m_estimate = nullptr;
    ui::TextField* m_labour = nullptr;
    ui::TextField* m_deposit = nullptr;
    QVBoxLayout* m_partLines = nullptr;
    QList<QWidget*> m_partRows;
    QPushButton* m_dueButton = nullptr;
    QCheckBox* m_urgent = nullptr;
    QCheckBox* m_sms = nullptr;
    ui::BusyButton* m_saveButton = nullptr;
};

// The part picker: a search of the shop's products on the server; answers the product tapped.
QCoro::Task<std::optional<corvane::Json>> pickPart(QWidget* owner);
