#pragma once
// Small C++ owners over the embedding interface, for host programs. Header only; no toolkit
// types.

#include <corvane/embedder.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

using WideString = std::basic_string<CorvaneWideChar>;

// The engine project: where the assets, the ICU data and the application library are, and
// what the application's entry point receives.
class EngineProject {
public:
    // folder: the project folder, e.g. "data"; the three paths are derived from it.
    explicit EngineProject(const WideString& folder) {
        const WideString sep(1, CorvaneWideChar('\\'));
        m_assetsPath = folder + sep + widen(CORVANE_ASSET_FOLDER_NAME);
        m_icuDataPath = folder + sep + widen("icudtl.dat");
        m_applicationLibraryPath = folder + sep + widen("app.so");
    }

    const WideString& assetsPath() const { return m_assetsPath; }
    const WideString& icuDataPath() const { return m_icuDataPath; }
    const WideString& applicationLibraryPath() const { return m_applicationLibraryPath; }
    const std::string& entrypoint() const { return m_entrypoint; }
    const std::vector<std::string>& entrypointArguments() const { return m_arguments; }

    void setEntrypointArguments(std::vector<std::string> arguments) {
        m_arguments = std::move(arguments);
    }

private:
    static WideString widen(const char* ascii) {
        WideString out;
        for (; *ascii; ++ascii)
            out.push_back(CorvaneWideChar(*ascii));
        return out;
    }

    WideString m_assetsPath;
    WideString m_icuDataPath;
    WideString m_applicationLibraryPath;
    std::string m_entrypoint;
    std::vector<std::string> m_arguments;
};

// A started engine, as reached through its view controller (the controller owns it).
class Engine {
public:
    explicit Engine(CorvaneEngineRef engine) : m_engine(engine) {}
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    CorvaneEngineRef ref() const { return m_engine; }
    void ReloadSystemFonts() { CorvaneDesktopEngineReloadSystemFonts(m_engine); }
    CorvanePluginRegistrarRef GetRegistrarForPlugin(const std::string& name) {
        return CorvaneDesktopEngineGetPluginRegistrar(m_engine, name.c_str());
    }
    // Runs callback once, after the next drawn frame. The callback is kept here rather than
    // handed over, so one that never runs (the engine shut down first) is still released.
    void SetNextFrameCallback(std::function<void()> callback) {
        m_nextFrame = std::move(callback);
        CorvaneDesktopEngineSetNextFrameCallback(
            m_engine,
            [](void* data) {
                auto* self = static_cast<Engine*>(data);
                std::function<void()> run = std::move(self->m_nextFrame);
                self->m_nextFrame = nullptr;
                if (run)
                    run();
            },
            this);
    }

private:
    CorvaneEngineRef m_engine;
    std::function<void()> m_nextFrame;
};

class View {
public:
    explicit View(CorvaneViewRef view) : m_view(view) {}
    void* GetNativeWindow() const { return CorvaneDesktopViewGetHWND(m_view); }

private:
    CorvaneViewRef m_view;
};

// Owns the view and, through it, the engine made from the project.
class ViewController {
public:
    ViewController(int width, int height, const EngineProject& project) {
        std::vector<const char*> argv;
        for (const auto& a : project.entrypointArguments())
            argv.push_back(a.c_str());
        CorvaneDesktopEngineProperties props{};
        props.assets_path = project.assetsPath().c_str();
        props.icu_data_path = project.icuDataPath().c_str();
        props.application_library_path = project.applicationLibraryPath().c_str();
        props.entrypoint = project.entrypoint().c_str();
        props.entrypoint_argc = static_cast<int>(argv.size());
        props.entrypoint_argv = argv.empty() ? nullptr : argv.data();
        CorvaneEngineRef engine = CorvaneDesktopEngineCreate(&props);
        if (!engine)
            return;
        m_controller = CorvaneDesktopViewControllerCreate(width, height, engine);
        if (!m_controller) {
            CorvaneDesktopEngineDestroy(engine);
            return;
        }
        m_engine = std::make_unique<Engine>(CorvaneDesktopViewControllerGetEngine(m_controller));
        m_view = std::make_unique<View>(CorvaneDesktopViewControllerGetView(m_controller));
    }
    ~ViewController() {
        if (m_controller)
            CorvaneDesktopViewControllerDestroy(m_controller);
    }
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    Engine* engine() const { return m_engine.get(); }
    View* view() const { return m_view.get(); }
    void ForceRedraw() { CorvaneDesktopViewControllerForceRedraw(m_controller); }

    // The result when the engine handled the message, nothing otherwise.
    std::optional<intptr_t> HandleTopLevelWindowProc(void* hwnd, unsigned int message,
                                                     uintptr_t wparam, intptr_t lparam) {
        intptr_t result = 0;
        if (CorvaneDesktopViewControllerHandleTopLevelWindowProc(m_controller, hwnd, message,
                                                                 wparam, lparam, &result))
            return result;
        return std::nullopt;
    }

private:
    CorvaneViewControllerRef m_controller = nullptr;
    std::unique_ptr<Engine> m_engine;
    std::unique_ptr<View> m_view;
};

}  // namespace corvane
