#pragma once
// A small progress ring, and a button that shows it in place of its label while busy.

#include <QColor>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QTimer;

namespace ui {

class Spinner : public QWidget {
    Q_OBJECT
public:
    // Without a colour: the brand colour.
    explicit Spinner(QWidget* parent = nullptr, int diameter = 20);
    Spinner(QWidget* parent, int diameter, QColor color);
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

// While busy: disabled, the label hidden and a spinner in its place. A button that had the
// keyboard focus keeps it in its panel while busy (no other control takes the keys meant for
// it) and takes it back when it is enabled again, unless the user moved it on meanwhile; a
// screen may name another control to get it then instead.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString& text, QWidget* parent = nullptr);
    void setBusy(bool busy);
    // Where the focus goes when a busy spell that began with the focus here ends (nothing:
    // this button).
    void setFocusAfterBusy(QWidget* widget) { m_focusAfter = widget; }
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
    // Where the focus waits while busy; set only when the button had it.
    QPointer<QWidget> m_parkedOn;
    bool m_parkedByTab = false;
    QPointer<QWidget> m_focusAfter;
};

}  // namespace ui
