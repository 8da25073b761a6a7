#include "yuyv_jpeg.h"

#include "tj_handle.h"

namespace cap {

struct YuyvJpegEncoder::Handle {
  TjHandle tj = MakeTjCompressor();
  // Kept across frames at tjBufSize() so turbojpeg never reallocates it.
  TjBuffer out;
  unsigned long out_capacity = 0;
};

YuyvJpegEncoder::YuyvJpegEncoder(int quality) : h_(std::make_unique<Handle>()), quality_(quality) {}
YuyvJpegEncoder::~YuyvJpegEncoder() = default;

Result<void> YuyvJpegEncoder::Encode(Size size, const std::uint8_t* yuyv, std::size_t bytes,
                                     const std::uint8_t** jpeg, std::size_t* jpeg_size) {
  const int w = size.width, h = size.height;
  if (!h_->tj) return Fail("JPEG encoder unavailable");
  if (w <= 0 || h <= 0 || w % 2 != 0 || w > kMaxJpegSide || h > kMaxJpegSide)
    return Fail("YUYV frame of unusable size " + std::to_string(w) + "x" + std::to_string(h));
  const std::size_t pixels = std::size_t(w) * std::size_t(h);
  if (bytes < 2 * pixels) return Fail("YUYV frame shorter than its size says");

  const std::size_t cw = std::size_t(w) / 2;
  y_.resize(pixels);
  u_.resize(cw * h);
  v_.resize(cw * h);
  // One pass over the whole frame as a single run of pairs: rows of YUYV are
  // packed, so row boundaries need no special case.
  const std::uint8_t* s = yuyv;
  std::uint8_t* py = y_.data();
  std::uint8_t* pu = u_.data();
  std::uint8_t* pv = v_.data();
  for (std::size_t i = 0, pairs = pixels / 2; i < pairs; ++i, s += 4) {
    py[2 * i] = s[0];
    pu[i] = s[1];
    py[2 * i + 1] = s[2];
    pv[i] = s[3];
  }

  const unsigned long need = tjBufSize(w, h, TJSAMP_422);
  if (need == (unsigned long)-1 || need > 0x7FFFFFFFul) return Fail("YUYV frame too large to encode");
  if (h_->out_capacity < need) {
    h_->out.reset(tjAlloc(int(need)));
    h_->out_capacity = h_->out ? need : 0;
    if (!h_->out) return Fail("out of memory for a JPEG frame");
  }
  const unsigned char* planes[3] = {y_.data(), u_.data(), v_.data()};
  int strides[3] = {w, int(cw), int(cw)};
  unsigned char* out = h_->out.get();
  unsigned long out_size = h_->out_capacity;
  if (tjCompressFromYUVPlanes(h_->tj.get(), planes, w, strides, h, TJSAMP_422, &out, &out_size,
                              quality_, TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0)
    return Fail(std::string("JPEG encoding failed: ") + tjGetErrorStr2(h_->tj.get()));
  *jpeg = out;
  *jpeg_size = out_size;
  return {};
}

}  // namespace cap
