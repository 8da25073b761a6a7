// One connected capture driver: the open / next / close shape every driver
// shares. Closing is the destructor.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "capture/core/frame.h"
#include "capture/core/result.h"

namespace cap {

enum class NextStatus {
  Ok,       // `out` holds a good frame
  Timeout,  // no good frame within the time allowed; the camera may recover
  Lost,     // the device is gone; every later call returns Lost at once
};

struct CameraCounters {
  std::uint64_t delivered = 0;       // good frames handed out
  std::uint64_t skipped_error = 0;   // buffers the driver flagged as bad
  std::uint64_t skipped_short = 0;   // empty or truncated buffers
  std::uint64_t skipped_corrupt = 0; // JPEG frames that do not decode
};

class Camera {
 public:
  virtual ~Camera() = default;
  virtual std::string Name() const = 0;
  // What was negotiated with the device, read back after setting it.
  virtual StreamFormat Format() const = 0;
  // Waits at most `timeout` for the next good frame. Bad buffers are skipped
  // and counted here, never returned.
  virtual NextStatus Next(RawFrame& out, std::chrono::milliseconds timeout) = 0;
  virtual CameraCounters Counters() const = 0;
  // Drops the frames the camera made while nobody took them: the next good
  // frame is one captured after this call, or the one under way. A camera
  // that is left streaming between grabs keeps old frames queued.
  virtual void DropQueued() {}
  // True when the camera runs a lighter mode than it was asked for, because
  // the bus could not carry that one.
  virtual bool Lighter() const { return false; }
  // Why Next() said Lost: a camera unplugged, or one that never sent a frame.
  virtual Error Failure() const { return Fail("the device went away", Cause::CameraLost); }
};

}  // namespace cap
