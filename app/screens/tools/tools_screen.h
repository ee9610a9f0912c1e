#pragma once
// The business tools hub: which trade tools the signed-in account has switched on, in their
// fixed order, and a grid of tiles that opens each.

#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QGridLayout;
class QLabel;

// One business tool: its icon (a name of ui::icon), title, one line of what it is for, and
// the function that builds its page (empty while the tool's page is not part of this build).
struct ToolEntry {
    QString icon;
    QString title;
    QString subtitle;
    std::function<QWidget*()> open;
};

// The tools switched on for the account, from the bootstrap data alone.
QList<ToolEntry> businessTools();

class ToolTile : public QFrame {
    Q_OBJECT
public:
    explicit ToolTile(ToolEntry entry, QWidget* parent = nullptr);
    const ToolEntry& entry() const { return m_entry; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openTool();
    ToolEntry m_entry;
};

class ToolsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ToolsScreen(QWidget* parent = nullptr);
    // The grid's column count for a window width.
    static int columnsFor(int width) { return width > 700 ? 3 : 2; }
    int columns() const { return m_columns; }
    QList<ToolTile*> tiles() const { return m_tiles; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeTiles();

    QGridLayout* m_grid = nullptr;
    QList<ToolTile*> m_tiles;
    int m_columns = 0;
};
