#pragma once
// Choice chips (one of a group), filter chips (any number, with a check mark when on) and a
// segmented button (one segment of a row).

#include <QList>
#include <QPushButton>
#include <QString>
#include <QVariant>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;

namespace ui {

// Shows a check mark as the button's icon while it is checked.
void addCheckMark(QAbstractButton* button);

// Checkable buttons that each stand for a value, exactly one of them checked once one has
// been chosen: the common part of chip groups and segmented buttons.
class ValueButtons : public QObject {
    Q_OBJECT
public:
    explicit ValueButtons(QObject* parent = nullptr);
    void add(QAbstractButton* button, const QVariant& value);
    // Checks the button of value, without emitting changed.
    void select(const QVariant& value);
    QVariant selected() const;
    QAbstractButton* button(const QVariant& value) const;
    QList<QAbstractButton*> buttons() const;

Q_SIGNALS:
    // The user picked the button of value.
    void changed(const QVariant& value);

private:
    QButtonGroup* m_group;
};

class ChoiceChip : public QPushButton {
    Q_OBJECT
public:
    explicit ChoiceChip(const QString& text, QWidget* parent = nullptr);
};

class FilterChip : public QPushButton {
    Q_OBJECT
public:
    explicit FilterChip(const QString& text, QWidget* parent = nullptr);
};

// Keeps exactly one chip of its chips checked once one has been chosen.
class ChipGroup : public ValueButtons {
    Q_OBJECT
public:
    explicit ChipGroup(QObject* parent = nullptr) : ValueButtons(parent) {}
    void add(ChoiceChip* chip, const QVariant& value) { ValueButtons::add(chip, value); }
};

class SegmentedButton : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedButton(QWidget* parent = nullptr);
    QPushButton* addSegment(const QString& text, const QVariant& value);
    // Selects without emitting changed.
    void setSelected(const QVariant& value) { m_values->select(value); }
    QVariant selected() const { return m_values->selected(); }
    QPushButton* segment(const QVariant& value) const;

Q_SIGNALS:
    // Emitted when the user picks another segment.
    void changed(const QVariant& value);

private:
    void updateEdges();

    QHBoxLayout* m_layout;
    ValueButtons* m_values;
    QList<QPushButton*> m_segments;
};

}  // namespace ui
