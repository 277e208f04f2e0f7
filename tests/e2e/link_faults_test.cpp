// Each fault of the simulated device against the windows of the whole tool: what they show
// matches what happened, nothing stale is shown as fresh, nothing freezes beyond a read's bound.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "shell/application.h"
#include "shell/main_window.h"
#include "sim/simulated_device.h"
#include "tests/e2e/demo_app.h"
#include "tests/e2e/top_level.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_try.h"

namespace vel::shell {
namespace {

using test::topLevel;

struct FaultCase {
    const char* fault;
    const char* board;     // what FirstInd shows after the fault struck; "value" for a number
    const char* linkLine;  // how the main window's status line begins after the address
    bool lostByDevice;     // the main window returns to not connected once the board closes
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.fault;
}

class LinkFaults : public ::testing::TestWithParam<FaultCase>,
                   public test::DemoAppWithoutReconnect {
  protected:
    void SetUp() override { start(); }
    QString linkLine() { return app->mainWindow().findChild<QLabel*>("lLinkState")->text(); }
};

TEST_P(LinkFaults, TheBoardAndTheStatusLineShowWhatHappened) {
    const FaultCase& c = GetParam();
    button("sBitBtn10")->click();
    VEL_TRY_COMPARE(button("sBitBtn10")->text(), QString("Отключиться"), 5000);
    button("sBitBtn5")->click();
    QWidget* board = topLevel("TfTablo");
    ASSERT_TRUE(board->isVisible());
    auto* first = board->findChild<QLabel*>("FirstInd");
    VEL_TRY_VERIFY(
        first->text().contains(QLatin1Char(',')) || first->text().contains(QLatin1Char('.')), 3000);
    EXPECT_TRUE(linkLine().contains("Связь есть")) << linkLine().toStdString();

    app->demoDevice()->setFaults({*sim::parseFault(c.fault)});
    // One poll period, the read's bound and a margin: the board has said what happened.
    QElapsedTimer clock;
    clock.start();
    qint64 longestGap = 0, last = 0;
    while (clock.elapsed() < 3200) {
        QTest::qWait(20);
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    }
    EXPECT_LE(longestGap, 2300) << "the window froze beyond a read's bound";
    if (QString(c.board) == "value") {
        EXPECT_NE(first->text(), "НЕТ СВЯЗИ");
        EXPECT_FALSE(first->text().isEmpty());
    } else {
        EXPECT_EQ(first->text(), QString::fromUtf8(c.board));
    }
    EXPECT_TRUE(linkLine().contains(QString::fromUtf8(c.linkLine))) << linkLine().toStdString();

    board->close();
    if (c.lostByDevice) {
        VEL_TRY_COMPARE(button("sBitBtn10")->text(), QString("Подключиться к ВЕЛ"), 5000);
        ASSERT_FALSE(prompts.informations.isEmpty());
        EXPECT_TRUE(prompts.informations.last().startsWith("Связь с ВЕЛ потеряна: "));
    } else {
        QTest::qWait(50);
        EXPECT_EQ(button("sBitBtn10")->text(), "Отключиться");
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryFault, LinkFaults,
    ::testing::Values(FaultCase{"silent", "НЕТ СВЯЗИ", "Нет ответа", false},
                      FaultCase{"delay=1500", "НЕТ СВЯЗИ", "Нет ответа", false},
                      FaultCase{"badcrc", "value", "Ответы искажены (CRC)", false},
                      FaultCase{"short=4", "НЕТ СВЯЗИ", "Нет ответа", false},
                      FaultCase{"drip=200", "НЕТ СВЯЗИ", "Нет ответа", false},
                      FaultCase{"trailing=5", "value", "Связь есть", false},
                      FaultCase{"close-after=0", "НЕТ СВЯЗИ", "Связь разорвана прибором", true},
                      FaultCase{"reset", "НЕТ СВЯЗИ", "Связь разорвана прибором", true}),
    [](const ::testing::TestParamInfo<FaultCase>& param) {
        std::string name = param.param.fault;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

}  // namespace
}  // namespace vel::shell
