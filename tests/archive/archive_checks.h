#pragma once

#include <gtest/gtest.h>

#include <QSqlQuery>

#include "archive/archive.h"
#include "config/history_events.h"
#include "device/config_fields.h"
#include "device/field_codecs.h"

namespace vel::archive::testing {

// A configuration whose passport names this device; `salt` changes a settings byte.
inline config::ConfigRecord deviceRecord(const QString& serial, std::uint8_t salt = 0,
                                         const QString& type = "ВЕЛ-3") {
    config::ConfigRecord r;
    const auto put = [&r](const char* key, const QString& text) {
        const config::FieldSpec* f = config::findField(key);
        config::encodeText(text, std::span(r.passport).subspan(f->offset, f->size));
    };
    put("passport.deviceSerial", serial);
    put("passport.deviceType", type);
    put("passport.craneSerial", "K-" + serial);
    r.settings[5] = salt;
    r.calibration[7] = std::uint8_t(salt + 1);
    return r;
}

inline qint64 countRows(Archive& a, const QString& table) {
    QSqlQuery q(a.database());
    if (!q.exec("SELECT COUNT(*) FROM " + table) || !q.next()) return -1;
    return q.value(0).toLongLong();
}

// What every archive must do, SQLite or PostgreSQL: devices with their passport and times,
// events newest first, one image per content, an event stored once whatever is sent again.
inline void checkRoundTrip(Archive& a) {
    const QDateTime t0 = QDateTime::fromString("2026-03-01T10:00:00.000Z", Qt::ISODateWithMs);
    const config::ConfigRecord first = deviceRecord("70815", 1);
    const config::ConfigRecord second = deviceRecord("70815", 2);

    HistoryEvent load = config::configEvent("load", first, t0);
    load.uid = "u-load";
    load.technician = "Иванов";
    HistoryEvent backup = config::configEvent("backup", first, t0.addSecs(60));
    backup.uid = "u-backup";
    config::WriteReport report;
    report.result = config::WriteReport::Result::Verified;
    report.written = 3;
    report.readBack = second;
    const std::vector<config::FieldChange> changes{
        {config::Block::Settings, "settings.x", "Поле", "1", "2"}};
    HistoryEvent write = config::writeEvent(second, changes, report, t0.addSecs(120));
    write.uid = "u-write";
    HistoryEvent other = config::configEvent("load", deviceRecord("11111", 9, "ВЕЛ-2"), t0);
    other.uid = "u-other";
    HistoryEvent csv;
    csv.kind = "monitoring";
    csv.uid = "u-csv";
    csv.time = t0;
    csv.details = {{"csv", "/tmp/x.csv"}};

    for (const HistoryEvent* e : {&load, &backup, &write, &other, &csv}) {
        const Outcome<bool> r = a.record(*e);
        ASSERT_TRUE(r.ok()) << r.reason().toStdString();
        EXPECT_TRUE(*r) << e->uid.toStdString();
    }
    // Sent again (a replay, a second import): nothing changes.
    const Outcome<bool> again = a.record(write);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(*again);
    EXPECT_EQ(*a.eventCount(), 5);
    // The load and the backup hold the same configuration: one image for both.
    EXPECT_EQ(countRows(a, "images"), 3);

    const auto devices = a.devices("708");
    ASSERT_TRUE(devices.ok()) << devices.reason().toStdString();
    ASSERT_EQ(devices->size(), 1u);
    EXPECT_EQ(devices->front().serial, "70815");
    EXPECT_EQ(devices->front().deviceType, "ВЕЛ-3");
    EXPECT_EQ(devices->front().events, 3);
    EXPECT_EQ(devices->front().firstSeen, t0);
    EXPECT_EQ(devices->front().lastSeen, t0.addSecs(120));
    EXPECT_EQ(devices->front().passport["passport.craneSerial"].toString(), "K-70815");
    // The crane's serial in the passport finds the device too; a LIKE wildcard is a character.
    EXPECT_EQ(a.devices("K-111")->size(), 1u);
    EXPECT_EQ(a.devices("%")->size(), 0u);
    EXPECT_EQ(a.devices()->size(), 2u);

    const auto events = a.events("70815");
    ASSERT_TRUE(events.ok());
    ASSERT_EQ(events->size(), 3u);
    EXPECT_EQ(events->at(0).kind, "write");
    EXPECT_EQ(events->at(1).kind, "backup");
    EXPECT_EQ(events->at(2).kind, "load");
    EXPECT_EQ(events->at(2).technician, "Иванов");
    EXPECT_EQ(events->at(0).details()["result"].toString(), "verified");
    EXPECT_EQ(events->at(0).details()["changes"].toArray().size(), 1);
    EXPECT_EQ(a.events("70815", 2)->size(), 2u);
    // An event of no known device is listed under the empty serial.
    ASSERT_EQ(a.events("")->size(), 1u);
    EXPECT_EQ(a.events("")->front().kind, "monitoring");

    // The image comes back byte for byte and reads as the configuration written.
    const auto bytes = a.image(events->at(0).imageHash);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, config::historyImage(second));
    EXPECT_EQ(imageHash(*bytes), events->at(0).imageHash);
    const auto one = a.event(events->at(1).id);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->uid, "u-backup");
    EXPECT_EQ(one->serial, "70815");
    EXPECT_FALSE(a.event(999999).ok());
}

}  // namespace vel::archive::testing
