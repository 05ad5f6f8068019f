/*
 * Maps positive integer keys to JSON files in one folder and reads, replaces or deletes them
 * whole. The folder path is the only state: keys() lists the folder afresh on each call, and
 * readAll() and highestKey() build on that listing, so there is no index to keep in step. Contents
 * pass through as raw bytes.
 */
#include "DocumentStore.h"

#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtDebug>

#include <algorithm>

DocumentStore::DocumentStore(const QString &kind)
{
    const QFileInfo store(SettingsStore::fileName());
    // With a store file "/a/b.c.conf" and kind "k", the folder is "/a/b.c/k": only the last suffix
    // is dropped.
    m_folder = store.absolutePath() + QLatin1Char('/') + store.completeBaseName() + QLatin1Char('/') + kind;
}

QString DocumentStore::path(int key) const { return m_folder + QLatin1Char('/') + QString::number(key) + QStringLiteral(".json"); }

QList<int> DocumentStore::keys() const
{
    QList<int> keys;
    const QStringList names = QDir(m_folder).entryList({QStringLiteral("*.json")}, QDir::Files);
    for (const QString &name : names) {
        const QString stem = name.chopped(5);
        bool ok = false;
        const int key = stem.toInt(&ok);
        // Only the spelling path() produces counts: "007.json" parses as 7, but path(7) would open
        // "7.json".
        if (ok && key > 0 && QString::number(key) == stem)
            keys.append(key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

QList<DocumentStore::Document> DocumentStore::readAll(qsizetype maxBytes) const
{
    QList<Document> documents;
    for (const int key : keys()) {
        Document document;
        document.key = key;
        QFile file(path(key));
        if (file.open(QIODevice::ReadOnly)) {
            if (file.size() > maxBytes)
                document.tooLarge = true;
            else
                document.bytes = file.read(maxBytes + 1);
            // The file can grow after size() was taken; the one extra byte requested above reveals
            // it.
            if (document.bytes.size() > maxBytes) {
                document.bytes.clear();
                document.tooLarge = true;
            }
        }
        // A file that cannot be opened is still listed, with empty bytes and tooLarge false.
        documents.append(document);
    }
    return documents;
}

int DocumentStore::highestKey() const
{
    const QList<int> all = keys();
    return all.isEmpty() ? 0 : all.last();
}

bool DocumentStore::contains(int key) const { return QFile::exists(path(key)); }

bool DocumentStore::write(int key, const QByteArray &bytes) const
{
    if (!QDir().mkpath(m_folder)) {
        qWarning().noquote() << "dossier impossible à créer :" << m_folder;
        return false;
    }
    QSaveFile file(path(key));
    // Without a successful commit(), the previous document stays in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qWarning().noquote() << "écriture impossible :" << file.fileName() << file.errorString();
        return false;
    }
    return true;
}

// A document already absent counts as removed.
bool DocumentStore::remove(int key) const { return QFile::remove(path(key)) || !contains(key); }
