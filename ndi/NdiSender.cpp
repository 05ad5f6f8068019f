#include "NdiSender.h"

#include "NdiLog.h"
#include "NdiVideoBuffer.h"
#include "NetworkScope.h"

#include <QtDebug>

#include <utility>

NdiSender::NdiSender(bool clockVideo, bool clockAudio)
    : m_clockVideo(clockVideo)
    , m_clockAudio(clockAudio)
{
    ndi::initialize();
}

NdiSender::~NdiSender() { setName(QByteArray()); }

void NdiSender::setName(const QByteArray &name)
{
    std::lock_guard change(m_changeMutex);
    ndi::SendInstance retired = nullptr;
    {
        std::lock_guard lock(m_sendMutex);
        if (name == m_name && (m_sender != nullptr) == !name.isEmpty())
            return;
        retired = std::exchange(m_sender, nullptr);
    }
    const bool renamed = name != m_name;
    m_name = name;
    if (retired)
        ndi::api().send_destroy(retired);
    if (name.isEmpty()) {
        setProblem(QString(), false);
        return;
    }
    const std::string groups = ndi::networkScope().groups;
    const ndi::SendSettings settings{m_name.constData(), groups.empty() ? nullptr : groups.c_str(), m_clockVideo,
                                     m_clockAudio};
    ndi::SendInstance created = ndi::api().send_create(&settings);
    {
        std::lock_guard lock(m_sendMutex);
        m_sender = created;
    }
    if (created) {
        setProblem(QString(), false);
        return;
    }
    const bool taken = ndi::senderNameTaken(name.toStdString()).value_or(false);
    setProblem(taken ? QStringLiteral("Nom déjà utilisé sur le réseau") : QStringLiteral("Publication impossible"),
               renamed);
}

void NdiSender::setProblem(const QString &text, bool renamed)
{
    {
        std::lock_guard lock(m_problemMutex);
        if (text == m_problem && !renamed)
            return;
        m_problem = text;
    }
    if (!text.isEmpty())
        qCWarning(lcNdi).noquote() << "publication de" << QLatin1Char('"') + QString::fromUtf8(m_name) + QLatin1Char('"')
                                   << ":" << text;
}

QString NdiSender::problem() const
{
    std::lock_guard lock(m_problemMutex);
    return m_problem;
}

QByteArray NdiSender::name() const
{
    std::lock_guard change(m_changeMutex);
    return m_name;
}

bool NdiSender::active() const
{
    std::lock_guard lock(m_sendMutex);
    return m_sender != nullptr;
}

ndi::Tally NdiSender::tally(uint32_t timeoutMs)
{
    ndi::Tally tally{false, false};
    std::lock_guard lock(m_sendMutex);
    if (m_sender)
        ndi::api().send_get_tally(m_sender, &tally, timeoutMs);
    return tally;
}

std::optional<int> NdiSender::connections() const
{
    std::lock_guard lock(m_sendMutex);
    if (!m_sender)
        return std::nullopt;
    return ndi::senderConnections(m_sender);
}

void NdiSender::sendVideo(const ndi::VideoFrame &frame)
{
    std::lock_guard lock(m_sendMutex);
    if (m_sender)
        ndi::api().send_send_video_v2(m_sender, &frame);
}

void NdiSender::sendAudio(const ndi::AudioFrame &frame)
{
    std::lock_guard lock(m_sendMutex);
    if (m_sender)
        ndi::api().send_send_audio_v3(m_sender, &frame);
}

bool NdiSender::beginDraw(ndi::VideoFrame &frame)
{
    frame.p_data = nullptr;
    const ndi::VideoFrame format = frame;
    if (ndi::lendVideo(m_sender, frame))
        return true;
    frame = format;
    const qsizetype line = ndi::minimumLineBytes(frame);
    frame.p_data = nullptr;
    if (line == 0 || line > INT32_MAX / frame.yres)
        return false;
    frame.line_stride_in_bytes = int(line);
    // The runtime may still read the other buffer: the latest one sent.
    std::vector<uint8_t> &buffer = m_drawBuffers[m_nextDraw];
    m_nextDraw ^= 1;
    buffer.resize(size_t(line) * size_t(frame.yres));
    frame.p_data = buffer.data();
    return false;
}

void NdiSender::endDraw(const ndi::VideoFrame &frame, bool lent)
{
    if (lent)
        ndi::api().send_send_video_v2(m_sender, &frame);
    else
        ndi::sendVideoAsync(m_sender, frame);
}

void NdiSender::flushVideo()
{
    std::lock_guard lock(m_sendMutex);
    if (m_sender)
        ndi::flushVideo(m_sender);
}

bool NdiSender::drawsInPlace() { return ndi::api().rt_send_lend_video != nullptr; }
