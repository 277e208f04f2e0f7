#include "monitoring/monitoring_window.h"

#include <gtest/gtest.h>

#include <QAbstractAxis>
#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScatterSeries>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <memory>
#include <set>

#include "link/crc8.h"
#include "link/link_state.h"
#include "monitoring/event_log_panel.h"
#include "monitoring/link_status_strip.h"
#include "monitoring/monitoring_chart.h"
#include "monitoring/status_csv.h"
#include "monitoring/text_files.h"
#include "monitoring/text_log_window.h"
#include "tests/monitoring/file_limit.h"
#include "tests/monitoring/wmf_check.h"
#include "tests/support/fakes.h"

namespace vel::monitoring {
namespace {

using Reply = std::array<std::uint8_t, 32>;

Reply makeReply(std::uint16_t adc1, std::int16_t load, std::uint8_t errors = 0,
                std::uint8_t code = 0) {
    Reply r{};
    r[0] = 0x01;  // input 1
    r[3] = 0x05;  // "Блокировка", "Останов"
    r[4] = errors;
    r[5] = 1;
    r[6] = std::uint8_t(adc1);
    r[7] = std::uint8_t(adc1 >> 8);
    for (int s = 1; s < 4; ++s) {
        r[6 + 2 * s] = std::uint8_t(0x10 * s);
        r[7 + 2 * s] = 0x40;
    }
    r[14] = 0x0F;  // 25,75
    r[15] = 0x0A;
    r[16] = code;
    r[17] = std::uint8_t(std::uint16_t(load));
    r[18] = std::uint8_t(std::uint16_t(load) >> 8);
    r[31] = link::crc8(std::span(r).first(31));
    return r;
}

struct MonitoringWindowTest : ::testing::Test {
    QTemporaryDir dir;
    test::EventLog events;
    test::FakeTransport transport{&events};
    test::FakePause pause;
    link::Exchanges exchanges{transport, pause};
    test::FakeHost host;
    test::FakePrompts prompts;
    StatusRecord status;
    std::unique_ptr<TextLogWindow> log;
    std::unique_ptr<MonitoringWindow> window;

    void SetUp() override {
        host.folder = dir.path() + "/";
        host.interval = 10000;  // the tests run the ticks themselves
        QDir().mkpath(host.dataFolder());
        log = std::make_unique<TextLogWindow>(host, prompts);
        window = std::make_unique<MonitoringWindow>(host, exchanges, status, *log, prompts);
        window->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    }
    void TearDown() override {
        window->close();
        QDir::setCurrent(QDir::tempPath());
    }

    template <typename T>
    T* child(const QString& name) {
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QString value(const char* list, int row) {
        return child<QTableWidget>(list)->item(row, 1)->text();
    }
    std::uint8_t marks(int list) {
        auto* w = child<QListWidget>(QStringLiteral("sCheckListBox%1").arg(list));
        std::uint8_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            if (w->item(i)->checkState() == Qt::Checked) bits |= std::uint8_t(1 << i);
        }
        return bits;
    }
    // One poll tick with this reply (or a failed exchange), then one decode tick.
    void tick(const std::optional<Reply>& reply) {
        if (reply) {
            transport.push(*reply);
        } else {
            transport.failNextRead = link::LinkError::Kind::Timeout;
        }
        window->poller().pollTick();
        window->poller().decodeTick();
        window->flushDisplay();  // as if the next display frame had come
    }
    void chartOn() { child<QCheckBox>("sCheckBox2")->click(); }
    void clickBox(const char* name) {
        auto* box = child<QCheckBox>(name);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    QByteArray readFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

TEST_F(MonitoringWindowTest, OpeningStartsPollingAtTheSetInterval) {
    host.interval = 300;
    EXPECT_EQ(window->windowTitle(), "Мониторинг работы прибора");
    window->show();
    auto* timer1 = child<QTimer>("Timer1");
    auto* timer2 = child<QTimer>("Timer2");
    EXPECT_EQ(timer1->interval(), 300);
    EXPECT_EQ(timer2->interval(), 305);
    EXPECT_TRUE(timer1->isActive());
    EXPECT_EQ(host.words, QStringList{"Monitoring True"});
    window->close();
    EXPECT_FALSE(timer1->isActive());
    EXPECT_FALSE(timer2->isActive());
    EXPECT_EQ(host.words, (QStringList{"Monitoring True", "Monitoring False"}));

    // The next opening takes the setting anew.
    host.interval = 3;
    window->show();
    EXPECT_EQ(timer1->interval(), 3);
    EXPECT_EQ(timer2->interval(), 8);
}

TEST_F(MonitoringWindowTest, GoodBadCrcAndFailedExchanges) {
    window->show();
    chartOn();
    struct Step {
        const char* what;
        std::optional<Reply> reply;
        const char* caption;
        const char* adc;
        const char* load;
        std::size_t points;
        bool black;
    };
    Reply bad = makeReply(17000, -500);
    bad[31] ^= 0xFF;
    const Step steps[] = {
        {"good", makeReply(16000, 2575), "Прямая связь", "16000", "25,75", 1, false},
        {"bad crc", bad, nullptr, "17000", "-5", 1, false},
        {"failed", std::nullopt, nullptr, "17000", "-5", 2, true},
        {"good again", makeReply(15000, 1200), "Прямая связь", "15000", "12", 3, false},
    };
    const auto badCheck = StatusRecord{bad}.crc();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        tick(s.reply);
        const QString caption = s.caption ? QString::fromUtf8(s.caption) : crcCaption(badCheck);
        EXPECT_EQ(window->windowTitle(), caption);
        EXPECT_EQ(value("ValueListEditor1", 0), s.adc);
        EXPECT_EQ(value("ValueListEditor1", 1), s.load);
        EXPECT_EQ(value("ValueListEditor2", 0), "2");
        EXPECT_EQ(value("ValueListEditor2", 1), "25,75");
        EXPECT_EQ(marks(4), 0x05);
        EXPECT_EQ(marks(5), 0x01);
        const ChartStore& store = window->chart().store();
        ASSERT_EQ(store.size(), s.points);
        EXPECT_EQ(store.failed(s.points - 1), s.black);
    }
    const ChartStore& store = window->chart().store();
    // The black point repeats the last record that arrived, the bad-CRC one.
    EXPECT_EQ(store.value(0, 1), 17000);
    EXPECT_EQ(store.value(1, 1), 0x4010);
    // Labels are the decode counter: the bad-CRC tick counted but added nothing.
    EXPECT_EQ(store.label(0), 1u);
    EXPECT_EQ(store.label(1), 3u);
    EXPECT_EQ(store.label(2), 4u);
    EXPECT_EQ(value("ValueListEditor2", 3), "4");

    window->chart().refresh();
    const SeriesView& drawn = window->chart().seriesView(0);
    EXPECT_EQ(window->chart().drawnLine(0).size(), 3u);
    // The failed point's own stretch of line, from the point before it, is the black one.
    ASSERT_EQ(drawn.failed.size(), 1u);
    EXPECT_EQ(drawn.failed[0], (std::vector<QPointF>{{0, 16000}, {1, 17000}}));
}

TEST_F(MonitoringWindowTest, NothingIsChartedWhileTheSwitchIsOff) {
    window->show();
    tick(makeReply(16000, 0));
    tick(std::nullopt);
    EXPECT_EQ(window->chart().store().size(), 0u);
    EXPECT_EQ(value("ValueListEditor1", 0), "16000");
}

TEST_F(MonitoringWindowTest, ErrorCodeKeepsItsLastValue) {
    window->show();
    tick(makeReply(1, 0));
    EXPECT_EQ(value("ValueListEditor2", 2), "");
    tick(makeReply(1, 0, 0x01, 7));
    EXPECT_EQ(value("ValueListEditor2", 2), "E-7");
    tick(makeReply(1, 0, 0x00, 9));
    EXPECT_EQ(value("ValueListEditor2", 2), "E-7");
    EXPECT_EQ(marks(8), 0x00);
}

TEST_F(MonitoringWindowTest, ChartSwitchTellsTheMirror) {
    window->show();
    chartOn();
    child<QCheckBox>("sCheckBox2")->click();
    EXPECT_EQ(host.words, (QStringList{"Monitoring True", "MonGraf True", "MonGraf False"}));
}

TEST_F(MonitoringWindowTest, SeriesBoxesAndTheLegendRule) {
    window->show();
    struct Case {
        std::array<bool, 4> ticked;
        bool legend;
    } cases[] = {
        {{false, false, true, false}, false},  {{false, false, true, true}, true},
        {{false, false, false, false}, false}, {{true, true, true, true}, true},
        {{true, false, false, false}, false},
    };
    const char* names[] = {"cbD1", "cbD2", "cbD3", "cbD4"};
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) {
            if (child<QCheckBox>(names[i])->isChecked() != c.ticked[std::size_t(i)])
                clickBox(names[i]);
        }
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(window->chart().seriesVisible(i), c.ticked[std::size_t(i)]) << i;
            EXPECT_EQ(window->chart().line(i)->isVisible(), c.ticked[std::size_t(i)]) << i;
        }
        EXPECT_EQ(window->chart().legendShown(), c.legend);
    }
}

