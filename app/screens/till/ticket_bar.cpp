#include "screens/till/ticket_bar.h"

#include "core/money.h"
#include "ui/icons.h"
#include "ui/kinetic.h"
#include "ui/theme.h"
#include "ui/tip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

namespace till {

SaleChip::SaleChip(QWidget* parent) : QFrame(parent) {
    setProperty("ui", QStringLiteral("sale-chip"));
    setAttribute(Qt::WA_StyledBackground, true);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 4, 4);
    row->setSpacing(6);
    m_icon = new QLabel(this);
    m_icon->setTextFormat(Qt::PlainText);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setObjectName(QStringLiteral("label"));
    QFont bold = m_label->font();
    bold.setBold(true);
    m_label->setFont(bold);
    m_amount = new QLabel(this);
    m_amount->setTextFormat(Qt::PlainText);
    m_amount->setObjectName(QStringLiteral("amount"));
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setProperty("ui", QStringLiteral("icon"));
    ui::setTip(m_close, QStringLiteral("Close this sale"));
    m_close->setIconSize(QSize(14, 14));
    m_close->setFocusPolicy(Qt::NoFocus);
    m_gap = new QWidget(this);
    m_gap->setFixedWidth(6);
    row->addWidget(m_icon);
    row->addWidget(m_label);
    row->addWidget(m_amount);
    row->addWidget(m_close);
    row->addWidget(m_gap);
    connect(m_close, &QToolButton::clicked, this, &SaleChip::closeRequested);
}

void SaleChip::display(const Ticket& ticket, bool active, bool closable, const QString& symbol) {
    const QColor ink = active ? ui::kSurface : ui::kText;
    if (m_iconsFor != int(active) || m_iconsDpr != devicePixelRatioF()) {
        m_iconsFor = int(active);
        m_iconsDpr = devicePixelRatioF();
        m_icon->setPixmap(ui::iconPixmap(
            active ? QStringLiteral("shopping") : QStringLiteral("pause-circle-outline"), 16, ink,
            m_iconsDpr));
        m_close->setIcon(ui::icon(QStringLiteral("close"), ink));
    }
    m_label->setText(ticket.label());
    const bool hasLines = !ticket.lines().isEmpty();
    m_amount->setVisible(hasLines);
    if (hasLines)
        m_amount->setText(money(ticket.total(), symbol));
    m_close->setVisible(closable);
    m_gap->setVisible(!closable);
    if (property("active").toBool() != active) {
        setProperty("active", active);
        ui::repolish(this);
        for (QLabel* l : {m_label, m_amount})
            ui::repolish(l);
    }
}

void SaleChip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT chosen();
    QFrame::mouseReleaseEvent(event);
}

TicketBar::TicketBar(bool compact, QWidget* parent) : QScrollArea(parent), m_compact(compact) {
    setObjectName(compact ? QStringLiteral("compactTicketBar") : QStringLiteral("ticketBar"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(this);
    m_row = new QHBoxLayout(inner);
    m_row->setContentsMargins(12, compact ? 2 : 8, 12, compact ? 2 : 8);
    m_row->setSpacing(8);
    m_newSale = new QPushButton(QStringLiteral("New sale"), inner);
    m_newSale->setObjectName(QStringLiteral("newSale"));
    ui::setRole(m_newSale, ui::ButtonRole::Outlined);
    m_newSale->setIcon(ui::icon(QStringLiteral("plus"), ui::kBrand));
    m_newSale->setToolTip(QStringLiteral("Serve another customer (Ctrl+N)"));
    m_row->addWidget(m_newSale);
    m_row->addStretch(1);
    setWidget(inner);
    // The sideways scroll bar, when the chips overflow, goes below them instead of over them.
    const int height = compact ? 48 : 60;
    setFixedHeight(height);
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this, height](int, int max) {
        setFixedHeight(height + (max > 0 ? horizontalScrollBar()->sizeHint().height() : 0));
        // A chip that widens the row is placed only now.
        revealActive();
    });
    ui::enableDragScroll(this);
    connect(m_newSale, &QPushButton::clicked, this, &TicketBar::newSale);
}

void TicketBar::display(const QList<std::shared_ptr<Ticket>>& tickets, int active,
                        const QString& symbol) {
    while (m_chips.size() < tickets.size()) {
        auto* chip = new SaleChip(widget());
        const int index = int(m_chips.size());
        chip->setObjectName(QStringLiteral("saleChip%1").arg(index));
        connect(chip, &SaleChip::chosen, this, [this, index] { Q_EMIT chosen(index); });
        connect(chip, &SaleChip::closeRequested, this,
                [this, index] { Q_EMIT closeRequested(index); });
        m_row->insertWidget(index, chip);
        m_chips.append(chip);
    }
    for (int i = 0; i < m_chips.size(); ++i) {
        SaleChip* chip = m_chips.at(i);
        if (i >= tickets.size()) {
            chip->hide();
            continue;
        }
        const Ticket& t = *tickets.at(i);
        const bool closable = tickets.size() > 1 || !t.lines().isEmpty();
        chip->display(t, i == active, closable, symbol);
        chip->setVisible(true);
    }
    m_active = active;
    revealActive();
}

void TicketBar::revealActive() {
    SaleChip* c = chip(m_active);
    if (c && c->isVisibleTo(this))
        ensureWidgetVisible(c, m_row->spacing(), 0);
}

}  // namespace till
