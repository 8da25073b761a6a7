// The built-in test-pattern camera: moving colour bars, the frame number in
// large digits and a frame counter other tools read back.
//
// Frame n (n = 1 for the first frame handed out after a connect) carries n
// as 24 blocks of 16 x 16 pixels along the top edge: block i covers
// x = 16i .. 16i+15, y = 0 .. 15, block 0 holds the most significant bit,
// white (255,255,255) is a 1 and black (0,0,0) a 0. Frames are at least
// 384 pixels wide so that all blocks fit.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/core/camera.h"
#include "capture/core/frame.h"
#include "capture/core/result.h"
#include "capture/drivers/camera_options.h"

namespace cap {

inline constexpr char kPatternName[] = "Patrón de prueba";
inline constexpr int kCounterBits = 24;
inline constexpr int kCounterBlock = 16;

// A camera's default size and rate, as the pattern imitates one.
struct PatternOptions {
  Size size = kPreferredSize;
  int fps = kPreferredFps;
  PixelFormat pixel = PixelFormat::YUYV;
  bool paced = true;                              // like a real camera; false = as fast as asked
  bool busy = false;                              // connect fails as if in use elsewhere
  std::optional<std::uint64_t> lost_after;        // Lost once this many frames were handed out
  std::optional<std::uint64_t> corrupt_every;     // every K-th produced frame is bad
  // The first N frames made after connecting are bad, as a camera that is
  // still starting up sends them.
  std::optional<std::uint64_t> broken_first;
  // Frames 1..N made at connect and handed out in turn (frame N+1 carries
  // counter 1 again), so a benchmark's clock sees no painting or encoding.
  std::optional<std::size_t> ring;
  // The first frame at or after each whole second of the monotonic clock is
  // all white, and the frame clock is set on whole seconds so that this
  // frame falls on the second itself: a flash to line sound up against.
  bool flash = false;
  // The rates the frames really come at while `fps` is announced, as a
  // webcam in a dim room delivers half of what it says. With more than one,
  // each holds for `hold_seconds` in turn and the last one to the end, so a
  // recording sees the rate change ("deliver=30:15:30,hold=2"). Empty: `fps`.
  // The frames keep consecutive sequence numbers, as a real camera's do.
  std::vector<int> deliver;
  int hold_seconds = 2;
};

// Reads "size=1280x720,fps=30,format=mjpeg,pace=0,busy,lost=N,corrupt=K,broken=N,ring=N,flash,
// deliver=30:15:30,hold=2"
// (any subset, any order; empty = defaults). An item it does not understand
// is named in `warning` (one line, items separated by "; ") and that
// setting keeps its default.
PatternOptions ParsePatternOptions(std::string_view text, std::string* warning);

Result<std::unique_ptr<Camera>> ConnectPattern(const PatternOptions& options);

// CPU time every pattern camera in this process has spent making the frames
// it handed out (painting, encoding, or copying from its ring), so that a
// benchmark can tell it apart from what the facility spends.
std::chrono::nanoseconds PatternCpuTime();

// The counter a frame carries, each block's mean thresholded at 128; 0 for
// a picture too small to hold one (no frame carries 0).
std::uint32_t ReadFrameCounter(const Image& picture);

}  // namespace cap
