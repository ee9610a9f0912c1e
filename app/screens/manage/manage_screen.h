#pragma once
// The owner's "Manage business" page: today's figures as the server reports them, a grid of
// tiles that opens every management screen and business tool, and today's best sellers.
// Nothing is kept on the device: the figures come again at every opening, refresh and return
// from a tile's page.

#include "screens/tools/tools_screen.h"

#include <QColor>
#include <QCoroTask>
#include <QFrame>
#include <QList>
#include <QWidget>

#include <corvane/json.h>

#include <optional>
#include <vector>

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace ui {
class ListRow;
}

// One figure of the dashboard, already formatted.
struct FigureCard {
    QString icon;
    QColor color;
    QString label;
    QString value;
    std::optional<QString> note;
};

// A tile of the dashboard: the icon in a small square tinted orange, a title and what it is
// for. Activated by a click, Enter or Space.
class ManageTile : public QFrame {
    Q_OBJECT
public:
    explicit ManageTile(ToolEntry entry, QWidget* parent = nullptr);
    const ToolEntry& entry() const { return m_entry; }

Q_SIGNALS:
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ToolEntry m_entry;
};

class ManageScreen : public QWidget {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    static constexpr int kWideFrom = 701;  // wider than 700 logical pixels

    explicit ManageScreen(QWidget* parent = nullptr);

    const std::optional<Json>& data() const { return m_data; }
    const std::optional<QString>& error() const { return m_error; }
    bool wide() const { return m_wide; }

    // The figure cards for a reply (an empty reply gives the zero figures).
    static std::vector<FigureCard> figures(const Json& data, const QString& symbol);
    // "▲ 12% vs yesterday", or nothing when the change is not a number.
    static std::optional<QString> trendNote(const Json& data);
    // The greeting line for the hour and the cashier's name.
    static QString greeting(int hour, const QString& cashier);
    // The dashboard's own seven tiles, then the account's business tools.
    static QList<ToolEntry> tiles();

    QList<ManageTile*> tileWidgets() const { return m_tiles; }

Q_SIGNALS:
    // A load has ended, well or not (for tests).
    void loadFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> load();
    QCoro::Task<void> openTile(ToolEntry entry);
    void refresh();
    void placeGrids();

    std::optional<Json> m_data;
    std::optional<QString> m_error;
    int m_loads = 0;
    bool m_wide = false;

    QLabel* m_greeting = nullptr;
    QLabel* m_errorLabel = nullptr;
    QGridLayout* m_cardGrid = nullptr;
    QGridLayout* m_tileGrid = nullptr;
    // What the grids are laid in: its width (the page's less a scroll bar) sets the tiles'.
    QWidget* m_canvas = nullptr;
    std::vector<QFrame*> m_cards;
    QList<ManageTile*> m_tiles;
    QFrame* m_bestPanel = nullptr;
    QVBoxLayout* m_bestRows = nullptr;
    std::vector<ui::ListRow*> m_bestPool;
};
