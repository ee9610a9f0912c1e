#pragma once
// A new booking taken at the counter: resource, start and end, customer, deposit, notes and
// an SMS confirmation. Answers true after a successful save.

#include <corvane/json.h>

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include "ui/popup.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace ui {
class BusyButton;
class TextField;
}  // namespace ui

class BookingForm : public QWidget {
    Q_OBJECT
public:
    // Builds the form inside a new full-height sheet over owner; open it with
    // tools::awaitSaved(form->sheet()).
    BookingForm(QWidget* owner, corvane::Json setup, corvane::Json resources);
    ui::Sheet* sheet() const { return m_sheet; }

    QDateTime start() const { return m_start; }
    QDateTime end() const { return m_end; }
    // "yyyy-MM-dd HH:mm".
    static QString fmt(const QDateTime& moment);
    static bool dailyUnit(const QString& unit);

private:
    corvane::Json chosen() const;
    bool daily() const;
    void refresh();
    QCoro::Task<std::optional<QDateTime>> pick(QDateTime current);
    QCoro::Task<void> pickStart();
    QCoro::Task<void> pickEnd();
    QCoro::Task<void> save();

    corvane::Json m_setup;
    corvane::Json m_resources;
    QString m_res;
    QDateTime m_start;
    QDateTime m_end;
    std::optional<QString> m_depositMode;
    bool m_saving = false;

    QPointer<ui::Sheet> m_sheet;
    QComboBox* m_resource = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_endButton = nullptr;
    QLabel* m_dateError = nullptr;
    ui::TextField* m_name = nullptr;
    ui::TextField* m_phone = nullptr;
    ui::TextField* m_deposit = nullptr;
    QComboBox* m_mode = nullptr;
    ui::TextField* m_notes = nullptr;
    QCheckBox* m_sms = nullptr;
    ui::BusyButton* m_saveButton = nullptr;
};
