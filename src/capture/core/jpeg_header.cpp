#include "capture/core/jpeg_header.h"

namespace cap {

JpegHeader ReadJpegHeader(tjhandle tj, const std::uint8_t* data, std::size_t bytes, Size expected) {
  JpegHeader h;
  // turbojpeg takes an unsigned long length; nothing a camera sends is near
  // that limit, so past it the frame is not taken for a picture.
  if (!tj || !data || bytes < 4 || data[0] != 0xFF || data[1] != 0xD8 || bytes > 0x7FFFFFF0u)
    return h;
  int subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj, data, static_cast<unsigned long>(bytes), &h.size.width, &h.size.height,
                          &subsamp, &colorspace) != 0)
    return h;
  h.verdict = h.size == expected ? JpegHeader::Good : JpegHeader::OtherSize;
  return h;
}

}  // namespace cap
