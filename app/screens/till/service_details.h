#pragma once
// The details of service around a sale: the customer picker over the local customers, the
// table picker (which brings forward the open bill of a table that is taken), the served-by
// picker over the signed-in user and the staff of the bootstrap data, and the kitchen ticket.
// The pickers' operations are TillScreen members in service_details.cpp; what they show and
// choose from is worked out by the free functions below.

#include "core/cart.h"
#include "core/store/customers.h"
#include "core/store/db.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <corvane/json.h>

#include <vector>

class QLineEdit;

namespace ui {
class RecordList;
class Sheet;
}  // namespace ui

namespace till {

using Json = nlohmann::ordered_json;

inline constexpr int kCustomerLimit = customers::kPickerRows;
inline constexpr const char* kSentToKitchen = "Sent to the kitchen";

// "phone", then " · owes " and the due when the customer owes.
QString customerLine(const Json& customer, const QString& symbol);
// The signed-in user first, then the staff of the bootstrap data, each as {xid, name}.
QList<Json> staffFrom(const Json& boot);
// The tables of the bootstrap data, by name.
QStringList tableNames(const Json& boot);

// The customer picker's content: a search field over the matching customers.
class CustomerPicker : public QWidget {
    Q_OBJECT
public:
    CustomerPicker(db::Database& database, ui::Sheet* sheet);

    const std::vector<Json>& rows() const { return m_rows; }
    QLineEdit* searchField() const { return m_search; }

private:
    void load();

    db::Database& m_db;
    ui::Sheet* m_sheet;
    std::vector<Json> m_rows;
    QLineEdit* m_search = nullptr;
    ui::RecordList* m_list = nullptr;
};

}  // namespace till
