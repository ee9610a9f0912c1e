#include "ui/chips.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>

namespace ui {
namespace {

void makeChip(QPushButton* b) {
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("ui", QStringLiteral("chip"));
    repolish(b);
}

}  // namespace

ChoiceChip::ChoiceChip(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    makeChip(this);
}

FilterChip::FilterChip(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    makeChip(this);
    setIconSize(QSize(18, 18));
    connect(this, &QPushButton::toggled, this, &FilterChip::updateMark);
    updateMark();
}

void FilterChip::updateMark() {
    setIcon(isChecked() ? ui::icon(QStringLiteral("check"), QColor::fromRgba(0xFF5A2800))
                        : QIcon());
}

ChipGroup::ChipGroup(QObject* parent) : QObject(parent), m_group(new QButtonGroup(this)) {
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* b) { Q_EMIT changed(b->property("ui-value")); });
}

void ChipGroup::add(ChoiceChip* chip, const QVariant& value) {
    chip->setProperty("ui-value", value);
    m_group->addButton(chip);
}

void ChipGroup::select(const QVariant& value) {
    for (QAbstractButton* b : m_group->buttons()) {
        if (b->property("ui-value") == value)
            b->setChecked(true);
    }
}

QVariant ChipGroup::selected() const {
    QAbstractButton* b = m_group->checkedButton();
    return b ? b->property("ui-value") : QVariant();
}

SegmentedButton::SegmentedButton(QWidget* parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)), m_group(new QButtonGroup(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* b) { Q_EMIT changed(b->property("ui-value")); });
}

QPushButton* SegmentedButton::addSegment(const QString& text, const QVariant& value) {
    auto* b = new QPushButton(text, this);
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("ui", QStringLiteral("segment"));
    b->setProperty("ui-value", value);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(b, &QPushButton::toggled, b, [b](bool on) {
        b->setIcon(on ? ui::icon(QStringLiteral("check"), QColor::fromRgba(0xFF5A2800)) : QIcon());
    });
    m_group->addButton(b);
    m_layout->addWidget(b);
    m_segments.append(b);
    updateEdges();
    return b;
}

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

void SegmentedButton::setSelected(const QVariant& value) {
    for (QPushButton* b : m_segments) {
        if (b->property("ui-value") == value)
            b->setChecked(true);
    }
}

QVariant SegmentedButton::selected() const {
    QAbstractButton* b = m_group->checkedButton();
    return b ? b->property("ui-value") : QVariant();
}

QPushButton* SegmentedButton::segment(const QVariant& value) const {
    for (QPushButton* b : m_segments) {
        if (b->property("ui-value") == value)
            return b;
    }
    return nullptr;
}

}  // namespace ui
