#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// An access key as the settings keep it: a random salt and the SHA-256 of the
// salt followed by the key, never the key itself. A request's key is checked
// against it in a time that says nothing about where the two differ.
class KeyDigest
{
public:
    /// No key: none is asked for.
    KeyDigest() = default;
    /// The digest of `key` under a new random salt; no key when `key` is empty.
    static KeyDigest of(const QString &key);
    /// A digest as stored() wrote it. Any other text still stands for a key,
    /// one that nothing matches: a damaged store never opens the API.
    static KeyDigest fromStored(const QString &text);

    /// "sha256$<salt>$<digest>", both in hexadecimal; empty when there is no key.
    QString stored() const;
    bool isSet() const { return m_set; }
    /// True when `given` is the key.
    bool matches(QByteArrayView given) const;

private:
    bool m_set = false;
    QByteArray m_salt;
    QByteArray m_digest;
};
