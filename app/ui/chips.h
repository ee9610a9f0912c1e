#pragma once
// Choice chips (one of a group), filter chips (any number, with a check mark when on) and a
// segmented button (one segment of a row).

#include <QPushButton>
#include <QString>
#include <QVariant>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;

namespace ui {

class ChoiceChip : public QPushButton {
    Q_OBJECT
public:
    explicit ChoiceChip(const QString& text, QWidget* parent = nullptr);
};

class FilterChip : public QPushButton {
    Q_OBJECT
public:
    explicit FilterChip(const QString& text, QWidget* parent = nullptr);

private:
    void updateMark();
};

// Keeps exactly one chip of its chips checked once one has been chosen.
class ChipGroup : public QObject {
    Q_OBJECT
public:
    explicit ChipGroup(QObject* parent = nullptr);
    void add(ChoiceChip* chip, const QVariant& value);
    void select(const QVariant& value);
    QVariant selected() const;

Q_SIGNALS:
    void changed(const QVariant& value);

private:
    QButtonGroup* m_group;
};

class SegmentedButton : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedButton(QWidget* parent = nullptr);
    QPushButton* addSegment(const QString& text, const QVariant& value);
    // Selects without emitting changed.
    void setSelected(const QVariant& value);
    QVariant selected() const;
    QPushButton* segment(const QVariant& value) const;

Q_SIGNALS:
    // Emitted when the user picks another segment.
    void changed(const QVariant& value);

private:
    void updateEdges();

    QHBoxLayout* m_layout;
    QButtonGroup* m_group;
    QList<QPushButton*> m_segments;
};

}  // namespace ui
