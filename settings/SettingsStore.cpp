#include "SettingsStore.h"

#include "SettingsJournal.h"
#include "threads/LoopThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QtDebug>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using Change = SettingsJournal::Change;

// What tells one version of the file from another: QSettings replaces the
// file on every write (a new inode), and the rest catches an editor.
struct FileIdentity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileIdentity of(const QByteArray &path)
    {
        FileIdentity id;
        struct stat st{};
        if (::stat(path.constData(), &st) != 0)
            return id;
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.size = st.st_size;
        id.modified = st.st_mtim;
        return id;
    }
    bool operator==(const FileIdentity &o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size
            && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

// QSettings' own spelling of a key: no empty parts.
QString normalized(const QString &key)
{
    if (!key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/')) && !key.contains(QLatin1String("//")))
        return key;
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

void applyTo(QMap<QString, QVariant> &values, const Change &change)
{
    if (change.kind == Change::Set) {
        values.insert(change.key, change.value);
        return;
    }
    if (change.key.isEmpty()) {
        values.clear();
        return;
    }
    values.remove(change.key);
    const QString under = change.key + QLatin1Char('/');
    for (auto it = values.lowerBound(under); it != values.end() && it.key().startsWith(under);)
        it = values.erase(it);
}

void applyTo(QSettings &file, const Change &change)
{
    if (change.kind == Change::Set)
        file.setValue(change.key, change.value);
    else
        file.remove(change.key);
}

QMap<QString, QVariant> readFile(const QString &path)
{
    QMap<QString, QVariant> values;
    QSettings file(path, QSettings::IniFormat);
    const QStringList keys = file.allKeys();
    for (const QString &key : keys)
        values.insert(key, file.value(key));
    return values;
}

class Store
{
public:
    explicit Store(const QString &path);
    ~Store();

    QString path() const { return m_path; }
    QVariant value(const QString &key, const QVariant &fallback);
    bool contains(const QString &key);
    QStringList childKeys(const QString &group);
    void change(Change change);
    bool flush(int timeoutMs);
    /// Asks the writer to write what is left and end, joins it, and removes
    /// the journals when everything was written.
    void close();

private:
    void reloadIfChangedLocked();
    bool openNextJournal(SettingsJournal &journal);
    void run();

    const QString m_path;
    const QByteArray m_nativePath;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    QMap<QString, QVariant> m_values;
    std::vector<Change> m_queued;   // not yet taken by the writer
    std::vector<Change> m_inFlight; // being written
    FileIdentity m_known;
    SettingsJournal m_journal;
    std::vector<SettingsJournal> m_retired; // their changes are being (or to be) written
    int m_journalNumber = 0;
    quint64 m_made = 0;    // changes made
    quint64 m_stored = 0;  // of them, in the file
    bool m_hurry = false;  // a flush waits
    bool m_ending = false; // close() asked
    bool m_failed = false; // the last rewrite failed
    LoopThread m_thread;
};

Store::Store(const QString &path) : m_path(path), m_nativePath(QFile::encodeName(path))
{
    m_known = FileIdentity::of(m_nativePath);
    m_values = readFile(m_path);
    // Journals left by processes that died: their changes go over the file
    // now, before anything reads, and to the file with the next rewrite; they
    // are kept (and locked) until then, so another death loses nothing.
    const QStringList journals = SettingsJournal::journalsBeside(m_path);
    for (const QString &journalPath : journals) {
        SettingsJournal orphan;
        if (!orphan.adopt(journalPath))
            continue; // a live process's
        const int replayed = SettingsJournal::replay(journalPath, [this](const Change &change) {
            applyTo(m_values, change);
            m_queued.push_back(change);
        });
        if (replayed > 0)
            qInfo().noquote() << "réglages :" << replayed << "modification(s) reprise(s) du journal" << journalPath;
        m_retired.push_back(std::move(orphan));
    }
    m_made = m_queued.size();
    if (!openNextJournal(m_journal))
        qWarning().noquote() << "journal des réglages impossible à créer à côté de" << m_path;
    m_hurry = !m_queued.empty() || !m_retired.empty();
    m_thread.start("hlr-settings", [this] { run(); });
}

Store::~Store() { close(); }

bool Store::openNextJournal(SettingsJournal &journal)
{
    // At the first start, before QSettings has written the file, its folder
    // may not exist yet.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (journal.open(SettingsJournal::journalPath(m_path, ::getpid(), ++m_journalNumber)))
            return true;
    }
    return false;
}

void Store::reloadIfChangedLocked()
{
    const FileIdentity now = FileIdentity::of(m_nativePath);
    if (now == m_known)
        return;
    // Changed elsewhere (another process, an editor, a test): read it again,
    // with this process's changes not yet written kept over it.
    m_known = now;
    m_values = readFile(m_path);
    for (const Change &change : m_inFlight)
        applyTo(m_values, change);
    for (const Change &change : m_queued)
        applyTo(m_values, change);
}

QVariant Store::value(const QString &key, const QVariant &fallback)
{
    const QString k = normalized(key);
    std::lock_guard lock(m_mutex);
    reloadIfChangedLocked();
    const auto it = m_values.constFind(k);
    return it == m_values.constEnd() ? fallback : *it;
}

bool Store::contains(const QString &key)
{
    const QString k = normalized(key);
    std::lock_guard lock(m_mutex);
    reloadIfChangedLocked();
    return m_values.contains(k);
}

QStringList Store::childKeys(const QString &group)
{
    const QString g = normalized(group);
    const QString under = g.isEmpty() ? QString() : g + QLatin1Char('/');
    std::lock_guard lock(m_mutex);
    reloadIfChangedLocked();
    QStringList children;
    for (auto it = m_values.lowerBound(under); it != m_values.constEnd() && it.key().startsWith(under); ++it) {
        const QString rest = it.key().mid(under.size());
        if (!rest.contains(QLatin1Char('/')))
            children.append(rest);
    }
    return children;
}

void Store::change(Change change)
{
    change.key = normalized(change.key);
    const QByteArray record = SettingsJournal::encode(change);
    std::lock_guard lock(m_mutex);
    reloadIfChangedLocked();
    if (!m_journal.append(record))
        qWarning().noquote() << "journal des réglages : écriture impossible dans" << m_journal.path();
    applyTo(m_values, change);
    m_queued.push_back(std::move(change));
    ++m_made;
    m_wake.notify_one();
}

bool Store::flush(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    const quint64 target = m_made;
    m_hurry = true;
    m_wake.notify_one();
    const bool done = m_written.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                         [&] { return m_stored >= target || m_failed; });
    return done && m_stored >= target;
}

void Store::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
        m_hurry = true;
        m_wake.notify_one();
    }
    m_thread.join();
    std::lock_guard lock(m_mutex);
    if (m_stored >= m_made && m_queued.empty()) {
        m_journal.discard();
        for (SettingsJournal &journal : m_retired)
            journal.discard();
        m_retired.clear();
    } else {
        // Left for the next start, which replays them.
        m_journal.close();
        m_retired.clear();
    }
}

