#pragma once
// The sales finished on this till, read from the local outbox, newest first: a period, an
// upload filter and a search over the receipt text; the details of a sale, its receipt again
// (stored, or rebuilt from the sale record), failed uploads sent back for upload, a failed
// sale removed with its stock put back (owner and admins only), and the start of a return of
// an uploaded sale.

#include "core/db.h"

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

    static constexpr int kRowLimit = 300;
    // "Last 7 days": today and the six days before it.
    static constexpr qint64 kWeekSeconds = 518400;

    static constexpr const char* kTitle = "Sales on this till";
    static constexpr const char* kNoSales = "No sales here";
    static constexpr const char* kRemoved = "Sale removed from this till.";
    static constexpr const char* kKept =
        "This sale has uploaded or is uploading now, so it was kept.";
    // A removal that could not finish leaves the row and the stock as they were.
    static constexpr const char* kRemoveUnreadable =
        "This sale could not be removed: its record cannot be read, so its stock cannot be put "
        "back. Nothing was changed.";
    static constexpr const char* kRemoveFailed =
        "This sale could not be removed (%1). Nothing was changed.";
    static constexpr const char* kReturnOffline =
        "Returns need the internet, to check what was sold and already returned.";
    static constexpr const char* kReturnSaved = "Return saved. Stock and the till are updated.";

    // What one load of the list asks for, taken on the UI thread.
    struct HistoryQuery {
        std::optional<QString> since;  // "yyyy-MM-dd": the rows created on that day or later
        bool notUploaded = false;
        QString search;  // blanks around it removed; empty for no search
        // How the search picks its way (tests change them): up to this many candidate rows
        // of the receipt search are read by rowid and sorted; beyond, when at least one in
        // denseShare of the newest receipts is a candidate, the date order is walked with the
        // LIKE alone (it finds the newest 300 soonest); else the date order is walked and
        // only the candidates are read.
        std::int64_t fewCandidates = 3000;
        std::int64_t denseShare = 16;
    };
    struct HistoryStatement {
        std::string sql;
        std::vector<db::Value> args;
    };

    explicit SalesScreen(QWidget* parent = nullptr);

    // The rows of the list, newest first, at most kRowLimit: exactly those of the plain
    // statement over the outbox (period, filter and the LIKE search over the invoice, the
    // receipt text and the total), read through the outbox's indexes and its receipt search
    // instead of the whole table. Safe on any thread with its own connection.
    static std::vector<Json> historyRows(db::Database& database, const HistoryQuery& query);
    // The statement historyRows runs (the receipt search is asked how many rows it offers).
    static HistoryStatement historyStatement(db::Database& database, const HistoryQuery& query);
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
    // Deletes a failed row and puts its stock back, in one transaction; answers how many rows
    // went (0 when the row is no longer failed). Throws, changing nothing, when the sale
    // record cannot be read or the database refuses a step.
    static int removeFailed(const Json& row);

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
