/*
 * Parses a placeable Windows metafile as little-endian bytes and reports the first structural
 * problem found, or else counts of each record kind, the point count of each polyline, the length
 * of each MoveTo/LineTo run and the header's object table size. Tests feed it the bytes a writer
 * produced, check that problem is empty, then compare the counts.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <vector>

namespace vel::monitoring::support {

// A structural reading of a placeable metafile: what a player relies on before drawing.
struct WmfReport {
    QString problem;                       // empty when the file is well formed
    // Keyed by the record's function number; only functions that occur get an entry, so count()
    // tells whether a kind appears.
    std::map<std::uint16_t, int> records;  // function -> count
    std::vector<int> polylineSizes;
    // Each MoveTo and the LineTo records after it: the points of one drawn path.
    std::vector<int> lineRunSizes;
    // Object table size taken from the header.
    int maxObjects = 0;
};

inline WmfReport failure(const QString& why) {
    WmfReport r;
    r.problem = why;
    return r;
}

inline WmfReport checkWmf(const QByteArray& file) {
    WmfReport r;
    auto u16 = [&](qsizetype at) {
        return std::uint16_t(std::uint8_t(file[at]) | (std::uint8_t(file[at + 1]) << 8));
    };
    auto u32 = [&](qsizetype at) {
        return std::uint32_t(u16(at)) | (std::uint32_t(u16(at + 2)) << 16);
    };
    // A 22-byte placeable header plus an 18-byte standard header is the least a file can hold.
    if (file.size() < 22 + 18) return failure(QStringLiteral("too short"));
    if (u32(0) != 0x9AC6CDD7u) return failure(QStringLiteral("no placeable key"));
    std::uint16_t sum = 0;
    for (int i = 0; i < 10; ++i) sum ^= u16(2 * i);
    // The placeable header's checksum is the XOR of its first ten 16-bit words, stored in the
    // eleventh.
    if (sum != u16(20)) return failure(QStringLiteral("bad checksum"));
    const qsizetype h = 22;
    if (u16(h) != 1 || u16(h + 2) != 9 || u16(h + 4) != 0x0300)
        return failure(QStringLiteral("bad header"));
    // The header gives the size in 16-bit words, counted after the placeable header.
    if (qsizetype(u32(h + 6)) * 2 != file.size() - 22)
        return failure(QStringLiteral("size mismatch"));
    r.maxObjects = u16(h + 10);
    const std::uint32_t maxRecord = u32(h + 12);
    std::uint32_t biggest = 0;
    // Records start after the 18-byte header; each begins with its size in words (32 bits) and its
    // function (16 bits).
    qsizetype at = h + 18;
    bool eof = false;
    while (at < file.size()) {
        if (at + 6 > file.size()) return failure(QStringLiteral("truncated record"));
        const std::uint32_t words = u32(at);
        const std::uint16_t function = u16(at + 4);
        // Fewer than 3 words cannot hold size and function, and no record may run past the file.
        if (words < 3 || at + qsizetype(words) * 2 > file.size()) {
            return failure(QStringLiteral("bad record size at %1").arg(at));
        }
        biggest = std::max(biggest, words);
        ++r.records[function];
        if (function == 0x0325) {
            const int points = std::int16_t(u16(at + 6));
            // A polyline is 3 words of record header, one for the count and two per point: 2
            // points need 8 words.
            if (points < 2 || words != std::uint32_t(4 + 2 * points)) {
                return failure(QStringLiteral("bad polyline"));
            }
            r.polylineSizes.push_back(points);
        }
        if (function == 0x0214 || function == 0x0213) {
            if (words != 5) return failure(QStringLiteral("bad move or line"));
            // A move opens a run of one point and each line adds one, so a move followed by two
            // lines is a run of 3.
            if (function == 0x0214)
                r.lineRunSizes.push_back(1);
            else if (r.lineRunSizes.empty())
                return failure(QStringLiteral("line without a move"));
            else
                ++r.lineRunSizes.back();
        }
        at += qsizetype(words) * 2;
        if (function == 0) {
            eof = true;
            break;
        }
    }
    // The end record must finish exactly at the file's end; any bytes after it fail.
    if (!eof || at != file.size()) return failure(QStringLiteral("no EOF at the end"));
    // The header's largest-record field must equal the largest record found, in words.
    if (biggest != maxRecord) return failure(QStringLiteral("max record mismatch"));
    return r;
}

}  // namespace vel::monitoring::support
