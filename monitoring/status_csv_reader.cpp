/*
 * Reads a status CSV back into records and refuses the whole file at the first fault.
 * parseStatusCsv takes the separator from the byte after the first column's title. It then checks
 * that the header has 53 or 54 columns titled as the writer titles them. Each later row, which may
 * run over several lines when a quoted cell holds a line break, is split by CellSplitter. Its
 * cells are parsed strictly and packed back into a StatusRecord's bytes, the CRC byte is rebuilt
 * and the events cells are collected. readStatusCsv checks the file and reads all of it before it
 * parses, and it reports failures under the full path.
 */
#include "monitoring/status_csv_reader.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "link/crc8.h"
#include "monitoring/status_csv.h"
#include "monitoring/status_view.h"

namespace vel::monitoring {
namespace {

// A recording larger than this is no recording the tool wrote in one shift.
constexpr qint64 kMaxFileBytes = qint64(2) * 1024 * 1024 * 1024;

// These follow the writer's kFlagOrder, because the flag columns are checked and decoded in this
// order.
constexpr int kFlagLists[] = {6, 5, 7, 8, 4};  // the columns' order of the lists
const char* const kFlagTitles[] = {"Выходы", "Входы", "Звуковые сигналы", "Ошибки", "Состояние"};
constexpr int kFixedBefore = 11;  // date, seconds, four codes, two loads, indicator, mode, error
constexpr int kFlagColumns = 40;
// 11 fixed columns, 5 lists of 8 bits and the two exchange columns make 53; the events column
// makes it 54.
constexpr int kBaseColumns = kFixedBefore + kFlagColumns + 2;

// Splits one line into cells (RFC 4180 quotes), without copying unquoted cells.
class CellSplitter {
  public:
    explicit CellSplitter(char separator) : m_separator(separator) {}

