#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

namespace vel::link {
class LinkState;
}

namespace vel::monitoring {

// A status line under the monitoring window's lists: the link state in words, the good, failed
// and bad-CRC exchanges since the connect, and the age of the last good status. The counters are
// pulled a few times a second while the strip is shown, not pushed by every exchange.
class LinkStatusStrip : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRefreshMs = 250;

    explicit LinkStatusStrip(link::LinkState* state, QWidget* parent = nullptr);

    // Reads the state now.
    void refresh();
    QString stateText() const;
    QString countersText() const;
    QString ageText() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    link::LinkState* m_state;
    QLabel* m_stateLabel;
    QLabel* m_countersLabel;
    QLabel* m_ageLabel;
    QTimer m_timer;
};

}  // namespace vel::monitoring
