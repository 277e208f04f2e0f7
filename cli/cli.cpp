/*
 * Runs the device's command-line tool: it parses the global options, finds the command in a table,
 * parses that command's own options, resolves host, port and poll interval from the settings file,
 * builds a Session and runs the command. The Session carries the streams, opens the TCP link on
 * first use and turns every failure into one error line plus an exit code, closing any progress
 * line first. Commands either read configuration blocks from the device, read a 2048-byte
 * configuration file, compare the two, write them with a backup and a read-back check, or poll the
 * device status in a loop. A command must call connect() and get true before it calls exchanges().
 */
#include "cli/cli.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QThread>
#include <csignal>
#include <memory>
#include <optional>

#include "cli/history_commands.h"
#include "cli/status_text.h"
#include "common/app_paths.h"
#include "common/device_lock.h"
#include "common/settings.h"
#include "common/whole_file.h"
#include "config/config_file.h"
#include "config/device_transfer.h"
#include "config/history_events.h"
#include "device/config_diff.h"
#include "device/status_record.h"
#include "link/exchanges.h"
#include "link/link_error.h"
#include "link/pause.h"
#include "link/tcp_transport.h"
#include "monitoring/flag_events.h"
#include "monitoring/status_csv.h"
#include "monitoring/status_view.h"

namespace vel::cli {
namespace {

using config::ConfigFileImage;
using config::ConfigRecord;

// Prefixes every error line, names the tool in the help texts, and is the first word of the
// argument list given to a command's own parser.
constexpr char kProgram[] = "vel-cli";
// The literal argument that diff reads from the device instead of from a file.
constexpr char kDeviceArgument[] = "device";
// Connect timeout when --timeout is absent; it is passed only to connectTo, not to the exchanges.
constexpr int kDefaultConnectTimeoutMs = 5000;

// The message's lines as one: a line that ends a sentence is followed by a space, not "; ".
QString oneLine(const QString& text) {
    QString out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // The separator depends on how the text so far ends. For example, "Нет файла.\nПовторите"
        // becomes "Нет файла. Повторите", and "a\nb" becomes "a; b". An empty first line adds no
        // separator before the second.
        if (!out.isEmpty()) out += out.endsWith(QLatin1Char('.')) ? " " : "; ";
        out += line;
    }
    return out;
}

// A reason as the first part of a longer sentence: without its full stop.
QString clause(QString text) {
    while (text.endsWith(QLatin1Char('.'))) text.chop(1);
    // Every trailing stop is removed, so "диск полон.." becomes "диск полон" and the caller can
    // add its own ". …".
    return text;
}

// Wraps the link layer's two-digit hex text as a QString, for the computed and received CRC bytes
// in the status error.
QString hex2(std::uint8_t b) {
    return QString::fromStdString(link::hex2(b));
}

// Maps each link error to a Russian phrase for fail(). The timeout wording tells a reply that
// started but did not finish from no reply at all. Connect and I/O failures append the exception's
// own text.
QString linkFailure(const link::LinkError& e) {
    switch (e.kind()) {
        case link::LinkError::Kind::Timeout:
            return e.detail() == link::LinkError::Detail::Incomplete
                       ? "ответ прибора не пришёл целиком за 2 с"
                       : "нет ответа прибора за 1 с";
        case link::LinkError::Kind::Closed:
            return e.detail() == link::LinkError::Detail::Reset ? "прибор сбросил соединение"
                                                                : "прибор закрыл соединение";
        case link::LinkError::Kind::ConnectFailed:
            return QString("нет соединения с прибором (%1)").arg(QString::fromUtf8(e.what()));
        case link::LinkError::Kind::Io:
            return QString("ошибка связи (%1)").arg(QString::fromUtf8(e.what()));
        case link::LinkError::Kind::Busy:
            return QString("связь занята другим обменом с прибором");
    }
    // Reached only if kind holds a value outside the enumerators listed, because every case
    // returns.
    return "ошибка связи";
}

// One command: its name, what it does, its own options and arguments.
struct Command {
    const char* name;
    const char* summary;
    // Names shown only in the help's usage line; the parser learns about the arguments through
    // declare.
    QStringList arguments;
    // Adds the command's options and positional arguments to its own parser before that parser
    // sees the arguments.
    std::function<void(QCommandLineParser&)> declare;
    // Gets the session and the command's parsed options; its return value becomes the process exit
    // code.
    int (*run)(class Session&, const QCommandLineParser&);
};

// Everything a command needs: the streams, the resolved address, the link once opened.
class Session {
  public:
    // Only stores the address and timings; the link is opened later, by connect().
    Session(Io& io, QString host, quint16 port, int timeoutMs, int pollIntervalMs)
        : m_io(io),
          m_host(std::move(host)),
          m_port(port),
          m_timeoutMs(timeoutMs),
          m_pollIntervalMs(pollIntervalMs) {}
    // The monitoring window's poll interval from the settings file.
    int pollIntervalMs() const { return m_pollIntervalMs; }

