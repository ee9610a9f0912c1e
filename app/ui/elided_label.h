#pragma once
// A plain text on one line that ends in an ellipsis when its room is shorter than the text,
// with the whole text in its tooltip. It asks for the whole text's width and takes less, so a
// long name never pushes what stands beside it out of view. A text format other than plain
// shows the text as it comes.
//
//     auto* name = new ui::ElidedLabel(bar);
//     name->setFullText(shopName);  // "Kofi Stores, Osu Oxford Str…" where room is short

#include <QLabel>

namespace ui {

class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_full; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();

    QString m_full;
};

}  // namespace ui
