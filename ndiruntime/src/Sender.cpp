/*
 * Publishes one source and hands its video and audio frames to the connected receivers. create()
 * reserves the name, opens the listeners, starts the accept thread and announces the source last;
 * that thread turns completed hellos into entries of m_connections, which m_mutex guards. The send
 * calls build a header, take a snapshot of the streaming connections and push one shared
 * OutgoingFrame to those that want it. Tally changes come back from the connections through a
 * counter under m_tallyMutex.
 */
#include "Sender.h"

#include "Discovery.h"
#include "Groups.h"
#include "LentFrames.h"
#include "OutgoingFrame.h"
#include "PendingHandshakes.h"
#include "RuntimeConfig.h"
#include "SameHost.h"
#include "SenderConnection.h"
#include "ThreadName.h"
#include "WireFormat.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ndirt {

// Gives null at the first required step that fails; only the local socket is optional. With
// machine HOST and name Cam the full name is "HOST (Cam)", and this full form is what gets checked
// and reserved.
std::unique_ptr<Sender> Sender::create(const NDIlib_send_create_t &settings)
{
    if (!settings.p_ndi_name)
        return nullptr;
    const std::string name = settings.p_ndi_name;
    const auto &config = RuntimeConfig::get();
    const std::string fullName = config.machine + " (" + name + ")";
    if (name.empty() || !wire::validName(fullName))
        return nullptr;
    // Receivers would reach either of two senders of one name.
    auto reservation = Discovery::instance().reserve(fullName);
    if (!reservation)
        return nullptr;
    uint16_t port = 0;
    Socket listener = Socket::listenTcp(config.loopbackOnly, port);
    if (!listener.valid() || ::fcntl(listener.fd(), F_SETFL, ::fcntl(listener.fd(), F_GETFL) | O_NONBLOCK) != 0)
        return nullptr;
    std::unique_ptr<Sender> sender(
        new Sender(fullName, std::move(listener), settings.clock_video, settings.clock_audio));
    if (sender->m_wakePipe[0] < 0)
        return nullptr;
    if (config.sharedMemory) {
        // Without it (the name taken, no Unix sockets) every receiver connects over TCP.
        Socket local = Socket::listenLocal(samehost::socketName(port));
        if (local.valid() && ::fcntl(local.fd(), F_SETFL, ::fcntl(local.fd(), F_GETFL) | O_NONBLOCK) == 0) {
            // Both are set before the accept thread starts, since that thread reads
            // m_localListener without a lock. Otherwise m_slots stays null and frames are made
            // without shared memory.
            sender->m_localListener = std::move(local);
            sender->m_slots = FrameSlots::make();
        }
    }
    sender->m_reservation = std::move(reservation);
    // The thread runs on a bare pointer, which holds because the destructor joins it before the
    // members go. It starts before the announcement, so a receiver that finds the source is
    // already being answered.
    sender->m_acceptThread = std::thread([s = sender.get()] {
        nameThisThread("hlr-ndi-accept");
        s->acceptLoop();
    });
    SourceRecord record;
    record.name = fullName;
    record.host = "127.0.0.1";
    record.port = port;
    record.pid = ::getpid();
    if (const Groups groups = Groups::parse(settings.p_groups); !groups.isDefault())
        record.groups = groups.text();
    sender->m_announcement = Discovery::instance().announce(record);
    return sender;
}

// Tries the reservation and drops it again within the expression, so the answer is a snapshot:
// another sender may take the name before a following create().
bool Sender::nameTaken(const char *name)
{
    if (!name || !*name)
        return false;
    const std::string fullName = RuntimeConfig::get().machine + " (" + name + ")";
    return wire::validName(fullName) && !Discovery::instance().reserve(fullName);
}

Sender::Sender(std::string fullName, Socket listener, bool clockVideo, bool clockAudio)
    : m_fullName(std::move(fullName))
    , m_listener(std::move(listener))
    , m_clockVideo(clockVideo)
    , m_clockAudio(clockAudio)
    , m_pool(std::make_shared<BufferPool>())
{
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wakePipe[0] = m_wakePipe[1] = -1;
}

