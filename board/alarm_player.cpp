/*
 * Plays the alarm sound from the program's resources through QSoundEffect, dropping a request only
 * while an earlier sound can still be playing. The constructor loads the effect and writes one log
 * warning if it ever enters its error state. play asks dropRequest using the time since the last
 * start, and restarts an effect that claims to play beyond kSoundMs + kGraceMs.
 */
#include "board/alarm_player.h"

#include <QAudioDevice>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

Q_LOGGING_CATEGORY(lcSound, "vel.sound")

namespace vel::board {

SoundEffectAlarmPlayer::SoundEffectAlarmPlayer(QObject* parent)
    : QObject(parent), m_effect(new QSoundEffect(this)) {
    m_effect->setObjectName(QStringLiteral("PIK"));
    m_effect->setSource(QUrl(QStringLiteral("qrc:/PIK")));
    connect(m_effect, &QSoundEffect::statusChanged, this, [this] {
        if (m_effect->status() == QSoundEffect::Error && !m_warned) {
            m_warned = true;
            qCWarning(lcSound, "the alarm sound cannot be played here; the board works silently");
        }
    });
}

// With the default constants: playing and 1000 ms since start is dropped, but 2100 ms (1850 + 250)
// is not; -1 means nothing started yet and is never dropped.
bool SoundEffectAlarmPlayer::dropRequest(bool effectClaimsPlaying, qint64 msSinceStart) {
    return effectClaimsPlaying && msSinceStart >= 0 && msSinceStart < kSoundMs + kGraceMs;
}

bool SoundEffectAlarmPlayer::hasOutput() const {
    return !QMediaDevices::audioOutputs().isEmpty() && m_effect->status() != QSoundEffect::Error;
}

void SoundEffectAlarmPlayer::play() {
    // -1 stands for "never started", which dropRequest rejects through its msSinceStart >= 0 test.
    const qint64 since = m_sinceStart.isValid() ? m_sinceStart.elapsed() : -1;
    if (dropRequest(m_effect->isPlaying(), since)) return;
    if (m_effect->isPlaying()) m_effect->stop();  // stuck: claims to play long past its end
    m_effect->play();
    // The clock restarts with every sound actually started, never with a dropped request.
    m_sinceStart.start();
    ++m_played;
}

}  // namespace vel::board
