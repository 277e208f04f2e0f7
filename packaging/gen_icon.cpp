// Draws the program icon at the sizes of the hicolor theme: the same picture as vel-service.svg
// (a hook under a load gauge in green, yellow and red), rendered without an SVG library.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gen_icon SIZE OUT.png\n");
        return 2;
    }
    const int size = std::atoi(argv[1]);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1d, 0x35, 0x57));
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 40, 40);
    // The gauge: a circle of radius 80 around (128, 176), from left to right.
    const QRectF gauge(48, 96, 160, 160);
    const struct {
        QColor colour;
        double from, span;
    } arcs[] = {{QColor(0x2e, 0xcc, 0x40), 180, -53},
                {QColor(0xff, 0xdc, 0x00), 127, -74},
                {QColor(0xff, 0x41, 0x36), 53, -53}};
    for (const auto& a : arcs) {
        p.setPen(QPen(a.colour, 18, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(gauge, int(a.from * 16), int(a.span * 16));
    }
    const QColor white(0xf1, 0xf1, 0xf1);
    p.setPen(QPen(white, 10, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(128, 40), QPointF(128, 120));
    QPainterPath hook;
    hook.moveTo(128, 120);
    hook.lineTo(128, 150);
    hook.arcTo(QRectF(104, 150, 48, 48), 90, -270);
    p.setPen(QPen(white, 12, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(hook);
    p.end();
    return image.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
