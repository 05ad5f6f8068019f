#include "NdiApi.h"

#include "NdiLibrary.h"
#include "NetworkScope.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

// The layouts a loaded library expects from its callers (x86-64 Linux): the
// own declarations must match them exactly, or frames and settings passed to
// the vendor's runtime would be read at the wrong places.
#if defined(__x86_64__) && defined(__linux__)
static_assert(sizeof(bool) == 1);
static_assert(sizeof(NDIlib_source_t) == 16);
static_assert(offsetof(NDIlib_source_t, p_url_address) == 8);
static_assert(sizeof(NDIlib_video_frame_v2_t) == 72);
static_assert(offsetof(NDIlib_video_frame_v2_t, FourCC) == 8);
static_assert(offsetof(NDIlib_video_frame_v2_t, picture_aspect_ratio) == 20);
static_assert(offsetof(NDIlib_video_frame_v2_t, frame_format_type) == 24);
static_assert(offsetof(NDIlib_video_frame_v2_t, timecode) == 32);
static_assert(offsetof(NDIlib_video_frame_v2_t, p_data) == 40);
static_assert(offsetof(NDIlib_video_frame_v2_t, line_stride_in_bytes) == 48);
static_assert(offsetof(NDIlib_video_frame_v2_t, p_metadata) == 56);
static_assert(offsetof(NDIlib_video_frame_v2_t, timestamp) == 64);
static_assert(sizeof(NDIlib_audio_frame_v3_t) == 64);
static_assert(offsetof(NDIlib_audio_frame_v3_t, timecode) == 16);
static_assert(offsetof(NDIlib_audio_frame_v3_t, FourCC) == 24);
static_assert(offsetof(NDIlib_audio_frame_v3_t, p_data) == 32);
static_assert(offsetof(NDIlib_audio_frame_v3_t, channel_stride_in_bytes) == 40);
static_assert(offsetof(NDIlib_audio_frame_v3_t, p_metadata) == 48);
static_assert(offsetof(NDIlib_audio_frame_v3_t, timestamp) == 56);
static_assert(sizeof(NDIlib_metadata_frame_t) == 24);
static_assert(offsetof(NDIlib_metadata_frame_t, timecode) == 8);
static_assert(offsetof(NDIlib_metadata_frame_t, p_data) == 16);
static_assert(sizeof(NDIlib_find_create_t) == 24);
static_assert(offsetof(NDIlib_find_create_t, p_groups) == 8);
static_assert(offsetof(NDIlib_find_create_t, p_extra_ips) == 16);
static_assert(sizeof(NDIlib_recv_create_v3_t) == 40);
static_assert(offsetof(NDIlib_recv_create_v3_t, color_format) == 16);
static_assert(offsetof(NDIlib_recv_create_v3_t, bandwidth) == 20);
static_assert(offsetof(NDIlib_recv_create_v3_t, allow_video_fields) == 24);
static_assert(offsetof(NDIlib_recv_create_v3_t, p_ndi_recv_name) == 32);
static_assert(sizeof(NDIlib_send_create_t) == 24);
static_assert(offsetof(NDIlib_send_create_t, clock_video) == 16);
static_assert(offsetof(NDIlib_send_create_t, clock_audio) == 17);
static_assert(sizeof(NDIlib_tally_t) == 2);
static_assert(sizeof(NDIlib_recv_performance_t) == 24 && offsetof(NDIlib_recv_performance_t, metadata_frames) == 16);
static_assert(sizeof(NDIlib_recv_queue_t) == 12 && offsetof(NDIlib_recv_queue_t, metadata_frames) == 8);
static_assert(sizeof(NDIlib_FourCC_video_type_e) == 4 && sizeof(NDIlib_frame_format_type_e) == 4);
static_assert(sizeof(NDIlib_recv_bandwidth_e) == 4 && sizeof(NDIlib_recv_color_format_e) == 4);
#endif
static_assert(NDIlib_FourCC_video_type_UYVY == 0x59565955 && NDIlib_FourCC_video_type_BGRA == 0x41524742
              && NDIlib_FourCC_video_type_BGRX == 0x58524742 && NDIlib_FourCC_audio_type_FLTP == 0x70544c46);
static_assert(NDIlib_send_timecode_synthesize == INT64_MAX);
// Signatures a loaded library has, where a wrong declaration would still link:
// a caller reading a result the library never returns reads garbage.
static_assert(std::is_same_v<decltype(&NDIlib_send_send_metadata),
                             void (*)(NDIlib_send_instance_t, const NDIlib_metadata_frame_t *)>);

