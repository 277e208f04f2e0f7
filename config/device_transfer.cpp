#include "config/device_transfer.h"

#include "config/editor_texts.h"
#include "link/link_error.h"

namespace vel::config {

LoadOutcome loadFromDevice(link::Exchanges& exchanges, ConfigRecord& record,
                           const std::function<void(Block)>& show) {
    struct Step {
        Block block;
        link::BlockId id;
        std::span<std::uint8_t> bytes;
    };
    const Step steps[] = {
        {Block::Passport, link::kPassportBlock, record.passport},
        {Block::Settings, link::kSettingsBlock, record.settings},
        {Block::Calibration, link::kCalibrationBlock, record.calibration},
    };
    LoadOutcome outcome;
    try {
        for (const Step& step : steps) {
            const link::CrcCheck crc =
                exchanges.blockRead(step.id, step.bytes, link::Destination::Clear);
            if (!crc.ok()) {
                outcome.caption = QString(text::kCaptionCrcPrefix) +
                                  QString::fromStdString(link::hex2(crc.computed)) +
                                  text::kCrcJoin + QString::fromStdString(link::hex2(crc.received));
                return outcome;
            }
            outcome.caption = text::kCaptionLoaded;
            if (show) show(step.block);
        }
    } catch (const link::LinkError&) {
        outcome.caption = text::kCaptionLinkFailed;
        outcome.beep = true;
    }
    return outcome;
}

WriteOutcome writeToDevice(link::Exchanges& exchanges, ConfigRecord& record,
                           const std::function<ConfigFields()>& current, int pauseMs) {
    try {
        if (collectPassport(current().passport, record.passport)) {
            return WriteOutcome::CollectFailed;
        }
        exchanges.blockWrite(link::kPassportBlock, 0, record.passport,
                             {pauseMs, kAckPauseMs, true});

        collectSettings(current().settings, record.settings);
        exchanges.pause().pause(pauseMs);
        exchanges.blockWrite(link::kSettingsBlock, 0, record.settings, {pauseMs, 0, true});

        if (collectCalibration(current().calibration, record.calibration)) {
            return WriteOutcome::CollectFailed;
        }
        exchanges.pause().pause(pauseMs);
        exchanges.blockWrite(link::kCalibrationBlock, 0, record.calibration,
                             {pauseMs, kAckPauseMs, true});
    } catch (const link::LinkError&) {
        return WriteOutcome::LinkFailed;
    }
    return WriteOutcome::Written;
}

}  // namespace vel::config
