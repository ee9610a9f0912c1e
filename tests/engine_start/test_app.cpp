// A small application library for the engine's tests: its entry points answer on a channel
// what they were started with, and make a platform view on request.
#include <corvane/engine_app.h>

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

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

// Counts the style changes and the paints that reach a widget.
class Counter : public QObject {
public:
    int styleChanges = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::StyleChange)
            ++styleChanges;
        else if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A styled root (a style sheet of its own, a few labels), made under the engine's root parent
// or without a parent, with a counter on a label at the bottom of a 640 by 480 view.
void serveStyled(corvane::AppContext* context, bool underRootParent) {
    auto* root = new QWidget(underRootParent ? context->rootParent() : nullptr);
    root->setObjectName(QStringLiteral("styled-root"));
    root->setStyleSheet(QStringLiteral("QLabel { color: #204080; padding: 2px; }"));
    for (int i = 0; i < 5; ++i)
        (new QLabel(QStringLiteral("label %1").arg(i), root))->move(0, 20 * i);
    auto* bottom = new QLabel(QStringLiteral("bottom"), root);
    bottom->setGeometry(0, 460, 200, 20);
    bottom->ensurePolished();
    auto* counter = new Counter;
    counter->setParent(root);
    bottom->installEventFilter(counter);
    context->setRootWidget(root);
    QPointer<Counter> counted(counter);
    corvane::setMethodHandler(
        *context->messenger(), QStringLiteral("test/app"),
        [counted](const corvane::MethodCall& call, std::shared_ptr<corvane::MethodResult> result) {
            if (!counted)
                result->error("gone", "The root is gone.");
            else if (call.method == "styleChanges")
                result->success(counted->styleChanges);
            else if (call.method == "paints")
                result->success(counted->paints);
            else
                result->notImplemented();
        });
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void styled_under_root_parent(
    corvane::AppContext* context) {
    serveStyled(context, true);
}

extern "C" __attribute__((visibility("default"))) void styled_without_parent(
    corvane::AppContext* context) {
    serveStyled(context, false);
}

extern "C" __attribute__((visibility("default"))) void corvane_main(corvane::AppContext* context) {
    serve(context, QStringLiteral("test/app"), "corvane_main");
}

extern "C" __attribute__((visibility("default"))) void other_entry(corvane::AppContext* context) {
    serve(context, QStringLiteral("test/app"), "other_entry");
}
