// The engine's embedding interface over Qt: it loads an application library, runs its entry
// point with the arguments, carries method calls on named channels, offers platform views
// and reports the first drawn frame.
#include <corvane/embedder.h>
#include <corvane/engine_app.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <iostream>
#include <sstream>

using corvane::Json;

namespace {

// The C interface takes UTF-16 paths as raw pointers. The string returned here owns its
// characters, so a caller keeps it in a named variable for as long as a pointer from c_str() is in
// use.
std::u16string wide(const QString& text) {
    return text.toStdU16String();
}

// An engine with its view controller, made through the C interface as the host makes it.
struct Started {
    // Stays null when either creation step fails, so a test checks it before it uses view() or
    // messenger().
    CorvaneViewControllerRef controller = nullptr;
    CorvaneEngineRef engine = nullptr;

    // Makes the engine first and the controller around it second. A null entry leaves the choice
    // to the engine, which then runs corvane_main, as the first row of runsEntryPointWithArguments
    // expects.
    Started(const QString& library, std::vector<std::string> args, const char* entry = nullptr,
            int width = 640, int height = 480) {
        // The properties hold only pointers, so these three strings are locals that live until the
        // constructor ends, past both creation calls.
        const std::u16string assets = wide(QStringLiteral("data\\assets"));
        const std::u16string icu = wide(QStringLiteral("data\\icudtl.dat"));
        const std::u16string lib = wide(library);
        // Points into the strings of args, which is the constructor's own copy and is not changed
        // again, so the pointers stay good through the calls below.
        std::vector<const char*> argv;
        for (const auto& a : args)
            argv.push_back(a.c_str());
        // The empty braces keep fields that are not set below from holding indeterminate values.
        CorvaneDesktopEngineProperties props{};
        props.assets_path = assets.c_str();
        props.icu_data_path = icu.c_str();
        props.application_library_path = lib.c_str();
        props.entrypoint = entry;
        // With no arguments the count is 0, and data() of the empty vector may be null.
        props.entrypoint_argc = int(argv.size());
        props.entrypoint_argv = argv.data();
        CorvaneEngineRef made = CorvaneDesktopEngineCreate(&props);
        if (!made)
            return;
        controller = CorvaneDesktopViewControllerCreate(width, height, made);
        // No controller exists to pass the engine to, and the destructor knows only the
        // controller, so the engine has to be destroyed here. Both members stay null.
        if (!controller) {
            CorvaneDesktopEngineDestroy(made);
            return;
        }
        // Asked for through the controller, so engine is set only when controller is.
        engine = CorvaneDesktopViewControllerGetEngine(controller);
    }
    // Destroys the controller alone. The engine was handed to it at creation and gets no destroy
    // call of its own here.
    ~Started() {
        if (controller)
            CorvaneDesktopViewControllerDestroy(controller);
    }

    // The view's native handle is a QWidget in this Qt embedding, so the cast gives a widget that
    // tests can search, show and give a parent. It needs a controller that was made.
    QWidget* view() const {
        return static_cast<QWidget*>(
            CorvaneDesktopViewGetHWND(CorvaneDesktopViewControllerGetView(controller)));
    }
    // The registrar is looked up by plugin name, but the messenger behind it does not depend on
    // the name, which pluginsShareOneMessengerAndOfferViews checks. The default name therefore has
    // no effect on a call.
    corvane::Messenger* messenger(const char* plugin = "TestPlugin") const {
        return corvane::registrarFromRef(CorvaneDesktopEngineGetPluginRegistrar(engine, plugin))
            ->messenger();
    }
};

// One method call, waited for in the event loop.
corvane::MethodResponse call(corvane::Messenger* messenger, const QString& channel,
                             const std::string& method, const Json& args = nullptr) {
    // The optional tells "no reply yet" apart from every reply, including one that carries an
    // error.
    std::optional<corvane::MethodResponse> response;
    corvane::invokeMethod(*messenger, channel, method, args,
                          [&response](const corvane::MethodResponse& r) { response = r; });
    constexpr int kReplyLimitMs = 5000;
    // qWaitFor keeps the event loop running, which the entry point and the reply both need, and
    // returns as soon as the reply is there, after 5000 ms at the latest.
    if (!QTest::qWaitFor([&] { return response.has_value(); }, kReplyLimitMs)) {
        // A timeout comes back as a response with an error code of its own, which the QVERIFY2
        // checks print when they fail.
        corvane::MethodResponse none;
        none.errorCode = "test_timed_out";
        return none;
    }
    return *response;
}

// Standard error while a block runs.
class CapturedStderr {
public:
    // rdbuf(new) installs the new buffer and returns the one before it, so a single call both
    // redirects the stream and keeps what the destructor has to put back.
    CapturedStderr() : m_old(std::cerr.rdbuf(m_text.rdbuf())) {}
    // Runs before m_text is destroyed, so std::cerr is never left writing into a dead buffer.
    ~CapturedStderr() { std::cerr.rdbuf(m_old); }
    std::string text() const { return m_text.str(); }

private:
    // Must be declared before m_old: members are initialised in this order, and the initialiser of
    // m_old already uses the buffer of m_text.
    std::ostringstream m_text;
    std::streambuf* m_old;
};

// The test application answers on this channel. A call on any name without a listener, such as
// test/nobody, is refused.
const QString kChannel = QStringLiteral("test/app");

}  // namespace

