#pragma once

#include "NdiApi.h"

#include <QByteArray>
#include <QString>

#include <mutex>
#include <optional>
#include <vector>

// One NDI sender under a name that may change. Renaming replaces the runtime's
// sender; threads sending meanwhile send nothing rather than wait for the
// runtime's slow creation and destruction, which run outside the lock that
// sends take. Any thread may send; renames are serialised among themselves.
class NdiSender
{
public:
    NdiSender(bool clockVideo, bool clockAudio);
    ~NdiSender();
    NdiSender(const NdiSender &) = delete;
    NdiSender &operator=(const NdiSender &) = delete;

    /// Publishes under `name` (UTF-8), or nothing when it is empty. The same
    /// name keeps the sender; a creation that failed is tried again.
    void setName(const QByteArray &name);
    QByteArray name() const;
    /// True while a runtime sender exists.
    bool active() const;
    /// Why the latest name is not published ("Nom déjà utilisé sur le réseau"
    /// when another live sender holds it), empty while it is or without a
    /// name. Said once in the log for each name that fails.
    QString problem() const;

    /// Nothing is sent while there is no runtime sender. The frames are not
    /// used after the calls return.
    void sendVideo(const ndi::VideoFrame &frame);
    void sendAudio(const ndi::AudioFrame &frame);
    /// Whether receivers have this sender on programme or preview; neither
    /// while there is no runtime sender. Sends wait meanwhile: keep `timeoutMs` 0
    /// on a thread that sends.
    ndi::Tally tally(uint32_t timeoutMs = 0);
    /// Receivers connected now (no wait); nothing while there is no runtime sender.
    std::optional<int> connections() const;
    /// Sends only while `gate()`, asked under the send lock, is true.
    template<typename Gate>
    void sendVideoIf(const ndi::VideoFrame &frame, Gate gate)
    {
        std::lock_guard lock(m_sendMutex);
        if (m_sender && gate())
            ndi::api().send_send_video_v2(m_sender, &frame);
    }
    template<typename Gate>
    void sendAudioIf(const ndi::AudioFrame &frame, Gate gate)
    {
        std::lock_guard lock(m_sendMutex);
        if (m_sender && gate())
            ndi::api().send_send_audio_v3(m_sender, &frame);
    }

    /// Sends `frame` while `gate()` is true, reading its pixels until the next
    /// video send of this object (or flushVideo(), a rename, the destruction):
    /// for callers that keep the picture untouched that long. Neither runtime
    /// then copies it for receivers over the network.
    template<typename Gate>
    void sendVideoAsyncIf(const ndi::VideoFrame &frame, Gate gate)
    {
        std::lock_guard lock(m_sendMutex);
        if (m_sender && gate())
            ndi::sendVideoAsync(m_sender, frame);
    }
    void sendVideoAsync(const ndi::VideoFrame &frame)
    {
        sendVideoAsyncIf(frame, [] { return true; });
    }
    /// Ends the last asynchronous send: its picture is the caller's again.
    void flushVideo();
    /// Whether drawVideo() draws into memory of the runtime's (the own runtime).
    static bool drawsInPlace();

    /// Draws one picture of `format` (p_data and the stride ignored) with
    /// `draw(frame)`, which must write every line of `frame.p_data`, and sends
    /// it, all under the send lock: while `gate()` is true and there is a
    /// runtime sender (false otherwise, nothing drawn). With the own runtime
    /// the picture is drawn straight into the memory that travels to the
    /// receivers, and nothing is copied; with a loaded runtime it is drawn into
    /// one of two buffers of this object in turn and sent asynchronously, the
    /// runtime reading it until the next send.
    template<typename Draw, typename Gate>
    bool drawVideoIf(const ndi::VideoFrame &format, Draw draw, Gate gate)
    {
        std::lock_guard lock(m_sendMutex);
        if (!m_sender || !gate())
            return false;
        ndi::VideoFrame frame = format;
        const bool lent = beginDraw(frame);
        if (!frame.p_data)
            return false;
        draw(frame);
        endDraw(frame, lent);
        return true;
    }
    template<typename Draw>
    bool drawVideo(const ndi::VideoFrame &format, Draw draw)
    {
        return drawVideoIf(format, draw, [] { return true; });
    }

private:
    // Under the send lock, with a sender: a buffer for `frame` (null for an
    // unusable format); true when the runtime lent it.
    bool beginDraw(ndi::VideoFrame &frame);
    void endDraw(const ndi::VideoFrame &frame, bool lent);
    // Under the change lock; logs a new problem, and an old one for a new name.
    void setProblem(const QString &text, bool renamed);

    const bool m_clockVideo;
    const bool m_clockAudio;
    // Held by setName() across the runtime's creation and destruction.
    mutable std::mutex m_changeMutex;
    QByteArray m_name;
    // Held by every send and while the handle changes.
    mutable std::mutex m_sendMutex;
    ndi::SendInstance m_sender = nullptr;
    // Drawn into in turn when the runtime lends no buffer; under the send lock.
    std::vector<uint8_t> m_drawBuffers[2];
    size_t m_nextDraw = 0;
    // Held only to read or write the text: never across the runtime's calls.
    mutable std::mutex m_problemMutex;
    QString m_problem;
};
