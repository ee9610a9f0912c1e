#pragma once
// A real engine for plug-in tests: a view controller running the stand-in app library, with
// the plug-ins under test registered through the engine's own registrars, as the host does.

#include <corvane/embedder.h>
#include <corvane/engine_app.h>

#include <utility>
#include <vector>

namespace plugintest {

using RegisterFunction = void (*)(CorvanePluginRegistrarRef);

struct Plugin {
    const char* name;
    RegisterFunction registerWithRegistrar;
};

class PluginHost {
public:
    explicit PluginHost(std::vector<Plugin> plugins);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Null when the engine did not start (the test then fails on it).
    corvane::AppContext* context() const { return m_context; }
    corvane::Messenger* messenger() const { return m_context ? m_context->messenger() : nullptr; }

private:
    CorvaneViewControllerRef m_controller = nullptr;
    corvane::AppContext* m_context = nullptr;
};

}  // namespace plugintest
