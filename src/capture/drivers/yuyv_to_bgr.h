// Packed YUYV 4:2:2 (stride 2 * width, width even) to BGR24 (stride
// 3 * width), BT.601 limited range: Y 16..235 maps to 0..255, clamped.
// Within 1 of the textbook formula everywhere, which libyuv's 6-bit
// coefficients are not (up to 3 off); the saved bitmap is made with this.
#pragma once

#include <cstdint>

#include "capture/core/frame.h"

namespace cap {

void YuyvToBgr(const std::uint8_t* yuyv, Size size, std::uint8_t* bgr);

}  // namespace cap
