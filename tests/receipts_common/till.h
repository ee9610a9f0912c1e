#pragma once
// A till for the receipt tests: a local database in a temporary folder and a session whose
// bootstrap data the test chooses.

#include "core/session/session.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "support/async.h"

#include <QTemporaryDir>

namespace receipts_test {

class Till {
public:
    Till() {
        paths::setAppSupportDir(m_dir.path());
        LocalDb::openAt(m_dir.filePath(QString::fromLatin1(LocalDb::kFileName)));
    }
    ~Till() {
        Session::I().resetForTesting();
        LocalDb::closeForTesting();
        paths::setAppSupportDir(QString());
    }
    Till(const Till&) = delete;
    Till& operator=(const Till&) = delete;

    // The session reads its bootstrap data from the database, as it does at start.
    static void useBoot(const corvane::Json& boot) {
        LocalDb::setJson(QStringLiteral("boot"), boot);
        Session::I().resetForTesting();
        support::run(Session::I().load());
    }
    static void set(const char* key, std::optional<QString> value) {
        LocalDb::set(QString::fromLatin1(key), value);
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

}  // namespace receipts_test
