#pragma once
// The engine as the application library and the native plug-ins see it: the messenger with
// named channels, JSON method calls on top of it, platform views and the entry point's
// context. Unlike embedder.h this side is written against Qt.

#include <corvane/embedder.h>
#include <corvane/json.h>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace corvane {

// Binary messages on named channels. Both sides (application and plug-ins) may register a
// handler for a channel and send on any channel. Messages and replies are always delivered
// later from the event loop, never inside send().
class CORVANE_ENGINE_EXPORT Messenger : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(const QByteArray& reply)>;
    using Handler = std::function<void(const QByteArray& message, Reply reply)>;

    explicit Messenger(QObject* parent = nullptr);
    ~Messenger() override;

    // An empty handler removes the channel.
    void setHandler(const QString& channel, Handler handler);
    bool hasHandler(const QString& channel) const;
    // onReply gets the handler's answer; for a channel with no handler it gets an error
    // envelope with the code "unknown_channel". A handler that never replies leaves onReply
    // uncalled; one that replies twice is answered once.
    void send(const QString& channel, const QByteArray& message, Reply onReply = {});

private:
    QHash<QString, std::shared_ptr<Handler>> m_handlers;
};

// The JSON method call carried on a channel: {"method": M, "args": A}, answered by
// {"result": R} or {"error": {"code": C, "message": T}}.
struct MethodCall {
    std::string method;
    Json args;
};

struct MethodResponse {
    bool ok = false;
    Json result;            // when ok
    std::string errorCode;  // when not ok
    std::string errorMessage;
};

CORVANE_ENGINE_EXPORT QByteArray encodeMethodCall(const std::string& method, const Json& args);
CORVANE_ENGINE_EXPORT QByteArray encodeSuccess(const Json& result);
CORVANE_ENGINE_EXPORT QByteArray encodeError(const std::string& code, const std::string& message);
// Malformed envelopes come back as an error response with the code "bad_reply".
CORVANE_ENGINE_EXPORT MethodResponse decodeResponse(const QByteArray& reply);

// Answers one method call exactly once. Dropping it unanswered answers "no_reply".
class CORVANE_ENGINE_EXPORT MethodResult {
public:
    explicit MethodResult(Messenger::Reply reply);
    ~MethodResult();
    MethodResult(MethodResult&&) noexcept;
    MethodResult& operator=(MethodResult&&) = delete;
    MethodResult(const MethodResult&) = delete;

    void success(const Json& result = nullptr);
    void error(const std::string& code, const std::string& message);
    void notImplemented();

private:
    Messenger::Reply m_reply;
};

using MethodHandler = std::function<void(const MethodCall& call, std::shared_ptr<MethodResult>)>;

// Registers handler for the method calls on channel. A message that is not a method call is
// answered with the error "bad_call"; an exception thrown by the handler with "failed".
CORVANE_ENGINE_EXPORT void setMethodHandler(Messenger& messenger, const QString& channel,
                                            MethodHandler handler);
// Calls method on channel; onResponse always runs exactly once (unless the handler never
// answers), from the event loop.
CORVANE_ENGINE_EXPORT void invokeMethod(Messenger& messenger, const QString& channel,
                                        const std::string& method, const Json& args,
                                        std::function<void(const MethodResponse&)> onResponse);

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