namespace ndi {

namespace {

NdiApi makeOwnApi()
{
    NdiApi t{};
    t.initialize = NDIlib_initialize;
    t.destroy = NDIlib_destroy;
    t.version = NDIlib_version;
    t.find_create_v2 = NDIlib_find_create_v2;
    t.find_destroy = NDIlib_find_destroy;
    t.find_wait_for_sources = NDIlib_find_wait_for_sources;
    t.find_get_current_sources = NDIlib_find_get_current_sources;
    t.recv_create_v3 = NDIlib_recv_create_v3;
    t.recv_destroy = NDIlib_recv_destroy;
    t.recv_capture_v3 = NDIlib_recv_capture_v3;
    t.recv_free_video_v2 = NDIlib_recv_free_video_v2;
    t.recv_free_audio_v3 = NDIlib_recv_free_audio_v3;
    t.recv_free_metadata = NDIlib_recv_free_metadata;
    t.recv_get_no_connections = NDIlib_recv_get_no_connections;
    t.recv_set_tally = NDIlib_recv_set_tally;
    t.send_create = NDIlib_send_create;
    t.send_destroy = NDIlib_send_destroy;
    t.send_send_video_v2 = NDIlib_send_send_video_v2;
    t.send_send_audio_v3 = NDIlib_send_send_audio_v3;
    t.send_send_metadata = NDIlib_send_send_metadata;
    t.send_get_tally = NDIlib_send_get_tally;
    t.recv_get_performance = NDIlib_recv_get_performance;
    t.recv_get_queue = NDIlib_recv_get_queue;
    t.send_get_no_connections = NDIlib_send_get_no_connections;
    t.send_get_source_name = NDIlib_send_get_source_name;
    t.rt_live_frame_count = NDIrt_live_frame_count;
    t.rt_recv_get_stats = NDIrt_recv_get_stats;
    t.rt_machine_name = NDIrt_machine_name;
    t.rt_discovery_directory = NDIrt_discovery_directory;
    t.rt_discovery_warnings = NDIrt_discovery_warnings;
    t.rt_send_name_taken = NDIrt_send_name_taken;
    t.send_send_video_async_v2 = NDIlib_send_send_video_async_v2;
    t.rt_send_lend_video = NDIrt_send_lend_video;
    t.rt_send_give_back_video = NDIrt_send_give_back_video;
    t.rt_find_source_unreachable = NDIrt_find_source_unreachable;
    return t;
}

struct Choice
{
    NdiApi table;
    RuntimeInfo info;
};

std::string joined(const std::vector<std::string> &parts)
{
    std::string text;
    for (const std::string &part : parts)
        text += (text.empty() ? "" : "; ") + part;
    return text;
}

Choice choose()
{
    Choice choice{ownApi(), {}};
    const char *mode = std::getenv("HLR_NDI_RUNTIME");
    const std::string wanted = mode ? mode : "";
    if (wanted == "own") {
        choice.table.initialize();
        return choice;
    }
    const bool vendorOnly = wanted == "vendor";
    std::vector<std::string> refused;
    if (!vendorOnly && !wanted.empty() && wanted != "auto")
        refused.push_back("HLR_NDI_RUNTIME=" + wanted + " is not own, vendor or auto, taken as auto");

    // Where the vendor documents its library on Linux: the folder named by
    // NDI_RUNTIME_DIR_V6, then the loader path under the version 6 and 5 names.
    std::vector<std::string> candidates;
    if (const char *dir = std::getenv("NDI_RUNTIME_DIR_V6"); dir && *dir)
        candidates.push_back(std::string(dir) + "/libndi.so.6");
    candidates.push_back("libndi.so.6");
    candidates.push_back("libndi.so.5");
    for (const std::string &file : candidates) {
        NdiLibrary::Result loaded = NdiLibrary::load(file);
        if (loaded.outcome == NdiLibrary::Outcome::Loaded) {
            choice.table = loaded.table;
            choice.info.vendor = true;
            choice.info.path = loaded.path;
            choice.info.version = loaded.version;
            if (!refused.empty() && !vendorOnly)
                choice.info.warning = "warning: " + joined(refused);
            return choice;
        }
        if (loaded.outcome == NdiLibrary::Outcome::Refused)
            refused.push_back("NDI runtime " + loaded.path + ": " + loaded.reason);
    }

    if (vendorOnly) {
        choice.info.error =
            "HLR_NDI_RUNTIME=vendor: "
            + (refused.empty() ? std::string("no NDI runtime library found (looked for ") + joined(candidates) + ")"
                               : joined(refused));
        return choice;
    }
    if (!refused.empty())
        choice.info.warning = "warning: " + joined(refused) + "; using the own NDI runtime";
    choice.table.initialize();
    return choice;
}

const Choice &chosen()
{
    static const Choice choice = [] {
        Choice c = choose();
        if (!c.info.warning.empty())
            std::fprintf(stderr, "%s\n", c.info.warning.c_str());
        return c;
    }();
    return choice;
}

} // namespace

std::string RuntimeInfo::describe() const
{
    if (!vendor)
        return "own";
    return "vendor path=" + path + " version=" + (version.empty() ? std::string("n/a") : version);
}

const NdiApi &ownApi()
{
    static const NdiApi table = makeOwnApi();
    return table;
}

const NdiApi &api() { return chosen().table; }

const RuntimeInfo &runtimeInfo() { return chosen().info; }

bool initialize() { return chosen().info.ok(); }

std::optional<int64_t> liveFrameCount()
{
    const NdiApi &t = api();
    if (!t.rt_live_frame_count)
        return std::nullopt;
    return t.rt_live_frame_count();
}

std::optional<RecvStats> recvStats(RecvInstance instance)
{
    const NdiApi &t = api();
    RecvStats stats{};
    if (!t.rt_recv_get_stats || !t.rt_recv_get_stats(instance, &stats))
        return std::nullopt;
    return stats;
}

std::optional<RecvCounts> recvCounts(RecvInstance instance)
{
    const NdiApi &t = api();
    if (!t.recv_get_performance || !t.recv_get_queue || !instance)
        return std::nullopt;
    RecvCounts counts;
    t.recv_get_performance(instance, &counts.total, &counts.dropped);
    t.recv_get_queue(instance, &counts.queued);
    return counts;
}

std::optional<int> senderConnections(SendInstance instance)
{
    const NdiApi &t = api();
    if (!t.send_get_no_connections || !instance)
        return std::nullopt;
    return t.send_get_no_connections(instance, 0);
}

void sendVideoAsync(SendInstance instance, const VideoFrame &frame)
{
    const NdiApi &t = api();
    if (t.send_send_video_async_v2)
        t.send_send_video_async_v2(instance, &frame);
    else
        t.send_send_video_v2(instance, &frame);
}

void flushVideo(SendInstance instance)
{
    const NdiApi &t = api();
    if (t.send_send_video_async_v2)
        t.send_send_video_async_v2(instance, nullptr);
}

bool lendVideo(SendInstance instance, VideoFrame &frame)
{
    const NdiApi &t = api();
    if (!t.rt_send_lend_video || !instance) {
        frame.p_data = nullptr;
        return false;
    }
    return t.rt_send_lend_video(instance, &frame);
}

void giveBackVideo(SendInstance instance, const VideoFrame &frame)
{
    const NdiApi &t = api();
    if (t.rt_send_give_back_video && instance)
        t.rt_send_give_back_video(instance, &frame);
}

std::optional<bool> senderNameTaken(const std::string &name)
{
    const NdiApi &t = api();
    if (!t.rt_send_name_taken)
        return std::nullopt;
    return t.rt_send_name_taken(name.c_str());
}

std::optional<std::string> discoveryDirectory()
{
    const NdiApi &t = api();
    if (!t.rt_discovery_directory)
        return std::nullopt;
    return std::string(t.rt_discovery_directory());
}

std::optional<bool> sourceUnreachable(FindInstance finder, const char *name)
{
    const NdiApi &t = api();
    if (!t.rt_find_source_unreachable || !finder || !name)
        return std::nullopt;
    return t.rt_find_source_unreachable(finder, name);
}

std::optional<std::string> discoveryWarnings()
{
    const NdiApi &t = api();
    if (!t.rt_discovery_warnings)
        return std::nullopt;
    return std::string(t.rt_discovery_warnings());
}

std::optional<std::string> senderName(SendInstance instance)
{
    const NdiApi &t = api();
    const Source *source = t.send_get_source_name && instance ? t.send_get_source_name(instance) : nullptr;
    if (!source || !source->p_ndi_name)
        return std::nullopt;
    return std::string(source->p_ndi_name);
}

std::string machineName()
{
    const NdiApi &t = api();
    if (t.rt_machine_name)
        return t.rt_machine_name();
    char host[256] = {};
    std::string machine;
    if (gethostname(host, sizeof host - 1) == 0) {
        for (const char *p = host; *p; ++p)
            machine += char(std::toupper(static_cast<unsigned char>(*p)));
    }
    return machine;
}

std::string publishedName(SendInstance instance, const std::string &name, int timeoutMs)
{
    if (const auto told = senderName(instance))
        return *told;
    const NdiApi &t = api();
    // Where the sender publishes: in the process's groups.
    const std::string groups = networkScope().groups;
    const FindSettings settings{true, groups.empty() ? nullptr : groups.c_str(), nullptr};
    FindInstance finder = t.find_create_v2(&settings);
    if (!finder)
        return {};
    const std::string suffix = " (" + name + ")";
    std::string found;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        uint32_t count = 0;
        const Source *sources = t.find_get_current_sources(finder, &count);
        for (uint32_t i = 0; sources && i < count && found.empty(); ++i) {
            const std::string candidate = sources[i].p_ndi_name ? sources[i].p_ndi_name : "";
            if (candidate.size() > suffix.size()
                && candidate.compare(candidate.size() - suffix.size(), suffix.size(), suffix) == 0)
                found = candidate;
        }
    } while (found.empty() && std::chrono::steady_clock::now() < deadline
             && (t.find_wait_for_sources(finder, 100), true));
    t.find_destroy(finder);
    return found;
}

} // namespace ndi
