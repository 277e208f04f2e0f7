#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <vector>

#include "device/config_diff.h"

namespace vel::cli {

// Exit codes, the same for every command.
enum Exit : int {
    kSuccess = 0,
    kDeviceFailure = 1,  // link or device: no connection, timeout, closed, bad CRC, failed write
    kUsageOrFile = 2,    // bad arguments, a file that cannot be read, written or is not ours
    kDifferences = 3,    // verification found differences; for diff: the two differ
};

// What a run talks to: the streams, the terminal and the place it runs from.
struct Io {
    QTextStream& out;                     // results only
    QTextStream& err;                     // one line per error, naming the cause
    QTextStream& in;                      // the restore question's answer
    bool interactive = false;             // `in` is a terminal
    std::function<bool()> stopRequested;  // Ctrl+C
    QString programFolder;                // holds vel-service.INI and data/backup/
    std::function<QDateTime()> clock = &QDateTime::currentDateTime;
    // Which signal asked to stop (SIGINT, SIGTERM, SIGHUP); 0 or unset: Ctrl+C is assumed.
    std::function<int()> stopSignal = {};
    // `err` is a terminal: progress lines go there, rewritten in place.
    bool progress = false;
    // Numbers in files follow it (CSV separator and decimal mark) unless an option says.
    QLocale locale = QLocale::system();
};

// `dump --json`'s fields: the key of every field with its value (numbers as numbers, flags as
// booleans, texts as strings).
QJsonObject fieldsJson(const std::vector<config::FieldValue>& fields);

// Runs one command line (args[0] is the program name); returns the exit code.
int run(const QStringList& args, Io& io);

}  // namespace vel::cli
