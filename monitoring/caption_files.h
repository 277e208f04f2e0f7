#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "common/outcome.h"
#include "monitoring/status_view.h"

namespace vel::monitoring {

// The item texts of the five check lists, by list - kFirstList.
using ListCaptions = std::array<QStringList, kListCount>;

// What the caption files of a data folder hold.
struct CaptionLoad {
    // A list's texts as read; none where its file is missing, unreadable or refused.
    std::array<std::optional<QStringList>, kListCount> lists;
    // Files refused as far larger than the tool writes, as "path (n байт)".
    QStringList refused;
    // The message about the refused files; empty when none was refused.
    QString problem() const;
};

// Reads the caption files of `dataFolder` (Windows-1251 lines), only when the gate file is there
// too. A file far larger than the tool writes is refused rather than shown for minutes.
CaptionLoad loadCaptionFiles(const QString& dataFolder);

// Writes every changed list's file whole or not at all; a file that already holds its list is
// not rewritten. A failure names each file that was not written and why, one a line (a missing
// folder fails them all); the files written stay written.
Done saveCaptionFiles(const QString& dataFolder, const ListCaptions& captions);

}  // namespace vel::monitoring