TEST_F(MonitoringWindowTest, TrackBarSetsAWindowAroundTheMiddleCode) {
    window->show();
    auto* bar = child<QSlider>("sTrackBar1");
    EXPECT_EQ(bar->value(), 1000);
    EXPECT_EQ(window->chart().valueMin(), 8000);
    EXPECT_EQ(window->chart().valueMax(), 24000);
    struct Case {
        int p;
        double min, max;
    } cases[] = {{100, 16284, 16484}, {1000, 15384, 17384}, {17000, -616, 33384}};
    for (const Case& c : cases) {
        bar->setValue(c.p == 1000 ? 1001 : 1000);
        bar->setValue(c.p);
        EXPECT_EQ(window->chart().valueMin(), c.min) << c.p;
        EXPECT_EQ(window->chart().valueMax(), c.max) << c.p;
    }
    // Each opening starts at 8000..24000 whatever the bar says.
    window->close();
    window->show();
    EXPECT_EQ(window->chart().valueMin(), 8000);
    EXPECT_EQ(window->chart().valueMax(), 24000);
}

TEST_F(MonitoringWindowTest, DoubleClickClearsAndRestartsTheLabels) {
    window->show();
    chartOn();
    for (int i = 0; i < 3; ++i) tick(makeReply(16000, 0));
    auto* chart = child<MonitoringChart>("Chart1");
    QTest::mouseDClick(chart->viewport(), Qt::LeftButton);
    EXPECT_EQ(window->chart().store().size(), 0u);
    tick(makeReply(16000, 0));
    ASSERT_EQ(window->chart().store().size(), 1u);
    EXPECT_EQ(window->chart().store().label(0), 1u);
}

TEST_F(MonitoringWindowTest, SaveWritesTheFirstFreePicture) {
    QDir::setCurrent(dir.path());
    const QString prefix = QStringLiteral("График АЦП");
    for (const char* n : {"0", "1"})
        QFile(dir.filePath(prefix + n + ".wmf")).open(QIODevice::WriteOnly);
    window->resize(960, 503);
    window->show();
    chartOn();
    for (int i = 0; i < 50; ++i)
        tick(i % 7 ? makeReply(std::uint16_t(15000 + 30 * i), 0) : std::optional<Reply>());
    child<QPushButton>("sBitBtn1")->click();
    EXPECT_EQ(prompts.informations, QStringList{"Сохранено в График АЦП 2.wmf"});
    const QByteArray file = readFile(dir.filePath(prefix + "2.wmf"));
    const auto report = support::checkWmf(file);
    EXPECT_TRUE(report.problem.isEmpty()) << report.problem.toStdString();
    EXPECT_GE(report.polylineSizes.size(), 4u);
}

TEST_F(MonitoringWindowTest, PictureThatCannotBeWrittenGivesTheErrorOnly) {
    QDir::setCurrent(dir.path());
    window->show();
    // The current directory disappears under the running program.
    ASSERT_TRUE(QDir(dir.path()).removeRecursively());
    child<QPushButton>("sBitBtn1")->click();
    EXPECT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.informations.isEmpty());
}

TEST_F(MonitoringWindowTest, CaptionFilesRoundTrip) {
    window->show();
    window->close();
    // Written on every close, edited or not, in Windows-1251 with CR LF.
    EXPECT_EQ(readFile(host.dataFolder() + "Box7"), encodeLines(defaultItems(7)));
    EXPECT_TRUE(readFile(host.dataFolder() + "Box4").startsWith("\xC1\xEB\xEE\xEA"));

    QStringList renamed = defaultItems(5);
    renamed[0] = "Концевик";
    ASSERT_TRUE(writeWholeFile(host.dataFolder() + "Box5", encodeLines(renamed)).ok());
    ASSERT_TRUE(writeWholeFile(host.dataFolder() + "Box6", encodeLines({"Реле 1", "Реле 2"})).ok());
    QFile::remove(host.dataFolder() + "Box8");

    // Without "Box1" the files are not read.
    window->show();
    EXPECT_EQ(window->items(5), defaultItems(5));
    window->close();
    ASSERT_TRUE(writeWholeFile(host.dataFolder() + "Box5", encodeLines(renamed)).ok());
    ASSERT_TRUE(writeWholeFile(host.dataFolder() + "Box6", encodeLines({"Реле 1", "Реле 2"})).ok());
    QFile::remove(host.dataFolder() + "Box8");
    QFile(host.dataFolder() + "Box1").open(QIODevice::WriteOnly);

    window->show();
    EXPECT_EQ(window->items(5), renamed);
    // A short file still gives eight items; a missing one leaves its list alone.
    EXPECT_EQ(window->items(6), (QStringList{"Реле 1", "Реле 2", "", "", "", "", "", ""}));
    EXPECT_EQ(window->items(8), defaultItems(8));
    tick(makeReply(1, 0));
    EXPECT_EQ(marks(5), 0x01);
}

// The window is modal: a caption file that cannot be written is reported, and the window closes
// all the same instead of trapping the user.
TEST_F(MonitoringWindowTest, FailedCaptionSaveShowsTheErrorAndClosesAnyway) {
    window->show();
    QSignalSpy closed(window.get(), &MonitoringWindow::closed);
    // The data folder is a file: no caption file can be written.
    ASSERT_TRUE(QDir(host.dataFolder()).removeRecursively());
    ASSERT_TRUE(QFile(dir.filePath("data")).open(QIODevice::WriteOnly));
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(child<QTimer>("Timer1")->isActive());
    EXPECT_FALSE(child<QTimer>("Timer2")->isActive());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(host.words, (QStringList{"Monitoring True", "Monitoring False"}));
    // One message naming the files, not five boxes.
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains("Box4")) << prompts.errors[0].toStdString();
    EXPECT_TRUE(prompts.errors[0].contains("Box8")) << prompts.errors[0].toStdString();

    // With the folder back, the next close saves again without a message.
    QFile::remove(dir.filePath("data"));
    QDir().mkpath(host.dataFolder());
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(prompts.errors.size(), 1);
    EXPECT_NE(readFile(host.dataFolder() + "Box4"), "<missing>");
}

// A caption file far larger than the tool writes is refused with a message instead of freezing
// the opening; one at the limit still loads, and quickly.
TEST_F(MonitoringWindowTest, OversizedCaptionFilesAreRefused) {
    QFile(host.dataFolder() + "Box1").open(QIODevice::WriteOnly);
    QByteArray huge;
    while (huge.size() <= (1 << 20)) huge += "\xCA\xEE\xED\xF6\xE5\xE2\xE8\xEA\r\n";
    ASSERT_TRUE(writeWholeFile(host.dataFolder() + "Box5", huge).ok());
    QByteArray atLimit;
    while (atLimit.size() + 3 <= (1 << 20)) atLimit += "ab\r\n";
    ASSERT_TRUE(writeWholeFile(host.dataFolder() + "Box6", atLimit).ok());
    ASSERT_TRUE(writeWholeFile(host.dataFolder() + "Box7", encodeLines({"Гудок"})).ok());
    QElapsedTimer clock;
    clock.start();
    window->show();
    const qint64 openingMs = clock.elapsed();
    EXPECT_EQ(window->items(5), defaultItems(5));
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains("Box5")) << prompts.errors[0].toStdString();
    EXPECT_FALSE(prompts.errors[0].contains("Box6")) << prompts.errors[0].toStdString();
    EXPECT_EQ(window->items(6).size(), atLimit.size() / 4);
    EXPECT_EQ(window->items(6).last(), "ab");
    EXPECT_EQ(window->items(7).first(), "Гудок");
    // Whole seconds would be the freeze this guards against; a linear read takes milliseconds.
    EXPECT_LT(openingMs, 2000);
}

TEST_F(MonitoringWindowTest, CloseRequestWhileHiddenStillSavesCaptions) {
    window->close();
    EXPECT_NE(readFile(host.dataFolder() + "Box4"), "<missing>");
}

