#pragma once

#include <QWidget>

// PLACEHOLDER sign-in screen: shown by the root view while the till is signed out, until the
// real sign-in screen replaces this file pair.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget* parent = nullptr);
};
