#pragma once

// The Russian texts of the configuration fields: what a collection or a check says.
namespace vel::config::text {

inline constexpr char kDeviceYearInvalid[] =
    "Неправильно указан год изготовления регистратора параметров!";
inline constexpr char kCraneYearInvalid[] = "Неправильно указан год изготовления крана!";
inline constexpr char kNotAnInteger[] = "\"%1\" не является допустимым целым числом";
inline constexpr char kInvalidCodePage[] =
    "Поле «%1»: символы «%2» нельзя записать в прибор (их нет в кодировке Windows-1251).";
inline constexpr char kYearOutOfRange[] = "Поле «%1»: год %2 вне допустимого диапазона %3–%4.";
inline constexpr char kImpossibleDate[] = "Поле «%1»: такой даты нет («%2»).";
inline constexpr char kCalibrationMode[] = "Режим №";
inline constexpr char kCalibrationSensor[] = "Датчик №";

}  // namespace vel::config::text
