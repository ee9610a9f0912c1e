#pragma once
// What every plug-in does with a method call: read its arguments strictly (a missing or
// wrongly typed member is answered "bad_args", never dereferenced) and route it to the
// method's handler. Header-only so that each plug-in library stays self-contained.

#include <corvane/engine_app.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvane::plugin {

using Result = std::shared_ptr<MethodResult>;

// Thrown while reading arguments; answered as the error `code` with the message.
class CallError : public std::runtime_error {
public:
    CallError(std::string code, const std::string& message)
        : std::runtime_error(message), m_code(std::move(code)) {}
    const std::string& code() const { return m_code; }

private:
    std::string m_code;
};

inline constexpr const char* kBadArgs = "bad_args";

[[noreturn]] inline void badArgument(const std::string& message) {
    throw CallError(kBadArgs, message);
}

// "Argument <name> <problem>", built by appending (the chain of + draws a false -Warray-bounds
// from GCC 12 once inlined).
[[noreturn]] inline void badMember(const char* name, const char* problem) {
    std::string message = "Argument ";
    message += name;
    message += ' ';
    message += problem;
    badArgument(message);
}

// The arguments of a call as an object; anything else is a bad call.
inline const Json& argsObject(const MethodCall& call) {
    if (!call.args.is_object())
        badArgument("The arguments must be an object.");
    return call.args;
}

inline const Json& member(const Json& args, const char* name) {
    auto it = args.find(name);
    if (it == args.end()) {
        std::string message = "Missing argument ";
        message += name;
        message += '.';
        badArgument(message);
    }
    return *it;
}

inline QString requireString(const Json& args, const char* name) {
    const Json& v = member(args, name);
    if (!v.is_string())
        badMember(name, "must be a text.");
    return QString::fromStdString(v.get<std::string>());
}

inline int requireInt(const Json& args, const char* name) {
    const Json& v = member(args, name);
    if (!v.is_number_integer())
        badMember(name, "must be a whole number.");
    const auto n = v.get<long long>();
    if (n < INT32_MIN || n > INT32_MAX)
        badMember(name, "is out of range.");
    return static_cast<int>(n);
}

inline double requireNumber(const Json& args, const char* name) {
    const Json& v = member(args, name);
    if (!v.is_number())
        badMember(name, "must be a number.");
    return v.get<double>();
}

// Strict base64: a corrupted payload must not turn into different bytes silently.
inline QByteArray requireBase64(const Json& args, const char* name) {
    const QByteArray text = requireString(args, name).toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        badMember(name, "is not valid base64.");
    return *decoded;
}

using Handler = std::function<void(const Json& args, Result result)>;

// Registers the methods of a channel. Unknown methods answer "unimplemented"; argument
// errors thrown while a handler reads its arguments answer their code; anything else a
// handler throws answers "failed" (so nothing escapes into the event loop).
inline void registerMethods(Messenger& messenger, const QString& channel,
                            std::map<std::string, Handler> methods) {
    auto table = std::make_shared<std::map<std::string, Handler>>(std::move(methods));
    setMethodHandler(messenger, channel, [table](const MethodCall& call, Result result) {
        auto it = table->find(call.method);
        if (it == table->end()) {
            result->notImplemented();
            return;
        }
        try {
            it->second(argsObject(call), result);
        } catch (const CallError& e) {
            result->error(e.code(), e.what());
        } catch (const std::exception& e) {
            result->error("failed", e.what());
        }
    });
}

}  // namespace corvane::plugin
