/*
 * Turns status samples into CSV text and writes that text to a file, one line per write.
 * StatusCsvFormat builds every column title once, in its constructor: the fixed fields, then five
 * flag lists of kItemsPerList bits each, then the two exchange columns. header and row read those
 * titles and format numbers with the locale and join cells with the chosen separator, and every
 * cell passes through field for the formula guard and quoting. StatusCsvWriter owns the QFile.
 * open writes the byte order mark and the header, append writes one row and flushes once a second
 * has passed, and any failed write or flush goes through stopOnFailure, which cuts the file back
 * to m_whole and closes it. addEventsColumn must come before any header or row is made.
 */
#include "monitoring/status_csv.h"

#include <QRegularExpression>
#include <cerrno>

#include "common/whole_file.h"
#include "monitoring/status_view.h"

namespace vel::monitoring {
namespace {

// Only append waits for this interval before it flushes; open and close flush at once.
constexpr int kFlushEveryMs = 1000;

// The flag lists in the order of the columns, with their titles.
struct FlagList {
    int list;
    const char* title;
};
// The reader's kFlagLists and kFlagTitles expect the flag columns in exactly this order, so the
// two must change together.
constexpr FlagList kFlagOrder[] = {
    {6, "Выходы"}, {5, "Входы"}, {7, "Звуковые сигналы"}, {8, "Ошибки"}, {4, "Состояние"},
};

bool isPlainNumber(const QString& text) {
    // Matches an optional minus, digits and an optional fraction with either mark, so "-3,5"
    // passes and "-x" does not.
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+([.,][0-9]+)?$"));
    return number.match(text).hasMatch();
}

}  // namespace

// Readers find the break row by its kLinkBreakEvent prefix alone; the seconds after it use the
// locale's mark and one decimal.
QString linkBreakEvent(double seconds, const QLocale& locale) {
    return QString::fromUtf8(kLinkBreakEvent) + QLatin1Char(' ') +
           locale.toString(seconds, 'f', 1) + QStringLiteral(" с");
}

StatusCsvFormat::StatusCsvFormat(const QLocale& locale, std::optional<QChar> separator,
                                 const QList<QStringList>& captions)
    : m_locale(locale) {
    // Without group separators 1234.5 prints as "1234,50", a form the reader's parseFixed accepts;
    // a grouped number would be refused there.
    m_locale.setNumberOptions(QLocale::OmitGroupSeparator);
    m_separator = separator.value_or(m_locale.decimalPoint() == QStringLiteral(",") ? u';' : u',');
    m_columns << "Дата и время"
              << "Время от начала, с";
    for (int s = 1; s <= 4; ++s) m_columns << QString("АЦП %1").arg(s);
    m_columns << "Нагрузка 1, %"
              << "Нагрузка 2, %"
              << "Индикатор"
              << "Режим"
              << "Код ошибки";
    for (const FlagList& f : kFlagOrder) {
        QStringList items = defaultItems(f.list);
        const int index = f.list - kFirstList;
        // A missing caption list, or one of the wrong length, keeps the default items, so
        // items[bit] always has kItemsPerList entries.
        if (index < captions.size() && captions[index].size() == kItemsPerList) {
            items = captions[index];
        }
        for (int bit = 0; bit < kItemsPerList; ++bit) {
            // The reader's isFlagColumn checks only the "title: " prefix and the " (бит n)"
            // suffix, so any caption may stand between them.
            m_columns
                << QString("%1: %2 (бит %3)").arg(QString::fromUtf8(f.title), items[bit]).arg(bit);
        }
    }
    m_columns << "Нет ответа"
              << "Ошибка CRC";
}

void StatusCsvFormat::addEventsColumn() {
    // Later calls change nothing, so the column is added only once.
    if (m_events) return;
    m_events = true;
    m_columns << "События";
}

QString StatusCsvFormat::field(const QString& text) const {
    QString out = text;
    // A spreadsheet runs a cell that starts like a formula; a number stays a number.
    if (!out.isEmpty() && QStringLiteral("=+-@\t\r").contains(out.front()) && !isPlainNumber(out)) {
        out.prepend(QLatin1Char('\''));
    }
    // With ';' as the separator, a;b becomes "a;b" in quotes, and a"b becomes "a""b" in quotes,
    // because inner quotes are doubled first.
    if (out.contains(m_separator) || out.contains(QLatin1Char('"')) ||
        out.contains(QLatin1Char('\n')) || out.contains(QLatin1Char('\r'))) {
        out.replace(QLatin1String("\""), QLatin1String("\"\""));
        out = QLatin1Char('"') + out + QLatin1Char('"');
    }
    return out;
}

QString StatusCsvFormat::number(double value, int decimals) const {
    return m_locale.toString(value, 'f', decimals);
}

QString StatusCsvFormat::header() const {
    QStringList cells;
    for (const QString& c : m_columns) cells << field(c);
    return cells.join(m_separator);
}

QString StatusCsvFormat::row(const StatusSample& sample) const {
    const StatusRecord& s = sample.status;
    QStringList cells;
    // This is the exact 23-character form that the reader's parseDateTime needs; no time zone is
    // written.
    cells << sample.at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
          << number(sample.elapsedSeconds, 3);
    for (int i = 0; i < 4; ++i) cells << QString::number(s.adcCode(i));
    // Loads and the indicator are kept in hundredths, and two decimals bring them back exactly.
    // The mode is written plus one, and the error code is 0 whenever errors() is zero.
    cells << number(s.load1() / 100.0, 2) << number(s.load2() / 100.0, 2)
          << number(s.indicator() / 100.0, 2) << QString::number(s.mode() + 1)
          << QString::number(s.errors() != 0 ? s.errorCode() : 0);
    for (const FlagList& f : kFlagOrder) {
        // statusByteOfList gives the status byte that holds each list, and bit 0 goes to that
        // list's first column.
        const std::uint8_t bits = s.bytes[static_cast<std::size_t>(statusByteOfList(f.list))];
        for (int bit = 0; bit < kItemsPerList; ++bit) cells << QString::number((bits >> bit) & 1);
    }
    cells << QString::number(sample.exchangeFailed ? 1 : 0)
          << QString::number(!sample.exchangeFailed && !sample.crcGood ? 1 : 0);
    if (m_events) cells << sample.events;
    // Numbers pass through field too; they are quoted only if they contain the separator, for
    // example "1,50" when ',' was given as the separator.
    for (QString& c : cells) c = field(c);
    return cells.join(m_separator);
}

StatusCsvWriter::StatusCsvWriter(StatusCsvFormat format) : m_format(std::move(format)) {}

StatusCsvWriter::~StatusCsvWriter() {
    // What was written stays; a failure here has no one left to tell.
    static_cast<void>(close());
}

Done StatusCsvWriter::open(const QString& path) {
    // Opening again closes any earlier file and starts the row and byte counts from zero.
    static_cast<void>(close());
    m_rows = 0;
    m_whole = 0;
    // The user names the file: a link, pipe or device there is refused, never written through.
    if (Done usable = checkWritableName(path); !usable) return usable;
    m_file.setFileName(path);
    // errno is cleared so that writeFailureReason sees only this call's error.
    errno = 0;
    // Unbuffered hands each write straight on, so a failure shows up on the line that caused it
    // and m_whole matches what was handed to the file.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        return fail(QString("Не удалось создать файл %1: %2")
                        .arg(path, writeFailureReason(errno, m_file.errorString())),
                    path);
    }
    m_sinceFlush.start();
    // The byte order mark, the header and the line end go in one write.
    if (Done written = write("\xEF\xBB\xBF" + m_format.header().toUtf8() + "\r\n"); !written) {
        // Not even the header: no recording began, so no file is left.
        QFile::remove(path);
        return written;
    }
    // The flush also restarts m_sinceFlush, so the first rows are flushed a second after open.
    return flush();
}

