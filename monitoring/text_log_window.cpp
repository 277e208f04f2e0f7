/*
 * Implements the log window. appendLine queues lines as UTF-8 in m_waiting, and fillMemo moves
 * them into the memo, driven by a single-shot timer while the window is shown and by showEvent
 * when it opens. trimMemo and moveOut push the oldest lines into a temporary spill file once the
 * memo or the hidden buffer grows past its limit. readBack pulls the newest spilled lines back
 * when an empty memo is filled, and wholeLog joins the spill file, the memo and the waiting lines
 * for saving and copying. The counters m_spilledLines, m_waitingLines and m_droppedLines must stay
 * in step with those three stores; updateNote reports them.
 */
#include "monitoring/text_log_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "common/code_page.h"
#include "monitoring/text_files.h"
#include "ui/window_placement.h"

namespace vel::monitoring {

namespace {
const QString kPrefix = QStringLiteral("ADCLog");
const QString kSuffix = QStringLiteral(".txt");
}  // namespace

TextLogWindow::TextLogWindow(Host& host, Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_host(host),
      m_prompts(prompts),
      m_spillFolder(QDir::tempPath()) {
    buildUi();
}

TextLogWindow::~TextLogWindow() = default;

void TextLogWindow::buildUi() {
    setObjectName(QStringLiteral("TForm11"));
    setWindowTitle(QStringLiteral("Текст лог"));
    resize(484, 424);
    setMinimumSize(484, 111);  // a 500 x 150 window with its frame

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("sPanel1"));
    top->setFixedHeight(41);
    m_switch = new QCheckBox(QStringLiteral("Вкл/Выкл текст лог"), top);
    m_switch->setObjectName(QStringLiteral("cbTextLog"));
    QFont bold = m_switch->font();
    bold.setBold(true);
    m_switch->setFont(bold);
    auto* clear = new QPushButton(QStringLiteral("Очистить лог"), top);
    clear->setObjectName(QStringLiteral("sBitBtn3"));
    auto* topRow = new QHBoxLayout(top);
    topRow->addWidget(m_switch);
    topRow->addStretch();
    topRow->addWidget(clear);

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("lLogNote"));
    m_note->setWordWrap(true);
    m_note->hide();

    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The undo stack would keep every appended and every trimmed line for the whole session.
    m_memo->setUndoRedoEnabled(false);
    // A log, not a text to type into: Tab moves on.
    m_memo->setTabChangesFocus(true);
    m_memo->setAccessibleName(QStringLiteral("Текстовый лог"));

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("sPanel2"));
    bottom->setFixedHeight(41);
    auto* copy = new QPushButton(QStringLiteral("Копировать в буфер обмена"), bottom);
    copy->setObjectName(QStringLiteral("sBitBtn1"));
    auto* save = new QPushButton(QStringLiteral("Сохранить на диск"), bottom);
    save->setObjectName(QStringLiteral("sBitBtn2"));
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->addWidget(copy);
    bottomRow->addStretch();
    bottomRow->addWidget(save);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(top);
    column->addWidget(m_note);
    column->addWidget(m_memo, 1);
    column->addWidget(bottom);

    m_fillTimer = new QTimer(this);
    m_fillTimer->setObjectName(QStringLiteral("logFillTimer"));
    // Because appendLine starts the timer only when it is idle, a burst of lines within one
    // interval costs a single fill.
    m_fillTimer->setSingleShot(true);
    m_fillTimer->setInterval(kFillMs);
    connect(m_fillTimer, &QTimer::timeout, this, &TextLogWindow::fillMemo);

    connect(clear, &QPushButton::clicked, this, &TextLogWindow::clearLog);
    connect(copy, &QPushButton::clicked, this, &TextLogWindow::copyToClipboard);
    connect(save, &QPushButton::clicked, this, &TextLogWindow::save);
}

bool TextLogWindow::logging() const {
    return m_switch->isChecked();
}

void TextLogWindow::appendLine(const QString& line) {
    // A line break inside a line would make two lines here and in the memo alike.
    m_waiting += line.toUtf8();
    m_waiting += '\n';
    // A line holding a line break counts as several lines, so m_waitingLines always equals the
    // number of '\n' in m_waiting.
    m_waitingLines += line.count(QLatin1Char('\n')) + 1;
    if (isVisible()) {
        if (!m_fillTimer->isActive()) m_fillTimer->start();
        return;
    }
    // With 500 lines kept and 500 moved at a time, a hidden window first acts when 1001 lines are
    // waiting, and then moves the 501 oldest out; without a spill file the threshold becomes 5501
    // and 5000 lines stay.
    if (m_waitingLines <= kHiddenLines + kTrimLines) return;
    // Without a temporary file the older lines would be lost: a hidden window then keeps as many
    // as it shows.
    const qsizetype keep = openSpill() ? kHiddenLines : kShownLines;
    if (m_waitingLines <= keep + kTrimLines) return;
    // Hidden for long: what the memo holds is older than every waiting line, so it goes first.
    if (!m_memo->document()->isEmpty()) {
        // Emptying the memo lets fillMemo later read the newest moved lines back from the spill
        // file.
        moveOut(m_memo->toPlainText().split(QLatin1Char('\n')));
        m_memo->clear();
    }
    const qsizetype excess = m_waitingLines - keep;
    qsizetype end = 0;
    // This ends just past the excess-th '\n'; the count invariant guarantees that many exist, so
    // indexOf never returns -1 here.
    for (qsizetype i = 0; i < excess; ++i) end = m_waiting.indexOf('\n', end) + 1;
    moveOut(splitText(QString::fromUtf8(m_waiting.constData(), end)));
    m_waiting.remove(0, end);
    m_waitingLines -= excess;
    updateNote();
}

