#pragma once
// The people around the shop: the customers with what they owe, read from the local mirror,
// with call and balance-reminder links; and the staff with their till PIN state and the tills
// registered to the account, read from the server.

#include "core/store/customers.h"

#include <QCoroTask>
#include <QWidget>

#include <corvane/json.h>

#include <optional>
#include <vector>

class QLabel;

namespace ui {
class LazyColumn;
class RecordList;
class SwitchRow;
}  // namespace ui

// The customers of the local table, by default only those who owe, largest debt first.
class CustomersScreen : public QWidget {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    static constexpr int kRowLimit = customers::kListRows;

    explicit CustomersScreen(QWidget* parent = nullptr);

    bool owingOnly() const { return m_owingOnly; }
    const std::vector<Json>& rows() const { return m_rows; }

    // The number for a WhatsApp link: the phone's digits, a leading 0 replaced by the
    // dialling code.
    static QString wa(const QString& phone, const QString& dial);
    // The balance reminder sent by WhatsApp.
    static QString balanceMessage(const QString& name, double due, const QString& shopName,
                                  const QString& currencyCode);
    // The links the row's buttons open.
    static QString callLink(const QString& phone);
    static QString chatLink(const QString& phone, const QString& message, const QString& dial);

private:
    void load();
    void refresh();
    void bindRow(QWidget* row, int index);
    void call(int index);
    void chat(int index);
    QCoro::Task<void> launch(QString url);

    bool m_owingOnly = true;
    std::vector<Json> m_rows;

    ui::SwitchRow* m_owing = nullptr;
    ui::RecordList* m_list = nullptr;
};

// The account's staff with their till PIN state, and the registered tills.
class StaffScreen : public QWidget {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    static constexpr const char* kNeedsInternet = "Needs internet.";
    static constexpr const char* kPinSaved = "PIN saved. Tills get it at their next sync.";
    static constexpr int kPinMaxLength = 6;

    explicit StaffScreen(QWidget* parent = nullptr);

    const Json& staff() const { return m_staff; }
    const Json& devices() const { return m_devices; }
    const std::optional<QString>& error() const { return m_error; }

    // The line over the devices: "Devices · 2 of 3 in use".
    static QString devicesLine(const Json& devices);

Q_SIGNALS:
    // A load has ended, well or not (for tests).
    void loadFinished();
    // A PIN save or a device removal has ended, well or not (for tests).
    void actionFinished();

private:
    QCoro::Task<void> load();
    QCoro::Task<void> setPin(Json member);
    QCoro::Task<void> remove(Json device);
    void refresh();
    // The list's entries: the staff, the devices' line, the devices.
    QWidget* row(int index);
    QWidget* staffRow(int index);
    QWidget* devicesHeading();
    QWidget* deviceRow(int index);

    Json m_staff = Json::array();
    Json m_devices = Json::object();
    std::optional<QString> m_error;
    int m_loads = 0;

    QLabel* m_errorLabel = nullptr;
    ui::LazyColumn* m_list = nullptr;
};
