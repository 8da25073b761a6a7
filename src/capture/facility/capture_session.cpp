#include "capture/facility/capture_session.h"

#include <cstdlib>
#include <utility>

#include "capture/writers/bmp.h"
#include "capture/facility/capture_testing.h"
#include "capture/drivers/picture.h"
#include "capture/modules/recording.h"
#include "capture/drivers/registry.h"

namespace cap {
namespace {

std::optional<std::vector<DriverEntry>>& TestDrivers() {
  static std::optional<std::vector<DriverEntry>> drivers;
  return drivers;
}

// Looked for at each connect: a camera plugged in while the program runs
// is there at the next start.
std::vector<DriverEntry> Drivers() {
  return TestDrivers() ? *TestDrivers() : InstalledDrivers();
}

}  // namespace

namespace testing {
void UseDrivers(std::optional<std::vector<DriverEntry>> drivers) {
  TestDrivers() = std::move(drivers);
}
}  // namespace testing

Result<void> CaptureSession::Connect(std::size_t index) {
  Disconnect();
  const std::vector<DriverEntry> drivers = Drivers();
  if (index >= drivers.size())
    return Fail("no capture driver " + std::to_string(index) + " (" +
                    std::to_string(drivers.size()) + " installed)",
                Cause::NoCamera);
  driver_name_ = drivers[index].name;
  auto camera = drivers[index].connect();
  if (!camera) {
    Error e = camera.error();
    if (e.cause == Cause::Other || e.cause == Cause::NotFound) e.cause = Cause::NoCamera;
    return e;
  }
  camera_ = std::move(camera.value());
  // The camera's own name: its card's, also where it was asked for by path.
  if (std::string name = camera_->Name(); !name.empty()) driver_name_ = std::move(name);
  asked_ = std::chrono::steady_clock::now();
  return {};
}

bool CaptureSession::Disconnect() {
  const bool had = camera_ != nullptr;
  camera_.reset();
  current_ = RawFrame{};
  still_.Drop();
  lost_ = had_frame_ = timed_out_ = false;
  return had;
}

std::optional<StreamFormat> CaptureSession::Format() const {
  if (!camera_) return std::nullopt;
  return camera_->Format();
}

NextStatus CaptureSession::NextFrame(RawFrame& out, std::chrono::milliseconds timeout) {
  if (!camera_ || lost_) return NextStatus::Lost;
  const NextStatus status = camera_->Next(out, timeout);
  if (status == NextStatus::Lost) lost_ = true;
  asked_ = std::chrono::steady_clock::now();
  return status;
}

std::uint64_t CaptureSession::Broken() const {
  if (!camera_) return 0;
  const CameraCounters c = camera_->Counters();
  return c.skipped_error + c.skipped_short + c.skipped_corrupt;
}

void CaptureSession::DropIfIdle() {
  // Longer than any pause between the grabs of a burst, however slow the
  // picture is to show; shorter than a user's.
  constexpr std::chrono::milliseconds kIdle{500};
  if (std::chrono::steady_clock::now() - asked_ > kIdle) camera_->DropQueued();
}

void CaptureSession::ShowLive(const RawFrame& frame) {
  if (decoder_.DecodeLive(frame, view_.ViewSize(), live_)) view_.ShowPicture(live_);
}

std::chrono::milliseconds CaptureSession::GrabWait() const {
  using std::chrono::milliseconds;
  // Real cameras can take a second or two to deliver their first frame.
  // Once a camera has gone quiet, a burst must not turn into minutes of
  // waiting: each further grab only looks briefly until frames come back.
  if (timed_out_) return milliseconds(50);
  return had_frame_ ? milliseconds(1000) : milliseconds(2500);
}

Result<void> CaptureSession::Grab() {
  if (!camera_) return Fail("no camera connected", Cause::NoCamera);
  if (lost_) return Fail("camera lost: " + driver_name_, Cause::CameraLost);
  DropIfIdle();
  // Into the spare frame and swap, so a burst reuses two buffers instead of
  // allocating one per frame, and a failed grab keeps the current one.
  const NextStatus status =
      NextPicture(*camera_, decoder_, spare_, view_.ViewSize(), live_, GrabWait());
  asked_ = std::chrono::steady_clock::now();
  switch (status) {
    case NextStatus::Ok:
      std::swap(current_, spare_);
      ++current_serial_;
      had_frame_ = true;
      timed_out_ = false;
      view_.ShowPicture(live_);
      return {};
    case NextStatus::Timeout:
      timed_out_ = true;
      return Fail("no frame from " + driver_name_ + " in time", Cause::NoFrames);
    case NextStatus::Lost: {
      lost_ = true;
      const Error why = camera_->Failure();
      return Fail("camera lost: " + driver_name_ + ": " + why.message, why.cause);
    }
  }
  return Fail("unexpected camera status");
}

Result<void> CaptureSession::SaveCurrent(const std::string& path) {
  if (!camera_ || current_.data.empty())
    return Fail("nothing to save in " + path + ": no current frame", Cause::NoPicture);
  if (auto ahead = still_.Await(current_serial_)) {
    if (!*ahead) return Fail("cannot save " + path + ": " + ahead->error().message);
    return SaveBmp(path, *ahead->value());
  }
  // Not made ahead (a save straight after a grab): decoded here.
  Image full;
  if (auto d = decoder_.Decode(current_, full); !d)
    return Fail("cannot save " + path + ": " + d.error().message);
  return SaveBmp(path, full);
}

void CaptureSession::PrepareSave() {
  // A recording's frames are not final until it is over.
  if (!camera_ || recording_ || current_.data.empty()) return;
  still_.Start(current_, current_serial_);
}

namespace {

// A sound server that has not answered by then is not waited for: the
// recording goes on without sound.
constexpr std::chrono::milliseconds kSoundWait{1000};

// The sound BROVELTA_AUDIO asks for, already connecting; nullptr for none.
std::unique_ptr<SoundTrack> BeginSound(FrameRate rate, std::string* problem) {
  const SoundSetting setting = ParseSoundSetting(std::getenv("BROVELTA_AUDIO"));
  if (setting.off) return nullptr;
  auto input = OpenSoundInput(setting.source);
  if (!input) {
    *problem = "recording without sound: " + input.error().message;
    return nullptr;
  }
  return std::make_unique<SoundTrack>(std::move(input.value()), rate.period_us());
}

}  // namespace

RecordingResult CaptureSession::Record(StopRequest& stop) {
  RecordingResult result;
  if (!camera_ || lost_) {
    result.error = Fail("nothing to record: no camera connected",
                        lost_ ? Cause::CameraLost : Cause::NoCamera);
    return result;
  }
  if (capture_file_.empty()) {
    result.error = Fail("nothing to record into: no capture file named", Cause::NotFound);
    return result;
  }
  const StreamFormat video = camera_->Format();
  std::string sound_problem;
  std::unique_ptr<SoundTrack> sound = BeginSound(video.rate, &sound_problem);
  std::optional<SoundFormat> sound_format;
  if (sound) {
    sound_format = sound->WaitReady(kSoundWait);
    if (!sound_format) {
      sound_problem = "recording without sound: " + sound->Problem();
      sound.reset();
    }
  }
  auto file = OpenVideoFile(capture_file_, RecordingFormat{video, sound_format});
  if (!file) {
    result.error = file.error();
    result.sound_problem = sound_problem;
    return result;
  }
  RawFrame last;
  recording_ = true;
  // A recording holds what the camera saw from now on: frames it kept from
  // before (since the last grab, or since it started) are not part of it.
  camera_->DropQueued();
  result = cap::Record(*this, *file.value(), view_, stop, last, video.rate, sound.get());
  recording_ = false;
  if (result.sound_problem.empty()) result.sound_problem = sound_problem;
  // The picture left in the window, and saved by a later still, is the last
  // one that went into the file.
  if (!last.data.empty()) {
    current_ = std::move(last);
    ++current_serial_;
    ShowLive(current_);
  }
  return result;
}

}  // namespace cap
