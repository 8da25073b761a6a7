// Frame decoding against the libraries a decoder would otherwise be built
// on: YUYV -> BGR (the bitmap) against libswscale and libyuv, YUYV -> the
// painted picture against libyuv's YUY2ToARGB and libswscale, MJPEG against
// a bare turbojpeg tjDecompress2 of the same frames, and the live MJPEG
// picture at the panel's size against a full decode. Both sides run in the
// same process, round by round in turn, and the medians and their ratio are
// printed.
//
//   bench_drivers_decode                  both comparisons, in-process timing
//   bench_drivers_decode --only WHAT N    just one side, N frames, for timing
//                                         the whole process from outside;
//                                         WHAT = yuyv|sws|mjpeg|tj, at 1280x720
extern "C" {
#include <libswscale/swscale.h>
}
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "capture/drivers/decode.h"
#include "capture/core/tj_handle.h"

namespace {

using Clock = std::chrono::steady_clock;

// A camera-like picture: smooth light, texture and sensor noise, so that the
// JPEG has the detail a real scene has rather than flat bars.
std::vector<std::uint8_t> Scene(cap::Size s, unsigned seed) {
  // The generator's sequence is fixed by the standard, so a seed gives the same noise on each run
  // and figures can be compared between runs.
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> rgb(std::size_t(s.width) * s.height * 3);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      for (int c = 0; c < 3; ++c) {
        // The wave length and phase depend on the channel c, so the picture has colour and not
        // just grey. The terms swing by 70, 30 and 8 around 110, which keeps v within 2 to 218:
        // the clamp below would only matter if these amplitudes were raised.
        const double v = 110 + 70 * std::sin(x * (0.013 + 0.004 * c) + seed) *
                                   std::cos(y * 0.021 - c) +
                         30 * std::sin((x + y) * 0.31) + int(rng() % 17) - 8;
        rgb[(std::size_t(y) * s.width + x) * 3 + c] = std::uint8_t(std::clamp(v, 0.0, 255.0));
      }
  return rgb;
}

// Packs each pair of pixels as Y0 U Y1 V, 4 bytes for 2 pixels, with the chroma taken from the
// left pixel alone. The width must be even: pairs are counted through the whole picture, so an odd
// width would make a pair span two rows, and an odd pixel total would read past the end of rgb.
std::vector<std::uint8_t> SceneYuyv(cap::Size s, unsigned seed) {
  const auto rgb = Scene(s, seed);
  std::vector<std::uint8_t> out(std::size_t(s.width) * s.height * 2);
  for (std::size_t p = 0; p < std::size_t(s.width) * s.height; p += 2) {
    auto yv = [&](std::size_t i) {
      // Integer luma in the 16 to 235 range. White gives (220 * 255 + 128) >> 8 = 219, plus 16 =
      // 235; black gives 16.
      return std::uint8_t(((66 * rgb[3 * i] + 129 * rgb[3 * i + 1] + 25 * rgb[3 * i + 2] + 128) >> 8) + 16);
    };
    const int r = rgb[3 * p], g = rgb[3 * p + 1], b = rgb[3 * p + 2];
    out[2 * p] = yv(p);
    // The three weights add up to 0, so a grey pixel comes out as 128, the neutral chroma. Full
    // blue gives (112 * 255 + 128) >> 8 = 112, plus 128 = 240, the top of the range.
    out[2 * p + 1] = std::uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
    out[2 * p + 2] = yv(p + 1);
    out[2 * p + 3] = std::uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
  }
  return out;
}

// Compresses the scene with 4:2:2 chroma at quality 85. The result is a copy, so it does not
// depend on turbojpeg's own buffer.
std::vector<std::uint8_t> SceneJpeg(cap::Size s, unsigned seed) {
  const auto rgb = Scene(s, seed);
  cap::TjHandle tj = cap::MakeTjCompressor();
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  // A null buf lets turbojpeg allocate the output and set len; the pitch of 0 means rows packed
  // without padding.
  tjCompress2(tj.get(), rgb.data(), s.width, 0, s.height, TJPF_RGB, &buf, &len, TJSAMP_422, 85, 0);
  // Takes over turbojpeg's buffer until the function ends, which is after the returned vector has
  // been filled from it.
  const cap::TjBuffer owned(buf);
  return std::vector<std::uint8_t>(buf, buf + len);
}

// Holds one swscale context for a fixed size and set of flags. It owns ctx, so it must not be
// copied: two copies would free the same context.
struct Sws {
  SwsContext* ctx;
  cap::Size s;
  Sws(cap::Size size, int flags)
      : ctx(sws_getContext(size.width, size.height, AV_PIX_FMT_YUYV422, size.width, size.height,
                           AV_PIX_FMT_BGR24, flags, nullptr, nullptr, nullptr)),
        s(size) {}
  ~Sws() { sws_freeContext(ctx); }
  // Both formats are packed, so only plane 0 is used: 2 bytes a pixel in and 3 out, which makes
  // strides of 2560 and 3840 at a width of 1280. The whole picture goes through as one slice.
  void Run(const std::uint8_t* in, std::uint8_t* out) const {
    const std::uint8_t* src[4] = {in, nullptr, nullptr, nullptr};
    const int src_stride[4] = {s.width * 2, 0, 0, 0};
    std::uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
    const int dst_stride[4] = {s.width * 3, 0, 0, 0};
    sws_scale(ctx, src, src_stride, 0, s.height, dst, dst_stride);
  }
};

// Sorts its own copy, so the caller's rounds keep their order. An even count averages the two
// middle values. v must hold at least one value.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Microseconds per frame over `frames` calls.
double Time(const std::function<void(int)>& one, int frames) {
  // The call number goes to `one` so that it can rotate through several pictures. The cost of the
  // std::function call is in the figure, for both sides of a comparison alike.
  const auto t0 = Clock::now();
  for (int i = 0; i < frames; ++i) one(i);
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / frames;
}

// Seeds 0 to count - 1 make each frame a different picture, so a loop over them does not decode
// the same bytes each time.
std::vector<cap::RawFrame> JpegFrames(cap::Size s, unsigned count) {
  std::vector<cap::RawFrame> jpegs;
  for (unsigned k = 0; k < count; ++k) {
    cap::RawFrame f;
    f.pixel = cap::PixelFormat::MJPEG;
    f.size = s;
    f.data = SceneJpeg(s, k);
    jpegs.push_back(std::move(f));
  }
  return jpegs;
}

// Times both sides in the same number of rounds and prints ours divided by the reference: below 1,
// ours is faster. Each function must do one frame per call and accept any call number from 0 to
// frames - 1.
void Compare(const char* what, const char* ours_name, const char* ref_name,
             const std::function<void(int)>& ours, const std::function<void(int)>& ref,
             int frames, int rounds) {
  for (int w = 0; w < 2; ++w) Time(ours, frames), Time(ref, frames);  // warm caches and clocks
  std::vector<double> a, b, ratio;
  for (int r = 0; r < rounds; ++r) {
    // Alternate which side goes first so drift is shared.
    double ta, tb;
    if (r % 2) { tb = Time(ref, frames); ta = Time(ours, frames); }
    else { ta = Time(ours, frames); tb = Time(ref, frames); }
    // The ratio pairs two timings taken side by side, so a slowdown that hits both cancels out:
    // 100 against 200 us and 150 against 300 us both give 0.5. The ratio of medians lacks that
    // pairing, hence both are printed.
    a.push_back(ta), b.push_back(tb), ratio.push_back(ta / tb);
  }
  std::printf("%-22s %-10s median %8.1f us/frame (min %7.1f)   %-12s median %8.1f us/frame (min %7.1f)   "
              "ratio: median of rounds %.3f, of medians %.3f\n",
              what, ours_name, Median(a), *std::min_element(a.begin(), a.end()), ref_name, Median(b),
              *std::min_element(b.begin(), b.end()), Median(ratio), Median(a) / Median(b));
}

// Runs one side alone for a timer outside the process. The set-up is the same for both names of a
// pair, whichever is asked for, so it weighs equally on the two process times. Returns 1 if a
// decode fails and 2 for an unknown name.
int Only(const std::string& what, int frames) {
  const cap::Size s{1280, 720};
  std::vector<std::uint8_t> bgr(std::size_t(s.width) * s.height * 3);
  if (what == "yuyv" || what == "sws") {
    const auto in = SceneYuyv(s, 1);
    // Made for "yuyv" too, which never uses it, to keep the two runs' set-up equal.
    Sws sws(s, SWS_POINT);
    for (int i = 0; i < frames; ++i) {
      if (what == "yuyv") cap::YuyvToBgr(in.data(), s, bgr.data());
      else sws.Run(in.data(), bgr.data());
    }
  } else if (what == "mjpeg" || what == "tj") {
    cap::RawFrame f;
    f.pixel = cap::PixelFormat::MJPEG;
    f.size = s;
    f.data = SceneJpeg(s, 1);
    cap::FrameDecoder dec;
    cap::Image img;
    // Likewise made for "mjpeg" as well, just as the decoder above is made for "tj".
    const cap::TjHandle tj = cap::MakeTjDecompressor();
    for (int i = 0; i < frames; ++i) {
      if (what == "mjpeg") {
        if (!dec.Decode(f, img)) return 1;
      } else {
        int w, h, ss, cs;
        // The header is read again for each frame, as a caller that does not know the size
        // beforehand must do. The size it yields equals s, for which bgr was allocated.
        tjDecompressHeader3(tj.get(), f.data.data(), f.data.size(), &w, &h, &ss, &cs);
        tjDecompress2(tj.get(), f.data.data(), f.data.size(), bgr.data(), w, w * 3, h, TJPF_BGR, 0);
      }
    }
  } else {
    std::fprintf(stderr, "unknown: %s\n", what.c_str());
    return 2;
  }
  std::printf("%s: %d frames of %dx%d\n", what.c_str(), frames, s.width, s.height);
  return 0;
}

}  // namespace

