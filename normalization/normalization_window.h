#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "normalization/calibration_record.h"
#include "normalization/guidance_panel.h"
#include "normalization/service_mode.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTimer;
class QToolButton;

namespace vel {
class Host;
class Prompts;
}  // namespace vel

namespace vel::normalization {

// TFormNormir: shows the selected sensor's codes in the current mode, posts keys, sensor steps
// and recalculations to the service-mode exchange, and switches the relays at once.
class NormalizationWindow : public QWidget, public ServiceModeView {
    Q_OBJECT
  public:
    static inline const QString kFaktWarning = QStringLiteral(
        "Значение в поле \"Реально нагружено\" отсутствует или равно нулю! Пересчёт не "
        "произведён.");
    static inline const QString kFaktTooPrecise = QStringLiteral(
        "Значение в поле \"Реально нагружено\" задано точнее 0,001 т: такой точности груз не "
        "известен, а прибор её не различает. Пересчёт не произведён.");
    static inline const QString kConfirmTitle = QStringLiteral("Внимание!");
    // The designed client area and the guidance panel beside it.
    static constexpr int kPageWidth = 526 + 258, kPageHeight = 488;

    NormalizationWindow(ServiceModeExchange& exchange, monitoring::StatusRecord& status, Host& host,
                        Prompts& prompts, QWidget* parent = nullptr);

    // ServiceModeView
    void setCaption(const QString& text) override;
    void setAdcLabel(const QString& text) override;
    void showValues(const ShownValues& values) override;
    void showOutputs(std::uint8_t outputs) override;
    void message(const QString& text) override;
    bool isShowing() const override { return isVisible(); }
    void closeWindow() override { close(); }
    RecalcInputs recalcInputs() const override;
    void setPollTimer(bool running) override;
    void showResult(const QString& text) override;
    void showStability(std::optional<int> spread) override;
    void passportRead(bool ok) override;
    void warnCalibration(const QStringList& warnings) override;
    void tickEnded() override;

    // Text read as a decimal integer; anything else counts as 0.
    static int fieldValue(const QLineEdit* edit);
    // The calibration record of this session as it stands now.
    CalibrationRecord calibrationRecord() const;

  signals:
    void closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildUi();
    // Runs `act` now, or after the tick under way: a question opened during a tick's wait would
    // hold its exchanges (and the device in service mode) for as long as it stays open.
    void betweenTicks(std::function<void()> act);
    void askAboutCalibration(const QStringList& warnings);
    void keyReleased(QObject* button);
    void relayReleased();
    // The live code the technician confirmed for a key; none when declined.
    std::optional<std::uint16_t> confirmKey(bool zero);
    bool confirmRecalculation();
    // True on a steady live code, or when the technician chose to write an unsteady one.
    bool acceptUnsteady();
    void requestRestore();
    void requestRecord();
    void writeRecord();
    void refreshGuidance();

    ServiceModeExchange& m_exchange;
    monitoring::StatusRecord& m_status;
    Host& m_host;
    Prompts& m_prompts;

    QLabel* m_lRegim = nullptr;
    QLineEdit* m_eNol = nullptr;
    QLineEdit* m_eDelta = nullptr;
    QLineEdit* m_eNominal = nullptr;
    QLabel* m_lModeNote = nullptr;
    QToolButton* m_bVibor = nullptr;
    QToolButton* m_bNol = nullptr;
    QToolButton* m_bNominal = nullptr;
    QLabel* m_label1 = nullptr;
    QLineEdit* m_eNeed = nullptr;
    QLineEdit* m_eFakt = nullptr;
    QToolButton* m_bPeres4et = nullptr;
    QCheckBox* m_relays[8] = {};
    QTimer* m_timer1 = nullptr;
    GuidancePanel* m_guidance = nullptr;
    QScrollArea* m_scroll = nullptr;
    bool m_recordPending = false;
    QLabel* m_lLinkState = nullptr;
    std::vector<std::function<void()>> m_betweenTicks;
};

}  // namespace vel::normalization
