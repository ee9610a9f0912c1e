#pragma once
// The page that the settings row "Open / close till" pushes: the till session (open the
// till with a float, cash in and out, close it with a cash count and the end-of-day report).

class QWidget;

// A new till session page, for the caller to push.
QWidget* makeTillSessionPage();
