#pragma once

#include <QMainWindow>

#include "config/config_fields.h"
#include "config/config_file.h"
#include "config/config_record.h"
#include "config/device_transfer.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;

namespace vel {
class Host;
class Prompts;
namespace link {
class Exchanges;
}
}  // namespace vel

namespace vel::config {

// The parameter editor (TForm10): shows the configuration record, loads it from the device
// each time it is shown, writes it back, and saves or loads configuration files. It owns the
// file image; the record is lent by whoever keeps it for the run.
class ParameterEditorWindow : public QMainWindow {
    Q_OBJECT
  public:
    ParameterEditorWindow(Host& host, link::Exchanges& exchanges, ConfigRecord& record,
                          Prompts& prompts, QWidget* parent = nullptr);

    // Tests fix the clock that stamps file names.
    void setClock(ConfigFiles::Clock clock) { m_files.setClock(std::move(clock)); }
    const ConfigFileImage& fileImage() const { return m_files.image(); }

    // The controls' current values, as the collections read them.
    ConfigFields fields() const;
    void showBlock(Block block);

    void writeToDevice();
    void saveToFile();
    void loadFromFile();

  signals:
    void closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildUi();
    void loadFromDevice();
    void showPassport(const PassportFields& f);
    void showSettings(const SettingsFields& f);
    void showCalibration(const CalibrationFields& f);
    void editSelectedRow();
    void applyEdit();
    void cancelEdit();

    Host& m_host;
    link::Exchanges& m_exchanges;
    ConfigRecord& m_record;
    Prompts& m_prompts;
    ConfigFiles m_files;
    bool m_writing = false;
    bool m_loadAfterWrite = false;
    int m_sensorConfig = 0;  // settings byte 17: shown into the window, never collected

    // Crane passport
    QLineEdit* m_craneType = nullptr;
    QLineEdit* m_craneSerial = nullptr;
    QLineEdit* m_craneYear = nullptr;
    QLineEdit* m_craneMaker = nullptr;
    QLineEdit* m_craneOwner = nullptr;
    // Device passport
    QLineEdit* m_deviceType = nullptr;
    QLineEdit* m_deviceSerial = nullptr;
    QLineEdit* m_deviceYear = nullptr;
    QLineEdit* m_firmware = nullptr;
    QLineEdit* m_deviceMaker = nullptr;
    QLineEdit* m_installer = nullptr;
    QLineEdit* m_inspected = nullptr;
    QLineEdit* m_installed = nullptr;
    QLineEdit* m_accessCode = nullptr;
    // Sensor normalizations
    QTreeWidget* m_calibration = nullptr;
    QFrame* m_editPanel = nullptr;
    QLabel* m_editLabel = nullptr;
    QSpinBox* m_q0 = nullptr;
    QSpinBox* m_q100 = nullptr;
    // Operating-mode settings
    QDoubleSpinBox* m_nominalLoad = nullptr;
    QSpinBox* m_prevStop = nullptr;
    QSpinBox* m_stop = nullptr;
    QSpinBox* m_stopMax = nullptr;
    QSpinBox* m_lowSpeed = nullptr;
    QSpinBox* m_upEnable = nullptr;
    QSpinBox* m_psSound = nullptr;
    QSpinBox* m_unload = nullptr;
    QSpinBox* m_nullUp = nullptr;
    QSpinBox* m_nullDown = nullptr;
    std::array<QCheckBox*, 6> m_functions{};
    QSpinBox* m_filter = nullptr;
    QGroupBox* m_signalSource = nullptr;
    std::array<QRadioButton*, 2> m_signalChoices{};
    std::array<QCheckBox*, 4> m_sensors{};
    QComboBox* m_adcType = nullptr;
    QSpinBox* m_writePause = nullptr;
    QPushButton* m_writeButton = nullptr;
};

}  // namespace vel::config
