// A small application library for the engine's tests: its entry points answer on a channel
// what they were started with, and make a platform view on request.
#include <corvane/engine_app.h>

#include <QLabel>
#include <QLineEdit>

namespace {

void serve(corvane::AppContext* context, const QString& channel, const char* entry) {
    auto* root = new QLabel(QStringLiteral("test application"));
    root->setObjectName(QStringLiteral("test-root"));
    // Two fields; the application wants the keys in the second one first.
    auto* first = new QLineEdit(root);
    first->setObjectName(QStringLiteral("first"));
    auto* second = new QLineEdit(root);
    second->setObjectName(QStringLiteral("second"));
    second->move(0, 40);
    second->setFocus();
    context->setRootWidget(root);
    QPointer<QLabel> rootRef(root);
    const std::string entryName = entry;
    corvane::setMethodHandler(
        *context->messenger(), channel,
        [context, rootRef, entryName](const corvane::MethodCall& call,
                                      std::shared_ptr<corvane::MethodResult> result) {
            if (call.method == "arguments") {
                corvane::Json list = corvane::Json::array();
                for (const QString& a : context->arguments())
                    list.push_back(a.toStdString());
                result->success(list);
            } else if (call.method == "entry") {
                result->success(entryName);
            } else if (call.method == "echo") {
                result->success(call.args);
            } else if (call.method == "makeView") {
                QWidget* view = context->createPlatformView(
                    QString::fromStdString(call.args.value("type", std::string())), 7, call.args,
                    rootRef.data());
                result->success(view ? corvane::Json(view->objectName().toStdString())
                                     : corvane::Json());
            } else {
                result->notImplemented();
            }
        });
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void corvane_main(corvane::AppContext* context) {
    serve(context, QStringLiteral("test/app"), "corvane_main");
}

extern "C" __attribute__((visibility("default"))) void other_entry(corvane::AppContext* context) {
    serve(context, QStringLiteral("test/app"), "other_entry");
}