TEST_F(MonitoringWindowTest, CaptionEditorReplacesAListAndPadsIt) {
    window->resize(960, 503);
    window->show();
    auto* editor = child<QWidget>("sPanel5");
    EXPECT_FALSE(editor->isVisible());
    auto* box = child<QGroupBox>("sGroupBox8");
    QTest::mouseDClick(box, Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->x(), box->mapTo(window.get(), QPoint(0, 0)).x());
    auto* memo = child<QPlainTextEdit>("sMemo1");
    EXPECT_EQ(memo->toPlainText(), defaultItems(7).join('\n'));

    // A second double-click moves the editor to the other list.
    QTest::mouseDClick(child<QGroupBox>("sGroupBox6"), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(memo->toPlainText(), defaultItems(5).join('\n'));
    memo->setPlainText("Ключ\n\nДверь");
    child<QPushButton>("sBitBtn2")->click();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(window->items(5), (QStringList{"Ключ", "", "Дверь", "", "", "", "", ""}));
    EXPECT_EQ(window->items(7), defaultItems(7));
    tick(makeReply(1, 0));
    EXPECT_EQ(marks(5), 0x01);
}

TEST_F(MonitoringWindowTest, ChartOnlyViewHidesTheListsAndSurvivesClosing) {
    window->show();
    auto* toggle = child<QPushButton>("sBitBtn3");
    toggle->click();
    EXPECT_FALSE(child<QWidget>("sPanel4")->isVisible());
    EXPECT_FALSE(child<QWidget>("ValueListEditor1")->isVisible());
    EXPECT_FALSE(child<QWidget>("ValueListEditor2")->isVisible());
    window->close();
    window->show();
    EXPECT_FALSE(child<QWidget>("sPanel4")->isVisible());
    toggle->click();
    EXPECT_TRUE(child<QWidget>("sPanel4")->isVisible());
    EXPECT_TRUE(child<QWidget>("ValueListEditor1")->isVisible());
}

// The next run opens the window at the size and in the view the user left.
TEST_F(MonitoringWindowTest, TheSizeAndTheChartOnlyViewAreRememberedBetweenRuns) {
    host.stateFile = dir.filePath("windows.ini");
    window->show();
    window->resize(900, 470);
    child<QPushButton>("sBitBtn3")->click();
    window->close();
    MonitoringWindow next(host, exchanges, status, *log, prompts);
    next.show();
    EXPECT_EQ(next.size(), QSize(900, 470));
    EXPECT_FALSE(next.findChild<QWidget*>("sPanel4")->isVisible()) << "chart only";
    EXPECT_TRUE(next.findChild<QWidget*>("Chart1")->isVisible());
    next.close();
}

TEST_F(MonitoringWindowTest, LogFeedOnlyWhileTheSwitchIsTicked) {
    window->show();
    tick(makeReply(16000, 2575));
    auto* memo = log->findChild<QPlainTextEdit*>("Memo1");
    EXPECT_EQ(memo->toPlainText(), "");
    log->findChild<QCheckBox*>("cbTextLog")->setChecked(true);
    tick(makeReply(16001, -5));
    tick(std::nullopt);
    log->show();  // the log lays its lines out when it is seen
    const QStringList lines = memo->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpression line("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\t16001\t-0,05$");
    EXPECT_TRUE(line.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(line.match(lines[1]).hasMatch()) << lines[1].toStdString();
}

TEST_F(MonitoringWindowTest, TextLogButtonOpensAnIndependentWindow) {
    QWidget mainWindow;
    MonitoringWindow modal(host, exchanges, status, *log, prompts, &mainWindow);
    modal.setWindowModality(Qt::WindowModal);
    mainWindow.show();
    modal.show();
    modal.findChild<QPushButton*>("sBitBtn4")->click();
    EXPECT_TRUE(log->isVisible());
    EXPECT_TRUE(log->isWindow());
    EXPECT_EQ(log->parentWidget(), nullptr);
    EXPECT_EQ(log->windowModality(), Qt::NonModal);
    modal.close();
    log->close();
}

}  // namespace
}  // namespace vel::monitoring

namespace vel::monitoring {
namespace {

// While the chart follows every row, the bottom axis ends a little past the last one, in steps of
// a sixteenth of the rows: each move of the axis repaints and relayouts the whole chart, so it
// moves about sixteen times per doubling of the rows, not with every bucket.
TEST(MonitoringChartAxis, MaximumCoversTheLastRowAndMovesInCoarseSteps) {
    EXPECT_EQ(bottomAxisMax(0, 300), 1.0);
    EXPECT_EQ(bottomAxisMax(1, 300), 1.0);
    EXPECT_EQ(bottomAxisMax(2, 300), 1.0);
    EXPECT_EQ(bottomAxisMax(16, 300), 15.0);  // a row a step
    EXPECT_EQ(bottomAxisMax(17, 300), 17.0);  // two rows a step from here
    EXPECT_EQ(bottomAxisMax(300, 300), 319.0);
    for (std::size_t rows : {3u, 299u, 601u, 602u, 12'345u, 1'000'003u}) {
        for (int cols : {1, 300, 517}) {
            const double last = double(rows - 1);
            const double bucket = double(bucketRows(rows, cols));
            const double max = bottomAxisMax(rows, cols);
            EXPECT_GE(max, last) << rows << " " << cols;
            EXPECT_LT(max, last + std::max(bucket, double(rows) / 8 + 2)) << rows << " " << cols;
            // Whole buckets: the last one is drawn as if full.
            EXPECT_EQ(std::fmod(max + 1, bucket), 0.0) << rows << " " << cols;
            // The bucket is the smallest power of two that fits: under two rows per column.
            EXPECT_LT(bucket, std::max(2.0 * double(rows) / cols, 2.0)) << rows << " " << cols;
        }
    }
    std::set<double> maxima;
    for (std::size_t rows = 1000; rows <= 2000; ++rows) maxima.insert(bottomAxisMax(rows, 517));
    EXPECT_LE(maxima.size(), 17u);
}

// A refresh touches the bottom labels only when they change and repaints the plot only when a
// drawn bucket or the axis moved: every extra relayout or repaint costs a tick at full speed.
TEST(MonitoringChartAxis, RefreshRepaintsOnlyWhatChanged) {
    MonitoringChart chart;
    chart.resize(600, 300);
    chart.show();
    for (std::uint32_t i = 1; i <= 4500; ++i) {
        const auto v = std::uint16_t(16000 + i % 700);
        chart.addPoint({v, v, v, v}, i, false);
    }
    chart.refresh();
    auto* axis = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(axis, nullptr);
    const QStringList labels = axis->categoriesLabels();
    EXPECT_EQ(labels.first(), "1");
    EXPECT_EQ(labels.size(), 5);
    EXPECT_GE(axis->max(), 4499.0);
    // The Qt series are legend entries only: nothing is handed to them.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(chart.line(i)->count(), 0);

    QSignalSpy labelChanges(axis, &QCategoryAxis::categoriesChanged);
    // Inside the last bucket's range: nothing drawn changes, nothing is repainted.
    const std::uint64_t updates = chart.plotUpdates();
    const double axisMax = axis->max();
    chart.addPoint({16300, 16300, 16300, 16300}, 4501, false);
    chart.refresh();
    EXPECT_EQ(chart.plotUpdates(), updates);
    EXPECT_EQ(axis->max(), axisMax);
    // A new extreme in the last bucket: one repaint, the axis stays.
    chart.addPoint({1, 2, 3, 4}, 4502, false);
    chart.refresh();
    EXPECT_EQ(chart.plotUpdates(), updates + 1);
    EXPECT_EQ(labelChanges.count(), 0);
    EXPECT_EQ(axis->categoriesLabels(), labels);
    EXPECT_EQ(chart.drawnLine(0).back().y(), 1.0);

    // Enough rows for the next label: the labels are rebuilt and still name the decode counts.
    for (std::uint32_t i = 4503; i <= 5001; ++i) chart.addPoint({1, 2, 3, 4}, i, false);
    chart.refresh();
    EXPECT_GT(labelChanges.count(), 0);
    EXPECT_EQ(axis->categoriesLabels(), labels + QStringList{"5001"});
    EXPECT_GE(axis->max(), 5000.0);
}

// New rows with the axes unchanged repaint only the newest columns, and what the screen holds
// afterwards is what a whole repaint draws: nothing left of the strip goes stale.
TEST(MonitoringChartPaint, NewRowsRepaintOnlyTheNewestColumnsAndLeaveNothingStale) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "reads the window's backing store through the offscreen screen";
    auto codes = [](std::uint32_t i) {
        const auto v = std::uint16_t(16000 + 900 * std::sin(double(i) / 7));
        return ChartStore::Codes{v, std::uint16_t(v - 300), std::uint16_t(v + 300), 16000};
    };
    // Rows before and after: dense (two rows a column) and sparse (tens of pixels a row), each
    // past a bottom label, whose arrival relayouts the axis, and within one step of the axis.
    for (const auto& [before, after] : {std::pair{1003u, 1020u}, std::pair{41u, 44u}}) {
        SCOPED_TRACE(before);
        MonitoringChart chart;
        chart.resize(600, 300);
        chart.setValueRange(15000, 17000);
        chart.show();
        std::uint32_t row = 0;
        for (; row < before; ++row) chart.addPoint(codes(row), row + 1, row % 97 == 0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
        // The first layout after showing moves the plot area and repaints it whole.
        QTest::qWait(MonitoringChart::kRefreshMs * 3);

        struct PaintSpy : QObject {
            std::vector<QRect> rects;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint)
                    rects.push_back(static_cast<QPaintEvent*>(e)->rect());
                return false;
            }
        } spy;
        chart.viewport()->installEventFilter(&spy);
        const double axisMax = chart.xMax();
        for (; row < after; ++row) {
            chart.addPoint(codes(row), row + 1, row == after - 2);
            chart.refresh();
            QApplication::processEvents();
        }
        ASSERT_EQ(chart.xMax(), axisMax) << "the axis moved: the strip is not what is tested";
        const QRect plot = chart.mapFromScene(chart.plotArea()).boundingRect();
        ASSERT_FALSE(spy.rects.empty());
        for (const QRect& r : spy.rects) {
            EXPECT_LT(r.width(), plot.width() / 4) << r.x() << " " << r.width();
            EXPECT_GE(r.right(), plot.right() - 1);
        }

        // The window's pixels as the repaints left them, against the chart drawn whole.
        const QPoint at = chart.viewport()->mapTo(chart.window(), QPoint(0, 0));
        const QImage onScreen =
            chart.screen()
                ->grabWindow(chart.window()->winId(), at.x(), at.y(), chart.viewport()->width(),
                             chart.viewport()->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        const QImage whole =
            chart.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(onScreen.size(), whole.size());
        int differing = 0;
        for (int y = plot.top(); y <= plot.bottom(); ++y) {
            for (int x = plot.left(); x <= plot.right(); ++x)
                differing += onScreen.pixel(x, y) != whole.pixel(x, y);
        }
        EXPECT_EQ(differing, 0);
    }
}

// A failed exchange's point is black itself: the stretch of line leading to it is drawn black
// over the series colour, not a dot over a coloured line.
// The chart's background is a plain brush (a gradient costs most of a repaint of a few columns)
// and its axis and grid lines are cosmetic pens on a screen of one device pixel per pixel (a
// 1-pixel pen's bounds are found by stroking it): each looks exactly as the theme's own.
TEST(MonitoringChartPaint, CheapBackgroundAndLinesLookAsTheThemes) {
    MonitoringChart chart;
    chart.resize(600, 300);
    chart.setValueRange(15000, 17000);
    chart.show();
    for (std::uint32_t i = 1; i <= 200; ++i)
        chart.addPoint({std::uint16_t(16000 + i), 15500, 16500, 16000}, i, false);
    chart.refresh();
    QApplication::processEvents();
    ASSERT_EQ(chart.devicePixelRatioF(), 1.0);
    EXPECT_EQ(chart.chart()->backgroundBrush().style(), Qt::SolidPattern);
    const QList<QAbstractAxis*> axes = chart.chart()->axes();
    ASSERT_EQ(axes.size(), 2);
    for (QAbstractAxis* axis : axes) {
        EXPECT_EQ(axis->linePen().widthF(), 0.0);
        EXPECT_EQ(axis->gridLinePen().widthF(), 0.0);
    }
    const QColor colour = chart.chart()->backgroundBrush().color();
    const auto render = [&chart] {
        QImage image(chart.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        chart.render(&painter);
        return image;
    };
    const auto differing = [](const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
        }
        return n;
    };
    const QImage cheap = render();
    const QChart theme;
    chart.chart()->setBackgroundBrush(theme.backgroundBrush());
    const QImage themedBackground = render();
    ASSERT_EQ(cheap.size(), themedBackground.size());
    EXPECT_EQ(differing(cheap, themedBackground), 0);
    for (QAbstractAxis* axis : axes) {
        QPen line = axis->linePen(), grid = axis->gridLinePen();
        line.setWidthF(1);
        grid.setWidthF(1);
        axis->setLinePen(line);
        axis->setGridLinePen(grid);
    }
    QApplication::processEvents();
    EXPECT_EQ(differing(cheap, render()), 0);
    // The comparisons saw a background and lines at all.
    int background = 0, grid = 0;
    const QColor gridColour = axes[0]->gridLinePen().color();
    for (int y = 0; y < cheap.height(); ++y) {
        for (int x = 0; x < cheap.width(); ++x) {
            background += cheap.pixelColor(x, y) == colour;
            grid += cheap.pixelColor(x, y) == gridColour;
        }
    }
    EXPECT_GT(background, cheap.width() * cheap.height() / 2);
    EXPECT_GT(grid, 300);
}

TEST(MonitoringChartPaint, FailedPointIsABlackStretchOfLine) {
    MonitoringChart chart;
    chart.resize(600, 300);
    chart.setValueRange(15000, 17000);
    chart.show();
    for (std::uint32_t i = 1; i <= 10; ++i) chart.addPoint({16000, 9000, 9000, 9000}, i, i == 6);
    chart.refresh();
    QApplication::processEvents();
    QImage image(chart.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        chart.render(&painter);
    }
    const QRectF plot = chart.plotArea();
    auto pixelAt = [&](double row) {
        const double x = plot.left() + row / chart.xMax() * plot.width();
        const double y = plot.top() + plot.height() / 2;  // the code 16000
        // Either pixel row of the 2-pixel line.
        const QColor a = image.pixelColor(int(x), int(y));
        return a == Qt::white ? image.pixelColor(int(x), int(y) - 1) : a;
    };
    EXPECT_EQ(pixelAt(2.5), QColor(255, 0, 0));
    EXPECT_EQ(pixelAt(4.5), QColor(Qt::black));  // the segment from row 4 to the failed row 5
    EXPECT_EQ(pixelAt(4.2), QColor(Qt::black));
    EXPECT_EQ(pixelAt(6.5), QColor(255, 0, 0));
}

}  // namespace
}  // namespace vel::monitoring

