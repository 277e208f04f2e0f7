/*
 * Implements the history and archive-import commands and the recording of device-command events.
 * runHistory and runArchive check the first positional argument, then build a Run that opens the
 * SQLite archive, either from the settings or from --archive, and dispatch to one action. Each
 * action prints JSON when --json is set and tab-separated or plain text otherwise. Every failure
 * is reported through FailFn as kUsageOrFile. Run keeps the code of a failed open or configOf in
 * m_code so the caller can return it. archiveEvents fills missing event fields, records the events
 * in order, and spools whatever the archive did not take.
 */
#include "cli/history_commands.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include "archive/archive.h"
#include "archive/archiver.h"
#include "archive/import.h"
#include "archive/spool.h"
#include "common/whole_file.h"
#include "config/config_file.h"
#include "config/history_events.h"
#include "device/config_diff.h"

namespace vel::cli {
namespace {

using archive::Archive;
using archive::EventRow;

// Prints an array or an object as indented JSON, the QJsonDocument::toJson default, and flushes at
// once; the callers pass only arrays and objects.
void print(QTextStream& out, const QJsonValue& v) {
    out << (v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject())).toJson();
    out.flush();
}

// Text output shows local time, day first, to the second, while JSON output uses UTC ISO strings.
QString timeText(const QDateTime& t) {
    return t.toLocalTime().toString("dd.MM.yyyy hh:mm:ss");
}

// Gives the Russian label of an event kind for the text timeline; an unknown kind is shown as its
// raw key.
QString kindName(const QString& kind) {
    static const QHash<QString, QString> names{
        {"load", "чтение"},
        {"backup", "резервная копия"},
        {"write", "запись"},
        {"normalization", "нормировка"},
        {"record", "протокол"},
        {"monitoring", "мониторинг"},
        {"file", "файл конфигурации"},
    };
    return names.value(kind, kind);
}

// One line of what the event says, for the timeline.
QString summary(const EventRow& e) {
    // Picks the detail that matters for each kind. For example, a write with ok false, result
    // "timeout" and three changes gives "сбой: timeout, изменений: 3".
    const QJsonObject d = e.details();
    if (e.kind == "write") {
        return QString("%1, изменений: %2")
            .arg(d["ok"].toBool() ? "успешно" : "сбой: " + d["result"].toString())
            .arg(d["changes"].toArray().size());
    }
    if (e.kind == "normalization") return d["text"].toString();
    if (e.kind == "monitoring") {
        QString s = d["csv"].toString();
        // Only the counters present are appended. For example, csv "a.csv", durationS 12.5 and
        // faults 0 give "a.csv, 12.5 с, сбоев 0".
        if (d.contains("durationS")) s += QString(", %1 с").arg(d["durationS"].toDouble());
        if (d.contains("exchanges")) s += QString(", обменов %1").arg(d["exchanges"].toInt());
        if (d.contains("faults")) s += QString(", сбоев %1").arg(d["faults"].toInt());
        return s;
    }
    if (e.kind == "record") return d["record"].toString();
    // The remaining kinds show the file name when there is one, otherwise the backup entry. An
    // event with neither gives an empty string, because a missing key converts to an empty
    // QString.
    if (d.contains("file")) return d["file"].toString();
    return d["backup"].toString();
}

// The common JSON shape of one event for show and export. The time is UTC ISO with milliseconds;
// "image" is the hash of the stored configuration and is empty when the event keeps none.
QJsonObject eventJson(const EventRow& e, bool withDetails) {
    QJsonObject o{{"id", e.id},
                  {"time", e.at.toUTC().toString(Qt::ISODateWithMs)},
                  {"serial", e.serial},
                  {"kind", e.kind},
                  {"technician", e.technician},
                  {"toolVersion", e.toolVersion},
                  {"image", e.imageHash}};
    if (withDetails) o["details"] = e.details();
    return o;
}

// Holds one command's state. It keeps references to the caller's Io, ArchivePlace, parser and
// FailFn, so it must not outlive the runHistory or runArchive call that made it. open() must
// succeed before any action is called.
class Run {
  public:
    Run(Io& io, const ArchivePlace& place, const QCommandLineParser& p, const FailFn& fail)
        : m_io(io), m_place(place), m_p(p), m_fail(fail) {}

