/*
 * Runs the history window. refresh opens the archive with the settings that the place callback
 * returns, then search fills the device list. Picking a device runs showDevice, which fills the
 * event table. The table selection drives the details pane and which buttons are enabled. m_events
 * holds the shown device's rows in table order, so a selected row number is also an index into it.
 * Comparing, opening a file and writing back all start from selectedEvents, which is sorted oldest
 * first. Writing back takes the link lease and the device write lock before it prepares the write,
 * and it asks the technician to confirm the listed changes.
 */
#include "archive/history_window.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "archive/archived_write.h"
#include "common/device_lock.h"
#include "common/host.h"
#include "device/config_diff.h"
#include "link/link_lease.h"
#include "ui/prompts.h"
#include "ui/window_placement.h"

namespace vel::archive {
namespace {

// The extra list item stores this value under Qt::UserRole + 1. The currentItemChanged handler
// checks it and loads the events that have an empty serial, instead of reading a serial from the
// item.
constexpr int kNoDevice = 1;  // the list item of events of no known device

// The hash is built once. A kind with no entry is shown as its own raw string.
QString kindName(const QString& kind) {
    static const QHash<QString, QString> names{
        {"load", "Чтение из прибора"},     {"backup", "Резервная копия"},
        {"write", "Запись в прибор"},      {"normalization", "Нормировка"},
        {"record", "Протокол нормировки"}, {"monitoring", "Мониторинг (CSV)"},
        {"file", "Файл конфигурации"},
    };
    return names.value(kind, kind);
}

// Builds the table's last column from the event's details JSON. A write shows its outcome and how
// many changes it made: a successful write with three changes gives "успешно; изменений: 3". A
// failed write names its result. Normalization shows its text. Monitoring shows duration,
// exchanges and faults. Any other kind shows the bare file name of the first non-empty path key,
// or nothing.
QString summaryOf(const EventRow& e) {
    const QJsonObject d = e.details();
    if (e.kind == "write") {
        return QString("%1; изменений: %2")
            .arg(d["ok"].toBool() ? "успешно" : "не удалась (" + d["result"].toString() + ")")
            .arg(d["changes"].toArray().size());
    }
    if (e.kind == "normalization") return d["text"].toString();
    if (e.kind == "monitoring") {
        return QString("%1 с, обменов %2, сбоев %3")
            .arg(d["durationS"].toDouble())
            .arg(d["exchanges"].toInt())
            .arg(d["faults"].toInt());
    }
    // The keys are checked in a different order from fileOf: here "file" comes before "csv". An
    // event with both keys therefore shows the configuration file's name in the table, while Open
    // uses the CSV.
    for (const char* key : {"record", "file", "csv", "backup"}) {
        if (!d[key].toString().isEmpty()) return QFileInfo(d[key].toString()).fileName();
    }
    return {};
}

}  // namespace

// The window is a top-level Qt::Window even when it has a parent.
HistoryWindow::HistoryWindow(Host& host, link::Exchanges& exchanges, Prompts& prompts,
                             std::function<Place()> place, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_host(host),
      m_exchanges(exchanges),
      m_prompts(prompts),
      m_place(std::move(place)) {
    setObjectName("HistoryWindow");
    setWindowTitle("История приборов");
    buildUi();
    resize(900, 560);
}

// The layout is a search row, then a horizontal splitter. The splitter holds the device list and a
// vertical splitter with the event table above the details pane. Below come the buttons and the
// state label.
void HistoryWindow::buildUi() {
    auto* top = new QHBoxLayout;
    auto* label = new QLabel("Заводской номер:", this);
    m_eSerial = new QLineEdit(this);
    m_eSerial->setObjectName("eSerial");
    m_eSerial->setPlaceholderText("номер прибора или крана, часть номера");
    label->setBuddy(m_eSerial);
    m_eSerial->setAccessibleName("Заводской номер");
    m_bSearch = new QPushButton("Найти", this);
    m_bSearch->setObjectName("bSearch");
    top->addWidget(label);
    top->addWidget(m_eSerial, 1);
    top->addWidget(m_bSearch);

    m_lDevices = new QListWidget(this);
    m_lDevices->setObjectName("lDevices");
    m_lDevices->setAccessibleName("Приборы");
    // The table starts with no rows and four columns. These match the four header labels and the
    // four cells that showDevice writes for each row.
    m_tEvents = new QTableWidget(0, 4, this);
    m_tEvents->setObjectName("tEvents");
    m_tEvents->setAccessibleName("События прибора");
    m_tEvents->setHorizontalHeaderLabels({"Время", "Событие", "Специалист", "Итог"});
    m_tEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Extended selection lets two rows be picked for comparison. Single-row actions check that
    // exactly one row is selected.
    m_tEvents->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tEvents->horizontalHeader()->setStretchLastSection(true);
    m_tEvents->verticalHeader()->hide();
    m_mDetails = new QPlainTextEdit(this);
    m_mDetails->setObjectName("mDetails");
    m_mDetails->setAccessibleName("Подробности");
    m_mDetails->setReadOnly(true);

    auto* right = new QSplitter(Qt::Vertical, this);
    right->addWidget(m_tEvents);
    right->addWidget(m_mDetails);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_lDevices);
    split->addWidget(right);
    // When the window is resized, the right side (table and details) gets three times the share of
    // the device list.
    split->setStretchFactor(1, 3);

    m_bCompare = new QPushButton("Сравнить две конфигурации", this);
    m_bCompare->setObjectName("bCompare");
    m_bOpen = new QPushButton("Открыть файл", this);
    m_bOpen->setObjectName("bOpen");
    m_bWrite = new QPushButton("Записать в прибор", this);
    m_bWrite->setObjectName("bWrite");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_bCompare);
    buttons->addWidget(m_bOpen);
    buttons->addStretch(1);
    buttons->addWidget(m_bWrite);

