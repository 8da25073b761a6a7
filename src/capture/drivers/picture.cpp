#include "capture/drivers/picture.h"

#include <algorithm>

namespace cap {

NextStatus NextPicture(Camera& cam, FrameDecoder& dec, RawFrame& raw, Size view,
                       LivePicture& picture, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const NextStatus st = cam.Next(raw, std::max(left, std::chrono::milliseconds(0)));
    if (st != NextStatus::Ok) return st;
    if (dec.DecodeLive(raw, view, picture)) return NextStatus::Ok;
    if (Clock::now() >= deadline) return NextStatus::Timeout;
  }
}

}  // namespace cap
