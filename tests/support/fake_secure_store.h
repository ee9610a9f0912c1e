#pragma once
// A protected store held in memory, answering the secure-store channel on a messenger.

#include "support/fake_channel.h"

#include <QString>

#include <map>
#include <optional>
#include <string>

namespace support {

class FakeSecureStore {
public:
    explicit FakeSecureStore(corvane::Messenger& messenger);

    std::optional<QString> value(const QString& key) const;
    void setValue(const QString& key, const std::optional<QString>& value);
    const std::map<std::string, std::string>& values() const { return m_values; }

    // Every read, write or delete then fails with a channel error.
    void setFailing(bool failing) { m_failing = failing; }
    FakeChannel& channel() { return m_channel; }

private:
    FakeChannel m_channel;
    std::map<std::string, std::string> m_values;
    bool m_failing = false;
};

}  // namespace support
