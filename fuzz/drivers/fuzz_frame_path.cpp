// Camera bytes through everything that looks at them before they are shown:
// the driver's buffer checks, then the decoder (full size and live), then
// the counter reader.
//
// Input: byte 0 = flags (bit 0 MJPEG, bit 1 device error flag, bit 2 padded
// rows, bit 3 a JPEG the driver passed is marked checked, bits 4-7 the raw
// format: the raw rows of the pixel-format table in its order), bytes 1-2 and 3-4 =
// width and height (little-endian, 1..1024), the rest = the buffer as the
// device filled it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "capture/drivers/buffer_check.h"
#include "capture/drivers/decode.h"
#include "capture/drivers/pattern.h"
#include "capture/core/jpeg_header.h"
#include "capture/core/pixel_format.h"
#include "capture/core/raw_layout.h"
#include "capture/core/tj_handle.h"

namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  static cap::FrameDecoder decoder;  // reused like a capture window's
  static cap::TjHandle tj = cap::MakeTjDecompressor();
  const std::uint8_t flags = data[0];
  cap::Size s{1 + (data[1] | data[2] << 8) % 1024, 1 + (data[3] | data[4] << 8) % 1024};
  static const std::vector<cap::PixelFormat> kRaw = [] {
    std::vector<cap::PixelFormat> raw;
    for (const cap::PixelFormatInfo& f : cap::PixelFormats())
      if (f.raw()) raw.push_back(f.pixel);
    return raw;
  }();
  const cap::PixelFormat pixel = (flags & 1) ? cap::PixelFormat::MJPEG : kRaw[(flags >> 4) % kRaw.size()];
  const std::uint8_t* buf = data + 5;
  const std::size_t len = size - 5;
  const std::size_t pitch = cap::LayoutOf(pixel, s, 0).planes[0].row + ((flags & 4) ? 32 : 0);

  const cap::BufferCheck c = cap::CheckBuffer(pixel, s, pitch, buf, len, flags & 2, tj.get());
  Require(c.verdict != cap::BufferVerdict::Good || c.length <= len, "kept more than was used");
  if (flags & 2) Require(c.verdict == cap::BufferVerdict::Error, "flagged buffer let through");

  cap::RawFrame f;
  f.pixel = pixel;
  // As a driver hands it on: at the size the check found (a JPEG's own).
  f.size = c.verdict == cap::BufferVerdict::Good ? c.size : s;
  if (c.verdict == cap::BufferVerdict::Good) {
    cap::CopyPicture(pixel, s, pitch, buf, c.length, f.data);
    Require(pixel == cap::PixelFormat::MJPEG || f.data.size() == cap::PackedFrameBytes(pixel, s),
            "raw frame not packed to its size");
  } else {
    f.data.assign(buf, buf + len);
  }
  // As a driver hands it on: a JPEG it has checked is not parsed again.
  f.checked = pixel == cap::PixelFormat::MJPEG && c.verdict == cap::BufferVerdict::Good && (flags & 8);
  cap::Image img;
  const std::uint64_t corrupt = decoder.Corrupt();
  const bool ok = decoder.Decode(f, img).ok();
  Require(decoder.Corrupt() == corrupt + (ok ? 0 : 1), "failure not counted");
  // The size the picture must have: a JPEG's is what its header says.
  const cap::Size want = pixel == cap::PixelFormat::MJPEG
                             ? cap::ReadJpegHeader(tj.get(), f.data.data(), f.data.size(), s).size
                             : s;
  if (ok) {
    Require(img.size == want && img.bgr.size() == std::size_t(want.width) * want.height * 3,
            "picture of the wrong size");
    (void)cap::ReadFrameCounter(img);
  } else {
    Require(img.empty(), "failed decode touched the picture");
  }
  // The live picture, at the capture window's size.
  cap::LivePicture live;
  if (decoder.DecodeLive(f, {353, 289}, live))
    Require(!live.empty() && live.pixels.size() == live.stride() * std::size_t(live.size.height) &&
                live.size.width <= want.width && live.size.height <= want.height,
            "live picture of the wrong size");
  // A raw buffer the driver accepts always decodes once packed (widths the
  // format cannot have never get that far: negotiation refuses them).
  if (pixel != cap::PixelFormat::MJPEG && c.verdict == cap::BufferVerdict::Good &&
      cap::InfoFor(pixel).FitsWidth(s.width))
    Require(ok, "accepted raw frame did not decode");
  return 0;
}
