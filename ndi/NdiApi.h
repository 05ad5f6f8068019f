#pragma once

// The one way to the NDI operations outside the runtime itself: a table of
// function pointers, filled once per process from the runtime chosen at start
// (the project's own, linked in, or the vendor's library loaded at run time),
// and the frame and settings types under the names the rest of the program uses.
// No Qt here: the command-line tools use it too.

#include "ndiruntime/ndi.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ndi {

using Source = NDIlib_source_t;
using VideoFrame = NDIlib_video_frame_v2_t;
using AudioFrame = NDIlib_audio_frame_v3_t;
using MetadataFrame = NDIlib_metadata_frame_t;
using Tally = NDIlib_tally_t;
using FindSettings = NDIlib_find_create_t;
using RecvSettings = NDIlib_recv_create_v3_t;
using SendSettings = NDIlib_send_create_t;
using FindInstance = NDIlib_find_instance_t;
using RecvInstance = NDIlib_recv_instance_t;
using SendInstance = NDIlib_send_instance_t;
using FrameType = NDIlib_frame_type_e;
using VideoFourCC = NDIlib_FourCC_video_type_e;
using AudioFourCC = NDIlib_FourCC_audio_type_e;
using FrameFormat = NDIlib_frame_format_type_e;
using Bandwidth = NDIlib_recv_bandwidth_e;
using ColorFormat = NDIlib_recv_color_format_e;
using RecvStats = NDIrt_recv_stats_t;
using RecvPerformance = NDIlib_recv_performance_t;
using RecvQueue = NDIlib_recv_queue_t;

inline constexpr VideoFourCC FourCC_UYVY = NDIlib_FourCC_video_type_UYVY;
inline constexpr VideoFourCC FourCC_BGRA = NDIlib_FourCC_video_type_BGRA;
inline constexpr VideoFourCC FourCC_BGRX = NDIlib_FourCC_video_type_BGRX;
inline constexpr AudioFourCC FourCC_FLTP = NDIlib_FourCC_audio_type_FLTP;

inline constexpr FrameType FrameNone = NDIlib_frame_type_none;
inline constexpr FrameType FrameVideo = NDIlib_frame_type_video;
inline constexpr FrameType FrameAudio = NDIlib_frame_type_audio;
inline constexpr FrameType FrameMetadata = NDIlib_frame_type_metadata;
inline constexpr FrameType FrameError = NDIlib_frame_type_error;
inline constexpr FrameType FrameStatusChange = NDIlib_frame_type_status_change;

inline constexpr FrameFormat Progressive = NDIlib_frame_format_type_progressive;

inline constexpr Bandwidth BandwidthHighest = NDIlib_recv_bandwidth_highest;
inline constexpr Bandwidth BandwidthLowest = NDIlib_recv_bandwidth_lowest;

inline constexpr ColorFormat ColorUYVY_BGRA = NDIlib_recv_color_format_UYVY_BGRA;
inline constexpr ColorFormat ColorBGRX_BGRA = NDIlib_recv_color_format_BGRX_BGRA;

inline constexpr int64_t TimecodeSynthesize = NDIlib_send_timecode_synthesize;

/// The operations of one runtime. Every standard entry is set in a table in
/// use, except the optional ones (null when a library lacks them); the extras
/// of the project's own runtime are null with any other. Optional operations
/// and extras are reached through the helpers below only.
struct NdiApi
{
    bool (*initialize)();
    void (*destroy)();
    /// Optional: null when the library has no version text.
    const char *(*version)();

    FindInstance (*find_create_v2)(const FindSettings *);
    void (*find_destroy)(FindInstance);
    bool (*find_wait_for_sources)(FindInstance, uint32_t);
    const Source *(*find_get_current_sources)(FindInstance, uint32_t *);

    RecvInstance (*recv_create_v3)(const RecvSettings *);
    void (*recv_destroy)(RecvInstance);
    FrameType (*recv_capture_v3)(RecvInstance, VideoFrame *, AudioFrame *, MetadataFrame *, uint32_t);
    void (*recv_free_video_v2)(RecvInstance, const VideoFrame *);
    void (*recv_free_audio_v3)(RecvInstance, const AudioFrame *);
    void (*recv_free_metadata)(RecvInstance, const MetadataFrame *);
    int (*recv_get_no_connections)(RecvInstance);
    bool (*recv_set_tally)(RecvInstance, const Tally *);

    SendInstance (*send_create)(const SendSettings *);
    void (*send_destroy)(SendInstance);
    void (*send_send_video_v2)(SendInstance, const VideoFrame *);
    void (*send_send_audio_v3)(SendInstance, const AudioFrame *);
    /// Returns nothing, in every runtime.
    void (*send_send_metadata)(SendInstance, const MetadataFrame *);
    bool (*send_get_tally)(SendInstance, Tally *, uint32_t);