QStringList TextLogWindow::waitingLines() const {
    return splitText(QString::fromUtf8(m_waiting));
}

void TextLogWindow::fillMemo() {
    // fillMemo is also called directly, by showEvent and copyToClipboard, so a pending timeout is
    // cancelled.
    m_fillTimer->stop();
    // An empty memo shows the newest lines the hidden window moved out, as if it had kept them.
    if (m_memo->document()->isEmpty() && m_waitingLines < kShownLines)
        readBack(kShownLines - m_waitingLines);
    // Example: with the memo empty and 300 lines waiting, readBack asks for 4700 more, so the
    // window opens on 5000 lines if the spill file holds that many.
    if (m_waiting.isEmpty()) return;
    m_waiting.chop(1);  // the last line's end: appendPlainText starts a line itself
    m_memo->appendPlainText(QString::fromUtf8(m_waiting));
    m_waiting.clear();
    m_waitingLines = 0;
    // Trimming waits until 5500 blocks and then cuts back to 5000, so lines are removed about once
    // per 500 appended.
    if (m_memo->blockCount() > kShownLines + kTrimLines) trimMemo();
}

void TextLogWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fillMemo();
}

qint64 TextLogWindow::lineCount() const {
    // An empty document still has one block, which must not count as a line.
    const qint64 shown = m_memo->document()->isEmpty() ? 0 : m_memo->blockCount();
    return m_spilledLines + shown + m_waitingLines;
}

void TextLogWindow::trimMemo() {
    // The cut blocks' texts go to the spill file before they are deleted, which keeps the file in
    // order from oldest to newest.
    const int excess = m_memo->blockCount() - kShownLines;
    QStringList lines;
    lines.reserve(excess);
    QTextBlock block = m_memo->document()->firstBlock();
    for (int i = 0; i < excess && block.isValid(); ++i, block = block.next()) lines << block.text();
    moveOut(lines);

    QTextCursor cursor(m_memo->document());
    cursor.movePosition(QTextCursor::Start);
    // Selecting from the start to the start of block `excess` takes the first `excess` blocks
    // together with their separators.
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
    cursor.removeSelectedText();
    updateNote();
}

bool TextLogWindow::openSpill() {
    // A failure is remembered in m_spillError, so no further file is tried until clearLog clears
    // it; moveOut sets the error too when a write fails.
    if (!m_spill && m_spillError.isEmpty()) {
        // QTemporaryFile fills in the XXXXXX and by default deletes the file when it is destroyed,
        // so each reset() removes it from disk.
        auto spill = std::make_unique<QTemporaryFile>(
            QDir(m_spillFolder).filePath(QStringLiteral("vel-log-XXXXXX.txt")));
        if (spill->open()) {
            m_spill = std::move(spill);
        } else {
            m_spillError = spill->errorString();
        }
    }
    return m_spill != nullptr;
}

void TextLogWindow::moveOut(const QStringList& lines) {
    openSpill();
    const QByteArray bytes = encodeLines(lines);
    // A short write counts as a failure.
    if (m_spill && m_spill->write(bytes) == bytes.size()) {
        m_spilledLines += lines.size();
    } else {
        if (m_spill) m_spillError = m_spill->errorString();
        m_spill.reset();
        // The failed file is deleted along with the lines it already held, so those lines join the
        // new ones in the dropped count.
        m_droppedLines += m_spilledLines + lines.size();
        m_spilledLines = 0;
    }
}

