/*
 * Gives the test fakes their behaviour: hex text for bytes, and the FakeTransport and FakePause
 * calls. Each fake can also append what it sees to an optional shared EventLog, in call order.
 * FakeTransport answers reads from its queued input and throws LinkError at once instead of
 * waiting.
 */
#include "tests/support/fakes.h"

#include <algorithm>

namespace vel::test {

// Writes each byte with link::hex2, separated by single spaces with no trailing space; empty input
// gives an empty string.
std::string hexBytes(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += link::hex2(b);
    }
    return out;
}

std::string hexBytes(const QByteArray& bytes) {
    return hexBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                              static_cast<std::size_t>(bytes.size())));
}

void FakeTransport::write(std::span<const std::uint8_t> bytes) {
    // A closed fake throws before recording, so the write appears in neither `writes` nor the log.
    if (!open) throw link::LinkError(link::LinkError::Kind::Closed, "fake: not open");
    writes.emplace_back(bytes.begin(), bytes.end());
    if (m_log) m_log->add("write " + hexBytes(bytes));
    if (onWrite) onWrite(*this, bytes);
}

void FakeTransport::readExact(std::span<std::uint8_t> dest) {
    if (m_log) m_log->add("read " + std::to_string(dest.size()));
    // A scripted failure is logged first and takes priority over a closed fake and short input. It
    // is reset before the throw, so only one read fails.
    if (failNextRead) {
        const auto kind = *failNextRead;
        failNextRead.reset();
        throw link::LinkError(kind, "fake: scripted failure");
    }
    if (!open) throw link::LinkError(link::LinkError::Kind::Closed, "fake: not open");
    // On short input, nothing is consumed; the queued bytes stay for a later read.
    if (input.size() < dest.size()) {
        throw link::LinkError(link::LinkError::Kind::Timeout, "fake: no reply");
    }
    std::copy_n(input.begin(), dest.size(), dest.begin());
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(dest.size()));
}

void FakeTransport::discardInput() {
    if (m_log) m_log->add("discard");
    input.clear();
    ++discards;
}

void FakePause::pause(int ms) {
    pauses.push_back(ms);
    if (m_log) m_log->add("pause " + std::to_string(ms));
    // `during` runs after the pause is recorded, so anything it logs comes after "pause N".
    if (during) during(ms);
}

}  // namespace vel::test
