/*
 * Runs one recording from start to stop. start builds a format from the lists' current captions
 * plus an events column, and keeps the writer only if it opened. append works out flag changes
 * against the last intact status and writes a row, and appendBreak writes a break row, both
 * through write, which stamps the seconds from m_clock. When a write fails the writer is dropped,
 * and from then on every call does nothing and returns success.
 */
#include "monitoring/status_recorder.h"

#include <QDir>

#include "monitoring/flag_events.h"
#include "monitoring/status_csv.h"

namespace vel::monitoring {

StatusRecorder::StatusRecorder() = default;
StatusRecorder::~StatusRecorder() = default;

QString StatusRecorder::suggestedPath(const QString& dataFolder, const QDateTime& now) {
    // The name has one-second resolution, so two recordings started in the same second get the
    // same path, and the second open truncates the first file.
    return QDir(dataFolder)
        .filePath(QStringLiteral("Мониторинг ") +
                  now.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) + QStringLiteral(".csv"));
}

Done StatusRecorder::start(const QString& path, const QLocale& locale,
                           const ListCaptions& captions) {
    // The flag columns carry the captions the lists show now.
    QList<QStringList> flagCaptions;
    // Longer caption lists are cut to kItemsPerList; a shorter list reaches the format, which then
    // uses its default items.
    for (const QStringList& list : captions) flagCaptions << list.mid(0, kItemsPerList);
    StatusCsvFormat format(locale, std::nullopt, flagCaptions);
    format.addEventsColumn();
    auto writer = std::make_unique<StatusCsvWriter>(format);
    // All state is replaced only after a successful open, so a failed start leaves the recorder as
    // it was.
    if (Done opened = writer->open(path); !opened) return opened;
    m_writer = std::move(writer);
    m_path = path;
    m_captions = captions;
    // With no baseline, the first status after start records no events.
    m_lastGood.reset();
    m_locale = locale;
    m_clock.start();
    return {};
}

Done StatusRecorder::append(const StatusRecord& status, bool exchangeFailed, const QDateTime& at) {
    if (!m_writer) return {};
    // The CRC check comes first because both the events and the CRC column depend on it.
    const bool crcGood = status.crc().ok();
    // Flag changes count between statuses the device sent intact.
    QString events;
    // Failed or bad-CRC statuses are still written, but they make no events and do not become the
    // baseline.
    if (!exchangeFailed && crcGood) {
        if (m_lastGood) events = describeEvents(flagChanges(*m_lastGood, status, m_captions));
        m_lastGood = status;
    }
    return write(status, exchangeFailed, crcGood, events, at);
}

Done StatusRecorder::write(const StatusRecord& status, bool exchangeFailed, bool crcGood,
                           const QString& events, const QDateTime& at) {
    const StatusSample sample{
        at, double(m_clock.nsecsElapsed()) / 1e9, status, exchangeFailed, crcGood, events};
    Done appended = m_writer->append(sample);
    // On failure the writer has closed the file; what was written before stays.
    if (!appended) m_writer.reset();
    return appended;
}

StatusRecorder::Progress StatusRecorder::progress() const {
    if (!m_writer) return {};
    return {m_path, m_writer->rows(), m_writer->bytes(), m_clock.elapsed()};
}

Done StatusRecorder::appendBreak(const StatusRecord& last, qint64 gapMs, const QDateTime& at) {
    if (!m_writer) return {};
    // A break row repeats the last status, marked as a failed exchange with a good CRC so that its
    // CRC column stays 0. For example, gapMs 4200 becomes "4,2 с" in a locale with a comma.
    return write(last, true, true, linkBreakEvent(double(gapMs) / 1000.0, m_locale), at);
}

Done StatusRecorder::stop() {
    if (!m_writer) return {};
    // The writer is dropped whether the close succeeds or fails, so later appends do nothing.
    Done closed = m_writer->close();
    m_writer.reset();
    return closed;
}

}  // namespace vel::monitoring
