/*
 * Points the one shared Session and the local database at a fake platform and the fixture's own
 * directory, then detaches both on destruction. A signed-in start is made by writing stored values
 * first and loading the session afterwards.
 */
#include "support/session_fixture.h"

#include "core/session/session.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "support/async.h"

namespace support {

SessionFixture::SessionFixture()
    : m_messenger(std::make_unique<corvane::Messenger>()),
      m_store(std::make_unique<FakeSecureStore>(*m_messenger)) {
    Session::I().resetForTesting();
    LocalDb::closeForTesting();
    paths::setAppSupportDir(m_dir.path());
    Session::I().setPlatform(m_messenger.get());
}

SessionFixture::~SessionFixture() {
    Session::I().resetForTesting();
    // The session holds a raw pointer to the messenger, which is destroyed after this body.
    Session::I().setPlatform(nullptr);
    LocalDb::closeForTesting();
    paths::setAppSupportDir(QString());
}

void SessionFixture::load() {
    run(Session::I().load());
}

void SessionFixture::signedIn(const QString& server, const Json& boot, const Json& user,
                              const QString& token, const QString& warehouse) {
    // The token goes to the secure store, the rest to the local database.
    m_store->setValue(QString::fromLatin1(Session::kTokenKey), token);
    LocalDb::set(QStringLiteral("server"), server);
    LocalDb::set(QStringLiteral("warehouse"), warehouse);
    LocalDb::setJson(QStringLiteral("user"), user);
    LocalDb::setJson(QStringLiteral("boot"), boot);
    load();
}

}  // namespace support
