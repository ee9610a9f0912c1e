#pragma once
// Whether what a screen shows can be read whole: one-line texts wider than their room, texts
// cut at the edge of what holds them (a scroll area's view, a dialog's card), texts drawn over
// one another. Each finding names the widget by object names from root down.
//
// keepShot saves a picture of a widget into the folder named by CORVANE_SHOTS, when it is set,
// to look at what a test drove.

#include <QDir>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace support {

// Where a widget sits, by object names (class names where it has none) from root down.
inline QString pathOf(const QWidget* w, const QWidget* root) {
    QStringList parts;
    for (; w && w != root; w = w->parentWidget())
        parts.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                : w->objectName());
    return parts.join(QLatin1Char('/'));
}

// The part of w that its ancestors up to the window let be seen, in window coordinates.
inline QRect shownRect(const QWidget* w) {
    QRect r(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        r &= QRect(p->mapTo(p->window(), QPoint(0, 0)), p->size());
    return r;
}

inline bool shown(const QWidget* w, const QWidget* root) {
    return w->isVisibleTo(root) && w->width() > 0 && w->height() > 0;
}

// The visible one-line labels under root whose text is wider than their room: cut off, not
// elided (an elided text ends in "…" and fits).
inline QStringList clippedTexts(QWidget* root) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (!shown(l, root) || l->wordWrap() || l->text().isEmpty())
            continue;
        int need = 0;
        for (const QString& line : l->text().split(QLatin1Char('\n')))
            need = std::max(need, l->fontMetrics().horizontalAdvance(line));
        const int room = l->contentsRect().width() - 2 * l->margin() - 2 * l->indent();
        if (need > room)
            out.append(QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                           .arg(pathOf(l, root), l->text())
                           .arg(need)
                           .arg(room));
    }
    return out;
}

// The visible labels under root that what holds them cuts at the side: partly outside a
// scroll area's view or a card, sideways. (A label scrolled out of view above or below is
// not cut: it is there to scroll to.)
inline QStringList cutAtTheSide(QWidget* root) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (!shown(l, root) || l->text().isEmpty())
            continue;
        const QRect shownPart = shownRect(l);
        if (shownPart.isEmpty())
            continue;
        if (shownPart.width() < l->width())
            out.append(QStringLiteral("%1 \"%2\" is %3 px wide, %4 px of it shown")
                           .arg(pathOf(l, root), l->text())
                           .arg(l->width())
                           .arg(shownPart.width()));
    }
    return out;
}

// Pairs of visible labels under root whose drawn texts overlap.
inline QStringList overlappingTexts(QWidget* root) {
    QList<QLabel*> labels;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (shown(l, root) && !l->text().isEmpty())
            labels.append(l);
    QStringList out;
    for (int i = 0; i < labels.size(); ++i)
        for (int j = i + 1; j < labels.size(); ++j) {
            const QRect a = shownRect(labels[i]);
            const QRect b = shownRect(labels[j]);
            if (a.intersects(b))
                out.append(QStringLiteral("%1 over %2")
                               .arg(pathOf(labels[i], root), pathOf(labels[j], root)));
        }
    return out;
}

// What is wrong with a message shown under a field: empty when it is drawn whole below the
// field and above the widget that follows (next may be null), neither cut by what holds it
// nor drawn over either of them.
inline QString misplacedMessage(const QWidget* message, const QWidget* field,
                                const QWidget* next = nullptr) {
    if (!message->isVisible())
        return QStringLiteral("the message is not shown");
    const QRect whole(message->mapTo(message->window(), QPoint(0, 0)), message->size());
    const QRect shownPart = shownRect(message);
    if (shownPart != whole)
        return QStringLiteral("the message is cut: %1 px of %2 shown")
            .arg(shownPart.height())
            .arg(whole.height());
    const QRect f(field->mapTo(field->window(), QPoint(0, 0)), field->size());
    if (whole.top() < f.bottom() + 1)
        return QStringLiteral("the message starts at %1, over the field ending at %2")
            .arg(whole.top())
            .arg(f.bottom());
    if (next && next->isVisible()) {
        const QRect n(next->mapTo(next->window(), QPoint(0, 0)), next->size());
        if (whole.bottom() >= n.top())
            return QStringLiteral("the message ends at %1, over %2 starting at %3")
                .arg(whole.bottom())
                .arg(next->objectName())
                .arg(n.top());
    }
    return {};
}

inline void keepShot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("CORVANE_SHOTS");
    if (dir.isEmpty() || !w)
        return;
    QDir().mkpath(dir);
    w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

}  // namespace support
