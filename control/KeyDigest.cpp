/*
 * Makes a salted SHA-256 digest of a key, writes it as text, reads it back and checks a given key
 * against it. "A key is set" is held apart from the digest itself, so a damaged text gives an
 * object that is set but has an empty digest, which matches() refuses.
 */
#include "KeyDigest.h"

#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>

namespace {

constexpr qsizetype SaltBytes = 16;
constexpr qsizetype DigestBytes = 32;

QByteArray digestOf(QByteArrayView salt, QByteArrayView key)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(salt);
    hash.addData(key);
    return hash.result();
}

} // namespace

KeyDigest KeyDigest::of(const QString &key)
{
    KeyDigest digest;
    if (key.isEmpty())
        return digest;
    digest.m_set = true;
    digest.m_salt.resize(SaltBytes);
    // generate() overwrites existing elements only, hence the resize just before.
    QRandomGenerator::system()->generate(digest.m_salt.begin(), digest.m_salt.end());
    digest.m_digest = digestOf(digest.m_salt, key.toUtf8());
    return digest;
}

KeyDigest KeyDigest::fromStored(const QString &text)
{
    KeyDigest digest;
    if (text.isEmpty())
        return digest;
    // Set before the checks: each early return below leaves a key that is set and has no digest.
    digest.m_set = true;
    const QStringList parts = text.split(u'$');
    if (parts.size() != 3 || parts.at(0) != QLatin1String("sha256"))
        return digest;
    // A sound text has 32 digits of salt and 64 of digest.
    const QByteArray salt = QByteArray::fromHex(parts.at(1).toLatin1());
    const QByteArray hash = QByteArray::fromHex(parts.at(2).toLatin1());
    // fromHex skips what is not a digit: the lengths tell a damaged text.
    if (salt.size() != SaltBytes || hash.size() != DigestBytes || parts.at(1).size() != 2 * SaltBytes
        || parts.at(2).size() != 2 * DigestBytes)
        return digest;
    digest.m_salt = salt;
    digest.m_digest = hash;
    return digest;
}

QString KeyDigest::stored() const
{
    if (!m_set)
        return {};
    return QStringLiteral("sha256$") + QString::fromLatin1(m_salt.toHex()) + QLatin1Char('$')
           + QString::fromLatin1(m_digest.toHex());
}

bool KeyDigest::matches(QByteArrayView given) const
{
    // Without a key this is false too, so a caller must ask isSet() to tell "no key wanted" from
    // "wrong key".
    if (!m_set || m_digest.size() != DigestBytes)
        return false;
    const QByteArray candidate = digestOf(m_salt, given);
    // Gathers the differing bits of all 32 bytes; leaving at the first difference would show in
    // the timing.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < DigestBytes; ++i)
        difference |= static_cast<unsigned char>(candidate.at(i) ^ m_digest.at(i));
    return difference == 0;
}
