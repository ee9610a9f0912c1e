#pragma once
// A fake plug-in channel: answers method calls on a messenger from handlers a test sets, and
// records every call.

#include <corvane/messenger.h>

#include <QString>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace support {

using corvane::Json;

// Thrown from a method handler to answer with an error.
struct ChannelFailure : std::runtime_error {
    ChannelFailure(std::string code, const std::string& message)
        : std::runtime_error(message), code(std::move(code)) {}
    std::string code;
};

class FakeChannel {
public:
    using Method = std::function<Json(const Json& args)>;

    FakeChannel(corvane::Messenger& messenger, QString channel);
    ~FakeChannel();
    FakeChannel(const FakeChannel&) = delete;
    FakeChannel& operator=(const FakeChannel&) = delete;

    // An unknown method answers "unimplemented"; a handler may throw ChannelFailure.
    void on(const std::string& method, Method handler) { m_methods[method] = std::move(handler); }

    struct Call {
        std::string method;
        Json args;
    };
    const std::vector<Call>& calls() const { return m_calls; }
    int count(const std::string& method) const;
    void clearCalls() { m_calls.clear(); }

private:
    corvane::Messenger& m_messenger;
    QString m_channel;
    std::map<std::string, Method> m_methods;
    std::vector<Call> m_calls;
};

}  // namespace support
