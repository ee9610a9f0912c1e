/*
 * Builds chips and segments on checkable push buttons, each carrying its value as a dynamic
 * property. An exclusive button group keeps the choice, and ValueButtons translates between its
 * buttons and their values. SegmentedButton delegates selection to one ValueButtons and passes its
 * signal on.
 */
#include "ui/chips.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>

namespace ui {
namespace {

const char* kValueProperty = "ui-value";

// Style sheet rules do not follow a changed dynamic property by themselves, so the button is
// repolished after it is set.
void makeChip(QPushButton* b) {
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("ui", QStringLiteral("chip"));
    repolish(b);
}

}  // namespace

void addCheckMark(QAbstractButton* button) {
    button->setIconSize(QSize(kSmallIconSize, kSmallIconSize));
    const auto update = [button](bool on) {
        button->setIcon(on ? icon(QStringLiteral("check"), kOnBrandContainer) : QIcon());
    };
    // Hooked to toggled rather than clicked, so a choice made in code or taken away by the group
    // updates the mark too. The direct call below sets the icon for the starting state.
    QObject::connect(button, &QAbstractButton::toggled, button, update);
    update(button->isChecked());
}

ValueButtons::ValueButtons(QObject* parent) : QObject(parent), m_group(new QButtonGroup(this)) {
    m_group->setExclusive(true);
    // The group reports clicks here, not setChecked(), which is what keeps select() silent.
    connect(m_group, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* b) { Q_EMIT changed(b->property(kValueProperty)); });
}

// The group does not own the button; that stays with its parent widget.
void ValueButtons::add(QAbstractButton* button, const QVariant& value) {
    button->setProperty(kValueProperty, value);
    m_group->addButton(button);
}

// A value that no button carries leaves the current choice as it was.
void ValueButtons::select(const QVariant& value) {
    if (QAbstractButton* b = button(value))
        b->setChecked(true);
}

// An invalid QVariant means that nothing has been chosen yet.
QVariant ValueButtons::selected() const {
    QAbstractButton* b = m_group->checkedButton();
    return b ? b->property(kValueProperty) : QVariant();
}

// If two buttons carry equal values, the first in the group's list is found.
QAbstractButton* ValueButtons::button(const QVariant& value) const {
    for (QAbstractButton* b : m_group->buttons()) {
        if (b->property(kValueProperty) == value)
            return b;
    }
    return nullptr;
}

QList<QAbstractButton*> ValueButtons::buttons() const {
    return m_group->buttons();
}

ChoiceChip::ChoiceChip(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    makeChip(this);
}

FilterChip::FilterChip(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    makeChip(this);
    addCheckMark(this);
}

SegmentedButton::SegmentedButton(QWidget* parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)), m_values(new ValueButtons(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(m_values, &ValueButtons::changed, this, &SegmentedButton::changed);
}

QPushButton* SegmentedButton::addSegment(const QString& text, const QVariant& value) {
    auto* b = new QPushButton(text, this);
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("ui", QStringLiteral("segment"));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    addCheckMark(b);
    m_values->add(b, value);
    m_layout->addWidget(b);
    m_segments.append(b);
    updateEdges();
    return b;
}

// Runs over the whole row after each addition, since a new segment changes its neighbour's place:
// with two segments the second is "last", and a third turns it into "middle".
void SegmentedButton::updateEdges() {
    for (int i = 0; i < m_segments.size(); ++i) {
        const char* edge = m_segments.size() == 1       ? "only"
                           : i == 0                     ? "first"
                           : i == m_segments.size() - 1 ? "last"
                                                        : "middle";
        m_segments[i]->setProperty("edge", QString::fromLatin1(edge));
        repolish(m_segments[i]);
    }
}

QPushButton* SegmentedButton::segment(const QVariant& value) const {
    return qobject_cast<QPushButton*>(m_values->button(value));
}

}  // namespace ui
