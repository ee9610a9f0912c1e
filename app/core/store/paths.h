#pragma once
// The user's application-support folder: the local database, the start-up log and the web
// view's data live there. They hold staff PIN hashes, customers and every sale, so the folder
// and its files are the user's own: no other user of the computer may read them.

#include <QString>

namespace paths {

// The folder (created when missing, for the user alone). Under QStandardPaths test mode it is
// the test location.
QString appSupportDir();
// Tests and tools: use this folder instead; an empty text restores the standard one.
void setAppSupportDir(const QString& folder);
// A file directly inside the folder.
QString appSupportFile(const QString& name);

// Takes every right of other users from the folder and from what lies directly in it (what a
// folder inside holds is out of their reach with it). Run once at start.
void protectAppSupport();
// Makes the file, when missing, for the user alone; otherwise takes from it every right of
// other users. Nothing is changed for a path that is not there and cannot be made.
void keepPrivate(const QString& file);

}  // namespace paths
