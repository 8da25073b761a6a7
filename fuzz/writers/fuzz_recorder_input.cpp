// Bytes -> a stream format and a run of frames -> AviWriter -> Finish.
// Layout: pixel (a row of the pixel-format table, modulo their number),
// width/2, height, fps, then records of
//   [sequence step][flags][length lo][length hi][length bytes of data]
// step 0..253 moves the sequence by step - 8 (so backwards too), 254 jumps
// 1000 periods, 255 jumps 2^40. flags bit 0: other pixel format, bit 1:
// other size, bit 2: repeat the data to the frame's full raw size.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "capture/writers/avi.h"
#include "capture/core/raw_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* in, std::size_t n) {
  if (n < 4) return 0;
  cap::StreamFormat fmt;
  const auto formats = cap::PixelFormats();
  fmt.pixel = formats[in[0] % formats.size()].pixel;
  fmt.size = {2 * (1 + in[1] % 64), 1 + in[2] % 64};
  fmt.rate = {1 + in[3] % 60, 1};
  static const std::string path = "/dev/shm/fuzz_recorder_" + std::to_string(::getpid()) + ".avi";
  auto w = cap::AviWriter::Create(path, fmt);
  if (!w.ok()) std::abort();  // every format of the table at an even width is a valid one

  std::uint64_t seq = 1u << 20;
  std::size_t pos = 4;
  while (pos + 4 <= n) {
    const std::uint8_t step = in[pos], flags = in[pos + 1];
    std::size_t len = in[pos + 2] | std::size_t(in[pos + 3]) << 8;
    pos += 4;
    len = std::min(len, n - pos);
    if (step == 255) seq += std::uint64_t(1) << 40;
    else if (step == 254) seq += 1000;
    else seq += std::uint64_t(std::int64_t(step) - 8);

    cap::RawFrame f;
    f.pixel = flags & 1 ? (fmt.pixel == cap::PixelFormat::YUYV ? cap::PixelFormat::MJPEG : cap::PixelFormat::YUYV)
                        : fmt.pixel;
    f.size = flags & 2 ? cap::Size{fmt.size.width + 2, fmt.size.height} : fmt.size;
    f.sequence = seq;
    f.data.assign(in + pos, in + pos + len);
    if ((flags & 4) && !f.data.empty()) {
      const std::size_t full = std::max<std::size_t>(cap::PackedFrameBytes(f.pixel, f.size),
                                                     std::size_t(f.size.width) * f.size.height * 2);
      for (std::size_t i = f.data.size(); i < full; ++i) f.data.push_back(f.data[i % len]);
    }
    pos += len;
    const std::uint64_t written = (*w)->FramesWritten(), dropped = (*w)->FramesDropped();
    const bool ok = (*w)->Write(f).ok();
    // Accepted: written once, or left out as late and counted as dropped.
    // Refused: nothing written.
    const bool counted = (*w)->FramesWritten() == written + 1 ||
                         ((*w)->FramesWritten() == written && (*w)->FramesDropped() == dropped + 1);
    if (ok ? !counted : (*w)->FramesWritten() != written) std::abort();
  }
  // A recording without a frame is refused, and leaves no file.
  const auto finished = (*w)->Finish();
  if ((*w)->FramesWritten() > 0 ? !finished.ok()
                                : finished.ok() || finished.error().cause != cap::Cause::NoFrames ||
                                      ::access(path.c_str(), F_OK) == 0)
    std::abort();
  ::unlink(path.c_str());
  return 0;
}
