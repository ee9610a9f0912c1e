#pragma once
// The engine's messenger: named channels carrying binary messages, and the JSON method calls on
// top of them. Qt Core only, so that code without widgets (the application's services, test
// fakes) can talk on the channels; engine_app.h adds the views and the entry point's context.

#include <corvane/embedder.h>
#include <corvane/json.h>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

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

}  // namespace corvane
