// Any bytes given to the status CSV reader: refused with a reason, or read into rows whose CRC
// verdict is what the row said and whose seconds never go back.
#include <QByteArrayView>
#include <cstdint>
#include <cstdlib>

#include "monitoring/status_csv_reader.h"

using namespace vel::monitoring;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto read = parseStatusCsv(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
        QStringLiteral("fuzz.csv"));
    if (!read) {
        if (read.reason().isEmpty()) std::abort();
        return 0;
    }
    std::int64_t last = 0;
    for (const RecordedStatus& r : read->rows) {
        if (r.status.crc().ok() == r.crcError) std::abort();
        if (r.elapsedMs < last) std::abort();
        last = r.elapsedMs;
    }
    for (const auto& [row, text] : read->events) {
        if (row >= read->rows.size() || text.isEmpty()) std::abort();
    }
    return 0;
}
