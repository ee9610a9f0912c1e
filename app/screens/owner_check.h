#pragma once
// The signed-in user's screens (Manage, Back office, deleting the account) while another
// cashier sells on the till after a PIN switch: they open only once the signed-in user's
// password is given again.

#include <QCoroTask>

class QWidget;

// True at once while the signed-in user sells; otherwise asks over owner for that user's
// password and checks it with the server (as a renewed sign-in does). False when the question
// is closed or the password is refused (a snack bar says why).
QCoro::Task<bool> confirmSignedInUser(QWidget* owner);
