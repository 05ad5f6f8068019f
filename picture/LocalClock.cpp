/*
 * Converts current UTC through the stored zone, or asks Qt when that zone is invalid.
 */
#include "LocalClock.h"

LocalClock::LocalClock()
    : m_zone(QTimeZone::systemTimeZone())
{}

QDateTime LocalClock::now() const
{
    if (!m_zone.isValid())
        return QDateTime::currentDateTime();
    return QDateTime::currentDateTimeUtc().toTimeZone(m_zone);
}
