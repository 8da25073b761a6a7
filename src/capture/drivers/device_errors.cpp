#include "capture/drivers/device_errors.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace cap {

Cause CauseOfDeviceErrno(DeviceCall call, int err) {
  switch (err) {
    case EACCES: case EPERM:
      return call == DeviceCall::Open ? Cause::CameraForbidden : Cause::Other;
    case EBUSY: return Cause::CameraBusy;
    case ENOENT: case ENOTDIR: case ENXIO:
      return call == DeviceCall::Open ? Cause::NotFound : Cause::CameraLost;
    case ENODEV:
      return call == DeviceCall::Open ? Cause::NotFound : Cause::CameraLost;
    // uvcvideo says ENOSPC when the isochronous bandwidth a mode needs is
    // not free on the bus.
    case ENOSPC:
      return call == DeviceCall::Buffers || call == DeviceCall::Stream ? Cause::NoBandwidth
                                                                       : Cause::CameraFault;
    case EIO: case EPROTO: case ETIMEDOUT: case EPIPE: case EOVERFLOW:
      return call == DeviceCall::Frame ? Cause::CameraLost : Cause::CameraFault;
    default: return Cause::Other;
  }
}

std::string DeviceHolder(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path device = fs::weakly_canonical(path, ec);
  if (ec) return {};
  const std::string self = std::to_string(getpid());
  fs::directory_iterator procs("/proc", ec), end;
  for (; !ec && procs != end; procs.increment(ec)) {
    const std::string pid = procs->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    std::error_code fd_ec;
    fs::directory_iterator fds(procs->path() / "fd", fd_ec);
    for (; !fd_ec && fds != end; fds.increment(fd_ec)) {
      std::error_code link_ec;
      if (fs::read_symlink(fds->path(), link_ec) != device || link_ec) continue;
      std::ifstream comm(procs->path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (!name.empty()) return name;
    }
  }
  return {};
}

}  // namespace cap
