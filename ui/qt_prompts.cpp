/*
 * Answers each prompt with Qt's standard modal dialogs, each of which blocks until the user closes
 * it. Information and error boxes take the application name as their title. A cancelled file
 * dialog comes back as an empty string, and a cancelled text or item dialog as no value.
 */
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "ui/prompts.h"

namespace vel {

void QtPrompts::information(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QApplication::applicationName(), text, QMessageBox::Ok);
}

void QtPrompts::error(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, QApplication::applicationName(), text, QMessageBox::Ok);
}

bool QtPrompts::question(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    // Every question guards a write to the device: Enter alone must not confirm it.
    box.setDefaultButton(QMessageBox::No);
    // Escape or closing the box also counts as No, so only a click on Yes returns true.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString QtPrompts::openFile(QWidget* parent, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

QString QtPrompts::saveFile(QWidget* parent, const QString& filter, const QString& suggested) {
    return QFileDialog::getSaveFileName(parent, QString(), suggested, filter);
}

std::optional<QString> QtPrompts::text(QWidget* parent, const QString& title,
                                       const QString& label) {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(parent, title, label, QLineEdit::Normal, QString(), &ok);
    // An accepted empty line still returns an empty string, which differs from cancelling.
    if (!ok) return std::nullopt;
    return answer;
}

std::optional<int> QtPrompts::choose(QWidget* parent, const QString& title, const QString& label,
                                     const QStringList& items) {
    bool ok = false;
    const QString answer = QInputDialog::getItem(parent, title, label, items, 0, false, &ok);
    if (!ok) return std::nullopt;
    // The chosen text is mapped back to its index, so with duplicate items the first match wins;
    // item 0 is preselected and the list cannot be edited.
    return int(items.indexOf(answer));
}

void QtPrompts::beep() {
    QApplication::beep();
}

}  // namespace vel