Done StatusCsvWriter::append(const StatusSample& sample) {
    // This also covers the case after stopOnFailure has closed the file, so no row follows a
    // failure.
    if (!m_file.isOpen()) return fail("Запись CSV не открыта");
    if (Done written = write(m_format.row(sample).toUtf8() + "\r\n"); !written) return written;
    ++m_rows;
    // For example, with a row every 200 ms the file is flushed about every fifth row.
    if (m_sinceFlush.elapsed() >= kFlushEveryMs) return flush();
    return {};
}

Done StatusCsvWriter::close() {
    // Closing a closed file succeeds, so the destructor and open can call this at any time.
    if (!m_file.isOpen()) return {};
    Done flushed = flush();
    m_file.close();
    return flushed;
}

Done StatusCsvWriter::write(const QByteArray& bytes) {
    // One write per line; a short one is cut back to the last whole line, so the file never
    // ends inside a row or a character.
    errno = 0;
    // A short write counts as a failure just as an error does.
    if (m_file.write(bytes) != bytes.size()) return stopOnFailure(errno);
    // m_whole moves only after a full line, so it always marks the end of the last whole line.
    m_whole += bytes.size();
    return {};
}

Done StatusCsvWriter::flush() {
    // The timer restarts even when the flush then fails.
    m_sinceFlush.restart();
    errno = 0;
    if (!m_file.flush()) return stopOnFailure(errno);
    return {};
}

Done StatusCsvWriter::stopOnFailure(int err) {
    const QString path = m_file.fileName();
    const QString reason = QString("Запись CSV остановлена: не удалось записать файл %1: %2")
                               .arg(path, writeFailureReason(err, m_file.errorString()));
    // Shrinking needs no room on the disk.
    m_file.resize(m_whole);
    // The file is closed, so later appends refuse, and isOpen lets the caller see that the
    // recording stopped.
    m_file.close();
    return fail(reason, path);
}

}  // namespace vel::monitoring
