/*
 * Starts an engine on the test app's library, registers the given plugins with it and runs the
 * event loop until the app's context arrives. If the engine or the controller can't be created,
 * the constructor returns before any plugin is registered.
 */
#include "plugin_host.h"

#include <QString>
#include <QTest>

extern "C" corvane::AppContext* pluginTestTakeContext();

namespace plugintest {

PluginHost::PluginHost(std::vector<Plugin> plugins) {
    // props takes bare pointers into library and none, so both strings must stay alive and
    // unchanged until the engine is created.
    const QString library = QStringLiteral(CORVANE_PLUGIN_TEST_APP);
    const QString none;
    CorvaneDesktopEngineProperties props{};
    props.assets_path = reinterpret_cast<const CorvaneWideChar*>(none.utf16());
    props.icu_data_path = reinterpret_cast<const CorvaneWideChar*>(none.utf16());
    props.application_library_path = reinterpret_cast<const CorvaneWideChar*>(library.utf16());
    CorvaneEngineRef engine = CorvaneDesktopEngineCreate(&props);
    if (!engine)
        return;
    m_controller = CorvaneDesktopViewControllerCreate(400, 300, engine);
    if (!m_controller) {
        CorvaneDesktopEngineDestroy(engine);
        return;
    }
    // Registration comes before the wait below, so the plugins are in place when the event loop
    // starts the app.
    for (const Plugin& p : plugins)
        p.registerWithRegistrar(CorvaneDesktopEngineGetPluginRegistrar(
            CorvaneDesktopViewControllerGetEngine(m_controller), p.name));
    // The engine starts the app from the event loop.
    if (!QTest::qWaitFor([this] { return (m_context = pluginTestTakeContext()) != nullptr; },
                         20000))
        QTest::qFail("the engine did not start the app", __FILE__, __LINE__);
}

PluginHost::~PluginHost() {
    if (m_controller)
        CorvaneDesktopViewControllerDestroy(m_controller);
}

}  // namespace plugintest