    Io& io() { return m_io; }
    QTextStream& out() { return m_io.out; }

    // Closes any progress line first so the error starts on a line of its own, joins a multi-line
    // message into one line, and returns the code so that a caller can write return s.fail(...).
    int fail(int code, const QString& message) {
        endProgress();
        m_io.err << kProgram << ": " << oneLine(message) << Qt::endl;
        return code;
    }

    // A progress line on a terminal's standard error, rewritten in place; nothing otherwise.
    void progress(const QString& line) {
        // io.progress is what decides whether progress is shown; without it, standard error gets
        // no progress output at all.
        if (!m_io.progress) return;
        // "\r" returns to the start of the line and the ANSI "\x1b[K" erases the rest of it, so a
        // shorter line leaves no tail of the longer one before it.
        m_io.err << "\r" << line << "\x1b[K";
        m_io.err.flush();
        m_progressShown = true;
    }
    // Leaves the last progress line standing, so what follows starts on a line of its own.
    void endProgress() {
        // When no progress line was shown this writes nothing, so output that has had no progress
        // gets no blank line added.
        if (!m_progressShown) return;
        m_io.err << "\n";
        m_io.err.flush();
        m_progressShown = false;
    }

    // Opens the link; on failure reports it and returns false.
    bool connect() {
        // A second call returns true at once: diff with device on both sides connects only once.
        if (m_exchanges) return true;
        // Reached only while no Exchanges exists, so after a failed attempt the next call replaces
        // the transport and tries again.
        m_tcp = std::make_unique<link::TcpTransport>();
        try {
            m_tcp->connectTo(m_host, m_port, m_timeoutMs);
        } catch (const link::LinkError& e) {
            // The message starts with host:port, so the user sees which address failed.
            fail(kDeviceFailure, QString("%1:%2: %3").arg(m_host).arg(m_port).arg(linkFailure(e)));
            return false;
        }
        // Built only after the connection succeeded, over the transport and the session's pause
        // object.
        m_exchanges = std::make_unique<link::Exchanges>(*m_tcp, m_pause);
        return true;
    }
    // Dereferences without a check: call it only after connect() has returned true.
    link::Exchanges& exchanges() { return *m_exchanges; }
    // The device history: the settings' archive and the default SQLite file.
    ArchivePlace archive;
    // Lets the history and archive commands report errors through the same path. The lambda
    // captures this, so it must not outlive the Session.
    FailFn failer() {
        return [this](int code, const QString& message) { return fail(code, message); };
    }
    QString endpoint() const { return QString("%1:%2").arg(m_host).arg(m_port); }

    // Reports false when the caller gave no stop callback.
    bool stopRequested() const { return m_io.stopRequested && m_io.stopRequested(); }
    // "прервано (Ctrl+C)", worded by the signal that stopped the run.
    QString stoppedBy() const {
        // Without a stopSignal callback the value is 0, and the default Ctrl+C wording is used.
        switch (m_io.stopSignal ? m_io.stopSignal() : 0) {
            case SIGTERM:
                return "прервано (сигнал завершения SIGTERM)";
            case SIGHUP:
                return "прервано: терминал закрыт (SIGHUP)";
            default:
                return "прервано (Ctrl+C)";
        }
    }

