#include "Timecode.h"

#include <cmath>
#include <limits>

namespace ndi {

namespace {
constexpr int64_t kPerSecond = 10'000'000;
constexpr int64_t kPerDay = 86'400 * kPerSecond;
} // namespace

bool Timecode::valid() const { return ticks >= 0 && ticks != std::numeric_limits<int64_t>::max(); }

QString Timecode::text() const
{
    if (!valid())
        return {};
    const int64_t ofDay = ticks % kPerDay;
    const int64_t seconds = ofDay / kPerSecond;
    const QString clock = QStringLiteral("%1:%2:%3:")
                              .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                              .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                              .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (rateN <= 0 || rateD <= 0)
        return clock + QStringLiteral("--");
    // Frames of a second at this rate, the last one partial for 29.97 and the like;
    // a frame stamped a tick early (rounded times) still counts as itself.
    const double rate = double(rateN) / rateD;
    const int64_t framesPerSecond = std::max<int64_t>(1, int64_t(std::ceil(rate - 1e-9)));
    const int64_t within = ofDay % kPerSecond;
    const int64_t frame = std::min(framesPerSecond - 1, int64_t(double(within) * rate / kPerSecond + 1e-3));
    return clock + QStringLiteral("%1").arg(frame, frame >= 100 ? 3 : 2, 10, QLatin1Char('0'));
}

} // namespace ndi
