// The state behind one capture window: the connected driver, the decoder
// and the current frame. No widget here; the window shows what it holds.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "camera.h"
#include "decode.h"
#include "frame.h"
#include "result.h"

namespace cap {

class CaptureSession {
 public:
  CaptureSession() = default;
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  // Drops the driver that is there, then connects driver `index` of the
  // installed list.
  Result<void> Connect(std::size_t index);
  // False when there was nothing to disconnect.
  bool Disconnect();

  bool Connected() const { return camera_ != nullptr; }
  bool Lost() const { return lost_; }
  const std::string& DriverName() const { return driver_name_; }
  Camera* camera() { return camera_.get(); }
  FrameDecoder& decoder() { return decoder_; }

  // Fetches the next good frame into Current(). A lost camera answers at
  // once; a silent one is waited for only briefly once it has timed out.
  NextStatus Grab();

  const Image& Current() const { return current_; }
  void SetCurrent(Image picture) { current_ = std::move(picture); }

  const std::string& CaptureFile() const { return capture_file_; }
  void SetCaptureFile(std::string path) { capture_file_ = std::move(path); }

 private:
  std::chrono::milliseconds GrabWait() const;

  std::unique_ptr<Camera> camera_;
  FrameDecoder decoder_;
  RawFrame raw_;
  Image current_;
  Image spare_;
  std::string driver_name_;
  std::string capture_file_;
  bool lost_ = false;
  bool had_frame_ = false;
  bool timed_out_ = false;
};

}  // namespace cap
