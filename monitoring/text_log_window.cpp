#include "monitoring/text_log_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "monitoring/text_files.h"

namespace vel::monitoring {

namespace {
const QString kPrefix = QStringLiteral("ADCLog");
const QString kSuffix = QStringLiteral(".txt");
}  // namespace

TextLogWindow::TextLogWindow(Host& host, Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window), m_host(host), m_prompts(prompts) {
    buildUi();
}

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

    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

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
    column->addWidget(m_memo, 1);
    column->addWidget(bottom);

    connect(clear, &QPushButton::clicked, this, &TextLogWindow::clearLog);
    connect(copy, &QPushButton::clicked, this, &TextLogWindow::copyToClipboard);
    connect(save, &QPushButton::clicked, this, &TextLogWindow::save);
}

bool TextLogWindow::logging() const {
    return m_switch->isChecked();
}

void TextLogWindow::appendLine(const QString& line) {
    m_memo->appendPlainText(line);
}

void TextLogWindow::showAndRaise() {
    show();
    raise();
    activateWindow();
}

void TextLogWindow::copyToClipboard() {
    m_memo->selectAll();
    QApplication::clipboard()->setText(m_memo->toPlainText());
    QTextCursor cursor = m_memo->textCursor();
    cursor.movePosition(QTextCursor::Start);
    m_memo->setTextCursor(cursor);
}

void TextLogWindow::save() {
    const QString folder = m_host.programFolder();
    const int n = firstFreeNumber(folder, kPrefix, kSuffix);
    const QString name = kPrefix + QString::number(n) + kSuffix;
    QString error;
    if (!writeWholeFile(QDir(folder).filePath(name), encodeLines(splitText(m_memo->toPlainText())),
                        &error)) {
        m_prompts.error(this, error);
        return;
    }
    m_prompts.information(this, QStringLiteral("Сохранено в ") + name);
}

void TextLogWindow::clearLog() {
    m_memo->clear();
}

}  // namespace vel::monitoring
