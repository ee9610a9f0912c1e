#include <corvane/plugins/file_selector.h>

#include <corvane/engine_app.h>
#include <corvane/plugins/plugin_support.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

// "openFile" shows the desktop's open-file dialog without blocking the event loop (open(),
// never exec()) and answers the chosen file's absolute path, or null when the user cancels.
// One dialog at a time: a second request while one is shown is refused rather than stacking
// dialogs the cashier has to dismiss one by one.

using namespace corvane::plugin;

namespace {

// A name filter such as "Images (*.png *.jpg)". Extensions are plain words: anything else
// would change the filter's syntax.
QString nameFilter(const corvane::Json& type) {
    if (!type.is_object())
        badArgument("Each accepted type must be an object.");
    const QString label = requireString(type, "label");
    const corvane::Json& list = member(type, "extensions");
    if (!list.is_array())
        badArgument("Argument extensions must be a list.");
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_+-]+$"));
    QStringList patterns;
    for (const corvane::Json& e : list) {
        if (!e.is_string())
            badArgument("Each extension must be a text.");
        QString ext = QString::fromStdString(e.get<std::string>());
        if (ext.startsWith(QLatin1Char('.')))
            ext.remove(0, 1);
        if (!word.match(ext).hasMatch())
            badArgument("An extension is not a plain word.");
        patterns << QStringLiteral("*.") + ext;
    }
    if (patterns.isEmpty())
        patterns << QStringLiteral("*");
    QString shown = label;
    shown.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    return (shown.isEmpty() ? QStringLiteral("Files") : shown) + QStringLiteral(" (") +
           patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

class FileSelector : public QObject {
public:
    explicit FileSelector(QObject* parent) : QObject(parent) {}

    void openFile(const corvane::Json& args, Result result) {
        const QString title = requireString(args, "title");
        const corvane::Json& types = member(args, "acceptedTypes");
        if (!types.is_array())
            badArgument("Argument acceptedTypes must be a list.");
        QStringList filters;
        for (const corvane::Json& t : types)
            filters << nameFilter(t);
        if (m_dialog) {
            result->error("already_active", "A file dialog is already open.");
            return;
        }
        auto* dialog = new QFileDialog(QApplication::activeWindow(), title);
        dialog->setObjectName(QStringLiteral("corvaneFileSelector"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setDirectory(QDir::homePath());
        if (!filters.isEmpty())
            dialog->setNameFilters(filters);
        m_dialog = dialog;
        // Exactly one of the two answers reaches the caller; MethodResult ignores the second.
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [result](const QString& file) {
            result->success(QDir::cleanPath(QFileInfo(file).absoluteFilePath()).toStdString());
        });
        QObject::connect(dialog, &QDialog::finished, dialog,
                         [result](int) { result->success(nullptr); });
        dialog->open();
    }

private:
    QPointer<QFileDialog> m_dialog;
};

}  // namespace

extern "C" void CorvaneFileSelectorPluginRegisterWithRegistrar(CorvanePluginRegistrarRef ref) {
    corvane::PluginRegistrar* registrar = corvane::registrarFromRef(ref);
    if (!registrar)
        return;
    auto* selector = new FileSelector(registrar->messenger());
    registerMethods(*registrar->messenger(), QStringLiteral("corvane/file_selector"),
                    {{"openFile", [selector](const corvane::Json& args, Result result) {
                          selector->openFile(args, std::move(result));
                      }}});
}
