#include "TestEnvironment.h"

#include "ndiruntime/ndi.h"

#include <cstdint>

#include <cstddef>

// The declarations against the vendor's published C interface for x86-64
// Linux: a library loaded at run time reads frames and settings at these places
// and takes these values. Sizes and offsets are also checked at compile time
// (ndi/NdiApi.cpp); the values of the enumerations only here.
class TestNdiLayout : public QObject
{
    Q_OBJECT

private slots:
    void layout_data()
    {
        QTest::addColumn<qint64>("actual");
        QTest::addColumn<qint64>("expected");
#define ROW(what, value) QTest::newRow(#what) << qint64(what) << qint64(value)
        ROW(sizeof(NDIlib_source_t), 16);
        ROW(offsetof(NDIlib_source_t, p_url_address), 8);
        ROW(sizeof(NDIlib_video_frame_v2_t), 72);
        ROW(offsetof(NDIlib_video_frame_v2_t, FourCC), 8);
        ROW(offsetof(NDIlib_video_frame_v2_t, frame_rate_N), 12);
        ROW(offsetof(NDIlib_video_frame_v2_t, frame_rate_D), 16);
        ROW(offsetof(NDIlib_video_frame_v2_t, picture_aspect_ratio), 20);
        ROW(offsetof(NDIlib_video_frame_v2_t, frame_format_type), 24);
        ROW(offsetof(NDIlib_video_frame_v2_t, timecode), 32);
        ROW(offsetof(NDIlib_video_frame_v2_t, p_data), 40);
        ROW(offsetof(NDIlib_video_frame_v2_t, line_stride_in_bytes), 48);
        ROW(offsetof(NDIlib_video_frame_v2_t, p_metadata), 56);
        ROW(offsetof(NDIlib_video_frame_v2_t, timestamp), 64);
        ROW(sizeof(NDIlib_audio_frame_v3_t), 64);
        ROW(offsetof(NDIlib_audio_frame_v3_t, no_samples), 8);
        ROW(offsetof(NDIlib_audio_frame_v3_t, timecode), 16);
        ROW(offsetof(NDIlib_audio_frame_v3_t, FourCC), 24);
        ROW(offsetof(NDIlib_audio_frame_v3_t, p_data), 32);
        ROW(offsetof(NDIlib_audio_frame_v3_t, channel_stride_in_bytes), 40);
        ROW(offsetof(NDIlib_audio_frame_v3_t, p_metadata), 48);
        ROW(offsetof(NDIlib_audio_frame_v3_t, timestamp), 56);
        ROW(sizeof(NDIlib_metadata_frame_t), 24);
        ROW(offsetof(NDIlib_metadata_frame_t, timecode), 8);
        ROW(offsetof(NDIlib_metadata_frame_t, p_data), 16);
        ROW(sizeof(NDIlib_find_create_t), 24);
        ROW(offsetof(NDIlib_find_create_t, p_groups), 8);
        ROW(offsetof(NDIlib_find_create_t, p_extra_ips), 16);
        ROW(sizeof(NDIlib_recv_create_v3_t), 40);
        ROW(offsetof(NDIlib_recv_create_v3_t, color_format), 16);
        ROW(offsetof(NDIlib_recv_create_v3_t, bandwidth), 20);
        ROW(offsetof(NDIlib_recv_create_v3_t, allow_video_fields), 24);
        ROW(offsetof(NDIlib_recv_create_v3_t, p_ndi_recv_name), 32);
        ROW(sizeof(NDIlib_send_create_t), 24);
        ROW(offsetof(NDIlib_send_create_t, p_groups), 8);
        ROW(offsetof(NDIlib_send_create_t, clock_video), 16);
        ROW(offsetof(NDIlib_send_create_t, clock_audio), 17);
        ROW(sizeof(NDIlib_tally_t), 2);
        ROW(offsetof(NDIlib_tally_t, on_preview), 1);
        ROW(sizeof(NDIlib_frame_type_e), 4);
        ROW(sizeof(NDIlib_recv_bandwidth_e), 4);
        ROW(sizeof(NDIlib_recv_color_format_e), 4);

        ROW(NDIlib_FourCC_video_type_UYVY, 0x59565955);
        ROW(NDIlib_FourCC_video_type_BGRA, 0x41524742);
        ROW(NDIlib_FourCC_video_type_BGRX, 0x58524742);
        ROW(NDIlib_FourCC_audio_type_FLTP, 0x70544c46);
        ROW(NDIlib_frame_type_none, 0);
        ROW(NDIlib_frame_type_video, 1);
        ROW(NDIlib_frame_type_audio, 2);
        ROW(NDIlib_frame_type_metadata, 3);
        ROW(NDIlib_frame_type_error, 4);
        ROW(NDIlib_frame_type_status_change, 100);
        ROW(NDIlib_frame_format_type_interleaved, 0);
        ROW(NDIlib_frame_format_type_progressive, 1);
        ROW(NDIlib_frame_format_type_field_0, 2);
        ROW(NDIlib_frame_format_type_field_1, 3);
        ROW(NDIlib_recv_bandwidth_metadata_only, -10);
        ROW(NDIlib_recv_bandwidth_audio_only, 10);
        ROW(NDIlib_recv_bandwidth_lowest, 0);
        ROW(NDIlib_recv_bandwidth_highest, 100);
        ROW(NDIlib_recv_color_format_BGRX_BGRA, 0);
        ROW(NDIlib_recv_color_format_UYVY_BGRA, 1);
        ROW(NDIlib_recv_color_format_RGBX_RGBA, 2);
        ROW(NDIlib_recv_color_format_UYVY_RGBA, 3);
        ROW(NDIlib_recv_color_format_fastest, 100);
        ROW(NDIlib_recv_color_format_best, 101);
        ROW(NDIlib_send_timecode_synthesize, INT64_MAX);
#undef ROW
    }

    void layout()
    {
        QFETCH(qint64, actual);
        QFETCH(qint64, expected);
        QCOMPARE(actual, expected);
    }
};

HLR_TEST_MAIN(TestNdiLayout)
#include "tst_ndilayout.moc"
