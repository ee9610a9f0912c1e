#pragma once
// An on/off switch, and a row that puts a title and an optional second line beside one. A
// click anywhere on the row (or Space on the switch) turns it.

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QLabel;

namespace ui {

class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {48, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class SwitchRow : public QWidget {
    Q_OBJECT
public:
    explicit SwitchRow(const QString& title, QWidget* parent = nullptr);

    Switch* toggle() const { return m_switch; }
    bool isChecked() const;
    // Sets the switch without emitting toggled.
    void setChecked(bool on);
    QString title() const;
    // The second line; hidden when empty.
    void setSubtitle(const QString& text);
    QString subtitle() const;

Q_SIGNALS:
    // The user turned the switch.
    void toggled(bool on);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    Switch* m_switch = nullptr;
};

}  // namespace ui
