#include "capture_session.h"

#include "picture.h"
#include "registry.h"

namespace cap {

Result<void> CaptureSession::Connect(std::size_t index) {
  Disconnect();
  const auto& drivers = InstalledDrivers();
  if (index >= drivers.size())
    return Fail("no capture driver " + std::to_string(index) + " (" +
                std::to_string(drivers.size()) + " installed)");
  driver_name_ = drivers[index].name;
  auto camera = drivers[index].connect();
  if (!camera) return camera.error();
  camera_ = std::move(camera.value());
  return {};
}

bool CaptureSession::Disconnect() {
  const bool had = camera_ != nullptr;
  camera_.reset();
  lost_ = had_frame_ = timed_out_ = false;
  return had;
}

std::chrono::milliseconds CaptureSession::GrabWait() const {
  using std::chrono::milliseconds;
  // Real cameras can take a second or two to deliver their first frame.
  // Once a camera has gone quiet, a burst must not turn into minutes of
  // waiting: each further grab only looks briefly until frames come back.
  if (timed_out_) return milliseconds(50);
  return had_frame_ ? milliseconds(1000) : milliseconds(2500);
}

NextStatus CaptureSession::Grab() {
  if (!camera_ || lost_) return NextStatus::Lost;
  // Decode into the spare picture and swap, so a burst reuses two buffers
  // instead of allocating one per frame.
  const NextStatus status = NextPicture(*camera_, decoder_, raw_, spare_, GrabWait());
  switch (status) {
    case NextStatus::Ok:
      std::swap(current_, spare_);
      had_frame_ = true;
      timed_out_ = false;
      break;
    case NextStatus::Timeout:
      timed_out_ = true;
      break;
    case NextStatus::Lost:
      lost_ = true;
      break;
  }
  return status;
}

}  // namespace cap
