/*
 * Exercises the parameter editor window through its child widgets, found by object name, with the
 * fixture's fake device, host and prompts in place of the link and the dialogs. Each test sets the
 * fake device's blocks before show(), because showing the window is what loads them. It then
 * drives clicks, menu commands and pause callbacks and checks controls, prompts, written files and
 * the frames on the transport. pause.during runs inside each pause of a write, which lets a test
 * act while a write is in progress.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "config/editor_texts.h"
#include "device/field_codecs.h"
#include "tests/config/editor_fixture.h"
#include "tests/config/file_helpers.h"
#include "tests/device/extended_table.h"

namespace vel::config {
namespace {

using test::EditorFixture;

// Inheriting the fixture gives each test a fresh window, device and temporary folder.
struct EditorWindowTest : ::testing::Test, EditorFixture {
    QLineEdit* edit(const char* name) { return find<QLineEdit>(name); }
    QSpinBox* spin(const char* name) { return find<QSpinBox>(name); }
    QTreeWidget* list() { return find<QTreeWidget>("lvCalibr"); }
    QPushButton* button(const char* name) { return find<QPushButton>(name); }

    // Valid device and crane years, which the input checks require before a save or a write goes
    // through.
    void typeYears() {
        edit("eRegYear")->setText("2022");
        edit("eYear")->setText("2019");
    }
    void clickWrite() { QTest::mouseClick(button("sBitBtn3"), Qt::LeftButton); }
    void doubleClickRow() {
        // Item rectangles and clicks need the window laid out and on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTreeWidgetItem* row = list()->topLevelItem(0);
        list()->setCurrentItem(row);
        const QPoint at = list()->visualItemRect(row).center();
        // A user's double-click starts with a press that the view remembers.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, at);
    }
    // Matches by text prefix over every action of the window; when none matches it records a test
    // failure and returns nullptr.
    QAction* menuAction(const QString& textPrefix) {
        for (QAction* a : window->findChildren<QAction*>()) {
            if (a->text().startsWith(textPrefix)) return a;
        }
        ADD_FAILURE() << "no menu command " << textPrefix.toStdString();
        return nullptr;
    }
};

// Checked before show(), so no load has run: these are the controls' design state.
TEST_F(EditorWindowTest, ControlsCarryTheirNamesKindsLimitsAndDesignValues) {
    struct SpinCase {
        const char* name;
        int min, max, value;
    } spins[] = {
        {"PrevStop", 0, 125, 90},     {"Stop", 0, 125, 110},       {"StopMax", 0, 125, 120},
        {"LowSpeed", -125, 125, 90},  {"UpEnable", 0, 125, 90},    {"PsSound", 0, 125, 100},
        {"Unload", -125, 125, -4},    {"NullUp", -125, 125, 5},    {"NullDown", -125, 125, -5},
        {"FiltrK", 1, 32, 8},         {"Q0", INT_MIN, INT_MAX, 0}, {"Q100", INT_MIN, INT_MAX, 0},
        {"sSpinEdit3", 0, 10000, 50},
    };
    for (const SpinCase& c : spins) {
        QSpinBox* s = spin(c.name);
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(s->minimum(), c.min) << c.name;
        EXPECT_EQ(s->maximum(), c.max) << c.name;
        EXPECT_EQ(s->value(), c.value) << c.name;
    }
    struct EditCase {
        const char* name;
        int maxLength;
    } edits[] = {{"eMarka", 32},   {"eNumber", 16},       {"eYear", 4},    {"eProd", 64},
                 {"eOwner", 64},   {"eRegType", 32},      {"eRegNum", 16}, {"eRegYear", 4},
                 {"eRegProd", 64}, {"eRegSetupName", 64}, {"PassWord", 4}};
    for (const EditCase& c : edits) {
        ASSERT_TRUE(edit(c.name)) << c.name;
        EXPECT_EQ(edit(c.name)->maxLength(), c.maxLength) << c.name;
    }
    EXPECT_TRUE(edit("EVersion")->isReadOnly());
    EXPECT_EQ(edit("PassWord")->text(), "5906");
    EXPECT_EQ(edit("PassWord")->echoMode(), QLineEdit::Password);
    // The double spin box shows a comma as its decimal separator.
    EXPECT_EQ(find<QDoubleSpinBox>("eGruz1")->text(), "0,0");
    // -1 means none of the four entries is chosen.
    EXPECT_EQ(find<QComboBox>("TipACP")->currentIndex(), -1);
    EXPECT_EQ(find<QComboBox>("TipACP")->count(), 4);
    EXPECT_EQ(button("sBitBtn3")->text(), "Записать данные в прибор");
    EXPECT_EQ(button("sBitBtn24")->text(), "Применить");
    EXPECT_EQ(button("sBitBtn25")->text(), "Отмена");
    EXPECT_EQ(find<QLabel>("sLabel10")->text(), "Датчик");
    EXPECT_EQ(window->objectName(), "TForm10");
    // The title before any load; later tests see a different caption once a load has run.
    EXPECT_EQ(window->windowTitle(), "Изменение папаметров");
    EXPECT_EQ(list()->columnCount(), 5);
    EXPECT_EQ(list()->headerItem()->text(2), "АЦП - \"0%\"");
    EXPECT_EQ(list()->columnWidth(0), 75);
    // The calibration list fills only from a load.
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    EXPECT_TRUE(window->findChild<QScrollArea*>());
}

TEST_F(EditorWindowTest, HiddenControlsStayHiddenAndVisibleOnesShow) {
    // The load fails, but the window still shows, so visibility can be checked without device
    // data.
    device.answering = false;
    window->show();
    for (const char* name : {"chbFuncAutoCor", "chbShtok", "BipPower", "chbFuncIndFix",
                             "chbIndRegim", "chbDat1", "chbDat4", "TipACP", "PassWord", "rgPTKInit",
                             "eSrok", "eGroup", "eEnter", "sSpinEdit3", "sPanel53"}) {
        auto* w = find<QWidget>(name);
        ASSERT_TRUE(w) << name;
        EXPECT_FALSE(w->isVisible()) << name;
    }
    for (const char* name : {"eMarka", "eRegYear", "EVersion", "eOTK_Setup", "lvCalibr", "eGruz1",
                             "PrevStop", "NullDown", "chbFuncPrevStop", "FiltrK", "sBitBtn3"}) {
        EXPECT_TRUE(find<QWidget>(name)->isVisible()) << name;
    }
}

TEST_F(EditorWindowTest, FileMenuHasItsThreeCommandsAndASeparator) {
    const QList<QAction*> menus = window->menuBar()->actions();
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0]->text(), "Ф&айл");
    QStringList items;
    // Separators are collected as "-" so the full item order is compared.
    for (QAction* a : menus[0]->menu()->actions()) items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, (QStringList{"Сохранить структуры данных в файл",
                                  "Загрузить структуры данных из файла", "Сравнить с файлом…",
                                  "Перечитать из прибора", "-", "Выход"}));
    const auto shortcut = [&](const char* name) {
        return window->findChild<QAction*>(name)->shortcut().toString();
    };
    EXPECT_EQ(shortcut("actSaveFile"), "Ctrl+S");
    EXPECT_EQ(shortcut("actLoadFile"), "Ctrl+O");
    EXPECT_EQ(shortcut("actReload"), "F5");
}

TEST_F(EditorWindowTest, EditsAreNotLostWithoutAQuestion) {
    window->show();
    auto* type = window->findChild<QLineEdit*>("eMarka");
    type->setText(type->text() + "X");
    // Answering No to the discard question keeps the window open with the edit.
    prompts.answerYes = false;
    window->close();
    EXPECT_TRUE(window->isVisible()) << "closed over unsaved edits";
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_TRUE(prompts.questions[0].contains("Отказаться от них?"));
    window->findChild<QAction*>("actReload")->trigger();  // F5 asks the same
    EXPECT_EQ(prompts.questions.size(), 2);
    EXPECT_EQ(type->text().right(1), "X");
    prompts.answerYes = true;
    // Answered Yes, the reload reads the device again and replaces the edit.
    window->findChild<QAction*>("actReload")->trigger();
    EXPECT_NE(type->text().right(1), "X") << "the reload did not read the device again";
    type->setText(type->text() + "Y");
    host.connected = false;  // a disconnect closes the editor without asking
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(prompts.questions.size(), 3);
}

TEST_F(EditorWindowTest, OpeningShowsTheDeviceRecord) {
    auto& d = device.blocks;
    // Device values at passport, settings and calibration offsets; some lie outside what the
    // controls show, such as 127 for a control limited to 125.
    encodeText("КС-45717", std::span(d.passport).subspan(172, 32));
    encodeText("70815", std::span(d.passport).subspan(32, 16));
    putU16(d.passport, 220, 2019);
    putI32(d.passport, 340, 44562);
    encodeText("1.2", std::span(d.passport).subspan(344, 8));
    encodeText("0005", std::span(d.passport).subspan(352, 4));
    putFloat(d.settings, 0, 12.5f);
    d.settings[4] = 127;
    d.settings[8] = 0x80;
    d.settings[14] = 0x01;
    d.settings[15] = 1;
    d.settings[16] = 0x05;
    d.settings[19] = 2;
    putU16(d.calibration, 0, 1200);
    putU16(d.calibration, 8, 3400);

    window->show();
    EXPECT_EQ(window->windowTitle(), "Изменение параметров");
    EXPECT_EQ(edit("eMarka")->text(), "КС-45717");
    EXPECT_EQ(edit("eRegNum")->text(), "70815");
    EXPECT_EQ(edit("eYear")->text(), "2019");
    // Passport offset 48 was left zero, so the device year shows 0.
    EXPECT_EQ(edit("eRegYear")->text(), "0");
    EXPECT_EQ(edit("eOTK_Setup")->text(), "01.01.2022");
    EXPECT_EQ(edit("eRegSetup")->text(), "..");  // the mask with no date in it
    EXPECT_EQ(edit("EVersion")->text(), "1.2 (0005)");
    EXPECT_EQ(find<QDoubleSpinBox>("eGruz1")->text(), "12,5");
    // 127 from settings byte 4 is shown at the spin's maximum of 125.
    EXPECT_EQ(spin("PrevStop")->value(), 125);
    EXPECT_EQ(spin("Unload")->value(), -125);
    EXPECT_TRUE(find<QCheckBox>("chbFuncPrevStop")->isChecked());
    EXPECT_TRUE(find<QGroupBox>("rgPTKInit")->findChildren<QRadioButton*>().at(1)->isChecked());
    EXPECT_TRUE(find<QCheckBox>("chbDat1")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("chbDat2")->isChecked());
    EXPECT_TRUE(find<QCheckBox>("chbDat3")->isChecked());
    EXPECT_EQ(find<QComboBox>("TipACP")->currentIndex(), 2);
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    QStringList cells;
    for (int c = 0; c < 5; ++c) cells << list()->topLevelItem(0)->text(c);
    // The last column is the 100% code minus the 0% code: 3400 − 1200 = 2200.
    EXPECT_EQ(cells, (QStringList{"Режим №1", "Датчик №1", "1200", "3400", "2200"}));
}

TEST_F(EditorWindowTest, EditPanelAppliesOnlyTheCodesAndTheWriteSendsThem) {
    // Codes at calibration offsets 0 and 8 give one row; the years let the write pass its checks.
    putU16(device.blocks.calibration, 0, 1200);
    putU16(device.blocks.calibration, 8, 3400);
    putU16(device.blocks.passport, 48, 2022);
    putU16(device.blocks.passport, 220, 2019);
    window->show();
    // Double-clicking the row opens the edit panel on that row's codes.
    doubleClickRow();
    ASSERT_TRUE(find<QWidget>("sPanel53")->isVisible());
    EXPECT_EQ(find<QLabel>("sLabel10")->text(), "Режим №1   Датчик №1");
    EXPECT_EQ(spin("Q0")->value(), 1200);
    EXPECT_EQ(spin("Q100")->value(), 3400);
    spin("Q100")->setValue(3500);
    QTest::mouseClick(button("sBitBtn24"), Qt::LeftButton);
    EXPECT_FALSE(find<QWidget>("sPanel53")->isVisible());
    EXPECT_EQ(list()->topLevelItem(0)->text(3), "3500");
    // Apply puts only the code cells into the row: the difference column keeps 2200 from the load
    // instead of 3500 − 1200.
    EXPECT_EQ(list()->topLevelItem(0)->text(4), "2200");
    EXPECT_EQ(getU16(record.calibration, 8), 3400);  // not in the record until collected

    clickWrite();
    // The write collects the row into the record, so the device gets 3500.
    EXPECT_EQ(getU16(device.blocks.calibration, 8), 3500);
    // Collection also sets calibration byte 40 to 1.
    EXPECT_EQ(device.blocks.calibration[40], 1);
}

TEST_F(EditorWindowTest, CancelAndCloseResetTheEditPanelButKeepTheRow) {
    putU16(device.blocks.calibration, 0, 1200);
    putU16(device.blocks.calibration, 8, 3400);
    window->show();
    doubleClickRow();
    ASSERT_TRUE(find<QWidget>("sPanel53")->isVisible());
    // Cancel hides the panel and zeroes its spins, while the row keeps 1200.
    spin("Q0")->setValue(999);
    QTest::mouseClick(button("sBitBtn25"), Qt::LeftButton);
    EXPECT_FALSE(find<QWidget>("sPanel53")->isVisible());
    EXPECT_EQ(spin("Q0")->value(), 0);
    EXPECT_EQ(spin("Q100")->value(), 0);
    EXPECT_EQ(list()->topLevelItem(0)->text(2), "1200");
    doubleClickRow();
    // Reopening the panel fills it from the row again.
    EXPECT_EQ(spin("Q0")->value(), 1200);

    QSignalSpy closed(window.get(), &ParameterEditorWindow::closed);
    spin("Q100")->setValue(5);
    // Closing the window emits closed once and resets the panel the way Cancel does.
    window->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(spin("Q0")->value(), 0);
    EXPECT_EQ(spin("Q100")->value(), 0);
    window->show();
    // After reopening, the panel stays hidden until a row is double-clicked.
    EXPECT_FALSE(find<QWidget>("sPanel53")->isVisible());
}

TEST_F(EditorWindowTest, SilentDeviceOnFirstOpeningDisablesTheWriteUntilAFileIsOpened) {
    device.answering = false;
    window->show();
    EXPECT_EQ(window->windowTitle(), QString(text::kCaptionLinkFailed));
    EXPECT_EQ(prompts.beeps, 1);
    // Forget the failed load's request so the sends below are counted alone.
    transport.writes.clear();
    // Nothing from any device: empty passport, design values, every block marked as not loaded.
    EXPECT_EQ(edit("eRegNum")->text(), "");
    EXPECT_EQ(spin("Stop")->value(), 110);
    EXPECT_EQ(spin("FiltrK")->value(), 8);
    for (const char* box : {"gbCrane", "gbDevice", "gbCalibr", "gbSettings"}) {
        EXPECT_FALSE(find<QGroupBox>(box)->isEnabled()) << box;
    }
    EXPECT_FALSE(button("sBitBtn3")->isEnabled());

    // Even with the device answering again, nothing is sent, because no block was loaded.
    device.answering = true;
    typeYears();
    clickWrite();
    // Calling writeToDevice directly bypasses the disabled button and is refused as well.
    window->writeToDevice();
    EXPECT_TRUE(transport.writes.empty());
    EXPECT_TRUE(prompts.questions.isEmpty());

    // A save checks input even with nothing loaded: a blank device year refuses it.
    edit("eRegYear")->clear();
    menuAction("Сохранить")->trigger();
    EXPECT_EQ(prompts.errors, QStringList{text::kDeviceYearInvalid});

    // A file brings the blocks back: the write is possible again, after the question.
    QByteArray file(2048, '\0');
    // Two-byte values at passport offsets 48 and 220, the device and crane years.
    file[112 + 48] = char(0xE6);
    file[112 + 49] = 0x07;
    file[112 + 220] = char(0xE3);
    file[112 + 221] = 0x07;
    // Settings byte 5, the stop, set to 100.
    file[80 + 5] = 100;
    // What every collection sets anyway: sensor 1 on, settings valid, control bytes 1, 0, 1.
    file[80 + 16] = 0x01;
    file[80 + 14] = char(0x80);
    file[80 + 18] = 8;  // a filter coefficient within 1..32
    file[40] = 1;
    file[42] = 1;
    test::writeBytes(host.folder + "other.zra", file);
    prompts.fileToOpen = host.folder + "other.zra";
    menuAction("Загрузить")->trigger();
    EXPECT_TRUE(button("sBitBtn3")->isEnabled());
    EXPECT_TRUE(find<QGroupBox>("gbSettings")->isEnabled());
    EXPECT_EQ(spin("Stop")->value(), 100);
    host.confirm = true;
    clickWrite();
    ASSERT_EQ(prompts.questions.size(), 1);
    // The file already holds what collection sets, so a baseline taken from the file shows no
    // difference.
    EXPECT_TRUE(prompts.questions[0].endsWith("Нет изменений"))  // against the file alone
        << prompts.questions[0].toStdString();
    const auto frames = dataFrames();
    ASSERT_EQ(frames.size(), 3u);
    // Byte 5 of the settings data frame carries the file's stop value.
    EXPECT_EQ(frames[1][5], 100);
}

TEST_F(EditorWindowTest, OutOfRangeAdcTypeIsWrittenBackAsNoneChosen) {
    // ADC type byte 19 holds 7, outside the four choices; byte 17 holds a value that must pass
    // through unchanged.
    device.blocks.settings[19] = 7;
    device.blocks.settings[17] = 3;
    putU16(device.blocks.passport, 48, 2022);
    putU16(device.blocks.passport, 220, 2019);
    window->show();
    clickWrite();
    // With no valid choice shown, collection writes 0xFF.
    EXPECT_EQ(device.blocks.settings[19], 0xFF);
    EXPECT_EQ(device.blocks.settings[17], 3);
}

TEST_F(EditorWindowTest, YearLongerThanTheEditorTakesIsShownAndWrittenWhole) {
    // Years wider than the four-character limit of eRegYear and eYear; the device year goes into
    // the 16-bit field through the unsigned cast.
    putU16(device.blocks.passport, 48, static_cast<std::uint16_t>(-1234));
    putU16(device.blocks.passport, 220, 32767);
    window->show();
    EXPECT_EQ(edit("eRegYear")->text(), "-1234");
    EXPECT_EQ(edit("eYear")->text(), "32767");
    clickWrite();
    // Read back as signed 16-bit, the device year comes out as -1234 again.
    EXPECT_EQ(static_cast<std::int16_t>(getU16(device.blocks.passport, 48)), -1234);
    EXPECT_EQ(getU16(device.blocks.passport, 220), 32767);
}

TEST_F(EditorWindowTest, ConfirmationQuestionGuardsTheWrite) {
    putU16(device.blocks.passport, 48, 2022);
    putU16(device.blocks.passport, 220, 2019);
    // What every collection sets anyway: sensor 1 on, settings valid, control bytes 1, 0, 1.
    device.blocks.settings[16] = 0x01;
    device.blocks.settings[14] = 0x80;
    device.blocks.settings[18] = 8;  // a filter coefficient within 1..32
    device.blocks.calibration[40] = 1;
    device.blocks.calibration[42] = 1;
    window->show();
    transport.writes.clear();
    // With host.confirm set, a question is asked even when nothing changes.
    host.confirm = true;
    prompts.answerYes = false;
    clickWrite();
    EXPECT_EQ(prompts.questions,
              QStringList{"Внимание!|Подтвердждаете запись данных в прибор? \n\nНет изменений"});
    // Answered No, nothing reaches the transport.
    EXPECT_TRUE(transport.writes.empty());

    prompts.answerYes = true;
    clickWrite();
    // Answered Yes: one data frame per block.
    EXPECT_EQ(dataFrames().size(), 3u);

    // Without the flag, a write that changes nothing goes without a question...
    host.confirm = false;
    prompts.questions.clear();
    clickWrite();
    EXPECT_TRUE(prompts.questions.isEmpty());
    // The log was not cleared, so 6 is the earlier 3 plus this write's 3.
    EXPECT_EQ(dataFrames().size(), 6u);

    // ...and one that changes something still asks, listing the change.
    spin("Stop")->setValue(100);
    prompts.answerYes = false;
    clickWrite();
    // Declined: the question ends with the block and the field with old and new value, and nothing
    // more is sent.
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_TRUE(prompts.questions[0].endsWith(
        "Настройки (блок 2):\n  Запрет по значению Qср, %: «0» → «100»"))
        << prompts.questions[0].toStdString();
    EXPECT_EQ(dataFrames().size(), 6u);
}

TEST_F(EditorWindowTest, QuestionListsWhatTheWriteChangesEvenWhereNoFieldWasEdited) {
    putU16(device.blocks.passport, 48, 2022);
    putU16(device.blocks.passport, 220, 2019);
    device.blocks.settings[4] = 127;  // shown as 125, the editor's limit
    window->show();
    // Even with confirm off, a write that changes values asks first.
    host.confirm = false;
    prompts.answerYes = false;
    clickWrite();
    ASSERT_EQ(prompts.questions.size(), 1);
    const QString q = prompts.questions[0];
    // These lines come from collection alone: the clamp to 125, the valid flag, sensor 1 and
    // control byte 1.
    for (const char* line :
         {"  Предварительный останов, %: «127» → «125»",
          "  Признак действительных настроек: «нет» → «да»", "  Датчик нагрузки 1: «нет» → «да»",
          "  Контрольный байт 1: «0» → «1»"}) {
        EXPECT_TRUE(q.contains(QString::fromUtf8(line))) << line << " not in " << q.toStdString();
    }
    // Declined, so no data frames.
    EXPECT_EQ(dataFrames().size(), 0u);
}

TEST_F(EditorWindowTest, WriteButtonIsDisabledWhileAWriteRunsSoWritesNeverInterleave) {
    putU16(device.blocks.passport, 48, 2022);
    putU16(device.blocks.passport, 220, 2019);
    window->show();
    transport.writes.clear();
    int pausesSeen = 0;
    bool everEnabled = false;
    // Runs in each pause of the write: notes whether the button was ever enabled, then tries both
    // a click and a direct call.
    pause.during = [&](int) {
        ++pausesSeen;
        everEnabled |= button("sBitBtn3")->isEnabled();
        clickWrite();  // the user presses again during a pause
        window->writeToDevice();
    };
    clickWrite();
    EXPECT_GT(pausesSeen, 0);
    EXPECT_FALSE(everEnabled);
    // One write: three requests and three data frames, then the three read-back requests.
    ASSERT_EQ(transport.writes.size(), 9u);
    int blockWrites = 0;
    // A block write is either its data frame, over 10 bytes, or its request, whose second byte is
    // 0x02; the three read-back requests carry 0x01.
    for (const auto& w : transport.writes) blockWrites += (w.size() > 10 || w[1] == 0x02);
    EXPECT_EQ(blockWrites, 6);
    // Enabled again once the write ends.
    EXPECT_TRUE(button("sBitBtn3")->isEnabled());
}

TEST_F(EditorWindowTest, AWriteHoldsTheLinkUntilItEndsEvenWhenItsWindowCloses) {
    putU16(device.blocks.passport, 48, 2022);
    putU16(device.blocks.passport, 220, 2019);
    window->show();
    transport.writes.clear();
    QObject otherWindow;
    std::vector<const QObject*> holders;
    pause.during = [&](int) {
        // Closes the window in the first pause and records the link holder at each pause.
        if (window->isVisible()) window->close();
        holders.push_back(host.guard.holder());
        // What the main window's buttons ask: another device window may not start now.
        EXPECT_FALSE(host.guard.acquire(&otherWindow));
    };
    clickWrite();
    ASSERT_FALSE(holders.empty());
    // Every recorded holder is the editor window, even after it closed.
    EXPECT_EQ(std::count(holders.begin(), holders.end(), window.get()), long(holders.size()));
    // The guard is released when the write ends.
    EXPECT_FALSE(host.guard.held());
    EXPECT_EQ(dataFrames().size(), 3u);

    // Someone else owns the link: the write does not start.
    window->show();
    transport.writes.clear();
    pause.during = nullptr;
    // Another owner holds the guard, so the click is refused with the busy message.
    ASSERT_TRUE(host.guard.acquire(&otherWindow));
    clickWrite();
    EXPECT_TRUE(transport.writes.empty());
    EXPECT_EQ(prompts.errors.last(), QString(text::kLinkBusy));
    host.guard.release(&otherWindow);
}

TEST_F(EditorWindowTest, ReopeningDuringAWriteLoadsOnlyAfterIt) {
    putU16(device.blocks.passport, 48, 2022);
    putU16(device.blocks.passport, 220, 2019);
    window->show();
    // The log holds the transport's writes in order; clearing it drops the first load.
    log.events.clear();
    bool reopened = false;
    // Closes and reopens the window in the first pause only.
    pause.during = [&](int) {
        if (reopened) return;
        reopened = true;
        window->close();
        window->show();
    };
    clickWrite();
    std::vector<std::string> writes;
    for (const auto& e : log.events) {
        // For entries starting with "write 0B", characters 6 to 10 are the first two bytes, "0B
        // 02" for a block write request and "0B 01" for a read.
        if (e.rfind("write 0B", 0) == 0) writes.push_back(e.substr(6, 5));
    }
    // The write, its read-back, and only then the load of the reopening.
    EXPECT_EQ(writes, (std::vector<std::string>{"0B 02", "0B 02", "0B 02", "0B 01", "0B 01",
                                                "0B 01", "0B 01", "0B 01", "0B 01"}));
}

TEST_F(EditorWindowTest, SaveAndLoadGoThroughTheMenuAndTheDialogFilter) {
    // Serial 70815 names the saved file; stop 111 and calibration code 3400 are checked after the
    // file is loaded back.
    putU16(device.blocks.passport, 48, 2022);
    putU16(device.blocks.passport, 220, 2019);
    encodeText("70815", std::span(device.blocks.passport).subspan(32, 16));
    encodeText("1.2", std::span(device.blocks.passport).subspan(344, 8));
    device.blocks.settings[5] = 111;
    putU16(device.blocks.calibration, 8, 3400);
    window->show();
    menuAction("Сохранить")->trigger();
    ASSERT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("|").toStdString();
    // The name is made from the serial and the fixture clock, 14:05 on 21.03.2022.
    const QString first = host.folder + "Configfile_70815 14.05_21.03.2022.zra";
    const QByteArray saved = test::readBytes(first);
    ASSERT_EQ(saved.size(), 2048);
    EXPECT_EQ(saved.mid(112 + 344, 12), QByteArray(12, '\0'));  // firmware is not written

    // Change everything in the window, then load the file back.
    edit("eRegNum")->setText("1");
    spin("Stop")->setValue(1);
    // Clearing the list checks that the load rebuilds its rows.
    list()->clear();
    prompts.fileToOpen = first;
    menuAction("Загрузить")->trigger();
    // The open dialog offered only the zra filter.
    EXPECT_EQ(prompts.filters, QStringList{"ZAR Data (*.zra)"});
    EXPECT_EQ(edit("eRegNum")->text(), "70815");
    EXPECT_EQ(spin("Stop")->value(), 111);
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    EXPECT_EQ(list()->topLevelItem(0)->text(3), "3400");

    // Saving again without changes writes the same three blocks.
    window->setClock([] { return QDateTime(QDate(2022, 3, 21), QTime(15, 0)); });
    menuAction("Сохранить")->trigger();
    EXPECT_EQ(test::readBytes(host.folder + "Configfile_70815 15.00_21.03.2022.zra"), saved);
}

TEST_F(EditorWindowTest, CancelledOrFailedLoadChangesNoControlAndUnsafeSerialWritesNothing) {
    window->show();
    spin("Stop")->setValue(42);
    // With no file chosen, the load does nothing and reports nothing.
    prompts.fileToOpen.clear();
    menuAction("Загрузить")->trigger();
    EXPECT_EQ(spin("Stop")->value(), 42);
    EXPECT_TRUE(prompts.errors.isEmpty());

    // A missing file gives one error and leaves the controls as they were.
    prompts.fileToOpen = host.folder + "missing.zra";
    menuAction("Загрузить")->trigger();
    EXPECT_EQ(prompts.errors.size(), 1);
    EXPECT_EQ(spin("Stop")->value(), 42);

    typeYears();
    // A serial with path separators is refused as a file name: the error quotes it and the folder
    // stays empty.
    edit("eRegNum")->setText("../../etc");
    menuAction("Сохранить")->trigger();
    ASSERT_EQ(prompts.errors.size(), 2);
    EXPECT_TRUE(prompts.errors[1].contains("../../etc"));
    EXPECT_TRUE(QDir(host.folder).entryList(QDir::Files).isEmpty());
}

TEST_F(EditorWindowTest, ShortFileLoadsZerosAndTheNextSaveWritesThemAsZeros) {
    window->show();
    // 600 bytes, less than the 2048 of a full image; the rest is read as zeros.
    QByteArray bytes(600, '\x11');
    // Valid years so that the next save succeeds from what the file shows.
    bytes[112 + 48] = char(0xE6);
    bytes[112 + 49] = 0x07;
    bytes[112 + 220] = char(0xE3);
    bytes[112 + 221] = 0x07;
    // Passport serial "7" ended by a zero byte, which names the saved file Configfile_7.
    bytes[112 + 32] = '7';
    bytes[112 + 33] = 0;
    const QString path = host.folder + "short.zra";
    test::writeBytes(path, bytes);
    prompts.fileToOpen = path;
    menuAction("Загрузить")->trigger();
    ASSERT_TRUE(prompts.errors.isEmpty());
    EXPECT_EQ(edit("eRegYear")->text(), "2022");
    // The window keeps the whole image: byte 599 from the file, byte 600 zero-filled.
    EXPECT_EQ(window->fileImage().bytes[599], 0x11);
    EXPECT_EQ(window->fileImage().bytes[600], 0);
    menuAction("Сохранить")->trigger();
    const QByteArray saved = test::readBytes(host.folder + "Configfile_7 14.05_21.03.2022.zra");
    ASSERT_EQ(saved.size(), 2048);
    // Bytes 496 to 599 (496 + 104 = 600) are saved as the file had them, and bytes from 600 on are
    // saved as zeros.
    EXPECT_EQ(saved.mid(496, 104), QByteArray(104, '\x11'));
    EXPECT_EQ(saved.mid(600), QByteArray(2048 - 600, '\0'));
}

TEST_F(EditorWindowTest, FieldsThatDifferFromTheDeviceAreTintedUntilChangedBack) {
    putU16(device.blocks.passport, 48, 2022);
    putU16(device.blocks.passport, 220, 2019);
    putU16(device.blocks.calibration, 0, 1200);
    putU16(device.blocks.calibration, 8, 3400);
    // Stop is 110 on the device, so setting it back to 110 later matches it.
    device.blocks.settings[5] = 110;
    window->show();
    EXPECT_TRUE(window->changedKeys().isEmpty());
    spin("Stop")->setValue(105);
    edit("eMarka")->setText("КС-55713");
    // Only the two edited fields count as changed.
    EXPECT_EQ(window->changedKeys(), (QSet<QString>{"settings.stop", "passport.craneType"}));
    EXPECT_TRUE(spin("Stop")->property("changed").toBool());
    EXPECT_FALSE(spin("StopMax")->property("changed").toBool());
    // The tooltip gives the device's value.
    EXPECT_EQ(spin("Stop")->toolTip(), "Было: «110»");
    EXPECT_FALSE(spin("Stop")->styleSheet().isEmpty());

    doubleClickRow();
    spin("Q100")->setValue(3500);
    QTest::mouseClick(button("sBitBtn24"), Qt::LeftButton);
    // An applied calibration code is a change too, and only its cell in column 3 is tinted.
    EXPECT_TRUE(window->changedKeys().contains("calibration.mode1.sensor1.full"));
    EXPECT_NE(list()->topLevelItem(0)->background(3), QBrush());
    EXPECT_EQ(list()->topLevelItem(0)->background(2), QBrush());

    // Back at the device's value: the mark, the style and the key are all cleared.
    spin("Stop")->setValue(110);
    EXPECT_FALSE(spin("Stop")->property("changed").toBool());
    EXPECT_TRUE(spin("Stop")->styleSheet().isEmpty());
    EXPECT_FALSE(window->changedKeys().contains("settings.stop"));
}

TEST_F(EditorWindowTest, InvalidInputIsRefusedMarkedAndNamedBeforeAnythingIsSent) {
    putU16(device.blocks.passport, 48, 2022);
    putU16(device.blocks.passport, 220, 2019);
    // Each case is refused: dates that do not exist (31 February, 29 February 2023), a crane year
    // of 3000, a two-digit device year, and an owner with a character the field refuses.
    struct Case {
        const char* control;
        const char* typed;
        const char* key;
        const char* messagePart;
    } cases[] = {
        {"eRegSetup", "31.02.2022", "passport.installed", "Поле «Дата установки»: такой даты нет"},
        {"eOTK_Setup", "29.02.2023", "passport.inspected", "Дата проверки в ОТК"},
        {"eYear", "3000", "passport.craneYear", "Поле «Год выпуска крана»: год 3000"},
        {"eRegYear", "12", "passport.deviceYear", "Год выпуска прибора"},
        {"eOwner", "ООО Ω", "passport.craneOwner", "Поле «Владелец»: символы «Ω»"},
    };
    window->show();
    for (const Case& c : cases) {
        transport.writes.clear();
        prompts.errors.clear();
        // The value before typing is valid, so restoring it lets the write go through.
        const QString before = edit(c.control)->text();
        edit(c.control)->setText(QString::fromUtf8(c.typed));
        clickWrite();
        EXPECT_TRUE(transport.writes.empty()) << c.control;
        ASSERT_EQ(prompts.errors.size(), 1) << c.control;
        EXPECT_TRUE(prompts.errors[0].startsWith(text::kInputRefused)) << c.control;
        EXPECT_TRUE(prompts.errors[0].contains(QString::fromUtf8(c.messagePart)))
            << c.control << ": " << prompts.errors[0].toStdString();
        EXPECT_TRUE(window->invalidKeys().contains(c.key)) << c.control;
        EXPECT_TRUE(edit(c.control)->property("invalid").toBool()) << c.control;
        // Mended, the mark goes at once and the write goes through.
        edit(c.control)->setText(before);
        EXPECT_FALSE(edit(c.control)->property("invalid").toBool()) << c.control;
        clickWrite();
        // transport.writes is cleared at the start of each case, so 3 counts this case's write
        // alone.
        EXPECT_EQ(dataFrames().size(), 3u) << c.control;
    }
}

TEST_F(EditorWindowTest, WhatWasConfirmedIsWhatIsSentEvenIfEditedDuringAPause) {
    putU16(device.blocks.passport, 48, 2022);
    putU16(device.blocks.passport, 220, 2019);
    // Settings byte 4, PrevStop, is 90 on the device.
    device.blocks.settings[4] = 90;
    window->show();
    // An edit made during a pause of the write.
    pause.during = [&](int) { spin("PrevStop")->setValue(77); };
    clickWrite();
    const auto frames = dataFrames();
    ASSERT_EQ(frames.size(), 3u);
    // The settings frame still carries the confirmed 90, not 77.
    EXPECT_EQ(frames[1][4], 90);
    EXPECT_EQ(device.blocks.settings[4], 90);
    // The later edit is shown as a change against what the device now holds.
    EXPECT_TRUE(window->changedKeys().contains("settings.prevStop"));
    // The write still reports success once.
    EXPECT_EQ(prompts.informations.size(), 1);
}

TEST_F(EditorWindowTest, ProgressIsShownDuringTheWriteAndTheResultOnceAfterIt) {
    putU16(device.blocks.passport, 48, 2022);
    putU16(device.blocks.passport, 220, 2019);
    window->show();
    QStringList seen;
    // Samples the status label in each pause, keeping each text once, in the order seen.
    pause.during = [&](int) {
        auto* status = find<QLabel>("lWriteStatus");
        if (status->isVisible() && !seen.contains(status->text())) seen << status->text();
    };
    clickWrite();
    EXPECT_EQ(seen, (QStringList{"Запись: паспорт…", "Запись: настройки…", "Запись: нормировки…"}));
    EXPECT_FALSE(find<QLabel>("lWriteStatus")->isVisible());
    ASSERT_EQ(prompts.informations.size(), 1);
    EXPECT_TRUE(prompts.informations[0].startsWith("Записано и проверено."));
    EXPECT_TRUE(prompts.informations[0].contains(host.folder + "data/backup/Configfile_"));
    EXPECT_TRUE(prompts.errors.isEmpty());

    // A device that stops acknowledging: reported as an error, never as success.
    device.answering = false;
    clickWrite();
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains("не подтвердил"));
    // No new success message.
    EXPECT_EQ(prompts.informations.size(), 1);
}

TEST_F(EditorWindowTest, NoBackupMeansNoWriteAndTheReasonIsShown) {
    putU16(device.blocks.passport, 48, 2022);
    putU16(device.blocks.passport, 220, 2019);
    window->show();
    transport.writes.clear();
    // A file where the backup folder should be.
    QDir().mkpath(host.dataFolder());
    test::writeBytes(host.dataFolder() + "backup", "not a folder");
    // Without a backup, no request reaches the transport.
    clickWrite();
    EXPECT_TRUE(transport.writes.empty());
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].startsWith("Резервная копия конфигурации прибора не записана"))
        << prompts.errors[0].toStdString();
    EXPECT_TRUE(prompts.errors[0].contains("ничего не отправлено"));
    EXPECT_TRUE(prompts.informations.isEmpty());
    EXPECT_TRUE(button("sBitBtn3")->isEnabled());  // the user may mend it and try again
}

TEST_F(EditorWindowTest, CompareWithFileListsWhereTheWindowDiffersFromTheFile) {
    putU16(device.blocks.passport, 48, 2022);
    putU16(device.blocks.passport, 220, 2019);
    device.blocks.settings[5] = 110;
    window->show();
    // Saved with no serial set, so the name has nothing between Configfile_ and the time.
    menuAction("Сохранить")->trigger();
    const QString saved = host.folder + "Configfile_ 14.05_21.03.2022.zra";
    ASSERT_TRUE(QFileInfo::exists(saved));
    spin("Stop")->setValue(100);
    edit("eOwner")->setText("Петров");
    prompts.fileToOpen = saved;
    // Compare lists each differing field as window value → file value, grouped by block.
    menuAction("Сравнить")->trigger();
    ASSERT_EQ(prompts.informations.size(), 1);
    const QString text = prompts.informations[0];
    EXPECT_TRUE(text.contains("Паспорт (блок 4):\n  Владелец: «Петров» → «»"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Запрет по значению Qср, %: «100» → «110»")) << text.toStdString();
    EXPECT_EQ(spin("Stop")->value(), 100);       // comparing changes nothing
    EXPECT_TRUE(transport.writes.size() == 3u);  // only the load's reads
}

TEST_F(EditorWindowTest, TheRealQuestionBoxDefaultsToNo) {
    QtPrompts real;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // Runs once the question's modal loop is running, finds the box and presses Return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        if (box->defaultButton()) defaultButton = box->standardButton(box->defaultButton());
        QTest::keyClick(box, Qt::Key_Return);  // Enter alone takes the default
    });
    // Return takes the default button, so the answer is No.
    EXPECT_FALSE(real.question(nullptr, text::kConfirmTitle, text::kConfirmWrite));
    EXPECT_EQ(defaultButton, QMessageBox::No);
}

TEST_F(EditorWindowTest, CalibrationColumnsFitTheirTextsAndKeepTheDesignedWidthsAsTheLeast) {
    // The widest code next to zero gives the longest cells, with a difference of 0 − 65535 =
    // -65535.
    putU16(device.blocks.calibration, 0, 65535);
    putU16(device.blocks.calibration, 8, 0);
    window->show();
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    // What the view itself needs to show a column's cells and header uncut.
    const QAbstractItemView* view = list();
    const int designed[] = {75, 75, 80, 80, 65};
    // Each column is at least its designed width and at least what the view and the header ask
    // for.
    for (int c = 0; c < 5; ++c) {
        const int width = list()->columnWidth(c);
        EXPECT_GE(width, designed[c]) << c;
        EXPECT_GE(width, view->sizeHintForColumn(c)) << c;
        EXPECT_GE(width, list()->header()->sectionSizeHint(c)) << c;
    }
    // The two texts that were cut, with the margins the view draws around them.
    const QFontMetrics cells(list()->font());
    const QFontMetrics header(list()->header()->font());
    // Strictly wider than the text plus 4 pixels of margin.
    EXPECT_GT(list()->columnWidth(1), cells.horizontalAdvance("Датчик №1") + 4);
    EXPECT_GT(list()->columnWidth(3), header.horizontalAdvance("АЦП - \"100%\"") + 4);
    EXPECT_EQ(list()->topLevelItem(0)->text(4), "-65535");
}

TEST_F(EditorWindowTest, ExitClosesTheWindow) {
    window->show();
    QSignalSpy closed(window.get(), &ParameterEditorWindow::closed);
    menuAction("Выход")->trigger();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closed.count(), 1);
}

}  // namespace
}  // namespace vel::config

namespace vel::config {
namespace {

// A row added to the field table is a control in its group, shown from the device, marked
// when edited, listed in the question and sent in its block: nothing else to edit.
TEST(EditorFieldTable, ANewRowIsAControlThatIsShownMarkedAndWritten) {
    const FieldTable table = test::extendedTable();  // outlives the window that refers to it
    test::EditorFixture f(table);
    putU16(f.device.blocks.passport, 48, 2022);
    putU16(f.device.blocks.passport, 220, 2019);
    // Settings byte 20 and passport offset 361 hold the extended table's new fields, read on load.
    f.device.blocks.settings[20] = 7;
    encodeText("Д-15", std::span(f.device.blocks.passport).subspan(361, 16));
    f.window->show();

    auto* delay = f.find<QSpinBox>("eRelayDelay");
    auto* contract = f.find<QLineEdit>("eContract");
    ASSERT_TRUE(delay);
    ASSERT_TRUE(contract);
    // Each new control sits in the group its row names.
    EXPECT_TRUE(f.find<QGroupBox>("gbExtra")->isAncestorOf(delay));
    EXPECT_TRUE(f.find<QGroupBox>("gbDevice")->isAncestorOf(contract));
    EXPECT_EQ(delay->value(), 7);
    EXPECT_EQ(delay->maximum(), 100);
    EXPECT_EQ(contract->text(), "Д-15");

    delay->setValue(9);
    EXPECT_TRUE(f.window->changedKeys().contains("settings.relayDelay"));
    // Yes to the question that a changed value brings even with confirm off.
    f.prompts.answerYes = true;
    QTest::mouseClick(f.find<QPushButton>("sBitBtn3"), Qt::LeftButton);
    ASSERT_EQ(f.prompts.questions.size(), 1);
    EXPECT_TRUE(f.prompts.questions[0].contains("  Задержка реле, с: «7» → «9»"))
        << f.prompts.questions[0].toStdString();
    // The edited delay reaches the device; the contract is written back unchanged.
    EXPECT_EQ(f.device.blocks.settings[20], 9);
    EXPECT_EQ(decodeText(std::span(f.device.blocks.passport).subspan(361, 16)), "Д-15");
}

}  // namespace
}  // namespace vel::config
