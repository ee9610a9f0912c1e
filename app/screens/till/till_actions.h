#pragma once
// The pages the till pushes on the navigator, one function each: the one place where the till
// names the page it opens.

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

}  // namespace till
