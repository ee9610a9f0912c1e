/*
 * Carries byte messages between callers and the handlers registered under channel names, with a
 * JSON method-call layer on top. A call is encoded, queued on the messenger's event loop and
 * handed to the channel's handler; the answer is queued back the same way and decoded for the
 * caller. Replies are JSON objects holding either "result" or "error", and failures such as an
 * unknown channel or a throwing handler come back as errors too. Handlers must be in place by the
 * time the queued message runs, not when it is sent.
 */
#include <corvane/engine_app.h>

#include <QMetaObject>

#include <atomic>
#include <utility>

namespace corvane {

Messenger::Messenger(QObject* parent) : QObject(parent) {}
Messenger::~Messenger() = default;

void Messenger::setHandler(const QString& channel, Handler handler) {
    if (handler)
        m_handlers.insert(channel, std::make_shared<Handler>(std::move(handler)));
    else
        m_handlers.remove(channel);
}

bool Messenger::hasHandler(const QString& channel) const {
    return m_handlers.contains(channel);
}

void Messenger::send(const QString& channel, const QByteArray& message, Reply onReply) {
    QPointer<Messenger> self(this);
    // The reply runs from the event loop too, once, and only while the messenger lives.
    auto answered = std::make_shared<std::atomic_bool>(false);
    // The exchange lets the first answer through and drops later ones, even if copies of this
    // function are called more than once.
    Reply deliver = [self, answered, onReply](const QByteArray& reply) {
        if (answered->exchange(true) || !onReply || !self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, onReply, reply] {
                if (self)
                    onReply(reply);
            },
            Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(
        this,
        [self, channel, message, deliver] {
            if (!self)
                return;
            auto it = self->m_handlers.constFind(channel);
            if (it == self->m_handlers.constEnd()) {
                deliver(encodeError("unknown_channel",
                                    "No handler on channel " + channel.toStdString()));
                return;
            }
            // This copy keeps the handler alive during the call, even if it replaces or removes
            // itself on the channel.
            std::shared_ptr<Handler> handler = it.value();
            (*handler)(message, deliver);
        },
        Qt::QueuedConnection);
}

QByteArray encodeMethodCall(const std::string& method, const Json& args) {
    Json call = Json::object();
    call["method"] = method;
    call["args"] = args;
    return QByteArray::fromStdString(call.dump());
}

QByteArray encodeSuccess(const Json& result) {
    Json reply = Json::object();
    reply["result"] = result;
    return QByteArray::fromStdString(reply.dump());
}

QByteArray encodeError(const std::string& code, const std::string& message) {
    Json error = Json::object();
    error["code"] = code;
    error["message"] = message;
    Json reply = Json::object();
    reply["error"] = error;
    // The text may come from an exception and need not be valid UTF-8; bad bytes are replaced
    // here, where a plain dump() would throw.
    return QByteArray::fromStdString(reply.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Parsing does not throw: malformed JSON gives a value that is not an object and ends as
// "bad_reply". Only the key's presence counts, so {"result":null} is a success, and "result" wins
// if both keys are there.
MethodResponse decodeResponse(const QByteArray& reply) {
    MethodResponse out;
    Json parsed = Json::parse(reply.toStdString(), nullptr, false);
    if (parsed.is_object() && parsed.contains("result")) {
        out.ok = true;
        out.result = parsed["result"];
        return out;
    }
    if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_object()) {
        const Json& e = parsed["error"];
        out.errorCode = e.value("code", std::string("error"));
        out.errorMessage = e.value("message", std::string());
        return out;
    }
    out.errorCode = "bad_reply";
    out.errorMessage = "The reply is not a method result.";
    return out;
}

MethodResult::MethodResult(Messenger::Reply reply) : m_reply(std::move(reply)) {}
MethodResult::MethodResult(MethodResult&& other) noexcept : m_reply(std::move(other.m_reply)) {
    // A moved-from std::function may still hold its target; without this the old object's
    // destructor could answer "no_reply" ahead of the new owner.
    other.m_reply = nullptr;
}
// Runs when the last holder lets go, so a handler may keep the result and answer later, and one
// that forgets still gives its caller an answer.
MethodResult::~MethodResult() {
    if (m_reply)
        m_reply(encodeError("no_reply", "The handler did not answer."));
}

void MethodResult::success(const Json& result) {
    if (!m_reply)
        return;
    // Emptied before the call, so a second answer and the destructor both find nothing to send.
    auto reply = std::exchange(m_reply, nullptr);
    reply(encodeSuccess(result));
}

void MethodResult::error(const std::string& code, const std::string& message) {
    if (!m_reply)
        return;
    auto reply = std::exchange(m_reply, nullptr);
    reply(encodeError(code, message));
}

void MethodResult::notImplemented() {
    error("unimplemented", "Unknown method.");
}

void setMethodHandler(Messenger& messenger, const QString& channel, MethodHandler handler) {
    // Checked here because the lambda below is never empty and would register a channel with
    // nothing to call.
    if (!handler) {
        messenger.setHandler(channel, {});
        return;
    }
    messenger.setHandler(channel, [handler](const QByteArray& message, Messenger::Reply reply) {
        Json parsed = Json::parse(message.toStdString(), nullptr, false);
        auto result = std::make_shared<MethodResult>(std::move(reply));
        if (!parsed.is_object() || !parsed.contains("method") || !parsed["method"].is_string()) {
            result->error("bad_call", "The message is not a method call.");
            return;
        }
        // A call without "args" reaches the handler with null.
        MethodCall call{parsed["method"].get<std::string>(),
                        parsed.contains("args") ? parsed["args"] : Json()};
        // If the handler answered before it threw, the error is dropped and the first answer
        // stands.
        try {
            handler(call, result);
        } catch (const std::exception& e) {
            result->error("failed", e.what());
        } catch (...) {
            result->error("failed", "The handler failed.");
        }
    });
}

void invokeMethod(Messenger& messenger, const QString& channel, const std::string& method,
                  const Json& args, std::function<void(const MethodResponse&)> onResponse) {
    messenger.send(channel, encodeMethodCall(method, args), [onResponse](const QByteArray& reply) {
        if (onResponse)
            onResponse(decodeResponse(reply));
    });
}

PluginRegistrar::~PluginRegistrar() = default;
AppContext::~AppContext() = default;

}  // namespace corvane