    // With --archive, the settings-file choice is replaced by default ArchiveSettings carrying
    // only the given file. On failure the exit code is kept in m_code and false is returned.
    bool open() {
        ArchiveSettings s = m_place.settings;
        if (m_p.isSet("archive")) {
            s = ArchiveSettings{};
            s.file = m_p.value("archive");
        }
        if (Done opened = m_archive.open(s, m_place.defaultFile); !opened) {
            m_code = m_fail(kUsageOrFile, opened.reason());
            return false;
        }
        return true;
    }
    int code() const { return m_code; }
    // Every failure in the actions, including archive query errors, ends with exit code 2.
    int fail(const QString& message) { return m_fail(kUsageOrFile, message); }

    int list(const QStringList& args) {
        // The one optional argument is a search pattern; without it, value(0) passes an empty
        // string to devices().
        if (args.size() > 1) return fail("history list: не больше одного образца для поиска");
        const auto devices = m_archive.devices(args.value(0));
        if (!devices) return fail(devices.reason());
        if (m_p.isSet("json")) {
            QJsonArray out;
            for (const archive::DeviceRow& d : *devices) {
                out.append(QJsonObject{{"serial", d.serial},
                                       {"type", d.deviceType},
                                       {"firstSeen", d.firstSeen.toUTC().toString(Qt::ISODate)},
                                       {"lastSeen", d.lastSeen.toUTC().toString(Qt::ISODate)},
                                       {"events", d.events},
                                       {"passport", d.passport}});
            }
            print(m_io.out, out);
            return kSuccess;
        }
        for (const archive::DeviceRow& d : *devices) {
            m_io.out << QString("%1\t%2\tсобытий: %3\tпервое: %4\tпоследнее: %5\n")
                            .arg(d.serial, d.deviceType)
                            .arg(d.events)
                            .arg(timeText(d.firstSeen), timeText(d.lastSeen));
        }
        // With no match the text output says so, while JSON gives an empty array; both end with
        // exit code 0.
        if (devices->empty()) m_io.out << "В архиве нет таких приборов.\n";
        m_io.out.flush();
        return kSuccess;
    }

    int show(const QStringList& args) {
        if (args.size() != 1) return fail("history show: укажите заводской номер прибора");
        // By default the last 1000 events are shown. A non-number, zero or a negative value is
        // refused, so "--limit 0" fails.
        int limit = 1000;
        if (m_p.isSet("limit")) {
            bool ok = false;
            limit = m_p.value("limit").toInt(&ok);
            if (!ok || limit < 1) return fail("--limit: число больше 0");
        }
        const auto events = m_archive.events(args[0], limit);
        if (!events) return fail(events.reason());
        if (m_p.isSet("json")) {
            QJsonArray out;
            for (const EventRow& e : *events) out.append(eventJson(e, true));
            print(m_io.out, QJsonObject{{"serial", args[0]}, {"events", out}});
            return kSuccess;
        }
        // An empty history is not an error for show, unlike export.
        if (events->empty()) m_io.out << QString("В архиве нет событий прибора %1.\n").arg(args[0]);
        for (const EventRow& e : *events) {
            m_io.out << QString("%1\t%2\t%3\t%4\t%5\n")
                            .arg(e.id)
                            .arg(timeText(e.at), kindName(e.kind), e.technician, summary(e));
        }
        m_io.out.flush();
        return kSuccess;
    }

    // The configuration an event keeps.
    std::optional<config::ConfigRecord> configOf(const QString& idText, QString* hash) {
        bool ok = false;
        const qint64 id = idText.toLongLong(&ok);
        if (!ok) {
            m_code = fail(QString("«%1» — не номер события (см. history show)").arg(idText));
            return std::nullopt;
        }
        const auto event = m_archive.event(id);
        if (!event) {
            m_code = fail(event.reason());
            return std::nullopt;
        }
        if (event->imageHash.isEmpty()) {
            m_code = fail(QString("событие %1 (%2) не хранит конфигурацию")
                              .arg(id)
                              .arg(kindName(event->kind)));
            return std::nullopt;
        }
        const auto bytes = m_archive.image(event->imageHash);
        // The exact-size check protects the copy below, which writes bytes->size() bytes into
        // image.bytes. A longer blob would overrun the array, and a shorter one would leave its
        // tail unset.
        if (!bytes || bytes->size() != qsizetype(config::ConfigFileImage::kSize)) {
            m_code = fail(bytes ? QString("конфигурация события %1 повреждена").arg(id)
                                : bytes.reason());
            return std::nullopt;
        }
        config::ConfigFileImage image;
        std::copy(bytes->begin(), bytes->end(), image.bytes.begin());
        config::ConfigRecord r;
        image.extract(r);
        *hash = event->imageHash;
        return r;
    }

