// Any 32 bytes decode: the lists carry their status bytes, the numbers read back to the
// record's values, and the CRC verdict agrees with the check.
#include <QLocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "link/crc8.h"
#include "monitoring/status_view.h"

using namespace vel::monitoring;

namespace {

// Aborting makes the fuzzer record the input as a failure.
void require(bool condition) {
    if (!condition) std::abort();
}

// "25,75" back to 2575.
int hundredthsOf(const QString& text, const QLocale& locale) {
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    require(ok);
    // Adding half away from zero before truncating undoes floating error. "25,75" parses to 25.75,
    // which gives 2575.5 and then 2575; -1.25 gives -125.5 and then -125.
    return static_cast<int>(value * 100.0 + (value < 0 ? -0.5 : 0.5));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input must hold a full status record and four more bytes for the poll count, and shorter
    // inputs are skipped.
    if (size < vel::link::kStatusSize + 4) return 0;
    StatusRecord status;
    std::memcpy(status.bytes.data(), data, vel::link::kStatusSize);
    std::int32_t polls = 0;
    std::memcpy(&polls, data + vel::link::kStatusSize, sizeof polls);

    // Text is parsed back with the same locale it was made in, one with a decimal comma and the C
    // locale.
    for (const QLocale& locale : {QLocale(QLocale::Russian, QLocale::Russia), QLocale::c()}) {
        const StatusView view = describe(status, polls, locale);
        for (int list = kFirstList; list < kFirstList + kListCount; ++list) {
            require(view.listBits[static_cast<std::size_t>(list - kFirstList)] ==
                    status.bytes[static_cast<std::size_t>(statusByteOfList(list))]);
        }
        require(view.adc1.toInt() == status.adcCode(0));
        require(hundredthsOf(view.load1, locale) == status.load1());
        require(hundredthsOf(view.indicator, locale) == status.indicator());
        // The mode is shown counted from one.
        require(view.mode.toInt() == status.mode() + 1);
        require(view.errorCode.has_value() == (status.errors() != 0));
        require(view.pollCount.toLongLong() == polls);
    }
    const vel::link::CrcCheck crc = status.crc();
    // The CRC counts as good exactly when crc8 over the first 31 bytes equals byte 31, and only a
    // good CRC gets the good-link caption.
    require(crc.ok() == (vel::link::crc8(std::span(status.bytes).first(31)) == status.bytes[31]));
    require((crcCaption(crc) == QStringLiteral("Прямая связь")) == crc.ok());
    // The failed flag reuses the low bit of the first byte. A failed exchange feeds black whatever
    // the CRC; otherwise a good CRC feeds coloured and a bad one feeds nothing.
    const bool failed = data[0] & 1;
    const ChartFeed feed = chartFeed(failed, crc.ok());
    require(failed ? feed == ChartFeed::Black
                   : feed == (crc.ok() ? ChartFeed::Coloured : ChartFeed::None));
    return 0;
}
