#include "monitoring/caption_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/whole_file.h"
#include "monitoring/text_files.h"

namespace vel::monitoring {
namespace {

// The tool writes caption files of a few hundred bytes; anything near this is not one of them.
constexpr qint64 kMaxCaptionFileBytes = 1 << 20;

std::size_t slot(int list) {
    return static_cast<std::size_t>(list - kFirstList);
}

// Whether the regular file at `path` holds exactly `bytes`.
bool holds(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() != bytes.size()) return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(bytes.size() + 1) == bytes;
}

}  // namespace

QString CaptionLoad::problem() const {
    if (refused.isEmpty()) return {};
    return QStringLiteral(
               "Файл подписей слишком велик, он не прочитан, подписи списка не "
               "изменены: ") +
           refused.join(QStringLiteral(", "));
}

CaptionLoad loadCaptionFiles(const QString& dataFolder) {
    CaptionLoad load;
    const QDir folder(dataFolder);
    if (!QFile::exists(folder.filePath(QString::fromLatin1(kCaptionGateFile)))) return load;
    for (int list = kFirstList; list < kFirstList + kListCount; ++list) {
        QFile file(folder.filePath(captionFileName(list)));
        // A missing or unreadable file leaves its list as it is.
        if (!file.open(QIODevice::ReadOnly)) continue;
        if (file.size() > kMaxCaptionFileBytes) {
            load.refused << QStringLiteral("%1 (%2 байт)")
                                .arg(QDir::toNativeSeparators(file.fileName()))
                                .arg(file.size());
            continue;
        }
        // Bounded again: the file may grow between the size check and the read.
        const QByteArray bytes = file.read(kMaxCaptionFileBytes + 1);
        if (file.error() != QFileDevice::NoError || bytes.size() > kMaxCaptionFileBytes) continue;
        load.lists[slot(list)] = decodeLines(bytes);
    }
    return load;
}

Done saveCaptionFiles(const QString& dataFolder, const ListCaptions& captions) {
    const QDir folder(dataFolder);
    QStringList failures;
    for (int list = kFirstList; list < kFirstList + kListCount; ++list) {
        const QString path = folder.filePath(captionFileName(list));
        const QByteArray bytes = encodeLines(captions[slot(list)]);
        // An unchanged file is left alone: nothing to lose on a full disk, nothing to follow.
        if (holds(path, bytes)) continue;
        if (Done written = writeWholeFile(path, bytes); !written) failures << written.reason();
    }
    if (failures.isEmpty()) return {};
    return fail(failures.join(QLatin1Char('\n')), QDir::toNativeSeparators(dataFolder));
}

}  // namespace vel::monitoring
