/*
 * Reads the device serial from passport bytes, either given or read over the link, cutting it
 * where the field table places the serial field.
 */
#include "device/device_identity.h"

#include <array>

#include "common/code_page.h"
#include "device/field_table.h"
#include "link/link_error.h"

namespace vel {

QString deviceSerialOf(std::span<const std::uint8_t> passport) {
    const config::FieldSpec* f = config::findField(QStringLiteral("passport.deviceSerial"));
    // A missing field or a passport shorter than the field gives an empty serial.
    if (!f || f->offset + f->size > passport.size()) return {};
    const auto bytes = passport.subspan(f->offset, f->size);
    std::size_t end = 0;
    while (end < bytes.size() && bytes[end] != 0) ++end;
    return fromWindows1251(QByteArrayView(reinterpret_cast<const char*>(bytes.data()),
                                          static_cast<qsizetype>(end)))
        .trimmed();
}

std::optional<QString> readDeviceSerial(link::Exchanges& exchanges) {
    std::array<std::uint8_t, link::kPassportBlock.size> passport{};
    try {
        const link::CrcCheck crc =
            exchanges.blockRead(link::kPassportBlock, passport, link::Destination::Clear);
        // A bad CRC and a link error both give no serial; any other exception passes through.
        if (!crc.ok()) return std::nullopt;
    } catch (const link::LinkError&) {
        return std::nullopt;
    }
    return deviceSerialOf(passport);
}

}  // namespace vel
