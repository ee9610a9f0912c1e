// The yardstick of the start benchmark: the least a Qt Widgets program does to show a window,
// of the main window's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Hello"));
    window.resize(1280, 720);
    window.show();
    return app.exec();
}
