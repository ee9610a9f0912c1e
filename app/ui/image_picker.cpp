/*
 * Lets the user choose a picture and turns it into a JPEG copy of limited width. The coroutine
 * waits for the selector, picks a target name, then waits again while a worker thread reads,
 * scales, flattens and writes. The worker reports failure as text, which the coroutine turns into
 * an exception once it resumes.
 */
#include "ui/image_picker.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <stdexcept>

namespace ui {

QList<channels::FileType> pictureTypes() {
    channels::FileType pictures;
    pictures.label = QStringLiteral("Pictures");
    pictures.extensions = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                           QStringLiteral("gif"), QStringLiteral("bmp")};
    return {pictures};
}

QString writeScaledJpeg(const QString& source, const QString& target, int maxWidth, int quality) {
    QImageReader reader(source);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return QStringLiteral("That file is not a picture.");
    // The width is the one after the stored rotation is applied. With maxWidth 1000, 4000 by 3000
    // becomes 1000 by 750; zero or less turns scaling off.
    if (maxWidth > 0 && image.width() > maxWidth)
        image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    // JPEG has no transparency: see-through parts go white.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        {
            QPainter p(&flat);
            p.drawImage(0, 0, image);
        }
        image = flat;
    }
    QImageWriter writer(target, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        return QStringLiteral("The picture could not be saved: ") + writer.errorString();
    return {};
}

// The parameters are taken by value because they must outlive the suspensions.
QCoro::Task<std::optional<QString>> pickImage(channels::FileSelector selector, QString folder,
                                              int maxWidth, int quality) {
    const QString title = QStringLiteral("Choose a picture");
    const std::optional<QString> chosen = co_await selector.openFile(title, pictureTypes());
    if (!chosen || chosen->isEmpty())
        co_return std::nullopt;
    // One counter for all names and folders, atomic so that calls on different threads get
    // different numbers.
    static std::atomic<int> counter{0};
    // Only the last suffix goes: "beach.day.png" gives "beach.day", while ".png" leaves nothing
    // and becomes "photo".
    QString base = QFileInfo(*chosen).completeBaseName();
    if (base.isEmpty())
        base = QStringLiteral("photo");
    const QString target =
        QDir(folder).filePath(QStringLiteral("%1-%2.jpg").arg(base).arg(counter.fetch_add(1) + 1));
    const QString error =
        co_await QtConcurrent::run(writeScaledJpeg, *chosen, target, maxWidth, quality);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    co_return target;
}

}  // namespace ui
