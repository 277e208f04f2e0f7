#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

#include "common/host.h"
#include "device/status_record.h"
#include "link/exchanges.h"
#include "monitoring/caption_files.h"
#include "monitoring/monitoring_poller.h"
#include "monitoring/session_summary.h"
#include "monitoring/status_csv_reader.h"
#include "monitoring/status_recorder.h"
#include "monitoring/status_view.h"
#include "ui/prompts.h"

class QCheckBox;
class QGroupBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTableWidget;

namespace vel::monitoring {

class ChartControls;
class EventLogPanel;
class LinkStatusStrip;
class MonitoringChart;
class TextLogWindow;

// "Мониторинг работы прибора": check lists, value lists and the sensor chart over the status
// record, polled while the window is shown. Numbers use the widget's locale (the system's unless
// set otherwise).
class MonitoringWindow : public QWidget {
    Q_OBJECT
  public:
    MonitoringWindow(Host& host, link::Exchanges& exchanges, StatusRecord& status,
                     TextLogWindow& log, Prompts& prompts, QWidget* parent = nullptr);
    ~MonitoringWindow() override;

    MonitoringPoller& poller() { return m_poller; }
    MonitoringChart& chart() { return *m_chart; }
    QStringList items(int list) const;
    ChartControls& controls() { return *m_controls; }
    EventLogPanel& events() { return *m_events; }
    bool recordingCsv() const;
    // The tables and lists follow decodes at most kDisplayMs apart, the chart's pending refresh
    // with them, so a frame is one repaint of the window; this shows the last decoded status now
    // instead of at the next frame.
    void flushDisplay();
    static constexpr qint64 kDisplayMs = 40;
    // "Открыть запись…": asks for a status CSV and shows it in the chart instead of the device
    // (polling stops); a file that cannot be read is reported and nothing changes.
    void openRecording();
    // The same from the main window without a device: the window opens showing the recording,
    // or not at all.
    void openRecordingWithoutDevice();
    // Reads `path` whole and shows it; the failure names the file and the line.
    Done showRecording(const QString& path);
    // The recording shown, none while the device is.
    const StatusRecording* recording() const { return m_recording.get(); }

  signals:
    // The window has accepted a close request and stopped polling.
    void closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildUi();
    void openingSteps();
    void closingSteps();
    void loadCaptionFiles();
    void saveCaptionFiles();
    void setItems(int list, QStringList items);

    void showDecoded();
    // Puts the last decoded status into the tables and lists.
    void showValues();
    // Each check list as wide as its longest caption.
    void widenToCaptions(int list);
    // The size and the chart-only view of the last run, or what suits the screen.
    void restoreLayout();
    void saveLayout();
    static constexpr int kDesignedHeight = 503;
    bool m_layoutRestored = false;
    static constexpr int kListMinWidth = 110, kListMaxWidth = 190;
    // The check lists and value lists for `status`.
    void showStatus(const StatusRecord& status, std::int32_t count);
    void showRecordedRow(std::size_t chartRow);
    void present(StatusRecording&& recording, const QString& name);
    void applySeriesBoxes();
    void onTrackBar(int position);
    void onChartSwitch(bool on);
    void onChartDoubleClick();
    void saveChart();
    void saveChartAs();
    void toggleChartOnly();
    void openCaptionEditor(int list);
    void closeCaptionEditor();
    void placeChartButtons();
    void startCsv();
    void stopCsv();
    void recordCsvRow();
    void markFreshness();
    void onLinkChanged();
    void onLinkResumed(qint64 gapMs);

    Host& m_host;
    StatusRecord& m_status;
    TextLogWindow& m_log;
    Prompts& m_prompts;
    MonitoringPoller m_poller;

    QTableWidget* m_values1 = nullptr;
    QTableWidget* m_values2 = nullptr;
    MonitoringChart* m_chart = nullptr;
    QCheckBox* m_chartSwitch = nullptr;
    std::array<QCheckBox*, 4> m_seriesBoxes{};
    QSlider* m_trackBar = nullptr;
    QPushButton* m_logButton = nullptr;
    QPushButton* m_chartOnlyButton = nullptr;
    QWidget* m_bottomStrip = nullptr;
    std::array<QGroupBox*, kListCount> m_groups{};  // by list - kFirstList
    std::array<QListWidget*, kListCount> m_lists{};
    ListCaptions m_items;  // all of them; the lists show the first ones
    QWidget* m_editor = nullptr;
    QPlainTextEdit* m_editorMemo = nullptr;
    int m_editorTarget = 0;
    bool m_chartOnly = false;
    ChartControls* m_controls = nullptr;
    link::LinkState* m_linkState = nullptr;
    LinkStatusStrip* m_linkStrip = nullptr;
    // How the shown values relate to the device: 0 fresh, 1 no reply, 2 bad CRC.
    int m_freshness = 0;
    StatusView m_shown;            // decoded, shown by the next display frame
    int m_shownFreshness = 0;      // 0 fresh, 1 no reply, 2 bad CRC
    QTimer m_displayTimer;         // the next frame, when a decode came early for it
    QElapsedTimer m_displayClock;  // since the last frame
    EventLogPanel* m_events = nullptr;
    // The last status with a good CRC: flag changes are counted from it.
    std::optional<StatusRecord> m_lastGood;
    StatusRecorder m_recorder;
    SessionSummary m_summary;  // of the CSV recording, for the device history
    // The link broke and is being dialled again; noted once in the events.
    bool m_linkBroken = false;
    // A recording shown instead of the device, and the recording's row of each chart row.
    std::unique_ptr<StatusRecording> m_recording;
    std::vector<std::uint32_t> m_recordingRowOf;
    // Opened from the main window without a device: nothing is polled.
    bool m_withoutDevice = false;
};

}  // namespace vel::monitoring
