/*
 * Answers read, write and delete on the secure store channel from a map in memory. While m_failing
 * is set, the three methods throw before they touch the map, so stored values survive a simulated
 * lock; value() and setValue() go straight to the map and work even then.
 */
#include "support/fake_secure_store.h"

#include "core/channels.h"

namespace support {

FakeSecureStore::FakeSecureStore(corvane::Messenger& messenger)
    : m_channel(messenger, QString::fromLatin1(channels::kSecureStore)) {
    // A call without a key works on the entry under the empty string.
    auto key = [](const Json& a) { return a.value("key", std::string()); };
    m_channel.on("read", [this, key](const Json& a) -> Json {
        if (m_failing)
            throw ChannelFailure("unavailable", "The protected store is locked.");
        auto it = m_values.find(key(a));
        // An absent key reads as null, which keeps it apart from a stored empty string.
        return it == m_values.end() ? Json() : Json(it->second);
    });
    m_channel.on("write", [this, key](const Json& a) -> Json {
        if (m_failing)
            throw ChannelFailure("unavailable", "The protected store is locked.");
        m_values[key(a)] = a.value("value", std::string());
        return Json();
    });
    m_channel.on("delete", [this, key](const Json& a) -> Json {
        if (m_failing)
            throw ChannelFailure("unavailable", "The protected store is locked.");
        m_values.erase(key(a));
        return Json();
    });
}

std::optional<QString> FakeSecureStore::value(const QString& key) const {
    auto it = m_values.find(key.toStdString());
    if (it == m_values.end())
        return std::nullopt;
    return QString::fromStdString(it->second);
}

void FakeSecureStore::setValue(const QString& key, const std::optional<QString>& value) {
    if (value)
        m_values[key.toStdString()] = value->toStdString();
    else
        m_values.erase(key.toStdString());
}

}  // namespace support
