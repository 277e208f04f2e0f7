#pragma once

#include <QJsonObject>
#include <QLocale>
#include <QString>
#include <utility>
#include <vector>

#include "device/status_record.h"

namespace vel::cli {

// The status as "name: value" lines for a person (Russian names, the window's captions).
std::vector<std::pair<QString, QString>> statusFields(const monitoring::StatusRecord& status,
                                                      const QLocale& locale);
// The status with stable English keys (documented in the README).
QJsonObject statusJson(const monitoring::StatusRecord& status);

}  // namespace vel::cli
