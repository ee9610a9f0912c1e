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

inline void keepShot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("CORVANE_SHOTS");
    if (dir.isEmpty() || !w)
        return;
    QDir().mkpath(dir);
    w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

}  // namespace support
