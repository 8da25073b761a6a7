#include "decode.h"

#include <string>
#include <utility>

namespace cap {
namespace {

// Larger than any camera delivers; keeps a hostile header from asking for
// gigabytes.
constexpr int kMaxSide = 8192;

std::string SizeText(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

}  // namespace

FrameDecoder::FrameDecoder() : tj_(MakeTjDecompressor()) {}

Result<void> FrameDecoder::Decode(const RawFrame& in, Image& out) {
  Result<void> r;
  if (in.size.width <= 0 || in.size.height <= 0 || in.size.width > kMaxSide ||
      in.size.height > kMaxSide) {
    r = Fail("frame size " + SizeText(in.size) + " is out of range");
  } else if (in.pixel == PixelFormat::YUYV) {
    const std::size_t need = std::size_t(in.size.width) * std::size_t(in.size.height) * 2;
    if (in.size.width % 2 != 0) {
      r = Fail("YUYV frame width " + std::to_string(in.size.width) + " is odd");
    } else if (in.data.size() < need) {
      r = Fail("YUYV frame of " + SizeText(in.size) + " has " + std::to_string(in.data.size()) +
               " bytes, needs " + std::to_string(need));
    } else {
      out.size = in.size;
      out.bgr.resize(need / 2 * 3);
      YuyvToBgr(in.data.data(), in.size, out.bgr.data());
    }
  } else {
    r = DecodeJpeg(in, out);
  }
  if (!r) ++corrupt_;
  return r;
}

Result<void> FrameDecoder::DecodeJpeg(const RawFrame& in, Image& out) {
  if (!tj_) return Fail("JPEG decoder could not be created");
  if (in.data.empty()) return Fail("empty JPEG frame");
  auto* jpeg = const_cast<unsigned char*>(in.data.data());
  const auto len = static_cast<unsigned long>(in.data.size());
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj_.get(), jpeg, len, &w, &h, &subsamp, &colorspace) != 0)
    return Fail(std::string("JPEG header: ") + tjGetErrorStr2(tj_.get()));
  if (w != in.size.width || h != in.size.height)
    return Fail("JPEG is " + SizeText({w, h}) + " but the frame says " + SizeText(in.size));
  // Decode aside and swap: a failed image must not replace the shown one.
  spare_.size = in.size;
  spare_.bgr.resize(std::size_t(w) * std::size_t(h) * 3);
  // A frame whose data ends early decodes with a grey lower part: worse to
  // show or save than skipping it, so that warning fails the frame. Other
  // warnings are what many webcams raise on every frame ("extraneous bytes
  // before marker") over a picture that is whole; refusing those would leave
  // such a camera showing nothing at all.
  if (tjDecompress2(tj_.get(), jpeg, len, spare_.bgr.data(), w, w * 3, h, TJPF_BGR, 0) != 0) {
    const std::string why = tjGetErrorStr2(tj_.get());
    const bool whole = len >= 4 && jpeg[len - 2] == 0xFF && jpeg[len - 1] == 0xD9 &&
                       why.find("premature end") == std::string::npos;
    if (tjGetErrorCode(tj_.get()) != TJERR_WARNING || !whole) return Fail("JPEG data: " + why);
  }
  std::swap(out, spare_);
  return {};
}

}  // namespace cap
