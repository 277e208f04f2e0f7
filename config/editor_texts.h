#pragma once

// Every Russian text of the parameter editor, in one place.
namespace vel::config::text {

inline constexpr char kWindowTitle[] = "Изменение папаметров";
inline constexpr char kCaptionLoaded[] = "Изменение параметров";
inline constexpr char kCaptionCrcPrefix[] = "Ошибка прямой связи! Перезапустите прибор!   ";
inline constexpr char kCaptionLinkFailed[] =
    "Ошибка прямой связи! Конфигурация не загружена! Перезапустите прибор ЗАР!";
inline constexpr char kCrcJoin[] = " и ";

inline constexpr char kDeviceYearInvalid[] =
    "Неправильно указан год изготовления регистратора параметров!";
inline constexpr char kCraneYearInvalid[] = "Неправильно указан год изготовления крана!";
inline constexpr char kNotAnInteger[] = "\"%1\" не является допустимым целым числом";

inline constexpr char kConfirmTitle[] = "Внимание!";
inline constexpr char kConfirmWrite[] = "Подтвердждаете запись данных в прибор? ";

inline constexpr char kFileFilter[] = "ZAR Data (*.zra)";
inline constexpr char kUnsafeSerial[] =
    "Заводской номер прибора \"%1\" содержит символы, недопустимые в имени файла. "
    "Файл не сохранён.";
inline constexpr char kCannotWrite[] = "Не удалось записать файл %1: %2";
inline constexpr char kCannotRead[] = "Не удалось прочитать файл %1: %2";

inline constexpr char kCalibrationMode[] = "Режим №";
inline constexpr char kCalibrationSensor[] = "Датчик №";

}  // namespace vel::config::text