    m_lState = new QLabel(this);
    m_lState->setObjectName("lState");
    m_lState->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_lState);

    connect(m_bSearch, &QPushButton::clicked, this, &HistoryWindow::search);
    connect(m_eSerial, &QLineEdit::returnPressed, this, &HistoryWindow::search);
    // The item is null when the list is cleared. Every item other than the "no device" one carries
    // its serial under Qt::UserRole.
    connect(m_lDevices, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!item) return;
        showDevice(item->data(Qt::UserRole + 1).toInt() == kNoDevice
                       ? QString()
                       : item->data(Qt::UserRole).toString());
    });
    connect(m_tEvents, &QTableWidget::itemSelectionChanged, this, &HistoryWindow::showSelection);
    connect(m_bCompare, &QPushButton::clicked, this, &HistoryWindow::compareSelected);
    connect(m_bOpen, &QPushButton::clicked, this, &HistoryWindow::openSelectedFile);
    connect(m_bWrite, &QPushButton::clicked, this, &HistoryWindow::writeSelectedToDevice);
    // Nothing is selected yet, so every action button starts disabled.
    updateButtons();
}

// The window is fitted to the screen only on shows the program asks for, not on ones the window
// system sends. The archive is refreshed on every show, so changed settings take effect.
void HistoryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) fitOnScreen(this);
    refresh();
}

// The place callback is asked again here. If the archive fails to open, the list, table and
// m_events are all cleared, so no rows from the previous archive stay selectable and the buttons
// go off.
void HistoryWindow::refresh() {
    const Place place = m_place();
    if (Done opened = m_archive.open(place.settings, place.defaultFile); !opened) {
        m_lState->setText(opened.reason());
        m_lDevices->clear();
        m_tEvents->setRowCount(0);
        m_events.clear();
        updateButtons();
        return;
    }
    m_lState->setText("Архив: " + m_archive.where());
    search();
}

// The archive matches devices against the field's raw text. Each item reads "serial  type  (event
// count)", and its tooltip gives the crane and the first and last event times. If the query fails,
// the list stays empty and the reason is shown.
void HistoryWindow::search() {
    m_lDevices->clear();
    const auto devices = m_archive.devices(m_eSerial->text());
    if (!devices) {
        m_lState->setText(devices.reason());
        return;
    }
    for (const DeviceRow& d : *devices) {
        auto* item = new QListWidgetItem(
            QString("%1  %2  (%3)").arg(d.serial, d.deviceType).arg(d.events), m_lDevices);
        item->setData(Qt::UserRole, d.serial);
        item->setToolTip(QString("Кран: %1 %2\nПервое событие: %3\nПоследнее: %4")
                             .arg(d.passport["passport.craneType"].toString(),
                                  d.passport["passport.craneSerial"].toString(),
                                  d.firstSeen.toLocalTime().toString("dd.MM.yyyy hh:mm"),
                                  d.lastSeen.toLocalTime().toString("dd.MM.yyyy hh:mm")));
    }
    // The "no device" entry is added only when the search field is blank, since it carries no
    // serial to match.
    if (m_eSerial->text().trimmed().isEmpty()) {
        auto* none = new QListWidgetItem("Без прибора (CSV и др.)", m_lDevices);
        none->setData(Qt::UserRole + 1, kNoDevice);
    }
    // Selecting row 0 fires currentItemChanged, which loads that device's events at once.
    if (m_lDevices->count() > 0) m_lDevices->setCurrentRow(0);
    // When devices are found, the state line keeps the archive location that refresh set.
    if (devices->empty()) m_lState->setText("В архиве нет таких приборов.");
}