void Store::run()
{
    // A burst of changes (a slider, a recalled layout) is written at once.
    constexpr auto gather = std::chrono::milliseconds(30);
    constexpr auto retry = std::chrono::seconds(2);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_queued.empty() || m_ending || m_hurry; });
        if (m_queued.empty() && m_retired.empty()) {
            m_hurry = false;
            m_written.notify_all();
            if (m_ending)
                return;
            continue;
        }
        if (!m_hurry && !m_ending)
            m_wake.wait_for(lock, gather, [this] { return m_hurry || m_ending; });

        // The journal so far holds exactly the changes taken now: later ones go
        // to a fresh journal, and this one goes once the file holds them.
        SettingsJournal next;
        lock.unlock();
        const bool opened = openNextJournal(next);
        lock.lock();
        if (opened) {
            m_retired.push_back(std::move(m_journal));
            m_journal = std::move(next);
        }
        m_inFlight = std::move(m_queued);
        m_queued.clear();
        const quint64 target = m_made;
        lock.unlock();

        QSettings file(m_path, QSettings::IniFormat);
        for (const Change &change : m_inFlight)
            applyTo(file, change);
        file.sync();
        const bool ok = file.status() == QSettings::NoError;

        lock.lock();
        std::vector<SettingsJournal> done;
        if (ok) {
            m_known = FileIdentity::of(m_nativePath);
            m_inFlight.clear();
            m_stored = target;
            m_failed = false;
            // Every journal but the current one (which, when it could not be
            // rotated, holds these changes and goes on receiving).
            done = std::move(m_retired);
            m_retired.clear();
        } else {
            if (!m_failed)
                qWarning().noquote() << "réglages : écriture impossible de" << m_path << "(gardés dans le journal)";
            m_failed = true;
            m_inFlight.insert(m_inFlight.end(), std::make_move_iterator(m_queued.begin()),
                              std::make_move_iterator(m_queued.end()));
            m_queued = std::move(m_inFlight);
            m_inFlight.clear();
        }
        m_hurry = false;
        m_written.notify_all();
        lock.unlock();
        for (SettingsJournal &journal : done)
            journal.discard();
        lock.lock();
        if (!ok && !m_ending)
            m_wake.wait_for(lock, retry, [this] { return m_ending; });
        if (!ok && m_ending)
            return;
    }
}

// The store of this process, opened at the first access.
std::mutex g_storeMutex;
std::shared_ptr<Store> g_store;
bool g_closeRegistered = false;

void closeAtExit() { SettingsStore::close(); }

Store &store()
{
    std::lock_guard lock(g_storeMutex);
    if (!g_store)
        g_store = std::make_shared<Store>(QSettings().fileName());
    if (!g_closeRegistered && QCoreApplication::instance()) {
        qAddPostRoutine(closeAtExit);
        g_closeRegistered = true;
    }
    return *g_store;
}

} // namespace

QVariant SettingsStore::value(const QString &key, const QVariant &fallback) { return store().value(key, fallback); }

bool SettingsStore::contains(const QString &key) { return store().contains(key); }

void SettingsStore::setValue(const QString &key, const QVariant &value)
{
    store().change({Change::Set, key, value});
}

void SettingsStore::remove(const QString &key) { store().change({Change::Remove, key, {}}); }

QStringList SettingsStore::childKeys(const QString &group) { return store().childKeys(group); }

QString SettingsStore::fileName() { return store().path(); }

bool SettingsStore::flush(int timeoutMs)
{
    std::shared_ptr<Store> open;
    {
        std::lock_guard lock(g_storeMutex);
        open = g_store;
    }
    return !open || open->flush(timeoutMs);
}

void SettingsStore::close()
{
    std::shared_ptr<Store> closing;
    {
        std::lock_guard lock(g_storeMutex);
        closing = std::move(g_store);
    }
    if (closing)
        closing->close();
}