    // Optional: libraries of earlier versions may lack them.
    void (*recv_get_performance)(RecvInstance, RecvPerformance *, RecvPerformance *);
    void (*recv_get_queue)(RecvInstance, RecvQueue *);
    int (*send_get_no_connections)(SendInstance, uint32_t);
    const Source *(*send_get_source_name)(SendInstance);
    void (*send_send_video_async_v2)(SendInstance, const VideoFrame *);

    // The own runtime's extras.
    int64_t (*rt_live_frame_count)();
    bool (*rt_recv_get_stats)(RecvInstance, RecvStats *);
    const char *(*rt_machine_name)();
    const char *(*rt_discovery_directory)();
    const char *(*rt_discovery_warnings)();
    bool (*rt_send_name_taken)(const char *);
    bool (*rt_send_lend_video)(SendInstance, VideoFrame *);
    bool (*rt_send_give_back_video)(SendInstance, const VideoFrame *);
    bool (*rt_find_source_unreachable)(FindInstance, const char *);
};

/// Which runtime a process runs on, chosen once at start.
struct RuntimeInfo
{
    bool vendor = false;
    /// The loaded library's file (vendor only).
    std::string path;
    /// The library's version text; empty when it reports none.
    std::string version;
    /// The warning given when `auto` fell back to the own runtime; empty otherwise.
    std::string warning;
    /// Why `vendor` could not start; empty when a runtime runs.
    std::string error;

    bool ok() const { return error.empty(); }
    /// "own", or "vendor path=PATH version=TEXT" ("n/a" for no version).
    std::string describe() const;
};

/// The table of the runtime chosen at the first call: `HLR_NDI_RUNTIME` is
/// `own`, `vendor` or `auto` (the default: the vendor's library when it loads
/// and initialises, else the own runtime). When `vendor` cannot start, the table
/// is that of the own runtime, never used by a program that checks
/// `runtimeInfo().ok()` at start.
const NdiApi &api();
const RuntimeInfo &runtimeInfo();

/// The own runtime's table, linked in.
const NdiApi &ownApi();

/// Initialises the chosen runtime once per process; false when `vendor` was
/// asked for and cannot start (the reason is in `runtimeInfo().error`).
bool initialize();

/// What a receiver counted: frames received and dropped since it was created,
/// frames waiting now.
struct RecvCounts
{
    RecvPerformance total{};
    RecvPerformance dropped{};
    RecvQueue queued{};
};

// What the runtime tells, or nothing when it does not offer it.
std::optional<RecvCounts> recvCounts(RecvInstance instance);
/// Receivers connected to a sender now (no wait).
std::optional<int> senderConnections(SendInstance instance);
/// Sends `frame` reading it until the next video send call on `instance` (a
/// null frame included) or its destruction: the runtime's asynchronous send,
/// or the ordinary one (which copies it) when the runtime lacks it.
void sendVideoAsync(SendInstance instance, const VideoFrame &frame);
/// Ends the last asynchronous send: its frame is the caller's again.
void flushVideo(SendInstance instance);
/// A frame buffer the own runtime's sender lends (see NDIrt_send_lend_video):
/// p_data set, or null when none is lent (any other runtime lends none).
bool lendVideo(SendInstance instance, VideoFrame &frame);
/// A lent buffer back unsent.
void giveBackVideo(SendInstance instance, const VideoFrame &frame);
/// The name a sender is published under.
std::optional<std::string> senderName(SendInstance instance);
// The own runtime's extras.
std::optional<int64_t> liveFrameCount();
std::optional<RecvStats> recvStats(RecvInstance instance);
/// Where same-host discovery meets (empty when no folder was safe) and why
/// folders were refused, one line each, when the runtime tells it.
std::optional<std::string> discoveryDirectory();
/// Whether a sender created under `name` now would be refused because another
/// live sender holds its full name, when the runtime tells it.
std::optional<bool> senderNameTaken(const std::string &name);
std::optional<std::string> discoveryWarnings();
/// Whether the source of this name in the finder's latest list has refused
/// connections for a while, when the runtime tells it.
std::optional<bool> sourceUnreachable(FindInstance finder, const char *name);
/// The machine part of the full names this process publishes under: told by
/// the own runtime; the host name in capitals, as the vendor's runtime puts it,
/// with any other.
std::string machineName();
/// The full name a sender created as `name` is published under: told by the
/// own runtime, otherwise looked for among the sources found ("MACHINE (name)")
/// in the process's groups (NetworkScope) for up to `timeoutMs`; empty when not found.
std::string publishedName(SendInstance instance, const std::string &name, int timeoutMs);

} // namespace ndi
