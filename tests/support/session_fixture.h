#pragma once
// A session on a fresh device for one test: its own application-support folder, a messenger
// with an in-memory protected store, and Session::I() reset before and after.
//
//     support::SessionFixture fx;
//     fx.signedIn(server.url(), boot);   // stores a signed-in till and loads the session
//
// A signed-in load starts the periodic sync, so script the server's sync paths or keep the
// server address unreachable on purpose.

#include "support/fake_secure_store.h"

#include <corvane/messenger.h>

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace support {

class SessionFixture {
public:
    using Json = corvane::Json;

    SessionFixture();
    ~SessionFixture();
    SessionFixture(const SessionFixture&) = delete;
    SessionFixture& operator=(const SessionFixture&) = delete;

    QString folder() const { return m_dir.path(); }
    corvane::Messenger& messenger() { return *m_messenger; }
    FakeSecureStore& secureStore() { return *m_store; }

    // Session::I().load() on what the folder and the store hold now.
    void load();
    // Stores a signed-in till (token in the protected store; server, branch, user and
    // bootstrap data in the key-value table), then loads.
    void signedIn(const QString& server, const Json& boot = Json::object(),
                  const Json& user = Json::object(),
                  const QString& token = QStringLiteral("token-1"),
                  const QString& warehouse = QStringLiteral("wh-1"));

private:
    QTemporaryDir m_dir;
    std::unique_ptr<corvane::Messenger> m_messenger;
    std::unique_ptr<FakeSecureStore> m_store;
};

}  // namespace support
