#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextStream>
#include <QTranslator>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "cli/cli.h"

namespace {

// The signal that asked the run to stop (SIGINT, SIGTERM, SIGHUP), 0 while none has.
std::atomic<int> g_stop{0};

void requestStop(int sig) {
    // A second signal ends at once, as a user pressing Ctrl+C twice expects.
    if (g_stop.exchange(sig) != 0) std::_Exit(128 + sig);
}

}  // namespace

int main(int argc, char** argv) {
    // While TZ is unset glibc looks at /etc/localtime again on every local time; polls stamp one
    // every few milliseconds.
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("vel-cli");
    QCoreApplication::setApplicationVersion("1.2");
    // The help's headings and the parser's errors are Qt's own words; without the file they stay
    // English and the program works the same.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Russian, QLocale::Russia), "qtbase", "_",
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&qtTexts);
    }
    // A closed terminal (SIGHUP) stops like Ctrl+C: the block under way is finished and the
    // run reports what was done, instead of dying between two blocks.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, requestStop);
    // A file-size limit makes a write fail with an error instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);

    QTextStream out(stdout);
    QTextStream err(stderr);
    QTextStream in(stdin);
    vel::cli::Io io{out,
                    err,
                    in,
                    isatty(STDIN_FILENO) != 0,
                    [] { return g_stop.load() != 0; },
                    QCoreApplication::applicationDirPath(),
                    &QDateTime::currentDateTime,
                    [] { return g_stop.load(); },
                    isatty(STDERR_FILENO) != 0,
                    QLocale::system()};
    return vel::cli::run(app.arguments(), io);
}
