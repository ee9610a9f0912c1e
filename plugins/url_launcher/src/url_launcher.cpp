#include <corvane/plugins/url_launcher.h>

#include <corvane/engine_app.h>
#include <corvane/plugins/plugin_support.h>

#include <QDesktopServices>
#include <QSet>
#include <QUrl>

// Links reach the desktop's default handler. Only the kinds of link the till hands out (web
// pages, chat links, phone numbers, mail) are opened: a link built from server or customer
// data must not be able to start a local program or open a local file through the desktop.

using namespace corvane::plugin;

namespace {

bool allowedScheme(const QUrl& url) {
    static const QSet<QString> schemes = {QStringLiteral("http"), QStringLiteral("https"),
                                          QStringLiteral("tel"), QStringLiteral("mailto"),
                                          QStringLiteral("whatsapp")};
    return schemes.contains(url.scheme().toLower());
}

void launch(const corvane::Json& args, Result result) {
    const QUrl url(requireString(args, "url"));
    if (!url.isValid() || url.isRelative() || !allowedScheme(url)) {
        result->success(false);
        return;
    }
    result->success(QDesktopServices::openUrl(url));
}

}  // namespace

extern "C" void CorvaneUrlLauncherPluginRegisterWithRegistrar(CorvanePluginRegistrarRef ref) {
    corvane::PluginRegistrar* registrar = corvane::registrarFromRef(ref);
    if (!registrar)
        return;
    registerMethods(*registrar->messenger(), QStringLiteral("corvane/url_launcher"),
                    {{"launch", launch}});
}
