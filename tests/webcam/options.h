// The camera a test asks for, read from BROVELTA_TEST_WEBCAM (README.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models.h"

namespace webcam {

struct Options {
  std::string path;  // the one path the camera answers for
  std::string log;   // where the camera writes what it did; empty: nowhere
  const Model* model = nullptr;
  double rate = 0;        // frames per second delivered; 0: as announced
  bool dim = false;       // a dim room: half the announced rate
  double bus = 0;         // bytes per second the bus carries; 0: the model's
  std::uint32_t delay_ms = 0;  // the first frame comes this late
  std::uint32_t silent = 0;    // a fourcc that streams but never sends
  std::uint32_t cache = 0;     // frames made once and replayed
  // Faults.
  bool deny = false;      // open fails with EACCES
  bool busy = false;      // another process holding the path has the camera
  std::uint32_t unplug = 0;  // unplugged once the program has taken this many frames (once)
  std::uint32_t stall = 0;   // sends nothing more once the program has taken this many frames
  std::uint32_t short_every = 0, error_every = 0, empty_every = 0;
  bool no_dht = false;    // MJPEG without Huffman tables
  bool pad = false;       // MJPEG padded with zeros after its end
  bool realtime = false;  // stamps on the wall clock, flagged as unknown
  std::uint32_t jump_back = 0;  // from this frame on, stamps 2 s earlier
  std::uint32_t jpeg_width = 0, jpeg_height = 0;  // MJPEG pictures of this size, whatever was set; 0: as set
};

// nullopt and a reason for text that does not say which camera to be.
std::optional<Options> ParseOptions(std::string_view text, std::string* error);

}  // namespace webcam
