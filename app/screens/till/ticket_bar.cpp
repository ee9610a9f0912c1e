#include "screens/till/ticket_bar.h"

#include "core/money.h"
#include "ui/elided_label.h"
#include "ui/icons.h"
#include "ui/kinetic.h"
#include "ui/theme.h"
#include "ui/tip.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace till {

namespace {
constexpr int kLabelMaxWidth = 150;
constexpr int kLabelMinWidth = 56;
constexpr int kArrowSize = 36;  // a fingertip's size, in the bar's height
}  // namespace

SaleChip::SaleChip(QWidget* parent) : QFrame(parent) {
    setProperty("ui", QStringLiteral("sale-chip"));
    setAttribute(Qt::WA_StyledBackground, true);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 4, 4);
    row->setSpacing(6);
    m_icon = new QLabel(this);
    m_icon->setTextFormat(Qt::PlainText);
    // A label from a long table or customer name gives way; the amount beside it never does.
    m_label = new ui::ElidedLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setMaximumWidth(kLabelMaxWidth);
    QFont bold = m_label->font();
    bold.setBold(true);
    m_label->setFont(bold);
    m_amount = new QLabel(this);
    m_amount->setTextFormat(Qt::PlainText);
    m_amount->setObjectName(QStringLiteral("amount"));
    m_amount->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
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
    const bool hasLines = !ticket.lines().isEmpty();
    Shown shown{ticket.label(), hasLines ? money(ticket.total(), symbol) : QString(), active,
                closable, m_label->font()};
    if (m_shown == shown)
        return;
    m_shown = shown;
    m_label->setFullText(ticket.label());
    // Where the bar is short of room a chip gives way down to a few letters of its label.
    const int whole =
        int(std::ceil(QFontMetricsF(m_label->font()).horizontalAdvance(ticket.label()))) + 1;
    m_label->setMinimumWidth(std::min(kLabelMinWidth, whole));
    m_amount->setVisible(hasLines);
    if (hasLines)
        m_amount->setText(shown.amount);
    m_close->setVisible(closable);
    m_gap->setVisible(!closable);
    if (property("active").toBool() != active) {
        setProperty("active", active);
        ui::repolish(this);
        for (QLabel* l : {static_cast<QLabel*>(m_label), m_amount})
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
    // The chips are paged by the arrows or dragged; a desktop scroll bar would take the
    // bar's height and is too thin for a finger.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(this);
    m_row = new QHBoxLayout(inner);
    m_row->setContentsMargins(12, compact ? 2 : 8, 4, compact ? 2 : 8);
    m_row->setSpacing(8);
    m_row->addStretch(1);
    setWidget(inner);

    m_end = new QWidget(this);
    m_end->setObjectName(QStringLiteral("ticketBarEnd"));
    auto* end = new QHBoxLayout(m_end);
    end->setContentsMargins(0, compact ? 2 : 8, 12, compact ? 2 : 8);
    end->setSpacing(2);
    const auto arrow = [this, end](const char* name, const char* iconName, const char* tip) {
        auto* b = new QToolButton(m_end);
        b->setObjectName(QString::fromLatin1(name));
        b->setProperty("ui", QStringLiteral("icon"));
        b->setIcon(ui::icon(QString::fromLatin1(iconName), ui::kIcon));
        b->setIconSize(QSize(ui::kIconSize, ui::kIconSize));
        b->setFixedSize(kArrowSize, kArrowSize);
        b->setFocusPolicy(Qt::TabFocus);
        b->setCursor(Qt::PointingHandCursor);
        ui::setTip(b, QString::fromUtf8(tip));
        b->hide();
        end->addWidget(b);
        return b;
    };
    m_earlier = arrow("earlierSales", "chevron-left", "Earlier open sales");
    m_later = arrow("laterSales", "chevron-right", "Later open sales");
    m_newSale = new QPushButton(QStringLiteral("New sale"), m_end);
    m_newSale->setObjectName(QStringLiteral("newSale"));
    ui::setRole(m_newSale, ui::ButtonRole::Outlined);
    m_newSale->setIcon(ui::icon(QStringLiteral("plus"), ui::kBrand));
    m_newSale->setToolTip(QStringLiteral("Serve another customer (Ctrl+N)"));
    m_newSale->setAccessibleName(QStringLiteral("New sale"));
    end->addWidget(m_newSale);
    setFixedHeight(compact ? 48 : 60);
    connect(m_earlier, &QToolButton::clicked, this, [this] { page(-1); });
    connect(m_later, &QToolButton::clicked, this, [this] { page(1); });
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int) {
        placeEnd();
        // The range changes before the row's layout has placed the chips at their new
        // widths: they are placed now, and the active one is brought into view before the
        // frame of the change is drawn (brought into view later, it would take a frame of
        // its own).
        m_row->activate();
        revealActive();
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeEnd(); });
    ui::enableDragScroll(this);
    connect(m_newSale, &QPushButton::clicked, this, &TicketBar::newSale);
    // The end's width is known once the style sheet has sized its buttons.
    m_end->installEventFilter(this);
    placeEnd();
}

