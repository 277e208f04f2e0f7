// The chart's pictures as files, drawn by a stand-in instead of the chart widget.
#include "monitoring/chart_export.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

namespace vel::monitoring {
namespace {

// A colour far from white, so a pixel of it can only come from the drawing callback and never from
// the background.
const QColor kInk(10, 200, 30);

// Each test gets a fresh temporary directory and counters that start at zero, so the counts a test
// checks are its own calls only.
struct ChartExportTest : ::testing::Test {
    QTemporaryDir dir;
    // draws counts calls of the paint callback and metafiles counts calls of the metafile
    // callback; together they show which path pictureBytes took for a suffix.
    int draws = 0, metafiles = 0;
    // A green square in the top-left corner, and a metafile that is just its own name.
    ChartDrawing drawing{QSize(120, 80), "Датчики",
                         [this](QPainter& p) {
                             ++draws;
                             p.fillRect(QRect(0, 0, 20, 20), kInk);
                         },
                         [this] {
                             ++metafiles;
                             return QByteArray("WMF!");
                         }};
    // An unreadable or absent file reads as "<missing>", so it fails any byte comparison instead
    // of matching an empty expectation.
    QByteArray read(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

// Only png, svg and wmf suffixes are kept, in any letter case; anything else gets ".png" appended.
// For example "/d/a.jpg" becomes "/d/a.jpg.png". A suffix on a folder name does not count:
// "/d.svg/a" becomes "/d.svg/a.png".
TEST(PicturePath, TheChosenNameKeepsAKnownSuffixOtherwisePngIsAdded) {
    const std::pair<const char*, const char*> cases[] = {
        {"/d/a.png", "/d/a.png"},     {"/d/a.SVG", "/d/a.SVG"},
        {"/d/a.Wmf", "/d/a.Wmf"},     {"/d/a", "/d/a.png"},
        {"/d/a.jpg", "/d/a.jpg.png"}, {"/d/a.png.txt", "/d/a.png.txt.png"},
        {"/d.svg/a", "/d.svg/a.png"},
    };
    for (const auto& [chosen, written] : cases) EXPECT_EQ(picturePath(chosen), written) << chosen;
}

// The PNG is 120 by 80, the drawing's size. Pixel (5,5) lies inside the 20 by 20 square, and
// (100,70) lies outside it. The SVG carries the same size as its viewBox and the title as UTF-8.
// Two draws after both formats means each format painted once.
TEST_F(ChartExportTest, EachFormatIsMadeTheWayItsSuffixSays) {
    const QByteArray png = pictureBytes("a.png", drawing);
    QImage image;
    ASSERT_TRUE(image.loadFromData(png, "PNG"));
    EXPECT_EQ(image.size(), QSize(120, 80));
    EXPECT_EQ(image.pixelColor(5, 5), kInk);
    EXPECT_EQ(image.pixelColor(100, 70), QColor(Qt::white)) << "the background is white";

    const QByteArray svg = pictureBytes("a.SVG", drawing);
    EXPECT_TRUE(svg.contains("<svg")) << svg.left(200).toStdString();
    EXPECT_TRUE(svg.contains("viewBox=\"0 0 120 80\"")) << svg.left(400).toStdString();
    EXPECT_TRUE(svg.contains(QString("Датчики").toUtf8()));
    EXPECT_EQ(draws, 2);

    // A wmf suffix hands back the metafile callback's bytes unchanged and does not paint.
    EXPECT_EQ(pictureBytes("a.wmf", drawing), "WMF!");
    EXPECT_EQ(draws, 2) << "a metafile is the chart's own, not a drawing";
    EXPECT_EQ(metafiles, 1);
}

// A name with no suffix is saved as PNG under the suffixed path, and that path is what the outcome
// returns.
TEST_F(ChartExportTest, SaveAsWritesWhereChosenOrSaysWhyNot) {
    const Outcome<QString> saved = saveChartAs(dir.filePath("chart"), drawing);
    ASSERT_TRUE(saved) << saved.reason().toStdString();
    EXPECT_EQ(*saved, dir.filePath("chart.png"));
    EXPECT_TRUE(read(*saved).startsWith("\x89PNG"));

    // A missing parent folder makes the save fail with a non-empty reason and the chosen path as
    // its subject, and no file is left behind.
    const QString blocked = dir.filePath("no such folder/chart.wmf");
    const Outcome<QString> refused = saveChartAs(blocked, drawing);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.reason().isEmpty());
    EXPECT_EQ(refused.failure().subject, blocked);
    EXPECT_FALSE(QFile::exists(blocked));
}

// Files 0 and 1 exist and 2 is a symbolic link to a target that does not exist, so the first free
// number is 3.
TEST_F(ChartExportTest, TheNumberedMetafileTakesTheFirstFreeNumberAndNeverFollowsALink) {
    const QString prefix = kChartPicturePrefix;
    for (const char* n : {"0", "1"})
        QFile(dir.filePath(prefix + n + ".wmf")).open(QIODevice::WriteOnly);
    // A planted link, even a dangling one, takes its number.
    const QString target = dir.filePath("elsewhere.wmf");
    ASSERT_TRUE(QFile::link(target, dir.filePath(prefix + "2.wmf")));

    const Outcome<int> saved = saveNumberedChart(dir.path(), "WMF!");
    ASSERT_TRUE(saved) << saved.reason().toStdString();
    EXPECT_EQ(*saved, 3);
    EXPECT_EQ(read(dir.filePath(prefix + "3.wmf")), "WMF!");
    // The link's target still not existing shows that number 2 was skipped rather than written
    // through.
    EXPECT_FALSE(QFile::exists(target)) << "written through the link";

    // In a directory that does not exist, the failure names the first candidate, number 0.
    const QString gone = dir.filePath("gone");
    const Outcome<int> refused = saveNumberedChart(gone, "WMF!");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.failure().subject, QDir(gone).filePath(prefix + "0.wmf"));
}

}  // namespace
}  // namespace vel::monitoring
