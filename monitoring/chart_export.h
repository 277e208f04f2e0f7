#pragma once

#include <QByteArray>
#include <QPainter>
#include <QSize>
#include <QString>
#include <functional>

#include "common/outcome.h"

namespace vel::monitoring {

// The chart's pictures as files, apart from the widget that draws them.
inline const QString kChartPicturePrefix = QStringLiteral("График АЦП");

// What a picture is made from: the chart drawn at its size (PNG, SVG) or its own metafile.
struct ChartDrawing {
    QSize size;
    QString title;
    std::function<void(QPainter&)> draw;
    std::function<QByteArray()> metafile;
};

// "Сохранить": the metafile as "График АЦП<n>.wmf" in `folder` under the first free n, never
// written through a link planted at that name. Returns n.
Outcome<int> saveNumberedChart(const QString& folder, const QByteArray& metafile);

// The file "Сохранить как…" writes for the name chosen: as chosen when it ends in .png, .svg
// or .wmf (any case), otherwise with ".png" added.
QString picturePath(const QString& chosen);
// The picture's bytes in the format its path names.
QByteArray pictureBytes(const QString& path, const ChartDrawing& drawing);
// Writes the picture for the name chosen, whole or not at all; returns the path written.
Outcome<QString> saveChartAs(const QString& chosen, const ChartDrawing& drawing);

}  // namespace vel::monitoring