namespace vel::monitoring {
namespace {

// Each check list shows its eight items whole in its 110 x 141 box, without scroll bars; a long
// caption is cut with an ellipsis and reads whole in its tooltip.
TEST_F(MonitoringWindowTest, CheckListsShowEightItemsWithoutScrollBars) {
    window->show();
    QApplication::processEvents();
    for (int list = kFirstList; list < kFirstList + kListCount; ++list) {
        auto* w = window->findChild<QListWidget*>(QStringLiteral("sCheckListBox%1").arg(list));
        ASSERT_NE(w, nullptr) << list;
        EXPECT_EQ(w->parentWidget()->height(), 141) << list;
        // Every marked caption shows whole, not only in its tooltip.
        const int indicator = w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w);
        for (int i = 0; i < kItemsPerList; ++i) {
            EXPECT_LE(w->fontMetrics().horizontalAdvance(w->item(i)->text()) + indicator + 8,
                      w->viewport()->width())
                << list << ": " << w->item(i)->text().toStdString();
        }
        EXPECT_FALSE(w->horizontalScrollBar()->isVisible()) << list;
        EXPECT_FALSE(w->verticalScrollBar()->isVisible()) << list;
        ASSERT_GE(w->count(), kItemsPerList);
        const QRect last = w->visualItemRect(w->item(kItemsPerList - 1));
        EXPECT_GE(last.top(), 0) << list;
        EXPECT_LE(last.bottom(), w->viewport()->height()) << list;
        EXPECT_LE(last.right(), w->viewport()->width()) << list;
        for (int i = 0; i < w->count(); ++i) EXPECT_EQ(w->item(i)->toolTip(), w->item(i)->text());
    }
}

}  // namespace
}  // namespace vel::monitoring

namespace vel::monitoring {
namespace {

// The monitoring window opens centred on the screen, the text log window centred on the main
// window that owns the monitoring window.
TEST_F(MonitoringWindowTest, OpensCentredOnTheScreen) {
    window->show();
    const QRect screen = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    // Centred, then kept on the screen where it is wider or taller than the screen.
    auto expected = [](int centre, int size, int low, int high) {
        return std::clamp(centre - size / 2, low, std::max(low, high + 1 - size));
    };
    EXPECT_NEAR(frame.x(),
                expected(screen.center().x(), frame.width(), screen.left(), screen.right()), 1);
    EXPECT_NEAR(frame.y(),
                expected(screen.center().y(), frame.height(), screen.top(), screen.bottom()), 1);
    EXPECT_GT(frame.y(), screen.top());  // the offscreen screen is taller than the window
}

TEST_F(MonitoringWindowTest, TextLogOpensCentredOnTheMainWindow) {
    QWidget mainWindow;
    mainWindow.setGeometry(150, 90, 500, 420);
    MonitoringWindow modal(host, exchanges, status, *log, prompts, &mainWindow);
    modal.setWindowModality(Qt::WindowModal);
    mainWindow.show();
    modal.show();
    modal.findChild<QPushButton*>("sBitBtn4")->click();
    ASSERT_TRUE(log->isVisible());
    const QPoint offset = log->frameGeometry().center() - mainWindow.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
    modal.close();
    log->close();
}

}  // namespace
}  // namespace vel::monitoring

