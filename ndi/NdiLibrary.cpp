/*
 * Opens a shared library, resolves the NDI functions into a table and initialises it, reporting
 * loaded, refused with a reason, or simply not there. The steps run in that order, and a failure
 * after opening closes the library and clears the table, so no pointer into unloaded code gets
 * out. On success the handle is not closed, which keeps the table's pointers valid.
 */
#include "NdiLibrary.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace ndi {

namespace {

// The loader's last message, or a generic text when it has none.
std::string loaderError()
{
    // Reading the message also clears it, so one failure must be read only once.
    const char *text = dlerror();
    return text ? std::string(text) : std::string("unknown loader error");
}

// Asks the loader which file it really opened, so a bare name such as "libndi.so.6" can be
// reported with its full path.
std::string loadedPath(void *handle, const std::string &fallback)
{
    link_map *map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
        return map->l_name;
    return fallback;
}

struct Lookup
{
    void *handle;
    std::string missing;

    // Deduces the slot's type, so one call form serves every signature. Only the first missing
    // name is kept, and later lookups still run.
    template<typename F>
    void operator()(F &slot, const char *name)
    {
        // Assigning through a void pointer is how POSIX hands out functions.
        void *symbol = dlsym(handle, name);
        if (!symbol && missing.empty())
            missing = name;
        slot = reinterpret_cast<F>(symbol);
    }
};

} // namespace

NdiLibrary::Result NdiLibrary::load(const std::string &file)
{
    Result result;
    result.path = file;
    // dlopen treats a name with a slash as a path and searches for the others, so absence has to
    // be detected differently for each.
    const bool isPath = file.find('/') != std::string::npos;
    if (isPath) {
        struct stat info = {};
        if (stat(file.c_str(), &info) != 0 && errno == ENOENT)
            return result;
    }
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // the library's symbols from serving libraries loaded later.
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const std::string why = loaderError();
        // A bare name the loader path does not hold is no library at all.
        if (!isPath && why.find("No such file or directory") != std::string::npos)
            return result;
        result.outcome = Outcome::Refused;
        result.reason = "not a loadable library (" + why + ")";
        return result;
    }
    result.path = loadedPath(handle, file);

    NdiApi &t = result.table;
    Lookup find{handle, {}};
    find(t.initialize, "NDIlib_initialize");
    find(t.destroy, "NDIlib_destroy");
    find(t.find_create_v2, "NDIlib_find_create_v2");
    find(t.find_destroy, "NDIlib_find_destroy");
    find(t.find_wait_for_sources, "NDIlib_find_wait_for_sources");
    find(t.find_get_current_sources, "NDIlib_find_get_current_sources");
    find(t.recv_create_v3, "NDIlib_recv_create_v3");
    find(t.recv_destroy, "NDIlib_recv_destroy");
    find(t.recv_capture_v3, "NDIlib_recv_capture_v3");
    find(t.recv_free_video_v2, "NDIlib_recv_free_video_v2");
    find(t.recv_free_audio_v3, "NDIlib_recv_free_audio_v3");
    find(t.recv_free_metadata, "NDIlib_recv_free_metadata");
    find(t.recv_get_no_connections, "NDIlib_recv_get_no_connections");
    find(t.recv_set_tally, "NDIlib_recv_set_tally");
    find(t.send_create, "NDIlib_send_create");
    find(t.send_destroy, "NDIlib_send_destroy");
    find(t.send_send_video_v2, "NDIlib_send_send_video_v2");
    find(t.send_send_audio_v3, "NDIlib_send_send_audio_v3");
    find(t.send_send_metadata, "NDIlib_send_send_metadata");
    find(t.send_get_tally, "NDIlib_send_get_tally");
    if (!find.missing.empty()) {
        // The pointers already found lead into this library, so the table is emptied along with
        // the close.
        dlclose(handle);
        result.table = NdiApi{};
        result.outcome = Outcome::Refused;
        result.reason = "lacks the operation " + find.missing;
        return result;
    }
    // Optional: a version text and the counters, when the library has them.
    Lookup optional{handle, {}};
    // This second lookup's missing name is not checked; an absent function just leaves its entry
    // null.
    optional(t.version, "NDIlib_version");
    optional(t.recv_get_performance, "NDIlib_recv_get_performance");
    optional(t.recv_get_queue, "NDIlib_recv_get_queue");
    optional(t.send_get_no_connections, "NDIlib_send_get_no_connections");
    optional(t.send_get_source_name, "NDIlib_send_get_source_name");
    optional(t.send_send_video_async_v2, "NDIlib_send_send_video_async_v2");
    // The own runtime's extras are never taken from a loaded library: callers
    // treat a loaded runtime as offering the standard operations only.

    if (!t.initialize()) {
        dlclose(handle);
        result.table = NdiApi{};
        result.outcome = Outcome::Refused;
        result.reason = "its initialisation failed (NDIlib_initialize returned false)";
        return result;
    }
    if (t.version) {
        // The text may be null, and a string must not be built from that; the version then stays
        // empty.
        if (const char *text = t.version())
            result.version = text;
    }
    result.outcome = Outcome::Loaded;
    return result;
}

} // namespace ndi
