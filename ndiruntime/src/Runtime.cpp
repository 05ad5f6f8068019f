// Placeholder until the runtime lands: every creation fails, so owners stay idle.
#include "ndiruntime/ndi.h"

extern "C" {
bool NDIlib_initialize(void) { return true; }
void NDIlib_destroy(void) {}
NDIlib_find_instance_t NDIlib_find_create_v2(const NDIlib_find_create_t *) { return nullptr; }
void NDIlib_find_destroy(NDIlib_find_instance_t) {}
bool NDIlib_find_wait_for_sources(NDIlib_find_instance_t, uint32_t) { return false; }
const NDIlib_source_t *NDIlib_find_get_current_sources(NDIlib_find_instance_t, uint32_t *n)
{
    if (n)
        *n = 0;
    return nullptr;
}
NDIlib_recv_instance_t NDIlib_recv_create_v3(const NDIlib_recv_create_v3_t *) { return nullptr; }
void NDIlib_recv_destroy(NDIlib_recv_instance_t) {}
NDIlib_frame_type_e NDIlib_recv_capture_v3(NDIlib_recv_instance_t, NDIlib_video_frame_v2_t *,
                                           NDIlib_audio_frame_v3_t *, NDIlib_metadata_frame_t *,
                                           uint32_t)
{
    return NDIlib_frame_type_none;
}
void NDIlib_recv_free_video_v2(NDIlib_recv_instance_t, const NDIlib_video_frame_v2_t *) {}
void NDIlib_recv_free_audio_v3(NDIlib_recv_instance_t, const NDIlib_audio_frame_v3_t *) {}
void NDIlib_recv_free_metadata(NDIlib_recv_instance_t, const NDIlib_metadata_frame_t *) {}
int NDIlib_recv_get_no_connections(NDIlib_recv_instance_t) { return 0; }
NDIlib_send_instance_t NDIlib_send_create(const NDIlib_send_create_t *) { return nullptr; }
void NDIlib_send_destroy(NDIlib_send_instance_t) {}
void NDIlib_send_send_video_v2(NDIlib_send_instance_t, const NDIlib_video_frame_v2_t *) {}
void NDIlib_send_send_audio_v3(NDIlib_send_instance_t, const NDIlib_audio_frame_v3_t *) {}
int64_t NDIrt_live_frame_count(void) { return 0; }
}
