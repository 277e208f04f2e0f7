#pragma once

#include <QByteArray>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <span>
#include <vector>

namespace vel::monitoring {

// A small writer of Windows metafiles (placeable, 16-bit records) for line pictures: pens,
// brushes, fonts, rectangles, polylines, text. Logical units are pixels at 96 per inch.
class WmfWriter {
  public:
    static constexpr int kMaxPolylinePoints = 32767;
    enum class Align { Left, Center, Right };

    WmfWriter(int width, int height);

    // Solid pen `width` pixels wide; a null colour gives no pen.
    void setPen(const QColor& colour, int width = 1);
    // Solid brush; a null colour gives a hollow brush.
    void setBrush(const QColor& colour);
    // Text drawn with its top at the y given to text(); Cyrillic goes out as Windows-1251.
    void setFont(int pixelHeight, bool bold, const QColor& colour);

    void rectangle(const QRect& r);
    void ellipse(const QRect& r);
    // Split into pieces of at most kMaxPolylinePoints that share their end points.
    void polyline(std::span<const QPoint> points);
    // The same path as a move and one line per segment: players that fill an open polyline
    // (libwmf's SVG output gives it no "fill:none") still draw these as lines.
    void lines(std::span<const QPoint> points);
    void text(int x, int y, const QString& text, Align align = Align::Left);

    // The finished file; the writer must not be used afterwards.
    QByteArray finish();

  private:
    void record(std::uint16_t function, const std::vector<std::uint16_t>& params);
    int createObject(std::uint16_t function, const std::vector<std::uint16_t>& params);
    void selectFresh(int& current, std::uint16_t function,
                     const std::vector<std::uint16_t>& params);

    int m_width;
    int m_height;
    QByteArray m_records;
    std::uint32_t m_maxRecordWords = 0;
    std::vector<bool> m_slots;
    int m_pen = -1;
    int m_brush = -1;
    int m_font = -1;
    std::uint16_t m_align = 0xFFFF;
};

}  // namespace vel::monitoring
