#pragma once

#include "NdiRuntime.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <memory>

namespace ndi {

/// The display format of a captured frame: UYVY, BGRA or BGRX; BT.601 up to
/// 576 lines, BT.709 above; limited range; the frame's rate when it has one.
QVideoFrameFormat videoFormat(const ndi::VideoFrame &frame);

/// True when frames can be shown straight from the runtime's buffer (the video
/// buffer interface of this Qt build is the one NdiVideoBuffer was checked against).
bool zeroCopyVideo();

/// Hands a captured frame (pixel data, sizes above 0) to a QVideoFrame. Without
/// copying when zeroCopyVideo(): the frame then keeps the runtime buffer and a
/// share of the instance, and frees the buffer when its last copy goes, on
/// whatever thread. Otherwise the pixels are copied and the buffer freed at once.
QVideoFrame wrapVideoFrame(const std::shared_ptr<RecvHandle> &handle, const ndi::VideoFrame &frame);

/// The copying path on its own, whatever zeroCopyVideo() says; frees nothing.
QVideoFrame copyVideoFrame(const ndi::VideoFrame &frame);

/// Bytes a line of this frame needs at least; 0 for an unusable frame.
qsizetype minimumLineBytes(const ndi::VideoFrame &frame);

} // namespace ndi
