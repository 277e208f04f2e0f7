/*
 * Supplies four fixed palettes applied over the Fusion style, and a SkinManager that switches the
 * application between one of them and the platform look. The manager records the application's
 * style name and palette when it is constructed. Switching the skin off restores those recorded
 * values, so the look at construction time is what "off" means. Selecting a skin changes only the
 * index unless skins are active. apply is the single place where the style and palette are set.
 */
#include "shell/skins.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <algorithm>

namespace vel::shell {
namespace {

struct Look {
    QColor window, base, alternate, text, button, buttonText, highlight, highlightText;
};

// Vista, Graphite, Office2010 Blue, WOT, in that order.
const Look kLooks[] = {
    {QColor(0xF0, 0xF0, 0xF0), Qt::white, QColor(0xE8, 0xF0, 0xFA), Qt::black,
     QColor(0xE1, 0xEC, 0xF8), Qt::black, QColor(0x33, 0x99, 0xFF), Qt::white},
    {QColor(0x4A, 0x4D, 0x52), QColor(0x36, 0x38, 0x3C), QColor(0x42, 0x45, 0x4A),
     QColor(0xE8, 0xE8, 0xE8), QColor(0x5A, 0x5E, 0x64), QColor(0xF0, 0xF0, 0xF0),
     QColor(0x8A, 0xA4, 0xC8), Qt::black},
    {QColor(0xCF, 0xDD, 0xEE), Qt::white, QColor(0xE3, 0xEC, 0xF7), QColor(0x1E, 0x39, 0x5B),
     QColor(0xDB, 0xE6, 0xF4), QColor(0x1E, 0x39, 0x5B), QColor(0xFF, 0xD8, 0x6C), Qt::black},
    {QColor(0x3B, 0x3A, 0x2E), QColor(0x2A, 0x29, 0x21), QColor(0x34, 0x33, 0x29),
     QColor(0xE6, 0xD9, 0xA8), QColor(0x55, 0x52, 0x3C), QColor(0xF2, 0xE6, 0xB8),
     QColor(0xB0, 0x8A, 0x2C), Qt::black},
};

// Halfway between the text and what it stands on: visibly greyed on light and dark looks alike
// (darkening black text left disabled buttons looking live).
QColor greyed(const QColor& text, const QColor& background) {
    // Mixes 45 % of the text colour with 55 % of the background. Black text on white gives (0*45 +
    // 255*55)/100 = 140 in each channel.
    const auto mix = [](int a, int b) { return (a * 45 + b * 55) / 100; };
    return QColor(mix(text.red(), background.red()), mix(text.green(), background.green()),
                  mix(text.blue(), background.blue()));
}

QPalette paletteOf(const Look& l) {
    QPalette p;
    p.setColor(QPalette::Window, l.window);
    p.setColor(QPalette::WindowText, l.text);
    p.setColor(QPalette::Base, l.base);
    p.setColor(QPalette::AlternateBase, l.alternate);
    p.setColor(QPalette::Text, l.text);
    p.setColor(QPalette::Button, l.button);
    p.setColor(QPalette::ButtonText, l.buttonText);
    p.setColor(QPalette::Highlight, l.highlight);
    p.setColor(QPalette::HighlightedText, l.highlightText);
    p.setColor(QPalette::ToolTipBase, l.base);
    p.setColor(QPalette::ToolTipText, l.text);
    // Only disabled text roles are greyed; the other disabled roles keep the palette's defaults.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, greyed(l.buttonText, l.button));
    p.setColor(QPalette::Disabled, QPalette::WindowText, greyed(l.text, l.window));
    p.setColor(QPalette::Disabled, QPalette::Text, greyed(l.text, l.base));
    p.setColor(QPalette::Disabled, QPalette::Light, l.window);
    return p;
}

}  // namespace

QPalette SkinManager::paletteFor(int index) {
    // Out-of-range indexes are clamped: -1 gives the first look and 9 gives the last.
    return paletteOf(kLooks[std::clamp(index, 0, static_cast<int>(std::size(kLooks)) - 1)]);
}

const QStringList& SkinManager::skinNames() {
    // The names are in the same order as kLooks, so a name's position is also its palette's index.
    static const QStringList kNames{
        QStringLiteral("Vista (internal)"), QStringLiteral("Graphite (internal)"),
        QStringLiteral("Office2010 Blue (internal)"), QStringLiteral("WOT (internal)")};
    return kNames;
}

SkinManager::SkinManager(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("sSkinManager1"));
    // The style name is kept only if a style exists; otherwise switching off restores just the
    // palette.
    if (QApplication::style()) m_platformStyle = QApplication::style()->name();
    m_platformPalette = QApplication::palette();
}

void SkinManager::setActive(bool active) {
    // Repeating the current state does nothing, which avoids an unneeded style change and
    // repolish.
    if (active == m_active) return;
    m_active = active;
    apply();
}

void SkinManager::selectByName(const QString& name) {
    const auto i = skinNames().indexOf(name);
    if (i < 0) return;
    m_index = static_cast<int>(i);
    if (m_active) apply();  // switched off, the look does not depend on the selection
}

void SkinManager::next() {
    // Wraps around: from index 3, (3 + 1) % 4 selects "Vista (internal)". Because it goes through
    // selectByName, it takes effect only while skins are active.
    selectByName(skinNames().value((m_index + 1) % skinNames().size()));
}

void SkinManager::apply() {
    if (m_active) {
        // Changing the style repolishes every widget: only when it is not Fusion already.
        if (QApplication::style()->name() != QLatin1String("fusion")) {
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        }
        // m_index is only ever set from a position in skinNames, so it stays a valid index into
        // kLooks.
        QApplication::setPalette(paletteOf(kLooks[m_index]));
    } else {
        if (!m_platformStyle.isEmpty()) QApplication::setStyle(m_platformStyle);
        QApplication::setPalette(m_platformPalette);
    }
}

}  // namespace vel::shell
