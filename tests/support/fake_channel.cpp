/*
 * Installs one handler on the messenger that records each call to the channel and answers it from
 * the map of methods the test filled.
 */
#include "support/fake_channel.h"

#include <algorithm>

namespace support {

FakeChannel::FakeChannel(corvane::Messenger& messenger, QString channel)
    : m_messenger(messenger), m_channel(std::move(channel)) {
    corvane::setMethodHandler(
        m_messenger, m_channel,
        [this](const corvane::MethodCall& call, std::shared_ptr<corvane::MethodResult> result) {
            // Recorded before the lookup, so calls that end as not implemented or with an error
            // count too.
            m_calls.push_back({call.method, call.args});
            auto it = m_methods.find(call.method);
            if (it == m_methods.end()) {
                result->notImplemented();
                return;
            }
            try {
                result->success(it->second(call.args));
            } catch (const ChannelFailure& f) {
                result->error(f.code, f.what());
            }
        });
}

FakeChannel::~FakeChannel() {
    // The handler holds this, so it must be replaced before the members go.
    m_messenger.setHandler(m_channel, {});
}

int FakeChannel::count(const std::string& method) const {
    return int(std::count_if(m_calls.begin(), m_calls.end(),
                             [&](const Call& c) { return c.method == method; }));
}

}  // namespace support
