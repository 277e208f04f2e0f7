#pragma once

#include <QObject>
#include <QPalette>
#include <QStringList>

namespace vel::shell {

// The four named looks of the tool, our own palettes over the Fusion style. Switched off, the
// windows take the platform's default look.
class SkinManager : public QObject {
    Q_OBJECT
  public:
    static const QStringList& skinNames();
    // The palette of a named look, by its index.
    static QPalette paletteFor(int index);

    explicit SkinManager(QObject* parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    int index() const { return m_index; }
    QString skinName() const { return skinNames().value(m_index); }
    // Selects a skin by its name; an unknown name leaves the selection as it is.
    void selectByName(const QString& name);
    // The next skin, back to the first after the last.
    void next();

  private:
    void apply();

    bool m_active = false;
    int m_index = 0;
    QString m_platformStyle;
    QPalette m_platformPalette;
};

}  // namespace vel::shell
