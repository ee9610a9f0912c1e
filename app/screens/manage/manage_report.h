#pragma once
// The owner's sales report for today, the last 7 or the last 30 days, as the server works it
// out: the total and number of sales, what is still owed, a bar per day, the takings by
// payment method and by branch, and the best sellers; shared as plain text.

#include <QCoroTask>
#include <QList>
#include <QRectF>
#include <QWidget>

#include <corvane/json.h>

#include <optional>
#include <vector>

class QFontMetricsF;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace ui {
class ListRow;
class SegmentedButton;
}  // namespace ui

// One bar per day, side by side, scaled against the best day (never against less than 1).
class DailyBars : public QWidget {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    static constexpr int kHeight = 140;
    static constexpr double kTallest = 110;

    explicit DailyBars(QWidget* parent = nullptr);
    void setDays(const Json& perDay);
    // The bars' heights and their labels ("3/5"), in the reply's order.
    const QList<double>& heights() const { return m_heights; }
    const QStringList& labels() const { return m_labels; }

    // A day's date as its label: day and month without leading zeros.
    static QString dayLabel(const QString& isoDate);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where each day's label is drawn; an empty rectangle for a day whose label is left out
    // because the bars are too narrow for every label.
    QList<QRectF> labelPlaces(const QFontMetricsF& metrics, double top) const;

    QList<double> m_heights;
    QStringList m_labels;
};

class ReportScreen : public QWidget {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    explicit ReportScreen(QWidget* parent = nullptr);

    // The period chosen; after a failed load, that of the figures shown.
    int days() const { return m_days; }
    const std::optional<Json>& data() const { return m_data; }
    // The period the figures shown are of.
    int dataDays() const { return m_dataDays; }
    const std::optional<QString>& failure() const { return m_failure; }

    // The report as text to share: lines joined by line feeds, none after the last.
    static QString shareText(const Json& data, int days, const QString& shopName,
                             const QString& currencyCode);

Q_SIGNALS:
    // A load has ended, well or not (for tests).
    void loadFinished();

private:
    QCoro::Task<void> load();
    QCoro::Task<void> share();
    void refresh();
    // Shows one dense row per entry in the section's pool, hiding the rows left over.
    void fillRows(QVBoxLayout* layout, std::vector<ui::ListRow*>& pool, const Json& entries,
                  const char* name, int kind);

    int m_days = 7;
    std::optional<Json> m_data;
    int m_dataDays = 7;
    std::optional<QString> m_failure;
    int m_loads = 0;

    QToolButton* m_share = nullptr;
    ui::SegmentedButton* m_period = nullptr;
    QLabel* m_failureLabel = nullptr;
    QWidget* m_report = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_count = nullptr;
    DailyBars* m_bars = nullptr;
    QLabel* m_shopsHeading = nullptr;
    QVBoxLayout* m_paymentRows = nullptr;
    QVBoxLayout* m_shopRows = nullptr;
    QVBoxLayout* m_productRows = nullptr;
    std::vector<ui::ListRow*> m_paymentPool;
    std::vector<ui::ListRow*> m_shopPool;
    std::vector<ui::ListRow*> m_productPool;
};
