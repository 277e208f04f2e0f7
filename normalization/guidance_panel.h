#pragma once

#include <QWidget>
#include <optional>

#include "normalization/service_mode.h"

class QLabel;
class QPushButton;
class QSpinBox;

namespace vel::normalization {

// Beside the normalization window's controls: which sensor and mode are in work, the steps of a
// normalization with the current one marked, how steady the live code is, what the last write
// left in the device, and the undo and record buttons.
class GuidancePanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kDefaultThreshold = 20;

    explicit GuidancePanel(QWidget* parent = nullptr);

    void showSelection(int sensor, int mode, const SensorSession& session);
    void showStability(std::optional<int> spread);
    void showResult(const QString& text);
    void setRestoreAvailable(bool available);
    int threshold() const;
    // True while the last spread is at most the threshold.
    bool steady() const;

  signals:
    void restoreRequested();
    void recordRequested();

  private:
    QLabel* m_lSelection;
    QLabel* m_lSteps;
    QLabel* m_lStability;
    QSpinBox* m_sbThreshold;
    QLabel* m_lResult;
    QPushButton* m_bRestore;
    QPushButton* m_bRecord;
    std::optional<int> m_spread;
};

}  // namespace vel::normalization
