/* A stand-in for an NDI runtime library that the loader must refuse: built
 * once whose initialisation fails, once without NDIlib_send_create. Every
 * other operation is there and does nothing. */
#include "ndiruntime/ndi.h"

#include <stddef.h>

bool NDIlib_initialize(void)
{
#ifdef HLR_FAKE_INITIALISE_FAILS
    return false;
#else
    return true;
#endif
}
void NDIlib_destroy(void) {}
NDIlib_find_instance_t NDIlib_find_create_v2(const NDIlib_find_create_t *s) { (void)s; return NULL; }
void NDIlib_find_destroy(NDIlib_find_instance_t p) { (void)p; }
bool NDIlib_find_wait_for_sources(NDIlib_find_instance_t p, uint32_t t) { (void)p; (void)t; return false; }
const NDIlib_source_t *NDIlib_find_get_current_sources(NDIlib_find_instance_t p, uint32_t *n)
{
    (void)p;
    if (n)
        *n = 0;
    return NULL;
}
NDIlib_recv_instance_t NDIlib_recv_create_v3(const NDIlib_recv_create_v3_t *s) { (void)s; return NULL; }
void NDIlib_recv_destroy(NDIlib_recv_instance_t p) { (void)p; }
NDIlib_frame_type_e NDIlib_recv_capture_v3(NDIlib_recv_instance_t p, NDIlib_video_frame_v2_t *v,
                                           NDIlib_audio_frame_v3_t *a, NDIlib_metadata_frame_t *m, uint32_t t)
{
    (void)p; (void)v; (void)a; (void)m; (void)t;
    return NDIlib_frame_type_none;
}
void NDIlib_recv_free_video_v2(NDIlib_recv_instance_t p, const NDIlib_video_frame_v2_t *v) { (void)p; (void)v; }
void NDIlib_recv_free_audio_v3(NDIlib_recv_instance_t p, const NDIlib_audio_frame_v3_t *a) { (void)p; (void)a; }
void NDIlib_recv_free_metadata(NDIlib_recv_instance_t p, const NDIlib_metadata_frame_t *m) { (void)p; (void)m; }
int NDIlib_recv_get_no_connections(NDIlib_recv_instance_t p) { (void)p; return 0; }
bool NDIlib_recv_set_tally(NDIlib_recv_instance_t p, const NDIlib_tally_t *t) { (void)p; (void)t; return false; }
#ifndef HLR_FAKE_WITHOUT_SEND_CREATE
NDIlib_send_instance_t NDIlib_send_create(const NDIlib_send_create_t *s) { (void)s; return NULL; }
#endif
void NDIlib_send_destroy(NDIlib_send_instance_t p) { (void)p; }
void NDIlib_send_send_video_v2(NDIlib_send_instance_t p, const NDIlib_video_frame_v2_t *v) { (void)p; (void)v; }
void NDIlib_send_send_audio_v3(NDIlib_send_instance_t p, const NDIlib_audio_frame_v3_t *a) { (void)p; (void)a; }
void NDIlib_send_send_metadata(NDIlib_send_instance_t p, const NDIlib_metadata_frame_t *m) { (void)p; (void)m; }
bool NDIlib_send_get_tally(NDIlib_send_instance_t p, NDIlib_tally_t *t, uint32_t ms)
{
    (void)p; (void)t; (void)ms;
    return false;
}
