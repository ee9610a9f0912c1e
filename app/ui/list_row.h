#pragma once
// One row of a record list: a leading picture or icon, a title over a second line, and
// buttons at the right end. A plain text title too long for its room ends in an ellipsis (the
// whole title in its tooltip; title() answers the whole). A click on the row outside its buttons
// (or Enter while it has the focus) emits clicked. Rows are made once and updated in place.

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace ui {

enum class TextRole;

class ListRow : public QWidget {
    Q_OBJECT
public:
    explicit ListRow(QWidget* parent = nullptr);

    // Puts widget at the left end (replacing any before it); the row owns it.
    void setLeading(QWidget* widget);
    QWidget* leading() const { return m_leading; }
    void setTitle(const QString& text);
    QString title() const;
    // The second line; hidden when empty.
    void setSubtitle(const QString& text);
    QString subtitle() const;
    // Muted or Error; set again only when it changes.
    void setSubtitleRole(TextRole role);
    TextRole subtitleRole() const { return m_subtitleRole; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    // Adds widget at the right end, after those added before.
    void addTrailing(QWidget* widget);
    // Whether the row reacts to clicks (with a pointing cursor and a hover shade).
    void setClickable(bool clickable);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_row = nullptr;
    QWidget* m_leading = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QHBoxLayout* m_trailing = nullptr;
    TextRole m_subtitleRole;
    bool m_clickable = true;
    bool m_hover = false;
};

}  // namespace ui
