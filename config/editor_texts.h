/*
 * Collects the editor's Russian user texts as constants, used by the file save and load, the
 * device load, and the write dialogs.
 */
#pragma once

#include "device/field_texts.h"

// Every Russian text of the parameter editor, in one place (the field texts beside the table).
namespace vel::config::text {

inline constexpr char kWindowTitle[] = "Изменение папаметров";
inline constexpr char kCaptionLoaded[] = "Изменение параметров";
// The trailing spaces separate this prefix from the CRC pair that `crcText` appends.
inline constexpr char kCaptionCrcPrefix[] = "Ошибка прямой связи! Перезапустите прибор!   ";
inline constexpr char kCaptionLinkFailed[] =
    "Ошибка прямой связи! Конфигурация не загружена! Перезапустите прибор ЗАР!";
// Joins the computed CRC and the received one inside `crcText`.
inline constexpr char kCrcJoin[] = " и ";

inline constexpr char kInputRefused[] = "Запись не начата. Исправьте отмеченные поля:";

inline constexpr char kConfirmTitle[] = "Внимание!";
inline constexpr char kConfirmWrite[] = "Подтвердждаете запись данных в прибор? ";

inline constexpr char kNotLoaded[] = "Не загружено из прибора: поля не относятся к этому прибору";
inline constexpr char kWriteUnavailable[] =
    "Запись недоступна: конфигурация не загружена из прибора. Откройте окно снова или "
    "загрузите файл.";
// %1 takes the field's earlier value.
inline constexpr char kWasValue[] = "Было: «%1»";
// These captions, through 744, name each stage of a verified write and its block: backup, then
// writing, then checking.
inline constexpr char kWritingBackup[] = "Резервная копия…";
inline constexpr char kWritingPassport[] = "Запись: паспорт…";
inline constexpr char kWritingSettings[] = "Запись: настройки…";
inline constexpr char kWritingCalibration[] = "Запись: нормировки…";
inline constexpr char kCheckingPassport[] = "Проверка: паспорт…";
inline constexpr char kCheckingSettings[] = "Проверка: настройки…";
inline constexpr char kCheckingCalibration[] = "Проверка: нормировки…";
inline constexpr char kLinkBusy[] =
    "Связь с прибором занята другим окном. Запись не начата, ничего не отправлено.";
inline constexpr char kCompareCommand[] = "Сравнить с файлом…";
// Takes one argument in %1.
inline constexpr char kCompareHeader[] = "Отличия значений окна от файла %1:";

// Written in the Qt file-dialog filter form: a label, then the pattern in parentheses.
inline constexpr char kFileFilter[] = "ZAR Data (*.zra)";
// %1 takes the serial that `isSafeFileNamePart` refused.
inline constexpr char kUnsafeSerial[] =
    "Заводской номер прибора \"%1\" содержит символы, недопустимые в имени файла. "
    "Файл не сохранён.";
// %1 takes the path and %2 the device's error string, as `readFilePrefix` fills them.
inline constexpr char kCannotRead[] = "Не удалось прочитать файл %1: %2";

}  // namespace vel::config::text
