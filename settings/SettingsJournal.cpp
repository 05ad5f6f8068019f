/*
 * Encodes changes as framed records, appends them to a locked file, and reads them back. A record
 * is a 16-byte header followed by a QDataStream payload, and encode() and replay() must agree on
 * both layouts. An object owns at most one descriptor, and its lock lasts as long as that
 * descriptor stays open. replay() opens the file separately and takes no lock, so a caller that
 * needs exclusive access adopts the journal first.
 */
#include "SettingsJournal.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QDateTime>
#include <QtDebug>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr quint32 recordMagic = 0x484c524au; // "HLRJ"
constexpr int headerBytes = 16;              // magic, payload length, checksum (64 bits)

// The multiplication wraps modulo 2^64 by design; the cast to quint8 gives the same sum whether
// char is signed or not.
quint64 checksum(const char *data, qsizetype size)
{
    quint64 hash = 0xcbf29ce484222325ull; // FNV-1a
    for (qsizetype i = 0; i < size; ++i) {
        hash ^= quint8(data[i]);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Least significant byte first, whatever the machine: 0x0102 is stored as 02 01 00 00.
void put32(char *to, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        to[i] = char((v >> (8 * i)) & 0xff);
}

quint32 get32(const char *from)
{
    quint32 v = 0;
    // Without the quint8 cast, a byte of 0x80 or more could sign-extend and set all the higher
    // bits.
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(from[i])) << (8 * i);
    return v;
}

int openLocked(const QString &path, int flags)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), flags | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // LOCK_NB makes a held lock fail at once instead of blocking. flock() locks belong to the open
    // file, so a second open() of the same path conflicts even within one process.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

SettingsJournal::~SettingsJournal() { close(); }

SettingsJournal::SettingsJournal(SettingsJournal &&other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path))
{
    // The source must forget the descriptor, or its destructor would close it and drop the lock
    // held here.
    other.m_fd = -1;
}

SettingsJournal &SettingsJournal::operator=(SettingsJournal &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

bool SettingsJournal::open(const QString &path)
{
    close();
    // There is no O_TRUNC, so records already in the file are kept and new ones follow them.
    m_fd = openLocked(path, O_WRONLY | O_CREAT | O_APPEND);
    m_path = path;
    return m_fd >= 0;
}

bool SettingsJournal::adopt(const QString &path)
{
    close();
    // Reading access is enough for flock(), and without O_CREAT a missing journal fails instead of
    // appearing empty.
    m_fd = openLocked(path, O_RDONLY);
    m_path = path;
    return m_fd >= 0;
}

bool SettingsJournal::append(const QByteArray &record)
{
    if (m_fd < 0)
        return false;
    ssize_t written;
    do
        written = ::write(m_fd, record.constData(), size_t(record.size()));
    while (written < 0 && errno == EINTR);
    return written == record.size();
}

void SettingsJournal::discard()
{
    // The file goes while the lock is still held; unlocking first would let another process adopt
    // and replay it. After close(), this leaves the file alone.
    if (m_fd >= 0)
        QFile::remove(m_path);
    close();
}

void SettingsJournal::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

QByteArray SettingsJournal::encode(const Change &change)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        // A fixed stream version keeps the payload layout the same across Qt releases; replay()
        // sets the same one.
        out.setVersion(QDataStream::Qt_6_4);
        out << quint8(change.kind) << change.key;
        if (change.kind == Change::Set)
            out << change.value;
    }
    QByteArray record(headerBytes, Qt::Uninitialized);
    put32(record.data(), recordMagic);
    // Offsets are 0 for the magic, 4 for the length, 8 and 12 for the low and high halves of the
    // checksum, which covers the payload alone.
    put32(record.data() + 4, quint32(payload.size()));
    const quint64 sum = checksum(payload.constData(), payload.size());
    put32(record.data() + 8, quint32(sum));
    put32(record.data() + 12, quint32(sum >> 32));
    return record + payload;
}

