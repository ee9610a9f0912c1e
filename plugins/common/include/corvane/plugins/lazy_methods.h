#pragma once
// A plug-in whose methods need a heavy library (Qt Bluetooth, Qt PDF) keeps them in a library
// of its own beside the plug-in: the channel is registered at start with every method name,
// and the library, with everything it links, is loaded at the first call of any of them.
//
// The library exports, with C linkage, a function of type OpenMethods that fills in the
// handlers; objects it makes hang off the owner it is given (the messenger), so they go when
// the messenger goes.

#include <corvane/plugins/plugin_support.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QObject>

#include <dlfcn.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane::plugin {

using OpenMethods = void (*)(QObject* owner, std::map<std::string, Handler>* methods);

// The folder of the library that holds anchor (an address inside the calling plug-in).
inline QString libraryFolder(const void* anchor) {
    Dl_info info{};
    if (dladdr(anchor, &info) == 0 || !info.dli_fname)
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

class LazyMethods {
public:
    LazyMethods(QObject* owner, QString libraryPath, const char* symbol)
        : m_owner(owner), m_path(std::move(libraryPath)), m_symbol(symbol) {}

    // The handler of name, the library loaded now if need be. A load that failed is tried
    // again at the next call.
    const Handler& method(const std::string& name) {
        if (!m_loaded)
            load();
        auto it = m_methods.find(name);
        if (it == m_methods.end())
            throw CallError("unavailable",
                            "The library " + m_path.toStdString() + " has no method " + name + ".");
        return it->second;
    }

private:
    void load() {
        QLibrary library(m_path);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load())
            throw CallError("unavailable", "A library this function needs could not be loaded: " +
                                               library.errorString().toStdString());
        auto open = reinterpret_cast<OpenMethods>(library.resolve(m_symbol));
        if (!open)
            throw CallError("unavailable",
                            "The library " + m_path.toStdString() + " is not the expected one.");
        open(m_owner, &m_methods);
        m_loaded = true;
    }

    QObject* m_owner;
    QString m_path;
    const char* m_symbol;
    std::map<std::string, Handler> m_methods;
    bool m_loaded = false;
};

// Registers names on channel, each handled by the lazily loaded library's handler of the same
// name (see LazyMethods).
inline void registerLazyMethods(Messenger& messenger, const QString& channel,
                                std::shared_ptr<LazyMethods> lazy,
                                const std::vector<std::string>& names) {
    std::map<std::string, Handler> methods;
    for (const std::string& name : names)
        methods[name] = [lazy, name](const Json& args, Result result) {
            lazy->method(name)(args, std::move(result));
        };
    registerMethods(messenger, channel, std::move(methods));
}

}  // namespace corvane::plugin
