#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "monitoring/chart_picture.h"
#include "monitoring/wmf_writer.h"
#include "tests/monitoring/wmf_check.h"

namespace vel::monitoring {
namespace {

constexpr std::uint16_t kPolyline = 0x0325, kTextOut = 0x0521, kCreatePen = 0x02FA,
                        kCreateFont = 0x02FB, kEllipse = 0x0418;

ChartPicture samplePicture(std::size_t points) {
    ChartPicture pic;
    pic.size = QSize(800, 400);
    pic.plot = QRectF(60, 40, 700, 300);
    pic.title = QStringLiteral("АЦП датчиков во времени");
    pic.xMin = 0;
    pic.xMax = double(points - 1);
    pic.yMin = 8000;
    pic.yMax = 24000;
    for (int i = 0; i < 5; ++i)
        pic.yTicks.push_back({8000.0 + 4000 * i, QString::number(8000 + 4000 * i)});
    pic.xTicks = {{0, "1"}, {double(points / 2), QString::number(points / 2 + 1)}};
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 128, 64), QColor(0, 0, 255),
                              QColor(255, 128, 64)};
    for (int s = 0; s < 4; ++s) {
        ChartPicture::Line line{colours[s], s == 0 ? 2 : 1, {}, {}};
        for (std::size_t i = 0; i < points; ++i) {
            line.points.emplace_back(double(i), 10000.0 + 3000 * s + double((i * 37) % 2000));
        }
        line.failed.push_back({line.points[points / 3 - 1], line.points[points / 3]});
        pic.lines.push_back(line);
        pic.legend.push_back({colours[s], QStringLiteral("Датчик %1").arg(s + 1)});
    }
    return pic;
}

TEST(WmfWriter, LongPolylinesAreSplitIntoJoinedPieces) {
    WmfWriter wmf(100, 100);
    std::vector<QPoint> points;
    for (int i = 0; i < 70000; ++i) points.emplace_back(i % 100, (i / 100) % 100);
    wmf.polyline(points);
    const auto report = support::checkWmf(wmf.finish());
    ASSERT_TRUE(report.problem.isEmpty()) << report.problem.toStdString();
    // Each piece starts where the last ended: 32767 + 32766 + 4467 new points.
    EXPECT_EQ(report.polylineSizes, (std::vector<int>{32767, 32767, 4468}));
}

TEST(ChartWmf, HoldsAxesLinesTitleAndLegend) {
    const auto report = support::checkWmf(toWmf(samplePicture(500)));
    ASSERT_TRUE(report.problem.isEmpty()) << report.problem.toStdString();
    // Five value grid lines, two bottom grid lines and four legend swatches as polylines; the
    // four series and four black failed pieces as runs of lines (a failed point is a piece of
    // line, not a dot).
    EXPECT_EQ(report.polylineSizes.size(), 5u + 2u + 4u);
    ASSERT_EQ(report.lineRunSizes.size(), 4u + 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_GT(report.lineRunSizes[i], 100) << i;
    for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(report.lineRunSizes[i], 2) << i;
    EXPECT_EQ(report.records.at(kTextOut), 5 + 2 + 1 + 4);
    EXPECT_EQ(report.records.count(kEllipse), 0u);
    EXPECT_GE(report.records.at(kCreatePen), 4);
    EXPECT_GE(report.records.at(kCreateFont), 2);
    // Objects are freed as they are replaced: the table stays small.
    EXPECT_LE(report.maxObjects, 4);
}

TEST(ClipPolyline, KeepsOnlyWhatIsInside) {
    const QRectF box(0, 0, 10, 10);
    EXPECT_EQ(clipPolyline({{1, 1}, {5, 5}, {9, 1}}, box).size(), 1u);
    // Leaves through the top and comes back: two pieces, cut at the edge.
    const auto pieces = clipPolyline({{1, 5}, {3, -5}, {5, 5}}, box);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].back(), QPointF(2, 0));
    EXPECT_EQ(pieces[1].front(), QPointF(4, 0));
    EXPECT_TRUE(clipPolyline({{1, 20}, {9, 30}}, box).empty());
}

// libwmf is the reference player here.
TEST(ChartWmf, OpensInLibwmf) {
    // libwmf-bin is installed by scripts/setup.
    const QString player = QStandardPaths::findExecutable("wmf2svg");
    ASSERT_FALSE(player.isEmpty()) << "wmf2svg not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath("chart.wmf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(toWmf(samplePicture(3000)));
    file.close();
    QProcess run;
    run.start(player, {"-o", dir.filePath("chart.svg"), path});
    ASSERT_TRUE(run.waitForFinished(20000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    QFile svg(dir.filePath("chart.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    EXPECT_TRUE(text.contains("<text")) << text.left(400).toStdString();
    // libwmf's SVG gives a polyline no "fill:none", so a viewer fills it black: the series must
    // arrive as lines, and only straight two-point polylines (grid, swatches) may remain.
    EXPECT_GT(text.count("<line"), 4 * 100);
    const QString svgText = QString::fromUtf8(text);
    static const QRegularExpression polyline(QStringLiteral("<polyline points=\"([^\"]*)\""));
    auto it = polyline.globalMatch(svgText);
    int polylines = 0;
    while (it.hasNext()) {
        const QStringList points = it.next().captured(1).split(
            QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        EXPECT_EQ(points.size(), 2) << "a polyline that would be filled";
        ++polylines;
    }
    EXPECT_EQ(polylines, 5 + 2 + 4);
}

}  // namespace
}  // namespace vel::monitoring
