#pragma once
// The sales finished on this till, read from the local outbox, newest first: a period, an
// upload filter and a search over the receipt text; the details of a sale, its receipt again
// (stored, or rebuilt from the sale record), failed uploads sent back for upload, a failed
// sale removed with its stock put back (owner and admins only), and the start of a return of
// an uploaded sale.

#include "core/store/outbox.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <corvane/json.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace ui {
class ChoiceChip;
class FilterChip;
class FitLabel;
class RecordList;
class TextField;
}  // namespace ui

class SalesScreen : public QWidget {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    static constexpr int kRowLimit = outbox::kHistoryRows;
    // "Last 7 days": today and the six days before it.
    static constexpr qint64 kWeekSeconds = 518400;

    static constexpr const char* kTitle = "Sales on this till";
    static constexpr const char* kNoSales = "No sales here";
    static constexpr const char* kRemoved = "Sale removed from this till.";
    static constexpr const char* kKept =
        "This sale has uploaded or is uploading now, so it was kept.";
    // A removal that could not finish leaves the row and the stock as they were.
    static constexpr const char* kRemoveUnreadable = outbox::kRemoveUnreadable;
    static constexpr const char* kRemoveFailed =
        "This sale could not be removed (%1). Nothing was changed.";
    static constexpr const char* kReturnOffline =
        "Returns need the internet, to check what was sold and already returned.";
    static constexpr const char* kReturnSaved = "Return saved. Stock and the till are updated.";

    explicit SalesScreen(QWidget* parent = nullptr);

    // A read of the list is under way (its rows are not shown yet).
    bool loading() const { return m_loadCancel != nullptr; }

    // The rows shown: copies of the outbox rows of the last load, in its order.
    const std::vector<Json>& rows() const { return m_rows; }
    // "today", "week" or "all".
    const QString& period() const { return m_period; }
    bool notUploaded() const { return m_notUploaded; }

    // The one-line summary of a row from its stored receipt; empty when there is none.
    static QString summary(const Json& row);
    // The receipt record of a row: the stored one, or one rebuilt from the sale record, with
    // the invoice number when known; nothing when neither reads.
    static std::optional<Json> receiptOf(const Json& row);

Q_SIGNALS:
    // The list was read again.
    void loaded();
    // A sync, retry, removal or return started here has ended (whatever its outcome).
    void actionFinished();

private:
    void load() { loadRows(); }
    QCoro::Task<void> loadRows();
    void setPeriod(const QString& period);
    void refresh();
    void bindRow(QWidget* row, int index);
    QCoro::Task<void> details(Json row);
    QCoro::Task<void> reprint(Json row);
    QCoro::Task<void> retry();
    QCoro::Task<void> remove(Json row);
    QCoro::Task<void> openReturn(QString invoice);
    QCoro::Task<void> returnByNumber();
    QCoro::Task<void> syncNow();
    void snack(const QString& text);

    std::vector<Json> m_rows;
    // Stops the newest read when a newer one replaces it; none while no read is under way.
    std::shared_ptr<std::atomic<bool>> m_loadCancel;
    QString m_period = QStringLiteral("today");
    bool m_notUploaded = false;

    ui::TextField* m_search = nullptr;
    QLabel* m_count = nullptr;
    ui::FitLabel* m_sum = nullptr;
    QLabel* m_upload = nullptr;
    QLabel* m_lastSync = nullptr;
    QPushButton* m_retry = nullptr;
    ui::ChoiceChip* m_today = nullptr;
    ui::ChoiceChip* m_week = nullptr;
    ui::ChoiceChip* m_all = nullptr;
    ui::FilterChip* m_notUploadedChip = nullptr;
    ui::RecordList* m_list = nullptr;
};
