/*
 * Lays out and paints a fixed-height bar: the back button, then a title that takes the spare
 * width, then a nested row that addAction and insertWidget both fill. The icon buttons come from
 * one helper, so they look and behave alike. Clicking back pops the Navigator, while a button from
 * addAction is returned unconnected, for the caller to wire.
 */
#include "ui/page_bar.h"

#include "ui/elided_label.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace ui {
namespace {

constexpr int kBarHeight = 56;

QToolButton* iconButton(const QString& iconName, const QString& toolTip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setProperty("ui", QStringLiteral("icon"));
    b->setIcon(icon(iconName, kText));
    b->setIconSize(QSize(24, 24));
    b->setToolTip(toolTip);
    // The button shows no text, so assistive tools get the tooltip as its name.
    b->setAccessibleName(toolTip);
    b->setCursor(Qt::PointingHandCursor);
    repolish(b);
    return b;
}

}  // namespace

PageBar::PageBar(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pageBar"));
    setFixedHeight(kBarHeight);
    auto* row = new QHBoxLayout(this);
    // The 1 at the bottom keeps the children off the divider that paintEvent draws: of 56 pixel
    // rows the layout uses 0 to 54, and the line is row 55.
    row->setContentsMargins(8, 0, 8, 1);
    row->setSpacing(8);
    m_back = iconButton(QStringLiteral("arrow-left"), QStringLiteral("Back"), this);
    m_back->setObjectName(QStringLiteral("back"));
    // Back leaves the page without an answer.
    connect(m_back, &QToolButton::clicked, this, [this] {
        // Looked up at each click rather than when the bar is built; when none is found the click
        // does nothing.
        if (Navigator* nav = Navigator::of(this))
            nav->pop();
    });
    row->addWidget(m_back);
    // A long title (a customer's or a product's name) ends in "…", whole in its tooltip.
    m_title = new ElidedLabel(this);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setFullText(title);
    setRole(m_title, TextRole::Title);
    row->addWidget(m_title, 1);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(4);
    row->addLayout(m_actions);
}

void PageBar::setTitle(const QString& title) {
    m_title->setFullText(title);
}

QLabel* PageBar::titleLabel() const {
    return m_title;
}

QString PageBar::title() const {
    return m_title->fullText();
}

QToolButton* PageBar::addAction(const QString& iconName, const QString& toolTip) {
    auto* b = iconButton(iconName, toolTip, this);
    m_actions->addWidget(b);
    return b;
}

// The index counts the icon buttons too: 0 goes left of them all, and a negative one appends.
void PageBar::insertWidget(int index, QWidget* widget) {
    widget->setParent(this);
    m_actions->insertWidget(index, widget);
}

void PageBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kSurface);
    p.fillRect(QRect(0, height() - 1, width(), 1), kDivider);
}

}  // namespace ui
