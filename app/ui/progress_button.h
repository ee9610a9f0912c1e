#pragma once
// A button with an icon and a label that, while busy, is disabled and shows a small spinner
// in the icon's place beside its label, which may change meanwhile ("Searching… 40%").

#include <QIcon>
#include <QPointer>
#include <QPushButton>

namespace ui {

class Spinner;

class ProgressButton : public QPushButton {
    Q_OBJECT
public:
    explicit ProgressButton(QWidget* parent = nullptr);

    // The icon shown while not busy.
    void setIdleIcon(const QIcon& icon);
    void setBusy(bool busy);
    // Sets the label (also while busy: the spinner moves with it).
    void setLabel(const QString& text);
    bool isBusy() const { return m_busy; }
    Spinner* spinner() const { return m_spinner; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeSpinner();

    QIcon m_idleIcon;
    bool m_busy = false;
    Spinner* m_spinner = nullptr;
    // Where the focus waits while busy; set only when the button had it.
    QPointer<QWidget> m_parkedOn;
    bool m_parkedByTab = false;
};

}  // namespace ui
