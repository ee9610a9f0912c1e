/*
 * Creates the till session page without a parent; its caller owns it.
 */
#include "screens/settings/till_session_entry.h"

#include "screens/checkout/till_session_screen.h"

QWidget* makeTillSessionPage() {
    return new TillSessionScreen;
}
