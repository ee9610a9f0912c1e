#pragma once
// The page stack: the first page is the home; pages pushed over it take the whole view and
// are awaited for the answer they are popped with.
//
//     auto* nav = ui::Navigator::of(this);
//     std::optional<bool> saved = co_await nav->push<bool>(new ProductForm(...));
//
// A popped page is deleted. A page destroyed on its own is popped without an answer. Escape
// and Alt+Left on a pushed page press its back button (or pop it when it has none).

#include "ui/answer.h"

#include <QHash>
#include <QPointer>
#include <QStackedWidget>

#include <memory>
#include <optional>

namespace ui {

class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // The nearest navigator that holds w (w itself included), or nothing.
    static Navigator* of(QWidget* w);

    // Replaces the first page (and pops every page above it).
    void setHome(QWidget* page);
    QWidget* home() const;

    template <typename T>
    Answer<T> push(QWidget* page) {
        return pushPage(page)->template answer<T>();
    }

    // Pops the top page (never the home) with answer; nothing when only the home is shown.
    void pop(std::optional<QVariant> answer = std::nullopt);
    // Pops every page above the home, each without an answer.
    void popToFirst();

    int depth() const { return count(); }
    QWidget* top() const { return currentWidget(); }

Q_SIGNALS:
    void pushed(QWidget* page);
    void popped();

protected:
    // The focus given to the navigator itself goes on to the page shown.
    void focusInEvent(QFocusEvent* event) override;
    // Escape and Alt+Left that no widget of a pushed page took go back, as its back button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    AnswerSource* pushPage(QWidget* page);
    void forget(QObject* page);

    QHash<QObject*, std::shared_ptr<AnswerSource>> m_answers;
    // The focused widget when each page was pushed, given the focus back when it pops.
    QHash<QObject*, QPointer<QWidget>> m_focusBefore;
    QHash<QObject*, bool> m_beforeByTab;
};

}  // namespace ui