// Only the exact form with --only and two values picks a single side; with other arguments the
// full set of comparisons runs.
int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--only") == 0) return Only(argv[2], std::atoi(argv[3]));
  // An odd number, so each median is a time that was really measured and not an average of two.
  const int rounds = 21;
  for (cap::Size s : {cap::Size{640, 480}, cap::Size{1280, 720}}) {
    // Fewer frames at the larger size keep the rounds of similar length: 40 small frames are about
    // 12 million pixels, 20 large ones about 18 million.
    const int frames = s.width == 640 ? 40 : 20;
    std::vector<std::vector<std::uint8_t>> yuyv;
    for (unsigned k = 0; k < 4; ++k) yuyv.push_back(SceneYuyv(s, k));
    std::vector<std::uint8_t> out(std::size_t(s.width) * s.height * 3);
    char what[64];
    std::snprintf(what, sizeof what, "YUYV->BGR %dx%d", s.width, s.height);
    // swscale's fastest flag for an unscaled conversion, picked fairly.
    double best = 1e30;
    // The huge starting time in `best` makes the first flag tried win at once; a later one must be
    // strictly faster to replace it.
    int best_flags = SWS_POINT;
    // Flags are fixed when a context is created, so each candidate needs its own.
    for (int flags : {SWS_POINT, SWS_FAST_BILINEAR, SWS_BILINEAR}) {
      Sws probe(s, flags);
      const double t = Time([&](int i) { probe.Run(yuyv[i % 4].data(), out.data()); }, frames);
      if (t < best) best = t, best_flags = flags;
    }
    Sws sws(s, best_flags);
    // The label "sws(bilin)" stands for either of the two bilinear flags.
    Compare(what, "ours", best_flags == SWS_POINT ? "sws(point)" : "sws(bilin)",
            [&](int i) { cap::YuyvToBgr(yuyv[i % 4].data(), s, out.data()); },
            [&](int i) { sws.Run(yuyv[i % 4].data(), out.data()); }, frames, rounds);
    // libyuv has no direct YUY2 -> RGB24: through ARGB, as a caller would.
    std::vector<std::uint8_t> argb(std::size_t(s.width) * s.height * 4);
    // The reference is charged for both of its passes. libyuv names formats by word, so its RGB24
    // lies in memory as B, G, R, the same order our side writes.
    Compare(what, "ours", "libyuv",
            [&](int i) { cap::YuyvToBgr(yuyv[i % 4].data(), s, out.data()); },
            [&](int i) {
              libyuv::YUY2ToARGB(yuyv[i % 4].data(), s.width * 2, argb.data(), s.width * 4, s.width, s.height);
              libyuv::ARGBToRGB24(argb.data(), s.width * 4, out.data(), s.width * 3, s.width, s.height);
            },
            frames, rounds);

    // The painted picture: what the capture window shows of a YUYV camera.
    std::snprintf(what, sizeof what, "YUYV->shown %dx%d", s.width, s.height);
    // The decoder and picture outlive all rounds, so whatever they set up on first use falls into
    // Compare's warm-up.
    cap::FrameDecoder dec;
    cap::LivePicture live;
    std::vector<cap::RawFrame> raws(4);
    // Copied here, outside the timed calls, so building a RawFrame is not counted.
    for (int k = 0; k < 4; ++k) raws[k] = {cap::PixelFormat::YUYV, s, yuyv[k]};
    // The MJPEG comparison below spells out the same size again; change the two together.
    const cap::Size panel{353, 289};
    Compare(what, "decoder", "YUY2ToARGB",
            [&](int i) {
              // A failed decode could return early and pass for a fast one, so it ends the program
              // instead of entering the medians.
              if (!dec.DecodeLive(raws[i % 4], panel, live)) std::abort();
            },
            [&](int i) {
              libyuv::YUY2ToARGB(yuyv[i % 4].data(), s.width * 2, argb.data(), s.width * 4, s.width, s.height);
            },
            frames, rounds);
    // Created outside the timed call, as the reference should pay for conversion only. BGRA is the
    // byte order libyuv calls ARGB, so both references produce the same layout.
    SwsContext* to_bgra = sws_getContext(s.width, s.height, AV_PIX_FMT_YUYV422, s.width, s.height,
                                         AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    Compare(what, "decoder", "sws(point)",
            [&](int i) {
              if (!dec.DecodeLive(raws[i % 4], panel, live)) std::abort();
            },
            [&](int i) {
              const std::uint8_t* src[1] = {yuyv[i % 4].data()};
              const int src_stride[1] = {s.width * 2};
              std::uint8_t* dst[1] = {argb.data()};
              const int dst_stride[1] = {s.width * 4};
              sws_scale(to_bgra, src, src_stride, 0, s.height, dst, dst_stride);
            },
            frames, rounds);
    sws_freeContext(to_bgra);
  }
  // The live picture of an MJPEG camera at the panel's size, against
  // decoding the whole frame.
  for (cap::Size s : {cap::Size{1920, 1080}, cap::Size{3840, 2160}}) {
    // A 3840x2160 frame has four times the pixels of a 1920x1080 one, so half as many frames still
    // make the longer round.
    const int frames = s.width == 1920 ? 6 : 3;
    const std::vector<cap::RawFrame> jpegs = JpegFrames(s, 2);
    cap::FrameDecoder dec;
    cap::LivePicture live;
    cap::Image img;
    char what[64];
    std::snprintf(what, sizeof what, "MJPEG->shown %dx%d", s.width, s.height);
    // Both sides use the same decoder on the same frames, so the ratio shows what decoding for the
    // panel costs relative to the full picture.
    Compare(what, "panel", "full size",
            [&](int i) {
              if (!dec.DecodeLive(jpegs[i % 2], {353, 289}, live)) std::abort();
            },
            [&](int i) {
              if (!dec.Decode(jpegs[i % 2], img)) std::abort();
            },
            frames, 9);
  }
  for (cap::Size s : {cap::Size{640, 480}, cap::Size{1280, 720}}) {
    const int frames = s.width == 640 ? 20 : 10;
    const std::vector<cap::RawFrame> jpegs = JpegFrames(s, 4);
    cap::FrameDecoder dec;
    cap::Image img;
    // One handle serves all calls, so creating it is not part of the reference's time.
    const cap::TjHandle tj = cap::MakeTjDecompressor();
    std::vector<std::uint8_t> out(std::size_t(s.width) * s.height * 3);
    char what[64];
    std::snprintf(what, sizeof what, "MJPEG->BGR %dx%d", s.width, s.height);
    Compare(what, "decoder", "tjDecompress2",
            [&](int i) {
              if (!dec.Decode(jpegs[i % 4], img)) std::abort();
            },
            [&](int i) {
              const auto& d = jpegs[i % 4].data;
              int w, h, ss, cs;
              // Timed with the decode, because w and h are needed for the pitch of w * 3 bytes.
              tjDecompressHeader3(tj.get(), d.data(), d.size(), &w, &h, &ss, &cs);
              tjDecompress2(tj.get(), d.data(), d.size(), out.data(), w, w * 3, h, TJPF_BGR, 0);
            },
            frames, rounds);
  }
  return 0;
}
