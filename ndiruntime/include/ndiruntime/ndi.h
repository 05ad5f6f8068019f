/*
 * Halvaro NDI runtime: the operations the application uses to find, receive
 * and send NDI-style video/audio streams between processes.
 *
 * This is the project's own runtime with its own wire protocol. It has a plain
 * C interface so that the rest of the program depends on these operations
 * only, never on how they are carried out.
 *
 * Environment variables read by the runtime:
 *   HLR_NDI_DOMAIN    private discovery domain (sources are only seen by
 *                     finders of the same domain; default "default").
 *   HLR_NDI_MACHINE   machine name used in source names (default: the host
 *                     name in capitals).
 *   HLR_NDI_LOOPBACK  when set to 1, senders accept connections on loopback
 *                     only.
 *   HLR_NDI_SHM       when set to 0, no shared memory: receivers of the
 *                     sender's own host connect over TCP too. Otherwise they
 *                     share the sender's frame memory (read-only, sealed),
 *                     and only small descriptors travel.
 *   HLR_NDI_ANNOUNCE_TTL  seconds (2 to 4500, default 120) that other
 *                     machines keep this process's network announcements
 *                     without hearing from its host: how long a source whose
 *                     host vanished without a goodbye stays listed there.
 *   XDG_RUNTIME_DIR   the user's private folder, where same-host discovery
 *                     is preferred (/run/user/<uid> without it); senders are
 *                     also announced in /tmp/hlr-ndi-<uid>, where processes
 *                     without a private folder meet.
 *
 * What a peer on the network cannot make the runtime do:
 *   - lock receivers out of a sender: a connection has 3 s in total for its
 *     handshake; those still in it cost no thread, and at most 32 of them (4
 *     from one address) wait at a time, the oldest giving way to the newest;
 *   - hold a receive instance: a sender from which no whole message arrived for
 *     5 s (senders say something at least once a second) is dropped, however
 *     its bytes trickle in, and connected to again;
 *   - hold a caller: a clocked send call waits at most 250 ms, whatever frame
 *     rate, sample rate or length the frame claims;
 *   - hide the sources of other hosts: a host may have at most 64 of its
 *     network announcements listed (its further ones are ignored, with one
 *     line on standard error), 512 in all; announcements refused as malformed
 *     count for none of that; a resolution that gets no answer within 1 s
 *     gives way (and is tried again later, less and less often); up to 64 run
 *     at a time, the newest announcements first;
 *   - fill memory: a receive instance keeps at most 2 video frames and 16 MiB
 *     of audio that were not captured (the newest frame is always kept); a
 *     sender keeps at most 1 video frame and 16 MiB of audio for each receiver
 *     that lags, older ones are dropped.
 */
#ifndef HALVARO_NDIRUNTIME_NDI_H
#define HALVARO_NDIRUNTIME_NDI_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Four-character codes, first character in the lowest byte. */
#define NDI_FOURCC(a, b, c, d)                                                                                         \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16)                           \
     | ((uint32_t)(uint8_t)(d) << 24))

typedef enum NDIlib_FourCC_video_type_e {
    NDIlib_FourCC_video_type_UYVY = NDI_FOURCC('U', 'Y', 'V', 'Y'),
    NDIlib_FourCC_video_type_BGRA = NDI_FOURCC('B', 'G', 'R', 'A'),
    NDIlib_FourCC_video_type_BGRX = NDI_FOURCC('B', 'G', 'R', 'X')
} NDIlib_FourCC_video_type_e;

typedef enum NDIlib_FourCC_audio_type_e {
    /* Planar 32-bit float: one block of samples per channel. */
    NDIlib_FourCC_audio_type_FLTP = NDI_FOURCC('F', 'L', 'T', 'p')
} NDIlib_FourCC_audio_type_e;

typedef enum NDIlib_frame_type_e {
    NDIlib_frame_type_none = 0,
    NDIlib_frame_type_video = 1,
    NDIlib_frame_type_audio = 2,
    NDIlib_frame_type_metadata = 3,
    NDIlib_frame_type_error = 4,
    NDIlib_frame_type_status_change = 100
} NDIlib_frame_type_e;

typedef enum NDIlib_frame_format_type_e {
    NDIlib_frame_format_type_interleaved = 0,
    NDIlib_frame_format_type_progressive = 1,
    NDIlib_frame_format_type_field_0 = 2,
    NDIlib_frame_format_type_field_1 = 3
} NDIlib_frame_format_type_e;

typedef enum NDIlib_recv_bandwidth_e {
    NDIlib_recv_bandwidth_metadata_only = -10,
    NDIlib_recv_bandwidth_audio_only = 10,
    /* A reduced picture (at most 640 pixels wide), for previews. */
    NDIlib_recv_bandwidth_lowest = 0,
    /* The full picture as sent. */
    NDIlib_recv_bandwidth_highest = 100
} NDIlib_recv_bandwidth_e;