namespace vel::monitoring {
namespace {

struct CsvFile {
    bool bom = false;
    QStringList header;
    QList<QStringList> rows;
    int column(const QString& name) const { return int(header.indexOf(name)); }
};

CsvFile readCsv(const QString& path) {
    CsvFile csv;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return csv;
    QByteArray bytes = file.readAll();
    csv.bom = bytes.startsWith("\xEF\xBB\xBF");
    if (csv.bom) bytes.remove(0, 3);
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    if (lines.isEmpty()) return csv;
    csv.header = lines.takeFirst().split(u';');
    for (const QString& line : lines) csv.rows << line.split(u';');
    return csv;
}

// Every decoded status becomes one row, with the chart off, failed and bad-CRC rows marked and
// kept, in time order, in the Russian locale's format.
TEST_F(MonitoringWindowTest, CsvRecordsEveryDecodedStatus) {
    window->show();
    prompts.fileToSave = dir.filePath("run.csv");
    tick(makeReply(1, 0));  // before recording: not in the file
    child<QPushButton>("bCsv")->click();
    ASSERT_TRUE(window->recordingCsv());
    ASSERT_EQ(prompts.suggestions.size(), 1);
    EXPECT_TRUE(prompts.suggestions[0].startsWith(host.dataFolder() + "Мониторинг "));
    EXPECT_TRUE(prompts.suggestions[0].endsWith(".csv"));

    Reply bad = makeReply(17000, -500);
    bad[31] ^= 0xFF;
    struct Step {
        std::optional<Reply> reply;
        const char* adc;
        const char* load;
        const char* failed;
        const char* crc;
        const char* code;
    } steps[] = {
        {makeReply(16000, 2575), "16000", "25,75", "0", "0", "0"},
        {bad, "17000", "-5,00", "0", "1", "0"},
        {std::nullopt, "17000", "-5,00", "1", "0", "0"},
        {makeReply(15000, 1200, 0x01, 7), "15000", "12,00", "0", "0", "7"},
    };
    for (const Step& s : steps) tick(s.reply);
    child<QPushButton>("bCsv")->click();
    EXPECT_FALSE(window->recordingCsv());
    tick(makeReply(2, 0));  // after stopping: not in the file either

    const CsvFile csv = readCsv(dir.filePath("run.csv"));
    EXPECT_TRUE(csv.bom);
    ASSERT_EQ(csv.rows.size(), qsizetype(std::size(steps)));
    const int adc = csv.column("АЦП 1"), load = csv.column("Нагрузка 1, %"),
              failed = csv.column("Нет ответа"), crc = csv.column("Ошибка CRC"),
              code = csv.column("Код ошибки"), input1 = csv.column("Входы: Вход 1 (бит 0)"),
              time = csv.column("Дата и время");
    for (int c : {adc, load, failed, crc, code, input1, time}) ASSERT_GE(c, 0);
    QString previousTime;
    for (qsizetype i = 0; i < csv.rows.size(); ++i) {
        SCOPED_TRACE(i);
        const QStringList& row = csv.rows[i];
        ASSERT_EQ(row.size(), csv.header.size());
        EXPECT_EQ(row[adc], steps[i].adc);
        EXPECT_EQ(row[load], steps[i].load);
        EXPECT_EQ(row[failed], steps[i].failed);
        EXPECT_EQ(row[crc], steps[i].crc);
        EXPECT_EQ(row[code], steps[i].code);
        EXPECT_EQ(row[input1], "1");
        EXPECT_GE(row[time], previousTime);
        previousTime = row[time];
    }
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(MonitoringWindowTest, CsvRecordingThatCannotStartStaysOff) {
    window->show();
    auto* button = child<QPushButton>("bCsv");
    prompts.cancelSave = true;
    button->click();
    EXPECT_FALSE(window->recordingCsv());
    EXPECT_FALSE(button->isChecked());
    EXPECT_TRUE(prompts.errors.isEmpty());

    prompts.cancelSave = false;
    prompts.fileToSave = dir.filePath("no such folder/run.csv");
    button->click();
    EXPECT_FALSE(window->recordingCsv());
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(prompts.errors.size(), 1);
}

// A full disk stops the recording with a message and leaves the rows written before it.
TEST_F(MonitoringWindowTest, CsvRecordingStopsOnAFullDisk) {
    window->show();
    prompts.fileToSave = dir.filePath("run.csv");
    child<QPushButton>("bCsv")->click();
    for (int i = 0; i < 3; ++i) tick(makeReply(std::uint16_t(16000 + i), 0));
    const qint64 written = QFileInfo(dir.filePath("run.csv")).size();
    {
        support::FileSizeLimit limit(rlim_t(written + 100));
        for (int i = 0; i < 5; ++i) tick(makeReply(16100, 0));
    }
    EXPECT_FALSE(window->recordingCsv());
    EXPECT_FALSE(child<QPushButton>("bCsv")->isChecked());
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains("run.csv")) << prompts.errors[0].toStdString();
    const CsvFile csv = readCsv(dir.filePath("run.csv"));
    ASSERT_GE(csv.rows.size(), 3);
    EXPECT_EQ(csv.rows[2][csv.column("АЦП 1")], "16002");
    // Ticks after the failure do nothing more.
    tick(makeReply(1, 0));
    EXPECT_EQ(prompts.errors.size(), 1);
}

}  // namespace
}  // namespace vel::monitoring

namespace vel::monitoring {
namespace {

// The caption keeps its two fixed texts; the values say whether they are the device's news:
// greyed after a failed exchange, marked after a bad CRC, plain again after a good reply.
TEST_F(MonitoringWindowTest, StaleAndUncheckedValuesAreMarked) {
    window->show();
    Reply bad = makeReply(17000, -500);
    bad[31] ^= 0xFF;
    const QColor grey = window->palette().color(QPalette::Disabled, QPalette::Text);
    struct Step {
        const char* what;
        std::optional<Reply> reply;
        bool greyed, marked;
    } steps[] = {{"good", makeReply(16000, 0), false, false},
                 {"failed", std::nullopt, true, false},
                 {"bad crc", bad, false, true},
                 {"failed after bad", std::nullopt, true, false},
                 {"good again", makeReply(16000, 0), false, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        tick(s.reply);
        for (const char* list : {"ValueListEditor1", "ValueListEditor2"}) {
            QTableWidgetItem* item = child<QTableWidget>(list)->item(0, 1);
            const QVariant fg = item->data(Qt::ForegroundRole);
            EXPECT_EQ(fg.isValid() && fg.value<QBrush>().color() == grey, s.greyed) << list;
            EXPECT_EQ(item->font().italic(), s.marked) << list;
            EXPECT_EQ(!item->toolTip().isEmpty(), s.greyed || s.marked) << list;
            if (s.marked) {
                EXPECT_TRUE(item->toolTip().contains("CRC")) << list;
            }
        }
        // The poll counter is the tool's own and always current.
        EXPECT_FALSE(child<QTableWidget>("ValueListEditor2")
                         ->item(3, 1)
                         ->data(Qt::ForegroundRole)
                         .isValid());
    }
    EXPECT_EQ(window->windowTitle(), "Прямая связь");
}

// Decodes faster than the display are shown at display rate: a burst of them changes the tables
// once, and the last one is what stays; the CSV and the log still get every status.
TEST_F(MonitoringWindowTest, TablesFollowDecodesAtDisplayRate) {
    window->show();
    tick(makeReply(16000, 0));
    auto* values = child<QTableWidget>("ValueListEditor2");
    int changes = 0;
    QObject::connect(values->model(), &QAbstractItemModel::dataChanged, [&] { ++changes; });
    for (int i = 0; i < 10; ++i) {
        transport.push(makeReply(std::uint16_t(16001 + i), 0));
        window->poller().pollTick();
        window->poller().decodeTick();
    }
    EXPECT_LE(changes, 1) << "one frame at most within the burst";
    QTest::qWait(int(MonitoringWindow::kDisplayMs) * 3);
    EXPECT_EQ(value("ValueListEditor1", 0), "16010");
    EXPECT_EQ(value("ValueListEditor2", 3), QString::number(window->poller().pollCount()));
    EXPECT_LE(changes, 2);
}

TEST_F(MonitoringWindowTest, LinkStripShowsTheStateCountersAndAge) {
    link::LinkState state;
    link::Exchanges observed{transport, pause, &state};
    MonitoringWindow w(host, observed, status, *log, prompts);
    state.setConnected("127.0.0.1:8888");
    w.show();
    auto* strip = w.findChild<LinkStatusStrip*>("pLinkStatus");
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisible());
    strip->refresh();
    EXPECT_EQ(w.findChild<QLabel*>("lLastGood")->text(), "Верных ответов ещё не было");

    Reply bad = makeReply(17000, -500);
    bad[31] ^= 0xFF;
    for (const std::optional<Reply>& reply :
         {std::optional<Reply>(makeReply(16000, 0)), std::optional<Reply>(), std::optional(bad)}) {
        if (reply) {
            transport.push(*reply);
        } else {
            transport.failNextRead = link::LinkError::Kind::Timeout;
        }
        w.poller().pollTick();
        w.poller().decodeTick();
    }
    strip->refresh();
    EXPECT_EQ(w.findChild<QLabel*>("lLinkCounters")->text(),
              "Ответов: 1   Без ответа: 1   Ошибок CRC: 1");
    EXPECT_EQ(w.findChild<QLabel*>("lLinkState")->text(), link::phaseText(state.phase()));
    EXPECT_EQ(state.phase(), link::LinkPhase::Damaged);
    EXPECT_TRUE(w.findChild<QLabel*>("lLastGood")->text().startsWith("Последний верный ответ: 0"));
    // The caption texts are untouched.
    EXPECT_TRUE(w.windowTitle().startsWith("Ошибка CRC "));
    w.close();

    // Without a link state (the unit tests' exchanges) the strip stays out of the way.
    EXPECT_FALSE(child<LinkStatusStrip>("pLinkStatus")->isVisibleTo(window.get()));
}

}  // namespace
}  // namespace vel::monitoring