// An empty serial means the events of no device. m_serial is set before loading, even if the load
// then fails. The table and m_events are cleared first, so a failed load leaves nothing shown.
void HistoryWindow::showDevice(const QString& serial) {
    m_serial = serial;
    const auto events = m_archive.events(serial);
    m_tEvents->setRowCount(0);
    m_events.clear();
    if (!events) {
        m_lState->setText(events.reason());
        updateButtons();
        return;
    }
    m_events = *events;
    // The row count is set before the cells are filled. Row i shows m_events[i], and
    // selectedEvents relies on this.
    m_tEvents->setRowCount(int(m_events.size()));
    for (int row = 0; row < int(m_events.size()); ++row) {
        const EventRow& e = m_events[std::size_t(row)];
        const QStringList cells{e.at.toLocalTime().toString("dd.MM.yyyy hh:mm:ss"),
                                kindName(e.kind), e.technician, summaryOf(e)};
        for (int c = 0; c < cells.size(); ++c) {
            m_tEvents->setItem(row, c, new QTableWidgetItem(cells[c]));
        }
    }
    m_tEvents->resizeColumnsToContents();
    // Filling the table resets the selection, so the details of an earlier event are removed.
    m_mDetails->clear();
    updateButtons();
}

// selectedRows gives one index per fully selected row, and that row number indexes m_events. Ties
// in time are broken by id, so the order is stable.
std::vector<EventRow> HistoryWindow::selectedEvents() const {
    std::vector<EventRow> out;
    for (const QModelIndex& i : m_tEvents->selectionModel()->selectedRows()) {
        out.push_back(m_events.at(std::size_t(i.row())));
    }
    // Oldest first: a comparison reads from the earlier to the later.
    std::sort(out.begin(), out.end(), [](const EventRow& a, const EventRow& b) {
        return a.at != b.at ? a.at < b.at : a.id < b.id;
    });
    return out;
}

// Returns the full stored path of the first non-empty key among record, csv, file and backup.
// Whether the file exists is checked only when it is opened.
QString HistoryWindow::fileOf(const EventRow& e) {
    const QJsonObject d = e.details();
    for (const char* key : {"record", "csv", "file", "backup"}) {
        if (!d[key].toString().isEmpty()) return d[key].toString();
    }
    return {};
}

// The buttons follow any selection change. The details pane changes only when exactly one event is
// selected; otherwise it keeps its last text. A write lists each change as block, name, old and
// new value. Other kinds dump their details as indented JSON. An event with an image also gets the
// decoded configuration fields. If loading or decoding the image fails, that part is left out
// without an error.
void HistoryWindow::showSelection() {
    updateButtons();
    const auto selected = selectedEvents();
    if (selected.size() != 1) return;
    const EventRow& e = selected.front();
    QString text = QString("%1 — %2\nСпециалист: %3; программа %4\n")
                       .arg(e.at.toLocalTime().toString("dd.MM.yyyy hh:mm:ss"), kindName(e.kind),
                            e.technician.isEmpty() ? "не указан" : e.technician, e.toolVersion);
    const QJsonObject d = e.details();
    if (e.kind == "write") {
        text += d["message"].toString() + "\n";
        for (const QJsonValue& v : d["changes"].toArray()) {
            const QJsonObject c = v.toObject();
            text += QString("  %1: %2: «%3» → «%4»\n")
                        .arg(c["block"].toString(), c["name"].toString(), c["before"].toString(),
                             c["after"].toString());
        }
    } else {
        text += QString::fromUtf8(QJsonDocument(d).toJson(QJsonDocument::Indented));
    }
    if (!e.imageHash.isEmpty()) {
        if (const auto bytes = m_archive.image(e.imageHash)) {
            if (const auto record = recordFromImage(*bytes)) {
                text +=
                    "\nКонфигурация:\n" + config::formatFields(config::listRecordFields(*record));
            }
        }
    }
    m_mDetails->setPlainText(text);
}

// Compare needs exactly two events that both have an image. Open needs one event that names a
// file. Write needs one event with an image and a connected host.
void HistoryWindow::updateButtons() {
    const auto selected = selectedEvents();
    const bool twoImages = selected.size() == 2 && !selected[0].imageHash.isEmpty() &&
                           !selected[1].imageHash.isEmpty();
    m_bCompare->setEnabled(twoImages);
    m_bOpen->setEnabled(selected.size() == 1 && !fileOf(selected.front()).isEmpty());
    m_bWrite->setEnabled(selected.size() == 1 && !selected.front().imageHash.isEmpty() &&
                         m_host.isConnected());
}