typedef enum NDIlib_recv_color_format_e {
    /* Frames in BGRX, or BGRA when they carry alpha. */
    NDIlib_recv_color_format_BGRX_BGRA = 0,
    /* Frames in UYVY, or BGRA when they carry alpha. */
    NDIlib_recv_color_format_UYVY_BGRA = 1,
    NDIlib_recv_color_format_RGBX_RGBA = 2,
    NDIlib_recv_color_format_UYVY_RGBA = 3,
    NDIlib_recv_color_format_fastest = 100,
    NDIlib_recv_color_format_best = 101
} NDIlib_recv_color_format_e;

/* Timecode value asking the runtime to synthesise one. */
#define NDIlib_send_timecode_synthesize INT64_MAX

typedef struct NDIlib_source_t
{
    /* Full name, "MACHINE (Source)", UTF-8. */
    const char *p_ndi_name;
    /* Where the source can be reached (runtime-specific text), or null. */
    const char *p_url_address;
} NDIlib_source_t;

typedef struct NDIlib_video_frame_v2_t
{
    int xres;
    int yres;
    NDIlib_FourCC_video_type_e FourCC;
    int frame_rate_N;
    int frame_rate_D;
    /* Width / height of the displayed picture; 0 means xres / yres. */
    float picture_aspect_ratio;
    NDIlib_frame_format_type_e frame_format_type;
    /* In 100 ns units. */
    int64_t timecode;
    uint8_t *p_data;
    int line_stride_in_bytes;
    /* Null-terminated UTF-8 text, or null. */
    const char *p_metadata;
    /* Set by the sender when the frame is sent, in 100 ns units since the
     * Unix epoch. */
    int64_t timestamp;
} NDIlib_video_frame_v2_t;

typedef struct NDIlib_audio_frame_v3_t
{
    int sample_rate;
    int no_channels;
    int no_samples;
    int64_t timecode;
    NDIlib_FourCC_audio_type_e FourCC;
    uint8_t *p_data;
    /* For planar formats: bytes from the start of one channel to the next. */
    int channel_stride_in_bytes;
    const char *p_metadata;
    int64_t timestamp;
} NDIlib_audio_frame_v3_t;

typedef struct NDIlib_metadata_frame_t
{
    int length;
    int64_t timecode;
    char *p_data;
} NDIlib_metadata_frame_t;

/* Groups (p_groups here and in NDIlib_send_create_t): a comma-separated list
 * of names (letters, digits, space, '-', '_', '.'; at most 8 of at most 24
 * bytes, others are left out); null, empty or none valid: "public". A finder
 * lists the sources that share one of its groups, ignoring ASCII case; a
 * sender of an earlier version, announcing none, is "public".
 * p_extra_ips is not used by this runtime (it says so once on standard error):
 * it finds the sources of its host and, through DNS-SD, of its network. */
typedef struct NDIlib_find_create_t
{
    bool show_local_sources;
    const char *p_groups;
    const char *p_extra_ips;
} NDIlib_find_create_t;

typedef struct NDIlib_recv_create_v3_t
{
    /* The name selects the source; an "a.b.c.d:port" address, when given, is
     * connected to while discovery does not know the name. */
    NDIlib_source_t source_to_connect_to;
    /* Told to the sender; frames are delivered in the format they were sent in. */
    NDIlib_recv_color_format_e color_format;
    NDIlib_recv_bandwidth_e bandwidth;
    bool allow_video_fields;
    const char *p_ndi_recv_name;
} NDIlib_recv_create_v3_t;

typedef struct NDIlib_send_create_t
{
    const char *p_ndi_name;
    const char *p_groups;
    bool clock_video;
    bool clock_audio;
} NDIlib_send_create_t;

/* Whether a receiver has its source on programme (on air) or on preview. */
typedef struct NDIlib_tally_t
{
    bool on_program;
    bool on_preview;
} NDIlib_tally_t;

/* Frames of a receive instance, by kind: received or dropped since it was
 * created (NDIlib_recv_get_performance). */
typedef struct NDIlib_recv_performance_t
{
    int64_t video_frames;
    int64_t audio_frames;
    int64_t metadata_frames;
} NDIlib_recv_performance_t;

/* Frames waiting in a receive instance to be captured (NDIlib_recv_get_queue). */
typedef struct NDIlib_recv_queue_t
{
    int video_frames;
    int audio_frames;
    int metadata_frames;
} NDIlib_recv_queue_t;

typedef struct NDIlib_find_instance_type *NDIlib_find_instance_t;
typedef struct NDIlib_recv_instance_type *NDIlib_recv_instance_t;
typedef struct NDIlib_send_instance_type *NDIlib_send_instance_t;

