// Writes numbered events into an archive, one line "stored N" after each commit, for the tests
// that run several writers at once or kill one in the middle of a write.
//   archive_writer sqlite FILE TAG COUNT
//   archive_writer postgres HOST PORT DATABASE USER TAG COUNT
// COUNT 0 writes until killed; with VEL_WRITER_GO set it starts once that file exists.
#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <cstdio>

#include "archive/archive.h"

using namespace vel;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    ArchiveSettings s;
    QString tag;
    long long count = 0;
    if (a.size() == 5 && a[1] == "sqlite") {
        s.file = a[2];
        tag = a[3];
        count = a[4].toLongLong();
    } else if (a.size() == 8 && a[1] == "postgres") {
        s.kind = ArchiveSettings::Kind::Postgres;
        s.host = a[2];
        s.port = a[3].toInt();
        s.database = a[4];
        s.user = a[5];
        tag = a[6];
        count = a[7].toLongLong();
    } else {
        std::fprintf(stderr,
                     "usage: archive_writer sqlite FILE TAG COUNT | postgres HOST PORT DB "
                     "USER TAG COUNT\n");
        return 2;
    }
    archive::Archive archive;
    if (Done opened = archive.open(s, {}); !opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.reason()));
        return 1;
    }
    std::printf("open\n");
    std::fflush(stdout);
    // Several writers start together: each waits for this file once its archive is open.
    const QString go = qEnvironmentVariable("VEL_WRITER_GO");
    while (!go.isEmpty() && !QFile::exists(go)) QThread::msleep(5);
    for (long long i = 0; count <= 0 || i < count; ++i) {
        HistoryEvent e;
        e.kind = "write";
        e.uid = QString("%1-%2").arg(tag).arg(i);
        e.serial = QString("S%1").arg(i % 7);
        e.time = QDateTime::currentDateTime();
        e.image = QByteArray(2048, char(i % 251));  // a new image now and then, shared after
        e.details = {{"tag", tag}, {"n", double(i)}, {"pad", QString(200, QChar('x'))}};
        const Outcome<bool> r = archive.record(e);
        if (!r) {
            std::fprintf(stderr, "%s\n", qPrintable(r.reason()));
            return 1;
        }
        std::printf("stored %lld\n", i);
        std::fflush(stdout);
    }
    return 0;
}