namespace vel::monitoring {
namespace {

// The chart's own controls and mouse, on a history added directly (300 ms a row).
struct ChartInteractionTest : MonitoringWindowTest {
    MonitoringChart* chart = nullptr;
    void SetUp() override {
        MonitoringWindowTest::SetUp();
        window->resize(960, 503);
        window->show();
        chart = &window->chart();
        grow(1000);
    }
    void grow(int rows) {
        for (int i = 0; i < rows; ++i) {
            const auto row = std::uint32_t(chart->store().size());
            const auto v = std::uint16_t(16000 + row % 200);
            chart->addPoint({v, std::uint16_t(v + 100), 9000, 9500}, row + 1, false,
                            qint64(row) * 300);
        }
        chart->refresh();
    }
    ChartViewport::Range shown() { return chart->navigation().range(chart->store()); }
    QPoint plotPoint(double share) {
        const QRectF plot = chart->plotArea();
        return chart->mapFromScene(
            QPointF(plot.left() + share * plot.width(), plot.top() + plot.height() / 2));
    }
    void wheel(QPoint at, int delta) {
        QWheelEvent event(at, chart->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart->viewport(), &event);
    }
};

TEST_F(ChartInteractionTest, WheelZoomDragPanAndBackToTheNewestRows) {
    EXPECT_EQ(shown(), (ChartViewport::Range{0, 999}));
    wheel(plotPoint(0.5), 120);  // zoom in about the middle
    const ChartViewport::Range zoomed = shown();
    EXPECT_FALSE(chart->navigation().following());
    EXPECT_NEAR(zoomed.width(), 999 * 0.8, 1);
    EXPECT_EQ(chart->xMin(), zoomed.first);
    EXPECT_EQ(chart->xMax(), zoomed.last);
    // Dragging to the left brings newer rows in.
    QTest::mousePress(chart->viewport(), Qt::LeftButton, {}, plotPoint(0.5));
    QTest::mouseMove(chart->viewport(), plotPoint(0.4));
    QTest::mouseRelease(chart->viewport(), Qt::LeftButton, {}, plotPoint(0.4));
    EXPECT_NEAR(shown().first, zoomed.first + 0.1 * zoomed.width(), 2);
    EXPECT_NEAR(shown().width(), zoomed.width(), 0.001);
    // New rows do not move a held range; К текущим follows them again.
    const ChartViewport::Range held = shown();
    grow(50);
    EXPECT_EQ(shown(), held);
    child<QPushButton>("bLive")->click();
    EXPECT_TRUE(chart->navigation().following());
    EXPECT_EQ(shown().last, 1049);
}

TEST_F(ChartInteractionTest, RubberBandZoomsToTheDrawnRange) {
    const double a = chart->rowAt(plotPoint(0.2).x()), b = chart->rowAt(plotPoint(0.6).x());
    QTest::mousePress(chart->viewport(), Qt::LeftButton, Qt::ShiftModifier, plotPoint(0.6));
    QTest::mouseMove(chart->viewport(), plotPoint(0.2));
    QTest::mouseRelease(chart->viewport(), Qt::LeftButton, Qt::ShiftModifier, plotPoint(0.2));
    EXPECT_NEAR(shown().first, a, 0.5);
    EXPECT_NEAR(shown().last, b, 0.5);
    EXPECT_FALSE(chart->navigation().following());
}

TEST_F(ChartInteractionTest, PauseTimeWindowAutoScaleAndLegend) {
    auto* pauseButton = child<QPushButton>("bPause");
    pauseButton->click();
    EXPECT_EQ(pauseButton->text(), "Продолжить");
    const ChartViewport::Range frozen = shown();
    grow(100);  // still recorded while paused
    EXPECT_EQ(chart->store().size(), 1100u);
    EXPECT_EQ(shown(), frozen);
    pauseButton->click();
    EXPECT_EQ(pauseButton->text(), "Пауза");
    EXPECT_EQ(shown().last, 1099);

    auto* windowChoice = child<QComboBox>("cbTimeWindow");
    windowChoice->setCurrentIndex(0);  // 1 мин: the newest 200 rows
    EXPECT_EQ(shown(), (ChartViewport::Range{899, 1099}));
    EXPECT_EQ(chart->xMin(), 899);

    // Auto-scale fits the visible series; the track bar takes the axis back.
    child<QCheckBox>("chbAutoScale")->click();
    // 9000 to 16299 shown, with a margin of a twentieth.
    EXPECT_LT(chart->valueMin(), 9000);
    EXPECT_GT(chart->valueMin(), 9000 - 730);
    EXPECT_GT(chart->valueMax(), 16299);
    EXPECT_LT(chart->valueMax(), 16299 + 730);
    clickBox("cbD3");
    clickBox("cbD4");
    EXPECT_GT(chart->valueMin(), 15900);  // only the visible series count
    child<QSlider>("sTrackBar1")->setValue(2000);
    EXPECT_FALSE(child<QCheckBox>("chbAutoScale")->isChecked());
    EXPECT_EQ(chart->valueMin(), 16384 - 2000);

    // A click on a legend entry works like the series' box.
    clickBox("cbD3");
    const auto markers = chart->chart()->legend()->markers(chart->line(0));
    ASSERT_EQ(markers.size(), 1);
    emit markers[0]->clicked();
    EXPECT_FALSE(child<QCheckBox>("cbD1")->isChecked());
    EXPECT_FALSE(chart->seriesVisible(0));
}

TEST_F(ChartInteractionTest, CrosshairReadsTheTimeAndTheFourValues) {
    QTest::mouseMove(chart->viewport(), plotPoint(0.5));
    const QString text = chart->crosshairText();
    const auto row = std::size_t(std::llround(chart->rowAt(plotPoint(0.5).x())));
    EXPECT_EQ(text, chart->readout(double(row)));
    EXPECT_TRUE(text.contains(QString("Д1 %1").arg(chart->store().value(0, row))))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Д4 9500")) << text.toStdString();
    EXPECT_TRUE(text.startsWith("t = ")) << text.toStdString();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(chart, &leave);
    EXPECT_EQ(chart->crosshairText(), "");
}

TEST_F(ChartInteractionTest, SaveAsWritesPngSvgAndWmf) {
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {{"chart.png", "chart.png"},
                 {"chart.svg", "chart.svg"},
                 {"chart.wmf", "chart.wmf"},
                 {"chart", "chart.png"}};
    for (const Case& c : cases) {
        prompts.fileToSave = dir.filePath(c.name);
        child<QPushButton>("bSaveAs")->click();
        EXPECT_EQ(prompts.informations.last(), QString("Сохранено в ") + c.expected);
    }
    const QImage png(dir.filePath("chart.png"));
    EXPECT_EQ(png.size(), chart->size());
    const QByteArray svg = readFile(dir.filePath("chart.svg"));
    EXPECT_TRUE(svg.contains("<svg")) << svg.left(200).toStdString();
    EXPECT_GE(svg.count("<polyline") + svg.count("<path"), 4);
    EXPECT_TRUE(support::checkWmf(readFile(dir.filePath("chart.wmf"))).problem.isEmpty());
    EXPECT_TRUE(prompts.errors.isEmpty());
    // The dialog offers SVG; "Сохранить" stays the numbered metafile.
    EXPECT_TRUE(prompts.filters.last().contains("*.svg"));
}

// A PNG or SVG at a chosen size is the chart laid out at that size (not a stretched screen
// shot), and the chart on screen is left as it was; a cancelled choice saves nothing.
TEST_F(ChartInteractionTest, PicturesAreSavedAtTheChosenSize) {
    const QSize onScreen = chart->size();
    struct Case {
        const char* name;
        std::optional<int> choice;
        QSize expected;  // empty: nothing saved
    } cases[] = {
        {"screen.png", 0, onScreen},
        {"full-hd.png", 1, QSize(1920, 1080)},
        {"double.png", 2, onScreen * 2},
        {"full-hd.svg", 1, QSize(1920, 1080)},
        {"cancelled.png", std::nullopt, QSize()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.fileToSave = dir.filePath(c.name);
        prompts.choice = c.choice;
        prompts.choices.clear();
        const qsizetype told = prompts.informations.size();
        child<QPushButton>("bSaveAs")->click();
        ASSERT_EQ(prompts.choices.size(), 1);
        EXPECT_TRUE(prompts.choices[0].contains("|1920×1080|")) << prompts.choices[0].toStdString();
        EXPECT_EQ(chart->size(), onScreen);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(QFile::exists(dir.filePath(c.name)));
            EXPECT_EQ(prompts.informations.size(), told);
            continue;
        }
        if (QString(c.name).endsWith(".svg")) {
            const QByteArray svg = readFile(dir.filePath(c.name));
            EXPECT_TRUE(svg.contains("viewBox=\"0 0 1920 1080\"")) << svg.left(400).toStdString();
            continue;
        }
        const QImage png(dir.filePath(c.name));
        ASSERT_EQ(png.size(), c.expected);
        // The series reach across the picture's own plot: drawn for this width.
        int left = png.width(), right = -1;
        for (int y = 0; y < png.height(); ++y) {
            for (int x = 0; x < png.width(); ++x) {
                const QColor colour = png.pixelColor(x, y);
                if (colour.red() > 150 && colour.green() < 80 && colour.blue() < 80) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        EXPECT_GT(right - left, c.expected.width() / 2) << left << ".." << right;
        // Laid out afresh, the value axis keeps its usual width: a stretched screen picture
        // would start the plot several times further in.
        if (c.choice == 1) {
            EXPECT_LT(left, 200);
        }
    }
    // A metafile keeps the screen's layout: no size is asked for.
    prompts.choices.clear();
    prompts.fileToSave = dir.filePath("chart.wmf");
    child<QPushButton>("bSaveAs")->click();
    EXPECT_TRUE(prompts.choices.isEmpty());
    EXPECT_TRUE(prompts.errors.isEmpty());
}

}  // namespace
}  // namespace vel::monitoring

namespace vel::monitoring {
namespace {

Reply withFlags(Reply r, std::uint8_t inputs, std::uint8_t errors) {
    r[0] = inputs;
    r[4] = errors;
    r[31] = link::crc8(std::span(r).first(31));
    return r;
}

// Flag changes between intact statuses go to the event list and to the CSV's last column; a
// bad-CRC status or a failed exchange changes nothing; an active error reads red in its list.
TEST_F(MonitoringWindowTest, FlagChangesAreLoggedAndErrorsShowRed) {
    window->show();
    prompts.fileToSave = dir.filePath("events.csv");
    child<QPushButton>("bCsv")->click();
    Reply bad = withFlags(makeReply(1, 0), 0xFF, 0xFF);
    bad[31] ^= 0xFF;
    tick(makeReply(1, 0));                         // the first status: nothing to compare
    tick(withFlags(makeReply(1, 0), 0x03, 0x04));  // input 2 and "Ошибка связи" on
    tick(bad);                                     // garbage: not an event
    tick(std::nullopt);                            // no reply: not an event
    tick(withFlags(makeReply(1, 0), 0x03, 0x00));  // the error goes
    child<QPushButton>("bCsv")->click();

    const QStringList entries = window->events().entries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries[0].endsWith("  Вход 2: вкл")) << entries[0].toStdString();
    EXPECT_TRUE(entries[1].endsWith("  Ошибка связи: вкл")) << entries[1].toStdString();
    EXPECT_TRUE(entries[2].endsWith("  Ошибка связи: выкл")) << entries[2].toStdString();
    const QListWidgetItem* error = child<QListWidget>("lbEvents")->item(1);
    EXPECT_EQ(error->foreground().color(), QColor(192, 0, 0));

