#include "PictureEncoder.h"

#include "multiviewer/FrameScaler.h"
#include "picture/JpegEncoder.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <system_error>

PictureEncoder::PictureEncoder(int maxWidth, int capacity, std::function<void()> done)
    : m_maxWidth(maxWidth)
    , m_capacity(size_t(std::max(1, capacity)))
    , m_done(std::move(done))
{}

PictureEncoder::~PictureEncoder()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

QSize PictureEncoder::scaledSize(QSize source, int maxWidth)
{
    if (source.width() <= 0 || source.height() <= 0)
        return {};
    const int width = std::min(source.width(), std::max(1, maxWidth));
    const int height = std::max(1, int(std::lround(double(source.height()) * width / source.width())));
    return {width, height};
}

bool PictureEncoder::submit(quint64 job, const QVideoFrame &frame)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_jobs.size() >= m_capacity)
            return false;
        m_jobs.push_back({job, frame});
    }
    if (!m_thread.joinable()) {
        try {
            m_thread.start("hlr-thumbs", [this] { run(); });
        } catch (const std::system_error &) {
            std::lock_guard lock(m_mutex);
            m_jobs.clear();
            return false;
        }
    }
    m_wake.notify_one();
    return true;
}

std::vector<PictureEncoder::Result> PictureEncoder::take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_results, {});
}

void PictureEncoder::run()
{
    FrameScaler scaler;
    JpegEncoder encoder;
    QImage image;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        Result result{job.id, {}, scaledSize(job.frame.size(), m_maxWidth)};
        if (result.size.isValid()) {
            if (image.size() != result.size)
                image = QImage(result.size, QImage::Format_RGB32);
            const QRect all(QPoint(0, 0), result.size);
            if (scaler.add(job.frame, QRectF(all), all)) {
                scaler.draw(image);
                result.jpeg = encoder.encode(image);
            }
        }
        // The receiver's picture goes back to it before the result is told.
        job.frame = QVideoFrame();
        {
            std::lock_guard lock(m_mutex);
            m_results.push_back(std::move(result));
        }
        m_done();
    }
}
