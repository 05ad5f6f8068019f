/*
 * Keeps the published names as a set, so order and duplicates in the given list do not count as a
 * change.
 */
#include "OwnOutputs.h"

OwnOutputs::OwnOutputs(const QString &machine)
    : m_machine(machine)
{
}

QString OwnOutputs::fullName(const QString &name) const
{
    return m_machine + QStringLiteral(" (") + name + QLatin1Char(')');
}

bool OwnOutputs::setNames(const QStringList &names)
{
    QSet<QString> full;
    for (const QString &name : names) {
        if (!name.isEmpty())
            full.insert(fullName(name));
    }
    if (full == m_full)
        return false;
    m_full = full;
    return true;
}
