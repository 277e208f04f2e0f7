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
    // The help's headings and the parser's errors are Qt's own words; without the file they stay
    // English and the program works the same.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Russian, QLocale::Russia), "qtbase", "_",
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&qtTexts);
    }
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
