#pragma once
// Snack bars: short results and failures at the foot of the window. One at a time per
// window: a new one replaces the one shown.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace ui {

// How long a snack bar stays; tests may shorten them through SnackOptions.
inline constexpr int kSnackDefaultMs = 4000;
inline constexpr int kSnackShortMs = 3000;  // notes on the settings screen
inline constexpr int kSnackLongMs = 6000;   // failures on the settings screen

struct SnackOptions {
    bool floating = false;  // an inset rounded card instead of a strip along the foot
    int durationMs = kSnackDefaultMs;
    bool error = false;  // a red background
    QColor background;   // a background of its own; invalid: by error
    QString actionText;  // an optional button at the right
    std::function<void()> action;
};

class SnackBar : public QWidget {
    Q_OBJECT
public:
    SnackBar(QWidget* window, const QString& text, const SnackOptions& options);

    QString text() const;
    bool floating() const { return m_options.floating; }
    bool isError() const { return m_options.error; }
    int durationMs() const { return m_options.durationMs; }

    // The snack bar shown over the window of w, or nothing.
    static SnackBar* current(QWidget* w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    SnackOptions m_options;
    QLabel* m_label = nullptr;
    QTimer* m_timer = nullptr;
};

// Shows text over the window of context, replacing the snack bar shown there.
SnackBar* showSnack(QWidget* context, const QString& text, const SnackOptions& options = {});

}  // namespace ui
