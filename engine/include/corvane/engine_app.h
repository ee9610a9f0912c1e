#pragma once
// The engine as the application library's screens and the native plug-ins see it: the
// messenger (messenger.h), platform views and the entry point's context. Unlike embedder.h this
// side is written against Qt, with widgets.

#include <corvane/embedder.h>
#include <corvane/json.h>
#include <corvane/messenger.h>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace corvane {

// Makes a widget for a platform view of a registered type; args come from the application.
using PlatformViewFactory = std::function<QWidget*(int viewId, const Json& args, QWidget* parent)>;

// What a plug-in gets at registration.
class CORVANE_ENGINE_EXPORT PluginRegistrar {
public:
    virtual ~PluginRegistrar();
    virtual Messenger* messenger() = 0;
    virtual void registerViewFactory(const QString& viewType, PlatformViewFactory factory) = 0;
    virtual QString pluginName() const = 0;
};

// The registrar behind a handle from CorvaneDesktopEngineGetPluginRegistrar.
CORVANE_ENGINE_EXPORT PluginRegistrar* registrarFromRef(CorvanePluginRegistrarRef ref);

// Handed to the application's entry point. Lives as long as the engine.
class CORVANE_ENGINE_EXPORT AppContext {
public:
    virtual ~AppContext();
    virtual QStringList arguments() const = 0;
    virtual QString assetsPath() const = 0;
    virtual Messenger* messenger() = 0;
    // Puts the application's root widget into the engine's view (the view takes it over).
    virtual void setRootWidget(QWidget* root) = 0;
    // The widget that setRootWidget puts the root into, or null. A root made as its child
    // from the start is not moved when it is set: a widget with a style sheet that moves is
    // styled again, with everything inside it.
    virtual QWidget* rootParent() { return nullptr; }
    // A widget of a plug-in's view type, or null when no plug-in registered the type.
    virtual QWidget* createPlatformView(const QString& viewType, int viewId, const Json& args,
                                        QWidget* parent) = 0;
};

// Signature of the application's entry point (exported with C linkage).
using AppEntryPoint = void (*)(AppContext* context);

}  // namespace corvane