bool TicketBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_end && event->type() == QEvent::LayoutRequest)
        placeEnd();
    return QScrollArea::eventFilter(watched, event);
}

void TicketBar::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    placeEnd();
}

void TicketBar::placeEnd() {
    QScrollBar* bar = horizontalScrollBar();
    // Whether the chips overflow is judged against the room beside a "New sale" with its
    // words, whatever shows now, so that dropping the words never undoes the judgement.
    // (While it has its words the arrows are hidden.)
    if (!m_newSale->text().isEmpty())
        m_plainEndWidth = m_end->sizeHint().width();
    const bool overflow = widget()->minimumSizeHint().width() > width() - m_plainEndWidth;
    // Where the chips overflow, "New sale" keeps its icon only, to leave the active sale room.
    const QString words = overflow ? QString() : QStringLiteral("New sale");
    if (m_newSale->text() != words) {
        m_newSale->setText(words);
        ui::setRole(m_newSale, overflow ? ui::ButtonRole::Icon : ui::ButtonRole::Outlined);
        if (overflow)
            m_newSale->setFixedSize(kArrowSize, kArrowSize);
        else {
            m_newSale->setMinimumSize(0, 0);
            m_newSale->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
    }
    m_earlier->setVisible(overflow);
    m_later->setVisible(overflow);
    m_earlier->setEnabled(bar->value() > bar->minimum());
    m_later->setEnabled(bar->value() < bar->maximum());
    const int width = m_end->sizeHint().width();
    const bool moved = viewportMargins().right() != width;
    if (moved)
        setViewportMargins(0, 0, width, 0);
    m_end->setGeometry(this->width() - width, 0, width, height());
    m_end->raise();
    if (moved)
        revealActive();
}

void TicketBar::page(int direction) {
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->value() + direction * std::max(1, viewport()->width() * 3 / 4));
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
        if (chip->isHidden())
            chip->setVisible(true);
        // The chip takes in its new content now, so that the row learns its new least width
        // below.
        chip->layout()->activate();
    }
    m_active = active;
    fitRow();
    revealActive();
}

void TicketBar::fitRow() {
    // A chip that gained its amount or close button asks for more room than the row had. Left
    // to the posted layout passes, the chip, then the row, then the scroll area each follow a
    // pass later, and a frame drawn between them shows chips squeezed below their least size,
    // their close buttons too narrow for the icon. The row is given its width at once instead,
    // and lays the chips out in it.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &request);
    m_row->activate();
}

void TicketBar::revealActive() {
    SaleChip* c = chip(m_active);
    if (c && c->isVisibleTo(this))
        ensureWidgetVisible(c, m_row->spacing(), 0);
}

}  // namespace till
