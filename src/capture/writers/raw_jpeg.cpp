#include "raw_jpeg.h"

#include <libyuv/convert.h>
#include <libyuv/planar_functions.h>

#include <string>

#include "raw_layout.h"
#include "tj_handle.h"

namespace cap {

struct RawJpegEncoder::Handle {
  TjHandle tj = MakeTjCompressor();
  // Kept across frames at tjBufSize() so turbojpeg never reallocates it.
  TjBuffer out;
  unsigned long out_capacity = 0;
};

int JpegSubsampling(PixelFormat pixel) {
  switch (pixel) {
    case PixelFormat::NV12:
    case PixelFormat::NV21:
    case PixelFormat::I420:
      return TJSAMP_420;
    case PixelFormat::GREY:
      return TJSAMP_GRAY;
    default:
      return TJSAMP_422;
  }
}

RawJpegEncoder::RawJpegEncoder(int quality) : h_(std::make_unique<Handle>()), quality_(quality) {}
RawJpegEncoder::~RawJpegEncoder() = default;

Result<void> RawJpegEncoder::Encode(PixelFormat pixel, Size size, const std::uint8_t* frame,
                                    std::size_t bytes, const std::uint8_t** jpeg,
                                    std::size_t* jpeg_size) {
  const int w = size.width, h = size.height;
  const std::string what = "raw frame of " + std::to_string(w) + "x" + std::to_string(h);
  if (!h_->tj) return Fail("JPEG encoder unavailable");
  const std::size_t packed = PackedFrameBytes(pixel, size);
  if (w <= 0 || h <= 0 || w > kMaxJpegSide || h > kMaxJpegSide || packed == 0 ||
      ((pixel == PixelFormat::YUYV || pixel == PixelFormat::UYVY) && w % 2 != 0))
    return Fail(what + ": unusable size or format");
  if (bytes < packed) return Fail(what + ": shorter than its size says");

  const int samp = JpegSubsampling(pixel);
  const unsigned long need = tjBufSize(w, h, samp);
  if (need == (unsigned long)-1 || need > 0x7FFFFFFFul) return Fail(what + ": too large to encode");
  if (h_->out_capacity < need) {
    h_->out.reset(tjAlloc(int(need)));
    h_->out_capacity = h_->out ? need : 0;
    if (!h_->out) return Fail("out of memory for a JPEG frame");
  }
  unsigned char* out = h_->out.get();
  unsigned long out_size = h_->out_capacity;
  const int flags = TJFLAG_NOREALLOC | TJFLAG_FASTDCT;

  int r;
  if (pixel == PixelFormat::RGB24 || pixel == PixelFormat::BGR24) {
    r = tjCompress2(h_->tj.get(), frame, w, w * 3, h, pixel == PixelFormat::RGB24 ? TJPF_RGB : TJPF_BGR,
                    &out, &out_size, samp, quality_, flags);
  } else {
    // The planes turbojpeg takes: the frame's own where it is planar
    // already, split by libyuv where it is not.
    const RawLayout l = LayoutOf(pixel, size, 0);
    const int cw = (w + 1) / 2;
    const int ch = samp == TJSAMP_420 ? (h + 1) / 2 : h;
    const unsigned char* planes[3] = {frame, nullptr, nullptr};
    int strides[3] = {w, cw, cw};
    if (pixel != PixelFormat::GREY && pixel != PixelFormat::I420) {
      y_.resize(std::size_t(w) * h);
      u_.resize(std::size_t(cw) * ch);
      v_.resize(std::size_t(cw) * ch);
      const std::uint8_t* chroma = frame + l.planes[0].row * l.planes[0].rows;
      switch (pixel) {
        case PixelFormat::YUYV:
          libyuv::YUY2ToI422(frame, 2 * w, y_.data(), w, u_.data(), cw, v_.data(), cw, w, h);
          break;
        case PixelFormat::UYVY:
          libyuv::UYVYToI422(frame, 2 * w, y_.data(), w, u_.data(), cw, v_.data(), cw, w, h);
          break;
        case PixelFormat::NV12:
          libyuv::NV12ToI420(frame, w, chroma, 2 * cw, y_.data(), w, u_.data(), cw, v_.data(), cw, w, h);
          break;
        default:  // NV21
          libyuv::NV21ToI420(frame, w, chroma, 2 * cw, y_.data(), w, u_.data(), cw, v_.data(), cw, w, h);
          break;
      }
      planes[0] = y_.data();
      planes[1] = u_.data();
      planes[2] = v_.data();
    } else if (pixel == PixelFormat::I420) {
      planes[1] = frame + l.planes[0].row * l.planes[0].rows;
      planes[2] = planes[1] + l.planes[1].row * l.planes[1].rows;
    }
    r = tjCompressFromYUVPlanes(h_->tj.get(), planes, w, strides, h, samp, &out, &out_size, quality_,
                                flags);
  }
  if (r != 0) return Fail(std::string("JPEG encoding failed: ") + tjGetErrorStr2(h_->tj.get()));
  *jpeg = out;
  *jpeg_size = out_size;
  return {};
}

}  // namespace cap
