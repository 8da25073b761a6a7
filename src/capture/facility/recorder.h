// Records from a capture window's driver into its capture file. Runs inside
// the WM_CAP_SEQUENCE send: the caller's handlers do not run meanwhile, the
// window keeps painting, and Esc, a mouse click or a request to close the
// window ends the recording.
#pragma once

#include <cstdint>
#include <string>

namespace cap {

class CaptureWindow;

struct RecordingResult {
  bool complete = false;     // ended by the user and every frame is in the file
  std::uint64_t written = 0;
  std::uint64_t dropped = 0;
  std::string error;         // why it did not complete, for stderr
  std::string sound_problem; // why there is no sound, or not all through, for stderr
};

class Recorder {
 public:
  explicit Recorder(CaptureWindow& window) : window_(window) {}
  RecordingResult Run();

 private:
  CaptureWindow& window_;
};

}  // namespace cap
