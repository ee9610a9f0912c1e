#pragma once
// A dialog's row of buttons: side by side at the right end while they fit, one above the other
// across the whole width where they do not (a narrow window), so that no button's words are cut.
//
//     auto* row = new ui::ButtonRow(dialog->panel());
//     row->addButton(reprint);

#include <QWidget>

class QBoxLayout;
class QPushButton;

namespace ui {

class ButtonRow : public QWidget {
public:
    explicit ButtonRow(QWidget* parent = nullptr);
    void addButton(QPushButton* button);
    bool stacked() const;

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The width the buttons take side by side.
    int sideBySide() const;
    void arrange();

    QBoxLayout* m_layout = nullptr;
};

}  // namespace ui
