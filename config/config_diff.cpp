/*
 * Describes every interpreted field of the passport, settings and calibration blocks as a table of
 * key, Russian name, byte offset, size, kind and bit mask. It also turns configurations into
 * comparable lists of named text values. listFields reads the editor's field values and
 * listRecordFields reads raw record bytes; both emit entries in table order and look each one up
 * by key through findField. diffLists pairs two such lists by key, and formatChanges renders the
 * result grouped by block. differingFields maps the differing bytes of two block images back to
 * field names through the same table.
 */
#include "config/config_diff.h"

#include <QHash>
#include <cmath>

#include "config/field_codecs.h"

namespace vel::config {
namespace {

using Kind = FieldInfo::Kind;

// Built once by fieldTable. The order of the add calls is the table order that both listings
// follow, which keeps each block's changes together. Offsets count from the start of each block.
std::vector<FieldInfo> buildTable() {
    std::vector<FieldInfo> t;
    auto add = [&t](Block b, const char* key, const char* name, std::size_t at, std::size_t size,
                    Kind kind, std::uint8_t mask = 0xFF) {
        t.push_back({b, QString::fromLatin1(key), QString::fromUtf8(name), at, size, kind, mask});
    };
    const Block P = Block::Passport;
    add(P, "passport.craneType", "Тип крана", 172, 32, Kind::Text);
    add(P, "passport.craneSerial", "Зав. номер крана", 204, 16, Kind::Text);
    add(P, "passport.craneYear", "Год выпуска крана", 220, 2, Kind::Number);
    add(P, "passport.craneMaker", "Изготовитель крана", 222, 59, Kind::Text);
    add(P, "passport.craneOwner", "Владелец", 281, 59, Kind::Text);
    add(P, "passport.deviceType", "Тип РП", 0, 32, Kind::Text);
    add(P, "passport.deviceSerial", "Зав. номер прибора", 32, 16, Kind::Text);
    add(P, "passport.deviceYear", "Год выпуска прибора", 48, 2, Kind::Number);
    // Twelve bytes cover both the main version text (344, 8 bytes) and the build text (352, 4
    // bytes), so a change in either is reported as the firmware.
    add(P, "passport.firmware", "Прошивка", 344, 12, Kind::Text);
    add(P, "passport.deviceMaker", "Изготовитель прибора", 50, 59, Kind::Text);
    add(P, "passport.installer", "Установщик", 113, 59, Kind::Text);
    add(P, "passport.inspected", "Дата проверки в ОТК", 340, 4, Kind::Date);
    add(P, "passport.installed", "Дата установки", 109, 4, Kind::Date);
    add(P, "passport.accessCode", "Доступ с телефона", 357, 4, Kind::Text);

    const Block S = Block::Settings;
    add(S, "settings.nominalLoad", "Грузоподъёмность лебёдки, т", 0, 4, Kind::Number);
    add(S, "settings.prevStop", "Предварительный останов, %", 4, 1, Kind::Number);
    add(S, "settings.stop", "Запрет по значению Qср, %", 5, 1, Kind::Number);
    add(S, "settings.stopMax", "Запрет по значению Qмакс, %", 6, 1, Kind::Number);
    add(S, "settings.lowSpeed", "Пониженная скорость, %", 10, 1, Kind::Number);
    add(S, "settings.upEnable", "Разрешение подъёма, %", 7, 1, Kind::Number);
    add(S, "settings.psSound", "Порог звуковой сигнализации, %", 9, 1, Kind::Number);
    add(S, "settings.unload", "Запрет по слабине, %", 8, 1, Kind::Number);
    add(S, "settings.nullUp", "Уход нуля вверх, %", 11, 1, Kind::Number);
    add(S, "settings.nullDown", "Уход нуля вниз, %", 12, 1, Kind::Number);
    // Byte 14 holds six function flags in bits 0–5 and the valid flag in bit 7. Bit 6 belongs to
    // no field, so differingFields reports a change only there as «байт 14».
    add(S, "settings.functionPrevStop", "Функция «Предварительный останов»", 14, 1, Kind::Flag,
        0x01);
    add(S, "settings.functionAutoCorrection", "Функция «Автокоррекция нормировки»", 14, 1,
        Kind::Flag, 0x02);
    add(S, "settings.functionPistonRod", "Функция «Датчики давления Поршень/Шток»", 14, 1,
        Kind::Flag, 0x04);
    add(S, "settings.functionNoAlarmAtPowerOn",
        "Функция «Откл. сигнализацию нагрузки при включении»", 14, 1, Kind::Flag, 0x08);
    add(S, "settings.functionHoldMaximum", "Функция «Фиксация макс. нагрузки на индикаторе»", 14, 1,
        Kind::Flag, 0x10);
    add(S, "settings.functionLoadInPercent", "Функция «Идикация нагрузки в процентах»", 14, 1,
        Kind::Flag, 0x20);
    add(S, "settings.valid", "Признак действительных настроек", 14, 1, Kind::Flag, 0x80);
    add(S, "settings.signalSource", "Источник сигнала нагрузки", 15, 1, Kind::Number);
    // Only bits 0–3 of byte 16 are named; a change in its upper nibble shows as «байт 16».
    add(S, "settings.sensor1", "Датчик нагрузки 1", 16, 1, Kind::Flag, 0x01);
    add(S, "settings.sensor2", "Датчик нагрузки 2", 16, 1, Kind::Flag, 0x02);
    add(S, "settings.sensor3", "Датчик нагрузки 3", 16, 1, Kind::Flag, 0x04);
    add(S, "settings.sensor4", "Датчик нагрузки 4", 16, 1, Kind::Flag, 0x08);
    add(S, "settings.sensorConfig", "Конфигурация датчиков", 17, 1, Kind::Number);
    add(S, "settings.filter", "Коэф. фильтра", 18, 1, Kind::Number);
    add(S, "settings.adcType", "Тип внутреннего АЦП", 19, 1, Kind::Number);

    // Each pair is the key suffix and the Russian name prefix for the zero and full calibration
    // codes.
    static const char* const kKeys[2][2] = {{"zero", "АЦП - \"0%\""}, {"full", "АЦП - \"100%\""}};
    for (int m = 0; m < 2; ++m) {
        for (int s = 0; s < 4; ++s) {
            for (int k = 0; k < 2; ++k) {
                // The offset is 16·m + 8·k + 2·s. Mode 1 zeros lie at 0–7, its fulls at 8–15, and
                // mode 2 at 16–31; e.g. mode 2, sensor 3, full is 16 + 8 + 4 = 28. Bytes 32–39
                // have no entry.
                t.push_back({Block::Calibration,
                             QString("calibration.mode%1.sensor%2.%3")
                                 .arg(m + 1)
                                 .arg(s + 1)
                                 .arg(kKeys[k][0]),
                             QString("%1, Режим №%2, Датчик №%3")
                                 .arg(QString::fromUtf8(kKeys[k][1]))
                                 .arg(m + 1)
                                 .arg(s + 1),
                             std::size_t(16 * m + 8 * k + 2 * s), 2, Kind::Number});
            }
        }
    }
    // Control bytes 40–42, one byte each.
    for (int c = 0; c < 3; ++c) {
        t.push_back({Block::Calibration, QString("calibration.control%1").arg(c + 1),
                     QString("Контрольный байт %1").arg(c + 1), std::size_t(40 + c), 1,
                     Kind::Number});
    }
    return t;
}

// The only calibration values the editor shows: mode 1, sensor 1.
const QString kZeroKey = "calibration.mode1.sensor1.zero";
const QString kFullKey = "calibration.mode1.sensor1.full";

QString yesNo(bool b) {
    return b ? "да" : "нет";
}

QString dateValue(const QDate& d) {
    return d.isValid() ? d.toString("dd.MM.yyyy") : QString();
}

// One decimal, as the editor's load spin holds it: 12.0 gives «12.0».
QString loadValue(double v) {
    return QString::number(v, 'f', 1);
}

// The passport and settings as a list, in table order.
void appendPassport(std::vector<FieldValue>& out, const PassportFields& p) {
    // Same order as the table. Texts pass through trimBlanks, so values differing only in blanks
    // it drops compare equal; the firmware is left untrimmed.
    const std::pair<const char*, QString> values[] = {
        {"passport.craneType", trimBlanks(p.craneType)},
        {"passport.craneSerial", trimBlanks(p.craneSerial)},
        {"passport.craneYear", trimBlanks(p.craneYear)},
        {"passport.craneMaker", trimBlanks(p.craneMaker)},
        {"passport.craneOwner", trimBlanks(p.craneOwner)},
        {"passport.deviceType", trimBlanks(p.deviceType)},
        {"passport.deviceSerial", trimBlanks(p.deviceSerial)},
        {"passport.deviceYear", trimBlanks(p.deviceYear)},
        {"passport.firmware", p.firmware},
        {"passport.deviceMaker", trimBlanks(p.deviceMaker)},
        {"passport.installer", trimBlanks(p.installer)},
        {"passport.inspected", dateValue(p.inspected)},
        {"passport.installed", dateValue(p.installed)},
        {"passport.accessCode", trimBlanks(p.accessCode)},
    };
    for (const auto& [key, value] : values) {
        // Every key listed here is in the table, so findField returns a valid entry for each.
        const FieldInfo* f = findField(key);
        out.push_back({f->block, f->kind, f->key, f->name, value});
    }
}

void appendSettings(std::vector<FieldValue>& out, const SettingsFields& s, const QString& load) {
    // n and thresholdKeys run in the same order, the table's, so n[i] belongs to thresholdKeys[i].
    const QString n[] = {
        QString::number(s.prevStop), QString::number(s.stop),     QString::number(s.stopMax),
        QString::number(s.lowSpeed), QString::number(s.upEnable), QString::number(s.psSound),
        QString::number(s.unload),   QString::number(s.nullUp),   QString::number(s.nullDown)};
    const char* thresholdKeys[] = {"settings.prevStop", "settings.stop",     "settings.stopMax",
                                   "settings.lowSpeed", "settings.upEnable", "settings.psSound",
                                   "settings.unload",   "settings.nullUp",   "settings.nullDown"};
    auto put = [&out](const char* key, const QString& value) {
        const FieldInfo* f = findField(key);
        out.push_back({f->block, f->kind, f->key, f->name, value});
    };
    // The load arrives preformatted because the editor and raw listings format it differently.
    put("settings.nominalLoad", load);
    for (int i = 0; i < 9; ++i) put(thresholdKeys[i], n[i]);
    const char* functionKeys[] = {
        "settings.functionPrevStop",    "settings.functionAutoCorrection",
        "settings.functionPistonRod",   "settings.functionNoAlarmAtPowerOn",
        "settings.functionHoldMaximum", "settings.functionLoadInPercent"};
    // functions[k] answers bit k of byte 14, matching the masks 0x01–0x20 of these six keys; the
    // valid flag is not listed here.
    for (int k = 0; k < 6; ++k) put(functionKeys[k], yesNo(s.functions[k]));
    put("settings.signalSource", QString::number(s.signalSource));
    for (int k = 0; k < 4; ++k)
        put(qPrintable(QString("settings.sensor%1").arg(k + 1)), yesNo(s.sensors[k]));
    put("settings.sensorConfig", QString::number(s.sensorConfig));
    put("settings.filter", QString::number(s.filter));
    put("settings.adcType", QString::number(s.adcType));
}

}  // namespace

// Built on first call and never changed, so pointers into it, such as findField's, stay valid.
const std::vector<FieldInfo>& fieldTable() {
    static const std::vector<FieldInfo> table = buildTable();
    return table;
}

const FieldInfo* findField(const QString& key) {
    // Index from key to table entry, built once; an unknown key gives null.
    static const QHash<QString, const FieldInfo*> index = [] {
        QHash<QString, const FieldInfo*> h;
        for (const FieldInfo& f : fieldTable()) h.insert(f.key, &f);
        return h;
    }();
    return index.value(key, nullptr);
}

QString blockName(Block block) {
    switch (block) {
        case Block::Passport:
            return "Паспорт";
        case Block::Settings:
            return "Настройки";
        case Block::Calibration:
            return "Нормировки";
    }
    return {};
}

int blockNumber(Block block) {
    switch (block) {
        case Block::Passport:
            return 4;
        case Block::Settings:
            return 2;
        case Block::Calibration:
            return 1;
    }
    return 0;
}

// Lists no settings-valid flag and no calibration code beyond mode 1, sensor 1. With no
// calibration row, both codes are empty strings.
std::vector<FieldValue> listFields(const ConfigFields& fields) {
    std::vector<FieldValue> out;
    appendPassport(out, fields.passport);
    appendSettings(out, fields.settings, loadValue(fields.settings.nominalLoad));
    QString zero, full;
    if (!fields.calibration.rows.empty()) {
        zero = trimBlanks(fields.calibration.rows.front().zero);
        full = trimBlanks(fields.calibration.rows.front().full);
    }
    for (const auto& [key, value] : {std::pair{kZeroKey, zero}, std::pair{kFullKey, full}}) {
        const FieldInfo* f = findField(key);
        out.push_back({f->block, f->kind, f->key, f->name, value});
    }
    return out;
}

std::vector<FieldValue> listRecordFields(const ConfigRecord& record) {
    std::vector<FieldValue> out;
    // The passport goes through the editor's own decoding, showPassport, so both listings agree on
    // its texts and dates.
    appendPassport(out, showPassport(record.passport));
    // Raw values: the editor's limits would hide what the bytes really hold.
    SettingsFields s;
    const auto& b = record.settings;
    // Reads a byte as signed 8-bit: 0xFC gives −4. The filter alone is read unsigned.
    auto sbyte = [&b](std::size_t at) { return int(static_cast<std::int8_t>(b[at])); };
    s.prevStop = sbyte(4);
    s.stop = sbyte(5);
    s.stopMax = sbyte(6);
    s.upEnable = sbyte(7);
    s.unload = sbyte(8);
    s.psSound = sbyte(9);
    s.lowSpeed = sbyte(10);
    s.nullUp = sbyte(11);
    s.nullDown = sbyte(12);
    for (int k = 0; k < 6; ++k) s.functions[k] = (b[14] >> k) & 1;
    s.signalSource = sbyte(15);
    for (int k = 0; k < 4; ++k) s.sensors[k] = (b[16] >> k) & 1;
    s.sensorConfig = sbyte(17);
    s.filter = b[18];
    s.adcType = sbyte(19);
    const float load = getFloat(b, 0);
    // Seven significant digits show the stored float without the editor's one-decimal rounding:
    // 12.345f reads «12.345».
    appendSettings(out, s, QString::number(static_cast<double>(load), 'g', 7));
    // The settings-valid flag sits among the functions in the table; keep table order.
    const FieldInfo* valid = findField("settings.valid");
    // appendSettings always lists signalSource, so the flag lands right before it, just after the
    // six functions.
    const auto at = std::find_if(out.begin(), out.end(), [](const FieldValue& v) {
        return v.key == "settings.signalSource";
    });
    out.insert(at, {valid->block, valid->kind, valid->key, valid->name, yesNo(b[14] & 0x80)});

    // Every calibration entry of the table, in its order: two-byte codes through getU16, and the
    // one-byte control bytes as unsigned numbers.
    for (const FieldInfo& f : fieldTable()) {
        if (f.block != Block::Calibration) continue;
        const QString value = f.size == 2 ? QString::number(getU16(record.calibration, f.offset))
                                          : QString::number(record.calibration[f.offset]);
        out.push_back({f.block, f.kind, f.key, f.name, value});
    }
    return out;
}

std::vector<FieldChange> diffLists(const std::vector<FieldValue>& before,
                                   const std::vector<FieldValue>& after) {
    // If after holds a key twice, the later entry wins; keys found only in after are never
    // reported.
    QHash<QString, const FieldValue*> byKey;
    for (const FieldValue& v : after) byKey.insert(v.key, &v);
    std::vector<FieldChange> out;
    for (const FieldValue& b : before) {
        const FieldValue* a = byKey.value(b.key, nullptr);
        // A key absent from after compares as an empty value, so it is reported only when before's
        // value is not empty.
        const QString now = a ? a->value : QString();
        if (now != b.value) out.push_back({b.block, b.key, b.name, b.value, now});
    }
    return out;
}

std::vector<FieldChange> diff(const ConfigFields& before, const ConfigFields& after) {
    return diffLists(listFields(before), listFields(after));
}

std::vector<FieldChange> diffRecords(const ConfigRecord& before, const ConfigRecord& after) {
    return diffLists(listRecordFields(before), listRecordFields(after));
}

QString formatChanges(const std::vector<FieldChange>& changes) {
    if (changes.empty()) return "Нет изменений";
    QStringList lines;
    std::optional<Block> current;
    for (const FieldChange& c : changes) {
        // A header is printed whenever the block differs from the previous change's. Lists in
        // table order keep each block together, so each header appears once.
        if (c.block != current) {
            current = c.block;
            lines << QString("%1 (блок %2):").arg(blockName(c.block)).arg(blockNumber(c.block));
        }
        lines << QString("  %1: «%2» → «%3»").arg(c.name, c.before, c.after);
    }
    return lines.join('\n');
}

QStringList differingFields(Block block, std::span<const std::uint8_t> a,
                            std::span<const std::uint8_t> b) {
    QStringList names;
    // Bytes past the end of the shorter image are not compared.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t delta = a[i] ^ b[i];
        if (!delta) continue;
        bool named = false;
        for (const FieldInfo& f : fieldTable()) {
            // A field claims byte i when i lies in [offset, offset+size); a one-byte field also
            // needs a changed bit under its mask. A multi-byte field is named once, even when
            // several of its bytes differ.
            if (f.block != block || i < f.offset || i >= f.offset + f.size) continue;
            if (f.size == 1 && !(delta & f.mask)) continue;
            named = true;
            if (!names.contains(f.name)) names << f.name;
        }
        // E.g. calibration byte 35 lies in no field, so it is named «байт 35».
        if (!named) names << QString("байт %1").arg(i);
    }
    return names;
}

}  // namespace vel::config
