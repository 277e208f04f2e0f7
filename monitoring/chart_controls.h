#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace vel::monitoring {

// The controls under the chart beside the original strip: pause, back to live,
// the time window, auto-scale, a time axis, picture export in other formats, and CSV recording.
class ChartControls : public QWidget {
    Q_OBJECT
  public:
    // Time windows offered, in seconds; 0 is "всё".
    static constexpr int kWindows[] = {60, 300, 900, 0};

    explicit ChartControls(QWidget* parent = nullptr);

    QPushButton* pauseButton() const { return m_pause; }
    QPushButton* liveButton() const { return m_live; }
    QComboBox* windowChoice() const { return m_window; }
    QCheckBox* autoScale() const { return m_autoScale; }
    QCheckBox* timeAxis() const { return m_timeAxis; }
    QPushButton* saveAsButton() const { return m_saveAs; }
    QPushButton* csvButton() const { return m_csv; }
    QPushButton* openButton() const { return m_open; }
    // The chosen time window in seconds, 0 for all.
    int windowSeconds() const;

  private:
    QPushButton* m_pause;
    QPushButton* m_live;
    QComboBox* m_window;
    QCheckBox* m_autoScale;
    QCheckBox* m_timeAxis;
    QPushButton* m_saveAs;
    QPushButton* m_csv;
    QPushButton* m_open;
};

}  // namespace vel::monitoring
