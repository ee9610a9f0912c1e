#pragma once
// What a whole screen is checked for, widget by widget, wherever it is: texts of labels and
// buttons cut off instead of fitting or ending in an ellipsis, controls drawn over one another,
// controls a screen reader has no words for, and lists or forms that a finger cannot drag.
// Each finding names the widget by object names (class names where it has none) and its text.

#include "support/fit_checks.h"
#include "ui/fit_label.h"
#include "ui/kinetic.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace support {

inline QString named(const QWidget* w, const QWidget* root) {
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w))
        text = l->text();
    else if (auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    const QString path = pathOf(w, root);
    return text.isEmpty() ? path : QStringLiteral("%1 \"%2\"").arg(path, text);
}

inline bool isControl(const QWidget* w) {
    // A scroll bar is read out by its place and value.
    if (qobject_cast<const QScrollBar*>(w))
        return false;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractSlider*>(w);
}

// Whether w is drawn where it stands: shown under root, not scrolled wholly out of view.
inline bool onScreen(const QWidget* w, const QWidget* root) {
    return shown(w, root) && !shownRect(w).isEmpty();
}

// The width a label's text takes on one line, rich text as drawn.
inline int textWidth(const QLabel* l) {
    if (l->textFormat() == Qt::RichText ||
        (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()))) {
        QTextDocument doc;
        doc.setDefaultFont(l->font());
        doc.setDocumentMargin(0);
        doc.setHtml(l->text());
        return int(std::ceil(doc.idealWidth()));
    }
    int need = 0;
    for (const QString& line : l->text().split(QLatin1Char('\n')))
        need = std::max(need, l->fontMetrics().horizontalAdvance(line));
    return need;
}

// Whether w sits in a strip that scrolls sideways by design (no vertical scrolling), where a
// part out of view is there to be scrolled to.
inline bool inSidewaysStrip(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* a = qobject_cast<const QAbstractScrollArea*>(p))
            if (a->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
                (a->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff || ui::dragScrolls(a)))
                return true;
    return false;
}

// What a sideways strip must never hide, wherever it is scrolled: "New sale", the cash drawer,
// and the active sale's chip with its amount. Each is found wholly in view when shown.
inline QStringList hiddenByStrips(QWidget* root) {
    QList<QWidget*> musts;
    for (const char* name : {"newSale", "cashDrawer"})
        for (QWidget* w : root->findChildren<QWidget*>(QString::fromLatin1(name)))
            musts.append(w);
    for (QWidget* chip : root->findChildren<QWidget*>())
        if (chip->property("ui").toString() == QLatin1String("sale-chip") &&
            chip->property("active").toBool()) {
            musts.append(chip);
            if (auto* amount = chip->findChild<QLabel*>(QStringLiteral("amount")))
                musts.append(amount);
        }
    QStringList out;
    for (QWidget* w : musts) {
        if (!w->isVisibleTo(root) || !w->window()->isVisible())
            continue;
        // Shown means the window draws it: inside every parent up to the window, none of which
        // is scrolled so that it is out of view.
        const QRect part = shownRect(w);
        if (part.size() != w->size())
            out.append(QStringLiteral("%1 is %2 px wide, %3 px of it in view")
                           .arg(named(w, root))
                           .arg(w->width())
                           .arg(std::max(0, part.width())));
    }
    return out;
}

// Labels and buttons whose text needs more room than they have, or that what holds them cuts
// at the side. A label that shrinks its figure to fit (ui::FitLabel) fits by design; an elided
// text ends in "…" and is measured as shown.
inline QStringList cutTexts(QWidget* root) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (!onScreen(l, root) || l->text().isEmpty() || dynamic_cast<ui::FitLabel*>(l))
            continue;
        const int room = l->contentsRect().width() - 2 * l->margin() - 2 * l->indent();
        if (!l->wordWrap()) {
            const int need = textWidth(l);
            if (need > room)
                out.append(QStringLiteral("%1 needs %2 px, has %3")
                               .arg(named(l, root))
                               .arg(need)
                               .arg(room));
            // Squeezed lower than its line, a text loses its descenders (or more).
            const int lines = int(l->text().count(QLatin1Char('\n'))) + 1;
            const int tall = lines * l->fontMetrics().height() - l->fontMetrics().leading();
            if (l->textFormat() != Qt::RichText && l->contentsRect().height() < tall - 1)
                out.append(QStringLiteral("%1 needs %2 px of height, has %3")
                               .arg(named(l, root))
                               .arg(tall)
                               .arg(l->contentsRect().height()));
        } else {
            // A wrapped text taller than its label runs under the next widget or is cut.
            const int need = l->heightForWidth(l->width());
            if (need > l->height() + 1)
                out.append(QStringLiteral("%1 needs %2 px of height, has %3")
                               .arg(named(l, root))
                               .arg(need)
                               .arg(l->height()));
        }
    }
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        // A line edit's own buttons show an icon only.
        if (!onScreen(b, root) || b->text().isEmpty() ||
            qobject_cast<QLineEdit*>(b->parentWidget()))
            continue;
        // An elided text (ending in "…") is measured as shown: its button asks for the whole
        // text's width and takes less.
        const int need = b->text().endsWith(QStringLiteral("…")) ? b->minimumSizeHint().width()
                                                                 : b->sizeHint().width();
        if (need > b->width())
            out.append(QStringLiteral("%1 needs %2 px, has %3")
                           .arg(named(b, root))
                           .arg(need)
                           .arg(b->width()));
    }
    for (QWidget* w : root->findChildren<QWidget*>()) {
        auto* l = qobject_cast<QLabel*>(w);
        if ((!l && !qobject_cast<QAbstractButton*>(w)) || (l && l->text().isEmpty()) ||
            !onScreen(w, root) || inSidewaysStrip(w))
            continue;
        const QRect part = shownRect(w);
        if (part.width() < w->width())
            out.append(QStringLiteral("%1 is %2 px wide, %3 px of it shown")
                           .arg(named(w, root))
                           .arg(w->width())
                           .arg(part.width()));
    }
    return out;
}

