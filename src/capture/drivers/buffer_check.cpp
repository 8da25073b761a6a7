#include "capture/drivers/buffer_check.h"

#include "capture/core/jpeg_header.h"
#include "capture/core/raw_layout.h"

namespace cap {
namespace {

BufferCheck CheckJpeg(Size size, const std::uint8_t* data, std::size_t n, tjhandle tj) {
  if (n < 4) return {BufferVerdict::Corrupt, 0, {}};
  // Some UVC cameras pad the buffer with zeros after the image.
  while (n > 4 && data[n - 1] == 0) --n;
  if (data[n - 2] != 0xFF || data[n - 1] != 0xD9) return {BufferVerdict::Corrupt, 0, {}};
  const JpegHeader h = ReadJpegHeader(tj, data, n, size);
  if (h.verdict == JpegHeader::NotJpeg || !FrameSizeInRange(h.size)) return {BufferVerdict::Corrupt, 0, {}};
  return {BufferVerdict::Good, n, h.size};
}

}  // namespace

bool ChecksHeader(PixelFormat pixel) { return !InfoFor(pixel).raw(); }

BufferCheck CheckBuffer(PixelFormat pixel, Size size, std::size_t bytes_per_line,
                        const std::uint8_t* data, std::size_t bytesused, bool flagged_error,
                        tjhandle tj) {
  if (flagged_error) return {BufferVerdict::Error, 0, {}};
  if (bytesused == 0 || data == nullptr) return {BufferVerdict::Short, 0, {}};
  if (size.width <= 0 || size.height <= 0) return {BufferVerdict::Short, 0, {}};
  if (ChecksHeader(pixel)) return CheckJpeg(size, data, bytesused, tj);
  const std::size_t needed = PaddedFrameBytes(pixel, size, bytes_per_line);
  if (needed == 0 || bytesused < needed) return {BufferVerdict::Short, 0, {}};
  return {BufferVerdict::Good, needed, size};
}

void CopyPicture(PixelFormat pixel, Size size, std::size_t bytes_per_line, const std::uint8_t* src,
                 std::size_t length, std::vector<std::uint8_t>& out) {
  if (!InfoFor(pixel).raw()) {
    out.assign(src, src + length);
    return;
  }
  PackFrame(pixel, size, bytes_per_line, src, out);
}

void Count(BufferVerdict verdict, CameraCounters& counters) {
  switch (verdict) {
    case BufferVerdict::Good: ++counters.delivered; break;
    case BufferVerdict::Error: ++counters.skipped_error; break;
    case BufferVerdict::Short: ++counters.skipped_short; break;
    case BufferVerdict::Corrupt: ++counters.skipped_corrupt; break;
  }
}

}  // namespace cap
