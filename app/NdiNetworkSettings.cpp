#include "NdiNetworkSettings.h"

#include "ndi/NetworkScope.h"
#include "settings/SettingsTable.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

bool allowedName(const QString &name)
{
    if (name.isEmpty() || name.size() > NdiNetworkSettings::kMaxGroupLength)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' '
                        || u == '-' || u == '_' || u == '.';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

NdiNetworkSettings::NdiNetworkSettings(QObject *parent)
    : QObject(parent)
{
    m_groups = cleanGroups(settingstable::ndi::groups.read());
    m_addresses = cleanAddresses(settingstable::ndi::extraAddresses.read());
    apply();
}

QString NdiNetworkSettings::cleanGroups(const QString &text, QStringList *left)
{
    QStringList kept;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        const bool repeated = kept.contains(name, Qt::CaseInsensitive);
        if (allowedName(name) && !repeated && kept.size() < kMaxGroups)
            kept << name;
        else if (left && !repeated)
            *left << name;
    }
    return kept.isEmpty() ? QStringLiteral("public") : kept.join(QLatin1Char(','));
}

QString NdiNetworkSettings::cleanAddresses(const QString &text, QStringList *left)
{
    QStringList kept;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString entry = part.trimmed();
        if (entry.isEmpty())
            continue;
        // Dotted IPv4 only: the parser would also take "42" for 0.0.0.42.
        static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
        QHostAddress address;
        const bool valid = entry.size() <= 45 && (entry.contains(QLatin1Char(':')) || dotted.match(entry).hasMatch())
                           && address.setAddress(entry)
                           && (address.protocol() == QAbstractSocket::IPv4Protocol
                               || address.protocol() == QAbstractSocket::IPv6Protocol)
                           && !address.isNull();
        const QString text = valid ? address.toString() : entry;
        if (valid && !kept.contains(text) && kept.size() < kMaxAddresses)
            kept << text;
        else if (left && !kept.contains(text))
            *left << entry.left(64);
    }
    return kept.join(QLatin1Char(','));
}

void NdiNetworkSettings::setGroups(const QString &text)
{
    QStringList left;
    const QString clean = cleanGroups(text, &left);
    m_refused = left.isEmpty() ? QString() : QStringLiteral("Groupes ignorés : %1").arg(left.join(QStringLiteral(", ")));
    m_groups = clean;
    settingstable::ndi::groups.write(clean);
    apply();
    emit changed();
}

void NdiNetworkSettings::setExtraAddresses(const QString &text)
{
    QStringList left;
    const QString clean = cleanAddresses(text, &left);
    m_refused = left.isEmpty() ? QString()
                               : QStringLiteral("Adresses ignorées : %1").arg(left.join(QStringLiteral(", ")));
    m_addresses = clean;
    settingstable::ndi::extraAddresses.write(clean);
    apply();
    emit changed();
}

void NdiNetworkSettings::apply()
{
    ndi::setNetworkScope({m_groups.toStdString(), m_addresses.toStdString()});
}
