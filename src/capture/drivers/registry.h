// The capture drivers this process can offer, in the order the capture
// window numbers them (driver 0 first).
//
// BROVELTA_CAMERA chooses them:
//   unset or "auto"  the colour V4L2 cameras (a device's nodes together,
//                    devices in node number order), then the PipeWire
//                    session's cameras that V4L2 does not already give, then
//                    infrared cameras, then the test pattern; so the pattern
//                    is driver 0 only when no camera is attached
//   "test"           the test pattern alone
//   "test:OPTIONS"   the test pattern alone, with comma-separated options:
//                      size=WxH     frame size (width even, 384..7680;
//                                   height 16..4320; default kPreferredSize)
//                      fps=N        frames per second, 1..kMaxFrameRate
//                                   (default kPreferredFps)
//                      format=F     any name of the pixel-format table in
//                                   lower case (default yuyv)
//                      pace=0       hand out frames as fast as asked instead
//                                   of at the frame rate
//                      busy         connecting fails as if the camera were
//                                   in use
//                      lost=N       after N frames the camera is lost
//                      corrupt=K    every K-th frame produced is damaged
//                                   (skipped and counted, never handed out)
//                      ring=N       frames 1..N made at connect and handed
//                                   out in turn (for benchmarks)
//                      flash        the first frame at or after each whole
//                                   second of the monotonic clock is white
//                    e.g. test:size=1280x720,fps=30,format=mjpeg
//                    An option not understood is reported and keeps its
//                    default.
//   "pipewire"       the PipeWire session's cameras alone, V4L2 ones too;
//                    with none found, one entry for the session's default
//   "pipewire:NODE"  that PipeWire node alone (node.name or object.serial)
//   "none"           no driver at all
//   "/dev/videoN"    that device alone (any path starting with "/"); a path
//                    that is missing or not a capture device still gives the
//                    one entry, whose connect fails with the reason
//   "/dev/videoN:OPTIONS"  the same, asking for size=WxH, fps=N and
//                    format=F as the test pattern takes them (default
//                    kPreferredSize at kPreferredFps, MJPEG before YUYV)
// Any other value is reported and treated as "auto".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/core/camera.h"
#include "capture/core/result.h"

namespace cap {

class DeviceIo;
struct PipeWireNode;

struct DriverEntry {
  std::string name;  // "HD Webcam (/dev/video0)", "Patrón de prueba"
  // Opens, negotiates and starts streaming.
  std::function<Result<std::unique_ptr<Camera>>()> connect;
};

// One BROVELTA_CAMERA value (nullptr = unset). `warning` gets a one-line
// message for anything not understood.
std::vector<DriverEntry> DriversFor(const char* setting, std::string* warning);
// Where cameras are looked for: V4L2 devices under `dev_dir` through `io`
// (which must outlive the entries), PipeWire nodes from `pipewire_nodes`.
struct CameraSources {
  DeviceIo& io;
  std::string dev_dir;
  std::function<std::vector<PipeWireNode>()> pipewire_nodes;
};
std::vector<DriverEntry> DriversFor(const char* setting, std::string* warning,
                                    const CameraSources& sources);

// The list getenv("BROVELTA_CAMERA") gives, looked for afresh at each call
// (cameras come and go while the program runs); a value not understood is
// reported once on stderr.
std::vector<DriverEntry> InstalledDrivers();

}  // namespace cap
