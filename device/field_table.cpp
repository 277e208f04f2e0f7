/*
 * Builds the single table of configuration fields that the codecs, checks and editor controls
 * read, and looks fields up by key. Small builders fill the shared members of each kind of row,
 * and buildTable pushes the rows in listing order: passport first, then settings, then
 * calibration. The table is built once, on first use, and never changes afterwards, so pointers
 * into it stay valid for the whole run.
 */
#include "device/field_table.h"

#include <QDate>
#include <QHash>

#include "device/field_texts.h"

namespace vel::config {
namespace {

using K = FieldKind;
using G = EditorGroup;

// Ranges of the threshold bytes; kSigned serves the thresholds that may be negative, such as the
// slack stop, whose design value is -4.
constexpr Limits kPositive{0, 125};
constexpr Limits kSigned{-125, 125};

// Sets only where a field lies and how it decodes; every other member keeps FieldSpec's defaults,
// so collect is Value and group None unless the caller changes them.
FieldSpec spec(const QString& key, const QString& name, Block block, std::size_t offset,
               std::size_t size, FieldKind kind, std::uint8_t mask = 0xFF) {
    FieldSpec f;
    f.key = key;
    f.name = name;
    f.block = block;
    f.offset = offset;
    f.size = size;
    f.kind = kind;
    f.mask = mask;
    return f;
}

FieldSpec text(const char* key, const char* name, std::size_t at, std::size_t size, G group,
               const char* objectName, const char* label, int editLength) {
    FieldSpec f = spec(key, name, Block::Passport, at, size, K::Text);
    // For texts the limits carry the editor's length, which may exceed the bytes: a 64-character
    // maker goes into 59 bytes, and encodeText cuts the rest.
    f.limits = {0, editLength};
    f.initial = QString();
    f.group = group;
    f.objectName = objectName;
    f.label = label;
    return f;
}

FieldSpec year(const char* key, const char* name, std::size_t at, G group, const char* objectName,
               const char* invalidText) {
    FieldSpec f = spec(key, name, Block::Passport, at, 2, K::Year);
    // Years take two bytes but allow up to four typed characters.
    f.limits = {0, 4};
    f.initial = QString();
    f.group = group;
    f.objectName = objectName;
    f.label = "Год выпуска";
    f.invalidText = QString::fromUtf8(invalidText);
    return f;
}

FieldSpec date(const char* key, const char* name, std::size_t at, const char* objectName) {
    FieldSpec f = spec(key, name, Block::Passport, at, 4, K::Date);
    // A null QDate is the design value, which the codecs write as day 0.
    f.initial = QDate();
    f.group = G::Device;
    f.objectName = objectName;
    f.label = name;
    return f;
}

FieldSpec threshold(const char* key, const char* label, std::size_t at, Limits limits, int initial,
                    const char* objectName) {
    // The name gets a percent suffix for change lists, while the label stays bare for the editor.
    FieldSpec f = spec(key, QString("%1, %").arg(label), Block::Settings, at, 1, K::Number);
    f.limits = limits;
    f.initial = initial;
    f.group = G::Thresholds;
    f.objectName = objectName;
    f.label = label;
    return f;
}

FieldSpec flag(const QString& key, const QString& name, std::size_t at, std::uint8_t mask, G group,
               const QString& objectName, const QString& label, bool visible = true) {
    // Flags share one settings byte and differ only by mask.
    FieldSpec f = spec(key, name, Block::Settings, at, 1, K::Flag, mask);
    f.initial = false;
    f.group = group;
    f.objectName = objectName;
    f.label = label;
    f.visible = visible;
    return f;
}

FieldTable buildTable() {
    // From byte 0 to 356 the passport fields lie back to back, though the rows follow the window's
    // order rather than their offsets; the access code starts at 357.
    FieldTable t;
    // Passport (block 4), in the order the window shows it: the crane, then the device.
    t.push_back(
        text("passport.craneType", "Тип крана", 172, 32, G::Crane, "eMarka", "Тип крана", 32));
    t.push_back(text("passport.craneSerial", "Зав. номер крана", 204, 16, G::Crane, "eNumber",
                     "Зав. номер", 16));
    t.push_back(year("passport.craneYear", "Год выпуска крана", 220, G::Crane, "eYear",
                     text::kCraneYearInvalid));
    t.push_back(text("passport.craneMaker", "Изготовитель крана", 222, 59, G::Crane, "eProd",
                     "Изготовитель", 64));
    t.push_back(
        text("passport.craneOwner", "Владелец", 281, 59, G::Crane, "eOwner", "Владелец", 64));
    t.push_back(text("passport.deviceType", "Тип РП", 0, 32, G::Device, "eRegType", "Тип РП", 32));
    t.push_back(text("passport.deviceSerial", "Зав. номер прибора", 32, 16, G::Device, "eRegNum",
                     "Зав. номер", 16));
    t.push_back(year("passport.deviceYear", "Год выпуска прибора", 48, G::Device, "eRegYear",
                     text::kDeviceYearInvalid));
    {
        // The device fills its firmware version itself: the tool sends zeros there.
        FieldSpec f = spec("passport.firmware", "Прошивка", Block::Passport, 344, 12, K::Firmware);
        f.initial = QString();
        // Device collection means a write sends zeros here and the editor cannot change the value,
        // hence the read-only control.
        f.collect = Collect::Device;
        f.group = G::Device;
        f.objectName = "EVersion";
        f.label = "Прошивка";
        f.control = Control::ReadOnly;
        t.push_back(f);
    }
    t.push_back(text("passport.deviceMaker", "Изготовитель прибора", 50, 59, G::Device, "eRegProd",
                     "Изготовитель", 64));
    t.push_back(text("passport.installer", "Установщик", 113, 59, G::Device, "eRegSetupName",
                     "Установщик", 64));
    t.push_back(date("passport.inspected", "Дата проверки в ОТК", 340, "eOTK_Setup"));
    t.push_back(date("passport.installed", "Дата установки", 109, "eRegSetup"));
    {
        // A hidden field with a password control and a fixed design value in place of the empty
        // text the builder sets.
        FieldSpec f = text("passport.accessCode", "Доступ с телефона", 357, 4, G::Hidden,
                           "PassWord", "Доступ с телефона", 4);
        f.initial = QString("5906");
        f.control = Control::Password;
        t.push_back(f);
    }

    // Settings (block 2).
    {
        // The nominal load is a 4-byte float at the start of the settings, held with one decimal.
        FieldSpec f = spec("settings.nominalLoad", "Грузоподъёмность лебёдки, т", Block::Settings,
                           0, 4, K::Load);
        f.initial = 0.0;
        f.group = G::Load;
        f.objectName = "eGruz1";
        t.push_back(f);
    }
    t.push_back(
        threshold("settings.prevStop", "Предварительный останов", 4, kPositive, 90, "PrevStop"));
    t.push_back(threshold("settings.stop", "Запрет по значению Qср", 5, kPositive, 110, "Stop"));
    t.push_back(
        threshold("settings.stopMax", "Запрет по значению Qмакс", 6, kPositive, 120, "StopMax"));
    // Threshold rows follow the window's order, not their bytes: lowSpeed at byte 10 comes before
    // upEnable at byte 7.
    t.push_back(threshold("settings.lowSpeed", "Пониженная скорость", 10, kSigned, 90, "LowSpeed"));
    t.push_back(threshold("settings.upEnable", "Разрешение подъёма", 7, kPositive, 90, "UpEnable"));
    t.push_back(
        threshold("settings.psSound", "Порог звуковой сигнализации", 9, kPositive, 100, "PsSound"));
    t.push_back(threshold("settings.unload", "Запрет по слабине", 8, kSigned, -4, "Unload"));
    t.push_back(threshold("settings.nullUp", "Уход нуля вверх", 11, kSigned, 5, "NullUp"));
    t.push_back(threshold("settings.nullDown", "Уход нуля вниз", 12, kSigned, -5, "NullDown"));
    const struct {
        const char* key;
        const char* label;
        const char* objectName;
    } functions[] = {
        {"settings.functionPrevStop", "Предварительный останов", "chbFuncPrevStop"},
        {"settings.functionAutoCorrection", "Автокоррекция нормировки", "chbFuncAutoCor"},
        {"settings.functionPistonRod", "Датчики давления Поршень/Шток", "chbShtok"},
        {"settings.functionNoAlarmAtPowerOn", "Откл. сигнализацию нагрузки при включении",
         "BipPower"},
        {"settings.functionHoldMaximum", "Фиксация макс. нагрузки на индикаторе", "chbFuncIndFix"},
        {"settings.functionLoadInPercent", "Идикация нагрузки в процентах", "chbIndRegim"},
    };
    // Function k takes bit k of byte 14, so the six functions use 0x01 through 0x20; only the
    // first one is visible.
    for (int k = 0; k < 6; ++k) {
        const auto& fn = functions[k];
        const QString label = QString::fromUtf8(fn.label);
        t.push_back(flag(fn.key, QString("Функция «%1»").arg(label), 14, std::uint8_t(1u << k),
                         G::Functions, fn.objectName, label, k == 0));
    }
    {
        // Every write marks the settings as valid.
        FieldSpec f =
            flag("settings.valid", "Признак действительных настроек", 14, 0x80, G::None, {}, {});
        // Bit 0x80 of the same byte is set by every write; with group None, the editor and the
        // checks skip it.
        f.collect = Collect::Set;
        t.push_back(f);
    }
    {
        FieldSpec f = spec("settings.signalSource", "Источник сигнала нагрузки", Block::Settings,
                           15, 1, K::Number);
        f.limits = {-1, 1};
        f.initial = -1;
        f.group = G::Hidden;
        f.objectName = "rgPTKInit";
        f.items = QStringList{"Внутренний АЦП", "Опрос по интерфейсу"};
        f.control = Control::Radio;
        t.push_back(f);
    }
    // Sensors 1 to 4 take bits 0x01 to 0x08 of byte 16.
    for (int k = 0; k < 4; ++k) {
        const QString caption = QString("Датчик нагрузки %1").arg(k + 1);
        FieldSpec f =
            flag(QString("settings.sensor%1").arg(k + 1), caption, 16, std::uint8_t(1u << k),
                 G::Hidden, QString("chbDat%1").arg(k + 1), caption);
        // Sensor 1 is always on: every write sets it.
        if (k == 0) f.collect = Collect::Set;
        t.push_back(f);
    }
    {
        FieldSpec f = spec("settings.sensorConfig", "Конфигурация датчиков", Block::Settings, 17, 1,
                           K::Number);
        f.limits = {-128, 127};
        f.initial = 0;
        // Never collected: a write keeps the byte the record already holds, while the Carried
        // group keeps the value through the window.
        f.collect = Collect::Never;
        f.group = G::Carried;
        t.push_back(f);
    }
    {
        FieldSpec f = spec("settings.filter", "Коэф. фильтра", Block::Settings, 18, 1, K::Unsigned);
        f.limits = {1, 32};
        f.initial = 8;
        f.group = G::Extra;
        f.objectName = "FiltrK";
        f.label = "Коэф. фильтра";
        t.push_back(f);
    }
    {
        FieldSpec f =
            spec("settings.adcType", "Тип внутреннего АЦП", Block::Settings, 19, 1, K::Choice);
        f.limits = {0, 3};
        // The design value -1 lies outside the limits, which the Choice kind shows as no item
        // chosen.
        f.initial = -1;
        f.group = G::Hidden;
        f.objectName = "TipACP";
        f.label = "Тип внутреннего АЦП";
        f.items =
            QStringList{"Нет", "АЦП1 - AD7792 (для данфос)", "АЦП2 - ADS1230", "АЦП3 - HX711"};
        t.push_back(f);
    }

    // Calibration (block 1): codes of two modes and four sensors; the editor's table shows
    // mode 1, sensor 1.
    static const char* const kEnds[2][2] = {{"zero", "АЦП - \"0%\""}, {"full", "АЦП - \"100%\""}};
    for (int m = 0; m < 2; ++m) {
        for (int s = 0; s < 4; ++s) {
            for (int e = 0; e < 2; ++e) {
                // Offsets interleave, 16 bytes per mode, zero codes then full codes, 2 bytes per
                // sensor. Mode 2, sensor 3, full sits at 16 + 8 + 4 = 28, and the last code ends
                // at byte 32.
                FieldSpec f =
                    spec(QString("calibration.mode%1.sensor%2.%3")
                             .arg(m + 1)
                             .arg(s + 1)
                             .arg(kEnds[e][0]),
                         QString("%1, Режим №%2, Датчик №%3")
                             .arg(QString::fromUtf8(kEnds[e][1]))
                             .arg(m + 1)
                             .arg(s + 1),
                         Block::Calibration, std::size_t(16 * m + 8 * e + 2 * s), 2, K::Code);
                // Only mode 1, sensor 1 appears in the editor; the other codes keep group None, so
                // the checks pass them over.
                if (m == 0 && s == 0) f.group = G::Calibration;
                t.push_back(f);
            }
        }
    }
    // Every calibration write marks the block as set: 1, 0, 1.
    for (int c = 0; c < 3; ++c) {
        FieldSpec f = spec(QString("calibration.control%1").arg(c + 1),
                           QString("Контрольный байт %1").arg(c + 1), Block::Calibration,
                           std::size_t(40 + c), 1, K::Unsigned);
        f.limits = {0, 255};
        // Design values 1, 0, 1 at bytes 40 to 42; because they are collected as Set, they are
        // written whatever the editor holds.
        f.initial = c == 1 ? 0 : 1;
        f.collect = Collect::Set;
        t.push_back(f);
    }
    return t;
}

}  // namespace

const FieldTable& fieldTable() {
    // A function-local static, so the table is built once, on the first call, and C++ makes that
    // initialization thread-safe.
    static const FieldTable table = buildTable();
    return table;
}

const FieldSpec* findField(const QString& key, const FieldTable& table) {
    // The global table is searched through a hash built once from it, and any other table by a
    // linear scan that returns the first match.
    if (&table == &fieldTable()) {
        static const QHash<QString, const FieldSpec*> index = [] {
            QHash<QString, const FieldSpec*> h;
            // The index stores pointers into the static table, which lives as long as the program.
            for (const FieldSpec& f : fieldTable()) h.insert(f.key, &f);
            return h;
        }();
        return index.value(key, nullptr);
    }
    for (const FieldSpec& f : table) {
        if (f.key == key) return &f;
    }
    return nullptr;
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
    // An out-of-range enum value yields an empty name here and 0 from blockNumber.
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

}  // namespace vel::config
