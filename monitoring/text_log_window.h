#pragma once

#include <QWidget>

#include "common/host.h"
#include "common/prompts.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace vel::monitoring {

// "Текст лог": the in-memory log of the monitoring values. A top-level window without a modal
// parent, so it stays usable beside the window-modal monitoring window.
class TextLogWindow : public QWidget {
    Q_OBJECT
  public:
    TextLogWindow(Host& host, Prompts& prompts, QWidget* parent = nullptr);

    bool logging() const;
    void appendLine(const QString& line);
    // Shows the window, or brings it to the front.
    void showAndRaise();

    void copyToClipboard();
    void save();
    void clearLog();

  private:
    void buildUi();

    Host& m_host;
    Prompts& m_prompts;
    QCheckBox* m_switch = nullptr;
    QPlainTextEdit* m_memo = nullptr;
};

}  // namespace vel::monitoring
