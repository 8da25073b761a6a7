// Frames with a readable counter, and the outside tools that judge files.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/core/frame.h"

namespace testkit {

// 24 blocks of 16x16 along the top edge, block i at x = 16i, most
// significant bit first, white = 1. Frames must be at least 384 wide.
constexpr int kCounterBits = 24;
cap::RawFrame YuyvFrame(cap::Size size, std::uint32_t counter, std::uint64_t sequence);
cap::RawFrame MjpegFrame(cap::Size size, std::uint32_t counter, std::uint64_t sequence);

// Runs a tool, returns its exit code; stdout and stderr are collected.
struct Run {
  int code = -1;
  QByteArray out, err;
};
Run Tool(const QString& program, const QStringList& args);

// ffmpeg decoding the whole file: what it complains about (empty = clean).
QString DecodeErrors(const std::string& avi);
// ffprobe's frame count after decoding every frame, and the duration.
struct Probe {
  long long frames = -1;
  double duration = -1;
};
Probe ProbeAvi(const std::string& avi);
// Every decoded picture read back as its counter (no repeats added).
std::vector<std::uint32_t> ReadCounters(const std::string& avi, cap::Size size);
// Each decoded picture's place in time, in frame periods from the start.
std::vector<long long> FrameSlots(const std::string& avi);

// A tmpfs of `bytes` mounted on a fresh folder for the life of the object.
// ok() is false when this process may not mount (not root, no privilege).
class ScratchMount {
 public:
  explicit ScratchMount(long long bytes);
  ~ScratchMount();
  bool ok() const { return ok_; }
  const std::string& dir() const { return dir_; }
  bool MakeReadOnly();
  // Fills the file system to the last block with a ballast file.
  bool Fill();

 private:
  std::string dir_;
  bool ok_ = false;
};

std::vector<std::uint8_t> ReadAll(const std::string& path);
std::vector<std::string> ListDir(const std::string& dir);

}  // namespace testkit
