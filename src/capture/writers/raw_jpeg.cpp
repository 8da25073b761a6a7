#include "capture/writers/raw_jpeg.h"

#include <libyuv/convert.h>
#include <libyuv/planar_functions.h>
#include <libyuv/video_common.h>

#include <algorithm>
#include <string>
#include <utility>

#include "capture/core/raw_layout.h"
#include "capture/core/tj_handle.h"

namespace cap {

struct RawJpegEncoder::Handle {
  TjHandle tj = MakeTjCompressor();
  // Kept across frames at tjBufSize() so turbojpeg never reallocates it.
  TjBuffer out;
  unsigned long out_capacity = 0;
};

namespace {

int TjSampling(JpegSampling s) {
  switch (s) {
    case JpegSampling::S420: return TJSAMP_420;
    case JpegSampling::Grey: return TJSAMP_GRAY;
    default: return TJSAMP_422;
  }
}

std::string FrameText(Size size) {
  return "raw frame of " + std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Splits a colour frame into Y, U and V planes of its own subsampling.
void SplitPlanes(const PixelFormatInfo& info, Size size, const std::uint8_t* frame, std::uint8_t* y,
                 std::uint8_t* u, std::uint8_t* v) {
  const int w = size.width, h = size.height;
  const int cw = info.ChromaWidth(w), ch = info.ChromaHeight(h);
  const RawLayout l = LayoutOf(info.pixel, size, 0);
  const std::uint8_t* second = frame + l.planes[0].row * l.planes[0].rows;
  if (info.v_first) std::swap(u, v);
  switch (info.layout) {
    case Layout::Packed:  // 4:2:2 pairs, the only packed colour kind with chroma
      if (info.ChromaLeads())
        libyuv::UYVYToI422(frame, int(l.planes[0].row), y, w, u, cw, v, cw, w, h);
      else
        libyuv::YUY2ToI422(frame, int(l.planes[0].row), y, w, u, cw, v, cw, w, h);
      break;
    case Layout::SemiPlanar:
      libyuv::CopyPlane(frame, w, y, w, w, h);
      libyuv::SplitUVPlane(second, int(l.planes[1].row), u, cw, v, cw, cw, ch);
      break;
    case Layout::Planar:
      libyuv::CopyPlane(frame, w, y, w, w, h);
      libyuv::CopyPlane(second, cw, u, cw, cw, ch);
      libyuv::CopyPlane(second + l.planes[1].row * l.planes[1].rows, cw, v, cw, cw, ch);
      break;
    case Layout::Jpeg:
      break;
  }
}

}  // namespace

RawJpegEncoder::RawJpegEncoder(int quality) : h_(std::make_unique<Handle>()), quality_(quality) {}
RawJpegEncoder::~RawJpegEncoder() = default;

// A raw frame of a size a JPEG can have, and all of it there.
Result<void> RawJpegEncoder::CheckInput(const PixelFormatInfo& info, Size size, std::size_t bytes) const {
  if (!h_->tj) return Fail("JPEG encoder unavailable");
  const std::size_t packed = PackedFrameBytes(info.pixel, size);
  if (size.height <= 0 || size.width > kMaxJpegSide || size.height > kMaxJpegSide || packed == 0 ||
      !info.FitsWidth(size.width))
    return Fail(FrameText(size) + ": unusable size or format");
  if (bytes < packed) return Fail(FrameText(size) + ": shorter than its size says");
  return {};
}

// Room for the largest JPEG the frame can become, kept for the frames after.
Result<void> RawJpegEncoder::ReserveOutput(Size size, int samp) {
  const unsigned long need = tjBufSize(size.width, size.height, samp);
  if (need == (unsigned long)-1 || need > 0x7FFFFFFFul) return Fail(FrameText(size) + ": too large to encode");
  if (h_->out_capacity < need) {
    h_->out.reset(tjAlloc(int(need)));
    h_->out_capacity = h_->out ? need : 0;
    if (!h_->out) return Fail("out of memory for a JPEG frame");
  }
  return {};
}

// The planes turbojpeg takes: the frame's own where it is planar already,
// split where it is not. turbojpeg reads 4:2:0 luma two rows at a time, one
// past the end of an odd height, so such frames also go through our
// planes, the last luma row doubled.
RawJpegEncoder::YuvPlanes RawJpegEncoder::PlanesOf(const PixelFormatInfo& info, Size size,
                                                   const std::uint8_t* frame) {
  const int w = size.width, h = size.height;
  const int cw = info.ChromaWidth(w), ch = info.ChromaHeight(h);
  const bool odd_rows = info.chroma_shift_h > 0 && h % 2 != 0;
  if (!info.colour()) return {{frame, nullptr, nullptr}, {w, 0, 0}};
  if (info.layout == Layout::Planar && !odd_rows) {
    const RawLayout l = LayoutOf(info.pixel, size, 0);
    const std::uint8_t* u = frame + l.planes[0].row * l.planes[0].rows;
    const std::uint8_t* v = u + l.planes[1].row * l.planes[1].rows;
    if (info.v_first) std::swap(u, v);
    return {{frame, u, v}, {w, cw, cw}};
  }
  y_.resize(std::size_t(w) * (odd_rows ? h + 1 : h));
  u_.resize(std::size_t(cw) * ch);
  v_.resize(std::size_t(cw) * ch);
  SplitPlanes(info, size, frame, y_.data(), u_.data(), v_.data());
  if (odd_rows) std::copy_n(y_.data() + std::size_t(w) * (h - 1), w, y_.data() + std::size_t(w) * h);
  return {{y_.data(), u_.data(), v_.data()}, {w, cw, cw}};
}

Result<void> RawJpegEncoder::Encode(PixelFormat pixel, Size size, const std::uint8_t* frame,
                                    std::size_t bytes, const std::uint8_t** jpeg,
                                    std::size_t* jpeg_size) {
  const PixelFormatInfo& info = InfoFor(pixel);
  if (auto r = CheckInput(info, size, bytes); !r) return r;
  const int samp = TjSampling(info.recorded);
  if (auto r = ReserveOutput(size, samp); !r) return r;

  unsigned char* out = h_->out.get();
  unsigned long out_size = h_->out_capacity;
  const int flags = TJFLAG_NOREALLOC | TJFLAG_FASTDCT;
  int r;
  if (info.samples == Samples::Rgb) {
    // turbojpeg converts RGB itself.
    const int order = info.RedFirst() ? TJPF_RGB : TJPF_BGR;
    const int pitch = int(LayoutOf(pixel, size, 0).planes[0].row);
    r = tjCompress2(h_->tj.get(), frame, size.width, pitch, size.height, order, &out, &out_size,
                    samp, quality_, flags);
  } else {
    YuvPlanes p = PlanesOf(info, size, frame);
    r = tjCompressFromYUVPlanes(h_->tj.get(), p.plane, size.width, p.stride, size.height, samp, &out,
                                &out_size, quality_, flags);
  }
  if (r != 0) return Fail(std::string("JPEG encoding failed: ") + tjGetErrorStr2(h_->tj.get()));
  *jpeg = out;
  *jpeg_size = out_size;
  return {};
}

}  // namespace cap
