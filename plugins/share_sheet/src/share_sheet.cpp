#include <corvane/plugins/share_sheet.h>

#include <corvane/engine_app.h>
#include <corvane/plugins/plugin_support.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

// A desktop has no share sheet, so this is a small one of our own: it offers what the desktop
// can do with a text or a file (copy it to the clipboard, open the file with its default
// program, save a copy) and answers the call once the sheet is closed. The sheet is shown
// without blocking (open(), never exec()); its buttons carry object names so that tests can
// press them.

using namespace corvane::plugin;

namespace {

class ShareDialog : public QDialog {
public:
    // path is empty when only a text is shared.
    ShareDialog(QString text, QString path, QString mimeType, QWidget* parent)
        : QDialog(parent),
          m_text(std::move(text)),
          m_path(std::move(path)),
          m_mimeType(std::move(mimeType)) {
        setObjectName(QStringLiteral("corvaneShareSheet"));
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Share"));
        auto* layout = new QVBoxLayout(this);
        if (!m_path.isEmpty()) {
            auto* file = new QLabel(QFileInfo(m_path).fileName(), this);
            file->setObjectName(QStringLiteral("file"));
            QFont bold = file->font();
            bold.setBold(true);
            file->setFont(bold);
            layout->addWidget(file);
        }
        if (!m_text.isEmpty()) {
            auto* text = new QPlainTextEdit(m_text, this);
            text->setObjectName(QStringLiteral("text"));
            text->setReadOnly(true);
            text->setMinimumSize(360, m_path.isEmpty() ? 240 : 60);
            layout->addWidget(text);
        }
        m_status = new QLabel(this);
        m_status->setObjectName(QStringLiteral("status"));
        m_status->setWordWrap(true);
        m_status->hide();
        layout->addWidget(m_status);

        auto* buttons = new QHBoxLayout;
        addButton(buttons, QStringLiteral("copy"), QStringLiteral("Copy"), &ShareDialog::copy);
        if (!m_path.isEmpty())
            addButton(buttons, QStringLiteral("open"), QStringLiteral("Open"),
                      &ShareDialog::openFile);
        addButton(buttons, QStringLiteral("save"), QStringLiteral("Save a copy…"),
                  &ShareDialog::save);
        buttons->addStretch(1);
        addButton(buttons, QStringLiteral("close"), QStringLiteral("Close"), &QDialog::reject);
        layout->addLayout(buttons);
    }

private:
    template <typename Slot>
    void addButton(QHBoxLayout* row, const QString& name, const QString& label, Slot slot) {
        auto* b = new QPushButton(label, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        row->addWidget(b);
    }

    void fail(const QString& message) {
        m_status->setText(message);
        m_status->show();
    }

    // A file goes to the clipboard as the file itself (pasted into a file manager or a mail)
    // with the text beside it.
    void copy() {
        auto* data = new QMimeData;
        if (!m_path.isEmpty())
            data->setUrls({QUrl::fromLocalFile(m_path)});
        if (!m_text.isEmpty() || m_path.isEmpty())
            data->setText(m_text);
        QApplication::clipboard()->setMimeData(data);
        accept();
    }

    void openFile() {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(m_path))) {
            fail(QStringLiteral("No program on this computer opens this file."));
            return;
        }
        accept();
    }

    void save() {
        if (m_saveDialog)
            return;
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString name =
            m_path.isEmpty() ? QStringLiteral("shared.txt") : QFileInfo(m_path).fileName();
        auto* dialog =
            new QFileDialog(this, QStringLiteral("Save a copy"), QDir(folder).filePath(name));
        dialog->setObjectName(QStringLiteral("corvaneShareSave"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        if (!m_mimeType.isEmpty())
            dialog->setMimeTypeFilters({m_mimeType, QStringLiteral("application/octet-stream")});
        m_saveDialog = dialog;
        connect(dialog, &QFileDialog::fileSelected, this, &ShareDialog::saveTo);
        dialog->open();
    }

    void saveTo(const QString& target) {
        if (QFileInfo(target).absoluteFilePath() == QFileInfo(m_path).absoluteFilePath()) {
            accept();
            return;
        }
        QByteArray bytes;
        if (m_path.isEmpty()) {
            bytes = m_text.toUtf8();
        } else {
            QFile source(m_path);
            if (!source.open(QIODevice::ReadOnly)) {
                fail(QStringLiteral("The file to share can no longer be read."));
                return;
            }
            bytes = source.readAll();
        }
        // Written whole or not at all: an earlier file of that name survives a failed save.
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            fail(QStringLiteral("Could not save the copy: ") + out.errorString());
            return;
        }
        accept();
    }

    QString m_text;
    QString m_path;
    QString m_mimeType;
    QLabel* m_status = nullptr;
    QPointer<QFileDialog> m_saveDialog;
};

class ShareSheet : public QObject {
public:
    explicit ShareSheet(QObject* parent) : QObject(parent) {}

    void shareText(const corvane::Json& args, Result result) {
        show(requireString(args, "text"), QString(), QString(), std::move(result));
    }

    void shareFile(const corvane::Json& args, Result result) {
        const QString path = requireString(args, "path");
        const QString mimeType = requireString(args, "mimeType");
        const QString text = requireString(args, "text");
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isFile() || !info.isReadable()) {
            result->error("not_found", "There is no file to share at " + path.toStdString() + ".");
            return;
        }
        show(text, info.absoluteFilePath(), mimeType, std::move(result));
    }

private:
    // The newest request wins: a sheet still open from an earlier one is closed (and that
    // call answered) first, so the cashier never sees an old receipt in the sheet.
    void show(QString text, QString path, QString mimeType, Result result) {
        if (m_dialog)
            m_dialog->close();
        auto* dialog = new ShareDialog(std::move(text), std::move(path), std::move(mimeType),
                                       QApplication::activeWindow());
        m_dialog = dialog;
        connect(dialog, &QDialog::finished, dialog, [result](int) { result->success(nullptr); });
        dialog->open();
    }

    QPointer<ShareDialog> m_dialog;
};

}  // namespace

extern "C" void CorvaneShareSheetPluginRegisterWithRegistrar(CorvanePluginRegistrarRef ref) {
    corvane::PluginRegistrar* registrar = corvane::registrarFromRef(ref);
    if (!registrar)
        return;
    auto* sheet = new ShareSheet(registrar->messenger());
    registerMethods(*registrar->messenger(), QStringLiteral("corvane/share"),
                    {
                        {"shareText", [sheet](const corvane::Json& a,
                                              Result r) { sheet->shareText(a, std::move(r)); }},
                        {"shareFile", [sheet](const corvane::Json& a,
                                              Result r) { sheet->shareFile(a, std::move(r)); }},
                    });
}
