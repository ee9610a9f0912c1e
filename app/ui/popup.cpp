#include "ui/popup.h"

#include "ui/focus.h"
#include "ui/kinetic.h"
#include "ui/snack_bar.h"
#include "ui/spinner.h"
#include "ui/text_field.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace ui {
namespace {

constexpr int kWindowMargin = kPopupWindowMargin;

QWidget* hostOf(QWidget* owner) {
    return owner ? owner->window() : nullptr;
}

// Popups count their openings: the one opened last is in front.
quint64 nextOpening() {
    static quint64 n = 0;
    return ++n;
}

// The left and right margins of the layouts between w and the panel.
int marginsAround(const QWidget* w, const QWidget* panel) {
    int sum = 0;
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (const QLayout* l = p->layout())
            sum += l->contentsMargins().left() + l->contentsMargins().right();
        if (p == panel)
            break;
    }
    return sum;
}

// What a scroll area draws around its view: the frame, and the upright scroll bar when it
// may show.
int chromeWidth(const QScrollArea* s) {
    int w = 2 * s->frameWidth();
    if (s->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        w += s->verticalScrollBar()->sizeHint().width();
    return w;
}

}  // namespace

Popup::Popup(QWidget* owner, Placement placement)
    : QWidget(hostOf(owner)), m_placement(placement), m_owner(owner) {
    setObjectName(QStringLiteral("ui-popup"));
    setAttribute(Qt::WA_NoMousePropagation);
    // The popup holds the keys itself when it has no field (given them by the program); a
    // click on it moves nothing.
    setFocusPolicy(Qt::NoFocus);
    // Tab goes round the popup's own controls (ui/focus.h).
    setProperty("ui-focus-scope", true);
    // The popup sits on the window, outside the root view: it carries the theme itself.
    themeWidget(this);
    hide();

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("ui-popup-panel"));
    m_panel->setAttribute(Qt::WA_StyledBackground, true);
    m_panel->setProperty("ui", QStringLiteral("popup-panel"));
    m_panel->setProperty("placement", placement == Placement::Center ? QStringLiteral("center")
                                                                     : QStringLiteral("bottom"));
    m_panelLayout = new QVBoxLayout(m_panel);
    m_panelLayout->setContentsMargins(24, 24, 24, 20);
    m_panelLayout->setSpacing(16);

    if (parentWidget())
        parentWidget()->installEventFilter(this);
    if (owner && owner != parentWidget()) {
        // The owner going away (a page popped, a screen replaced) takes the popup with it.
        connect(owner, &QObject::destroyed, this, [this] { close(std::nullopt); });
    }
}

Popup::~Popup() {
    // Settles as "no answer" when nothing answered yet; the waiter resumes later.
    m_answer.settle(std::nullopt);
}

void Popup::setFullHeight(bool full) {
    m_fullHeight = full;
    placePanel();
}

void Popup::setContentWidth(int width) {
    m_contentWidth = width;
    placePanel();
}

QList<Popup*> Popup::openOn(QWidget* w) {
    QList<Popup*> out;
    if (!w || !w->window())
        return out;
    const auto all = w->window()->findChildren<Popup*>(QString(), Qt::FindDirectChildrenOnly);
    for (Popup* p : all) {
        if (p->isOpen())
            out.append(p);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Popup* a, const Popup* b) { return a->m_opening < b->m_opening; });
    return out;
}

void Popup::restack(QWidget* w) {
    if (!w || !w->window())
        return;
    // Whatever else was raised meanwhile (a page, a platform window's child, another popup's
    // old order), the popups go back in the order they opened, the newest in front; a snack
    // bar and the focus ring stay in front of them all.
    for (Popup* p : openOn(w))
        p->raise();
    for (Veil* v : w->window()->findChildren<Veil*>(QString(), Qt::FindDirectChildrenOnly))
        v->raise();
    if (SnackBar* bar = SnackBar::current(w))
        bar->raise();
    if (FocusRing* ring = focusRingOf(w); ring && ring->isVisible())
        ring->raise();
}

void Popup::open() {
    if (m_open || m_closing || !parentWidget())
        return;
    m_open = true;
    m_previousFocus = QApplication::focusWidget();
    m_previousByTab = reachedByTab(m_previousFocus);
    m_opening = nextOpening();
    setGeometry(parentWidget()->rect());
    show();
    restack(parentWidget());
    placePanel();
    // A dialog's or sheet's scroll areas follow a finger like the page under them.
    for (QScrollArea* s : m_panel->findChildren<QScrollArea*>())
        enableDragScroll(s);
    // The first field, else nothing: the popup itself holds the keys, so that Return presses
    // no button (never one that discards or pays) and Escape closes it.
    QWidget* first = firstField(m_panel);
    if (!first) {
        // A message: its one answer changes nothing, and Return gives it.
        const QList<QWidget*> stops = tabStops(m_panel);
        auto* only = stops.size() == 1 ? qobject_cast<QPushButton*>(stops.first()) : nullptr;
        if (only && only->property("ui-message-answer").toBool()) {
            focusNeutralAnswer(only);
            return;
        }
    }
    (first ? first : static_cast<QWidget*>(this))->setFocus(Qt::PopupFocusReason);
}