/* Runtime start; safe to call more than once. */
bool NDIlib_initialize(void);
void NDIlib_destroy(void);
/* The runtime's version text, valid for the life of the process. */
const char *NDIlib_version(void);

/* Discovery. */
NDIlib_find_instance_t NDIlib_find_create_v2(const NDIlib_find_create_t *p_create_settings);
void NDIlib_find_destroy(NDIlib_find_instance_t p_instance);
/* Waits up to timeout_in_ms for the list to change; true when it changed. */
bool NDIlib_find_wait_for_sources(NDIlib_find_instance_t p_instance, uint32_t timeout_in_ms);
/* The current list; valid until the next call on this finder or its
 * destruction. */
const NDIlib_source_t *NDIlib_find_get_current_sources(NDIlib_find_instance_t p_instance, uint32_t *p_no_sources);

/* Receiving. */
NDIlib_recv_instance_t NDIlib_recv_create_v3(const NDIlib_recv_create_v3_t *p_create_settings);
/* Destroy only after every frame lent by this instance was freed. */
void NDIlib_recv_destroy(NDIlib_recv_instance_t p_instance);
/* Waits up to timeout_in_ms for one frame. The frames it fills in are lent:
 * their data stays valid until they are freed, from any thread, and is
 * read-only. */
NDIlib_frame_type_e NDIlib_recv_capture_v3(NDIlib_recv_instance_t p_instance, NDIlib_video_frame_v2_t *p_video_data,
                                           NDIlib_audio_frame_v3_t *p_audio_data, NDIlib_metadata_frame_t *p_metadata,
                                           uint32_t timeout_in_ms);
void NDIlib_recv_free_video_v2(NDIlib_recv_instance_t p_instance, const NDIlib_video_frame_v2_t *p_video_data);
void NDIlib_recv_free_audio_v3(NDIlib_recv_instance_t p_instance, const NDIlib_audio_frame_v3_t *p_audio_data);
void NDIlib_recv_free_metadata(NDIlib_recv_instance_t p_instance, const NDIlib_metadata_frame_t *p_metadata);
/* Number of live connections to the source (0 or 1). */
int NDIlib_recv_get_no_connections(NDIlib_recv_instance_t p_instance);
/* Tells the source whether this receiver has it on programme or preview. The
 * state is kept and told again after a reconnection. False when an argument is
 * null. */
bool NDIlib_recv_set_tally(NDIlib_recv_instance_t p_instance, const NDIlib_tally_t *p_tally);

/* Frames received and dropped since the instance was created; either pointer
 * may be null. Dropped video: skipped by the sender for a slow link, or
 * replaced in the queue because nobody captured it; dropped audio: the oldest
 * left out of a full queue. No metadata frames travel (always 0). */
void NDIlib_recv_get_performance(NDIlib_recv_instance_t p_instance, NDIlib_recv_performance_t *p_total,
                                 NDIlib_recv_performance_t *p_dropped);
/* Frames waiting now to be captured. */
void NDIlib_recv_get_queue(NDIlib_recv_instance_t p_instance, NDIlib_recv_queue_t *p_total);

/* Sending. The frames passed in are not used after the calls return, but for
 * NDIlib_send_send_video_async_v2 and lent buffers (below). A frame
 * lent by a receive instance of this process and passed on as it was captured
 * (same data pointer, size and layout; the other fields may differ) is shared
 * instead of copied: it may be freed as soon as the call returns.
 * Creation returns null when another live sender of the discovery scope holds
 * the same full name: receivers would reach either. */
NDIlib_send_instance_t NDIlib_send_create(const NDIlib_send_create_t *p_create_settings);
void NDIlib_send_destroy(NDIlib_send_instance_t p_instance);
/* A null frame sends nothing: like every video send call, it ends the previous
 * asynchronous send. */
void NDIlib_send_send_video_v2(NDIlib_send_instance_t p_instance, const NDIlib_video_frame_v2_t *p_video_data);
/* Returns without copying the frame where it can: its memory must stay as it
 * is, and allocated, until the next video send call on this sender (a null
 * frame included) or the sender's destruction, after which the runtime never
 * reads it again. That call waits, when a receiver is still being sent the frame
 * over TCP, for the part on its way (256 KiB at most) and then copies what is
 * left; receivers of this host are given a copy in shared memory at once, as by
 * NDIlib_send_send_video_v2, unless the frame is lent (below). */
void NDIlib_send_send_video_async_v2(NDIlib_send_instance_t p_instance, const NDIlib_video_frame_v2_t *p_video_data);
void NDIlib_send_send_audio_v3(NDIlib_send_instance_t p_instance, const NDIlib_audio_frame_v3_t *p_audio_data);
/* Metadata frames are not carried by this runtime's wire protocol: the call
 * sends nothing and returns nothing (its signature is the one loaded runtimes
 * have). */
