#include "ui/navigator.h"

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
}

QWidget* Navigator::home() const {
    return count() > 0 ? widget(0) : nullptr;
}

AnswerSource* Navigator::pushPage(QWidget* page) {
    auto source = std::make_shared<AnswerSource>();
    m_answers.insert(page, source);
    connect(page, &QObject::destroyed, this, [this](QObject* gone) { forget(gone); });
    addWidget(page);
    setCurrentWidget(page);
    page->setFocus();
    Q_EMIT pushed(page);
    return source.get();
}

void Navigator::forget(QObject* page) {
    auto source = m_answers.take(page);
    if (source)
        source->settle(std::nullopt);
}

void Navigator::pop(std::optional<QVariant> answer) {
    if (count() <= 1)
        return;
    QWidget* page = widget(count() - 1);
    auto source = m_answers.take(page);
    removeWidget(page);
    setCurrentIndex(count() - 1);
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
