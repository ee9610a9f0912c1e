#pragma once

#include <QWidget>

// PLACEHOLDER till screen: shown by the root view while the till is signed in, until the real
// till screen replaces this file pair.
class TillScreen : public QWidget {
    Q_OBJECT
public:
    explicit TillScreen(QWidget* parent = nullptr);
};
