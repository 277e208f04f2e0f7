#pragma once

#include <QElapsedTimer>
#include <QObject>

class QSoundEffect;

namespace vel::board {

// Plays the alarm asynchronously; a request while it still plays is dropped.
class AlarmPlayer {
  public:
    virtual ~AlarmPlayer() = default;
    virtual void play() = 0;
    // False when there is nothing to play the alarm through.
    virtual bool hasOutput() const { return true; }
};

// The alarm "PIK" from the program's resources through Qt Multimedia. With no audio device the
// effect may claim to play forever, so "still playing" is judged by the sound's own length:
// a stuck effect can never silence the alarm for the rest of the run.
class SoundEffectAlarmPlayer : public QObject, public AlarmPlayer {
    Q_OBJECT
  public:
    static constexpr int kSoundMs = 1850;
    static constexpr int kGraceMs = 250;

    explicit SoundEffectAlarmPlayer(QObject* parent = nullptr);
    // A request is dropped only while the effect plays and its sound cannot have ended yet.
    static bool dropRequest(bool effectClaimsPlaying, qint64 msSinceStart);
    void play() override;
    bool hasOutput() const override;
    int requestsPlayed() const { return m_played; }

  private:
    QSoundEffect* m_effect;
    QElapsedTimer m_sinceStart;
    int m_played = 0;
    bool m_warned = false;
};

}  // namespace vel::board
