#pragma once

#include <QString>
#include <QVariant>

#include <functional>

// The settings store's journal: one record per change, appended with a single
// write() before the change is acknowledged, so that a change the program has
// reported done survives the process being killed before the INI file is
// rewritten. Each process writes journals of its own ("<ini>.journal-<pid>-<n>"),
// each held with flock() while the process lives: one whose lock is free was
// left by a process that died, and is replayed over the INI at the next start.
//
// A journal found at start is outside input: reading stops at the first record
// that is cut, damaged or over its size (what follows it is not applied, since
// changes only make sense in order), and reads no more than a bounded total.
class SettingsJournal
{
public:
    struct Change
    {
        enum Kind : quint8 { Set = 1, Remove = 2 };
        Kind kind = Set;
        QString key;
        QVariant value;
    };

    /// Largest record accepted, and most read from one journal file.
    static constexpr qint64 maxRecordBytes = 16 << 20;
    static constexpr qint64 maxFileBytes = 256 << 20;

    SettingsJournal() = default;
    ~SettingsJournal();
    SettingsJournal(const SettingsJournal &) = delete;
    SettingsJournal &operator=(const SettingsJournal &) = delete;
    SettingsJournal(SettingsJournal &&other) noexcept;
    SettingsJournal &operator=(SettingsJournal &&other) noexcept;

    /// Creates (or opens) `path` for appending and holds its lock; false when
    /// it cannot be created or another process holds it.
    bool open(const QString &path);
    /// Opens an existing journal and takes its lock without waiting: false when
    /// a live process holds it (or it cannot be opened).
    bool adopt(const QString &path);
    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }

    /// One record, with a single write(); false when not all of it was written.
    bool append(const QByteArray &record);
    /// Deletes the file, then lets its lock go.
    void discard();
    /// Lets the lock go, leaving the file (replayed at the next start).
    void close();

    static QByteArray encode(const Change &change);
    /// Reads the journal at `path` record by record, stopping at the first one
    /// that does not read back whole. Returns the number of records applied.
    static int replay(const QString &path, const std::function<void(const Change &)> &apply);
    /// The journals beside `ini`, any process's, oldest first.
    static QStringList journalsBeside(const QString &ini);
    /// This process's n-th journal for `ini`.
    static QString journalPath(const QString &ini, qint64 pid, int number);

private:
    int m_fd = -1;
    QString m_path;
};
