#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "cli/cli.h"

namespace {

std::atomic<bool> g_stop{false};

void requestStop(int) {
    // A second Ctrl+C ends at once, as a user pressing it twice expects.
    if (g_stop.exchange(true)) std::_Exit(130);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("vel-cli");
    QCoreApplication::setApplicationVersion("1.2");
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    // A file-size limit makes a write fail with an error instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);

    QTextStream out(stdout);
    QTextStream err(stderr);
    QTextStream in(stdin);
    vel::cli::Io io{out,
                    err,
                    in,
                    isatty(STDIN_FILENO) != 0,
                    [] { return g_stop.load(); },
                    QCoreApplication::applicationDirPath(),
                    &QDateTime::currentDateTime};
    return vel::cli::run(app.arguments(), io);
}
