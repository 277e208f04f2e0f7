#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

#include "device/status_record.h"
#include "monitoring/status_view.h"

namespace vel::monitoring {

// One flag of the five check lists that changed between two statuses.
struct FlagEvent {
    int list = 0;  // 4..8, as the caption files number them
    int bit = 0;
    QString caption;
    bool on = false;
    bool isError() const { return list == kErrorList; }
    static constexpr int kErrorList = 8;
};

// Every flag whose bit differs, in the lists' order on the window (outputs, inputs, sounds,
// errors, state), bits ascending. `captions` are the lists' item texts by list - kFirstList.
std::vector<FlagEvent> flagChanges(const StatusRecord& before, const StatusRecord& after,
                                   const std::array<QStringList, kListCount>& captions);

// "Вход 1: вкл, Ошибка связи: выкл".
QString describeEvents(const std::vector<FlagEvent>& events);

}  // namespace vel::monitoring
