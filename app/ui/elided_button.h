#pragma once
// A push button whose text ends in "…" when the button is given less room than the text
// needs, with the whole text in its tooltip. It asks for the whole text's width and can be
// squeezed down to its icon and an ellipsis, so a row of such buttons stays one row.
//
//     auto* chip = new ui::ElidedButton(bar);
//     chip->setFullText(tableName);  // "Terrace, table by the wi…" where room is short

#include <QPushButton>

namespace ui {

class ElidedButton : public QPushButton {
public:
    explicit ElidedButton(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_full; }
    // What the button shows now: the whole text or its elided start.
    const QString& shownText() const { return m_shown; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The button's width less its text: the icon, the padding and the frame.
    int chrome() const;
    void fit();

    QString m_full;
    QString m_shown;
};

}  // namespace ui