    // Both events must resolve before comparing; the first failure's code is returned. The exit
    // code is 3 when the configurations differ and 0 when they are identical.
    int diff(const QStringList& args) {
        if (args.size() != 2) return fail("history diff: укажите два номера событий");
        QString ha, hb;
        const auto a = configOf(args[0], &ha);
        if (!a) return m_code;
        const auto b = configOf(args[1], &hb);
        if (!b) return m_code;
        const auto changes = config::diffRecords(*a, *b);
        if (m_p.isSet("json")) {
            print(
                m_io.out,
                QJsonObject{{"a", args[0].toLongLong()},
                            {"b", args[1].toLongLong()},
                            {"changes", config::changesJson(changes, config::BlockLabel::Number)}});
        } else {
            m_io.out << config::formatChanges(changes) << "\n";
            m_io.out.flush();
        }
        return changes.empty() ? kSuccess : kDifferences;
    }

    // Everything of one device into a folder: the events as JSON and each configuration once,
    // as a file the editor and `restore` take.
    int exportDevice(const QStringList& args) {
        if (args.size() != 2) return fail("history export: укажите заводской номер и папку");
        // Export takes every event, with the limit set to INT_MAX, so the folder holds the whole
        // history; a device with no events is an error here.
        const auto events = m_archive.events(args[0], std::numeric_limits<int>::max());
        if (!events) return fail(events.reason());
        if (events->empty()) return fail(QString("в архиве нет событий прибора %1").arg(args[0]));
        const QString folder = args[1];
        // mkpath also creates missing parents, and it succeeds when the folder already exists.
        if (!QDir().mkpath(folder)) return fail(QString("папка %1 не создана").arg(folder));
        QJsonArray list;
        QStringList written;
        // Deduplicates configurations. Events that share a hash point to one file, named from the
        // serial, an underscore, the hash's first 16 characters and ".zra".
        QSet<QString> images;
        for (const EventRow& e : *events) {
            QJsonObject o = eventJson(e, true);
            if (!e.imageHash.isEmpty()) {
                const QString name = QString("%1_%2.zra").arg(args[0], e.imageHash.left(16));
                o["file"] = name;
                if (!images.contains(e.imageHash)) {
                    images.insert(e.imageHash);
                    const auto bytes = m_archive.image(e.imageHash);
                    // A failure mid-loop returns at once. Configuration files already written stay
                    // in the folder, and no index is written.
                    if (!bytes) return fail(bytes.reason());
                    const QString path = QDir(folder).filePath(name);
                    if (Done w = writeWholeFile(path, *bytes); !w) return fail(w.reason());
                    written << path;
                }
            }
            list.append(o);
        }
        // The index is written last, after every configuration file, so each of its "file" entries
        // names a file that is already present.
        const QString index = QDir(folder).filePath(QString("history_%1.json").arg(args[0]));
        if (Done w = writeWholeFile(
                index, QJsonDocument(QJsonObject{{"serial", args[0]}, {"events", list}}).toJson());
            !w) {
            return fail(w.reason());
        }
        // Puts the index first in the JSON list of files.
        written.prepend(index);
        if (m_p.isSet("json")) {
            print(m_io.out, QJsonObject{{"events", qint64(events->size())},
                                        {"files", QJsonArray::fromStringList(written)}});
        } else {
            // Counts every event, but each distinct configuration file only once.
            m_io.out << QString("Событий: %1, файлов конфигурации: %2 → %3\n")
                            .arg(events->size())
                            .arg(images.size())
                            .arg(QDir::toNativeSeparators(folder));
            m_io.out.flush();
        }
        return kSuccess;
    }

    // The work is delegated to importFolder. Any refused item gives exit code 2, but the counts
    // and the refused list are still printed.
    int import(const QStringList& args) {
        if (args.size() != 1) return fail("archive import: укажите одну папку");
        const auto report = archive::importFolder(m_archive, args[0]);
        if (!report) return fail(report.reason());
        if (m_p.isSet("json")) {
            print(m_io.out, QJsonObject{{"archive", m_archive.where()},
                                        {"found", report->found},
                                        {"added", report->added},
                                        {"already", report->already},
                                        {"refused", QJsonArray::fromStringList(report->refused)}});
        } else {
            m_io.out << QString("%1: найдено %2, добавлено %3, уже были в архиве %4\n")
                            .arg(m_archive.where())
                            .arg(report->found)
                            .arg(report->added)
                            .arg(report->already);
            for (const QString& r : report->refused) m_io.out << "  не взят: " << r << "\n";
            m_io.out.flush();
        }
        return report->refused.isEmpty() ? kSuccess : kUsageOrFile;
    }

