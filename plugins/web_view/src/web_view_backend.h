#pragma once
// Between the web view plug-in and its browser engine, which lives in a library of its own
// (corvane_web_view_engine) that the plug-in loads at the first call: Qt WebEngine's libraries
// and the shared OpenGL contexts it needs cost the program nothing until a web page is shown.

#include <corvane/engine_app.h>
#include <corvane/plugins/plugin_support.h>

#include <QWidget>

#include <string>

namespace webview {

class Backend {
public:
    virtual ~Backend() = default;
    // One method call of the channel; the same methods and answers as the channel's.
    virtual void call(const std::string& method, const corvane::Json& args,
                      corvane::plugin::Result result) = 0;
    // The platform-view factory; null when the view cannot be made.
    virtual QWidget* createView(int viewId, const corvane::Json& args, QWidget* parent) = 0;
};

// Exported by the engine library with C linkage: makes the backend, owned by the messenger
// (it goes when the messenger goes).
using OpenBackend = Backend* (*)(corvane::Messenger* messenger);
inline constexpr const char* kOpenBackendSymbol = "CorvaneWebViewBackendOpen";

}  // namespace webview
