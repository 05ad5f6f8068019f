#pragma once

#include "ndi/ThreadWaker.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <array>
#include <memory>

// The logos shown with their white background made transparent. Each tag has one
// copy, "<logos directory>/<tag>_transparent.png", made again when it is missing
// or older than its source or made from another source. A small image is treated
// at once; a larger one on a worker thread, one at a time per tag, while its URL
// reads as the untreated logo. Only the GUI thread replaces the copy and records
// its source, so a copy on disk is always the one its record names.
class TransparentLogos : public QObject
{
    Q_OBJECT

public:
    /// Images up to this many pixels are treated at once (some 40 ms of work at most).
    static constexpr qint64 ImmediatePixels = 250'000;

    explicit TransparentLogos(QObject *parent = nullptr);
    /// Stops and joins the workers; a copy still being made is dropped.
    ~TransparentLogos() override;

    /// The URL to show for a logo: `url` itself when `transparent` is off, when the
    /// image cannot be treated or while its copy is being made; otherwise the
    /// copy's URL with its modification time in milliseconds as the query.
    QUrl displayLogo(const QUrl &url, bool transparent, const QString &tag);

    /// Drops the copy being made for the tag, if any: its logo was replaced or
    /// removed, or is no longer shown transparent.
    void forget(const QString &tag);

    /// True while a copy of the tag's logo is being made.
    bool busy(const QString &tag) const;

signals:
    /// A copy made on a worker replaced the tag's former one.
    void treated(const QString &tag);

private:
    struct Job;
    struct Tag
    {
        QString name;
        std::unique_ptr<Job> job;
        // The source a read is waiting for while another job still runs.
        QString next;
    };

    Tag *find(const QString &tag);
    void drop(Tag &tag);
    // Makes the copy at once when the image is small; true when it is then current.
    bool request(Tag &tag, const QString &source);
    void start(Tag &tag, const QString &source);
    // Puts a finished copy in place and records its source.
    bool install(const Tag &tag, const QString &source, const QString &made);
    void collect();

    std::array<Tag, 2> m_tags;
    ThreadWaker m_waker;
};
