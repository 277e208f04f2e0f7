#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

namespace vel::link {
class LinkState;
}

namespace vel::monitoring {

class StatusRecorder;

// A status line under the monitoring window's lists: the link state in words, the good, failed
// and bad-CRC exchanges since the connect, and the age of the last good status. The counters are
// pulled a few times a second while the strip is shown, not pushed by every exchange.
class LinkStatusStrip : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRefreshMs = 250;

    explicit LinkStatusStrip(link::LinkState* state, QWidget* parent = nullptr);

    // While `recorder` records, a second line shows its file, rows, time and size.
    void setRecorder(const StatusRecorder* recorder) { m_recorder = recorder; }

    // Reads the state now.
    void refresh();
    QString stateText() const;
    QString countersText() const;
    QString ageText() const;
    // "Запись CSV: run.csv — 1234 строк, 00:01:05, 120,5 КБ"; empty while nothing records.
    QString recordingText() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    link::LinkState* m_state;
    QLabel* m_stateLabel;
    QLabel* m_countersLabel;
    QLabel* m_ageLabel;
    QLabel* m_recordingLabel;
    const StatusRecorder* m_recorder = nullptr;
    QTimer m_timer;
};

}  // namespace vel::monitoring
