#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Documents kept one to a file, "<key>.json" in a folder of the settings
// store's own ("<store>/<kind>/"), each written atomically: a damaged or cut
// file costs only its own document, and never the one after it, as a value
// cut inside its quotes does in the store's INI file. The owner checks each
// document it reads; one that does not read back stays in its file untouched
// and its key is never given to another.
class DocumentStore
{
public:
    struct Document
    {
        int key = 0;
        QByteArray bytes;
        bool tooLarge = false; ///< Over the size asked for: `bytes` left empty.
    };

    /// The folder "<kind>" beside the settings store's file.
    explicit DocumentStore(const QString &kind);

    QString folder() const { return m_folder; }
    /// Every "<key>.json" (key > 0), in key order; those over `maxBytes` unread.
    QList<Document> readAll(qsizetype maxBytes) const;
    /// The highest key of any document file, read or not; 0 for none.
    int highestKey() const;
    bool contains(int key) const;
    /// Replaces the document atomically; false (and a warning) when it cannot.
    bool write(int key, const QByteArray &bytes) const;
    bool remove(int key) const;

private:
    QString path(int key) const;
    QList<int> keys() const;

    QString m_folder;
};
