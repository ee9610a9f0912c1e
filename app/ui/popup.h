#pragma once
// Dialogs and bottom sheets drawn over the window as overlays, with awaitable answers:
//
//     auto* dialog = new ui::Dialog(this, title);
//     ... fill dialog->content(), dialog->addButton(...)
//     dialog->open();
//     std::optional<QString> text = co_await dialog->answer<QString>();
//
// Nothing runs a nested event loop. Closing without an answer (the barrier when it is
// dismissible, Escape, the owner widget going away) answers nothing. The owner is the
// widget that asked; when it is destroyed the popup closes with it. The popup deletes itself
// after it closed.
//
// With GCC 12, hoist string literals into local QString variables before putting them in a
// co_await expression.

#include "ui/answer.h"
#include "ui/theme.h"

#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace ui {

class TextField;

class Popup : public QWidget {
    Q_OBJECT
public:
    enum class Placement { Center, Bottom };

    Popup(QWidget* owner, Placement placement);
    ~Popup() override;

    // Where the content goes; the panel is the white card or sheet.
    QWidget* panel() const { return m_panel; }
    QVBoxLayout* panelLayout() const { return m_panelLayout; }

    // Whether a tap on the barrier (and Escape) closes the popup without an answer.
    void setBarrierDismissible(bool dismissible) { m_dismissible = dismissible; }
    bool barrierDismissible() const { return m_dismissible; }
    // Sheets only: may take the whole height instead of at most nine sixteenths.
    void setFullHeight(bool full);
    // Dialogs only: the width the content would like (the card adds its margins). The dialog
    // is never narrower than its content needs nor wider than the window allows.
    void setContentWidth(int width);

    // Shows the popup over the owner's window and moves the focus into it.
    void open();
    bool isOpen() const { return m_open; }

    template <typename T>
    Answer<T> answer() const {
        return m_answer.answer<T>();
    }

    // The popups currently shown over the window of w, oldest first.
    static QList<Popup*> openOn(QWidget* w);
    // Puts the popups over the window of w in front in the order they opened, then its snack
    // bar: the newest popup is in front of the others and the snack bar in front of them all.
    static void restack(QWidget* w);

public Q_SLOTS:
    void finish(const QVariant& value);
    void dismiss();

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void close(std::optional<QVariant> value);
    void placePanel();
    // What the panel needs at a width: its own hints, with every scroll area in it taken at
    // the whole size of what it holds (a scroll area asks for a few lines only).
    int neededWidth() const;
    int wantedHeight(int width) const;
    QList<QScrollArea*> scrollAreas() const;

    Placement m_placement;
    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_previousFocus;
    bool m_previousByTab = false;
    QWidget* m_panel = nullptr;
    QVBoxLayout* m_panelLayout = nullptr;
    AnswerSource m_answer;
    bool m_dismissible = true;
    bool m_fullHeight = false;
    int m_contentWidth = 0;
    bool m_placing = false;
    quint64 m_opening = 0;
    bool m_open = false;
    bool m_closing = false;
};

// A centred dialog: a title, content, and a row of buttons at the foot.
class Dialog : public Popup {
    Q_OBJECT
public:
    Dialog(QWidget* owner, const QString& title);

    QVBoxLayout* content() const { return m_content; }
    QLabel* titleLabel() const { return m_title; }
    // A button that closes the dialog answering answer (nothing: closes without an answer).
    QPushButton* addButton(const QString& text, ButtonRole role, std::optional<QVariant> answer);

private:
    QLabel* m_title = nullptr;
    QVBoxLayout* m_content = nullptr;
    QHBoxLayout* m_buttons = nullptr;
};

// A bottom sheet: an optional title over content. The barrier closes it by default.
class Sheet : public Popup {
    Q_OBJECT
public:
    explicit Sheet(QWidget* owner, const QString& title = {});
    QVBoxLayout* content() const { return m_content; }

private:
    QVBoxLayout* m_content = nullptr;
};

// A veil over the whole window of owner while the program waits for something the user has
// just asked for: a text in a card at its centre, and no click, tap, wheel or key reaches
// anything behind it. It is in front of every popup; a snack bar is in front of it. The keys
// go back to the owner's focus home when it goes, unless a popup has them.
class Veil : public QWidget {
    Q_OBJECT
public:
    Veil(QWidget* owner, const QString& text);
    ~Veil() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect card() const;

    QPointer<QWidget> m_owner;
    QString m_text;
    QWidget* m_spinner = nullptr;
};

// co_await gives true only when the confirming button was pressed.
class Decision {
public:
    explicit Decision(Answer<bool> answer) : m_answer(std::move(answer)) {}
    bool await_ready() const noexcept { return m_answer.await_ready(); }
    void await_suspend(std::coroutine_handle<> h) { m_answer.await_suspend(h); }
    bool await_resume() const { return m_answer.await_resume().value_or(false); }

private:
    Answer<bool> m_answer;
};

// A question: a plain button that declines and a filled one that confirms (a red text
// button when destructive). The barrier closes it, which counts as no.
Decision confirm(QWidget* owner, const QString& title, const QString& message, const QString& yes,
                 const QString& no, bool destructive = false);

// A dialog with one text field. cancelText empty: no cancel button. Answers the field's text
// exactly as typed when the confirming button is pressed (or Enter in the field).
struct TextQuestion {
    QString title;
    QString label;
    QString text;  // the field's start value
    QString hint;
    QString confirmText;
    QString cancelText;
    bool password = false;
    bool barrierDismissible = true;
};
Answer<QString> askText(QWidget* owner, const TextQuestion& question);

// A sheet listing choices; answers the index of the one tapped.
Answer<int> chooseFromList(QWidget* owner, const QString& title, const QStringList& items,
                           int current = -1);

}  // namespace ui
