#pragma once
// The user's application-support folder: the local database, the start-up log and the web
// view's data live there.

#include <QString>

namespace paths {

// The folder (created when missing). Under QStandardPaths test mode it is the test location.
QString appSupportDir();
// Tests and tools: use this folder instead; an empty text restores the standard one.
void setAppSupportDir(const QString& folder);
// A file directly inside the folder.
QString appSupportFile(const QString& name);

}  // namespace paths
