#pragma once

#include <QByteArray>
#include <QWidget>
#include <memory>
#include <optional>

#include "common/host.h"
#include "common/outcome.h"
#include "ui/prompts.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTemporaryFile;
class QTimer;

namespace vel::monitoring {

// "Текст лог": the log of the monitoring values. A top-level window without a modal parent, so it
// stays usable beside the window-modal monitoring window.
//
// A whole shift at full speed is millions of lines, and a text widget costs hundreds of bytes a
// line: the memo shows only the newest kShownLines lines, and older ones move, in the saved
// file's format, to a temporary file that saving and copying read back first. A note above the
// memo says so. If the temporary file cannot be written, the older lines are dropped and the
// note counts them.
//
// Lines are laid out only for a window that is shown: while hidden they wait in a short buffer
// of UTF-8 text, a few dozen bytes a line (its oldest lines, and the memo's, move to the
// temporary file), and showing the window reads the newest moved lines back, so it opens on as
// many lines as it would have shown all along. A shown window takes new lines in at display
// rate, not one layout per line.
class TextLogWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kShownLines = 5000;
    static constexpr int kTrimLines = 500;  // moved out at a time, so trimming is rare
    // Lines a hidden window keeps in memory while the temporary file takes the older ones.
    static constexpr int kHiddenLines = 500;
    static constexpr int kFillMs = 40;  // a shown window takes new lines in at 25 Hz

    TextLogWindow(Host& host, Prompts& prompts, QWidget* parent = nullptr);
    ~TextLogWindow() override;

    bool logging() const;
    void appendLine(const QString& line);
    // Lines in the log: the ones moved out and the memo's.
    qint64 lineCount() const;
    qint64 droppedLines() const { return m_droppedLines; }
    // Where the older lines go; the system's temporary folder unless set.
    void setSpillFolder(const QString& folder) { m_spillFolder = folder; }
    // Shows the window, centred on `centreOn` (or the screen) when it was hidden, or brings it to
    // the front.
    void showAndRaise(const QWidget* centreOn = nullptr);

    void copyToClipboard();
    void save();
    void clearLog();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void buildUi();
    // Moves the waiting lines into the memo.
    void fillMemo();
    void trimMemo();
    // Opens the temporary file if it is not yet; false when it cannot be.
    bool openSpill();
    // Keeps `lines` (the oldest of the log) in the temporary file, or counts them dropped.
    void moveOut(const QStringList& lines);
    // Takes up to `count` of the newest lines out of the temporary file, back in front of the
    // waiting ones.
    void readBack(qint64 count);
    // The waiting lines as texts.
    QStringList waitingLines() const;
    void updateNote();
    // The whole log in the saved file's format.
    Outcome<QByteArray> wholeLog() const;

    Host& m_host;
    Prompts& m_prompts;
    QCheckBox* m_switch = nullptr;
    QLabel* m_note = nullptr;
    QPlainTextEdit* m_memo = nullptr;
    QString m_spillFolder;
    // Newer than the memo's lines, not yet laid out: each line in UTF-8 and ended by '\n'.
    QByteArray m_waiting;
    qsizetype m_waitingLines = 0;
    QTimer* m_fillTimer = nullptr;
    std::unique_ptr<QTemporaryFile> m_spill;
    qint64 m_spilledLines = 0;
    qint64 m_droppedLines = 0;
    QString m_spillError;
};

}  // namespace vel::monitoring