int SettingsJournal::replay(const QString &path, const std::function<void(const Change &)> &apply)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int applied = 0;
    qint64 total = 0;
    for (;;) {
        const QByteArray header = file.read(headerBytes);
        if (header.size() < headerBytes)
            break; // the end, or a header cut short
        const quint32 length = get32(header.constData() + 4);
        const quint64 sum = quint64(get32(header.constData() + 8)) | (quint64(get32(header.constData() + 12)) << 32);
        // The length is checked before it is used to read, so a damaged one cannot ask for a huge
        // buffer. Headers count towards the total: an 84-byte payload uses 100 bytes of it.
        if (get32(header.constData()) != recordMagic || length > maxRecordBytes
            || total + headerBytes + length > maxFileBytes) {
            qWarning().noquote() << "journal des réglages illisible après" << applied << "modification(s) :" << path;
            break;
        }
        const QByteArray payload = file.read(length);
        if (payload.size() != qsizetype(length))
            break; // the last record, cut by the end of the process
        if (checksum(payload.constData(), payload.size()) != sum) {
            qWarning().noquote() << "journal des réglages abîmé après" << applied << "modification(s) :" << path;
            break;
        }
        total += headerBytes + length;
        QDataStream in(payload);
        in.setVersion(QDataStream::Qt_6_4);
        quint8 kind = 0;
        Change change;
        in >> kind >> change.key;
        if (kind == Change::Set)
            in >> change.value;
        // A matching checksum does not prove that the payload decodes, so the kind is checked
        // before it is cast to the enum.
        if (in.status() != QDataStream::Ok || (kind != Change::Set && kind != Change::Remove)) {
            qWarning().noquote() << "journal des réglages : modification illisible :" << path;
            break;
        }
        change.kind = Change::Kind(kind);
        // Each change is applied before the next record is examined, so those ahead of a bad
        // record stay applied.
        apply(change);
        ++applied;
    }
    return applied;
}

QStringList SettingsJournal::journalsBeside(const QString &ini)
{
    const QFileInfo info(ini);
    QDir dir = info.absoluteDir();
    // For "a.conf" this finds "a.conf.journal-12-3", which splits at its last dash into process
    // "a.conf.journal-12" and number 3.
    const QFileInfoList found = dir.entryInfoList({info.fileName() + QStringLiteral(".journal-*")},
                                                  QDir::Files | QDir::Hidden, QDir::NoSort);
    // Oldest process first (by its oldest file), and within one process by number.
    const auto process = [](const QFileInfo &f) { return f.fileName().section(QLatin1Char('-'), 0, -2); };
    // Compared as numbers, journal 2 precedes journal 10; as text it would follow.
    const auto number = [](const QFileInfo &f) { return f.fileName().section(QLatin1Char('-'), -1).toLongLong(); };
    QHash<QString, QDateTime> oldest;
    for (const QFileInfo &f : found) {
        const QDateTime modified = f.lastModified();
        auto it = oldest.find(process(f));
        if (it == oldest.end())
            oldest.insert(process(f), modified);
        else if (modified < *it)
            *it = modified;
    }
    QList<QFileInfo> sorted(found.begin(), found.end());
    std::sort(sorted.begin(), sorted.end(), [&](const QFileInfo &a, const QFileInfo &b) {
        const QString pa = process(a), pb = process(b);
        if (pa != pb) {
            const QDateTime ma = oldest.value(pa), mb = oldest.value(pb);
            // Equal times fall back to the name, which keeps each process's files together and
            // gives std::sort a consistent order.
            return ma != mb ? ma < mb : pa < pb;
        }
        return number(a) < number(b);
    });
    QStringList paths;
    for (const QFileInfo &f : sorted)
        paths.append(f.absoluteFilePath());
    return paths;
}

QString SettingsJournal::journalPath(const QString &ini, qint64 pid, int number)
{
    return ini + QStringLiteral(".journal-%1-%2").arg(pid).arg(number);
}