void Popup::finish(const QVariant& value) {
    close(value);
}

void Popup::dismiss() {
    close(std::nullopt);
}

void Popup::close(std::optional<QVariant> value) {
    if (m_closing)
        return;
    m_closing = true;
    m_open = false;
    hide();
    m_answer.settle(std::move(value));
    // Back to where the keys were, or, for a screen that owns them, to its home once no other
    // popup of the window is open.
    QWidget* home = focusHomeOf(m_owner);
    if (home && home->isVisible() && home->isEnabled() && openOn(parentWidget()).isEmpty())
        home->setFocus(Qt::OtherFocusReason);
    else if (m_previousFocus && m_previousFocus->isVisible())
        giveFocusBack(m_previousFocus, m_previousByTab);
    Q_EMIT closed();
    deleteLater();
}

QList<QScrollArea*> Popup::scrollAreas() const {
    QList<QScrollArea*> out;
    for (QScrollArea* s : m_panel->findChildren<QScrollArea*>()) {
        if (!s->isVisibleTo(m_panel) || !s->widget() || !s->widgetResizable())
            continue;
        // One inside another scrolls with it.
        bool nested = false;
        for (QWidget* p = s->parentWidget(); p && p != m_panel; p = p->parentWidget())
            nested = nested || qobject_cast<QAbstractScrollArea*>(p);
        if (!nested)
            out.append(s);
    }
    return out;
}

int Popup::neededWidth() const {
    int need = m_panel->minimumSizeHint().width();
    // What a scroll area holds is laid out at the width of its view: never narrower than the
    // content can be.
    for (QScrollArea* s : scrollAreas()) {
        const QWidget* w = s->widget();
        const int inner = qMax(w->minimumWidth(), w->minimumSizeHint().width());
        need = qMax(need, inner + chromeWidth(s) + marginsAround(s, m_panel));
    }
    return need;
}

int Popup::wantedHeight(int width) const {
    int wanted = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(width)
                                              : m_panel->sizeHint().height();
    // A scroll area's hint is a few lines; the popup is as tall as what it holds instead, and
    // the area scrolls only what the window has no room for.
    for (QScrollArea* s : scrollAreas()) {
        const QWidget* w = s->widget();
        const int frame = 2 * s->frameWidth();
        const int inner = width - marginsAround(s, m_panel) - chromeWidth(s);
        int content = w->hasHeightForWidth() ? w->heightForWidth(inner) : w->sizeHint().height();
        content = qMax(content, w->minimumSizeHint().height());
        const int full = qMin(content + frame, s->maximumHeight());
        const int asked = qBound(s->minimumHeight(), s->sizeHint().height(), s->maximumHeight());
        wanted += qMax(0, full - asked);
    }
    return wanted;
}

void Popup::placePanel() {
    if (!m_panel || !parentWidget() || m_placing)
        return;
    m_placing = true;
    const QRect area = rect();
    if (m_placement == Placement::Center) {
        const int room = qMax(0, area.width() - 2 * kWindowMargin);
        const QMargins margins = m_panelLayout->contentsMargins();
        const int asked =
            m_contentWidth > 0
                ? m_contentWidth + margins.left() + margins.right()
                : qMin(kDialogMaxWidth, qMax(kDialogPreferredWidth, m_panel->sizeHint().width()));
        // As wide as asked, never narrower than the content needs, within the window.
        const int width = qMin(room, std::max({qMin(kDialogMinWidth, room), asked, neededWidth()}));
        const int height = qMin(wantedHeight(width), area.height() - 2 * kWindowMargin);
        m_panel->setGeometry((area.width() - width) / 2, (area.height() - height) / 2, width,
                             height);
    } else {
        const int width = qMin(kSheetMaxWidth, area.width());
        const int limit = m_fullHeight ? area.height() : area.height() * 9 / 16;
        const int height = qMin(wantedHeight(width), limit);
        m_panel->setGeometry((area.width() - width) / 2, area.height() - height, width, height);
    }
    // Watch what the scroll areas hold: content that grows there grows the popup.
    for (QScrollArea* s : scrollAreas())
        s->viewport()->installEventFilter(this);
    m_placing = false;
}