// Withdraws the announcement, ends the accept thread and only then takes the connections, as
// nothing can add another once it is joined. They are stopped while the tally members still exist,
// because their reader threads call tallyChanged().
Sender::~Sender()
{
    m_announcement.reset();
    if (m_wakePipe[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const auto n = ::write(m_wakePipe[1], &byte, 1);
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::shared_ptr<SenderConnection>> connections;
    {
        std::lock_guard lock(m_mutex);
        connections.swap(m_connections);
    }
    for (auto &c : connections)
        c->stop();
    for (int fd : m_wakePipe)
        if (fd >= 0)
            ::close(fd);
}

void Sender::acceptLoop()
{
    // Handshakes are served here, without a thread each: see PendingHandshakes.
    PendingHandshakes pending(m_fullName);
    std::vector<pollfd> fds;
    for (;;) {
        // Rebuilt each round because the pending handshakes change. The code below relies on
        // places 0, 1 and 2; the handshake sockets follow them.
        fds = {{m_listener.fd(), POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}, {m_localListener.fd(), POLLIN, 0}};
        pending.appendPollFds(fds);
        const int timeout = int(pending.untilNextDeadline(std::chrono::milliseconds(500)).count());
        const int n = ::poll(fds.data(), nfds_t(fds.size()), timeout);
        if (n < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            break;
        reapFinished();
        if (fds[0].revents & POLLIN) {
            // Everything waiting, so that a flood cannot starve the others of their turn.
            for (int i = 0; i < 256; ++i) {
                sockaddr_in peerAddress{};
                socklen_t length = sizeof peerAddress;
                Socket peer(::accept4(m_listener.fd(), reinterpret_cast<sockaddr *>(&peerAddress), &length,
                                      SOCK_CLOEXEC | SOCK_NONBLOCK));
                if (!peer.valid())
                    break;
                if (auto done = pending.add(std::move(peer), peerAddress.sin_addr.s_addr))
                    admit(std::move(done->socket), done->hello);
            }
        }
        if (fds[2].revents & POLLIN) {
            for (int i = 0; i < 256; ++i) {
                Socket peer(::accept4(m_localListener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                if (!peer.valid())
                    break;
                // No IPv4 address: the local peers share one budget of pending handshakes.
                if (auto done = pending.add(std::move(peer), INADDR_ANY))
                    admit(std::move(done->socket), done->hello);
            }
        }
        for (auto &done : pending.service())
            admit(std::move(done.socket), done.hello);
    }
}

// Checks the limit, answers and registers under one lock. With 128 entries in the list, finished
// but unreaped ones included, the next hello is told Busy. One that wants only an answer gets
// Accepted but no connection.
void Sender::admit(Socket socket, const wire::Hello &hello)
{
    std::lock_guard lock(m_mutex);
    if (m_connections.size() >= kMaxConnections) {
        PendingHandshakes::reply(socket, wire::HelloStatus::Busy, hello.version);
        return;
    }
    if (!PendingHandshakes::reply(socket, wire::HelloStatus::Accepted, hello.version))
        return;
    if (hello.encodings & wire::kAnswerOnly)
        return;
    const auto video = SenderConnection::videoEncodingFor(hello, socket.peerOnThisHost());
    auto connection = std::make_shared<SenderConnection>(std::move(socket), hello, video, [this] { tallyChanged(); });
    connection->start();
    m_connections.push_back(std::move(connection));
}

// Moves finished connections behind the live ones, whose order is kept: live A, finished B, live C
// becomes A, C, B, and B is cut off. stop() joins threads, so it runs after the lock is released
// and does not hold up the send calls.
void Sender::reapFinished()
{
    std::vector<std::shared_ptr<SenderConnection>> done;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::stable_partition(m_connections.begin(), m_connections.end(),
                                        [](const auto &c) { return !c->finished(); });
        done.assign(std::make_move_iterator(it), std::make_move_iterator(m_connections.end()));
        m_connections.erase(it, m_connections.end());
    }
    for (auto &c : done)
        c->stop();
}

// Hands out shared pointers, so a send call can go on using a connection that is reaped meanwhile;
// push() on a stopped one returns without queueing.
std::vector<std::shared_ptr<SenderConnection>> Sender::streamingConnections()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<SenderConnection>> out;
    for (const auto &c : m_connections)
        if (c->streaming())
            out.push_back(c);
    return out;
}

int Sender::connectionCount() { return int(streamingConnections().size()); }

// A timeout of 0 gives the present count at once. An admitted connection counts only after its own
// thread has set the streaming flag.
int Sender::waitConnections(uint32_t timeoutMs)
{
    // Receivers connect a few times a second at most: a short poll is cheap and bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int count = connectionCount();
    while (count == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        count = connectionCount();
    }
    return count;
}

// One receiver is enough to set a flag: A on programme and B on preview give both.
wire::Tally Sender::combinedTally()
{
    std::lock_guard lock(m_mutex);
    wire::Tally combined;
    for (const auto &c : m_connections) {
        const wire::Tally t = c->tally();
        combined.program = combined.program || t.program;
        combined.preview = combined.preview || t.preview;
    }
    return combined;
}

void Sender::tallyChanged()
{
    {
        std::lock_guard lock(m_tallyMutex);
        ++m_tallyChanges;
    }
    m_tallyWake.notify_all();
}

// The counter is read before the tallies are combined, so a change in between is not lost: with 7
// read and 8 by the time of the wait, the predicate holds at once and the loop combines again. The
// first lock ends before combinedTally() takes m_mutex, as the two must not be held together.
bool Sender::waitTally(wire::Tally &tally, uint32_t timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        uint64_t changes;
        {
            std::lock_guard lock(m_tallyMutex);
            changes = m_tallyChanges;
        }
        tally = combinedTally();
        std::unique_lock lock(m_tallyMutex);
        if (tally != m_reportedTally) {
            m_reportedTally = tally;
            return true;
        }
        if (!m_tallyWake.wait_until(lock, deadline, [&] { return m_tallyChanges != changes; }))
            return false;
    }
}

int64_t Sender::nowIn100ns()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

// Takes a sequence number before the checks, so a refused frame leaves a gap in the numbering.
// Without a positive stride the rows count as packed: 1920x1080 UYVY gives 3840 bytes a row and
// 3840 * 1080 = 4,147,200 in all. Call it with m_videoMutex held.
std::optional<wire::MessageHeader> Sender::videoHeader(const NDIlib_video_frame_v2_t &f)
{
    const int64_t timestamp = nowIn100ns();
    const uint64_t sequence = ++m_videoSequence;

    wire::MessageHeader h;
    h.type = wire::MessageType::Video;
    h.sequence = sequence;
    h.timestamp = timestamp;
    h.timecode = f.timecode == NDIlib_send_timecode_synthesize ? timestamp : f.timecode;
    h.video.xres = f.xres;
    h.video.yres = f.yres;
    h.video.fourcc = uint32_t(f.FourCC);
    const int64_t minLine = wire::minimumLineBytes(h.video.fourcc, f.xres);
    h.video.lineStride = f.line_stride_in_bytes > 0 ? f.line_stride_in_bytes : int(minLine);
    h.video.frameRateN = f.frame_rate_N;
    h.video.frameRateD = f.frame_rate_D;
    h.video.aspect = f.picture_aspect_ratio;
    h.video.frameFormat = int32_t(f.frame_format_type);
    if (!f.p_data || minLine == 0)
        return std::nullopt;
    h.dataSize = uint32_t(uint64_t(h.video.lineStride) * uint64_t(std::max(0, f.yres)));
    if (!wire::validVideo(h.video, h.dataSize))
        return std::nullopt;
    return h;
}

void Sender::sendVideo(const NDIlib_video_frame_v2_t &f, bool async)
{
    std::lock_guard lock(m_videoMutex);
    // Whatever the call, the previous asynchronous frame is the caller's again.
    settleBorrowed();
    auto loan = m_loans.take(f.p_data);
    // Paced ahead of the checks, so a call that ends up sending nothing still takes its turn on
    // the clock.
    if (m_clockVideo)
        m_videoClock.pace(1, f.frame_rate_N, f.frame_rate_D);
    // A loan not sent keeps its pages for the next one.
    const auto unsent = [&] {
        if (loan)
            m_pool->give(std::move(loan->buffer));
    };
    const auto header = videoHeader(f);
    // The caller may have changed the size or stride since lendVideo(); a frame larger than its
    // loan would be read past the end.
    if (!header || (loan && header->dataSize > loan->size))
        return unsent();
    const wire::MessageHeader &h = *header;

    const auto connections = streamingConnections();
    const bool anyVideo =
        std::any_of(connections.begin(), connections.end(), [](const auto &c) { return c->wantsVideo(); });
    if (!anyVideo)
        return unsent();
    const bool local = std::any_of(connections.begin(), connections.end(),
                                   [](const auto &c) { return c->wantsVideo() && c->local(); });
    std::shared_ptr<OutgoingFrame> frame;
    // One local receiver that wants video is enough to rule out sending from the caller's memory,
    // for the TCP receivers of this frame too. A lent buffer needs no borrowing, whether the call
    // is asynchronous or not.
    const bool borrow = async && !loan && !local;
    if (loan)
        frame = std::make_shared<OutgoingFrame>(h, boundedMetadata(f.p_metadata), m_pool, std::move(*loan),
                                                local ? m_slots : nullptr);
    else if (borrow)
        frame = std::make_shared<OutgoingFrame>(h, boundedMetadata(f.p_metadata), m_pool,
                                                OutgoingFrame::Borrowed{f.p_data});
    else
        frame = makeFrame(h, f.p_data, f.p_metadata, local);
    frame->setEncoders(m_encoder, m_proxyEncoder);
    // A copy is made before the connections are given the frame: each of them
    // would only wake to wait for it.
    if (!loan && !borrow) {
        // The last row may be shorter than the stride in the caller's buffer.
        const int64_t minLine = wire::minimumLineBytes(h.video.fourcc, h.video.xres);
        // With a stride of 4096 and rows of 3840 bytes, 1080 rows take 4096 * 1079 + 3840 =
        // 4,423,424 bytes, 256 fewer than the header's dataSize.
        frame->fill(f.p_data, size_t(h.video.lineStride) * size_t(f.yres - 1) + size_t(minLine));
    }
    for (const auto &c : connections)
        if (c->wantsVideo())
            c->push(frame);
    if (loan || borrow) {
        if (borrow)
            m_borrowed = std::move(frame);
        return;
    }
    // A copy still being sent keeps its buffer from the pool: fault in the next
    // one now, while the connections send this frame, rather than during the next copy.
    if (frame->copied() && !frame->full().shared && frame.use_count() > 1 && h.dataSize >= Buffer::kMapThreshold)
        m_pool->prepare(h.dataSize);
}

void Sender::flushVideo()
{
    std::lock_guard lock(m_videoMutex);
    settleBorrowed();
}

// A count of 1 means m_borrowed is the last share; more means a connection still queues or sends
// the frame. Shares are handed out only by sendVideo(), under the same mutex, so the count cannot
// rise from 1 meanwhile.
void Sender::settleBorrowed()
{
    if (!m_borrowed)
        return;
    // Only this sender holds a frame that no connection has left to send.
    m_borrowed->revoke(m_borrowed.use_count() > 1);
    m_borrowed.reset();
}

// p_data is cleared before the checks, so each false return leaves it null. The size is worked out
// in 64 bits and refused if it does not fit in 32. A stride of 0 becomes the minimum, 2560 for
// 1280 pixels of UYVY; a positive one below the minimum is refused.
bool Sender::lendVideo(NDIlib_video_frame_v2_t &f)
{
    const int64_t minLine = wire::minimumLineBytes(uint32_t(f.FourCC), f.xres);
    const int64_t stride = f.line_stride_in_bytes > 0 ? f.line_stride_in_bytes : minLine;
    wire::VideoFields fields;
    fields.xres = f.xres;
    fields.yres = f.yres;
    fields.fourcc = uint32_t(f.FourCC);
    fields.lineStride = int(std::min<int64_t>(stride, INT32_MAX));
    const uint64_t size = uint64_t(std::max<int64_t>(stride, 0)) * uint64_t(std::max(0, f.yres));
    f.p_data = nullptr;
    if (minLine == 0 || stride < minLine || size > UINT32_MAX || !wire::validVideo(fields, uint32_t(size)))
        return false;
    f.p_data = m_loans.lend(size_t(size), m_slots.get(), *m_pool);
    if (!f.p_data)
        return false;
    f.line_stride_in_bytes = int(stride);
    return true;
}

bool Sender::giveBack(const uint8_t *data)
{
    auto loan = m_loans.take(data);
    if (loan)
        m_pool->give(std::move(loan->buffer));
    return bool(loan);
}

void Sender::sendAudio(const NDIlib_audio_frame_v3_t &f)
{
    if (m_clockAudio)
        m_audioClock.pace(std::max(0, f.no_samples), f.sample_rate, 1);
    const int64_t timestamp = nowIn100ns();
    const uint64_t sequence = ++m_audioSequence;

    wire::MessageHeader h;
    h.type = wire::MessageType::Audio;
    h.sequence = sequence;
    h.timestamp = timestamp;
    h.timecode = f.timecode == NDIlib_send_timecode_synthesize ? timestamp : f.timecode;
    h.audio.sampleRate = f.sample_rate;
    h.audio.channels = f.no_channels;
    h.audio.samples = f.no_samples;
    h.audio.fourcc = uint32_t(f.FourCC);
    h.audio.channelStride = f.channel_stride_in_bytes > 0 ? f.channel_stride_in_bytes : std::max(0, f.no_samples) * 4;
    if (!f.p_data || f.no_channels <= 0)
        return;
    // Capped one above the limit, so an oversized product stays too large after narrowing to 32
    // bits instead of wrapping to a small number. Two channels of 1600 samples without a stride
    // give 6400 * 2 = 12,800 bytes.
    h.dataSize = uint32_t(std::min<uint64_t>(uint64_t(uint32_t(h.audio.channelStride)) * uint64_t(f.no_channels),
                                             wire::kMaxAudioBytes + 1));
    if (!wire::validAudio(h.audio, h.dataSize))
        return;

    const auto connections = streamingConnections();
    const bool anyAudio =
        std::any_of(connections.begin(), connections.end(), [](const auto &c) { return c->wantsAudio(); });
    if (!anyAudio)
        return;
    auto frame = makeFrame(h, f.p_data, f.p_metadata, false);
    // The last channel may be shorter than the stride in the caller's buffer.
    frame->fill(f.p_data, size_t(h.audio.channelStride) * size_t(f.no_channels - 1) + size_t(f.no_samples) * 4);
    for (const auto &c : connections)
        if (c->wantsAudio())
            c->push(frame);
}

// Slots are passed on only for a local receiver, and are null where the sender has none.
// sendVideo() and sendAudio() call fill() on the result whichever way it was made.
std::shared_ptr<OutgoingFrame> Sender::makeFrame(const wire::MessageHeader &header, const uint8_t *data,
                                                 const char *metadata, bool local)
{
    auto slots = local ? m_slots : nullptr;
    // A frame that a receiver of this process lent out is read-only and stays
    // alive while shared: forwarding it needs no copy.
    if (auto payload = LentFrames::instance().share(data, header))
        return std::make_shared<OutgoingFrame>(header, boundedMetadata(metadata), m_pool, std::move(payload),
                                               std::move(slots));
    return std::make_shared<OutgoingFrame>(header, boundedMetadata(metadata), m_pool, std::move(slots));
}

// Reads at most one byte beyond the limit: text of exactly the limit passes, and longer text is
// recognised without searching for its end.
std::string Sender::boundedMetadata(const char *text)
{
    if (!text)
        return {};
    const size_t length = ::strnlen(text, wire::kMaxMetadataBytes + 1);
    return length <= wire::kMaxMetadataBytes ? std::string(text, length) : std::string();
}

} // namespace ndirt