    // False when a quote is not closed within the line.
    bool split(std::string_view line, std::vector<std::string_view>& cells) {
        // The buffers are reused from line to line, so there are no new vectors per row.
        cells.clear();
        m_unquoted.clear();
        std::size_t i = 0;
        while (true) {
            // A quote counts only at the start of a cell; a quote inside an unquoted cell stays in
            // its text.
            if (i < line.size() && line[i] == '"') {
                std::string text;
                ++i;
                while (true) {
                    if (i >= line.size()) return false;
                    if (line[i] == '"') {
                        // A doubled quote inside a quoted cell stands for one quote.
                        if (i + 1 < line.size() && line[i + 1] == '"') {
                            text += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    text += line[i++];
                }
                m_unquoted.push_back(std::move(text));
                // Placeholder; fixed below once the strings stop moving.
                cells.push_back(std::string_view());
                m_quotedAt.push_back(cells.size() - 1);
                // After the closing quote only a separator or the end of the line may follow, so
                // "ab"c is refused.
                if (i < line.size() && line[i] != m_separator) return false;
            } else {
                const std::size_t end = line.find(m_separator, i);
                const std::size_t stop = end == std::string_view::npos ? line.size() : end;
                cells.push_back(line.substr(i, stop - i));
                i = stop;
            }
            if (i >= line.size()) break;
            ++i;  // the separator
            // A trailing separator gives a last empty cell, so "a;b;" splits into three cells.
            if (i == line.size()) {
                cells.push_back(std::string_view());
                break;
            }
        }
        // Views into m_unquoted are taken only now, because a push_back can move the strings. They
        // stay valid until the next split, so one line's cells must be used before the next line
        // is split.
        for (std::size_t k = 0; k < m_quotedAt.size(); ++k) cells[m_quotedAt[k]] = m_unquoted[k];
        m_quotedAt.clear();
        return true;
    }

  private:
    char m_separator;
    std::vector<std::string> m_unquoted;
    std::vector<std::size_t> m_quotedAt;
};

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// from_chars has to use up the whole text, so "+5", " 5" and "5x" are refused; a leading minus is
// allowed.
bool parseInt(std::string_view s, long long& out) {
    if (s.empty()) return false;
    const char* b = s.data();
    const char* e = b + s.size();
    auto [end, ec] = std::from_chars(b, e, out);
    return ec == std::errc{} && end == e;
}

// A decimal with either mark and at most `decimals` digits after it, as an integer in units of
// 10^-decimals: "-0,05" with 2 gives -5.
bool parseFixed(std::string_view s, int decimals, long long& out) {
    if (s.empty()) return false;
    bool negative = false;
    std::size_t i = 0;
    if (s[0] == '-') {
        negative = true;
        i = 1;
    }
    long long whole = 0;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        whole = whole * 10 + (s[i] - '0');
        // Fifteen digits at most keep whole * scale below the long long limit for the 2 or 3
        // decimals used here (10^15 * 10^3 = 10^18).
        if (++digits > 15) return false;
        ++i;
    }
    if (digits == 0) return false;
    long long fraction = 0;
    int fractionDigits = 0;
    if (i < s.size() && (s[i] == ',' || s[i] == '.')) {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // Extra decimals are refused rather than rounded: "1,234" with 2 decimals fails.
            if (++fractionDigits > decimals) return false;
            fraction = fraction * 10 + (s[i] - '0');
            ++i;
        }
        // "5," is refused, as are "-" and ".5", which have no whole digits.
        if (fractionDigits == 0) return false;
    }
    if (i != s.size()) return false;
    // For example, "12.5" with 2 decimals gives fraction 5, padded to 50, and scale 100, so the
    // result is 1250.
    for (int k = fractionDigits; k < decimals; ++k) fraction *= 10;
    long long scale = 1;
    for (int k = 0; k < decimals; ++k) scale *= 10;
    out = whole * scale + fraction;
    if (negative) out = -out;
    return true;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // The year is counted from March so that the leap day comes last. For 1970-03-01 this gives
    // era 4, yoe 370, doy 0 and doe 135139, so 584388 + 135139 - 719468 = 59.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// "yyyy-MM-ddTHH:mm:ss.zzz" (a space for the T too) as milliseconds since 1970.
bool parseDateTime(std::string_view s, std::int64_t& out) {
    // Only the writer's fixed 23-character form is taken, without a time zone.
    if (s.size() != 23) return false;
    auto num = [&](std::size_t at, std::size_t n, int& v) {
        v = 0;
        for (std::size_t k = at; k < at + n; ++k) {
            if (s[k] < '0' || s[k] > '9') return false;
            v = v * 10 + (s[k] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, se, ms;
    if (!num(0, 4, y) || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d) ||
        (s[10] != 'T' && s[10] != ' ') || !num(11, 2, h) || s[13] != ':' || !num(14, 2, mi) ||
        s[16] != ':' || !num(17, 2, se) || s[19] != '.' || !num(20, 3, ms)) {
        return false;
    }
    // Each field is checked only against its own range; seconds up to 60 are allowed.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return false;
    const long long days = daysFromCivil(y, unsigned(mo), unsigned(d));
    // The written local time is counted as if it were UTC. For example, 1970-01-02 00:00:01.500
    // gives 86400000 + 1500 = 86401500.
    out = ((days * 24 + h) * 60 + mi) * 60000LL + se * 1000LL + ms;
    return true;
}

// The flag column title and bit a header cell must carry: "Выходы: <caption> (бит 3)".
bool isFlagColumn(const QString& cell, int list, int bit) {
    const QString title = QString::fromUtf8(kFlagTitles[list]) + QStringLiteral(": ");
    const QString tail = QStringLiteral(" (бит %1)").arg(bit);
    // The caption between the prefix and the suffix is not checked, so files written with other
    // captions still read.
    return cell.startsWith(title) && cell.endsWith(tail);
}

// These titles must match those built in StatusCsvFormat's constructor.
QStringList expectedFixed() {
    QStringList c{QStringLiteral("Дата и время"), QStringLiteral("Время от начала, с")};
    for (int s = 1; s <= 4; ++s) c << QStringLiteral("АЦП %1").arg(s);
    c << QStringLiteral("Нагрузка 1, %") << QStringLiteral("Нагрузка 2, %")
      << QStringLiteral("Индикатор") << QStringLiteral("Режим") << QStringLiteral("Код ошибки");
    return c;
}

}  // namespace

Outcome<StatusRecording> parseStatusCsv(QByteArrayView bytes, const QString& name) {
    // Errors name the file by the name given, and the line by the first line of the row, even when
    // the row runs over several lines.
    const auto refuse = [&](qsizetype line, const QString& why) -> Failure {
        // Named by the line the row starts on.
        return fail(QStringLiteral("Файл %1 не открыт: строка %2: %3").arg(name).arg(line).arg(why),
                    name);
    };
    std::string_view all(bytes.data(), std::size_t(bytes.size()));
    if (all.starts_with("\xEF\xBB\xBF")) all.remove_prefix(3);
    if (all.empty()) return refuse(1, QStringLiteral("файл пуст, это не запись состояния"));

    // The header decides the separator: whatever follows the first column's name.
    const QStringList fixed = expectedFixed();
    const std::string first = fixed[0].toStdString();
    // The first title plus at least one more byte must be there before all[first.size()] is read.
    if (!all.starts_with(first) || all.size() <= first.size()) {
        return refuse(1, QStringLiteral("это не запись состояния прибора (первый столбец не «%1»)")
                             .arg(fixed[0]));
    }
    const char separator = all[first.size()];
    if (separator != ';' && separator != ',' && separator != '\t') {
        return refuse(1, QStringLiteral("неизвестный разделитель столбцов"));
    }
    CellSplitter splitter(separator);
    std::vector<std::string_view> cells;
    cells.reserve(64);

    StatusRecording rec;
    std::size_t pos = 0;
    qsizetype lineNo = 0;
    int columns = 0;
    bool hasEvents = false;
    // Rows of a typical recording are about 150 bytes.
    rec.rows.reserve(std::size_t(bytes.size() / 140 + 1));
    std::int64_t lastElapsed = 0;
    while (pos < all.size()) {
        ++lineNo;
        const qsizetype firstLine = lineNo;
        std::size_t end = all.find('\n', pos);
        // A quoted cell may hold a line break: the row goes on over the next line.
        while (end != std::string_view::npos && std::count(all.begin() + std::ptrdiff_t(pos),
                                                           all.begin() + std::ptrdiff_t(end), '"') %
                                                        2 !=
                                                    0) {
            end = all.find('\n', end + 1);
            ++lineNo;
        }
        // Reaching the end with no line end means a file cut off in the middle of a row; it is
        // refused and never read in part.
        if (end == std::string_view::npos) {
            if (lineNo > firstLine) {
                return refuse(
                    firstLine,
                    QStringLiteral("кавычка не закрыта до конца файла (строка оборвана?)"));
            }
            return refuse(firstLine, QStringLiteral("строка оборвана (файл кончается посреди "
                                                    "строки; запись не была закончена?)"));
        }
        std::string_view line = all.substr(pos, end - pos);
        pos = end + 1;
        // Only a CR at the very end of the row is dropped, so LF and CR LF files both read; a CR
        // inside a quoted cell stays.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!splitter.split(line, cells)) {
            return refuse(firstLine, QStringLiteral("кавычка не закрыта"));
        }
        if (firstLine == 1) {
            columns = int(cells.size());
            // The message names 54 columns, while 53 is also accepted (a file without the events
            // column).
            if (columns != kBaseColumns && columns != kBaseColumns + 1) {
                return refuse(1, QStringLiteral("это не запись состояния прибора: %1 столбцов "
                                                "вместо %2")
                                     .arg(columns)
                                     .arg(kBaseColumns + 1));
            }
            for (int c = 0; c < columns; ++c) rec.columns << text(cells[std::size_t(c)]);
            for (int c = 0; c < kFixedBefore; ++c) {
                if (rec.columns[c] != fixed[c]) {
                    return refuse(1, QStringLiteral("столбец %1 «%2», а должен быть «%3»")
                                         .arg(c + 1)
                                         .arg(rec.columns[c], fixed[c]));
                }
            }
            for (int f = 0; f < kFlagColumns; ++f) {
                const int c = kFixedBefore + f;
                // f / kItemsPerList picks the list by its column position, and f % kItemsPerList
                // picks the bit.
                if (!isFlagColumn(rec.columns[c], f / kItemsPerList, f % kItemsPerList)) {
                    return refuse(1, QStringLiteral("столбец %1 «%2» не флаг списка «%3»")
                                         .arg(c + 1)
                                         .arg(rec.columns[c],
                                              QString::fromUtf8(kFlagTitles[f / kItemsPerList])));
                }
            }
            const QStringList tail{QStringLiteral("Нет ответа"), QStringLiteral("Ошибка CRC"),
                                   QStringLiteral("События")};
            // With 53 columns only the two exchange titles are checked; with 54 the events title
            // is checked too.
            for (int c = kFixedBefore + kFlagColumns; c < columns; ++c) {
                const QString& want = tail[c - kFixedBefore - kFlagColumns];
                if (rec.columns[c] != want) {
                    return refuse(1, QStringLiteral("столбец %1 «%2», а должен быть «%3»")
                                         .arg(c + 1)
                                         .arg(rec.columns[c], want));
                }
            }
            hasEvents = columns == kBaseColumns + 1;
            continue;
        }
        // A blank last line, as in a file ending with an extra line end, ends the reading; a blank
        // line in the middle has one cell and is refused.
        if (line.empty() && pos >= all.size()) break;
        if (int(cells.size()) != columns) {
            return refuse(firstLine,
                          QStringLiteral("%1 столбцов вместо %2").arg(cells.size()).arg(columns));
        }
        const auto bad = [&](int c) {
            return refuse(firstLine, QStringLiteral("в столбце «%1» не значение: «%2»")
                                         .arg(rec.columns[c], text(cells[std::size_t(c)])));
        };
        RecordedStatus row;
        std::uint8_t* b = row.status.bytes.data();
        if (!parseDateTime(cells[0], row.atMs)) return bad(0);
        long long v = 0;
        // The seconds are read with 3 decimals, so v is in milliseconds; negative values are
        // refused.
        if (!parseFixed(cells[1], 3, v) || v < 0) return bad(1);
        // Seconds since the start never go back; a clock step in a hand-made file is flattened.
        row.elapsedMs = std::max<std::int64_t>(v, lastElapsed);
        lastElapsed = row.elapsedMs;
        for (int s = 0; s < 4; ++s) {
            if (!parseInt(cells[std::size_t(2 + s)], v) || v < 0 || v > 0xFFFF) return bad(2 + s);
            // The four codes, each 0..65535, go into bytes 6 to 13, two bytes apiece.
            link::putU16(row.status.bytes, 6 + 2 * std::size_t(s), std::uint16_t(v));
        }
        for (int l = 0; l < 2; ++l) {
            if (!parseFixed(cells[std::size_t(6 + l)], 2, v) || v < -32768 || v > 32767)
                return bad(6 + l);
            link::putU16(row.status.bytes, 17 + 2 * std::size_t(l),
                         static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
        }
        if (!parseFixed(cells[8], 2, v) || v < 0 || v > 0xFFFF) return bad(8);
        link::putU16(row.status.bytes, 14, std::uint16_t(v));
        // The mode goes back into byte 5 minus one, undoing the writer's mode() + 1.
        if (!parseInt(cells[9], v) || v < 1 || v > 256) return bad(9);
        b[5] = std::uint8_t(v - 1);
        if (!parseInt(cells[10], v) || v < 0 || v > 255) return bad(10);
        b[16] = std::uint8_t(v);
        for (int f = 0; f < kFlagColumns; ++f) {
            const std::string_view cell = cells[std::size_t(kFixedBefore + f)];
            if (cell.size() != 1 || (cell[0] != '0' && cell[0] != '1'))
                return bad(kFixedBefore + f);
            if (cell[0] == '1') {
                const int list = kFlagLists[f / kItemsPerList];
                // The same statusByteOfList that the writer used gives the byte to set, so the
                // flags come back into the bits they came from.
                b[statusByteOfList(list)] |= std::uint8_t(1u << (f % kItemsPerList));
            }
        }
        const int tail = kFixedBefore + kFlagColumns;
        for (int c = tail; c < tail + 2; ++c) {
            const std::string_view cell = cells[std::size_t(c)];
            if (cell.size() != 1 || (cell[0] != '0' && cell[0] != '1')) return bad(c);
        }
        row.noAnswer = cells[std::size_t(tail)][0] == '1';
        row.crcError = cells[std::size_t(tail + 1)][0] == '1';
        // The CRC is computed afresh over bytes 0 to 30, because the file keeps no CRC.
        b[31] = link::crc8(std::span(row.status.bytes).first(31));
        // XOR with a nonzero constant makes the stored byte differ from the computed CRC, so the
        // record shows the bad CRC the row reports.
        if (row.crcError) b[31] ^= 0x5A;
        if (hasEvents && !cells[std::size_t(tail + 2)].empty()) {
            const std::string_view events = cells[std::size_t(tail + 2)];
            // Only the kLinkBreakEvent prefix is checked; the gap text after it is not parsed.
            row.linkBreak = events.starts_with(kLinkBreakEvent);
            // The row's index is its position before push_back.
            rec.events.emplace_back(rec.rows.size(), text(events));
        }
        rec.rows.push_back(row);
    }
    if (rec.columns.isEmpty()) return refuse(1, QStringLiteral("нет заголовка"));
    return rec;
}

Outcome<StatusRecording> readStatusCsv(const QString& path) {
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    // Directories, devices and other files that are not regular are refused before any read.
    if (!QFileInfo(path).isFile()) {
        return fail(QStringLiteral("Файл %1 не открыт: это не обычный файл").arg(path), path);
    }
    // Files above 2 GiB are refused before anything is read.
    if (file.size() > kMaxFileBytes) {
        return fail(QStringLiteral("Файл %1 не открыт: он слишком велик (%2 байт)")
                        .arg(path)
                        .arg(file.size()),
                    path);
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("Файл %1 не открыт: %2").arg(path, file.errorString()), path);
    }
    const QByteArray bytes = file.readAll();
    // A short read, from a read error or a file that shrank in the meantime, refuses the file.
    if (bytes.size() != file.size()) {
        return fail(
            QStringLiteral("Файл %1 прочитан не полностью: %2").arg(path, file.errorString()),
            path);
    }
    Outcome<StatusRecording> parsed = parseStatusCsv(bytes, name);
    // parseStatusCsv names only the file name in its reason, and the failure is passed on under
    // the full path.
    if (!parsed) return fail(parsed.failure().reason, path);
    return parsed;
}

}  // namespace vel::monitoring
