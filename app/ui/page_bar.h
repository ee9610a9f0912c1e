#pragma once
// The bar at the top of a pushed page: a back button that leaves the page without an answer,
// the page's title, and icon buttons at the right end.

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace ui {

class ElidedLabel;

class PageBar : public QWidget {
    Q_OBJECT
public:
    explicit PageBar(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    QLabel* titleLabel() const;
    QToolButton* backButton() const { return m_back; }
    // An icon button at the right end, in the order added.
    QToolButton* addAction(const QString& iconName, const QString& toolTip);
    // A control of the page's own (a text button) among the right end's, at index of them.
    void insertWidget(int index, QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* m_back = nullptr;
    ElidedLabel* m_title = nullptr;
    QHBoxLayout* m_actions = nullptr;
};

}  // namespace ui
