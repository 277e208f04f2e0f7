#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace vel {

// Every message box and file dialog goes through here, so tests answer from a script.
class Prompts {
  public:
    virtual ~Prompts() = default;
    // A message with an OK button only.
    virtual void information(QWidget* parent, const QString& text) = 0;
    // The standard error box for a failure the user must see.
    virtual void error(QWidget* parent, const QString& text) = 0;
    // A Yes/No question with the information icon; true only for Yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
    // A file-open dialog; an empty result means cancelled. `filter` uses Qt's "Name (*.ext)".
    virtual QString openFile(QWidget* parent, const QString& filter) = 0;
    // A file-save dialog starting at `suggested`; an empty result means cancelled.
    virtual QString saveFile(QWidget* parent, const QString& filter, const QString& suggested) {
        Q_UNUSED(parent);
        Q_UNUSED(filter);
        return suggested;
    }
    // A line of text asked for; none when cancelled.
    virtual std::optional<QString> text(QWidget* parent, const QString& title,
                                        const QString& label) {
        Q_UNUSED(parent);
        Q_UNUSED(title);
        Q_UNUSED(label);
        return QString();
    }
    // One of `items` chosen, by index; none when cancelled.
    virtual std::optional<int> choose(QWidget* parent, const QString& title, const QString& label,
                                      const QStringList& items) {
        Q_UNUSED(parent);
        Q_UNUSED(title);
        Q_UNUSED(label);
        Q_UNUSED(items);
        return 0;
    }
    virtual void beep() = 0;
};

class QtPrompts : public Prompts {
  public:
    void information(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text) override;
    QString openFile(QWidget* parent, const QString& filter) override;
    QString saveFile(QWidget* parent, const QString& filter, const QString& suggested) override;
    std::optional<QString> text(QWidget* parent, const QString& title,
                                const QString& label) override;
    std::optional<int> choose(QWidget* parent, const QString& title, const QString& label,
                              const QStringList& items) override;
    void beep() override;
};

}  // namespace vel