void NDIlib_send_send_metadata(NDIlib_send_instance_t p_instance, const NDIlib_metadata_frame_t *p_metadata);
/* Whether any receiver has this sender on programme / preview, filled in
 * always. Waits up to timeout_in_ms for the state to differ from what the
 * previous call reported; true when it does. */
bool NDIlib_send_get_tally(NDIlib_send_instance_t p_instance, NDIlib_tally_t *p_tally, uint32_t timeout_in_ms);

/* Number of receivers connected to a sender now; waits up to timeout_in_ms
 * for at least one. */
int NDIlib_send_get_no_connections(NDIlib_send_instance_t p_instance, uint32_t timeout_in_ms);
/* The full name under which a sender is published (no address: null), valid
 * while it lives; null for a null instance. */
const NDIlib_source_t *NDIlib_send_get_source_name(NDIlib_send_instance_t p_instance);

/* Runtime introspection, for tests and tools. */
/* Number of frames currently lent by all receive instances of the process. */
int64_t NDIrt_live_frame_count(void);

typedef struct NDIrt_recv_stats_t
{
    /* Frames that reached this instance since it was created. */
    int64_t video_frames;
    int64_t audio_frames;
    /* Video frames lost on the way: skipped by the sender for a slow link, or
     * replaced in this instance's queue because nobody captured them. */
    int64_t video_dropped;
    /* Bytes read from the network. */
    int64_t bytes;
    /* Connections made so far (reconnections included). */
    int64_t connections;
    /* How the latest video frame travelled: 0 uncompressed, 1 SpeedHQ (decoded
     * by the runtime: frames are handed out uncompressed either way). */
    int32_t video_encoding;
    /* 1 when the latest connection takes its video through shared memory (a
     * source on this host), 0 when over TCP. */
    int64_t shared_memory;
} NDIrt_recv_stats_t;

/* False when an argument is null. */
bool NDIrt_recv_get_stats(NDIlib_recv_instance_t p_instance, NDIrt_recv_stats_t *p_stats);
/* Video frames whose pixels the senders of this process copied since it
 * started: out of a caller's buffer, or into shared memory for receivers of
 * this host. A lent frame forwarded as it is costs none. */
int64_t NDIrt_send_copied_frames(void);
/* Lends a frame buffer of the sender's own memory (shared with the receivers
 * of this host where it can be) to draw into and then send without any copy.
 * Reads xres, yres, FourCC and line_stride_in_bytes (0: the least for the
 * width); sets p_data and line_stride_in_bytes. False, with p_data null, for a
 * format no send call would take, or while 4 buffers of this sender are out.
 * The buffer's bytes are left as they were (not cleared). It is the caller's
 * alone until it passes p_data, as lent, to a video send call of this sender
 * (either: neither copies nor keeps the caller waiting, and a frame larger than
 * the buffer is dropped), gives it back unsent, or destroys the sender; the
 * caller never touches it after that. */
bool NDIrt_send_lend_video(NDIlib_send_instance_t p_instance, NDIlib_video_frame_v2_t *p_video_data);
/* A lent buffer (p_data as lent) back unsent; false when it is none of this sender's. */
bool NDIrt_send_give_back_video(NDIlib_send_instance_t p_instance, const NDIlib_video_frame_v2_t *p_video_data);
/* Number of receivers currently connected to a sender. */
int NDIrt_send_get_no_connections(NDIlib_send_instance_t p_instance);
/* True when NDIlib_send_create would now refuse this name (as passed to it):
 * another live sender of the discovery scope (this process, this host, the
 * network once it is looked at) holds the same full name. */
bool NDIrt_send_name_taken(const char *p_ndi_name);
/* The full name under which a sender is published, valid while it lives. */
const char *NDIrt_send_get_name(NDIlib_send_instance_t p_instance);
/* True when the source of this name in the finder's latest list (the one
 * NDIlib_find_get_current_sources returned last) has refused or let time out
 * every connection this process tried for a while (a few seconds): its host is
 * likely gone or cut off although it is still announced. False for any other
 * name, and once a connection succeeds again. */
bool NDIrt_find_source_unreachable(NDIlib_find_instance_t p_instance, const char *p_ndi_name);
/* The machine part of every full name this process publishes ("MACHINE" of
 * "MACHINE (Source)"), valid for the life of the process. */
const char *NDIrt_machine_name(void);
/* The directory through which same-host senders are found (empty when none
 * could be set up; it exists while a sender of the domain lives); valid for the
 * life of the process. */
const char *NDIrt_discovery_directory(void);
/* Why same-host discovery refused a folder (a symbolic link, open to other
 * users, another user's), one line each ending in a newline; empty when none
 * was. The runtime also writes these lines on standard error, once. Valid for
 * the life of the process. */
const char *NDIrt_discovery_warnings(void);

#ifdef __cplusplus
}
#endif

#endif
