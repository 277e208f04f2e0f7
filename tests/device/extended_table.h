#pragma once

#include "device/field_table.h"

namespace vel::config::test {

// The real table with two more rows, as a developer would add them: a number in the settings'
// spare byte 20 and a text in the passport's spare bytes 361..376.
inline FieldTable extendedTable() {
    FieldTable table = fieldTable();
    FieldSpec delay;
    delay.key = "settings.relayDelay";
    delay.name = "Задержка реле, с";
    delay.block = Block::Settings;
    delay.offset = 20;
    delay.size = 1;
    delay.kind = FieldKind::Number;
    delay.limits = {0, 100};
    delay.initial = 3;
    delay.group = EditorGroup::Extra;
    delay.objectName = "eRelayDelay";
    delay.label = "Задержка реле";
    table.push_back(delay);

    FieldSpec contract;
    contract.key = "passport.contract";
    contract.name = "Номер договора";
    contract.block = Block::Passport;
    contract.offset = 361;
    contract.size = 16;
    contract.kind = FieldKind::Text;
    contract.limits = {0, 16};
    contract.initial = QString();
    contract.group = EditorGroup::Device;
    contract.objectName = "eContract";
    contract.label = "Номер договора";
    table.push_back(contract);
    return table;
}

}  // namespace vel::config::test
