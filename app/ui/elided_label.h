#pragma once
// A plain text in at most a given number of lines (one unless told) that ends in an ellipsis
// when its room is shorter than the text, with the whole text in its tooltip. On one line it
// asks for the whole text's width and takes less, so a long name never pushes what stands
// beside it out of view; on more it wraps at words and is as tall as the lines it shows. A text
// format other than plain shows the text as it comes.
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
    void setMaxLines(int lines);
    int maxLines() const { return m_maxLines; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What is shown at a width of text room, in how many lines, and whether it is cut.
    QString fitted(int room, int* lines = nullptr, bool* cut = nullptr) const;
    int roomAt(int width) const;
    void fit();

    QString m_full;
    int m_maxLines = 1;
};

}  // namespace ui
