#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include "common/history_sink.h"
#include "common/settings.h"

namespace vel::archive {

class ArchiveWorker;

// The tool's history sink: events go to a thread of their own and from there to the archive, so
// the device never waits for it. When the archive cannot take an event (no server, a full disk,
// a corrupt file) the event is kept in the spool file and sent when the archive is back; the
// failure is reported once by problem() and the return by recovered().
class Archiver : public QObject, public HistorySink {
    Q_OBJECT
  public:
    struct Options {
        ArchiveSettings settings;
        QString defaultFile;  // the SQLite archive when the settings name none
        QString spoolFile;
        int retryMs = 10000;  // how soon a failed archive is tried again
        QString technician;
    };

    explicit Archiver(const Options& options, QObject* parent = nullptr);
    ~Archiver() override;

    // Fills in the technician, the tool's version, a uid and the time, and queues the event.
    void record(const HistoryEvent& event) override;
    void setTechnician(const QString& name);
    // Another archive from now on (the settings changed); what is spooled goes there.
    void reconfigure(const ArchiveSettings& settings);
    // Try the archive now rather than at the next retry.
    void retryNow();
    // Waits until everything queued so far is handled (stored or spooled); false on timeout.
    bool flush(int timeoutMs = 30000);

    static QString toolVersion();

  signals:
    void problem(const QString& text);
    void recovered();
    // Events stored in the archive so far, spooled ones included.
    void stored(int total);

  private:
    ArchiveWorker* m_worker;
    QThread m_thread;
    QString m_technician;
};

}  // namespace vel::archive
