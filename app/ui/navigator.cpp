#include "ui/navigator.h"

#include "ui/focus.h"

#include <QApplication>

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

QWidget* Navigator::home() const {
    return count() > 0 ? widget(0) : nullptr;
}

AnswerSource* Navigator::pushPage(QWidget* page) {
    auto source = std::make_shared<AnswerSource>();
    m_answers.insert(page, source);
    connect(page, &QObject::destroyed, this, [this](QObject* gone) { forget(gone); });
    m_focusBefore.insert(page, QApplication::focusWidget());
    addWidget(page);
    setCurrentWidget(page);
    focusInto(page);
    Q_EMIT pushed(page);
    return source.get();
}

void Navigator::forget(QObject* page) {
    auto source = m_answers.take(page);
    m_focusBefore.remove(page);
    if (source)
        source->settle(std::nullopt);
}

void Navigator::pop(std::optional<QVariant> answer) {
    if (count() <= 1)
        return;
    QWidget* page = widget(count() - 1);
    auto source = m_answers.take(page);
    const QPointer<QWidget> before = m_focusBefore.take(page);
    removeWidget(page);
    setCurrentIndex(count() - 1);
    // The page under it gets the focus back where it was.
    if (before && before->isVisible() && before->isEnabled())
        before->setFocus(Qt::OtherFocusReason);
    else
        focusInto(currentWidget());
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