  private:
    Io& m_io;
    // True while the last thing written to standard error is a progress line with no newline after
    // it.
    bool m_progressShown = false;
    QString m_host;
    quint16 m_port;
    int m_timeoutMs;
    int m_pollIntervalMs;
    // Members are destroyed in reverse order, so m_exchanges goes before m_pause and m_tcp, which
    // it was built over.
    std::unique_ptr<link::TcpTransport> m_tcp;
    link::ResponsivePause m_pause;
    std::unique_ptr<link::Exchanges> m_exchanges;
};

// A configuration file as the tool writes it: 2048 bytes with the settings block twice. The
// editor's load takes any file; here a file is written into a device, so anything else is
// refused.
int readConfigFile(Session& s, const QString& path, ConfigRecord& record) {
    const QFileInfo info(path);
    if (!info.exists()) return s.fail(kUsageOrFile, QString("файл %1 не найден").arg(path));
    if (!info.isFile()) return s.fail(kUsageOrFile, QString("%1 — не файл").arg(path));
    // The size is checked before anything is read, so a wrong file is refused by its size alone
    // and the message gives both byte counts.
    if (info.size() != qint64(ConfigFileImage::kSize)) {
        return s.fail(kUsageOrFile, QString("файл %1: %2 байт, а файл конфигурации — ровно %3 байт")
                                        .arg(path)
                                        .arg(info.size())
                                        .arg(ConfigFileImage::kSize));
    }
    ConfigFileImage image;
    // Fills the image's bytes from the start of the file; its reason text is passed on unchanged.
    if (Done read = config::readFilePrefix(path, image.bytes); !read) {
        return s.fail(kUsageOrFile, read.reason());
    }
    // Compares the range [kSettingsAt, kSettingsCopyAt) with the same number of bytes starting at
    // kSettingsCopyAt. Any difference means the file is refused.
    if (!std::equal(image.bytes.begin() + ConfigFileImage::kSettingsAt,
                    image.bytes.begin() + ConfigFileImage::kSettingsCopyAt,
                    image.bytes.begin() + ConfigFileImage::kSettingsCopyAt)) {
        return s.fail(kUsageOrFile,
                      QString("файл %1 не является файлом конфигурации: две копии блока "
                              "настроек (байты 48–79 и 80–111) различаются")
                          .arg(path));
    }
    // The record is filled only after the size and copy checks have passed, so a refused file
    // leaves it untouched.
    image.extract(record);
    // Callers treat any other result as a failure and return it as it stands.
    return kSuccess;
}

// Reads blocks 4, 2, 1 as the editor's load does.
int readDevice(Session& s, ConfigRecord& record) {
    // Connects on demand; a failed connect has already been reported.
    if (!s.connect()) return kDeviceFailure;
    // The stage is ignored: a read has only the block to name.
    const auto progress = [&s](config::WriteStage, config::Block block) {
        s.progress(QString("Чтение блока «%1» (блок %2)…")
                       .arg(config::blockName(block))
                       .arg(config::blockNumber(block)));
    };
    // An empty result means every block was read; otherwise it names the block that failed and
    // why.
    const auto failed = config::readAllBlocks(s.exchanges(), record, progress);
    // The progress line is closed before either outcome is printed.
    s.endProgress();
    if (failed) {
        return s.fail(kDeviceFailure, QString("%1: чтение блока «%2» (блок %3): %4")
                                          .arg(s.endpoint(), config::blockName(failed->block))
                                          .arg(config::blockNumber(failed->block))
                                          .arg(failed->cause));
    }
    return kSuccess;
}

QJsonValue jsonValue(const config::FieldValue& v) {
    using Kind = config::FieldKind;
    switch (v.field->kind) {
        case Kind::Year:
        case Kind::Load:
        case Kind::Number:
        case Kind::Unsigned:
        case Kind::Choice:
        case Kind::Code: {
            bool ok = false;
            const double d = v.value.toDouble(&ok);
            return ok ? QJsonValue(d) : QJsonValue(v.value);
        }
        case Kind::Flag:
            return v.value == QStringLiteral("да");
        case Kind::Text:
        case Kind::Date:
        case Kind::Firmware:
            break;
    }
    return v.value;
}

}  // namespace

// Keys come from each field's key; if two fields share a key, insert keeps the later one.
QJsonObject fieldsJson(const std::vector<config::FieldValue>& fields) {
    QJsonObject values;
    for (const config::FieldValue& v : fields) values.insert(v.field->key, jsonValue(v));
    return values;
}

