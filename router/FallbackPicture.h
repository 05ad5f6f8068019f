#pragma once

#include <QImage>
#include <QRect>
#include <QString>

// The still picture a router output sends while its input is lost.
namespace fallback {

constexpr int Width = 1920;
constexpr int Height = 1080;

/// 1920 × 1080, bytes B, G, R, X: black, or colour bars with `label` in a box.
QImage picture(bool bars, const QString &label);

/// Where the caption box of `label` lies on the bars.
QRect captionBox(const QString &label);

} // namespace fallback