// Both images are loaded and decoded before any diff. The first failure is shown and the
// comparison stops. The selection is sorted, so records[0] is the older one and the changes read
// from older to newer.
void HistoryWindow::compareSelected() {
    const auto selected = selectedEvents();
    if (selected.size() != 2) return;
    std::vector<config::ConfigRecord> records;
    for (const EventRow& e : selected) {
        const auto bytes = m_archive.image(e.imageHash);
        if (!bytes) return m_prompts.error(this, bytes.reason());
        const auto record = recordFromImage(*bytes);
        if (!record) return m_prompts.error(this, record.reason());
        records.push_back(*record);
    }
    const auto changes = config::diffRecords(records[0], records[1]);
    m_mDetails->setPlainText(QString("%1 (%2) → %3 (%4)\n\n%5")
                                 .arg(selected[0].at.toLocalTime().toString("dd.MM.yyyy hh:mm"),
                                      kindName(selected[0].kind),
                                      selected[1].at.toLocalTime().toString("dd.MM.yyyy hh:mm"),
                                      kindName(selected[1].kind), config::formatChanges(changes)));
}

// The archive holds only the path, so the file is checked to be a regular file on disk before it
// is handed to the system's default application.
void HistoryWindow::openSelectedFile() {
    const auto selected = selectedEvents();
    if (selected.size() != 1) return;
    const QString path = fileOf(selected.front());
    if (!QFileInfo(path).isFile()) {
        m_prompts.error(this, QString("Файл %1 не найден: архив хранит его имя, а не сам файл.")
                                  .arg(QDir::toNativeSeparators(path)));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        m_prompts.error(this, QString("Нет программы, чтобы открыть %1.").arg(path));
    }
}

// The steps run in this order: connection, archived image, link lease, device lock, prepare,
// confirmation, write. If any step before the confirmation fails, the function returns and nothing
// is sent to the device.
void HistoryWindow::writeSelectedToDevice() {
    const auto selected = selectedEvents();
    if (selected.size() != 1 || selected.front().imageHash.isEmpty()) return;
    const EventRow event = selected.front();
    if (!m_host.isConnected()) {
        m_prompts.error(this, "Нет связи с прибором: подключитесь в главном окне.");
        return;
    }
    const auto bytes = m_archive.image(event.imageHash);
    if (!bytes) return m_prompts.error(this, bytes.reason());
    // The link is this window's from the read for the comparison to the end of the write.
    link::LinkLease lease(m_host.linkGuard(), this);
    if (!lease.ok()) {
        m_prompts.error(this,
                        "Связью с прибором занято другое окно. В прибор ничего не отправлено.");
        return;
    }
    // The device write lock is taken as well as the link lease. If it cannot be taken, the
    // technician sees its reason and is told that nothing was sent.
    const auto deviceLock = DeviceWriteLock::acquireIfKnown(m_host.deviceAddress());
    if (!deviceLock) {
        m_prompts.error(this, deviceLock.reason() + ". В прибор ничего не отправлено.");
        return;
    }
    // Preparing works through the device exchanges with the archived bytes. Its list of changes
    // goes into the confirmation question.
    const auto prepared = prepareArchivedWrite(m_exchanges, *bytes);
    if (!prepared) return m_prompts.error(this, prepared.reason());
    const QString serial = event.serial.isEmpty() ? "без номера" : event.serial;
    const QString question =
        QString("Записать в прибор конфигурацию прибора %1 от %2 (%3)?\n\nИзменится:\n%4")
            .arg(serial, event.at.toLocalTime().toString("dd.MM.yyyy hh:mm"), kindName(event.kind),
                 config::formatChanges(prepared->changes));
    if (!m_prompts.question(this, "Запись в прибор", question)) return;
    // The button stays disabled while the write runs, so it cannot be pressed again. updateButtons
    // then restores it from the selection and connection state.
    m_bWrite->setEnabled(false);
    // The write is given a backup folder under the host's data folder, the current time, the
    // host's history sink and the id of the archived event it came from.
    const config::WriteReport report =
        writeArchived(m_exchanges, *prepared, m_host.dataFolder() + "backup/",
                      QDateTime::currentDateTime(), m_host.history(), event.id);
    updateButtons();
    if (report.ok())
        m_prompts.information(this, report.message());
    else
        m_prompts.error(this, report.message());
}

}  // namespace vel::archive
