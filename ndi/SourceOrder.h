#pragma once

#include <QCollator>
#include <QStringList>

// The order in which people read source names: digit runs by value, letter case
// ignored (Cam 1, cam 2, Cam 10), the French way in a process without a locale.
class SourceOrder
{
public:
    SourceOrder();

    void sort(QStringList &names) const;

private:
    QCollator m_collator;
};
