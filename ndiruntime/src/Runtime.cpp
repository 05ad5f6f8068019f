// The C interface of the runtime, over its classes.
#include "Discovery.h"
#include "Finder.h"
#include "Groups.h"
#include "OutgoingFrame.h"
#include "Receiver.h"
#include "RuntimeConfig.h"
#include "Sender.h"

#include "ndiruntime/ndi.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

using ndirt::Finder;
using ndirt::Receiver;
using ndirt::Sender;

namespace {
// The handles given out by the C interface are the object pointers themselves, so these casts cost
// nothing and check nothing: a null handle stays null, and a handle of another kind would be used
// as the wrong class. Callers below therefore test for null before calling a method.
Finder *finder(NDIlib_find_instance_t p) { return reinterpret_cast<Finder *>(p); }
Receiver *receiver(NDIlib_recv_instance_t p) { return reinterpret_cast<Receiver *>(p); }
Sender *sender(NDIlib_send_instance_t p) { return reinterpret_cast<Sender *>(p); }
} // namespace

extern "C" {

bool NDIlib_initialize(void) { return true; }

// Instances still alive are not touched here; each one ends only through its own destroy call.
void NDIlib_destroy(void) {}

// The two parts are joined at compile time, so HLR_VERSION has to be a string literal.
const char *NDIlib_version(void) { return "Halvaro NDI runtime " HLR_VERSION; }

NDIlib_find_instance_t NDIlib_find_create_v2(const NDIlib_find_create_t *p_create_settings)
{
    const char *extra = p_create_settings ? p_create_settings->p_extra_ips : nullptr;
    // Warns only when the list holds something besides spaces and commas. For ", ," the span is 3
    // of 3 characters and nothing is said; for "a, b" it is 0 of 4 and the message appears.
    if (extra && std::strspn(extra, " ,") != std::strlen(extra)) {
        static std::once_flag said;
        // One message per process, however many finders are created and from whichever threads.
        std::call_once(said, [] {
            std::fprintf(stderr, "ndiruntime: extra addresses (p_extra_ips) are not used: this runtime finds "
                                 "sources of this host and, through DNS-SD, of its network only\n");
        });
    }
    // Missing settings and a null group list both reach the parser as a null pointer.
    return reinterpret_cast<NDIlib_find_instance_t>(
        new Finder(ndirt::Groups::parse(p_create_settings ? p_create_settings->p_groups : nullptr)));
}

// Deleting null does nothing, so this needs no check of its own.
void NDIlib_find_destroy(NDIlib_find_instance_t p_instance) { delete finder(p_instance); }

bool NDIlib_find_wait_for_sources(NDIlib_find_instance_t p_instance, uint32_t timeout_in_ms)
{
    return p_instance && finder(p_instance)->waitForSources(timeout_in_ms);
}

const NDIlib_source_t *NDIlib_find_get_current_sources(NDIlib_find_instance_t p_instance, uint32_t *p_no_sources)
{
    if (!p_instance) {
        // The count is cleared as well, so a caller that loops over it without looking at the
        // returned pointer does no iterations.
        if (p_no_sources)
            *p_no_sources = 0;
        return nullptr;
    }
    return finder(p_instance)->currentSources(p_no_sources);
}

NDIlib_recv_instance_t NDIlib_recv_create_v3(const NDIlib_recv_create_v3_t *p_create_settings)
{
    if (!p_create_settings)
        return nullptr;
    return reinterpret_cast<NDIlib_recv_instance_t>(Receiver::create(*p_create_settings));
}

void NDIlib_recv_destroy(NDIlib_recv_instance_t p_instance)
{
    // Not a delete: frames may still be lent out, and the instance then lives until the last of
    // them is freed. That is why the free functions below may still be called with this handle
    // after destroy, as long as such frames remain.
    if (p_instance)
        receiver(p_instance)->destroy();
}

// The metadata argument is ignored and its struct is left unwritten, so callers must not read it
// after a capture.
NDIlib_frame_type_e NDIlib_recv_capture_v3(NDIlib_recv_instance_t p_instance, NDIlib_video_frame_v2_t *p_video_data,
                                           NDIlib_audio_frame_v3_t *p_audio_data, NDIlib_metadata_frame_t *,
                                           uint32_t timeout_in_ms)
{
    if (!p_instance)
        return NDIlib_frame_type_error;
    return receiver(p_instance)->capture(p_video_data, p_audio_data, timeout_in_ms);
}

// Only p_data is passed on to identify the frame; the caller must hand back the pointer it got
// from capture, while the other fields do not matter.
void NDIlib_recv_free_video_v2(NDIlib_recv_instance_t p_instance, const NDIlib_video_frame_v2_t *p_video_data)
{
    if (p_instance && p_video_data)
        receiver(p_instance)->freeFrame(p_video_data->p_data);
}

void NDIlib_recv_free_audio_v3(NDIlib_recv_instance_t p_instance, const NDIlib_audio_frame_v3_t *p_audio_data)
{
    if (p_instance && p_audio_data)
        receiver(p_instance)->freeFrame(p_audio_data->p_data);
}

void NDIlib_recv_free_metadata(NDIlib_recv_instance_t, const NDIlib_metadata_frame_t *) {}

int NDIlib_recv_get_no_connections(NDIlib_recv_instance_t p_instance)
{
    return p_instance ? receiver(p_instance)->connections() : 0;
}

bool NDIlib_recv_set_tally(NDIlib_recv_instance_t p_instance, const NDIlib_tally_t *p_tally)
{
    if (!p_instance || !p_tally)
        return false;
    // The receiver keeps the tally and repeats it after every reconnection, so true means it was
    // taken over, not that a sender has received it.
    receiver(p_instance)->setTally({p_tally->on_program, p_tally->on_preview});
    return true;
}

NDIlib_send_instance_t NDIlib_send_create(const NDIlib_send_create_t *p_create_settings)
{
    if (!p_create_settings)
        return nullptr;
    // The unique_ptr gives up ownership to the caller here; NDIlib_send_destroy is the matching
    // delete. An empty result becomes a null handle.
    return reinterpret_cast<NDIlib_send_instance_t>(Sender::create(*p_create_settings).release());
}

void NDIlib_send_destroy(NDIlib_send_instance_t p_instance) { delete sender(p_instance); }

void NDIlib_send_send_video_v2(NDIlib_send_instance_t p_instance, const NDIlib_video_frame_v2_t *p_video_data)
{
    if (!p_instance)
        return;
    // A null frame is a request to flush, not an error.
    if (p_video_data)
        sender(p_instance)->sendVideo(*p_video_data);
    else
        sender(p_instance)->flushVideo();
}

void NDIlib_send_send_video_async_v2(NDIlib_send_instance_t p_instance, const NDIlib_video_frame_v2_t *p_video_data)
{
    if (!p_instance)
        return;
    // Differs from the synchronous call only in the second argument; a null frame flushes here
    // too.
    if (p_video_data)
        sender(p_instance)->sendVideo(*p_video_data, true);
    else
        sender(p_instance)->flushVideo();
}

bool NDIrt_send_lend_video(NDIlib_send_instance_t p_instance, NDIlib_video_frame_v2_t *p_video_data)
{
    if (!p_video_data)
        return false;
    if (!p_instance) {
        // Clears the pointer so that a caller who ignores the result does not write pixels through
        // a stale address from an earlier frame.
        p_video_data->p_data = nullptr;
        return false;
    }
    return sender(p_instance)->lendVideo(*p_video_data);
}

bool NDIrt_send_give_back_video(NDIlib_send_instance_t p_instance, const NDIlib_video_frame_v2_t *p_video_data)
{
    // The result is true only if both pointers are set and the sender accepts p_data, which is all
    // that identifies the buffer.
    return p_instance && p_video_data && sender(p_instance)->giveBack(p_video_data->p_data);
}

void NDIlib_send_send_audio_v3(NDIlib_send_instance_t p_instance, const NDIlib_audio_frame_v3_t *p_audio_data)
{
    if (p_instance && p_audio_data)
        sender(p_instance)->sendAudio(*p_audio_data);
}

// Metadata is not carried by this runtime's wire protocol yet: nothing is sent.
void NDIlib_send_send_metadata(NDIlib_send_instance_t, const NDIlib_metadata_frame_t *) {}

bool NDIlib_send_get_tally(NDIlib_send_instance_t p_instance, NDIlib_tally_t *p_tally, uint32_t timeout_in_ms)
{
    if (!p_instance) {
        // Without an instance the tally reads as off for both program and preview, and the call
        // returns at once instead of using up the timeout.
        if (p_tally)
            *p_tally = {};
        return false;
    }
    ndirt::wire::Tally tally;
    const bool changed = sender(p_instance)->waitTally(tally, timeout_in_ms);
    // Filled whether or not anything changed within the timeout; the return value alone tells the
    // two cases apart.
    if (p_tally)
        *p_tally = {tally.program, tally.preview};
    return changed;
}

void NDIlib_recv_get_performance(NDIlib_recv_instance_t p_instance, NDIlib_recv_performance_t *p_total,
                                 NDIlib_recv_performance_t *p_dropped)
{
    if (p_instance) {
        receiver(p_instance)->performance(p_total, p_dropped);
        return;
    }
    // Without an instance the counters are zeroed, so the caller never reads uninitialised
    // structs. Each pointer may be null by itself.
    if (p_total)
        *p_total = {};
    if (p_dropped)
        *p_dropped = {};
}

void NDIlib_recv_get_queue(NDIlib_recv_instance_t p_instance, NDIlib_recv_queue_t *p_total)
{
    if (p_total)
        *p_total = p_instance ? receiver(p_instance)->queue() : NDIlib_recv_queue_t{};
}

int NDIlib_send_get_no_connections(NDIlib_send_instance_t p_instance, uint32_t timeout_in_ms)
{
    return p_instance ? sender(p_instance)->waitConnections(timeout_in_ms) : 0;
}

const NDIlib_source_t *NDIlib_send_get_source_name(NDIlib_send_instance_t p_instance)
{
    return p_instance ? sender(p_instance)->source() : nullptr;
}

int64_t NDIrt_live_frame_count(void) { return Receiver::liveFrames(); }

int64_t NDIrt_send_copied_frames(void) { return ndirt::OutgoingFrame::copies(); }

bool NDIrt_recv_get_stats(NDIlib_recv_instance_t p_instance, NDIrt_recv_stats_t *p_stats)
{
    if (!p_instance || !p_stats)
        return false;
    *p_stats = receiver(p_instance)->stats();
    return true;
}

// Takes no timeout, unlike NDIlib_send_get_no_connections, which passes one on to waitConnections.
int NDIrt_send_get_no_connections(NDIlib_send_instance_t p_instance)
{
    return p_instance ? sender(p_instance)->connectionCount() : 0;
}

const char *NDIrt_send_get_name(NDIlib_send_instance_t p_instance)
{
    return p_instance ? sender(p_instance)->fullName().c_str() : nullptr;
}

// Points into the process-wide configuration, so the caller must not free it.
const char *NDIrt_machine_name(void) { return ndirt::RuntimeConfig::get().machine.c_str(); }

const char *NDIrt_discovery_directory(void)
{
    // The static copy keeps the returned pointer valid after the call. It is made on the first
    // call, so every later call gives the same text.
    static const std::string path = ndirt::Discovery::instance().hostDirectoryPath();
    return path.c_str();
}

bool NDIrt_send_name_taken(const char *p_ndi_name) { return Sender::nameTaken(p_ndi_name); }

bool NDIrt_find_source_unreachable(NDIlib_find_instance_t p_instance, const char *p_ndi_name)
{
    return p_instance && p_ndi_name && finder(p_instance)->unreachable(p_ndi_name);
}

const char *NDIrt_discovery_warnings(void)
{
    // Taken once like the directory path: warnings that arise after the first call do not show up
    // here.
    static const std::string text = ndirt::Discovery::instance().hostDirectoryWarnings();
    return text.c_str();
}
}
