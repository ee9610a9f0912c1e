#pragma once
// Files of the asset folder that the engine ships beside the application library
// (data/assets/).

#include <QString>

namespace ui {

// main sets the folder the engine names; without it the folder beside the library holding
// this code is used, then data/assets beside the program.
void setAssetsDir(const QString& folder);
// The full path of an existing asset ("icon/icon.png"), or an empty text.
QString assetPath(const QString& relative);

}  // namespace ui
