#include "archive/archiver.h"

#include <QDateTime>
#include <QSemaphore>
#include <QTimer>
#include <QUuid>
#include <deque>

#include "archive/archive.h"
#include "archive/spool.h"

namespace vel::archive {

// Lives in the archiver's thread: the connection is made there and used nowhere else.
class ArchiveWorker : public QObject {
    Q_OBJECT
  public:
    explicit ArchiveWorker(const Archiver::Options& options)
        : m_settings(options.settings),
          m_defaultFile(options.defaultFile),
          m_spool(options.spoolFile),
          m_retryMs(options.retryMs) {}

    void start() {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, [this] { attempt(); });
        // Opened at once, so a broken archive is told before any device work, and events left
        // from an earlier run go first.
        attempt();
    }

    void take(const HistoryEvent& event) {
        if (m_failing || !ready() || !replay()) {
            keep(event);
            return;
        }
        const Outcome<bool> r = m_archive.record(event);
        if (!r) {
            failed(r.reason());
            keep(event);
            return;
        }
        emit stored(++m_stored);
    }

    void reconfigure(const ArchiveSettings& settings) {
        m_settings = settings;
        m_archive.close();
        m_failing = false;
        attempt();
    }

    void attempt() {
        m_failing = false;
        if (ready()) replay();
    }

    void stop() {
        if (m_timer) m_timer->stop();
        m_archive.close();
    }

  signals:
    void problem(const QString& text);
    void recovered();
    void stored(int total);

  private:
    // Open, opening it when it is not; a failure starts the retry timer.
    bool ready() {
        if (m_archive.isOpen()) return true;
        if (Done opened = m_archive.open(m_settings, m_defaultFile); !opened) {
            failed(opened.reason());
            return false;
        }
        return true;
    }

    // Sends what waits, oldest first; true when nothing waits any more. An event sent twice
    // (stored before a crash, still in the spool) is stored once: events are unique by uid.
    bool replay() {
        const std::vector<HistoryEvent> waiting = m_spool.read();
        std::size_t sent = 0;
        for (; sent < waiting.size(); ++sent) {
            const Outcome<bool> r = m_archive.record(waiting[sent]);
            if (!r) break;
            if (*r) ++m_stored;
        }
        if (sent > 0) (void)m_spool.dropFirst(sent);
        if (sent < waiting.size()) {
            failed(QString("Архив не принял отложенные события (%1)").arg(waiting.size() - sent));
            return false;
        }
        while (!m_memory.empty()) {
            const Outcome<bool> r = m_archive.record(m_memory.front());
            if (!r) {
                failed(r.reason());
                return false;
            }
            m_memory.pop_front();
            if (*r) ++m_stored;
        }
        if (sent > 0) emit stored(m_stored);
        if (m_reported) {
            m_reported = false;
            emit recovered();
        }
        return true;
    }

    void keep(const HistoryEvent& event) {
        if (Done spooled = m_spool.append(event); !spooled) {
            // Not even the spool takes it: it waits in memory for this run.
            m_memory.push_back(event);
            report(spooled.reason());
        }
    }

    void failed(const QString& reason) {
        m_archive.close();
        m_failing = true;
        report(reason);
        if (m_timer && !m_timer->isActive()) m_timer->start(m_retryMs);
    }

    void report(const QString& reason) {
        if (m_reported) return;
        m_reported = true;
        emit problem(reason);
    }

    ArchiveSettings m_settings;
    QString m_defaultFile;
    Spool m_spool;
    int m_retryMs;
    Archive m_archive;
    QTimer* m_timer = nullptr;
    std::deque<HistoryEvent> m_memory;
    bool m_failing = false;   // waiting for the retry
    bool m_reported = false;  // the failure was told and the archive has not come back since
    int m_stored = 0;
};

QString Archiver::toolVersion() {
    return QStringLiteral(VEL_TOOL_VERSION);
}

Archiver::Archiver(const Options& options, QObject* parent)
    : QObject(parent), m_worker(new ArchiveWorker(options)), m_technician(options.technician) {
    m_thread.setObjectName("archive");
    m_worker->moveToThread(&m_thread);
    connect(m_worker, &ArchiveWorker::problem, this, &Archiver::problem);
    connect(m_worker, &ArchiveWorker::recovered, this, &Archiver::recovered);
    connect(m_worker, &ArchiveWorker::stored, this, &Archiver::stored);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->start(); }, Qt::QueuedConnection);
}

Archiver::~Archiver() {
    (void)flush();
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->stop(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void Archiver::record(const HistoryEvent& event) {
    HistoryEvent e = event;
    if (e.technician.isEmpty()) e.technician = m_technician;
    if (e.toolVersion.isEmpty()) e.toolVersion = toolVersion();
    if (e.uid.isEmpty()) e.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!e.time.isValid()) e.time = QDateTime::currentDateTime();
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, e = std::move(e)] { w->take(e); }, Qt::QueuedConnection);
}

void Archiver::setTechnician(const QString& name) {
    m_technician = name.trimmed();
}

void Archiver::reconfigure(const ArchiveSettings& settings) {
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, settings] { w->reconfigure(settings); }, Qt::QueuedConnection);
}

void Archiver::retryNow() {
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->attempt(); }, Qt::QueuedConnection);
}

bool Archiver::flush(int timeoutMs) {
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        m_worker, [done] { done->release(); }, Qt::QueuedConnection);
    return done->tryAcquire(1, timeoutMs);
}

}  // namespace vel::archive

#include "archiver.moc"
