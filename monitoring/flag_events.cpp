/*
 * Turns the difference between two status records into one event per flipped flag, and joins a
 * list of events into a single line of text.
 */
#include "monitoring/flag_events.h"

namespace vel::monitoring {

std::vector<FlagEvent> flagChanges(const StatusRecord& before, const StatusRecord& after,
                                   const std::array<QStringList, kListCount>& captions) {
    std::vector<FlagEvent> events;
    // Each list maps to one status byte, and the XOR of that byte in the two records marks the
    // flipped bits. For example, 0b0101 before and 0b0110 after give 0b0011: bit 0 went off and
    // bit 1 went on.
    for (int list : {6, 5, 7, 8, 4}) {
        const auto byte = std::size_t(statusByteOfList(list));
        const std::uint8_t changed = before.bytes[byte] ^ after.bytes[byte];
        // A byte that did not change adds no events.
        if (changed == 0) continue;
        const QStringList& texts = captions[std::size_t(list - kFirstList)];
        for (int bit = 0; bit < kItemsPerList; ++bit) {
            if (!((changed >> bit) & 1)) continue;
            // A bit beyond the list's captions still yields an event, with an empty caption.
            const QString caption = bit < texts.size() ? texts[bit] : QString();
            // The event's on state is the bit's value in the newer record.
            events.push_back({list, bit, caption, bool((after.bytes[byte] >> bit) & 1)});
        }
    }
    return events;
}

QString describeEvents(const std::vector<FlagEvent>& events) {
    QStringList parts;
    for (const FlagEvent& e : events) {
        // An empty vector yields an empty string.
        parts << e.caption.trimmed() + (e.on ? QStringLiteral(": вкл") : QStringLiteral(": выкл"));
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace vel::monitoring
