// Errors travel as values from the place that knows what went wrong to the
// place that can tell the user; nothing in the capture facility throws.
#pragma once

#include <cerrno>
#include <string>
#include <utility>
#include <variant>

namespace cap {

// Why something failed, in the terms a user is told (the capture window
// says it in its status line); the message keeps the details.
enum class Cause {
  Other,
  DiskFull,
  PermissionDenied,
  NotFound,        // a folder or device that is not there
  CameraLost,
  NoCamera,        // nothing connected, or the connect failed
  CameraBusy,
  NoPicture,       // nothing grabbed yet
  NoFrames,        // the camera streams but no frame ever comes, in any format
  NoBandwidth,     // the bus cannot carry the camera's stream (USB isochronous bandwidth)
  CameraFault,     // the camera or its bus failed to answer a request
  CameraForbidden, // the user may not open the camera device
  NoFormat,        // the device offers only formats we cannot show (H.264 alone)
};

struct Error {
  std::string message;  // one line, in English, for stderr and test output
  Cause cause = Cause::Other;
  std::string holder;   // CameraBusy: the program that has the camera, when known
};


template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error e) : v_(std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& value() const& { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : err_(std::move(e)), ok_(false) {}
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return err_; }

 private:
  Error err_;
  bool ok_ = true;
};

inline Error Fail(std::string message, Cause cause = Cause::Other) {
  return Error{std::move(message), cause, {}};
}

// The cause an errno value stands for when a call on a file or a folder
// returned it. A device's calls read errno otherwise (drivers/device_errors.h).
inline Cause CauseOfErrno(int err) {
  switch (err) {
    case ENOSPC: case EDQUOT: case EFBIG: return Cause::DiskFull;
    case EACCES: case EPERM: case EROFS: return Cause::PermissionDenied;
    case ENOENT: case ENOTDIR: case ENODEV: case ENXIO: return Cause::NotFound;
    case EBUSY: return Cause::CameraBusy;
    default: return Cause::Other;
  }
}

}  // namespace cap
