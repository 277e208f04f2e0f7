// Any settings file reads into values within their limits, and saving what was read then
// reading the result gives the same values back.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "common/settings.h"

using vel::ProgramSettings;

namespace {

// abort() rather than assert, so the check holds with NDEBUG and libFuzzer reports the input as a
// crash.
void require(bool condition) {
    if (!condition) std::abort();
}

// numSkin is half-open: kSkinCount itself is out of range.
void requireWithinLimits(const ProgramSettings& s) {
    require(s.interval >= ProgramSettings::kMinInterval &&
            s.interval <= ProgramSettings::kMaxInterval);
    require(s.port >= ProgramSettings::kMinPort && s.port <= ProgramSettings::kMaxPort);
    require(s.numSkin >= 0 && s.numSkin < ProgramSettings::kSkinCount);
}

}  // namespace

// libFuzzer's entry point. The raw bytes become the settings file as they are, with no encoding
// check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ProgramSettings read = vel::parseSettings(file);
    requireWithinLimits(read);

    // Merging writes the parsed values back into the same text. A second parse must then stay
    // within limits and agree with the first on each compared field.
    const QByteArray saved = vel::mergeSettings(file, read);
    const ProgramSettings again = vel::parseSettings(saved);
    requireWithinLimits(again);
    require(again.interval == read.interval);
    require(again.port == read.port);
    require(again.numSkin == read.numSkin);
    require(again.check == read.check);
    require(again.skin == read.skin);
    require(again.onMemo == read.onMemo);
    return 0;
}