void TextLogWindow::readBack(qint64 count) {
    count = std::min(count, m_spilledLines);
    // Flushing makes size() and read() see what write() has buffered.
    if (!m_spill || count <= 0 || !m_spill->flush()) return;
    // Back from the end, a block at a time, to the start of the count-th last line.
    const qint64 size = m_spill->size();
    qint64 cut = size;
    qint64 ends = 0;
    constexpr qint64 kBlock = 16 * 1024;
    // The scan counts line ends backwards and stops at the (count+1)-th. With count 2 and
    // "a\r\nb\r\nc\r\n", the '\n' after "a" is the third end, so cut lands at the start of "b";
    // with fewer lines, cut reaches 0.
    while (cut > 0 && ends <= count) {
        const qint64 from = std::max<qint64>(0, cut - kBlock);
        if (!m_spill->seek(from)) return;
        const QByteArray block = m_spill->read(cut - from);
        if (block.size() != cut - from) return;
        qint64 i = block.size();
        while (i > 0 && ends <= count) {
            if (block[i - 1] == '\n' && ++ends > count) break;
            --i;
        }
        // If a whole block was scanned without stopping, i is 0, and the next block ends where
        // this one began.
        cut = from + i;
    }
    if (!m_spill->seek(cut)) return;
    const QByteArray tail = m_spill->read(size - cut);
    // The file gives up what the memo is about to show; if it cannot, the lines stay there.
    if (tail.size() != size - cut || !m_spill->resize(cut) || !m_spill->seek(cut)) {
        // On failure the position goes back to the end, so later writes append rather than
        // overwrite.
        m_spill->seek(m_spill->size());
        return;
    }
    const QStringList lines = decodeLines(tail);
    // The read-back lines are older than those waiting, so they go in front, each ended by '\n' as
    // m_waiting requires.
    m_waiting.prepend(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    m_waitingLines += lines.size();
    m_spilledLines -= lines.size();
    updateNote();
}

void TextLogWindow::updateNote() {
    QStringList parts;
    if (m_spilledLines > 0) {
        parts << QStringLiteral(
                     "Показаны последние %1 строк; ещё %2 более ранних строк хранятся "
                     "во временном файле и войдут в сохранение и копирование.")
                     .arg(kShownLines)
                     .arg(m_spilledLines);
    }
    if (m_droppedLines > 0) {
        parts << QStringLiteral(
                     "%1 более ранних строк отброшено: не удалось записать временный "
                     "файл (%2).")
                     .arg(m_droppedLines)
                     .arg(m_spillError);
    }
    m_note->setText(parts.join(QLatin1Char(' ')));
    m_note->setVisible(!parts.isEmpty());
}

Outcome<QByteArray> TextLogWindow::wholeLog() const {
    QByteArray bytes;
    if (m_spill) {
        // The method is const, but it moves the spill file's position: reading from the start,
        // then seeking back to the end so moveOut's next write appends.
        if (!m_spill->flush() || !m_spill->seek(0)) return fail(m_spill->errorString());
        bytes = m_spill->readAll();
        m_spill->seek(m_spill->size());
        // A short read is reported rather than saving a log with a gap in it.
        if (bytes.size() != m_spill->size()) return fail(m_spill->errorString());
    }
    bytes += encodeLines(splitText(m_memo->toPlainText()));
    bytes += encodeLines(waitingLines());
    return bytes;
}

void TextLogWindow::showAndRaise(const QWidget* centreOn) {
    // Centring only a hidden window means a shown one keeps its place.
    if (!isVisible()) centreWindow(this, centreOn);
    show();
    raise();
    activateWindow();
}

void TextLogWindow::copyToClipboard() {
    // Filling first puts the waiting lines, and any lines read back, into the memo before it is
    // copied.
    fillMemo();
    m_memo->selectAll();
    QString text = m_memo->toPlainText();
    // With lines in the spill file, the copied text is taken from wholeLog, so it passes through
    // Windows-1251 like the saved file.
    if (m_spilledLines > 0) {
        const Outcome<QByteArray> whole = wholeLog();
        if (!whole) {
            m_prompts.error(this, whole.reason());
            return;
        }
        text = fromWindows1251(*whole);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // wholeLog ends every line with CR LF, which leaves a final '\n' that the memo's own text
        // lacks; it is dropped unless the memo also ends with one.
        if (text.endsWith(QLatin1Char('\n')) && !m_memo->toPlainText().endsWith(QLatin1Char('\n')))
            text.chop(1);
    }
    QApplication::clipboard()->setText(text);
    QTextCursor cursor = m_memo->textCursor();
    cursor.movePosition(QTextCursor::Start);
    m_memo->setTextCursor(cursor);
}

void TextLogWindow::save() {
    const QString folder = m_host.programFolder();
    // Names run ADCLog0.txt, ADCLog1.txt and so on in the program folder, taking the first free
    // number.
    const int n = firstFreeNumber(folder, kPrefix, kSuffix);
    const QString name = kPrefix + QString::number(n) + kSuffix;
    const Outcome<QByteArray> whole = wholeLog();
    if (!whole) {
        m_prompts.error(this, whole.reason());
        return;
    }
    if (Done written = writeWholeFile(QDir(folder).filePath(name), *whole); !written) {
        m_prompts.error(this, written.reason());
        return;
    }
    m_prompts.information(this, QStringLiteral("Сохранено в ") + name);
}

void TextLogWindow::clearLog() {
    m_fillTimer->stop();
    m_waiting.clear();
    m_waitingLines = 0;
    m_memo->clear();
    // Resetting the spill deletes the temporary file; since the error is cleared too, the next
    // moveOut opens a new file.
    m_spill.reset();
    m_spilledLines = 0;
    m_droppedLines = 0;
    m_spillError.clear();
    updateNote();
}

}  // namespace vel::monitoring
