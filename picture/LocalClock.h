#pragma once

#include <QDateTime>
#include <QTimeZone>

// The local wall-clock time, with the system's time zone taken once when the
// clock is made. Asking the C library for the local time checks the zone file
// again on every call, which a pattern or the mosaic would do on every frame.
class LocalClock
{
public:
    LocalClock();

    QDateTime now() const;

private:
    QTimeZone m_zone;
};
