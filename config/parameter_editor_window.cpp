#include "config/parameter_editor_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <climits>
#include <limits>

#include "common/host.h"
#include "common/link_guard.h"
#include "common/link_state_label.h"
#include "common/prompts.h"
#include "config/config_diff.h"
#include "config/editor_texts.h"
#include "link/exchanges.h"
#include "link/link_state.h"

namespace vel::config {
namespace {

constexpr char kDateFormat[] = "dd.MM.yyyy";
constexpr int kLeftColumnWidth = 387;

template <typename W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLineEdit* textEdit(const char* name, int maxLength) {
    auto* edit = named(new QLineEdit, name);
    edit->setMaxLength(maxLength);
    return edit;
}

// Typed as dd.mm.yyyy; empty until a date is shown.
QLineEdit* dateEdit(const char* name) {
    auto* edit = named(new QLineEdit, name);
    edit->setInputMask("99.99.9999; ");
    return edit;
}

QSpinBox* spinEdit(const char* name, int min, int max, int value) {
    auto* spin = named(new QSpinBox, name);
    spin->setRange(min, max);
    spin->setValue(value);
    return spin;
}

QSpinBox* thresholdEdit(const char* name, Limits limits, int value) {
    return spinEdit(name, limits.min, limits.max, value);
}

QGroupBox* groupBox(const char* name, const QString& title) {
    return named(new QGroupBox(title), name);
}

QString dateText(const QDate& date) {
    return date.isValid() ? date.toString(kDateFormat) : QString();
}
QDate dateOf(const QLineEdit* edit) {
    return QDate::fromString(edit->text(), kDateFormat);
}

// A value the device holds may be longer than the editor lets the user type (a year such as
// -1234); it is shown and collected whole rather than cut.
void setWholeText(QLineEdit* edit, int designMaxLength, const QString& text) {
    edit->setMaxLength(std::max<int>(designMaxLength, text.size()));
    edit->setText(text);
}

}  // namespace

ParameterEditorWindow::ParameterEditorWindow(Host& host, link::Exchanges& exchanges,
                                             ConfigRecord& record, Prompts& prompts,
                                             QWidget* parent)
    : QMainWindow(parent),
      m_host(host),
      m_exchanges(exchanges),
      m_record(record),
      m_prompts(prompts),
      m_files(record) {
    setObjectName("TForm10");
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(text::kWindowTitle);
    buildUi();
    resize(958, 670);
    setMinimumSize(800, 600);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void ParameterEditorWindow::buildUi() {
    // Menu "Файл"
    QMenu* file = named(menuBar()->addMenu("Ф&айл"), "mnFile");
    QAction* save = file->addAction("Сохранить структуры данных в файл");
    save->setObjectName("actSaveFile");
    QAction* load = file->addAction("Загрузить структуры данных из файла");
    load->setObjectName("actLoadFile");
    QAction* compare = file->addAction(text::kCompareCommand);
    compare->setObjectName("actCompareFile");
    QAction* reload = file->addAction(QStringLiteral("Перечитать из прибора"));
    reload->setObjectName("actReload");
    file->addSeparator();
    QAction* exit = file->addAction("Выход");
    exit->setObjectName("actExit");
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    load->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    reload->setShortcut(QKeySequence(Qt::Key_F5));
    connect(reload, &QAction::triggered, this, &ParameterEditorWindow::reloadAsked);
    connect(save, &QAction::triggered, this, &ParameterEditorWindow::saveToFile);
    connect(load, &QAction::triggered, this, &ParameterEditorWindow::loadFromFile);
    connect(compare, &QAction::triggered, this, &ParameterEditorWindow::compareWithFile);
    connect(exit, &QAction::triggered, this, &QWidget::close);

    // Crane passport
    auto* crane = groupBox("gbCrane", " Паспорт крана");
    auto* craneForm = new QFormLayout(crane);
    craneForm->addRow("Тип крана", m_craneType = textEdit("eMarka", 32));
    craneForm->addRow("Зав. номер", m_craneSerial = textEdit("eNumber", 16));
    craneForm->addRow("Год выпуска", m_craneYear = textEdit("eYear", 4));
    craneForm->addRow("Изготовитель", m_craneMaker = textEdit("eProd", 64));
    craneForm->addRow("Владелец", m_craneOwner = textEdit("eOwner", 64));
    for (auto [name, label] : {std::pair{"eSrok", "Нормативный срок службы крана, лет"},
                               std::pair{"eGroup", "Группа классификации крана"},
                               std::pair{"eEnter", "Дата ввода крана в эксплуатацию"}}) {
        auto* edit = textEdit(name, 32767);
        craneForm->addRow(label, edit);
        craneForm->setRowVisible(edit, false);
    }

    // Device passport
    auto* device = groupBox("gbDevice", "Паспорт прибора ВЕЛ-1");
    auto* deviceForm = new QFormLayout(device);
    deviceForm->addRow("Тип РП", m_deviceType = textEdit("eRegType", 32));
    deviceForm->addRow("Зав. номер", m_deviceSerial = textEdit("eRegNum", 16));
    deviceForm->addRow("Год выпуска", m_deviceYear = textEdit("eRegYear", 4));
    deviceForm->addRow("Прошивка", m_firmware = named(new QLineEdit, "EVersion"));
    m_firmware->setReadOnly(true);
    deviceForm->addRow("Изготовитель", m_deviceMaker = textEdit("eRegProd", 64));
    deviceForm->addRow("Установщик", m_installer = textEdit("eRegSetupName", 64));
    deviceForm->addRow("Дата проверки в ОТК", m_inspected = dateEdit("eOTK_Setup"));
    deviceForm->addRow("Дата установки", m_installed = dateEdit("eRegSetup"));

    // Sensor normalizations
    auto* normalizations = groupBox("gbCalibr", "Нормировки датчиков");
    auto* normLayout = new QVBoxLayout(normalizations);
    m_calibration = named(new QTreeWidget, "lvCalibr");
    m_calibration->setRootIsDecorated(false);
    m_calibration->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_calibration->setSelectionMode(QAbstractItemView::SingleSelection);
    m_calibration->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_calibration->setHeaderLabels(
        {"№ Реж.", "№ Дат.", "АЦП - \"0%\"", "АЦП - \"100%\"", "Дельта"});
    for (int c = 2; c < 5; ++c) m_calibration->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    fitCalibrationColumns();
    normLayout->addWidget(m_calibration);
    m_editPanel = named(new QFrame, "sPanel53");
    m_editPanel->setFrameShape(QFrame::StyledPanel);
    auto* panelLayout = new QGridLayout(m_editPanel);
    panelLayout->addWidget(m_editLabel = named(new QLabel("Датчик"), "sLabel10"), 0, 0, 1, 4);
    panelLayout->addWidget(new QLabel("\"0%\""), 1, 0);
    panelLayout->addWidget(m_q0 = spinEdit("Q0", INT_MIN, INT_MAX, 0), 1, 1);
    panelLayout->addWidget(new QLabel("\"100%\""), 1, 2);
    panelLayout->addWidget(m_q100 = spinEdit("Q100", INT_MIN, INT_MAX, 0), 1, 3);
    auto* apply = named(new QPushButton("Применить"), "sBitBtn24");
    auto* cancel = named(new QPushButton("Отмена"), "sBitBtn25");
    panelLayout->addWidget(apply, 2, 0, 1, 2);
    panelLayout->addWidget(cancel, 2, 2, 1, 2);
    m_editPanel->hide();
    normLayout->addWidget(m_editPanel);
    connect(m_calibration, &QTreeWidget::itemDoubleClicked, this,
            &ParameterEditorWindow::editSelectedRow);
    connect(apply, &QPushButton::clicked, this, &ParameterEditorWindow::applyEdit);
    connect(cancel, &QPushButton::clicked, this, &ParameterEditorWindow::cancelEdit);

    // Operating-mode settings
    auto* settings = groupBox("gbSettings", "Настройки режима работы ограничителя");
    auto* settingsLayout = new QVBoxLayout(settings);

    auto* nominal = groupBox("gbGruz", "Грузоподъёмность лебёдки, т");
    auto* loadLayout = new QVBoxLayout(nominal);
    m_nominalLoad = named(new QDoubleSpinBox, "eGruz1");
    m_nominalLoad->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    m_nominalLoad->setDecimals(1);
    m_nominalLoad->setSingleStep(1.0);
    m_nominalLoad->setRange(-std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    m_nominalLoad->setValue(0.0);
    m_nominalLoad->setMaximumWidth(160);
    loadLayout->addWidget(m_nominalLoad);
    settingsLayout->addWidget(nominal);

    auto* thresholds = groupBox("gbPorogi", " Пороги, % ");
    auto* thresholdForm = new QFormLayout(thresholds);
    thresholdForm->addRow("Предварительный останов",
                          m_prevStop = thresholdEdit("PrevStop", kPositiveThreshold, 90));
    thresholdForm->addRow("Запрет по значению Qср",
                          m_stop = thresholdEdit("Stop", kPositiveThreshold, 110));
    thresholdForm->addRow("Запрет по значению Qмакс",
                          m_stopMax = thresholdEdit("StopMax", kPositiveThreshold, 120));
    thresholdForm->addRow("Пониженная скорость",
                          m_lowSpeed = thresholdEdit("LowSpeed", kSignedThreshold, 90));
    thresholdForm->addRow("Разрешение подъёма",
                          m_upEnable = thresholdEdit("UpEnable", kPositiveThreshold, 90));
    thresholdForm->addRow("Порог звуковой сигнализации",
                          m_psSound = thresholdEdit("PsSound", kPositiveThreshold, 100));
    thresholdForm->addRow("Запрет по слабине",
                          m_unload = thresholdEdit("Unload", kSignedThreshold, -4));
    thresholdForm->addRow("Уход нуля вверх",
                          m_nullUp = thresholdEdit("NullUp", kSignedThreshold, 5));
    thresholdForm->addRow("Уход нуля вниз",
                          m_nullDown = thresholdEdit("NullDown", kSignedThreshold, -5));
    settingsLayout->addWidget(thresholds);

    auto* functions = groupBox("gbFunctions", " Функции управления программой");
    auto* functionLayout = new QVBoxLayout(functions);
    const std::pair<const char*, const char*> functionBoxes[] = {
        {"chbFuncPrevStop", "Предварительный останов"},
        {"chbFuncAutoCor", "Автокоррекция нормировки"},
        {"chbShtok", "Датчики давления Поршень/Шток"},
        {"BipPower", "Откл. сигнализацию нагрузки при включении"},
        {"chbFuncIndFix", "Фиксация макс. нагрузки на индикаторе"},
        {"chbIndRegim", "Идикация нагрузки в процентах"},
    };
    for (std::size_t k = 0; k < m_functions.size(); ++k) {
        m_functions[k] = named(new QCheckBox(functionBoxes[k].second), functionBoxes[k].first);
        m_functions[k]->setVisible(k == 0);
        functionLayout->addWidget(m_functions[k]);
    }
    settingsLayout->addWidget(functions);

    auto* extra = groupBox("gbExtra", "Дополнительные настройки");
    auto* extraForm = new QFormLayout(extra);
    extraForm->addRow("Коэф. фильтра",
                      m_filter = spinEdit("FiltrK", kFilterLimits.min, kFilterLimits.max, 8));
    settingsLayout->addWidget(extra);
    settingsLayout->addStretch();

    // Hidden controls: they carry record bytes through the window unchanged.
    auto* hidden = named(new QWidget, "pnHidden");
    auto* hiddenLayout = new QVBoxLayout(hidden);
    m_signalSource = groupBox("rgPTKInit", QString());
    auto* sourceLayout = new QVBoxLayout(m_signalSource);
    auto* sourceGroup = new QButtonGroup(m_signalSource);
    for (auto [k, label] : {std::pair{0, "Внутренний АЦП"}, std::pair{1, "Опрос по интерфейсу"}}) {
        m_signalChoices[k] = new QRadioButton(label);
        sourceGroup->addButton(m_signalChoices[k], k);
        sourceLayout->addWidget(m_signalChoices[k]);
    }
    hiddenLayout->addWidget(m_signalSource);
    for (int k = 0; k < 4; ++k) {
        const QByteArray name = "chbDat" + QByteArray::number(k + 1);
        m_sensors[k] = named(new QCheckBox(QString("Датчик нагрузки %1").arg(k + 1)), name);
        hiddenLayout->addWidget(m_sensors[k]);
    }
    hiddenLayout->addWidget(new QLabel("Тип внутреннего АЦП"));
    m_adcType = named(new QComboBox, "TipACP");
    m_adcType->addItems({"Нет", "АЦП1 - AD7792 (для данфос)", "АЦП2 - ADS1230", "АЦП3 - HX711"});
    m_adcType->setCurrentIndex(-1);
    hiddenLayout->addWidget(m_adcType);
    hiddenLayout->addWidget(new QLabel("Доступ с телефона"));
    m_accessCode = textEdit("PassWord", 4);
    m_accessCode->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]{0,4}"), m_accessCode));
    m_accessCode->setEchoMode(QLineEdit::Password);
    m_accessCode->setText("5906");
    hiddenLayout->addWidget(m_accessCode);
    hiddenLayout->addWidget(new QLabel("Режим/Зона 2"));
    auto* zone = named(new QDoubleSpinBox, "seZone2");
    hiddenLayout->addWidget(zone);
    m_writePause = spinEdit("sSpinEdit3", 0, 10000, kWritePauseMs);
    hiddenLayout->addWidget(m_writePause);
    hidden->hide();
    settingsLayout->addWidget(hidden);

    // Columns: passports and normalizations on the left, mode settings on the right.
    auto* left = new QWidget;
    left->setFixedWidth(kLeftColumnWidth);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(crane);
    leftLayout->addWidget(device);
    leftLayout->addWidget(normalizations, 1);

    auto* data = groupBox("gbData", "ДАННЫЕ ПРИБОРА ВЕЛ-1");
    data->setAlignment(Qt::AlignHCenter);
    data->setStyleSheet("QGroupBox#gbData { font-weight: bold; }");
    auto* dataLayout = new QHBoxLayout(data);
    dataLayout->addWidget(left);
    dataLayout->addWidget(settings, 1);

    auto* content = new QWidget;
    content->setMinimumSize(800, 540);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(data);
    auto* scroll = named(new QScrollArea, "scrollBox");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    m_writeStatus = named(new QLabel, "lWriteStatus");
    m_writeStatus->setAccessibleName("Ход записи");
    m_writeStatus->hide();
    m_writeProgress = named(new QProgressBar, "pbWrite");
    m_writeProgress->setAccessibleName("Ход записи");
    m_writeProgress->setRange(0, 7);  // backup, three writes, three read-backs
    m_writeProgress->hide();

    m_writeButton = named(new QPushButton("Записать данные в прибор"), "sBitBtn3");
    QFont bold = m_writeButton->font();
    bold.setBold(true);
    m_writeButton->setFont(bold);
    m_writeButton->setMinimumHeight(40);
    connect(m_writeButton, &QPushButton::clicked, this, &ParameterEditorWindow::writeToDevice);

    auto* central = new QWidget;
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    centralLayout->addWidget(scroll, 1);
    // The link's state, so a dead link shows without reading the caption.
    m_linkLine = new LinkStateLabel(m_exchanges.linkState(), QStringLiteral("Связь: "));
    auto* progressBar = new QHBoxLayout;
    progressBar->setContentsMargins(6, 2, 6, 2);
    progressBar->addWidget(m_linkLine);
    progressBar->addWidget(m_writeStatus, 1);
    progressBar->addWidget(m_writeProgress, 1);
    centralLayout->addLayout(progressBar);
    centralLayout->addWidget(m_writeButton);
    setCentralWidget(central);

    m_blockBoxes = {crane, device, normalizations, settings};
    const std::pair<const char*, QWidget*> fieldWidgets[] = {
        {"passport.craneType", m_craneType},
        {"passport.craneSerial", m_craneSerial},
        {"passport.craneYear", m_craneYear},
        {"passport.craneMaker", m_craneMaker},
        {"passport.craneOwner", m_craneOwner},
        {"passport.deviceType", m_deviceType},
        {"passport.deviceSerial", m_deviceSerial},
        {"passport.deviceYear", m_deviceYear},
        {"passport.firmware", m_firmware},
        {"passport.deviceMaker", m_deviceMaker},
        {"passport.installer", m_installer},
        {"passport.inspected", m_inspected},
        {"passport.installed", m_installed},
        {"passport.accessCode", m_accessCode},
        {"settings.nominalLoad", m_nominalLoad},
        {"settings.prevStop", m_prevStop},
        {"settings.stop", m_stop},
        {"settings.stopMax", m_stopMax},
        {"settings.lowSpeed", m_lowSpeed},
        {"settings.upEnable", m_upEnable},
        {"settings.psSound", m_psSound},
        {"settings.unload", m_unload},
        {"settings.nullUp", m_nullUp},
        {"settings.nullDown", m_nullDown},
        {"settings.functionPrevStop", m_functions[0]},
        {"settings.functionAutoCorrection", m_functions[1]},
        {"settings.functionPistonRod", m_functions[2]},
        {"settings.functionNoAlarmAtPowerOn", m_functions[3]},
        {"settings.functionHoldMaximum", m_functions[4]},
        {"settings.functionLoadInPercent", m_functions[5]},
        {"settings.signalSource", m_signalSource},
        {"settings.sensor1", m_sensors[0]},
        {"settings.sensor2", m_sensors[1]},
        {"settings.sensor3", m_sensors[2]},
        {"settings.sensor4", m_sensors[3]},
        {"settings.filter", m_filter},
        {"settings.adcType", m_adcType},
    };
    for (const auto& [key, widget] : fieldWidgets) m_fieldWidgets.insert(key, widget);

    // Every edit re-marks the fields that differ from what the device holds.
    for (auto* e : findChildren<QLineEdit*>()) {
        connect(e, &QLineEdit::textChanged, this, &ParameterEditorWindow::updateMarks);
    }
    for (auto* spin : {m_prevStop, m_stop, m_stopMax, m_lowSpeed, m_upEnable, m_psSound, m_unload,
                       m_nullUp, m_nullDown, m_filter}) {
        connect(spin, &QSpinBox::valueChanged, this, &ParameterEditorWindow::updateMarks);
    }
    connect(m_nominalLoad, &QDoubleSpinBox::valueChanged, this,
            &ParameterEditorWindow::updateMarks);
    for (auto* box : findChildren<QCheckBox*>()) {
        connect(box, &QCheckBox::toggled, this, &ParameterEditorWindow::updateMarks);
    }
    for (auto* radio : m_signalChoices) {
        connect(radio, &QRadioButton::toggled, this, &ParameterEditorWindow::updateMarks);
    }
    connect(m_adcType, &QComboBox::currentIndexChanged, this, &ParameterEditorWindow::updateMarks);
    connect(m_calibration, &QTreeWidget::itemChanged, this, &ParameterEditorWindow::updateMarks);
    setWritable(false);
}

ConfigFields ParameterEditorWindow::fields() const {
    ConfigFields f;
    PassportFields& p = f.passport;
    p.craneType = m_craneType->text();
    p.craneSerial = m_craneSerial->text();
    p.craneYear = m_craneYear->text();
    p.craneMaker = m_craneMaker->text();
    p.craneOwner = m_craneOwner->text();
    p.deviceType = m_deviceType->text();
    p.deviceSerial = m_deviceSerial->text();
    p.deviceYear = m_deviceYear->text();
    p.deviceMaker = m_deviceMaker->text();
    p.installer = m_installer->text();
    p.installed = dateOf(m_installed);
    p.inspected = dateOf(m_inspected);
    p.firmware = m_firmware->text();
    p.accessCode = m_accessCode->text();

    SettingsFields& s = f.settings;
    s.signalSource = m_signalChoices[0]->isChecked() ? 0 : m_signalChoices[1]->isChecked() ? 1 : -1;
    for (int k = 0; k < 4; ++k) s.sensors[k] = m_sensors[k]->isChecked();
    s.nominalLoad = m_nominalLoad->value();
    s.prevStop = m_prevStop->value();
    s.stop = m_stop->value();
    s.stopMax = m_stopMax->value();
    s.lowSpeed = m_lowSpeed->value();
    s.upEnable = m_upEnable->value();
    s.psSound = m_psSound->value();
    s.unload = m_unload->value();
    s.nullUp = m_nullUp->value();
    s.nullDown = m_nullDown->value();
    for (std::size_t k = 0; k < m_functions.size(); ++k)
        s.functions[k] = m_functions[k]->isChecked();
    s.filter = m_filter->value();
    s.sensorConfig = m_sensorConfig;
    s.adcType = m_adcType->currentIndex();

    for (int i = 0; i < m_calibration->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_calibration->topLevelItem(i);
        f.calibration.rows.push_back(
            {item->text(0), item->text(1), item->text(2), item->text(3), item->text(4)});
    }
    return f;
}

void ParameterEditorWindow::showBlock(Block block) {
    m_showing = true;
    switch (block) {
        case Block::Passport:
            showPassport(config::showPassport(m_record.passport));
            break;
        case Block::Settings:
            showSettings(config::showSettings(m_record.settings));
            break;
        case Block::Calibration:
            showCalibration(config::showCalibration(m_record.calibration));
            break;
    }
    m_showing = false;
}

void ParameterEditorWindow::showPassport(const PassportFields& p) {
    m_craneType->setText(p.craneType);
    m_craneSerial->setText(p.craneSerial);
    setWholeText(m_craneYear, 4, p.craneYear);
    m_craneMaker->setText(p.craneMaker);
    m_craneOwner->setText(p.craneOwner);
    m_deviceType->setText(p.deviceType);
    m_deviceSerial->setText(p.deviceSerial);
    m_deviceMaker->setText(p.deviceMaker);
    m_installed->setText(dateText(p.installed));
    m_inspected->setText(dateText(p.inspected));
    setWholeText(m_deviceYear, 4, p.deviceYear);
    m_installer->setText(p.installer);
    m_firmware->setText(p.firmware);
    m_accessCode->setText(p.accessCode);
}

void ParameterEditorWindow::showSettings(const SettingsFields& s) {
    if (s.signalSource < 0) {
        // An exclusive group cannot uncheck its last button.
        auto* group = m_signalChoices[0]->group();
        group->setExclusive(false);
        for (auto* b : m_signalChoices) b->setChecked(false);
        group->setExclusive(true);
    } else {
        m_signalChoices[s.signalSource]->setChecked(true);
    }
    for (int k = 0; k < 4; ++k) m_sensors[k]->setChecked(s.sensors[k]);
    m_nominalLoad->setValue(s.nominalLoad);
    m_prevStop->setValue(s.prevStop);
    m_stop->setValue(s.stop);
    m_stopMax->setValue(s.stopMax);
    m_upEnable->setValue(s.upEnable);
    m_psSound->setValue(s.psSound);
    for (std::size_t k = 0; k < m_functions.size(); ++k) m_functions[k]->setChecked(s.functions[k]);
    m_filter->setValue(s.filter);
    m_sensorConfig = s.sensorConfig;
    m_lowSpeed->setValue(s.lowSpeed);
    m_unload->setValue(s.unload);
    m_nullUp->setValue(s.nullUp);
    m_nullDown->setValue(s.nullDown);
    m_adcType->setCurrentIndex(s.adcType);
}

void ParameterEditorWindow::showCalibration(const CalibrationFields& c) {
    m_calibration->clear();
    for (const CalibrationRow& row : c.rows) {
        auto* item = new QTreeWidgetItem({row.mode, row.sensor, row.zero, row.full, row.delta});
        for (int col = 2; col < 5; ++col) item->setTextAlignment(col, Qt::AlignCenter);
        m_calibration->addTopLevelItem(item);
    }
    fitCalibrationColumns();
}

void ParameterEditorWindow::fitCalibrationColumns() {
    // The designed widths are the least; the font here may be wider than the one they were
    // measured in, and "Датчик №1" or АЦП - "100%" must not be cut.
    static constexpr int kDesigned[] = {75, 75, 80, 80, 65};
    const QAbstractItemView* view = m_calibration;
    for (int c = 0; c < 5; ++c) {
        const int fit =
            std::max(view->sizeHintForColumn(c), m_calibration->header()->sectionSizeHint(c));
        m_calibration->setColumnWidth(c, std::max(kDesigned[c], fit));
    }
}

void ParameterEditorWindow::editSelectedRow() {
    const auto selected = m_calibration->selectedItems();
    if (selected.isEmpty()) return;
    const QTreeWidgetItem* row = selected.front();
    m_editPanel->show();
    m_editLabel->setText(row->text(0) + "   " + row->text(1));
    m_q0->setValue(row->text(2).toInt());
    m_q100->setValue(row->text(3).toInt());
}

void ParameterEditorWindow::applyEdit() {
    m_editPanel->hide();
    const auto selected = m_calibration->selectedItems();
    if (selected.isEmpty()) return;
    selected.front()->setText(2, QString::number(m_q0->value()));
    selected.front()->setText(3, QString::number(m_q100->value()));
    fitCalibrationColumns();
}

void ParameterEditorWindow::cancelEdit() {
    m_editPanel->hide();
    m_q0->setValue(0);
    m_q100->setValue(0);
}

void ParameterEditorWindow::loadFromDevice() {
    const LoadOutcome outcome =
        config::loadFromDevice(m_exchanges, m_record, [this](Block b) { showBlock(b); });
    setWindowTitle(outcome.caption);
    if (outcome.beep) m_prompts.beep();
    const Block order[] = {Block::Passport, Block::Settings, Block::Calibration};
    for (int i = 0; i < 3; ++i) {
        // A block this load did not bring must not keep another device's values on screen.
        if (i >= outcome.blocksLoaded) resetBlock(order[i]);
        setBlockAvailable(order[i], i < outcome.blocksLoaded);
    }
    m_invalidKeys.clear();
    m_checkInput = false;
    if (outcome.complete()) {
        m_deviceState = m_record;
        m_baselineRecord = m_record;
        m_baseline = fields();
    } else {
        m_deviceState.reset();
        m_baseline.reset();
        m_baselineRecord.reset();
    }
    setWritable(outcome.complete());
    updateMarks();
}

void ParameterEditorWindow::resetBlock(Block block) {
    m_showing = true;
    switch (block) {
        case Block::Passport:
            showPassport(PassportFields{});
            break;
        case Block::Settings:
            showSettings(SettingsFields{});
            break;
        case Block::Calibration:
            showCalibration(CalibrationFields{});
            break;
    }
    m_showing = false;
}

void ParameterEditorWindow::setBlockAvailable(Block block, bool available) {
    QList<QGroupBox*> boxes;
    switch (block) {
        case Block::Passport:
            boxes = {m_blockBoxes[0], m_blockBoxes[1]};
            break;
        case Block::Calibration:
            boxes = {m_blockBoxes[2]};
            break;
        case Block::Settings:
            boxes = {m_blockBoxes[3]};
            break;
    }
    for (QGroupBox* box : boxes) {
        box->setEnabled(available);
        box->setToolTip(available ? QString() : QString(text::kNotLoaded));
        box->setAccessibleDescription(available ? QString() : QString(text::kNotLoaded));
    }
}

void ParameterEditorWindow::setWritable(bool writable) {
    m_writable = writable;
    m_writeButton->setEnabled(writable && !m_writing);
    m_writeButton->setToolTip(writable ? QString() : QString(text::kWriteUnavailable));
}

DateTexts ParameterEditorWindow::dateTexts() const {
    return {m_installed->text(), m_inspected->text()};
}

void ParameterEditorWindow::markWidget(QWidget* widget, const QString& key) {
    const bool invalid = m_invalidKeys.contains(key);
    const bool changed = m_changedKeys.contains(key);
    if (widget->property("invalid").toBool() == invalid &&
        widget->property("changed").toBool() == changed) {
        return;
    }
    widget->setProperty("invalid", invalid);
    widget->setProperty("changed", changed);
    const char* colour = invalid ? "#ffb3b3" : changed ? "#fff2a8" : nullptr;
    widget->setStyleSheet(colour ? QString("background-color: %1;").arg(colour) : QString());
    QString tip;
    if (changed) tip = QString(text::kWasValue).arg(m_baselineValues.value(key));
    widget->setToolTip(tip);
}

void ParameterEditorWindow::updateMarks() {
    if (m_showing || m_marking) return;
    m_marking = true;
    const ConfigFields now = fields();
    m_changedKeys.clear();
    m_baselineValues.clear();
    if (m_baseline) {
        for (const FieldChange& c : diff(*m_baseline, now)) {
            m_changedKeys.insert(c.key);
            m_baselineValues.insert(c.key, c.before);
        }
    }
    if (m_checkInput) {
        m_invalidKeys.clear();
        for (const InvalidField& f :
             checkFields(now, dateTexts(), m_baseline ? &*m_baseline : nullptr)) {
            m_invalidKeys.insert(f.key);
        }
    }
    for (auto it = m_fieldWidgets.begin(); it != m_fieldWidgets.end(); ++it) {
        markWidget(it.value(), it.key());
    }
    if (QTreeWidgetItem* row = m_calibration->topLevelItem(0)) {
        const std::pair<int, const char*> cells[] = {{2, "calibration.mode1.sensor1.zero"},
                                                     {3, "calibration.mode1.sensor1.full"}};
        for (const auto& [column, key] : cells) {
            const bool invalid = m_invalidKeys.contains(key);
            const bool changed = m_changedKeys.contains(key);
            row->setBackground(column, invalid   ? QBrush(QColor("#ffb3b3"))
                                       : changed ? QBrush(QColor("#fff2a8"))
                                                 : QBrush());
            row->setToolTip(column, changed
                                        ? QString(text::kWasValue).arg(m_baselineValues.value(key))
                                        : QString());
        }
    }
    m_marking = false;
}

void ParameterEditorWindow::showWriteProgress(WriteStage stage, Block block) {
    static const char* const kWriting[] = {text::kWritingPassport, text::kWritingSettings,
                                           text::kWritingCalibration};
    static const char* const kChecking[] = {text::kCheckingPassport, text::kCheckingSettings,
                                            text::kCheckingCalibration};
    const int index = block == Block::Passport ? 0 : block == Block::Settings ? 1 : 2;
    switch (stage) {
        case WriteStage::Backup:
            m_writeStatus->setText(text::kWritingBackup);
            m_writeProgress->setValue(0);
            break;
        case WriteStage::Writing:
            m_writeStatus->setText(kWriting[index]);
            m_writeProgress->setValue(1 + index);
            break;
        case WriteStage::Verifying:
            m_writeStatus->setText(kChecking[index]);
            m_writeProgress->setValue(4 + index);
            break;
    }
    m_writeStatus->show();
    m_writeProgress->show();
    emit writeProgressed(stage, block);
}

void ParameterEditorWindow::writeToDevice() {
    if (m_writing || !m_writable) return;
    const ConfigFields current = fields();
    const auto invalid = checkFields(current, dateTexts(), m_baseline ? &*m_baseline : nullptr);
    m_invalidKeys.clear();
    for (const InvalidField& f : invalid) m_invalidKeys.insert(f.key);
    m_checkInput = !invalid.empty();
    updateMarks();
    if (!invalid.empty()) {
        QStringList lines{text::kInputRefused};
        for (const InvalidField& f : invalid) lines << f.message;
        m_prompts.error(this, lines.join('\n'));
        return;
    }

    // What is confirmed is what is sent: the blocks are collected once, here.
    ConfigRecord planned = m_record;
    if (auto message = collectPassport(current.passport, planned.passport)) {
        m_prompts.error(this, *message);
        return;
    }
    collectSettings(current.settings, planned.settings);
    if (auto message = collectCalibration(current.calibration, planned.calibration)) {
        m_prompts.error(this, *message);
        return;
    }
    // Every field the write changes in the device, also those the tool sets itself (the
    // settings-valid flag, sensor 1, the control bytes) and values the editor's limits moved.
    std::vector<FieldChange> changes;
    if (m_baselineRecord) {
        changes = diffRecords(*m_baselineRecord, planned);
        // The device fills the firmware itself; the zeros the tool sends are no change.
        std::erase_if(changes, [](const FieldChange& c) { return c.key == "passport.firmware"; });
    }
    if ((m_host.confirmWrites() || !changes.empty()) &&
        !m_prompts.question(this, text::kConfirmTitle,
                            QString(text::kConfirmWrite) + "\n\n" + formatChanges(changes))) {
        return;
    }

    // Held until the write ends, even when the window closes meanwhile: nothing else may put
    // its frames between the parts of a block write.
    LinkLease lease(m_host.linkGuard(), objectName());
    if (!lease.ok()) {
        m_prompts.error(this, text::kLinkBusy);
        return;
    }
    // The pauses let input through; a second write must not interleave with this one.
    m_writing = true;
    m_writeButton->setEnabled(false);
    VerifiedWrite plan;
    plan.blocks = planned;
    plan.deviceState = m_deviceState;
    plan.backupFolder = m_host.dataFolder() + "backup/";
    plan.time = m_files.now();
    plan.pauseMs = m_writePause->value();
    const WriteReport report =
        writeVerified(m_exchanges, plan,
                      [this](WriteStage stage, Block block) { showWriteProgress(stage, block); });
    m_writing = false;
    m_writeStatus->hide();
    m_writeProgress->hide();

    if (report.written > 0) m_record = planned;
    if (report.readBack) {
        // Marks now compare with what the device holds; an edit made during the write stays
        // marked. The firmware is the device's own and not shown again.
        m_deviceState = *report.readBack;
        m_baselineRecord = *report.readBack;
        const ConfigRecord& held = *report.readBack;
        ConfigFields base{config::showPassport(held.passport), config::showSettings(held.settings),
                          current.calibration.rows.empty()
                              ? CalibrationFields{}
                              : config::showCalibration(held.calibration)};
        base.passport.firmware = m_firmware->text();
        m_baseline = base;
    } else if (report.written > 0) {
        m_deviceState.reset();  // partly written: the next write reads the device for its backup
    }
    setWritable(m_writable);
    updateMarks();
    if (report.ok())
        m_prompts.information(this, report.message());
    else
        m_prompts.error(this, report.message());
    if (m_loadAfterWrite) {
        m_loadAfterWrite = false;
        if (isVisible()) loadFromDevice();
    }
}

void ParameterEditorWindow::saveToFile() {
    if (auto message = m_files.save(fields(), m_host.programFolder())) {
        m_prompts.error(this, *message);
    }
}

void ParameterEditorWindow::loadFromFile() {
    m_files.image().clear();
    const QString path = m_prompts.openFile(this, text::kFileFilter);
    if (path.isEmpty()) return;
    if (auto message = m_files.load(path)) {
        m_prompts.error(this, *message);
        return;
    }
    showBlock(Block::Passport);
    showBlock(Block::Settings);
    showBlock(Block::Calibration);
    for (Block b : {Block::Passport, Block::Settings, Block::Calibration}) {
        setBlockAvailable(b, true);
    }
    // Compared with the device as last loaded; with no good load, with the file alone.
    if (!m_deviceState) {
        m_baseline = fields();
        m_baselineRecord = m_record;
    }
    m_invalidKeys.clear();
    m_checkInput = false;
    setWritable(true);
    updateMarks();
}

void ParameterEditorWindow::compareWithFile() {
    const QString path = m_prompts.openFile(this, text::kFileFilter);
    if (path.isEmpty()) return;
    ConfigFileImage image;
    if (auto message = readFilePrefix(path, image.bytes)) {
        m_prompts.error(this, *message);
        return;
    }
    ConfigRecord fromFile;
    image.extract(fromFile);
    const ConfigFields theirs{config::showPassport(fromFile.passport),
                              config::showSettings(fromFile.settings),
                              config::showCalibration(fromFile.calibration)};
    m_prompts.information(this, QString(text::kCompareHeader).arg(QDir::toNativeSeparators(path)) +
                                    "\n\n" + formatChanges(diff(fields(), theirs)));
}

void ParameterEditorWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous()) return;  // a restore from minimised is not an opening
    // Reopened while an earlier write is still pausing: read once that write is done.
    if (m_writing) {
        m_loadAfterWrite = true;
        return;
    }
    loadFromDevice();
}

bool ParameterEditorWindow::mayDiscardEdits() {
    if (m_changedKeys.isEmpty()) return true;
    return m_prompts.question(
        this, QStringLiteral("Внимание!"),
        QStringLiteral("Изменено полей: %1. Изменения не записаны в прибор и не сохранены в файл.\n"
                       "Отказаться от них?")
            .arg(m_changedKeys.size()));
}

void ParameterEditorWindow::reloadAsked() {
    if (m_writing || !mayDiscardEdits()) return;
    loadFromDevice();
}

void ParameterEditorWindow::closeEvent(QCloseEvent* event) {
    // The user closing the window with edits is asked; a disconnect closes it without asking.
    if (isVisible() && m_host.isConnected() && !mayDiscardEdits()) {
        event->ignore();
        return;
    }
    m_editPanel->hide();
    m_q0->setValue(0);
    m_q100->setValue(0);
    QMainWindow::closeEvent(event);
    emit closed();
}

}  // namespace vel::config
