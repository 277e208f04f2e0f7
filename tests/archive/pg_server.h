#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "common/settings.h"

namespace vel::archive::testing {

// A PostgreSQL server of its own in a temporary folder, on a free loopback port, for the tests.
// initdb refuses root: as root the server runs as the `postgres` system user.
class PgServer {
  public:
    ~PgServer();
    // Creates the cluster and starts it; false with `why` when that cannot be done here.
    bool start(QString* why);
    bool stop();
    bool restart();  // after stop(), on the same port
    bool running() const { return m_running; }
    int port() const { return m_port; }
    // The server offers TLS (openssl made it a certificate).
    bool tls() const { return m_tls; }
    // A fresh database on this server, and the settings that reach it.
    ArchiveSettings createDatabase(const QString& name, QString* why);

  private:
    bool run(const QStringList& command, QString* output);
    QString pgBin(const char* program) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_data;
    int m_port = 0;
    bool m_running = false;
    bool m_asPostgres = false;
    bool m_tls = false;
};

}  // namespace vel::archive::testing
