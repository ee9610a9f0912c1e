#pragma once
// The image picker: a picture file chosen through the file selector, scaled down to at most a
// given width and written again as a JPEG of a given quality. (This machine has no camera, so
// choosing a file is its only source.)

#include "core/channels.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace ui {

// The picture file kinds offered.
QList<channels::FileType> pictureTypes();

// Asks for a picture file and writes the scaled copy into folder (a new file each time, named
// after the chosen one); answers the copy's path, or nothing when no file was chosen. Throws
// std::runtime_error when the file is not a picture or the copy cannot be written, and
// ChannelError when the selector fails.
QCoro::Task<std::optional<QString>> pickImage(channels::FileSelector selector, QString folder,
                                              int maxWidth, int quality);

// The scaling and writing alone (a wider picture is scaled to maxWidth with its proportions,
// a narrower one keeps its size; the orientation stored in the file is applied). Safe on a
// worker thread. Answers an error text, empty on success.
QString writeScaledJpeg(const QString& source, const QString& target, int maxWidth, int quality);

}  // namespace ui
