/*
 * Moves the device's configuration record between the editor and a fixed 2048-byte file image.
 * `store` lays the calibration, settings and passport blocks at fixed offsets, with the settings
 * written twice, and `extract` reads them back. `ConfigFiles::save` collects the window's values
 * into the shared record, stores them in its image, names the file after the passport's serial and
 * the clock, and writes the whole image. `ConfigFiles::load` reads the file's leading bytes into
 * the same image and extracts the blocks. Because the image lives as long as `ConfigFiles`, bytes
 * that no block covers pass from the last loaded file into the next save.
 */
#include "config/config_file.h"

#include <QFile>
#include <algorithm>

#include "common/whole_file.h"
#include "config/editor_texts.h"

namespace vel::config {

void ConfigFileImage::store(const ConfigRecord& record) {
    std::copy(record.calibration.begin(), record.calibration.end(), bytes.begin() + kCalibrationAt);
    std::copy(record.settings.begin(), record.settings.end(), bytes.begin() + kSettingsAt);
    // The settings go out a second time at offset 80, and `extract` reads only this copy.
    std::copy(record.settings.begin(), record.settings.end(), bytes.begin() + kSettingsCopyAt);
    std::copy(record.passport.begin(), record.passport.end(), bytes.begin() + kPassportAt);
}

void ConfigFileImage::extract(ConfigRecord& record) const {
    auto copyOut = [this](std::size_t at, auto& block) {
        // Copies exactly `block.size()` bytes, so each offset plus its block's size must stay
        // within the 2048 bytes.
        std::copy_n(bytes.begin() + at, block.size(), block.begin());
    };
    copyOut(kCalibrationAt, record.calibration);
    copyOut(kSettingsCopyAt, record.settings);
    copyOut(kPassportAt, record.passport);
}

QString configFileName(const QString& serial, const QDateTime& at) {
    // The stamp goes down to minutes, so two saves of one device within the same minute get the
    // same name.
    return "Configfile_" + serial + at.toString(" hh.mm_dd.MM.yyyy") + ".zra";
}

bool isSafeFileNamePart(const QString& text) {
    static const QString kForbidden = QStringLiteral("\\/:*?\"<>|");
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        // Rejects control characters, DEL and the characters Windows forbids in names; empty text
        // passes, because `none_of` over no characters is true.
        return c.unicode() < 0x20 || c.unicode() == 0x7F || kForbidden.contains(c);
    });
}

Done readFilePrefix(const QString& path, std::span<std::uint8_t> dest) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(QString(text::kCannotRead).arg(path, file.errorString()), path);
    }
    // Asks for at most `dest.size()` bytes. A shorter file returns fewer bytes, and only those are
    // copied, so the rest of `dest` keeps its old contents.
    const QByteArray data = file.read(static_cast<qint64>(dest.size()));
    // `read` can return an empty or short array without failing outright, so the device's error
    // state is checked separately.
    if (file.error() != QFileDevice::NoError) {
        return fail(QString(text::kCannotRead).arg(path, file.errorString()), path);
    }
    std::copy(data.begin(), data.end(), dest.begin());
    return {};
}

Outcome<QString> ConfigFiles::save(const FieldValues& fields, const QString& folder) {
    // A value that cannot be collected leaves the record as it was.
    if (Done collected = collectRecord(fields, m_record); !collected) return collected.failure();
    m_image.store(m_record);
    const QString serial = deviceSerial(m_record.passport);
    // The record and the image have already been updated at this point, so a refused serial leaves
    // them changed while writing no file.
    if (!isSafeFileNamePart(serial)) return fail(QString(text::kUnsafeSerial).arg(serial));
    const QString path = folder + configFileName(serial, m_clock());
    if (Done written = writeWholeFile(path, bytesView(m_image.bytes)); !written) {
        return written.failure();
    }
    return path;
}

Done ConfigFiles::load(const QString& path) {
    // On a failed read neither the image nor the record is touched.
    if (Done read = readFilePrefix(path, m_image.bytes); !read) return read;
    m_image.extract(m_record);
    return {};
}

}  // namespace vel::config