    const CsvFile csv = readCsv(dir.filePath("events.csv"));
    const int eventsColumn = csv.column("События");
    ASSERT_GE(eventsColumn, 0);
    ASSERT_EQ(csv.rows.size(), 5);
    const QStringList expected = {"", "Вход 2: вкл, Ошибка связи: вкл", "", "",
                                  "Ошибка связи: выкл"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(csv.rows[i][eventsColumn], expected[i]) << i;

    // Red while the error is active, plain again after.
    tick(withFlags(makeReply(1, 0), 0x03, 0x04));
    auto* errors = child<QListWidget>("sCheckListBox8");
    EXPECT_EQ(errors->item(2)->foreground().color(), QColor(192, 0, 0));
    EXPECT_FALSE(errors->item(0)->data(Qt::ForegroundRole).isValid());
    tick(withFlags(makeReply(1, 0), 0x03, 0x00));
    EXPECT_FALSE(errors->item(2)->data(Qt::ForegroundRole).isValid());
}

}  // namespace
}  // namespace vel::monitoring

namespace vel::monitoring {
namespace {

// With the time axis on, x is seconds since the first point and a stretch without points (the
// chart was off for a minute) is a gap in every line, at any zoom; off, the axis of
// row labels joins the rows.
TEST(MonitoringChartTime, GapsInTimeAreGapsInTheLines) {
    for (std::uint32_t rows : {1000u, 200'000u}) {
        SCOPED_TRACE(rows);
        MonitoringChart chart;
        chart.resize(600, 300);
        chart.setValueRange(15000, 17000);
        chart.show();
        const std::uint32_t half = rows / 2;
        // A gap of half the data's span, so it is wide on the screen at both lengths.
        auto msOf = [&](std::uint32_t row) { return row * 300 + (row >= half ? rows * 150 : 0); };
        for (std::uint32_t row = 0; row < rows; ++row)
            chart.addPoint({16000, 16000, 16000, 16000}, row + 1, false, msOf(row));
        chart.setTimeAxis(true);
        for (int s = 0; s < 4; ++s) {
            const auto& pieces = chart.linePieces(s);
            ASSERT_EQ(pieces.size(), 2u) << s;
            EXPECT_LE(pieces[0].back().x(), msOf(half - 1) / 1000.0);
            EXPECT_GE(pieces[1].front().x(), msOf(half) / 1000.0);
        }
        EXPECT_GE(chart.xMax(), msOf(rows - 1) / 1000.0);
        QApplication::processEvents();
        QImage image(chart.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            chart.render(&painter);
        }
        const QRectF plot = chart.plotArea();
        const double gapMiddle = (msOf(half - 1) + msOf(half)) / 2000.0;
        const int x = int(plot.left() + (gapMiddle - chart.xMin()) / (chart.xMax() - chart.xMin()) *
                                            plot.width());
        const int y = int(plot.top() + plot.height() / 2);
        // Only the background and the grid there, no series colour.
        const QColor series[] = {QColor(255, 0, 0), QColor(0, 128, 64), QColor(0, 0, 255),
                                 QColor(255, 128, 64)};
        for (int dy = -2; dy <= 2; ++dy) {
            for (const QColor& c : series) EXPECT_NE(image.pixelColor(x, y + dy), c) << dy;
        }
        // Row labels again: one joined line.
        chart.setTimeAxis(false);
        EXPECT_EQ(chart.linePieces(0).size(), 1u);
    }
}

TEST_F(MonitoringWindowTest, TimeAxisBoxSwitchesTheAxisAndItsLabels) {
    window->show();
    auto& chart = window->chart();
    for (std::uint32_t row = 0; row < 100; ++row)
        chart.addPoint({1, 2, 3, 4}, row + 1, false, row * 300);
    chart.refresh();
    child<QCheckBox>("chbTimeAxis")->click();
    EXPECT_TRUE(chart.timeAxis());
    auto* axis = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(axis, nullptr);
    ASSERT_FALSE(axis->categoriesLabels().isEmpty());
    for (const QString& label : axis->categoriesLabels())
        EXPECT_TRUE(label.endsWith(" с")) << label.toStdString();
    EXPECT_GE(chart.xMax(), 29.7);
}

}  // namespace
}  // namespace vel::monitoring

namespace vel::monitoring {
namespace {

// The controls added under the chart must not push the window past its 960 x 503.
TEST_F(MonitoringWindowTest, FitsItsDesignedSize) {
    window->resize(960, 503);
    window->show();
    QApplication::processEvents();
    EXPECT_LE(window->minimumSizeHint().width(), 960);
    EXPECT_LE(window->minimumSizeHint().height(), 503);
    EXPECT_EQ(window->size(), QSize(960, 503));
}

}  // namespace
}  // namespace vel::monitoring

namespace vel::monitoring {
namespace {

TEST(MonitoringChartBreak, ABreakInTheLinkCutsTheLineOnBothAxes) {
    MonitoringChart chart;
    chart.resize(600, 300);
    chart.show();
    // 300 ms apart throughout: no gap in time, only the break.
    for (std::uint32_t row = 0; row < 400; ++row) {
        if (row == 200) chart.markBreak();
        chart.addPoint({16000, 16000, 16000, 16000}, row + 1, false, row * 300);
    }
    chart.refresh();
    for (bool timeAxis : {false, true}) {
        SCOPED_TRACE(timeAxis);
        chart.setTimeAxis(timeAxis);
        const auto& pieces = chart.linePieces(0);
        ASSERT_EQ(pieces.size(), 2u);
        const double before = timeAxis ? 199 * 0.3 : 199, after = timeAxis ? 200 * 0.3 : 200;
        EXPECT_LE(pieces[0].back().x(), before + 1e-9);
        EXPECT_GE(pieces[1].front().x(), after - 1e-9);
    }
    EXPECT_EQ(chart.store().breaksIn(0, 400), std::vector<std::size_t>{200});
    // A break marked before the first row has nothing to cut.
    MonitoringChart empty;
    empty.markBreak();
    empty.addPoint({1, 1, 1, 1}, 1, false, 0);
    EXPECT_TRUE(empty.store().breaksIn(0, 1).empty());
}

TEST_F(MonitoringWindowTest, AReconnectIsAGapInTheChartARowInTheCsvAndALineInTheEvents) {
    link::LinkState state;
    link::Exchanges observed{transport, pause, &state};
    MonitoringWindow w(host, observed, status, *log, prompts);
    w.setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    state.setConnected("127.0.0.1:8888");
    w.show();
    w.findChild<QCheckBox*>("sCheckBox2")->click();
    prompts.fileToSave = dir.filePath("gap.csv");
    w.findChild<QPushButton*>("bCsv")->click();
    ASSERT_TRUE(w.recordingCsv());
    auto poll = [&](std::optional<Reply> reply) {
        if (reply) transport.push(*reply);
        w.poller().pollTick();
        w.poller().decodeTick();
    };
    for (int i = 0; i < 3; ++i) poll(makeReply(16000, 100));

    state.setReconnecting(1);
    state.setReconnecting(2);
    const auto asked = transport.writes.size();
    const auto rows = w.chart().store().size();
    w.poller().pollTick();  // nothing to ask while dialling
    EXPECT_EQ(transport.writes.size(), asked) << "a request went out while reconnecting";
    const QStringList during = w.events().entries();
    ASSERT_EQ(during.size(), 1);
    EXPECT_TRUE(during[0].endsWith("Связь потеряна, переподключение…"));

    state.setResumed(4200);
    for (int i = 0; i < 3; ++i) poll(makeReply(16500, 200));
    EXPECT_EQ(w.chart().store().size(), rows + 3);
    EXPECT_EQ(w.chart().store().breaksIn(0, rows + 3), std::vector<std::size_t>{rows});
    const QStringList after = w.events().entries();
    ASSERT_EQ(after.size(), 2);
    EXPECT_TRUE(after[1].endsWith("Связь восстановлена: Перерыв связи 4,2 с"))
        << after[1].toStdString();

    w.findChild<QPushButton*>("bCsv")->click();
    const CsvFile csv = readCsv(dir.filePath("gap.csv"));
    ASSERT_EQ(csv.rows.size(), 7);
    const int failed = csv.column("Нет ответа"), eventsColumn = csv.column("События"),
              adc = csv.column("АЦП 1");
    EXPECT_EQ(csv.rows[3][failed], "1");
    EXPECT_EQ(csv.rows[3][eventsColumn], "Перерыв связи 4,2 с");
    EXPECT_EQ(csv.rows[3][adc], "16000") << "the break row repeats the last status";
    for (int r : {2, 4}) EXPECT_EQ(csv.rows[r][failed], "0");
    w.close();
}

}  // namespace
}  // namespace vel::monitoring

namespace vel::monitoring {
namespace {

// A recording of `rows` statuses 300 ms apart whose ADC 1 code is 10000 + row, with a
// no-answer row, a bad-CRC row and a break row at the given rows.
QString writeRecordingFile(const QString& path, int rows, int noAnswer, int badCrc, int breakAt) {
    StatusCsvFormat format(QLocale(QLocale::Russian, QLocale::Russia));
    format.addEventsColumn();
    StatusCsvWriter writer(format);
    EXPECT_TRUE(writer.open(path).ok());
    const QDateTime start(QDate(2026, 5, 4), QTime(10, 0));
    for (int i = 0; i < rows; ++i) {
        StatusRecord s;
        link::putU16(s.bytes, 6, std::uint16_t(10000 + i));
        s.bytes[0] = std::uint8_t(i & 1);  // input 1 on odd rows
        s.bytes[5] = 1;
        s.bytes[31] = link::crc8(std::span(s.bytes).first(31));
        StatusSample sample{start.addMSecs(i * 300), i * 0.3, s, i == noAnswer, i != badCrc, {}};
        if (i == breakAt) sample.events = linkBreakEvent(6.0, QLocale(QLocale::Russian));
        EXPECT_TRUE(writer.append(sample).ok());
    }
    EXPECT_TRUE(writer.close().ok());
    return path;
}

TEST_F(ChartInteractionTest, ARecordingOpensInTheChartAndTheCrosshairShowsItsRows) {
    tick(makeReply(16000, 100));
    ASSERT_TRUE(window->poller().polling());
    prompts.fileToOpen = writeRecordingFile(dir.filePath("запись.csv"), 500, 100, 200, 300);
    child<QPushButton>("bOpenRecording")->click();
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.value(0).toStdString();
    ASSERT_NE(window->recording(), nullptr);
    EXPECT_FALSE(window->poller().polling()) << "the device is still polled under the recording";
    EXPECT_TRUE(window->windowTitle().contains("запись.csv"));
    EXPECT_TRUE(window->windowTitle().contains("500"));
    // The bad-CRC and the break rows are not drawn; the line is cut where the link broke.
    ASSERT_EQ(chart->store().size(), 498u);
    EXPECT_EQ(chart->store().breaksIn(0, 498), std::vector<std::size_t>{299});
    EXPECT_TRUE(chart->store().failed(100));
    EXPECT_TRUE(chart->timeAxis());
    EXPECT_FALSE(child<QPushButton>("bCsv")->isEnabled());
    EXPECT_EQ(value("ValueListEditor1", 0), "10499") << "the last row is shown first";
    // The events list holds the recording's: here the break, at its row's time.
    const QStringList shownEvents = window->events().entries();
    ASSERT_EQ(shownEvents.size(), 1);
    EXPECT_EQ(shownEvents[0], "10:01:30.000  Перерыв связи 6,0 с");

    QTest::mouseMove(chart->viewport(), plotPoint(0.1));
    const auto chartRow = std::size_t(std::llround(chart->rowAt(plotPoint(0.1).x())));
    ASSERT_LT(chartRow, 100u);
    EXPECT_EQ(value("ValueListEditor1", 0), QString::number(10000 + chartRow));
    EXPECT_EQ(marks(5) & 1, int(chartRow & 1)) << "the inputs list shows the row's flags";
    // Past the bad-CRC row, the chart rows are one behind the file's.
    QTest::mouseMove(chart->viewport(), plotPoint(0.9));
    const auto later = std::size_t(std::llround(chart->rowAt(plotPoint(0.9).x())));
    ASSERT_GT(later, 300u);
    EXPECT_EQ(value("ValueListEditor1", 0), QString::number(10000 + later + 2));
    // Zoom, pan and the time axis work on it as on live rows.
    wheel(plotPoint(0.5), 120);
    EXPECT_FALSE(chart->navigation().following());
}

TEST(MonitoringChartRecording, ARecordingLongerThanTheLiveRowsDrawsNothingOfThem) {
    MonitoringChart chart;
    chart.resize(600, 300);
    chart.show();
    for (std::uint32_t row = 0; row < 300; ++row)
        chart.addPoint({16000, 16000, 16000, 16000}, row + 1, false, row * 300);
    chart.refresh();
    StatusRecording recording;
    for (int i = 0; i < 400; ++i) {
        RecordedStatus r;
        link::putU16(r.status.bytes, 6, 10000);
        r.elapsedMs = i * 300;
        recording.rows.push_back(r);
    }
    chart.showRecording(recording);
    ASSERT_EQ(chart.store().size(), 400u);
    ASSERT_FALSE(chart.drawnLine(0).empty());
    for (const QPointF& p : chart.drawnLine(0)) ASSERT_EQ(p.y(), 10000) << p.x();
}

TEST_F(ChartInteractionTest, ABadRecordingChangesNothingShown) {
    const std::size_t rows = chart->store().size();
    QFile cut(dir.filePath("cut.csv"));
    writeRecordingFile(cut.fileName(), 50, -1, -1, -1);
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    cut.resize(cut.size() - 25);
    cut.close();
    prompts.fileToOpen = cut.fileName();
    child<QPushButton>("bOpenRecording")->click();
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains("строка 51")) << prompts.errors[0].toStdString();
    EXPECT_EQ(window->recording(), nullptr);
    EXPECT_EQ(chart->store().size(), rows) << "half a recording was shown";
    EXPECT_TRUE(window->poller().polling());
}

TEST_F(MonitoringWindowTest, ARecordingOpensWithoutADeviceAndNothingIsAsked) {
    prompts.fileToOpen = writeRecordingFile(dir.filePath("r.csv"), 20, -1, -1, -1);
    window->openRecordingWithoutDevice();
    ASSERT_TRUE(window->isVisible());
    EXPECT_FALSE(window->poller().polling());
    EXPECT_TRUE(transport.writes.empty());
    EXPECT_EQ(window->chart().store().size(), 20u);
    window->close();
    // Opened for the device next time: polling, the recording gone.
    window->show();
    EXPECT_TRUE(window->poller().polling());
    EXPECT_EQ(window->recording(), nullptr);
    EXPECT_EQ(window->chart().store().size(), 0u);
    window->close();

    prompts.fileToOpen = dir.filePath("none.csv");
    window->openRecordingWithoutDevice();
    EXPECT_FALSE(window->isVisible()) << "opened on a file that cannot be read";
    ASSERT_EQ(prompts.errors.size(), 1);
}

}  // namespace
}  // namespace vel::monitoring
