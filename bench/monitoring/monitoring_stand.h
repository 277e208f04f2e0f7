#pragma once

// The monitoring window as the tool runs it, for the benchmarks that run it in a child process:
// connected to a device on the loopback, the chart and the text log on (the log's window not
// shown, its spilled lines in a temporary folder), shown at its designed size. Needs a
// QApplication.
#include <QApplication>
#include <QCheckBox>
#include <QString>
#include <QTemporaryDir>

#include "bench/bench_window_host.h"
#include "link/exchanges.h"
#include "link/pause.h"
#include "link/tcp_transport.h"
#include "monitoring/monitoring_window.h"
#include "monitoring/text_log_window.h"

namespace vel::bench {

struct MonitoringStand {
    MonitoringStand(quint16 port, int intervalMs)
        : host(dir.path() + QLatin1Char('/'), dir.path() + QLatin1Char('/'), intervalMs) {
        tcp.connectTo(QStringLiteral("127.0.0.1"), port);
        log.setSpillFolder(dir.path());
        log.findChild<QCheckBox*>(QStringLiteral("cbTextLog"))->setChecked(true);
        window.resize(960, 503);
        window.show();
        window.findChild<QCheckBox*>(QStringLiteral("sCheckBox2"))->click();
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    WindowHost host;
    SilentPrompts prompts;
    link::TcpTransport tcp;
    link::ResponsivePause pause;
    link::Exchanges exchanges{tcp, pause};
    monitoring::StatusRecord status;
    monitoring::TextLogWindow log{host, prompts};
    monitoring::MonitoringWindow window{host, exchanges, status, log, prompts};
};

}  // namespace vel::bench
