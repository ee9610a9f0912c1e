#pragma once
// A parcel booked at the counter: sender and receiver, the destination branch or the door,
// what is inside, pieces and weight, the fee from a price list (or typed), cash on delivery,
// declared value and who pays the fee, with the fee quoted while the clerk types. Answers the
// booked parcel record.

#include "ui/popup.h"

#include <corvane/json.h>

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

class QComboBox;
class QLabel;

namespace ui {
class BusyButton;
class SegmentedButton;
class SwitchRow;
class TextField;
}  // namespace ui

class BookForm : public QWidget {
    Q_OBJECT
public:
    // Builds the form inside a new full-height sheet over owner, from the parcels setup.
    BookForm(QWidget* owner, corvane::Json setup);
    ui::Sheet* sheet() const { return m_sheet; }
    // Opens the sheet; answers the booked parcel, or nothing when it closed without one.
    QCoro::Task<std::optional<corvane::Json>> booked();

    // The fee and the fee on the cash on delivery for what is typed now.
    std::pair<double, double> quote() const;

private:
    corvane::Json rate() const;
    QString text(const char* key) const;
    void refresh();
    QCoro::Task<void> save();

    corvane::Json m_rates = corvane::Json::array();
    corvane::Json m_branches = corvane::Json::array();
    corvane::Json m_modes = corvane::Json::array();
    QString m_payer = QStringLiteral("sender");
    bool m_door = false;
    bool m_saving = false;
    std::optional<QString> m_branch;
    std::optional<QString> m_rate;
    std::optional<QString> m_mode;

    QPointer<ui::Sheet> m_sheet;
    // The context of the booking call: gone as soon as the sheet closes, so that a reply that
    // comes after shows nothing and answers nothing.
    QPointer<QWidget> m_callContext;
    QMap<QString, ui::TextField*> m_ctrl;
    ui::SwitchRow* m_doorRow = nullptr;
    ui::SegmentedButton* m_payerButtons = nullptr;
    QWidget* m_modeBox = nullptr;
    QLabel* m_quote = nullptr;
    ui::BusyButton* m_saveButton = nullptr;
};
