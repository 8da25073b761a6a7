#include "capture/drivers/pattern_painter.h"

#include <algorithm>
#include <cstring>

#include "capture/drivers/pattern.h"

namespace cap {
namespace {

constexpr std::uint8_t kWhiteY = 235;  // decodes to 255,255,255
constexpr std::uint8_t kBlackY = 16;   // decodes to 0,0,0
constexpr std::uint8_t kNeutral = 128;

struct Yuv {
  std::uint8_t y, u, v;
};

// BT.601 limited range, the inverse of what the decoder applies.
constexpr Yuv FromRgb(int r, int g, int b) {
  return {static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
          static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
          static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)};
}

constexpr Yuv kBars[] = {FromRgb(192, 192, 192), FromRgb(192, 192, 0), FromRgb(0, 192, 192),
                         FromRgb(0, 192, 0),     FromRgb(192, 0, 192), FromRgb(192, 0, 0),
                         FromRgb(0, 0, 192),     FromRgb(40, 40, 40)};
constexpr int kBarCount = sizeof(kBars) / sizeof(kBars[0]);
constexpr int kShiftPerTick = 4;

// Grey rectangles clipped to the frame, x rounded out to whole pixel pairs
// so chroma stays neutral inside them.
struct PlanarSurface {
  Size size;
  std::uint8_t *y, *u, *v;
  void Fill(int x, int top, int w, int h, std::uint8_t luma) const {
    int x0 = std::max(0, x) & ~1, x1 = std::min(size.width, (x + w + 1) & ~1);
    int y0 = std::max(0, top), y1 = std::min(size.height, top + h);
    if (x1 <= x0) return;
    const std::size_t cw = std::size_t(size.width) / 2;
    for (int row = y0; row < y1; ++row) {
      std::memset(y + std::size_t(row) * size.width + x0, luma, std::size_t(x1 - x0));
      std::memset(u + row * cw + x0 / 2, kNeutral, std::size_t(x1 - x0) / 2);
      std::memset(v + row * cw + x0 / 2, kNeutral, std::size_t(x1 - x0) / 2);
    }
  }
};

// Segments a..g of a seven-segment digit, bit 0 = a.
constexpr std::uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

template <class Surface>
void DrawDigit(const Surface& s, int x, int y, int dw, int dh, int t, int digit) {
  const std::uint8_t m = kSegments[digit];
  const int half = dh / 2;
  if (m & 0x01) s.Fill(x, y, dw, t, kWhiteY);                    // a
  if (m & 0x02) s.Fill(x + dw - t, y, t, half, kWhiteY);         // b
  if (m & 0x04) s.Fill(x + dw - t, y + half, t, dh - half, kWhiteY);  // c
  if (m & 0x08) s.Fill(x, y + dh - t, dw, t, kWhiteY);           // d
  if (m & 0x10) s.Fill(x, y + half, t, dh - half, kWhiteY);      // e
  if (m & 0x20) s.Fill(x, y, t, half, kWhiteY);                  // f
  if (m & 0x40) s.Fill(x, y + half - t / 2, dw, t, kWhiteY);     // g
}

template <class Surface>
void DrawOverlay(const Surface& s, std::uint32_t n) {
  const Size size = s.size;
  for (int i = 0; i < kCounterBits; ++i) {
    const bool one = (n >> (kCounterBits - 1 - i)) & 1u;
    s.Fill(i * kCounterBlock, 0, kCounterBlock, kCounterBlock, one ? kWhiteY : kBlackY);
  }

  char text[16];
  int len = 0;
  std::uint32_t rest = n;
  do {
    text[len++] = char('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  // Sized from the frame so the digits read at a glance at any resolution.
  const int dw = std::max(4, std::min(size.height / 8, size.width / 12) & ~1);
  const int dh = 2 * dw;
  const int t = std::max(2, (dw / 6) & ~1);
  const int gap = std::max(2, (dw / 3) & ~1);
  const int pad = gap;
  const int box_w = len * dw + (len - 1) * gap + 2 * pad;
  const int box_h = dh + 2 * pad;
  const int box_x = ((size.width - box_w) / 2) & ~1;
  const int box_y = std::max(kCounterBlock, size.height - box_h - size.height / 16);
  s.Fill(box_x, box_y, box_w, box_h, kBlackY);
  for (int k = 0; k < len; ++k)
    DrawDigit(s, box_x + pad + k * (dw + gap), box_y + pad, dw, dh, t, text[len - 1 - k] - '0');
}

}  // namespace

PatternPainter::PatternPainter(Size size) : size_(size) {
  const int w = size.width;
  y_row_.resize(std::size_t(w) * 2);
  u_row_.resize(std::size_t(w));
  v_row_.resize(std::size_t(w));
  for (int x = 0; x < 2 * w; x += 2) {
    const Yuv c = kBars[(x % w) * kBarCount / w];
    y_row_[x] = y_row_[x + 1] = c.y;
    u_row_[x / 2] = c.u;
    v_row_[x / 2] = c.v;
  }
}

std::size_t PatternPainter::BarOffset(std::uint64_t tick) const {
  return std::size_t((tick * kShiftPerTick) % std::uint64_t(size_.width)) & ~std::size_t(1);
}

void PatternPainter::PaintPlanes(std::uint64_t tick, std::uint32_t n, std::uint8_t* y,
                                 std::uint8_t* u, std::uint8_t* v) const {
  const std::size_t w = std::size_t(size_.width), cw = w / 2, off = BarOffset(tick);
  for (int r = 0; r < size_.height; ++r) {
    std::memcpy(y + r * w, y_row_.data() + off, w);
    std::memcpy(u + r * cw, u_row_.data() + off / 2, cw);
    std::memcpy(v + r * cw, v_row_.data() + off / 2, cw);
  }
  DrawOverlay(PlanarSurface{size_, y, u, v}, n);
}

}  // namespace cap
