// Every word the capture window shows or prints: the Spanish of the status
// line and the English of stderr, in one place, built from numbers and
// causes alone, so that tests read them without a widget.
#pragma once

#include <QString>
#include <string>

#include "capture/core/result.h"
#include "capture/facility/frame_view.h"
#include "capture/facility/recorder.h"

namespace cap {

// What the status line says about a failure, in the user's words.
QString CauseText(Cause cause, const std::string& holder = {});
// What a user can do about a failure, for stderr; nullptr where there is
// nothing to add to the message.
const char* Advice(Cause cause);
// "15 fps": what a camera that delivers less than it announced really gives.
QString RealRate(double fps);
// "sonido |||···": a level from -60 dBFS (no bar) to full scale (all bars).
QString SoundMeter(double db);
// "name · 640×480 MJPEG · 30 fps": what the camera runs at, and whether in
// a lighter mode than asked for, for the bus.
QString FormatLine(const QString& name, const StreamFormat& format, bool lighter);
QString NoCameraLine();
// A driver that is installed but did not connect, and why.
QString NotAnsweringLine(const QString& driver, const Error& why);
QString DisconnectedLine();
QString CameraLostLine();
// A grab that brought no picture, and why.
QString NoPictureLine(Cause cause);
QString NotSavedLine(Cause cause);
// The line while recording: time, sound, frames, losses, how to stop.
QString ProgressLine(const RecordingProgress& p);
// The line once a recording is over, for camera `driver`.
QString RecordedLine(const QString& driver, const RecordingResult& r);
// For stderr, when the disk cost frames; empty when it did not.
std::string DiskLossReport(const RecordingResult& r);

}  // namespace cap