namespace {

// Indented UTF-8 JSON, flushed at once so that it is not held back behind later output.
void printJson(QTextStream& out, const QJsonObject& object) {
    out << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
    out.flush();
}

// --- status -----------------------------------------------------------------------------

int runStatus(Session& s, const QCommandLineParser& p) {
    // Arguments are checked before connecting, so a misuse never touches the device.
    if (!p.positionalArguments().isEmpty()) {
        return s.fail(kUsageOrFile, "status не принимает аргументов");
    }
    if (!s.connect()) return kDeviceFailure;
    monitoring::StatusRecord status;
    try {
        s.exchanges().statusRead(link::kMonitoringStatus, status.span());
    } catch (const link::LinkError& e) {
        return s.fail(kDeviceFailure, s.endpoint() + ": чтение состояния: " + linkFailure(e));
    }
    // The CRC is checked before any output, so a damaged status is never printed as data.
    const link::CrcCheck crc = status.crc();
    if (!crc.ok()) {
        return s.fail(kDeviceFailure,
                      QString("%1: ошибка CRC состояния: вычислено %2, принято %3")
                          .arg(s.endpoint(), hex2(crc.computed), hex2(crc.received)));
    }
    if (p.isSet("json")) {
        printJson(s.out(), statusJson(status));
        return kSuccess;
    }
    // The text output always uses the Russian locale, whatever the system's locale.
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    for (const auto& [name, value] : statusFields(status, russian)) {
        s.out() << name << ": " << value << "\n";
    }
    s.out().flush();
    return kSuccess;
}

// --- backup -----------------------------------------------------------------------------

int runBackup(Session& s, const QCommandLineParser& p) {
    // Exactly one argument: the file to write.
    const QStringList args = p.positionalArguments();
    if (args.size() != 1) return s.fail(kUsageOrFile, "backup: укажите один файл .zra");
    // Refused before the device is read: nothing to read for a name that cannot be written.
    if (Done usable = checkWritableName(args[0]); !usable)
        return s.fail(kUsageOrFile, usable.reason());
    // The device is read only after the name has passed the check, and the file is written only
    // after the read succeeded.
    ConfigRecord record;
    if (int code = readDevice(s, record)) return code;
    ConfigFileImage image;
    // Lays the record out in the file image that readConfigFile accepts.
    image.store(record);
    if (Done written = writeWholeFile(args[0], bytesView(image.bytes)); !written)
        return s.fail(kUsageOrFile, written.reason());
    // Prints the absolute path, so a relative argument still shows where the file went.
    s.out() << QFileInfo(args[0]).absoluteFilePath() << "\n";
    s.out().flush();
    return kSuccess;
}

// --- restore ----------------------------------------------------------------------------

bool answeredYes(const QString& line) {
    // Surrounding spaces and case are ignored, so "Да " counts as yes. An empty line, as from
    // Enter alone, counts as no, which matches the [y/N] prompt.
    const QString a = line.trimmed().toLower();
    return a == "y" || a == "yes" || a == "д" || a == "да";
}

// The steps run in a fixed order: file, lock, device read, backup, list of changes, question,
// write, history. A failure at any step before the write returns before anything is sent.
int runRestore(Session& s, const QCommandLineParser& p) {
    const QStringList args = p.positionalArguments();
    if (args.size() != 1) return s.fail(kUsageOrFile, "restore: укажите один файл .zra");
    const bool yes = p.isSet("yes");
    // Refused before the file or the device is touched, because nobody is there to answer the
    // question.
    if (!yes && !s.io().interactive) {
        return s.fail(kUsageOrFile, "restore: подтвердите запись с терминала или укажите --yes");
    }
    ConfigRecord wanted;
    if (int code = readConfigFile(s, args[0], wanted)) return code;
    // The editor's rule: the device fills its firmware field, the tool sends zeros there.
    config::clearDeviceFilled(wanted);
    // Held from the backup's read to the last block: another writer would mix its state in.
    auto deviceLock = DeviceWriteLock::acquire(s.endpoint());
    // The lock's reason becomes the error, with the device-failure exit code.
    if (!deviceLock) return s.fail(kDeviceFailure, deviceLock.reason());
    ConfigRecord current;
    // Read under the lock, so the backup and the change list describe the state that the write
    // will replace.
    if (int code = readDevice(s, current)) return code;

    // The editor's backup folder: data/backup beside a portable copy, the user's data folder
    // when installed.
    const QString folder =
        p.isSet("backup-dir")
            ? p.value("backup-dir")
            : chooseAppPaths(QDir(s.io().programFolder).filePath("vel-service")).fileRoot +
                  "data/backup";
    // The backup is written before the question is asked, and a failed backup ends the run before
    // anything is sent.
    const auto backup = config::writeBackup(current, folder, s.io().clock());
    if (!backup) {
        return s.fail(kUsageOrFile, "резервная копия не записана: " + clause(backup.reason()) +
                                        ". В прибор ничего не отправлено.");
    }
    s.out() << "Резервная копия: " << QDir::toNativeSeparators(*backup) << "\n";
    // The changes go from the current state to the wanted one, and are printed before the
    // question.
    const auto changes = config::writeChanges(current, wanted);
    s.out() << config::formatChanges(changes) << "\n";
    s.out().flush();

    if (!yes) {
        // The question goes to standard error, so standard output carries only the backup path and
        // the change list.
        s.io().err << QString("Записать конфигурацию из %1 в прибор %2? [y/N] ")
                          .arg(args[0], s.endpoint());
        s.io().err.flush();
        // An empty line, or input that has ended, is not a yes, so nothing is written.
        if (!answeredYes(s.io().in.readLine())) {
            s.out() << "Запись отменена, в прибор ничего не отправлено.\n";
            s.out().flush();
            return kSuccess;
        }
    }

    config::VerifiedWrite plan;
    plan.blocks = wanted;
    plan.deviceState = current;
    plan.backupPath = *backup;
    // --no-verify turns off the read-back after writing.
    plan.verify = !p.isSet("no-verify");
    const auto progress = [&s](config::WriteStage stage, config::Block block) {
        const QString what = stage == config::WriteStage::Verifying ? "Проверка чтением"
                             : stage == config::WriteStage::Backup ? "Резервная копия"
                                                                   : "Запись";
        s.progress(QString("%1: блок «%2» (блок %3)…")
                       .arg(what, config::blockName(block))
                       .arg(config::blockNumber(block)));
    };
    const config::WriteReport report =
        config::writeVerified(s.exchanges(), plan, progress, [&s] { return s.stopRequested(); });
    s.endProgress();
    // The device's state before and the write, in the history like the editor's.
    HistoryEvent before = config::configEvent("backup", current);
    before.details = {{"file", *backup}};
    HistoryEvent written = config::writeEvent(wanted, changes, report);
    written.details["source"] = "vel-cli restore " + QFileInfo(args[0]).absoluteFilePath();
    // Both events are recorded whatever the write's result, failures included.
    archiveEvents(s.io(), s.archive, {before, written});
    using R = config::WriteReport::Result;
    // A stop asked during the read-back finds the write done: said so, and not a success.
    if (report.ok() && !s.stopRequested()) {
        s.out() << report.message() << "\n";
        s.out().flush();
        return kSuccess;
    }
    QString message = report.message();
    if (s.stopRequested()) message = s.stoppedBy() + ". " + message;
    // A read-back that found differences gets its own exit code; every other failure is a device
    // failure.
    return s.fail(report.result == R::Differs ? kDifferences : kDeviceFailure, message);
}

// --- diff and dump ------------------------------------------------------------------------

int readSide(Session& s, const QString& side, ConfigRecord& record) {
    // Only the exact word device reads the device; a file of that name needs a path such as
    // ./device.
    if (side == QLatin1String(kDeviceArgument)) return readDevice(s, record);
    return readConfigFile(s, side, record);
}

int runDiff(Session& s, const QCommandLineParser& p) {
    const QStringList args = p.positionalArguments();
    if (args.size() != 2) return s.fail(kUsageOrFile, "diff: укажите два файла .zra или device");
    ConfigRecord a, b;
    // The sides are read in order; if the first one fails, the second is never read.
    if (int code = readSide(s, args[0], a)) return code;
    if (int code = readSide(s, args[1], b)) return code;
    const auto changes = config::diffRecords(a, b);
    if (p.isSet("json")) {
        printJson(s.out(), QJsonObject{{"a", args[0]},
                                       {"b", args[1]},
                                       {"changes",
                                        config::changesJson(changes, config::BlockLabel::Number)}});
    } else {
        s.out() << config::formatChanges(changes) << "\n";
        s.out().flush();
    }
    // Any difference gives the differences exit code, for text and JSON output alike.
    return changes.empty() ? kSuccess : kDifferences;
}

int runDump(Session& s, const QCommandLineParser& p) {
    const QStringList args = p.positionalArguments();
    if (args.size() != 1) return s.fail(kUsageOrFile, "dump: укажите один файл .zra");
    ConfigRecord record;
    // Only files: dump never reads the device.
    if (int code = readConfigFile(s, args[0], record)) return code;
    const auto fields = config::listRecordFields(record);
    if (p.isSet("json")) {
        printJson(s.out(), QJsonObject{{"file", args[0]}, {"fields", fieldsJson(fields)}});
        return kSuccess;
    }
    s.out() << config::formatFields(fields);
    s.out().flush();
    return kSuccess;
}

// --- monitor ------------------------------------------------------------------------------

int runMonitor(Session& s, const QCommandLineParser& p) {
    if (!p.positionalArguments().isEmpty()) {
        return s.fail(kUsageOrFile, "monitor не принимает аргументов");
    }
    // The two limits are mutually exclusive; when neither is given, the loop runs until it is
    // stopped.
    if (p.isSet("duration") && p.isSet("count")) {
        return s.fail(kUsageOrFile, "monitor: укажите --duration или --count, не оба");
    }
    bool ok = true;
    // Without --interval the settings' value is used, and ok stays true, so the range check below
    // also covers a bad value stored in the settings.
    const int interval = p.isSet("interval") ? p.value("interval").toInt(&ok) : s.pollIntervalMs();
    if (!ok || interval < vel::ProgramSettings::kMinInterval ||
        interval > vel::ProgramSettings::kMaxInterval) {
        return s.fail(kUsageOrFile, QString("monitor: --interval от %1 до %2 мс")
                                        .arg(vel::ProgramSettings::kMinInterval)
                                        .arg(vel::ProgramSettings::kMaxInterval));
    }
    // -1 marks no limit, as does count below.
    double duration = -1;
    if (p.isSet("duration")) {
        duration = p.value("duration").toDouble(&ok);
        if (!ok || duration <= 0)
            return s.fail(kUsageOrFile, "monitor: --duration в секундах, больше 0");
    }
    qint64 count = -1;
    if (p.isSet("count")) {
        count = p.value("count").toLongLong(&ok);
        if (!ok || count <= 0) return s.fail(kUsageOrFile, "monitor: --count больше 0");
    }

    // The locale's decimal mark and the separator that goes with it, unless given.
    QLocale numbers = s.io().locale;
    if (p.isSet("decimal")) {
        const QString mark = p.value("decimal");
        if (mark != "." && mark != ",") {
            return s.fail(kUsageOrFile, "monitor: --decimal — точка (.) или запятая (,)");
        }
        // A comma takes the Russian locale, and a dot takes the C locale.
        numbers = mark == "," ? QLocale(QLocale::Russian, QLocale::Russia) : QLocale::c();
    }
    std::optional<QChar> separator;
    if (p.isSet("separator")) {
        QString given = p.value("separator");
        // Both the word tab and the two characters \t stand for a tab.
        if (given == "tab" || given == "\\t") given = "\t";
        // Refuses more than one character, a quote, CR, LF, or the chosen decimal mark; for
        // example, --decimal , with --separator , is refused.
        if (given.size() != 1 || given == "\"" || given == "\r" || given == "\n" ||
            given == numbers.decimalPoint()) {
            return s.fail(kUsageOrFile,
                          "monitor: --separator — один знак, не кавычка и не десятичный знак "
                          "(например ; , или tab)");
        }
        // When no separator is given, the format picks one from the locale.
        separator = given.front();
    }
    std::unique_ptr<monitoring::StatusCsvWriter> csv;
    // The CSV file is opened before connecting, so an unusable path fails without touching the
    // device.
    if (p.isSet("csv")) {
        // The monitoring window's columns, its flag-change column included.
        monitoring::StatusCsvFormat format(numbers, separator);
        format.addEventsColumn();
        csv = std::make_unique<monitoring::StatusCsvWriter>(format);
        if (Done opened = csv->open(p.value("csv")); !opened)
            return s.fail(kUsageOrFile, opened.reason());
    }
    if (!s.connect()) return kDeviceFailure;

    // Lines on standard output carry the CSV's columns, tab-separated.
    monitoring::StatusCsvFormat lines(QLocale::c(), QLatin1Char('\t'));
    lines.addEventsColumn();
    // Captions for each list, indexed from kFirstList, which flagChanges uses to name the flags
    // that changed.
    std::array<QStringList, monitoring::kListCount> captions;
    for (int list = monitoring::kFirstList; list < monitoring::kFirstList + monitoring::kListCount;
         ++list) {
        captions[static_cast<std::size_t>(list - monitoring::kFirstList)] =
            monitoring::defaultItems(list);
    }
    std::optional<monitoring::StatusRecord> lastGood;
    // The header goes to standard output only when no CSV file is written.
    if (!csv) s.out() << lines.header() << "\n";

    QElapsedTimer clock;
    clock.start();
    monitoring::StatusRecord status;
    qint64 decoded = 0;
    qint64 failures = 0;
    // Starting at -1000 makes the first check pass at once, because 0 - (-1000) ≥ 250, so progress
    // appears after the first poll.
    qint64 shownAt = -1000;
    bool closed = false;
    while (!s.stopRequested()) {
        const qint64 tickAt = clock.elapsed();
        bool failed = false;
        try {
            // Each poll reuses the same status record.
            s.exchanges().statusRead(link::kMonitoringStatus, status.span());
        } catch (const link::LinkError& e) {
            failed = true;
            // A closed connection is recorded, and the loop ends after this poll's row has been
            // written.
            closed = e.kind() == link::LinkError::Kind::Closed;
        }
        // A bool adds 0 or 1.
        failures += failed;
        const bool crcGood = !failed && status.crc().ok();
        // Flag changes count between statuses the device sent intact, as in the window.
        QString events;
        // Only an intact status replaces lastGood, so a bad reply between two good ones does not
        // produce false flag changes; the first good status has nothing to compare with and gets
        // no events.
        if (crcGood) {
            if (lastGood) {
                events = monitoring::describeEvents(
                    monitoring::flagChanges(*lastGood, status, captions));
            }
            lastGood = status;
        }
        const monitoring::StatusSample sample{
            s.io().clock(), static_cast<double>(tickAt) / 1000.0, status, failed, crcGood, events};
        if (csv) {
            if (Done appended = csv->append(sample); !appended) {
                // decoded does not yet count this poll, so the number reported is the rows written
                // before the failure.
                return s.fail(kUsageOrFile, clause(appended.reason()) + ". Записано строк: " +
                                                QString::number(decoded) + ".");
            }
            // The file fills silently: the terminal hears how far it got, a few times a second.
            if (clock.elapsed() - shownAt >= 250) {
                shownAt = clock.elapsed();
                // decoded + 1 includes the poll that has just been written.
                s.progress(QString("Опросов: %1, без ответа: %2, прошло %3")
                               .arg(decoded + 1)
                               .arg(failures)
                               .arg(monitoring::elapsedText(shownAt)));
            }
        } else {
            s.out() << lines.row(sample) << "\n";
            s.out().flush();
        }
        // Every poll counts, failed ones included, so failures == decoded means no reply came at
        // all.
        ++decoded;
        if (closed) break;
        // With --count 10 the loop stops after the tenth poll.
        if (count > 0 && decoded >= count) break;
        // The check comes after the poll, so with --duration 2.5 the loop stops after the first
        // poll that ends at or past 2500 ms.
        if (duration > 0 && static_cast<double>(clock.elapsed()) >= duration * 1000) break;
        // The interval runs from the end of the exchange, as in the window: after a timeout the
        // late reply arrives in the pause and is dropped by the next request, never taken for
        // its answer. Slept in short slices, so Ctrl+C ends the run at once.
        const qint64 next = clock.elapsed() + interval;
        // Sleeps in slices of at most 20 ms, checking for a stop between them.
        while (!s.stopRequested() && clock.elapsed() < next) {
            QThread::msleep(
                static_cast<unsigned long>(std::min<qint64>(20, next - clock.elapsed())));
        }
    }
    s.endProgress();
    if (csv) {
        // Closing can fail, which counts as a file error even after every row was appended.
        if (Done finished = csv->close(); !finished) return s.fail(kUsageOrFile, finished.reason());
    }
    // A closed connection is a failure even when the CSV file was completed.
    if (closed) return s.fail(kDeviceFailure, s.endpoint() + ": прибор закрыл соединение");
    // Only a run in which every poll failed is a failure; a run stopped before its first poll ends
    // with success.
    if (decoded > 0 && failures == decoded) {
        return s.fail(kDeviceFailure, s.endpoint() + ": ни одного ответа прибора");
    }
    return kSuccess;
}

// Adapts the history command to the shared runner: the session's streams, archive and error path.
int runHistoryCommand(Session& s, const QCommandLineParser& p) {
    return runHistory(s.io(), s.archive, p, s.failer());
}

int runArchiveCommand(Session& s, const QCommandLineParser& p) {
    return runArchive(s.io(), s.archive, p, s.failer());
}

// The table's order is both the order of the help's command list and the order in which
// findCommand searches.
const Command kCommands[] = {
    {"status",
     "одно чтение состояния (как окно мониторинга), расшифрованное",
     {},
     [](QCommandLineParser& p) {
         p.addOption({"json", "Вывод в JSON."});
     },
     &runStatus},
    {"backup",
     "чтение блоков 4, 2, 1 в файл конфигурации FILE.zra",
     {"FILE.zra"},
     [](QCommandLineParser& p) { p.addPositionalArgument("FILE.zra", "Файл, куда записать."); },
     &runBackup},
    {"restore",
     "резервная копия прибора, список изменений, запись файла в прибор и проверка чтением",
     {"FILE.zra"},
     [](QCommandLineParser& p) {
         p.addPositionalArgument("FILE.zra", "Файл конфигурации для записи в прибор.");
         p.addOption({"yes", "Записать без вопроса."});
         p.addOption({"no-verify", "Не проверять запись чтением."});
         p.addOption({"backup-dir",
                      "Папка резервных копий (по умолчанию data/backup, как у vel-service: рядом "
                      "с программой или в папке данных пользователя).",
                      "DIR"});
     },
     &runRestore},
    {"diff",
     "различия по полям; A и B — файлы .zra или device",
     {"A", "B"},
     [](QCommandLineParser& p) {
         p.addPositionalArgument("A", "Файл .zra или device.");
         p.addPositionalArgument("B", "Файл .zra или device.");
         p.addOption({"json", "Вывод в JSON."});
     },
     &runDiff},
    {"dump",
     "все поля файла конфигурации",
     {"FILE.zra"},
     [](QCommandLineParser& p) {
         p.addPositionalArgument("FILE.zra", "Файл конфигурации.");
         p.addOption({"json", "Вывод в JSON."});
     },
     &runDump},
    {"monitor",
     "опрос состояния, как в окне мониторинга: строка или строка CSV на каждый опрос",
     {},
     [](QCommandLineParser& p) {
         p.addOption({"interval", "Период опроса, мс (по умолчанию из файла настроек).", "MS"});
         p.addOption({"duration", "Сколько секунд опрашивать.", "S"});
         p.addOption({"count", "Сколько опросов.", "N"});
         p.addOption({"csv", "Записывать в CSV-файл.", "FILE"});
         p.addOption({"separator",
                      "Разделитель полей CSV (по умолчанию по языку системы: «;» при "
                      "десятичной запятой, иначе «,»; tab — табуляция).",
                      "C"});
         p.addOption(
             {"decimal", "Десятичный знак в CSV: . или , (по умолчанию по языку системы).", "C"});
     },
     &runMonitor},
    {"history",
     "история приборов из архива: list, show, diff, export",
     {"ДЕЙСТВИЕ", "..."},
     &declareHistory,
     &runHistoryCommand},
    {"archive",
     "import ПАПКА: старые резервные копии, файлы, протоколы и CSV в архив",
     {"import", "ПАПКА"},
     &declareArchive,
     &runArchiveCommand},
};

// Exact, case-sensitive match; nullptr for an unknown name.
const Command* findCommand(const QString& name) {
    for (const Command& c : kCommands) {
        if (name == QLatin1String(c.name)) return &c;
    }
    return nullptr;
}

QString commandList() {
    QString text = "\nКоманды:\n";
    for (const Command& c : kCommands) {
        // A width of -8 left-justifies the name in eight columns, so "status" is followed by two
        // spaces.
        text += QString("  %1 %2\n")
                    .arg(QString::fromLatin1(c.name), -8)
                    .arg(QString::fromUtf8(c.summary));
    }
    text += QString(
                "\n'%1 КОМАНДА --help' — справка по команде.\nКоды выхода: 0 успех; 1 сбой "
                "связи или прибора; 2 ошибка в аргументах или файле; 3 найдены различия.\n")
                .arg(kProgram);
    return text;
}

}  // namespace

