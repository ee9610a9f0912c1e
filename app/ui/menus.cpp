/*
 * Installs a filter on a menu that shifts it back inside its parent's window when it shows. A menu
 * without a parent widget stays where it is.
 */
#include "ui/menus.h"

#include <QEvent>
#include <QMenu>
#include <QObject>
#include <QRect>
#include <QWidget>

#include <algorithm>

namespace ui {
namespace {

class InsideWindow : public QObject {
public:
    explicit InsideWindow(QMenu* menu) : QObject(menu) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* menu = static_cast<QMenu*>(watched);
            if (QWidget* anchor = menu->parentWidget()) {
                QWidget* window = anchor->window();
                const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
                QRect r = menu->geometry();
                // With a window spanning 100 to 499, a menu 200 wide at 350 moves to 499 - 200 + 1
                // = 300. One too wide keeps its left edge at 100.
                r.moveLeft(std::max(area.left(), std::min(r.left(), area.right() - r.width() + 1)));
                r.moveTop(std::max(area.top(), std::min(r.top(), area.bottom() - r.height() + 1)));
                if (r.topLeft() != menu->pos())
                    menu->move(r.topLeft());
            }
        }
        return false;
    }
};

}  // namespace

void keepInsideWindow(QMenu* menu) {
    menu->installEventFilter(new InsideWindow(menu));
}

}  // namespace ui
