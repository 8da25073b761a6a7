// The next picture to show: a camera frame that decodes.
#pragma once

#include <chrono>

#include "capture/core/camera.h"
#include "capture/drivers/decode.h"
#include "capture/core/frame.h"

namespace cap {

// Waits for the next good frame and decodes it for an area of `view` into
// `picture`; frames that do not decode are counted by `dec` and skipped, all
// within `timeout` in total. `raw` keeps the frame as delivered, for saving
// and recording. On anything but Ok, `picture` keeps the last good picture.
NextStatus NextPicture(Camera& cam, FrameDecoder& dec, RawFrame& raw, Size view,
                       LivePicture& picture, std::chrono::milliseconds timeout);

}  // namespace cap
