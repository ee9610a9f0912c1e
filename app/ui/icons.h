#pragma once
// The icons bundled into the library (Material Design Icons, as SVG resources). Names are
// the icon set's own ("fingerprint", "eye-off", "cart"); the files sit in app/ui/icons/.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace ui {

// Registers the compiled-in resources; called by installTheme and icon(), safe to repeat.
void initIcons();

// The named icon painted in color (disabled: a faded grey). An unknown name gives a null
// icon, which a debug build reports.
// Without a colour: the theme's icon colour (ui::kIcon).
QIcon icon(const QString& name);
QIcon icon(const QString& name, const QColor& color);
QPixmap iconPixmap(const QString& name, int size, const QColor& color, qreal dpr = 1.0);
bool hasIcon(const QString& name);
// A file holding the named icon painted in color, for style sheets, which take an image by its
// path only: written once per name and colour into a folder kept while the program runs.
QString iconFile(const QString& name, const QColor& color);

}  // namespace ui
