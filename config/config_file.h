#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "device/config_fields.h"
#include "device/config_record.h"

namespace vel::config {

// The 2048-byte file image, kept for the whole run: bytes 496.. come from the last loaded file
// and go out with the next save.
struct ConfigFileImage {
    static constexpr std::size_t kSize = 2048;
    static constexpr std::size_t kCalibrationAt = 0;
    static constexpr std::size_t kSettingsAt = 48;
    static constexpr std::size_t kSettingsCopyAt = 80;  // the copy a load uses
    static constexpr std::size_t kPassportAt = 112;

    std::array<std::uint8_t, kSize> bytes{};

    void clear() { bytes.fill(0); }
    void store(const ConfigRecord& record);
    void extract(ConfigRecord& record) const;
};

// "Configfile_<serial> hh.mm_dd.MM.yyyy.zra".
QString configFileName(const QString& serial, const QDateTime& at);
// False for anything that could leave the folder or that a Windows file name cannot hold.
bool isSafeFileNamePart(const QString& text);

// Reads up to dest.size() bytes from the file's start into `dest`, opened for reading only;
// the rest of `dest` is left alone. On failure `dest` is unchanged.
Done readFilePrefix(const QString& path, std::span<std::uint8_t> dest);

// The save and load commands of the editor's menu, without the dialogs.
class ConfigFiles {
  public:
    using Clock = std::function<QDateTime()>;

    explicit ConfigFiles(ConfigRecord& record, Clock clock = &QDateTime::currentDateTime)
        : m_record(record), m_clock(std::move(clock)) {}

    void setClock(Clock clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock(); }
    ConfigFileImage& image() { return m_image; }
    const ConfigFileImage& image() const { return m_image; }

    // Collects the three blocks into the record (unchanged when one cannot be) and writes the
    // image into `folder` (with a trailing '/'), never through a link. Returns the file's path.
    Outcome<QString> save(const FieldValues& fields, const QString& folder);
    // Reads the file into the (already cleared) image and copies its blocks into the record.
    Done load(const QString& path);

  private:
    ConfigRecord& m_record;
    Clock m_clock;
    ConfigFileImage m_image;
};

}  // namespace vel::config
