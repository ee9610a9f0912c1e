// The protected store against the Secret Service the test wrapper started for this run.
#include "core/channels.h"
#include "plugin_host.h"
#include "support/async.h"

#include <corvane/plugins/secure_store.h>

#include <QTest>

using plugintest::PluginHost;

// Writes, reads, replaces and removes entries through the secure store's channel, with
// support::run waiting for each answer. The tests share one PluginHost in m_host, made before the
// first of them; entriesOutliveTheEngine swaps it for a new one half-way. Entries are expected to
// outlive a host, so each test uses keys of its own: "bearer_token" and "kept" are still stored
// when their tests end.
class TestPluginSecureStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // A failed check here keeps the test functions from running, so a start without a session
        // bus gives one clear message rather than an error from each store call.
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"),
                 "run through with_secret_service.sh");
        m_host = std::make_unique<PluginHost>(std::vector<plugintest::Plugin>{
            {CORVANE_SECURE_STORE_PLUGIN_NAME, CorvaneSecureStorePluginRegisterWithRegistrar}});
        QVERIFY(m_host->messenger());
    }
    void cleanupTestCase() { m_host.reset(); }

    void writeReadReplaceDelete() {
        channels::SecureStore store(m_host->messenger());
        const QString key = QStringLiteral("zel_remembered_login");
        const QString record =
            QStringLiteral(R"({"login":"ama@shop.example","name":"Ama Ɔsei","token":"d3v1ce"})");
        // An empty optional means no such entry. This also needs a store in which no earlier run
        // left the key behind.
        QCOMPARE(support::run(store.read(key)), std::optional<QString>());
        support::run(store.write(key, record));
        QCOMPARE(support::run(store.read(key)), std::optional<QString>(record));
        support::run(store.write(key, QStringLiteral("{}")));
        QCOMPARE(support::run(store.read(key)), std::optional<QString>(QStringLiteral("{}")));
        support::run(store.remove(key));
        QCOMPARE(support::run(store.read(key)), std::optional<QString>());
        support::run(store.remove(key));  // deleting what is not there is not a failure
    }

    void keysAreKeptApartAndEmptyValuesKept() {
        channels::SecureStore store(m_host->messenger());
        support::run(store.write(QStringLiteral("bearer_token"), QStringLiteral("abc.def.ghi")));
        // An entry holding an empty string must read back as an optional with a value; an empty
        // optional would mean the write was lost.
        support::run(store.write(QStringLiteral("other"), QString()));
        QCOMPARE(support::run(store.read(QStringLiteral("bearer_token"))),
                 std::optional<QString>(QStringLiteral("abc.def.ghi")));
        QCOMPARE(support::run(store.read(QStringLiteral("other"))),
                 std::optional<QString>(QString()));
        // Removing one key must leave the other's value as it was.
        support::run(store.remove(QStringLiteral("other")));
        QCOMPARE(support::run(store.read(QStringLiteral("bearer_token"))),
                 std::optional<QString>(QStringLiteral("abc.def.ghi")));
    }

    void entriesOutliveTheEngine() {
        channels::SecureStore before(m_host->messenger());
        support::run(before.write(QStringLiteral("kept"), QStringLiteral("across runs")));
        // Reset first: assigning the new host directly would build it while the old one was still
        // alive, and the two would overlap.
        m_host.reset();
        m_host = std::make_unique<PluginHost>(std::vector<plugintest::Plugin>{
            {CORVANE_SECURE_STORE_PLUGIN_NAME, CorvaneSecureStorePluginRegisterWithRegistrar}});
        // A new channel object is needed, as the first was built on the messenger of the host that
        // is now gone.
        channels::SecureStore after(m_host->messenger());
        QCOMPARE(support::run(after.read(QStringLiteral("kept"))),
                 std::optional<QString>(QStringLiteral("across runs")));
    }

private:
    std::unique_ptr<PluginHost> m_host;
};

QTEST_MAIN(TestPluginSecureStore)
#include "test_plugin_secure_store.moc"
