/*
 * Builds a 16-bit Windows metafile in memory. The constructor records the window origin, the
 * extent and a transparent background; each drawing call appends one or more records to m_records;
 * finish adds the end record and puts the placeable header and the standard header in front,
 * taking the object count and the largest record size from what was recorded. Pens, brushes and
 * fonts go through selectFresh, which creates the new object in the lowest free slot, selects it
 * and deletes the previous one, so at most one object of each kind stays alive. Drawing must come
 * before finish, which appends its end record to the same buffer.
 */
#include "monitoring/wmf_writer.h"

#include <algorithm>

#include "common/code_page.h"

namespace vel::monitoring {

namespace {

// Record function numbers of the 16-bit metafile format.
constexpr std::uint16_t kEof = 0x0000;
constexpr std::uint16_t kSetBkMode = 0x0102;
constexpr std::uint16_t kSetTextAlign = 0x012E;
constexpr std::uint16_t kSelectObject = 0x012D;
constexpr std::uint16_t kDeleteObject = 0x01F0;
constexpr std::uint16_t kSetWindowOrg = 0x020B;
constexpr std::uint16_t kSetWindowExt = 0x020C;
constexpr std::uint16_t kSetTextColor = 0x0209;
constexpr std::uint16_t kCreatePen = 0x02FA;
constexpr std::uint16_t kCreateFont = 0x02FB;
constexpr std::uint16_t kCreateBrush = 0x02FC;
constexpr std::uint16_t kPolyline = 0x0325;
constexpr std::uint16_t kMoveTo = 0x0214;
constexpr std::uint16_t kLineTo = 0x0213;
constexpr std::uint16_t kEllipse = 0x0418;
constexpr std::uint16_t kRectangle = 0x041B;
constexpr std::uint16_t kTextOut = 0x0521;

constexpr std::uint16_t kTransparent = 1;
constexpr std::uint16_t kTaTop = 0, kTaRight = 2, kTaCenter = 6;
constexpr std::uint8_t kRussianCharset = 204;

// Values are stored as 16-bit two's complement, so -12 becomes 0xFFF4.
std::uint16_t w(int v) {
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
}

// Low byte first, as the format is little-endian.
void put16(QByteArray& out, std::uint16_t v) {
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}
void put32(QByteArray& out, std::uint32_t v) {
    // Low word first.
    put16(out, std::uint16_t(v & 0xFFFF));
    put16(out, std::uint16_t(v >> 16));
}

// COLORREF 0x00BBGGRR as two words.
void putColour(std::vector<std::uint16_t>& p, const QColor& c) {
    // Red 0x12, green 0x34 and blue 0x56 give the words 0x3412 and 0x0056.
    p.push_back(std::uint16_t(c.red() | (c.green() << 8)));
    p.push_back(std::uint16_t(c.blue()));
}

}  // namespace

WmfWriter::WmfWriter(int width, int height) : m_width(width), m_height(height) {
    record(kSetWindowOrg, {0, 0});
    // Record parameters are stored in reverse order of the GDI call, height before width here and
    // y before x in the records below.
    record(kSetWindowExt, {w(height), w(width)});
    record(kSetBkMode, {kTransparent, 0});
}

void WmfWriter::record(std::uint16_t function, const std::vector<std::uint16_t>& params) {
    // The size counts words: two for the size itself, one for the function and one per parameter,
    // so SetBkMode with two parameters is 5 words.
    const auto words = static_cast<std::uint32_t>(3 + params.size());
    // The largest record goes into the header in finish.
    m_maxRecordWords = std::max(m_maxRecordWords, words);
    put32(m_records, words);
    put16(m_records, function);
    for (std::uint16_t p : params) put16(m_records, p);
}

int WmfWriter::createObject(std::uint16_t function, const std::vector<std::uint16_t>& params) {
    // Objects take the lowest free slot of the player's table.
    auto it = std::find(m_slots.begin(), m_slots.end(), false);
    const int slot = int(it - m_slots.begin());
    if (it == m_slots.end()) {
        m_slots.push_back(true);
    } else {
        *it = true;
    }
    record(function, params);
    return slot;
}

void WmfWriter::selectFresh(int& current, std::uint16_t function,
                            const std::vector<std::uint16_t>& params) {
    const int fresh = createObject(function, params);
    record(kSelectObject, {w(fresh)});
    // current is negative before the first object of a kind; the new object is selected before the
    // old one is deleted, so a deleted object is never the selected one.
    if (current >= 0) {
        record(kDeleteObject, {w(current)});
        // Freeing the slot lets the next create reuse it, as the player's table does.
        m_slots[std::size_t(current)] = false;
    }
    current = fresh;
}

void WmfWriter::setPen(const QColor& colour, int width) {
    // Style 0 is a solid pen and 5 a null pen; an invalid colour gives the null style, with black
    // filling the colour words.
    std::vector<std::uint16_t> p{std::uint16_t(colour.isValid() ? 0 : 5), w(width), 0};
    putColour(p, colour.isValid() ? colour : QColor(Qt::black));
    selectFresh(m_pen, kCreatePen, p);
}

void WmfWriter::setBrush(const QColor& colour) {
    // Brush style 0 is solid and 1 hollow; the hatch word after the colour is 0.
    std::vector<std::uint16_t> p{std::uint16_t(colour.isValid() ? 0 : 1)};
    putColour(p, colour.isValid() ? colour : QColor(Qt::black));
    p.push_back(0);
    selectFresh(m_brush, kCreateBrush, p);
}

void WmfWriter::setFont(int pixelHeight, bool bold, const QColor& colour) {
    // A negative height asks GDI for that character height in pixels; a weight of 700 is bold and
    // 400 normal.
    std::vector<std::uint16_t> p{w(-pixelHeight), 0, 0, 0, w(bold ? 700 : 400)};
    p.push_back(0);                                    // italic, underline
    p.push_back(std::uint16_t(kRussianCharset << 8));  // strike-out, charset
    p.push_back(0);                                    // precisions
    p.push_back(0);                                    // quality, pitch and family
    QByteArray face("Arial");
    // The face name is padded with zeros to 32 bytes and packed two bytes to a word, low byte
    // first, giving 16 words.
    face.resize(32, '\0');
    for (int i = 0; i < face.size(); i += 2) {
        p.push_back(std::uint16_t(std::uint8_t(face[i]) | (std::uint8_t(face[i + 1]) << 8)));
    }
    selectFresh(m_font, kCreateFont, p);
    std::vector<std::uint16_t> c;
    putColour(c, colour);
    // The text colour is recorded each time a font is set, even when it is unchanged.
    record(kSetTextColor, c);
}

void WmfWriter::rectangle(const QRect& r) {
    // QRect's right and bottom are inclusive, while the record's corner is exclusive: QRect(10,
    // 20, 5, 5) is written as 25, 15, 20, 10.
    record(kRectangle, {w(r.bottom() + 1), w(r.right() + 1), w(r.top()), w(r.left())});
}

void WmfWriter::ellipse(const QRect& r) {
    record(kEllipse, {w(r.bottom() + 1), w(r.right() + 1), w(r.top()), w(r.left())});
}

void WmfWriter::polyline(std::span<const QPoint> points) {
    std::size_t start = 0;
    // Long runs are split into records of at most kMaxPolylinePoints, and start moves back by one
    // so consecutive records share a point and the line stays unbroken. With 5 points and a limit
    // of 3, the records cover points 0..2 and 2..4; fewer than two points record nothing.
    while (start + 1 < points.size()) {
        const std::size_t count = std::min<std::size_t>(kMaxPolylinePoints, points.size() - start);
        std::vector<std::uint16_t> p{w(int(count))};
        p.reserve(1 + 2 * count);
        for (std::size_t i = start; i < start + count; ++i) {
            p.push_back(w(points[i].x()));
            p.push_back(w(points[i].y()));
        }
        record(kPolyline, p);
        start += count - 1;
    }
}

void WmfWriter::lines(std::span<const QPoint> points) {
    if (points.empty()) return;
    // Unlike polyline, a single point still records a MoveTo.
    record(kMoveTo, {w(points.front().y()), w(points.front().x())});
    for (std::size_t i = 1; i < points.size(); ++i) {
        record(kLineTo, {w(points[i].y()), w(points[i].x())});
    }
}

void WmfWriter::text(int x, int y, const QString& text, Align align) {
    const auto mode = static_cast<std::uint16_t>(kTaTop | (align == Align::Center  ? kTaCenter
                                                           : align == Align::Right ? kTaRight
                                                                                   : 0));
    // The alignment is recorded only when it differs from the last one set.
    if (mode != m_align) {
        record(kSetTextAlign, {mode, 0});
        m_align = mode;
    }
    QByteArray bytes = toWindows1251(text);
    // The length is the byte count before padding: "abc" has length 3 and takes two words, the
    // last padded with a zero byte.
    const int length = int(bytes.size());
    if (bytes.size() % 2) bytes.append('\0');
    std::vector<std::uint16_t> p{w(length)};
    for (int i = 0; i < bytes.size(); i += 2) {
        p.push_back(std::uint16_t(std::uint8_t(bytes[i]) | (std::uint8_t(bytes[i + 1]) << 8)));
    }
    p.push_back(w(y));
    p.push_back(w(x));
    record(kTextOut, p);
}

QByteArray WmfWriter::finish() {
    record(kEof, {});
    QByteArray out;
    // Placeable header: key, handle, bounding box, units per inch, reserved, checksum.
    std::vector<std::uint16_t> head{0xCDD7, 0x9AC6, 0, 0, 0, w(m_width), w(m_height), 96, 0, 0};
    std::uint16_t checksum = 0;
    // The checksum is the XOR of the ten words before it.
    for (std::uint16_t v : head) checksum ^= v;
    for (std::uint16_t v : head) put16(out, v);
    put16(out, checksum);
    // The file size in words: the 9 header words plus all records, the end record included.
    const auto totalWords = static_cast<std::uint32_t>(9 + m_records.size() / 2);
    put16(out, 1);       // in memory
    put16(out, 9);       // header words
    put16(out, 0x0300);  // version
    put32(out, totalWords);
    // The object count is the size of the slot table, at least 1.
    put16(out, std::uint16_t(std::max<std::size_t>(m_slots.size(), 1)));
    put32(out, m_maxRecordWords);
    // The header's last word, the parameter count, is zero.
    put16(out, 0);
    out += m_records;
    return out;
}

}  // namespace vel::monitoring