void Popup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBarrier);
}

void Popup::mousePressEvent(QMouseEvent* event) {
    // Presses inside the panel land on the panel's children; here only the barrier is left.
    if (!m_panel->geometry().contains(event->position().toPoint()) && m_dismissible) {
        dismiss();
    }
    event->accept();
}

void Popup::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (m_dismissible)
            dismiss();
        event->accept();
        return;
    }
    // Keys never reach the page under the popup.
    event->accept();
}

void Popup::resizeEvent(QResizeEvent*) {
    placePanel();
}

bool Popup::event(QEvent* event) {
    // The panel's content changed its size (a message shown, a row added): the panel follows.
    if (event->type() == QEvent::LayoutRequest && m_open)
        placePanel();
    return QWidget::event(event);
}

bool Popup::eventFilter(QObject* watched, QEvent* event) {
    if (watched != parentWidget() && event->type() == QEvent::LayoutRequest && m_open) {
        // Content in a scroll area changed its size.
        QMetaObject::invokeMethod(this, &Popup::placePanel, Qt::QueuedConnection);
        return QWidget::eventFilter(watched, event);
    }
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_open) {
        setGeometry(parentWidget()->rect());
    }
    if (watched == parentWidget() && event->type() == QEvent::ChildAdded && m_open) {
        // A page, a window or a snack bar added later must not change which popup is in
        // front. What the child is can only be told later: the event comes from the QWidget
        // part of its constructor, when a popup is not a popup yet. Every open popup asks for
        // the same order, so the order of their asking does not matter.
        auto* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
            QMetaObject::invokeMethod(
                this,
                [this, added = QPointer<QObject>(child)] {
                    if (!m_open || !added || qobject_cast<FocusRing*>(added))
                        return;
                    restack(parentWidget());
                },
                Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool Popup::focusNextPrevChild(bool next) {
    // Tab cycles inside the popup and never reaches the page under it.
    focusNext(this, next);
    return true;
}

Dialog::Dialog(QWidget* owner, const QString& title) : Popup(owner, Placement::Center) {
    m_title = new QLabel(title, panel());
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(QStringLiteral("ui-dialog-title"));
    m_title->setWordWrap(true);
    setRole(m_title, TextRole::Headline);
    m_title->setVisible(!title.isEmpty());
    panelLayout()->addWidget(m_title);
    m_content = new QVBoxLayout;
    m_content->setSpacing(12);
    panelLayout()->addLayout(m_content);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(8);
    m_buttons->addStretch(1);
    panelLayout()->addLayout(m_buttons);
}

QPushButton* Dialog::addButton(const QString& text, ButtonRole role,
                               std::optional<QVariant> answer) {
    auto* button = new QPushButton(text, panel());
    setRole(button, role);
    if (role == ButtonRole::Filled)
        button->setMinimumWidth(96);
    // An answer that discards or deletes is never given by a Return that was not aimed at it.
    button->setProperty("ui-message-answer", role != ButtonRole::Danger);
    connect(button, &QPushButton::clicked, this, [this, answer] {
        if (answer) {
            finish(*answer);
        } else {
            dismiss();
        }
    });
    m_buttons->addWidget(button);
    return button;
}

Sheet::Sheet(QWidget* owner, const QString& title) : Popup(owner, Placement::Bottom) {
    panelLayout()->setContentsMargins(0, 12, 0, 16);
    panelLayout()->setSpacing(8);
    // The drag handle of a sheet.
    auto* handle = new QWidget(panel());
    handle->setFixedSize(32, 4);
    handle->setAttribute(Qt::WA_StyledBackground, true);
    handle->setProperty("ui", QStringLiteral("sheet-handle"));
    panelLayout()->addWidget(handle, 0, Qt::AlignHCenter);
    if (!title.isEmpty()) {
        auto* label = new QLabel(title, panel());
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("ui-sheet-title"));
        setRole(label, TextRole::Title);
        label->setContentsMargins(24, 8, 24, 0);
        panelLayout()->addWidget(label);
    }
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(0);
    panelLayout()->addLayout(m_content);
}

Veil::Veil(QWidget* owner, const QString& text)
    : QWidget(hostOf(owner)), m_owner(owner), m_text(text) {
    setObjectName(QStringLiteral("ui-veil"));
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::NoFocus);
    // The keys stay here while it is shown (ui/focus.h).
    setProperty("ui-focus-scope", true);
    themeWidget(this);
    m_spinner = new Spinner(this);
    // Never left over the window by an owner that went away while it waited.
    if (owner)
        connect(owner, &QObject::destroyed, this, &QObject::deleteLater);
    if (QWidget* host = parentWidget()) {
        host->installEventFilter(this);
        setGeometry(host->rect());
    }
    show();
    Popup::restack(this);
    setFocus(Qt::PopupFocusReason);
}

