// Guided normalization: confirmation before every write, the result read back, undo, stability,
// decimal loads and the calibration record.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <deque>
#include <optional>

#include "device/config_fields.h"
#include "device/field_codecs.h"
#include "link/tcp_transport.h"
#include "normalization/calibration_record.h"
#include "normalization/normalization_window.h"
#include "sim/simulated_device.h"
#include "tests/monitoring/file_limit.h"
#include "tests/normalization/device_script.h"
#include "tests/support/qt_try.h"

namespace vel::normalization {
namespace {

struct GuidedTest : ::testing::Test, test::NormalizationWindowRig {
    int blockWrites() const {
        int n = 0;
        for (const auto& w : transport.writes) n += w.size() == 10 && w[1] == 2;
        return n;
    }
};

TEST_F(GuidedTest, EveryWriteIsConfirmedFirstAndACancelSendsNothing) {
    device.setCalibration(0, 0, 8000, 20000);
    device.setCode(0, 8012);
    sm.enter();
    window.show();
    sm.tick();
    sm.tick();  // a status with the live code
    struct Case {
        const char* button;
        bool accept;
        QStringList keys;
        QString expectedInQuestion;
    };
    const Case cases[] = {
        {"bNol", false, {}, "Будет записан текущий код АЦП: 8012"},
        {"bNol", true, {"1"}, "нормировку 0% датчика Д1 (режим №1)"},
        {"bNominal", false, {"1"}, "Сейчас в приборе: 20000"},
        {"bNominal", true, {"1", "2"}, "нормировку 100% датчика Д1"},
    };
    for (const Case& c : cases) {
        prompts.answerYes = c.accept;
        prompts.questions.clear();
        release(c.button);
        ASSERT_EQ(prompts.questions.size(), 1) << c.button;
        EXPECT_TRUE(prompts.questions[0].startsWith("Внимание!|"));
        EXPECT_TRUE(prompts.questions[0].contains(c.expectedInQuestion))
            << prompts.questions[0].toStdString();
        sm.tick();
        EXPECT_EQ(keyWrites(), c.keys) << c.button << " accepted " << c.accept;
    }

    // The recalculation too, with the code it will store.
    find<QLineEdit>("eNeed")->setText("10");
    find<QLineEdit>("eFakt")->setText("8");
    prompts.answerYes = false;
    prompts.questions.clear();
    release("bPeres4et");
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_TRUE(prompts.questions[0].contains("Будет записано: 23000"))
        << prompts.questions[0].toStdString();
    sm.tick();
    EXPECT_EQ(blockWrites(), 0);
}

TEST_F(GuidedTest, ALinkFailureAfterTheConfirmationSaysSoAndRereads) {
    sm.enter();
    window.show();
    sm.tick();
    release("bNol");
    ASSERT_TRUE(sm.zeroKeyPosted());
    transport.open = false;  // the link goes between the confirmation and the write
    sm.tick();
    EXPECT_TRUE(prompts.informations.contains(ServiceModeExchange::kWriteUnconfirmed));
    EXPECT_TRUE(sm.reloadPending()) << "the device's state is read again";
}

// A click that lands in a tick's pause is answered after the tick: a question opened inside it
// would hold the tick's exchanges for as long as it stays open.
TEST_F(GuidedTest, AQuestionForAClickDuringATickIsAskedAfterTheTick) {
    device.setCalibration(0, 0, 8000, 20000);
    device.setCode(0, 8012);
    sm.enter();
    window.show();
    sm.tick();
    sm.tick();
    int pausesAfterClick = -1;
    pause.during = [&](int) {
        if (pausesAfterClick < 0) {
            release("bNol");
            pausesAfterClick = 0;
        } else {
            ++pausesAfterClick;
        }
        EXPECT_TRUE(prompts.questions.isEmpty()) << "asked inside the tick";
    };
    sm.tick();
    pause.during = nullptr;
    ASSERT_GE(pausesAfterClick, 0) << "the tick had no pause to click in";
    EXPECT_GT(pausesAfterClick, 0) << "the tick went on after the click";
    EXPECT_TRUE(prompts.questions.isEmpty());
    VEL_TRY_COMPARE(prompts.questions.size(), 1, 1000);
    EXPECT_TRUE(prompts.questions[0].contains("Будет записан текущий код АЦП: 8012"))
        << prompts.questions[0].toStdString();
    EXPECT_TRUE(sm.zeroKeyPosted());
    sm.tick();
    EXPECT_EQ(keyWrites(), QStringList{"1"});
}

// An unsteady code is written only after a second, explicit choice that names it unsteady;
// declining either question sends nothing. The same holds for the recalculation.
TEST_F(GuidedTest, AnUnsteadyCodeNeedsAnExplicitSecondChoice) {
    device.setCalibration(0, 0, 8000, 20000);
    device.setCode(0, 8000);
    sm.enter();
    window.show();
    sm.tick();
    for (const std::uint16_t code : {std::uint16_t{8000}, std::uint16_t{8100}}) {
        device.setCode(0, code);
        sm.tick();
    }
    ASSERT_EQ(sm.session().spread(), 100);  // above the default threshold of 20
    struct Case {
        const char* name;
        std::deque<bool> answers;
        int questions;
        bool posted;
    };
    const Case cases[] = {
        {"unsteady declined", {false}, 1, false},
        {"unsteady accepted, write declined", {true, false}, 2, false},
        {"both accepted", {true, true}, 2, true},
    };
    find<QLineEdit>("eFakt")->setText("8");
    for (const char* button : {"bNol", "bPeres4et"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(button) + ": " + c.name);
            prompts.questions.clear();
            prompts.answers = c.answers;
            find<QToolButton>(button)->setEnabled(true);
            release(button);
            ASSERT_EQ(prompts.questions.size(), c.questions);
            EXPECT_TRUE(
                prompts.questions[0].contains("Код АЦП датчика Д1 не стабилен (разброс "
                                              "за 5 с: 100 ед. при пороге 20)"))
                << prompts.questions[0].toStdString();
            EXPECT_EQ(button == QLatin1String("bNol") ? sm.zeroKeyPosted() : sm.recalcPosted(),
                      c.posted);
            sm.clearKeys();
        }
    }
}

// A write that would leave the 0 % code at or above the 100 % code says so in its question.
TEST_F(GuidedTest, AWriteThatInvertsTheCalibrationIsWarnedAboutBeforehand) {
    device.setCalibration(0, 0, 8000, 20000);
    device.setCode(0, 21000);
    sm.enter();
    window.show();
    sm.tick();
    sm.tick();
    prompts.answerYes = false;
    release("bNol");
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_TRUE(
        prompts.questions[0].contains("Внимание: После записи нормировка 0% датчика Д1 "
                                      "(21000) не меньше нормировки 100% (20000), "
                                      "дельта -1000"))
        << prompts.questions[0].toStdString();
    prompts.questions.clear();
    device.setCode(0, 9000);
    sm.tick();
    release("bNol");
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_FALSE(prompts.questions[0].contains("Внимание:")) << prompts.questions[0].toStdString();
}

TEST(ParseTonnes, DecimalLoadsWithEitherSeparator) {
    using S = ParsedLoad::State;
    struct Case {
        const char* text;
        S state;
        double value;
    };
    const Case cases[] = {
        {"7,5", S::Ok, 7.5},
        {"7.5", S::Ok, 7.5},
        {" 10 ", S::Ok, 10},
        {"0,125", S::Ok, 0.125},
        {"7,1234", S::TooPrecise, 7.1234},
        {"", S::Empty, 0},
        {"abc", S::Invalid, 0},
        {"7,5т", S::Invalid, 0},
        {"1,2,3", S::Invalid, 0},
        {"0", S::Ok, 0},
    };
    for (const Case& c : cases) {
        const ParsedLoad p = parseTonnes(QString::fromUtf8(c.text));
        EXPECT_EQ(p.state, c.state) << c.text;
        EXPECT_DOUBLE_EQ(p.value, c.value) << c.text;
    }
    // Whole loads give the device's single-precision result as before; decimal ones scale alike.
    EXPECT_EQ(recalculatedFullCode(1000, 749, 1000, 20286), 26749);
    EXPECT_EQ(recalculatedFullCode(10, 7.5, 1000, 9000), 11666);
    EXPECT_EQ(recalculatedFullCode(2.5, 2, 0, 1000), 1250);
}

TEST_F(GuidedTest, ADecimalLoadIsAcceptedAndAnOverPreciseOneIsExplained) {
    sm.enter();
    window.show();
    sm.tick();
    find<QLineEdit>("eFakt")->setText("7,5");
    EXPECT_TRUE(find<QToolButton>("bPeres4et")->isEnabled());
    release("bPeres4et");
    EXPECT_TRUE(sm.recalcPosted());
    EXPECT_TRUE(prompts.informations.isEmpty());
    find<QLineEdit>("eFakt")->setText("7,12345");
    find<QToolButton>("bPeres4et")->setEnabled(true);
    release("bPeres4et");
    EXPECT_EQ(prompts.informations.value(0), NormalizationWindow::kFaktTooPrecise);
}

// A saved calibration record is history too: the device's passport, the file and its text.
TEST_F(GuidedTest, ASavedRecordGoesToTheHistory) {
    QTemporaryDir dir;
    const config::FieldSpec* serial = config::findField("passport.deviceSerial");
    config::encodeText("70815", std::span(record.passport).subspan(serial->offset, serial->size));
    test::RecordingHistory history;
    host.historySink = &history;
    host.technician = "Петров П.П.";
    prompts.fileToSave = dir.filePath("Протокол.pdf");
    window.show();
    find<QPushButton>("bProtocol")->click();
    ASSERT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
    ASSERT_TRUE(QFile::exists(dir.filePath("Протокол.pdf")));
    ASSERT_EQ(history.events.size(), 1u);
    const HistoryEvent& e = history.events[0];
    EXPECT_EQ(e.kind, "record");
    EXPECT_EQ(e.serial, "70815");
    EXPECT_EQ(e.details["record"].toString(), dir.filePath("Протокол.pdf"));
    EXPECT_TRUE(e.details["content"].toString().contains("Петров П.П."));
}

TEST_F(GuidedTest, StabilityAndStepsFollowTheSelectedSensor) {
    device.setCode(0, 8000);
    sm.enter();
    window.show();
    sm.tick();
    auto* steps = find<QLabel>("lSteps");
    EXPECT_EQ(find<QLabel>("lSelection")->text(), "Датчик Д1, режим №1");
    EXPECT_TRUE(steps->text().contains("▶ 1. Разгрузить")) << steps->text().toStdString();
    for (const std::uint16_t code :
         {std::uint16_t{8000}, std::uint16_t{8010}, std::uint16_t{8030}}) {
        device.setCode(0, code);
        sm.tick();
    }
    EXPECT_EQ(sm.session().spread(), 30);
    EXPECT_TRUE(find<QLabel>("lStability")->text().contains("нестабильно"));
    find<QSpinBox>("sbThreshold")->setValue(30);
    EXPECT_TRUE(find<QLabel>("lStability")->text().contains("стабильно, можно записывать"));

    test::RecordingHistory history;
    host.historySink = &history;
    release("bNol");  // accepted
    sm.tick();        // the key
    EXPECT_TRUE(history.events.empty()) << "nothing is history before the device confirms it";
    device.setCalibration(0, 0, 8030, 20000);
    sm.tick();  // the reload reports what the device holds now
    EXPECT_EQ(find<QLabel>("lResult")->text(), "Записано: Д1 0% = 8030");
    // The confirmed key goes to the history with every code the device now holds.
    ASSERT_EQ(history.events.size(), 1u);
    const HistoryEvent& key = history.events[0];
    EXPECT_EQ(key.kind, "normalization");
    EXPECT_EQ(key.details["point"].toString(), "zero");
    EXPECT_EQ(key.details["sensor"].toInt(), 1);
    EXPECT_EQ(key.details["confirmedCode"].toInt(), 8030);  // the live code in the question
    EXPECT_EQ(key.details["storedCode"].toInt(), 8030);
    EXPECT_TRUE(key.details["warnings"].toArray().isEmpty());
    EXPECT_EQ(key.details["codes"].toArray()[0].toObject()["full"].toInt(), 20000);
    EXPECT_EQ(key.details["text"].toString(), "Записано: Д1 0% = 8030");
    EXPECT_EQ(key.image.size(), 2048);
    EXPECT_TRUE(steps->text().contains("▶ 2. Поднять контрольный груз"))
        << steps->text().toStdString();
    EXPECT_EQ(sm.session().sensors()[0].zeroSpread, 30);
}

TEST(CalibrationRecordFile, TextAndPdfCarryTheSameValues) {
    CalibrationRecord r;
    r.when = QDateTime(QDate(2026, 12, 12), QTime(14, 5));
    r.technician = "Петров П.П.";
    r.toolVersion = "1.2";
    r.deviceType = "ВЕЛ-1";
    r.deviceSerial = "70815";
    r.firmware = "v3.07";
    r.craneType = "КС-45717";
    r.craneSerial = "1234";
    r.passport = {{"Тип РП", "ВЕЛ-1"}, {"Год выпуска прибора", "2019"}};
    r.mode = 0;
    r.stabilityThreshold = 20;
    r.sensors[0] = {0, true, 8000, 20000, 8012, 23000, 10.0, 7.5, 4, 12, 8010, 23000};
    r.sensors[1] = {
        1,           false, 0, 0, 0, 0, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt};
    // A sensor whose stored 0 % moved past its 100 %: the record says so instead of stating it.
    r.sensors[2] = {2,    true,         8000, 20000,        21743, 20000,
                    10.0, std::nullopt, 900,  std::nullopt, 18705, std::nullopt};
    const QStringList lines = calibrationRecordText(r).split("\r\n");
    const QStringList expected = {
        "Дата и время: 12.12.2026 14:05",
        "Специалист: Петров П.П.",
        "Программа: vel-service 1.2",
        "Прибор: ВЕЛ-1, зав. № 70815, прошивка v3.07",
        "Кран: КС-45717, зав. № 1234",
        "Режим №1",
        "Датчик Д1",
        "  0%: было 8000, подтверждено 8010, записано 8012, разброс при записи 4",
        "  100%: было 20000, подтверждено 23000, записано 23000, разброс при записи 12",
        "  Дельта: было 12000, стало 14988",
        "  Нагрузка: номинальная 10 т, фактическая 7,5 т",
        "  0%: было 8000, подтверждено 18705, записано 21743, разброс при записи 900",
        "  Год выпуска прибора: 2019",
        "Подпись специалиста: ____________________ / Петров П.П. /",
    };
    for (const QString& line : expected) {
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    }
    EXPECT_FALSE(lines.contains("Датчик Д2")) << "an absent sensor is not in the record";
    const QStringList warnings = lines.filter("Внимание:");
    ASSERT_EQ(warnings.size(), 2) << calibrationRecordText(r).toStdString();
    EXPECT_TRUE(warnings[0].contains("записал Д3 0% = 21743, а подтверждён был код 18705"));
    EXPECT_TRUE(warnings[1].contains("дельта -1743"));

    QTemporaryDir dir;
    const QString pdf = dir.filePath("Протокол.pdf");
    const Done written = writeCalibrationRecord(r, pdf);
    ASSERT_TRUE(written.ok()) << written.reason().toStdString();
    QFile text(dir.filePath("Протокол.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(text.readAll()), calibrationRecordText(r)) << "UTF-8";
    QFile pdfFile(pdf);
    ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdfFile.read(5) == "%PDF-");
    // poppler-utils is installed by scripts/setup: the document is read back as text.
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    ASSERT_FALSE(pdftotext.isEmpty());
    QProcess p;
    p.start(pdftotext, {"-layout", pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    for (const char* value :
         {"70815", "v3.07", "vel-service 1.2", "8010", "8012", "23000", "14988", "Петров П.П.",
          "7,5 т", "Подтверждено специалистом", "Записано в прибор", "Год выпуска прибора",
          "Представитель владельца крана", "18705", "21743", "-1743"}) {
        EXPECT_TRUE(out.contains(QString::fromUtf8(value))) << value << "\n" << out.toStdString();
    }

    // A place that cannot be written: a message, and nothing half-written left behind.
    const QString blocked = dir.filePath("no-such-folder/Протокол.pdf");
    const Done refused = writeCalibrationRecord(r, blocked);
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(refused.reason().isEmpty());
    EXPECT_FALSE(QFile::exists(blocked));
}

// A record is two files: a save that cannot write one of them leaves the earlier pair as it
// was (never a new text beside an old PDF, never the PDF deleted) and names the file and cause.
TEST(CalibrationRecordFile, AFailedSaveLeavesTheEarlierPairAsItWas) {
    struct Case {
        const char* name;
        bool textIsFolder;
        rlim_t sizeLimit;  // 0: none
        const char* failedFile;
        const char* cause;
    };
    const Case cases[] = {
        {"the text's name is a folder", true, 0, "p.txt", "папка"},
        {"the disk fills while the PDF is written", false, 4000, "p.pdf", "Недостаточно места"},
    };
    CalibrationRecord r;
    r.when = QDateTime(QDate(2026, 12, 12), QTime(14, 5));
    r.technician = "Петров П.П.";
    r.sensors[0] = {0, true, 8000, 20000, 8012, 23000, 10.0, 7.5, 4, 12, 8012, 23000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString pdf = dir.filePath("p.pdf");
        const QString txt = dir.filePath("p.txt");
        const QByteArray oldPdf = "%PDF- the earlier record";
        {
            QFile f(pdf);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(oldPdf);
        }
        if (c.textIsFolder) {
            ASSERT_TRUE(QDir(dir.path()).mkdir("p.txt"));
        } else {
            QFile f(txt);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("the earlier text");
        }
        Done written;
        {
            std::optional<monitoring::support::FileSizeLimit> limit;
            if (c.sizeLimit) limit.emplace(c.sizeLimit);
            written = writeCalibrationRecord(r, pdf);
        }
        ASSERT_FALSE(written.ok());
        EXPECT_TRUE(written.reason().contains(dir.filePath(c.failedFile)))
            << written.reason().toStdString();
        EXPECT_TRUE(written.reason().contains(c.cause)) << written.reason().toStdString();
        QFile pdfFile(pdf);
        ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly)) << "the earlier PDF is kept";
        EXPECT_EQ(pdfFile.readAll(), oldPdf);
        if (!c.textIsFolder) {
            QFile textFile(txt);
            ASSERT_TRUE(textFile.open(QIODevice::ReadOnly));
            EXPECT_EQ(textFile.readAll(), QByteArray("the earlier text"));
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(),
                  c.textIsFolder ? 1 : 2)
            << "no temporary file is left";
    }
}

// Against the simulated device: a key written with confirmation, its result read back, and undo
// restoring the block read at entry byte for byte.
TEST(GuidedEndToEnd, UndoRestoresTheEntryBlockByteForByte) {
    test::SimulatedServiceRig rig({5123, 6000, 7000, 8000});
    auto& [device, tcp, pause, exchanges, status, record, host, prompts, sm, window] = rig;
    const auto entryBlock = rig.calibrationBlock();

    sm.enter();
    window.show();
    sm.tick();  // reads the block: the one undo returns to
    auto* nol = window.findChild<QToolButton*>("bNol");
    QTest::mousePress(nol, Qt::LeftButton);
    QTest::mouseRelease(nol, Qt::LeftButton);
    sm.tick();  // the key and its 2 s
    sm.tick();  // the reload
    EXPECT_EQ(window.findChild<QLabel*>("lResult")->text(), "Записано: Д1 0% = 5123");
    EXPECT_NE(rig.calibrationBlock(), entryBlock);

    auto* restore = window.findChild<QPushButton*>("bRestore");
    ASSERT_TRUE(restore->isEnabled());
    restore->click();
    ASSERT_TRUE(prompts.questions.last().contains("Д1: 0% 5123 → 8000"))
        << prompts.questions.last().toStdString();
    sm.tick();  // the write
    sm.tick();  // the reload
    EXPECT_EQ(rig.calibrationBlock(), entryBlock);
    EXPECT_EQ(window.findChild<QLabel*>("lResult")->text(),
              "Исходные нормировки возвращены в прибор");
    window.close();
}

// The simulated device latches its own live code when the key arrives. The code moves while the
// question is open: the stored code differs from the one confirmed, above the 100 % code, and
// the window warns naming both and offers to put the entry codes back.
TEST(GuidedEndToEnd, ACodeThatMovesDuringTheQuestionIsWarnedAboutAndCanBeUndone) {
    test::SimulatedServiceRig rig({18705, 6000, 7000, 8000});
    auto& [device, tcp, pause, exchanges, status, record, host, prompts, sm, window] = rig;
    const auto entryBlock = rig.calibrationBlock();
    sm.enter();
    window.show();
    sm.tick();  // reads the entry block
    sm.tick();  // a status with the live code
    const std::uint16_t full = calibrationCode(sm.record().calibration, 0, 0, true);
    ASSERT_GT(full, 18705) << "the fixture's 100 % code lies above the shown code";
    const auto moved = static_cast<std::uint16_t>(full + 1000);
    prompts.onQuestion = [&rig, moved] { rig.freeze({moved, 6000, 7000, 8000}); };
    auto* nol = window.findChild<QToolButton*>("bNol");
    QTest::mousePress(nol, Qt::LeftButton);
    QTest::mouseRelease(nol, Qt::LeftButton);
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_TRUE(prompts.questions[0].contains("Будет записан текущий код АЦП: 18705"));
    prompts.onQuestion = nullptr;
    prompts.answerYes = true;  // "put the entry codes back"
    sm.tick();                 // the key: the device stores its code of now
    sm.tick();                 // the reload; the warning is asked once the tick is over
    VEL_TRY_COMPARE(prompts.questions.size(), 2, 1000);
    const QString warning = prompts.questions[1];
    EXPECT_TRUE(warning.contains(QStringLiteral("прибор записал Д1 0% = %1, а подтверждён был код "
                                                "18705")
                                     .arg(moved)))
        << warning.toStdString();
    EXPECT_TRUE(warning.contains(QStringLiteral("не меньше нормировки 100% (%1)").arg(full)))
        << warning.toStdString();
    EXPECT_TRUE(warning.contains("«Вернуть исходные»")) << warning.toStdString();
    // The next tick carries the restore out, the one after reads it back.
    sm.tick();
    EXPECT_EQ(rig.calibrationBlock(), entryBlock);
    sm.tick();
    EXPECT_EQ(window.findChild<QLabel*>("lResult")->text(),
              "Исходные нормировки возвращены в прибор");
    window.close();
}

// The record names who signs it: asked for when the settings hold no name, nothing saved when
// the question is cancelled; the nominal load the window shows is in it.
TEST_F(GuidedTest, TheRecordAsksForTheTechnicianAndCarriesTheNominalLoad) {
    QTemporaryDir dir;
    host.folder = dir.path() + "/";
    ASSERT_TRUE(QDir(dir.path()).mkdir("data"));
    device.setCalibration(0, 0, 8000, 20000);
    device.setCode(0, 8005);
    sm.enter();
    window.show();
    sm.tick();
    sm.tick();
    release("bNol");
    sm.tick();
    device.setCalibration(0, 0, 8005, 20000);  // what the device latched
    sm.tick();                                 // the read-back
    record.passport[32] = '7';                 // a serial, so no passport read is needed
    prompts.textAnswer = std::nullopt;
    find<QPushButton>("bProtocol")->click();
    ASSERT_EQ(prompts.textsAsked.size(), 1);
    EXPECT_TRUE(QDir(host.dataFolder()).entryList(QDir::Files).isEmpty()) << "cancelled";

    prompts.textAnswer = QStringLiteral(" Иванов И.И. ");
    find<QPushButton>("bProtocol")->click();
    const QStringList files = QDir(host.dataFolder()).entryList({"*.txt"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile text(QDir(host.dataFolder()).filePath(files[0]));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(text.readAll());
    EXPECT_TRUE(content.contains("Специалист: Иванов И.И.\r\n")) << content.toStdString();
    EXPECT_TRUE(content.contains("Нагрузка: номинальная 10 т")) << content.toStdString();
    EXPECT_TRUE(content.contains("0%: было 8000, подтверждено 8005, записано 8005"))
        << content.toStdString();
}

}  // namespace
}  // namespace vel::normalization
