#include "capture/drivers/decode.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>
#include <libyuv/video_common.h>

#include <cstring>
#include <string>
#include <utility>

#include "capture/core/jpeg_header.h"
#include "capture/core/pixel_format.h"
#include "capture/core/raw_layout.h"

namespace cap {
namespace {

std::string SizeText(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

Size Scaled(Size s, int denominator) {
  return {(s.width + denominator - 1) / denominator, (s.height + denominator - 1) / denominator};
}

}  // namespace

int JpegScaleDenominator(Size frame, Size view) {
  if (view.width <= 0 || view.height <= 0 || frame.width <= 0 || frame.height <= 0) return 1;
  // The picture is shown whole, so only the area of the view it fills
  // needs pixels: a wide frame in a squarer view fills its width only.
  Size shown = view;
  if (std::int64_t(frame.width) * view.height > std::int64_t(view.width) * frame.height)
    shown.height = int(std::int64_t(view.width) * frame.height / frame.width);
  else
    shown.width = int(std::int64_t(view.height) * frame.width / frame.height);
  for (int d : {8, 4, 2}) {
    const Size s = Scaled(frame, d);
    if (s.width >= shown.width && s.height >= shown.height) return d;
  }
  return 1;
}

void ScalePicture(const LivePicture& in, Size to, std::uint8_t* out, int stride) {
  libyuv::ARGBScale(in.pixels.data(), int(in.stride()), in.size.width, in.size.height, out, stride,
                    to.width, to.height, libyuv::kFilterBox);
}

FrameDecoder::FrameDecoder() : tj_(MakeTjDecompressor()) {}

// What every frame must be before any pixel is touched, and the size of its
// picture; a JPEG's header is read here only when no driver has read it
// already, and the size it says is believed.
Result<Size> FrameDecoder::Check(const RawFrame& in) {
  if (!FrameSizeInRange(in.size))
    return Fail("frame size " + SizeText(in.size) + " is out of range");
  const PixelFormatInfo& info = InfoFor(in.pixel);
  if (info.raw()) {
    if (!info.FitsWidth(in.size.width))
      return Fail(std::string(info.name) + " frame width " + std::to_string(in.size.width) +
                  " is odd");
    const std::size_t need = PackedFrameBytes(in.pixel, in.size);
    if (in.data.size() < need)
      return Fail(std::string(info.name) + " frame of " + SizeText(in.size) + " has " +
                  std::to_string(in.data.size()) + " bytes, needs " + std::to_string(need));
    return in.size;
  }
  if (!tj_) return Fail("JPEG decoder could not be created");
  if (in.data.empty()) return Fail("empty JPEG frame");
  if (in.checked) return in.size;
  const JpegHeader h = ReadJpegHeader(tj_.get(), in.data.data(), in.data.size(), in.size);
  if (h.verdict == JpegHeader::NotJpeg) return Fail("JPEG header unreadable");
  if (!FrameSizeInRange(h.size))
    return Fail("JPEG size " + SizeText(h.size) + " is out of range");
  return h.size;
}

Result<void> FrameDecoder::DecodeJpeg(const RawFrame& in, Size out_size, int pixel_format,
                                      int pitch, std::uint8_t* out, int flags) {
  const unsigned char* jpeg = in.data.data();
  const auto len = static_cast<unsigned long>(in.data.size());
  // A frame whose data ends early decodes with a grey lower part: worse to
  // show or save than skipping it, so that warning fails the frame. Other
  // warnings are what many webcams raise on every frame ("extraneous bytes
  // before marker") over a picture that is whole; refusing those would leave
  // such a camera showing nothing at all.
  if (tjDecompress2(tj_.get(), jpeg, len, out, out_size.width, pitch, out_size.height,
                    pixel_format, flags) != 0) {
    const std::string why = tjGetErrorStr2(tj_.get());
    const bool whole = len >= 4 && jpeg[len - 2] == 0xFF && jpeg[len - 1] == 0xD9 &&
                       why.find("premature end") == std::string::npos;
    if (tjGetErrorCode(tj_.get()) != TJERR_WARNING || !whole) return Fail("JPEG data: " + why);
  }
  return {};
}

Result<void> FrameDecoder::DecodeLive(const RawFrame& in, Size view, LivePicture& out) {
  const Result<Size> size = Check(in);
  Result<void> r = size ? Result<void>() : Result<void>(size.error());
  if (r) {
    const PixelFormatInfo& info = InfoFor(in.pixel);
    if (!info.raw()) {
      // Decode aside and swap: a JPEG that fails halfway must not replace
      // the shown picture.
      spare_live_.size = Scaled(size.value(), JpegScaleDenominator(size.value(), view));
      spare_live_.pixels.resize(spare_live_.stride() * std::size_t(spare_live_.size.height));
      r = DecodeJpeg(in, spare_live_.size, TJPF_BGRX, int(spare_live_.stride()),
                     spare_live_.pixels.data(), TJFLAG_FASTDCT);
      if (r) std::swap(out, spare_live_);
    } else {
      // A checked raw frame cannot fail halfway: straight into the picture,
      // which stays in the cache from one frame to the next. libyuv's "ARGB"
      // is B,G,R,A in memory: Qt's RGB32 on this byte order.
      const std::size_t stride = std::size_t(in.size.width) * 4;
      out.pixels.resize(stride * std::size_t(in.size.height));
      const std::uint8_t* frame = InLibyuvOrder(in, info);
      if (libyuv::ConvertToARGB(frame, in.data.size(), out.pixels.data(), int(stride), 0, 0,
                                in.size.width, in.size.height, in.size.width, in.size.height,
                                libyuv::kRotate0, info.libyuv) != 0)
        r = Fail(std::string(info.name) + " frame could not be converted");
      else
        out.size = in.size;
    }
  }
  if (!r) ++corrupt_;
  return r;
}

// Bytes libyuv has no reader for are first put in the layout the table
// says it reads them as, in a copy: chroma pairs the other way round
// swapped, interleaved chroma split into planes. One pass of shuffling,
// where a converter of our own per order would be a copy of libyuv's.
const std::uint8_t* FrameDecoder::InLibyuvOrder(const RawFrame& in, const PixelFormatInfo& info) {
  if (info.SplitsForLibyuv()) {
    const RawLayout l = LayoutOf(in.pixel, in.size, 0);
    const std::size_t luma = l.planes[0].row * l.planes[0].rows;
    const std::size_t chroma = l.planes[1].row / 2 * l.planes[1].rows;
    const int cw = int(l.planes[1].row / 2), ch = int(l.planes[1].rows);
    swapped_.resize(luma + 2 * chroma);
    std::uint8_t* u = swapped_.data() + luma;
    std::uint8_t* v = u + chroma;
    if (info.v_first) std::swap(u, v);
    std::memcpy(swapped_.data(), in.data.data(), luma);
    libyuv::SplitUVPlane(in.data.data() + luma, int(l.planes[1].row), u, cw, v, cw, cw, ch);
    return swapped_.data();
  }
  if (!info.SwapsForLibyuv()) return in.data.data();
  // Each pixel pair as four bytes, U and V trading places.
  const PairOrder o = info.Pair();
  std::uint8_t shuffle[16];
  for (std::uint8_t i = 0; i < 16; ++i) {
    const std::uint8_t at = i % 4, base = std::uint8_t(i - at);
    shuffle[i] = std::uint8_t(base + (at == o.u ? o.v : at == o.v ? o.u : at));
  }
  const int pairs = in.size.width / 2;
  swapped_.resize(in.data.size());
  libyuv::ARGBShuffle(in.data.data(), pairs * 4, swapped_.data(), pairs * 4, shuffle, pairs,
                      in.size.height);
  return swapped_.data();
}

// Raw formats go through 32-bit pixels: libyuv converts every fourcc to
// those, and from them to the 24-bit B,G,R a bitmap holds.
Result<void> FrameDecoder::ConvertRaw(const RawFrame& in, const PixelFormatInfo& info) {
  const int w = in.size.width, h = in.size.height;
  const std::uint8_t* frame = InLibyuvOrder(in, info);
  // Our own converter takes YUY2 straight to 24 bits, without libyuv's
  // trip through 32-bit pixels.
  if (info.libyuv == libyuv::FOURCC_YUY2) {
    YuyvToBgr(frame, in.size, spare_.bgr.data());
    return {};
  }
  argb_.resize(std::size_t(w) * 4 * std::size_t(h));
  if (libyuv::ConvertToARGB(frame, in.data.size(), argb_.data(), w * 4, 0, 0, w, h, w, h,
                            libyuv::kRotate0, info.libyuv) != 0 ||
      libyuv::ARGBToRGB24(argb_.data(), w * 4, spare_.bgr.data(), int(spare_.stride()), w, h) != 0)
    return Fail(std::string(info.name) + " frame could not be converted");
  return {};
}

Result<void> FrameDecoder::Decode(const RawFrame& in, Image& out) {
  const Result<Size> size = Check(in);
  Result<void> r = size ? Result<void>() : Result<void>(size.error());
  if (r) {
    spare_.size = size.value();
    spare_.bgr.resize(spare_.stride() * std::size_t(spare_.size.height));
    const PixelFormatInfo& info = InfoFor(in.pixel);
    if (info.raw())
      r = ConvertRaw(in, info);
    else
      r = DecodeJpeg(in, spare_.size, TJPF_BGR, int(spare_.stride()), spare_.bgr.data(), 0);
    if (r) std::swap(out, spare_);
  }
  if (!r) ++corrupt_;
  return r;
}

}  // namespace cap
