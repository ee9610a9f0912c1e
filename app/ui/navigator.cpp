#include "ui/navigator.h"

#include "ui/focus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

namespace ui {

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("ui-navigator"));
}

Navigator::~Navigator() {
    // Waiters of pages still shown learn that no answer comes. The pages are deleted after
    // this body, as children; they must not reach forget() on a navigator that is gone.
    const auto answers = std::exchange(m_answers, {});
    for (auto it = answers.begin(); it != answers.end(); ++it) {
        it.key()->disconnect(this);
        it.value()->settle(std::nullopt);
    }
}

Navigator* Navigator::of(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (auto* nav = qobject_cast<Navigator*>(p))
            return nav;
    }
    return nullptr;
}

void Navigator::setHome(QWidget* page) {
    popToFirst();
    QWidget* old = home();
    insertWidget(0, page);
    setCurrentIndex(0);
    if (old && old != page) {
        removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    // The new first page takes the keys where it chose (its first field by default).
    focusInto(page);
}

void Navigator::focusInEvent(QFocusEvent* event) {
    QStackedWidget::focusInEvent(event);
    focusInto(currentWidget());
}

void Navigator::keyPressEvent(QKeyEvent* event) {
    // Escape and Alt+Left leave a pushed page as its back button does.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool back = (event->key() == Qt::Key_Escape && mods == Qt::NoModifier) ||
                      (event->key() == Qt::Key_Left && mods == Qt::AltModifier) ||
                      event->key() == Qt::Key_Back;
    if (!back || count() <= 1) {
        QStackedWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (event->isAutoRepeat())
        return;
    QWidget* page = currentWidget();
    auto* button = page->findChild<QAbstractButton*>(QStringLiteral("back"));
    if (button && button->isVisibleTo(page) && button->isEnabled())
        button->click();
    else
        pop();
}

QWidget* Navigator::home() const {
    return count() > 0 ? widget(0) : nullptr;
}

AnswerSource* Navigator::pushPage(QWidget* page) {
    auto source = std::make_shared<AnswerSource>();
    m_answers.insert(page, source);
    connect(page, &QObject::destroyed, this, [this](QObject* gone) { forget(gone); });
    QWidget* before = QApplication::focusWidget();
    m_focusBefore.insert(page, before);
    m_beforeByTab.insert(page, reachedByTab(before));
    // The control the page chose while it was built; hiding the page under it moves the keys
    // on to whatever comes next, which is no choice of the new page.
    const QPointer<QWidget> chosen = page->focusWidget();
    addWidget(page);
    setCurrentWidget(page);
    if (chosen && chosen != page && page->isAncestorOf(chosen) && chosen->isEnabled() &&
        chosen->isVisibleTo(page))
        chosen->setFocus(Qt::OtherFocusReason);
    else
        focusFirst(page);
    Q_EMIT pushed(page);
    return source.get();
}

void Navigator::forget(QObject* page) {
    auto source = m_answers.take(page);
    m_focusBefore.remove(page);
    m_beforeByTab.remove(page);
    if (source)
        source->settle(std::nullopt);
}

void Navigator::pop(std::optional<QVariant> answer) {
    if (count() <= 1)
        return;
    QWidget* page = widget(count() - 1);
    auto source = m_answers.take(page);
    const QPointer<QWidget> before = m_focusBefore.take(page);
    const bool byTab = m_beforeByTab.take(page);
    removeWidget(page);
    setCurrentIndex(count() - 1);
    // The page under it gets the focus back where it was, a page that owns the keys at its
    // home.
    QWidget* under = currentWidget();
    if (!focusHomeOf(under) && before && before->isVisible() && before->isEnabled())
        giveFocusBack(before, byTab);
    else
        focusInto(under);
    page->disconnect(this);
    page->deleteLater();
    if (source)
        source->settle(std::move(answer));
    Q_EMIT popped();
}

void Navigator::popToFirst() {
    while (count() > 1)
        pop(std::nullopt);
}

}  // namespace ui