// Tests that need an engine make their own Started on the stack, so it is torn down even when a
// failed check returns early, and no engine state passes from one test to the next.
class TestEngineStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An empty entry stands for a null pointer, so the first row covers the default name and the
    // second a name given by the host.
    void runsEntryPointWithArguments_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("expectedEntry");
        QTest::newRow("default entry point") << QByteArray() << QStringLiteral("corvane_main");
        QTest::newRow("named entry point")
            << QByteArray("other_entry") << QStringLiteral("other_entry");
    }
    void runsEntryPointWithArguments() {
        QFETCH(QByteArray, entry);
        QFETCH(QString, expectedEntry);
        // The second argument holds a space and a two-byte UTF-8 character, so a split at spaces
        // or a change of encoding on the way would show in the comparison below.
        Started started(QStringLiteral(CORVANE_TEST_APP), {"--one", "caf\xc3\xa9 two"},
                        entry.isEmpty() ? nullptr : entry.constData());
        QVERIFY(started.controller);
        QVERIFY(started.engine);
        // The entry point runs from the event loop, once the host had its turn.
        QCOMPARE(started.view()->findChild<QLabel*>(QStringLiteral("test-root")), nullptr);

        // Waiting for this reply runs the event loop, which lets the entry point start. The root
        // label, not found above, is therefore found further down.
        const auto args = call(started.messenger(), kChannel, "arguments");
        QVERIFY2(args.ok, args.errorCode.c_str());
        QVERIFY2(args.result == (Json{"--one", "caf\xc3\xa9 two"}), args.result.dump().c_str());
        const auto ran = call(started.messenger(), kChannel, "entry");
        QCOMPARE(QString::fromStdString(ran.result.get<std::string>()), expectedEntry);
        QVERIFY(started.view()->findChild<QLabel*>(QStringLiteral("test-root")));
        // The size is the default width and height of Started.
        QCOMPARE(started.view()->size(), QSize(640, 480));
    }

    void channelsAnswerOrRefuse() {
        Started started(QStringLiteral(CORVANE_TEST_APP), {});
        QVERIFY(started.controller);
        // A number and a string with a three-byte UTF-8 character, so the echo shows that both the
        // types and the text survive the trip in each direction.
        const Json payload = {{"total", 150}, {"text", "GH\xe2\x82\xb5 1.00"}};
        const auto echo = call(started.messenger(), kChannel, "echo", payload);
        QVERIFY(echo.ok);
        QVERIFY2(echo.result == payload, echo.result.dump().c_str());

        // Two refusals are told apart: a channel with a listener that does not know the method
        // gives "unimplemented", and a channel without a listener gives "unknown_channel".
        const auto unknownMethod = call(started.messenger(), kChannel, "noSuchMethod");
        QVERIFY(!unknownMethod.ok);
        QCOMPARE(unknownMethod.errorCode, std::string("unimplemented"));

        const auto unknownChannel =
            call(started.messenger(), QStringLiteral("test/nobody"), "echo");
        QVERIFY(!unknownChannel.ok);
        QCOMPARE(unknownChannel.errorCode, std::string("unknown_channel"));

        // A message that is not a method call at all gets an error, not a crash.
        std::optional<QByteArray> raw;
        // Sent as raw bytes, because call() would wrap the message as a proper method call. The
        // byte 0xff cannot occur in UTF-8, so this does not parse as JSON.
        started.messenger()->send(kChannel, QByteArray("\xff not json"),
                                  [&raw](const QByteArray& reply) { raw = reply; });
        QTRY_VERIFY(raw.has_value());
        QCOMPARE(corvane::decodeResponse(*raw).errorCode, std::string("bad_call"));
    }

    void pluginsShareOneMessengerAndOfferViews() {
        Started started(QStringLiteral(CORVANE_TEST_APP), {});
        QVERIFY(started.controller);
        corvane::PluginRegistrar* registrar = corvane::registrarFromRef(
            CorvaneDesktopEngineGetPluginRegistrar(started.engine, "ViewPlugin"));
        QCOMPARE(registrar->pluginName(), QStringLiteral("ViewPlugin"));
        // Two different plugin names must give the same pointer, not just messengers that behave
        // alike.
        QCOMPARE(registrar->messenger(), started.messenger("OtherPlugin"));
        registrar->registerViewFactory(
            QStringLiteral("test/view"), [](int id, const Json& args, QWidget* parent) -> QWidget* {
                // Made under the parent that is passed in, so Qt deletes it together with that
                // parent.
                auto* w = new QWidget(parent);
                // The name carries the id and the label, so the expected answer "view-7-web"
                // proves that id 7 and label "web" both reached this factory. A missing label
                // leaves the last part empty.
                w->setObjectName(
                    QStringLiteral("view-%1-%2")
                        .arg(id)
                        .arg(QString::fromStdString(args.value("label", std::string()))));
                return w;
            });
        const auto made = call(started.messenger(), kChannel, "makeView",
                               Json{{"type", "test/view"}, {"label", "web"}});
        QVERIFY2(made.result == Json("view-7-web"), made.result.dump().c_str());
        const auto none =
            call(started.messenger(), kChannel, "makeView", Json{{"type", "test/none"}});
        // A view type without a factory is no error: the call succeeds and its result is null.
        QVERIFY(none.ok);
        QVERIFY(none.result.is_null());
    }

    // The host gives the view the focus at start and on every activation; the view passes it
    // to the field the application chose, and later to the one that had it last.
    void viewPassesTheFocusOn() {
        Started started(QStringLiteral(CORVANE_TEST_APP), {});
        QVERIFY(started.controller);
        QWidget window;
        QWidget* view = started.view();
        view->setParent(&window);
        view->setFocus();  // as the host does before the application has started
        // Runs the event loop until the application has built its root; the two fields looked up
        // below cannot be found earlier.
        QTRY_VERIFY(view->findChild<QLabel*>(QStringLiteral("test-root")));
        window.resize(640, 480);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        auto* first = view->findChild<QWidget*>(QStringLiteral("first"));
        auto* second = view->findChild<QWidget*>(QStringLiteral("second"));
        QCOMPARE(QApplication::focusWidget(), second);

        // The application chose second, so first is focused by hand. The return to the window must
        // then follow the last focus and not the application's choice.
        first->setFocus();
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // The other window is active at this point, and this call must not make the view forget
        // that first had the focus.
        view->setFocus();  // the host, on the deactivation
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->setFocus();  // the host, on the activation
        QCOMPARE(QApplication::focusWidget(), first);
        // The view hands the focus on and does not keep it.
        QVERIFY(!view->hasFocus());
        // window is destroyed before started and would delete the view as its child, while the
        // controller that owns the view is still to be destroyed.
        view->setParent(nullptr);
    }

    void firstFrameCallbackWhileHidden() {
        Started started(QStringLiteral(CORVANE_TEST_APP), {});
        QVERIFY(started.controller);
        int frames = 0;
        // The callback is a plain function pointer, so the lambda captures nothing and gets the
        // counter through the data pointer.
        CorvaneDesktopEngineSetNextFrameCallback(
            started.engine, [](void* data) { ++*static_cast<int*>(data); }, &frames);
        CorvaneDesktopViewControllerForceRedraw(started.controller);
        QVERIFY(!started.view()->isVisible());
        QTRY_COMPARE(frames, 1);
        // Once only.
        CorvaneDesktopViewControllerForceRedraw(started.controller);
        // A call that must not come cannot be waited for, so three passes of the event loop give a
        // second one the chance to show up.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(frames, 1);
    }

    // Every part of the view is drawn before the first-frame callback runs, down to its
    // bottom edge, although the hidden frame goes through a small image band by band.
    void hiddenFrameDrawsTheWholeView() {
        Started started(QStringLiteral(CORVANE_TEST_APP), {}, "styled_under_root_parent");
        QVERIFY(started.controller);
        int frames = 0;
        CorvaneDesktopEngineSetNextFrameCallback(
            started.engine, [](void* data) { ++*static_cast<int*>(data); }, &frames);
        // Waited for before the paints are asked for, so the count is read after the hidden frame.
        // The view is still hidden then, so no showing of the window can have added to it.
        QTRY_COMPARE(frames, 1);
        QVERIFY(!started.view()->isVisible());
        const auto paints = call(started.messenger(), kChannel, "paints");
        QVERIFY2(paints.ok, paints.errorCode.c_str());
        // Only a lower bound, since a frame drawn in bands may paint one widget more than once.
        QVERIFY2(paints.result.get<int>() >= 1, paints.result.dump().c_str());
    }

    // A root made under the engine's root parent is not styled again when it is set: with a
    // style sheet of its own, a root that moves into the view restyles everything in it.
    void rootMadeInPlaceIsNotRestyled_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("restyled");
        QTest::newRow("made under the root parent")
            << QByteArray("styled_under_root_parent") << false;
        QTest::newRow("made without a parent") << QByteArray("styled_without_parent") << true;
    }
    void rootMadeInPlaceIsNotRestyled() {
        QFETCH(QByteArray, entry);
        QFETCH(bool, restyled);
        Started started(QStringLiteral(CORVANE_TEST_APP), {}, entry.constData());
        QVERIFY(started.controller);
        // Read before show() below, so style changes caused by showing the view are not counted.
        const auto changes = call(started.messenger(), kChannel, "styleChanges");
        QVERIFY2(changes.ok, changes.errorCode.c_str());
        // Compares whether there were any changes at all, not how many.
        QCOMPARE(changes.result.get<int>() > 0, restyled);
        auto* root = started.view()->findChild<QWidget*>(QStringLiteral("styled-root"));
        QVERIFY(root);
        // However the root was made, it ends up as a direct child of the view.
        QCOMPARE(root->parentWidget(), started.view());
        started.view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(started.view()));
        QVERIFY(root->isVisible());
        QCOMPARE(root->size(), started.view()->size());
        started.view()->hide();
    }

    void failedControllerIsReported_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QByteArray>("entry");
        // The rows fail at different points: in the first the library cannot be loaded, in the
        // second it exists but lacks the entry point. Both must leave the controller null.
        QTest::newRow("no such library") << QStringLiteral("data\\no-such-app.so") << QByteArray();
        QTest::newRow("no such entry point")
            << QStringLiteral(CORVANE_TEST_APP) << QByteArray("missing_entry");
    }
    void failedControllerIsReported() {
        QFETCH(QString, library);
        QFETCH(QByteArray, entry);
        // Declared before started, so the redirection is in place while the constructor runs and
        // fails.
        CapturedStderr err;
        Started started(library, {}, entry.isEmpty() ? nullptr : entry.constData());
        QVERIFY(!started.controller);
        // Position 0 means that the captured text begins with this line; more text may follow it.
        QVERIFY(err.text().find("Failed to create view controller.\n") == 0);
    }

    // A null monitor gives 96, the Windows value for 100 % scaling.
    void dpiOfAMonitor() { QCOMPARE(CorvaneDesktopGetDpiForMonitor(nullptr), 96u); }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included here,
// after the class.
QTEST_MAIN(TestEngineStart)
#include "test_engine_start.moc"
