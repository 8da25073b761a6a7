#include "decode.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include <string>
#include <utility>

#include "pixel_formats.h"
#include "raw_layout.h"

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

FrameDecoder::FrameDecoder() : tj_(MakeTjDecompressor()) {}

// What every frame must be before any pixel is touched; a JPEG's header is
// read here only when no driver has read it already.
Result<void> FrameDecoder::Check(const RawFrame& in) {
  if (in.size.width <= 0 || in.size.height <= 0 || in.size.width > kMaxFrameSide ||
      in.size.height > kMaxFrameSide)
    return Fail("frame size " + SizeText(in.size) + " is out of range");
  const PixelFormatInfo& info = InfoFor(in.pixel);
  if (info.libyuv != 0) {
    if (in.size.width % info.width_step != 0)
      return Fail(std::string(info.name) + " frame width " + std::to_string(in.size.width) +
                  " is odd");
    const std::size_t need = PackedFrameBytes(in.pixel, in.size);
    if (in.data.size() < need)
      return Fail(std::string(info.name) + " frame of " + SizeText(in.size) + " has " +
                  std::to_string(in.data.size()) + " bytes, needs " + std::to_string(need));
    return {};
  }
  if (!tj_) return Fail("JPEG decoder could not be created");
  if (in.data.empty()) return Fail("empty JPEG frame");
  if (in.checked) return {};
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj_.get(), in.data.data(), static_cast<unsigned long>(in.data.size()),
                          &w, &h, &subsamp, &colorspace) != 0)
    return Fail(std::string("JPEG header: ") + tjGetErrorStr2(tj_.get()));
  if (w != in.size.width || h != in.size.height)
    return Fail("JPEG is " + SizeText({w, h}) + " but the frame says " + SizeText(in.size));
  return {};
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
  Result<void> r = Check(in);
  if (r) {
    const PixelFormatInfo& info = InfoFor(in.pixel);
    if (info.libyuv == 0) {
      // Decode aside and swap: a JPEG that fails halfway must not replace
      // the shown picture.
      spare_live_.size = Scaled(in.size, JpegScaleDenominator(in.size, view));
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
      if (libyuv::ConvertToARGB(in.data.data(), in.data.size(), out.pixels.data(), int(stride), 0, 0,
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

// Other raw formats go through 32-bit pixels: libyuv converts every fourcc
// to those, and from them to the 24-bit B,G,R a bitmap holds.
Result<void> FrameDecoder::ConvertRaw(const RawFrame& in, const PixelFormatInfo& info) {
  const int w = in.size.width, h = in.size.height;
  argb_.resize(std::size_t(w) * 4 * std::size_t(h));
  if (libyuv::ConvertToARGB(in.data.data(), in.data.size(), argb_.data(), w * 4, 0, 0, w, h, w, h,
                            libyuv::kRotate0, info.libyuv) != 0 ||
      libyuv::ARGBToRGB24(argb_.data(), w * 4, spare_.bgr.data(), int(spare_.stride()), w, h) != 0)
    return Fail(std::string(info.name) + " frame could not be converted");
  return {};
}

Result<void> FrameDecoder::Decode(const RawFrame& in, Image& out) {
  Result<void> r = Check(in);
  if (r) {
    spare_.size = in.size;
    spare_.bgr.resize(spare_.stride() * std::size_t(in.size.height));
    const PixelFormatInfo& info = InfoFor(in.pixel);
    if (in.pixel == PixelFormat::YUYV)
      YuyvToBgr(in.data.data(), in.size, spare_.bgr.data());
    else if (info.libyuv == 0)
      r = DecodeJpeg(in, in.size, TJPF_BGR, int(spare_.stride()), spare_.bgr.data(), 0);
    else
      r = ConvertRaw(in, info);
    if (r) std::swap(out, spare_);
  }
  if (!r) ++corrupt_;
  return r;
}

}  // namespace cap