  private:
    Io& m_io;
    const ArchivePlace& m_place;
    const QCommandLineParser& m_p;
    const FailFn& m_fail;
    Archive m_archive;
    int m_code = kSuccess;
};

// The history and archive commands share these two options.
void addArchiveOption(QCommandLineParser& p) {
    p.addOption(
        {"archive",
         "Файл архива SQLite (по умолчанию — архив из файла настроек или data/archive.sqlite в "
         "папке данных).",
         "FILE"});
    p.addOption({"json", "Вывод в JSON."});
}

}  // namespace

void declareHistory(QCommandLineParser& p) {
    p.addPositionalArgument(
        "ДЕЙСТВИЕ",
        "list [ОБРАЗЕЦ] — приборы; show НОМЕР — события прибора; diff A B — "
        "различия конфигураций двух событий; export НОМЕР ПАПКА — всё о приборе "
        "в папку.");
    // Only show reads --limit.
    p.addOption({"limit", "show: сколько последних событий (по умолчанию 1000).", "N"});
    addArchiveOption(p);
}

void declareArchive(QCommandLineParser& p) {
    p.addPositionalArgument("import",
                            "import ПАПКА — резервные копии, файлы конфигурации, "
                            "протоколы и CSV из папки в архив (повторно ничего не "
                            "добавляет).");
    addArchiveOption(p);
}

// The action is checked before the archive is opened, so a bad action never touches the archive
// file. The positional arguments after the action go to it.
int runHistory(Io& io, const ArchivePlace& place, const QCommandLineParser& p, const FailFn& fail) {
    QStringList args = p.positionalArguments();
    const QString action = args.isEmpty() ? QString() : args.takeFirst();
    if (action != "list" && action != "show" && action != "diff" && action != "export") {
        return fail(kUsageOrFile, "history: укажите list, show, diff или export");
    }
    Run run(io, place, p, fail);
    if (!run.open()) return run.code();
    if (action == "list") return run.list(args);
    if (action == "show") return run.show(args);
    if (action == "diff") return run.diff(args);
    return run.exportDevice(args);
}

// Takes the events by value so missing fields can be filled in: the trimmed technician from the
// settings, the tool version, a fresh UUID and the current time.
void archiveEvents(Io& io, const ArchivePlace& place, std::vector<HistoryEvent> events) {
    for (HistoryEvent& e : events) {
        if (e.technician.isEmpty()) e.technician = place.technician.trimmed();
        if (e.toolVersion.isEmpty()) e.toolVersion = archive::Archiver::toolVersion();
        if (e.uid.isEmpty()) e.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!e.time.isValid()) e.time = QDateTime::currentDateTime();
    }
    Archive a;
    QString problem;
    std::size_t stored = 0;
    if (Done opened = a.open(place.settings, place.defaultFile); !opened) {
        problem = opened.reason();
    } else {
        // Stops at the first refusal to keep the order. The earlier events stay in the archive;
        // the failed one and all after it go to the spool. For example, with three events and a
        // failure on the second, stored is 1 and events 2 and 3 are spooled.
        for (; stored < events.size(); ++stored) {
            const Outcome<bool> r = a.record(events[stored]);
            if (!r) {
                problem = r.reason();
                break;
            }
        }
    }
    // When everything was stored, nothing is printed.
    if (stored == events.size()) return;
    archive::Spool spool(place.spoolFile);
    bool spooled = true;
    // Using &= keeps appending the rest after a spool failure; any failed append makes the message
    // say the event was not saved.
    for (std::size_t i = stored; i < events.size(); ++i) spooled &= spool.append(events[i]).ok();
    // Prints one line on the error stream; the command's output and exit code are untouched.
    io.err << "vel-cli: " << problem
           << (spooled ? QString(" Событие отложено в %1 и будет отправлено в архив позже.")
                             .arg(QDir::toNativeSeparators(place.spoolFile))
                       : QString(" Событие не сохранено."))
           << Qt::endl;
}

// The argument count is checked before the archive is opened, so a wrong call never opens it.
int runArchive(Io& io, const ArchivePlace& place, const QCommandLineParser& p, const FailFn& fail) {
    QStringList args = p.positionalArguments();
    if (args.isEmpty() || args.takeFirst() != "import") {
        return fail(kUsageOrFile, "archive: укажите import ПАПКА");
    }
    if (args.size() != 1) return fail(kUsageOrFile, "archive import: укажите одну папку");
    Run run(io, place, p, fail);
    if (!run.open()) return run.code();
    return run.import(args);
}

}  // namespace vel::cli