Veil::~Veil() {
    const bool hadKeys = hasFocus();
    hide();
    QWidget* home = focusHomeOf(m_owner);
    if (hadKeys && home && home->isVisible() && home->isEnabled() && Popup::openOn(home).isEmpty())
        home->setFocus(Qt::OtherFocusReason);
}

QRect Veil::card() const {
    const QFontMetrics metrics(font());
    const int width = qMin(rect().width() - 2 * kWindowMargin,
                           metrics.horizontalAdvance(m_text) + m_spinner->sizeHint().width() + 60);
    const int height = qMax(metrics.height(), m_spinner->sizeHint().height()) + 40;
    return QRect((rect().width() - width) / 2, (rect().height() - height) / 2, width, height);
}

void Veil::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBarrier);
    const QRect box = card();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(box), 16, 16);
    p.fillPath(path, kSurface);
    const QSize spin = m_spinner->sizeHint();
    p.setPen(kText);
    p.drawText(box.adjusted(spin.width() + 32, 0, -20, 0), Qt::AlignVCenter | Qt::AlignLeft,
               m_text);
}

void Veil::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void Veil::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void Veil::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void Veil::wheelEvent(QWheelEvent* event) {
    event->accept();
}

void Veil::keyPressEvent(QKeyEvent* event) {
    event->accept();
}

void Veil::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
}

bool Veil::focusNextPrevChild(bool) {
    return true;
}

void Veil::resizeEvent(QResizeEvent*) {
    const QRect box = card();
    const QSize spin = m_spinner->sizeHint();
    m_spinner->setGeometry(box.left() + 20, box.center().y() - spin.height() / 2, spin.width(),
                           spin.height());
}

bool Veil::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

Decision confirm(QWidget* owner, const QString& title, const QString& message, const QString& yes,
                 const QString& no, bool destructive) {
    auto* dialog = new Dialog(owner, title);
    auto* text = new QLabel(message, dialog->panel());
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    setRole(text, TextRole::Body);
    dialog->content()->addWidget(text);
    if (!no.isEmpty())
        dialog->addButton(no, ButtonRole::Text, QVariant(false));
    dialog->addButton(yes, destructive ? ButtonRole::Danger : ButtonRole::Filled, QVariant(true));
    dialog->open();
    return Decision(dialog->answer<bool>());
}

Answer<QString> askText(QWidget* owner, const TextQuestion& q) {
    auto* dialog = new Dialog(owner, q.title);
    dialog->setBarrierDismissible(q.barrierDismissible);
    auto* field = new TextField(dialog->panel());
    field->lineEdit()->setObjectName(QStringLiteral("answer"));
    field->setLabel(q.label);
    field->setHint(q.hint);
    field->lineEdit()->setText(q.text);
    if (q.password)
        field->lineEdit()->setEchoMode(QLineEdit::Password);
    dialog->content()->addWidget(field);
    if (!q.cancelText.isEmpty())
        dialog->addButton(q.cancelText, ButtonRole::Text, std::nullopt);
    QPushButton* ok = dialog->addButton(q.confirmText, ButtonRole::Filled, std::nullopt);
    // The confirming button answers the text at the moment it is pressed.
    ok->disconnect(dialog);
    QLineEdit* edit = field->lineEdit();
    QObject::connect(ok, &QPushButton::clicked, dialog,
                     [dialog, edit] { dialog->finish(edit->text()); });
    QObject::connect(edit, &QLineEdit::returnPressed, dialog,
                     [dialog, edit] { dialog->finish(edit->text()); });
    dialog->open();
    return dialog->answer<QString>();
}

Answer<int> chooseFromList(QWidget* owner, const QString& title, const QStringList& items,
                           int current) {
    auto* sheet = new Sheet(owner, title);
    auto* scroll = new QScrollArea(sheet->panel());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto* row = new QPushButton(items[i], list);
        row->setObjectName(QStringLiteral("ui-choice-%1").arg(i));
        row->setCursor(Qt::PointingHandCursor);
        row->setProperty("ui", QStringLiteral("list-row"));
        row->setProperty("selected", i == current);
        QObject::connect(row, &QPushButton::clicked, sheet, [sheet, i] { sheet->finish(i); });
        layout->addWidget(row);
    }
    layout->addStretch(1);
    scroll->setWidget(list);
    scroll->setMinimumHeight(qMin(items.size(), 8) * kListRowHeight);
    sheet->content()->addWidget(scroll);
    sheet->open();
    return sheet->answer<int>();
}

}  // namespace ui
