#pragma once
// Finding a page's widgets by their object names, as the screen tests click and read them.

#include <QString>
#include <QWidget>

namespace support {

// The child of root of that type and name, or null (with a warning that names it) when there
// is none.
template <typename T>
T* child(QWidget* root, const char* name) {
    T* w = root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    if (!w)
        qWarning("no child named %s", name);
    return w;
}

template <typename T>
T* child(QWidget* root, const QString& name) {
    T* w = root ? root->findChild<T*>(name) : nullptr;
    if (!w)
        qWarning("no child named %s", qPrintable(name));
    return w;
}

}  // namespace support
