#pragma once
// A small progress ring, and a button that shows it in place of its label while busy.

#include <QColor>
#include <QPushButton>
#include <QWidget>

class QTimer;

namespace ui {

class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr, int diameter = 20,
                     QColor color = QColor::fromRgba(0xFFFE7F13));
    void setColor(const QColor& color);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    QColor m_color;
    int m_angle = 0;
    QTimer* m_timer = nullptr;
};

// While busy: disabled, the label hidden and a spinner in its place.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString& text, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // The label, also while it is hidden.
    QString label() const { return m_label; }
    void setLabel(const QString& text);
    Spinner* spinner() const { return m_spinner; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_label;
    bool m_busy = false;
    Spinner* m_spinner = nullptr;
};

}  // namespace ui