int run(const QStringList& args, Io& io) {
    QCommandLineParser global;
    global.setApplicationDescription(
        "Прибор ВЕЛ из командной строки: состояние, резервная копия, восстановление, сравнение, "
        "содержимое файла, мониторинг.");
    // Everything after the command name stays positional here, so in vel-cli --host h status
    // --json, --json goes to the command's parser and not to this one.
    global.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help({"h", "help"}, "Справка.");
    const QCommandLineOption host("host", "Адрес прибора (по умолчанию из файла настроек).", "H");
    const QCommandLineOption port("port", "Порт прибора (по умолчанию из файла настроек).", "P");
    const QCommandLineOption timeout(
        "timeout",
        QString("Ожидание соединения, мс (по умолчанию %1).").arg(kDefaultConnectTimeoutMs), "MS");
    const QCommandLineOption settings(
        "settings",
        "Файл настроек (по умолчанию тот же, что у vel-service: рядом с программой или в "
        "~/.config/vel-service/).",
        "FILE");
    global.addOptions({help, host, port, timeout, settings});
    global.addPositionalArgument("КОМАНДА", "status, backup, restore, diff, dump или monitor.");

    // Prints the message as it is, without oneLine, and returns the usage-or-file code.
    auto usage = [&io](const QString& message) {
        io.err << kProgram << ": " << message << Qt::endl;
        return int(kUsageOrFile);
    };
    if (!global.parse(args)) return usage(global.errorText());
    const QStringList rest = global.positionalArguments();
    if (rest.isEmpty()) {
        // --help without a command prints the global help followed by the command list.
        if (global.isSet(help)) {
            io.out << global.helpText() << commandList();
            io.out.flush();
            return kSuccess;
        }
        return usage(QString("укажите команду (%1 --help)").arg(kProgram));
    }
    const Command* command = findCommand(rest.first());
    if (!command) return usage(QString("неизвестная команда «%1»").arg(rest.first()));

    QCommandLineParser own;
    own.setApplicationDescription(QString::fromUtf8(command->summary));
    own.addOption(help);
    command->declare(own);
    // The command's parser gets "vel-cli status"-style text in place of the program name, followed
    // by the remaining arguments.
    if (!own.parse(QStringList{QString("%1 %2").arg(kProgram, command->name)} + rest.mid(1))) {
        return usage(QString("%1: %2").arg(command->name, own.errorText()));
    }
    // --help on either side of the command name gives the command's help.
    if (own.isSet(help) || global.isSet(help)) {
        // Qt's first line names the program only; say where the command and its arguments go.
        QString usageLine = QString("Использование: %1 [общие параметры] %2 [параметры]")
                                .arg(kProgram, command->name);
        for (const QString& name : command->arguments) usageLine += " " + name;
        // section(..., 1) drops Qt's first line, which the usage line above replaces.
        io.out << usageLine << "\n" << own.helpText().section(QLatin1Char('\n'), 1);
        io.out.flush();
        return kSuccess;
    }

    // Host, port and poll interval default to the tool's settings file, then to its defaults.
    // The same file vel-service uses: beside a portable copy, the user's folder when installed.
    const QString settingsPath =
        global.isSet(settings)
            ? global.value(settings)
            : chooseAppPaths(QDir(io.programFolder).filePath("vel-service")).settingsFile;
    // A file that was asked for but cannot be used never falls back to the defaults: their
    // device address is a real one, not the device the user meant.
    if (global.isSet(settings) && !QFileInfo(settingsPath).isFile()) {
        return usage(QString("файл настроек %1 не найден").arg(settingsPath));
    }
    QString settingsProblem;
    const vel::ProgramSettings stored = vel::loadSettings(settingsPath, &settingsProblem);
    // Any load problem stops the run, and the file's size picks the message: a file above the size
    // limit is reported by its size.
    if (!settingsProblem.isEmpty()) {
        const qint64 size = QFileInfo(settingsPath).size();
        return usage(size > vel::kMaxSettingsFileBytes
                         ? QString("файл настроек %1 слишком велик (%2 байт), он не прочитан")
                               .arg(settingsPath)
                               .arg(size)
                         : QString("файл настроек %1 не прочитан").arg(settingsPath));
    }
    // The settings' port is used unless --port gives one from 1 to 65535.
    quint16 portValue = quint16(stored.port);
    if (global.isSet(port)) {
        bool ok = false;
        const int value = global.value(port).toInt(&ok);
        if (!ok || value < 1 || value > 65535) return usage("--port от 1 до 65535");
        portValue = quint16(value);
    }
    int timeoutMs = kDefaultConnectTimeoutMs;
    if (global.isSet(timeout)) {
        bool ok = false;
        timeoutMs = global.value(timeout).toInt(&ok);
        if (!ok || timeoutMs < 1) return usage("--timeout: число миллисекунд больше 0");
    }
    // The host from --host replaces the stored one, without any check on its form.
    Session session(io, global.isSet(host) ? global.value(host) : stored.host, portValue, timeoutMs,
                    stored.interval);
    const QString dataFolder =
        chooseAppPaths(QDir(io.programFolder).filePath("vel-service")).fileRoot + "data/";
    // The archive setting and nName come from the settings; the SQLite and spool files are in the
    // data folder.
    session.archive = {stored.archive, dataFolder + "archive.sqlite",
                       dataFolder + "archive-spool.jsonl", stored.nName};
    // The command's return value becomes run's result.
    return command->run(session, own);
}

}  // namespace vel::cli
