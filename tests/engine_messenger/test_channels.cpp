// The messenger and the typed channel wrappers, against a fake channel.
#include "core/channels.h"
#include "support/async.h"
#include "support/fake_channel.h"

#include <QTest>

using corvane::Json;

// Each test builds its own messenger and registers a fake secure store on it, so no handlers or
// stored values carry over between tests. Calls go through the typed wrapper, the generic call
// function or raw bytes, and the checks look at what comes back: a value, a thrown error code or
// an encoded error reply.
class TestChannels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip() {
        corvane::Messenger messenger;
        support::FakeChannel store(messenger, channels::kSecureStore);
        std::map<std::string, std::string> values;
        store.on("write", [&](const Json& a) {
            values[a["key"]] = a["value"];
            return Json();
        });
        store.on("read", [&](const Json& a) -> Json {
            auto it = values.find(a["key"]);
            // A missing key is answered with a null Json, which the wrapper must turn into an
            // empty optional rather than an empty string.
            return it == values.end() ? Json() : Json(it->second);
        });
        channels::SecureStore secure(&messenger);
        support::run(secure.write(QStringLiteral("k"), QStringLiteral("v ₵")));
        QCOMPARE(support::run(secure.read(QStringLiteral("k"))),
                 std::optional<QString>(QStringLiteral("v ₵")));
        QCOMPARE(support::run(secure.read(QStringLiteral("none"))), std::optional<QString>());
        // The hit on "k" and the miss on "none" both reach the channel, hence 2.
        QCOMPARE(store.count("read"), 2);
    }

    void errorsAreThrown_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("code");
        QTest::newRow("unknown channel")
            << QStringLiteral("corvane/nobody") << QStringLiteral("unknown_channel");
        // The fake is registered on this channel but has no handler for "nothing", so only the
        // method lookup fails.
        QTest::newRow("unknown method")
            << QString::fromLatin1(channels::kSecureStore) << QStringLiteral("unimplemented");
    }
    void errorsAreThrown() {
        QFETCH(QString, channel);
        QFETCH(QString, code);
        corvane::Messenger messenger;
        support::FakeChannel store(messenger, channels::kSecureStore);
        // Keeps the Latin-1 bytes alive while the call uses the pointer from constData().
        const QByteArray name = channel.toLatin1();
        try {
            support::run(channels::call(&messenger, name.constData(), "nothing", Json::object()));
            QFAIL("no error");
        } catch (const channels::ChannelError& e) {
            QCOMPARE(QString::fromStdString(e.code()), code);
        }
    }

    void badMessageIsAnsweredNotCrashed() {
        corvane::Messenger messenger;
        support::FakeChannel store(messenger, channels::kSecureStore);
        QByteArray reply;
        // Sent as raw bytes because the typed wrappers would encode a well-formed call.
        messenger.send(QString::fromLatin1(channels::kSecureStore), "not json",
                       [&](const QByteArray& r) { reply = r; });
        QTRY_VERIFY(!reply.isEmpty());
        QCOMPARE(QString::fromStdString(corvane::decodeResponse(reply).errorCode),
                 QStringLiteral("bad_call"));
    }
};

QTEST_MAIN(TestChannels)
#include "test_channels.moc"
