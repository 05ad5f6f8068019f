#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// The one way the program reads and writes its settings store (the INI file
// that QSettings() names). Keys are "group/name"; values keep the types
// QSettings keeps. The rows of the settings table (SettingsTable.h) read and
// write through it; nothing else names a key.
//
// The values live in memory. A write changes them and appends one record to
// this process's journal (SettingsJournal.h) before it returns, so that a
// change once made survives the process being killed; a writer thread of the
// store's own rewrites the INI file, a burst of changes at once, and lets the
// journal go. Another process sharing the file (the GUI and the headless
// router) keeps its keys: each rewrite merges, as QSettings does, and a
// change of the file made elsewhere is read again at the next access. At the
// first access, the journals of processes that died are replayed over the
// file. At exit (or close()) everything is written and the journal removed.
// Any thread; the writes of one thread keep their order.
class SettingsStore
{
public:
    static QVariant value(const QString &key, const QVariant &fallback = {});
    static bool contains(const QString &key);
    static void setValue(const QString &key, const QVariant &value);
    /// Removes the key and, as QSettings does, every key under "key/".
    static void remove(const QString &key);
    /// The keys directly under "group/" (without the group).
    static QStringList childKeys(const QString &group);
    /// The store's file.
    static QString fileName();

    /// Waits (at most `timeoutMs`) until every change made so far is in the
    /// file; false when the time ran out or the file cannot be written (the
    /// changes then stay in the journal).
    static bool flush(int timeoutMs = 10000);
    /// Writes everything, ends the writer thread and removes the journal. The
    /// next access opens the store again (reading the file and any journal
    /// left by a process that died). Called at the application's exit.
    static void close();
};
