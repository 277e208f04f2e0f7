#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace vel::link {

class LinkState;

// Dials the same address again after the link was lost, with a growing pause between attempts
// (1, 2, 4, 8, then 10 s), until the device answers, the user cancels, or a different device
// answers there. What it dials with and how it tells devices apart are hooks, so it runs the same
// against the TCP transport and in tests.
class Reconnector : public QObject {
    Q_OBJECT
  public:
    static constexpr int kFirstDelayMs = 1000;
    static constexpr int kLongestDelayMs = 10000;

    struct Hooks {
        // Closes what is left of the old connection (or a connect under way) without a signal
        // that would end the session.
        std::function<void()> hangUp;
        // Begins a connect to the same address; its end is reported through dialled().
        std::function<void()> dial;
        // Reads the serial number of the device that answers now; none when it cannot be read.
        std::function<std::optional<QString>()> identify;
    };

    Reconnector(LinkState& state, Hooks hooks, QObject* parent = nullptr);

    // The pause before attempt `attempt` (from 1).
    static int delayMs(int attempt);

    // The serial of the device the session is with; a device answering with another one is
    // refused. Empty: not known, nothing to compare.
    void setKnownSerial(const QString& serial) { m_serial = serial; }
    QString knownSerial() const { return m_serial; }
    // `where` names the address in messages ("127.0.0.1:8888").
    void setAddress(const QString& where) { m_address = where; }

    // Starts after a loss; nothing when already running.
    void start();
    // Stops at once: no further attempt, a connect under way is dropped.
    void cancel();
    // The transport's answer to dial().
    void dialled(bool ok);

    bool running() const { return m_running; }
    bool dialling() const { return m_dialling; }
    // The attempt under way or the next one, from 1; 0 while not running.
    int attempt() const { return m_running ? m_attempt : 0; }
    QTimer& retryTimer() { return m_retry; }

  signals:
    // The same device (or one whose serial was not known) answers again after `gapMs`.
    void resumed(qint64 gapMs);
    // A different device answers at the address: the session ends; `message` says so in Russian.
    void refused(const QString& message);

  private:
    void scheduleNext();
    void onRetry();

    LinkState& m_state;
    Hooks m_hooks;
    QTimer m_retry;
    QElapsedTimer m_down;
    QString m_serial;
    QString m_address;
    bool m_running = false;
    bool m_dialling = false;
    int m_attempt = 0;
};

}  // namespace vel::link