// Tiles of a grid stand as tall as the tallest one's content needs at their width: one taller
// than that shows an empty band under its texts (one shorter cuts them, which cutTexts finds).
inline QStringList tallTiles(QWidget* root) {
    QStringList out;
    for (const char* name : {"manageTile", "toolTile"}) {
        const QList<QWidget*> tiles = root->findChildren<QWidget*>(QString::fromLatin1(name));
        int tallest = 0;
        for (QWidget* t : tiles)
            if (onScreen(t, root) && t->layout())
                tallest = std::max(tallest, t->layout()->hasHeightForWidth()
                                                ? t->layout()->totalHeightForWidth(t->width())
                                                : t->layout()->totalMinimumSize().height());
        for (QWidget* t : tiles)
            if (onScreen(t, root) && t->layout() && t->height() > tallest + 2)
                out.append(QStringLiteral("%1 is %2 px high, its content needs %3")
                               .arg(named(t, root))
                               .arg(t->height())
                               .arg(tallest));
    }
    return out;
}

// Money fields carry the currency symbol inside their left end, the same in every form: a label
// that holds the symbol alone and stands outside a field is a money field of another make.
inline QStringList symbolsOutsideFields(QWidget* root, const QString& symbol) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (onScreen(l, root) && l->text().trimmed() == symbol &&
            !qobject_cast<QLineEdit*>(l->parentWidget()))
            out.append(QStringLiteral("%1 stands outside its field").arg(named(l, root)));
    return out;
}

// Pairs of visible sibling controls (labels with something to show, buttons, fields) that are
// drawn over one another.
inline QStringList overlappingControls(QWidget* root) {
    const auto counts = [root](const QWidget* w) {
        if (w->isWindow() || !onScreen(w, root))
            return false;
        if (auto* l = qobject_cast<const QLabel*>(w))
            return !l->text().isEmpty() || !l->pixmap().isNull();
        return isControl(w);
    };
    QStringList out;
    QList<QWidget*> parents = root->findChildren<QWidget*>();
    parents.prepend(root);
    for (QWidget* p : parents) {
        if (!onScreen(p, root) && p != root)
            continue;
        QList<QWidget*> kids;
        for (QObject* o : p->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && counts(w))
                kids.append(w);
        for (int i = 0; i < kids.size(); ++i)
            for (int j = i + 1; j < kids.size(); ++j)
                if (kids[i]->geometry().intersects(kids[j]->geometry()))
                    out.append(QStringLiteral("%1 over %2")
                                   .arg(named(kids[i], root), named(kids[j], root)));
    }
    return out;
}

// The visible controls under root that a screen reader would have no words for.
inline QStringList unnamedControls(QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!isControl(w) || !onScreen(w, root))
            continue;
        // A combo box's own line edit is read through the combo box.
        if (qobject_cast<QLineEdit*>(w) && qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
            out.append(pathOf(w, root));
    }
    return out;
}

// The visible lists and scrolling pages under root that do not follow a dragging finger
// (a text box drags to select, a combo box's list is a menu).
inline QStringList notDragScrolled(QWidget* root) {
    QStringList out;
    for (QAbstractScrollArea* a : root->findChildren<QAbstractScrollArea*>()) {
        if (!onScreen(a, root) || qobject_cast<QTextEdit*>(a) || qobject_cast<QPlainTextEdit*>(a))
            continue;
        bool inCombo = false;
        for (QWidget* p = a->parentWidget(); p; p = p->parentWidget())
            inCombo = inCombo || qobject_cast<QComboBox*>(p);
        if (!inCombo && !ui::dragScrolls(a))
            out.append(pathOf(a, root));
    }
    return out;
}

}  // namespace support
