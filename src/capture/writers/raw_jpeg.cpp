#include "raw_jpeg.h"

#include <libyuv/convert.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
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
    // already, split by libyuv where it is not. turbojpeg reads 4:2:0 luma
    // two rows at a time, one past the end of an odd height, so such frames
    // also go through our planes, the last luma row doubled.
    const RawLayout l = LayoutOf(pixel, size, 0);
    const int cw = (w + 1) / 2;
    const int ch = samp == TJSAMP_420 ? (h + 1) / 2 : h;
    const bool odd_420 = samp == TJSAMP_420 && h % 2 != 0;
    const unsigned char* planes[3] = {frame, nullptr, nullptr};
    int strides[3] = {w, cw, cw};
    const std::uint8_t* second = frame + l.planes[0].row * l.planes[0].rows;
    if (pixel == PixelFormat::I420 && !odd_420) {
      planes[1] = second;
      planes[2] = second + l.planes[1].row * l.planes[1].rows;
    } else if (pixel != PixelFormat::GREY) {
      y_.resize(std::size_t(w) * (odd_420 ? h + 1 : h));
      u_.resize(std::size_t(cw) * ch);
      v_.resize(std::size_t(cw) * ch);
      std::uint8_t *y = y_.data(), *u = u_.data(), *v = v_.data();
      switch (pixel) {
        case PixelFormat::YUYV: libyuv::YUY2ToI422(frame, 2 * w, y, w, u, cw, v, cw, w, h); break;
        case PixelFormat::UYVY: libyuv::UYVYToI422(frame, 2 * w, y, w, u, cw, v, cw, w, h); break;
        case PixelFormat::NV12: libyuv::NV12ToI420(frame, w, second, 2 * cw, y, w, u, cw, v, cw, w, h); break;
        case PixelFormat::NV21: libyuv::NV21ToI420(frame, w, second, 2 * cw, y, w, u, cw, v, cw, w, h); break;
        default:  // I420 of odd height
          libyuv::I420Copy(frame, w, second, cw, second + std::size_t(cw) * ch, cw, y, w, u, cw, v, cw, w, h);
          break;
      }
      if (odd_420) std::copy_n(y + std::size_t(w) * (h - 1), w, y + std::size_t(w) * h);
      planes[0] = y;
      planes[1] = u;
      planes[2] = v;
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
