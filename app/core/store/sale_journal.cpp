/*
 * Keeps sales as one JSON object per line in a file that append() only adds to, read() splits at
 * the newlines and clear() cuts back to nothing. The closing newline is what marks an entry as
 * whole.
 */
#include "core/store/sale_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

QString SaleJournal::pathFor(const QString& databasePath) {
    return QFileInfo(databasePath).dir().filePath(QString::fromLatin1(kFileName));
}

bool SaleJournal::append(const QString& path, const Json& sale) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // dump() without an indent writes a line break inside a text as an escape, so the newline
    // added here is the only one in the entry.
    const QByteArray line = QByteArray::fromStdString(sale.dump()) + '\n';
    if (file.write(line) != line.size() || !file.flush())
        return false;
    return ::fsync(file.handle()) == 0;
}

std::vector<SaleJournal::Json> SaleJournal::read(const QString& path) {
    std::vector<Json> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QByteArray all = file.readAll();
    qsizetype start = 0;
    while (start < all.size()) {
        const qsizetype end = all.indexOf('\n', start);
        if (end < 0)
            break;  // cut short: never reported as stored
        // With exceptions off a broken line gives a discarded value: it is skipped and the entries
        // after it are still read.
        Json entry = Json::parse(all.constData() + start, all.constData() + end, nullptr, false);
        if (!entry.is_discarded() && entry.is_object())
            out.push_back(std::move(entry));
        start = end + 1;
    }
    return out;
}

void SaleJournal::clear(const QString& path) {
    QFile file(path);
    if (file.exists() && file.size() > 0 && file.open(QIODevice::ReadWrite)) {
        file.resize(0);
        (void)::fsync(file.handle());
    }
}
