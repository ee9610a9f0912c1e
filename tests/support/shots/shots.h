#pragma once
// The frame that every documentation screenshot program shares: the application with the shop's
// theme, the pictures and the window size read from the command line, an app-support folder of
// the program's own, the waits between steps, and saving what a widget shows as a PNG. A program
// gives its steps as one coroutine and its main is one call of run():
//
//     QCoro::Task<bool> shoot(shots::Args args) { ... co_return shots::save(&page,
//     args.picture(0)); } int main(int argc, char** argv) { return shots::run(argc, argv,
//     {.pictures = 1}, shoot); }
//
// Run the programs on a real display (or under xvfb-run with QT_QPA_PLATFORM=xcb).

#include <QCoroTask>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace ui {
class Navigator;
}

namespace shots {

// How a program reads its command line: <picture>... [width height] [<picture>...].
struct Layout {
    // The pictures named first, all of which the program needs.
    explicit Layout(int firstPictures) : pictures(firstPictures) {}

    // A width and a height may follow the first pictures, and further pictures may follow
    // them; fallback is the window size when none is given. Without a size the pictures go on.
    Layout sized(QSize fallback) const {
        Layout layout = *this;
        layout.size = fallback;
        return layout;
    }
    // No app-support folder of the program's own (in a temporary place, for it to seed the
    // database): its fixture makes one, or it reads none.
    Layout withoutOwnFolder() const {
        Layout layout = *this;
        layout.ownFolder = false;
        return layout;
    }

    int pictures;
    QSize size;
    bool ownFolder = true;
};

// What the command line asked for.
struct Args {
    // Every picture named, in order.
    QStringList pictures;
    // From the command line, or the layout's.
    QSize size;

    // The i-th picture, or an empty text when the command line named fewer.
    QString picture(int i) const;
};

using Shoot = QCoro::Task<bool> (*)(Args args);

// Runs a screenshot program: the application, the theme, the folder, then shoot once the event
// loop turns, whose answer is whether every picture was saved. The exit code is 0 when they
// were, 1 when one was not or shoot threw, 2 when the command line named too few pictures.
int run(int argc, char** argv, const Layout& layout, Shoot shoot);

// Lets the event loop run for ms milliseconds: what was shown lays itself out and paints.
QCoro::Task<void> pause(int ms);

// Saves what widget shows as a PNG at file; false when it could not.
bool save(QWidget* widget, const QString& file);

// Shows nav as the program's window at size, with home as its first page.
void show(ui::Navigator& nav, QSize size, QWidget* home);

}  // namespace shots
