// Any file loads and shows; collecting what was shown always succeeds, keeps the bytes the
// tool never writes at zero, and a second show/collect round changes nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/config_file.h"
#include "device/config_diff.h"
#include "device/config_fields.h"

using namespace vel::config;
namespace config = vel::config;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

ConfigRecord collectShown(const ConfigRecord& from) {
    ConfigRecord out = from;
    require(collectRecord(showRecord(from), out).ok());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ConfigFileImage image;
    std::copy_n(data, std::min(size, image.bytes.size()), image.bytes.begin());
    ConfigRecord record;
    image.extract(record);

    const ConfigRecord once = collectShown(record);
    require(std::all_of(once.passport.begin() + 344, once.passport.begin() + 357,
                        [](std::uint8_t b) { return b == 0; }));
    require(std::all_of(once.passport.begin() + 361, once.passport.end(),
                        [](std::uint8_t b) { return b == 0; }));
    require((once.settings[14] & 0x80) && (once.settings[16] & 0x01));
    require(once.settings[17] == record.settings[17]);
    require(std::equal(once.calibration.begin() + 43, once.calibration.end(),
                       record.calibration.begin() + 43));

    const ConfigRecord twice = collectShown(once);
    require(twice.passport == once.passport);
    require(twice.settings == once.settings);
    require(twice.calibration == once.calibration);

    // The field lists cover every field of any image, and a record equals itself.
    require(config::diffRecords(record, record).empty());
    require(config::listRecordFields(record).size() == config::fieldTable().size());
    // Every byte that differs is named, by its field or by its offset.
    for (config::Block b :
         {config::Block::Passport, config::Block::Settings, config::Block::Calibration}) {
        const auto& a =
            b == config::Block::Passport   ? std::span<const std::uint8_t>(record.passport)
            : b == config::Block::Settings ? std::span<const std::uint8_t>(record.settings)
                                           : std::span<const std::uint8_t>(record.calibration);
        std::vector<std::uint8_t> changed(a.begin(), a.end());
        changed[(size ? data[0] : 0) % changed.size()] ^= 0x01;
        require(!config::differingFields(b, a, changed).isEmpty());
    }

    image.store(twice);
    require(std::memcmp(image.bytes.data() + ConfigFileImage::kSettingsAt,
                        image.bytes.data() + ConfigFileImage::kSettingsCopyAt, 32) == 0);
    return 0;
}
