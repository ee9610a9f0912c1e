#pragma once
// The pages the till pushes on the navigator, one function each. The sales history and the
// till session are still being built elsewhere: until then their functions give a page that
// says what it will hold, and each function is the one place to put the real page in.

#include <QString>

class QWidget;

namespace till {

// The keyboard shortcuts dialog's rows: the key cap and what it does.
struct KeyRow {
    const char* cap;
    const char* text;
};
inline constexpr KeyRow kKeyRows[] = {
    {"F2", "Search or scan"},
    {"3*  then scan", "Add 3 of the item"},
    {"Enter", "Add the scanned / only match"},
    {"F3", "Choose the customer"},
    {"F4", "Discount on the sale"},
    {"F6", "Park the sale, serve the next customer"},
    {"F7", "Last receipt (reprint / share)"},
    {"F8", "Sales, reprints and returns"},
    {"F9", "Pay"},
    {"F10", "Show / hide today's figures"},
    {"Ctrl+N", "New sale"},
    {"Ctrl+Tab", "Next open sale"},
    {"Ctrl+L", "Tiles or list"},
    {"Ctrl+D", "Remove the last item added"},
    {"Esc", "Clear the search"},
};

QWidget* salesHistoryPage();
QWidget* tillSessionPage();
QWidget* settingsPage();
QWidget* managePage();
QWidget* backOfficePage();
QWidget* toolsPage();

// A page with a title bar and a sentence, for a page not built yet.
QWidget* comingPage(const char* objectName, const char* title, const char* holds);

}  // namespace till
