/*
 * Shows a short message at the foot of a window and removes it after a timeout or when its action
 * button is pressed. showSnack is the entry point: it retires the bar that SnackBar::current
 * finds, then builds a new one as a direct child of the window. The bar places itself, follows the
 * window's resizes through an event filter, and deletes itself through the event loop.
 */
#include "ui/snack_bar.h"

#include "ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

namespace ui {
namespace {

// Set on each bar and searched for by current(), so both must use the same name.
const char* kObjectName = "ui-snack-bar";
constexpr int kFloatingMargin = kSnackMargin;
constexpr int kMaxFloatingWidth = kSnackMaxWidth;

}  // namespace

SnackBar::SnackBar(QWidget* window, const QString& text, const SnackOptions& options)
    : QWidget(window), m_options(options) {
    setObjectName(QString::fromLatin1(kObjectName));
    // Leaves the corners outside the rounded card unpainted, so the window shows through them.
    setAttribute(Qt::WA_TranslucentBackground);
    // On the window, outside the root view: the bar carries the theme itself.
    themeWidget(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 8, 6);
    layout->setSpacing(8);
    m_label = new QLabel(text, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setProperty("ui", QStringLiteral("snack-text"));
    m_label->setMinimumHeight(36);
    layout->addWidget(m_label, 1);
    if (!options.actionText.isEmpty()) {
        auto* button = new QPushButton(options.actionText, this);
        button->setCursor(Qt::PointingHandCursor);
        button->setProperty("ui", QStringLiteral("snack-action"));
        connect(button, &QPushButton::clicked, this, [this] {
            // The deletion is deferred, so the bar still exists while the action runs. An action
            // that calls showSnack replaces it in the usual way, since a repeated deleteLater is
            // harmless.
            auto action = m_options.action;
            deleteLater();
            if (action)
                action();
        });
        layout->addWidget(button);
    }
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &QObject::deleteLater);
    m_timer->start(options.durationMs);
    window->installEventFilter(this);
    // Placed before it is shown, so it first appears at the foot of the window.
    place();
    show();
    raise();
}

QString SnackBar::text() const {
    return m_label->text();
}

SnackBar* SnackBar::current(QWidget* w) {
    if (!w || !w->window())
        return nullptr;
    const auto bars = w->window()->findChildren<SnackBar*>(QString::fromLatin1(kObjectName),
                                                           Qt::FindDirectChildrenOnly);
    for (SnackBar* bar : bars) {
        // A replaced bar remains a child of the window until the event loop deletes it, so the
        // mark is what keeps it from being taken for the current one.
        if (bar->property("ui-replaced").toBool())
            continue;
        return bar;
    }
    return nullptr;
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The resize is only observed; the window still receives it.
    return QWidget::eventFilter(watched, event);
}

void SnackBar::place() {
    QWidget* host = parentWidget();
    if (!host)
        return;
    if (m_options.floating) {
        const int widest = m_options.width > 0 ? m_options.width : kMaxFloatingWidth;
        const int width = qMin(widest, host->width() - 2 * kFloatingMargin);
        // The wrapped label makes the height depend on the width, so the width is settled first.
        // The size hint serves when the layout gives no height for it.
        const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
        setGeometry((host->width() - width) / 2, host->height() - height - kFloatingMargin, width,
                    height);
    } else {
        const int width = host->width();
        const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
        // In a window 800 high, a strip 48 high starts at y 752.
        setGeometry(0, host->height() - height, width, height);
    }
}

void SnackBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor color = m_options.error ? kError : kSnack;
    // A valid background of its own wins over the error colour.
    if (m_options.background.isValid())
        color = m_options.background;
    if (m_options.floating) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kSnackRadius, kSnackRadius);
        p.fillPath(path, color);
    } else {
        p.fillRect(rect(), color);
    }
}

SnackBar* showSnack(QWidget* context, const QString& text, const SnackOptions& options) {
    if (!context || !context->window())
        return nullptr;
    QWidget* window = context->window();
    if (SnackBar* shown = SnackBar::current(window)) {
        // Marked before the new bar is built, because deleteLater does not remove the old one at
        // once.
        shown->setProperty("ui-replaced", true);
        shown->hide();
        shown->deleteLater();
    }
    // The window owns the bar, which also deletes itself, so a caller that keeps the pointer needs
    // a guarded one.
    return new SnackBar(window, text, options);
}

}  // namespace ui
