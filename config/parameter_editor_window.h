#pragma once

#include <QHash>
#include <QMainWindow>
#include <QSet>
#include <optional>

#include "config/config_file.h"
#include "config/device_transfer.h"
#include "config/editor_session.h"
#include "device/config_fields.h"
#include "device/config_record.h"
#include "device/field_checks.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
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
    // The controls of the fields follow `table` (which outlives the window); the layout around
    // them is the window's own.
    ParameterEditorWindow(Host& host, link::Exchanges& exchanges, ConfigRecord& record,
                          Prompts& prompts, QWidget* parent = nullptr,
                          const FieldTable& table = fieldTable());

    // Tests fix the clock that stamps file names.
    void setClock(ConfigFiles::Clock clock) { m_files.setClock(std::move(clock)); }
    const ConfigFileImage& fileImage() const { return m_files.image(); }

    // The controls' current values, as the collections read them.
    FieldValues fields() const;
    void showBlock(Block block);

    void writeToDevice();
    void saveToFile();
    void loadFromFile();
    void compareWithFile();

    // What the write and the change marks compare with: the device as last loaded, or the
    // opened file when no load succeeded. Empty after a failed load.
    const std::optional<FieldValues>& baseline() const { return m_session.baseline(); }
    // Keys (config_diff.h) of the fields that differ from the baseline, and of the fields the
    // last refused write marked as invalid.
    QSet<QString> changedKeys() const { return m_changedKeys; }
    QSet<QString> invalidKeys() const { return m_invalidKeys; }

  signals:
    void closed();
    // A write moved on: the backup, a block written, a block read back.
    void writeProgressed(vel::config::WriteStage stage, vel::config::Block block);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // Asks before edits that were neither written nor saved are lost; true to go on.
    bool mayDiscardEdits();
    void reloadAsked();
    void buildUi();
    void loadFromDevice();
    // Puts one block's values into its controls.
    void showValues(Block block, const FieldValues& values);
    // The control of every field of `group`, captioned rows in `form` (or added to `box`).
    void addFields(EditorGroup group, QFormLayout* form);
    QWidget* buildControl(const FieldSpec& field);
    void showCalibrationRow(const FieldValues& values);
    void editSelectedRow();
    void fitCalibrationColumns();
    void applyEdit();
    void cancelEdit();
    void resetBlock(Block block);
    void setBlockAvailable(Block block, bool available);
    void setWritable(bool writable);
    void updateMarks();
    void markWidget(QWidget* widget, const QString& key);
    DateTexts dateTexts() const;
    void showWriteProgress(WriteStage stage, Block block);

    Host& m_host;
    link::Exchanges& m_exchanges;
    ConfigRecord& m_record;
    Prompts& m_prompts;
    ConfigFiles m_files;
    EditorSession m_session;
    bool m_writing = false;
    // A load is under way: the window stays live while the device answers, but takes no write or
    // second load until it ends.
    bool m_loading = false;
    bool m_loadAfterWrite = false;
    bool m_writable = false;
    bool m_showing = false;  // controls are being filled: their change signals are not edits
    bool m_marking = false;
    bool m_checkInput = false;  // after a refused write, invalid fields are marked as they change
    QSet<QString> m_changedKeys;
    QSet<QString> m_invalidKeys;
    QHash<QString, QString> m_wasValues;
    const FieldTable& m_table;
    std::vector<std::pair<const FieldSpec*, QWidget*>> m_controls;  // in table order
    FieldValues m_carried;  // fields the window holds without a control

    // Sensor normalizations
    QTreeWidget* m_calibration = nullptr;
    QFrame* m_editPanel = nullptr;
    QLabel* m_editLabel = nullptr;
    QSpinBox* m_q0 = nullptr;
    QSpinBox* m_q100 = nullptr;
    QSpinBox* m_writePause = nullptr;
    QPushButton* m_writeButton = nullptr;
    QLabel* m_writeStatus = nullptr;
    QLabel* m_linkLine = nullptr;
    QProgressBar* m_writeProgress = nullptr;
    std::array<QGroupBox*, 4> m_blockBoxes{};  // crane, device, calibration, settings
};

}  // namespace vel::config
