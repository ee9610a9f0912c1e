#pragma once
// The pages the till pushes on the navigator, one function each. Pages that are still being
// built elsewhere are stand-ins that say what they will hold; each function is the one place
// to put the real page in.

class QWidget;

namespace till {

QWidget* salesHistoryPage();
QWidget* tillSessionPage();
QWidget* settingsPage();
QWidget* managePage();
QWidget* backOfficePage();

// A page with a title bar and a sentence, for a page not built yet.
QWidget* comingPage(const char* objectName, const char* title, const char* holds);

}  // namespace till
