// The one frame path behind a capture window: the connected driver, the
// current frame as the camera delivered it, grabs, saves and recordings. It
// shows what it does through a FrameView and knows no widget. Whether the
// camera is lost is decided here, for grabs and recordings alike.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "capture/core/camera.h"
#include "capture/drivers/decode.h"
#include "capture/core/frame.h"
#include "capture/facility/frame_view.h"
#include "capture/facility/recorder.h"
#include "capture/core/result.h"
#include "capture/facility/still_ahead.h"

namespace cap {

class CaptureSession final : private FrameSource {
 public:
  explicit CaptureSession(FrameView& view) : view_(view) {}
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  // Drops the driver that is there, then connects driver `index` of the
  // installed list.
  Result<void> Connect(std::size_t index);
  // False when there was nothing to disconnect.
  bool Disconnect();

  bool Connected() const { return camera_ != nullptr; }
  bool Lost() const { return lost_; }
  // The last grab waited in vain for a camera that had been sending.
  bool Stalled() const { return timed_out_; }
  // The camera runs a lighter mode than it was asked for (see Camera).
  bool Lighter() const { return camera_ && camera_->Lighter(); }
  const std::string& DriverName() const { return driver_name_; }
  // What the connected camera delivers.
  std::optional<StreamFormat> Format() const;

  // Fetches the next good frame, shows it and holds it as the current frame.
  // A lost camera answers at once; a silent one is waited for only briefly
  // once it has timed out.
  Result<void> Grab();

  // The current frame, decoded at full size, as a bitmap file.
  Result<void> SaveCurrent(const std::string& path);
  // Starts decoding the current frame for a save, off this thread, once it
  // is final (a burst or a recording over): the save then only writes.
  void PrepareSave();

  void SetCaptureFile(std::string path) { capture_file_ = std::move(path); }

  // Records into the capture file until `stop` says so; the last frame
  // recorded becomes the current one.
  RecordingResult Record(StopRequest& stop);

 private:
  NextStatus NextFrame(RawFrame& out, std::chrono::milliseconds timeout) override;
  void ShowLive(const RawFrame& frame) override;
  std::uint64_t Broken() const override;
  std::chrono::milliseconds GrabWait() const;
  // Frames the camera kept while nobody asked are dropped before a grab
  // that follows a pause: the user wants what the camera sees now.
  void DropIfIdle();

  FrameView& view_;
  std::unique_ptr<Camera> camera_;
  FrameDecoder decoder_;
  RawFrame current_;  // as delivered; decoded in full only when saved
  std::uint64_t current_serial_ = 0;  // counts every frame made current
  StillAhead still_;
  RawFrame spare_;
  LivePicture live_;
  std::string driver_name_;
  std::string capture_file_;
  bool lost_ = false;
  bool had_frame_ = false;
  bool timed_out_ = false;
  bool recording_ = false;
  std::chrono::steady_clock::time_point asked_;  // when frames were last asked for
};

}  // namespace cap
