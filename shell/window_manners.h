#pragma once

#include <QObject>

namespace vel::shell {

// What every window of the tool does alike, installed once on the application:
// - no window opens larger than its screen's free area or partly off it, its frame and title
//   bar included once the window manager has added them (the designed minimum sizes give way;
//   the windows scroll their content instead);
// - Enter presses the focused button, as Space does;
// - Escape closes the monitoring window, the text log and the editor (each asks first if it
//   has something to lose).
// The display board, full-screen by design, keeps its own rules.
class WindowManners : public QObject {
    Q_OBJECT
  public:
    explicit WindowManners(QObject* parent = nullptr);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace vel::shell
