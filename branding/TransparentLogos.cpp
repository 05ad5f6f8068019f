#include "TransparentLogos.h"

#include "Logos.h"

#include "settings/SettingsTable.h"
#include "threads/LoopThread.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryFile>

#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

struct TransparentLogos::Job
{
    QString source;
    QDateTime modified;
    std::thread thread;
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    // Written by the worker before `finished`: the copy it made, or "" when none.
    QString made;
};

namespace {

QString outputPath(const QString &dir, const QString &tag)
{
    return dir + QLatin1Char('/') + tag + QStringLiteral("_transparent.png");
}

// Writes the copy beside its final place under a name of its own, so that the
// copy in place never holds a half-written or superseded image. Any thread.
QString makeCopy(const QString &dir, const QString &tag, const QString &source, const std::atomic<bool> &cancel)
{
    QDir logos(dir);
    // Left over by a process that ended while making a copy: only one copy per
    // tag is ever under way.
    const QString pattern = tag + QStringLiteral("_transparent.*.part");
    for (const QString &stale : logos.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System))
        logos.remove(stale);
    QTemporaryFile file(dir + QLatin1Char('/') + tag + QStringLiteral("_transparent.XXXXXX.part"));
    if (!file.open() || !logos::writeTransparent(source, file, cancel) || !file.flush())
        return {};
    file.close();
    file.setAutoRemove(false);
    return file.fileName();
}

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace

TransparentLogos::TransparentLogos(QObject *parent)
    : QObject(parent)
    , m_waker([this] { collect(); })
{
    m_tags[0].name = QStringLiteral("company");
    m_tags[1].name = QStringLiteral("client");
}

TransparentLogos::~TransparentLogos()
{
    for (Tag &tag : m_tags) {
        if (tag.job)
            tag.job->cancel = true;
    }
    for (Tag &tag : m_tags) {
        if (!tag.job)
            continue;
        tag.job->thread.join();
        if (!tag.job->made.isEmpty())
            QFile::remove(tag.job->made);
    }
}

TransparentLogos::Tag *TransparentLogos::find(const QString &tag)
{
    for (Tag &entry : m_tags) {
        if (entry.name == tag)
            return &entry;
    }
    return nullptr;
}

bool TransparentLogos::busy(const QString &tag) const
{
    for (const Tag &entry : m_tags) {
        if (entry.name == tag)
            return entry.job != nullptr;
    }
    return false;
}

QUrl TransparentLogos::displayLogo(const QUrl &url, bool transparent, const QString &tagName)
{
    Tag *tag = find(tagName);
    if (!tag)
        return url;
    if (!transparent || url.isEmpty()) {
        drop(*tag);
        return url;
    }
    const QString dir = logos::directory();
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return url;
    const QString output = outputPath(dir, tag->name);
    const QString source = url.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + url.path() : url.toLocalFile();

    const QFileInfo out(output);
    const QFileInfo in(source);
    const bool regenerate =
        !out.isFile() || (in.exists() && !source.startsWith(QLatin1Char(':')) && in.lastModified() > out.lastModified())
        || settingstable::brand::transparentSource.read(tag->name) != source;
    if (regenerate) {
        if (!request(*tag, source))
            return url;
    } else {
        // The copy in place is the one wanted: what is being made is not.
        drop(*tag);
    }

    QUrl result = QUrl::fromLocalFile(output);
    result.setQuery(QString::number(QFileInfo(output).lastModified().toMSecsSinceEpoch()));
    return result;
}

void TransparentLogos::forget(const QString &tagName)
{
    if (Tag *tag = find(tagName))
        drop(*tag);
}

void TransparentLogos::drop(Tag &tag)
{
    if (tag.job)
        tag.job->cancel = true;
    tag.next.clear();
}

bool TransparentLogos::request(Tag &tag, const QString &source)
{
    const QFileInfo in(source);
    if (tag.job) {
        const bool same = tag.job->source == source && tag.job->modified == in.lastModified();
        if (same && !tag.job->cancel) {
            tag.next.clear();
        } else {
            tag.job->cancel = true;
            tag.next = source;
        }
        return false;
    }
    // What readImage refuses anyway.
    if (!in.isFile())
        return false;
    const QSize size = QImageReader(source).size();
    if (size.isValid() && qint64(size.width()) * size.height() <= ImmediatePixels) {
        const std::atomic<bool> never{false};
        return install(tag, source, makeCopy(logos::directory(), tag.name, source, never));
    }
    start(tag, source);
    return false;
}

void TransparentLogos::start(Tag &tag, const QString &source)
{
    auto job = std::make_unique<Job>();
    job->source = source;
    job->modified = QFileInfo(source).lastModified();
    Job *running = job.get();
    try {
        running->thread = std::thread([this, running, source, dir = logos::directory(), name = tag.name] {
            LoopThread::nameCurrent("hlr-logo");
            running->made = makeCopy(dir, name, source, running->cancel);
            running->finished.store(true, std::memory_order_release);
            m_waker.wake();
        });
    } catch (const std::system_error &) {
        // No thread to be had: the logo stays untreated until the next read.
        return;
    }
    tag.job = std::move(job);
}

bool TransparentLogos::install(const Tag &tag, const QString &source, const QString &made)
{
    if (made.isEmpty())
        return false;
    std::error_code error;
    std::filesystem::rename(fsPath(made), fsPath(outputPath(logos::directory(), tag.name)), error);
    if (error) {
        QFile::remove(made);
        return false;
    }
    settingstable::brand::transparentSource.write(source, tag.name);
    return true;
}

void TransparentLogos::collect()
{
    QStringList treatedTags;
    for (Tag &tag : m_tags) {
        if (!tag.job || !tag.job->finished.load(std::memory_order_acquire))
            continue;
        tag.job->thread.join();
        const std::unique_ptr<Job> job = std::move(tag.job);
        // A source rewritten while it was being read may have given a mixed image.
        const bool changed = QFileInfo(job->source).lastModified() != job->modified;
        if (job->cancel || changed) {
            if (!job->made.isEmpty())
                QFile::remove(job->made);
            if (changed && !job->cancel && QFileInfo(job->source).isFile())
                tag.next = job->source;
        } else if (install(tag, job->source, job->made)) {
            treatedTags.append(tag.name);
        }
        if (!tag.next.isEmpty())
            start(tag, std::exchange(tag.next, QString()));
    }
    // Last: a handler reads the logo again, which may start another job.
    for (const QString &name : treatedTags)
        emit treated(name);
}
