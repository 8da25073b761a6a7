// Every pixel format a camera may deliver that the facility understands,
// one row each with all that the rest of the facility needs to know of it:
// how the devices name it, how its bytes lie, how it is converted for the
// screen and how a recording compresses it. Drivers, decoder and writers
// read the rows; a new format is a value and a row here, nothing more.
// Names of other APIs are kept as plain constants, so that this header
// brings no device or library header with it; each edge maps them.
#pragma once

#include <cstdint>
#include <span>

namespace cap {

// What a camera delivers. The values only name the formats; the order of
// preference is the table's.
enum class PixelFormat : std::uint8_t {
  YUYV,   // packed 4:2:2, Y U Y V
  MJPEG,  // one JPEG per frame
  UYVY,   // packed 4:2:2, U Y V Y
  NV12,   // 4:2:0: Y plane, then interleaved U V
  NV21,   // 4:2:0: Y plane, then interleaved V U
  I420,   // 4:2:0: Y, U and V planes (V4L2's YU12)
  GREY,   // Y only, full range (infrared cameras)
  RGB24,  // R, G, B bytes
  BGR24,  // B, G, R bytes
  YVYU,   // packed 4:2:2, Y V Y U
  NV16,   // 4:2:2: Y plane, then interleaved U V
};

// Four characters as V4L2 and libyuv both code them, first one lowest.
constexpr std::uint32_t Fourcc(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
         std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// How the bytes of one frame lie.
enum class Layout : std::uint8_t {
  Jpeg,        // one JPEG image
  Packed,      // one plane of pixels side by side (4:2:2: pairs sharing U and V)
  SemiPlanar,  // a luma plane, then one plane of interleaved chroma pairs
  Planar,      // a luma plane, then a U plane and a V plane
};

// What the samples of a raw format are.
enum class Samples : std::uint8_t {
  Yuv,
  Rgb,   // three bytes a pixel, no subsampling
  Luma,  // Y only
};

// Where the samples of one pixel pair of packed 4:2:2 lie, in bytes.
struct PairOrder {
  std::uint8_t y0, u, y1, v;
};

// The chroma subsampling of the JPEGs a recording holds.
enum class JpegSampling : std::uint8_t {
  AsSent,  // the camera's own JPEGs, whatever they hold
  S422,
  S420,
  Grey,
};

struct PixelFormatInfo {
  PixelFormat pixel;
  const char* name;      // as the status line shows it and the camera option names it
  std::uint32_t v4l2[2];  // V4L2 fourccs it comes under, the usual one first; 0 = none
  // PipeWire's short name of the raw video format ("YUY2"); null where the
  // format is not a raw one there.
  const char* pipewire;
  Layout layout;
  std::uint8_t luma_bytes;  // per pixel in the first plane (packed 4:2:2: 2)
  Samples samples;
  // log2 of the chroma subsampling across and down (4:2:0: 1 and 1). An
  // odd width of a subsampled format splits a pixel pair: such frames are
  // refused wherever they appear.
  std::uint8_t chroma_shift_w, chroma_shift_h;
  // The libyuv fourcc libyuv converts these bytes as (0 for JPEG): their
  // own layout, or the nearest one the decoder turns them into first (U and
  // V swapped, interleaved chroma split into planes).
  std::uint32_t libyuv;
  // V comes before U: in a packed pair, an interleaved pair or the planes.
  bool v_first;
  JpegSampling recorded;

  constexpr bool raw() const { return layout != Layout::Jpeg; }
  constexpr bool colour() const { return samples != Samples::Luma; }
  // The width must be a multiple of this.
  constexpr int WidthStep() const { return 1 << chroma_shift_w; }
  constexpr bool FitsWidth(int width) const { return width > 0 && width % WidthStep() == 0; }
  // Samples in each chroma plane (or chroma pairs in an interleaved one);
  // a subsampled side rounds up.
  constexpr int ChromaWidth(int width) const { return (width + WidthStep() - 1) >> chroma_shift_w; }
  constexpr int ChromaHeight(int height) const { return (height + (1 << chroma_shift_h) - 1) >> chroma_shift_h; }
  // Packed 4:2:2 whose luma follows its chroma (UYVY) rather than leads it.
  constexpr bool ChromaLeads() const { return libyuv == Fourcc("UYVY"); }
  constexpr PairOrder Pair() const {
    const std::uint8_t y = ChromaLeads() ? 1 : 0, c = ChromaLeads() ? 0 : 1;
    return v_first ? PairOrder{y, std::uint8_t(c + 2), std::uint8_t(y + 2), c}
                   : PairOrder{y, c, std::uint8_t(y + 2), std::uint8_t(c + 2)};
  }
  // Red comes first in an RGB pixel (libyuv's "raw"), not blue.
  constexpr bool RedFirst() const { return libyuv == Fourcc("raw "); }
  // libyuv reads chroma in the other order than these bytes hold it, so the
  // decoder swaps it first.
  constexpr bool SwapsForLibyuv() const {
    return layout == Layout::Packed && samples == Samples::Yuv && v_first;
  }
  // Interleaved chroma that libyuv reads only as separate planes, so the
  // decoder splits it first.
  constexpr bool SplitsForLibyuv() const {
    return layout == Layout::SemiPlanar && libyuv != Fourcc("NV12") && libyuv != Fourcc("NV21");
  }
};

// Preferred first: MJPEG keeps USB bandwidth low enough for 30 fps at sizes
// where raw formats would not; then the 4:2:2 formats cameras send
// natively, the 4:2:0 ones of capture sticks, RGB, and grey last. GREY is
// libyuv's full-range J400: an infrared camera's 0..255 is its picture, not
// studio-range luma. RGB has no subsampling of its own; its recording takes
// the 4:2:2 of the cameras' YUV.
inline constexpr PixelFormatInfo kPixelFormats[] = {
    // pixel, name, V4L2, PipeWire, layout, luma bytes, samples, chroma shifts,
    // libyuv, V before U, recorded as
    {PixelFormat::MJPEG, "MJPEG", {Fourcc("MJPG"), Fourcc("JPEG")}, nullptr, Layout::Jpeg, 0, Samples::Yuv,
     0, 0, 0, false, JpegSampling::AsSent},
    {PixelFormat::YUYV, "YUYV", {Fourcc("YUYV")}, "YUY2", Layout::Packed, 2, Samples::Yuv, 1, 0,
     Fourcc("YUY2"), false, JpegSampling::S422},
    {PixelFormat::UYVY, "UYVY", {Fourcc("UYVY")}, "UYVY", Layout::Packed, 2, Samples::Yuv, 1, 0,
     Fourcc("UYVY"), false, JpegSampling::S422},
    {PixelFormat::YVYU, "YVYU", {Fourcc("YVYU")}, "YVYU", Layout::Packed, 2, Samples::Yuv, 1, 0,
     Fourcc("YUY2"), true, JpegSampling::S422},
    {PixelFormat::NV12, "NV12", {Fourcc("NV12")}, "NV12", Layout::SemiPlanar, 1, Samples::Yuv, 1, 1,
     Fourcc("NV12"), false, JpegSampling::S420},
    {PixelFormat::I420, "YU12", {Fourcc("YU12")}, "I420", Layout::Planar, 1, Samples::Yuv, 1, 1,
     Fourcc("I420"), false, JpegSampling::S420},
    {PixelFormat::NV21, "NV21", {Fourcc("NV21")}, "NV21", Layout::SemiPlanar, 1, Samples::Yuv, 1, 1,
     Fourcc("NV21"), true, JpegSampling::S420},
    {PixelFormat::NV16, "NV16", {Fourcc("NV16")}, "NV16", Layout::SemiPlanar, 1, Samples::Yuv, 1, 0,
     Fourcc("I422"), false, JpegSampling::S422},
    {PixelFormat::BGR24, "BGR3", {Fourcc("BGR3")}, "BGR", Layout::Packed, 3, Samples::Rgb, 0, 0,
     Fourcc("24BG"), false, JpegSampling::S422},
    {PixelFormat::RGB24, "RGB3", {Fourcc("RGB3")}, "RGB", Layout::Packed, 3, Samples::Rgb, 0, 0,
     Fourcc("raw "), false, JpegSampling::S422},
    {PixelFormat::GREY, "GREY", {Fourcc("GREY")}, "GRAY8", Layout::Packed, 1, Samples::Luma, 0, 0,
     Fourcc("J400"), false, JpegSampling::Grey},
};

std::span<const PixelFormatInfo> PixelFormats();

// The row of `pixel` (there is one for every value).
const PixelFormatInfo& InfoFor(PixelFormat pixel);
// The row V4L2 sends under `fourcc`, or null when it is not understood.
const PixelFormatInfo* InfoForV4l2(std::uint32_t fourcc);

}  // namespace cap
