// Frames lost to a disk that stalls: the paced test-pattern camera at 30 fps
// MJPEG (its frames made once, so the clock sees no encoding), recorded
// through the real AVI writer into a file whose writes hold once for the
// stall's length, a second in. For each size and stall: frames written and
// lost (by the disk, and all told), the most the queue to the disk held, and
// how long after the disk came back a stop asked during the stall was done.
// Prints figures; never fails.
//   bench_slow_disk [folder]
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "capture/core/capture_clock.h"
#include "capture/drivers/pattern.h"
#include "capture/facility/recorder.h"
#include "capture/modules/recording.h"

namespace {

class PatternSource final : public cap::FrameSource {
 public:
  explicit PatternSource(std::unique_ptr<cap::Camera> camera) : camera_(std::move(camera)) {}
  cap::NextStatus NextFrame(cap::RawFrame& out, std::chrono::milliseconds timeout) override {
    return camera_->Next(out, timeout);
  }
  void ShowLive(const cap::RawFrame&) override {}
  std::uint64_t Broken() const override { return 0; }

 private:
  std::unique_ptr<cap::Camera> camera_;
};

class NoView final : public cap::FrameView {
 public:
  cap::Size ViewSize() const override { return {640, 360}; }
  void ShowPicture(const cap::LivePicture&) override {}
  void ShowProgress(const cap::RecordingProgress&) override {}
};

// Holds the write of frame `at` for `stall_s`; notes when the disk is back.
class StallingFile final : public cap::VideoFile {
 public:
  StallingFile(std::unique_ptr<cap::VideoFile> file, std::uint64_t at, double stall_s)
      : file_(std::move(file)), at_(at), stall_s_(stall_s) {}
  void LeadIn(std::uint64_t frames) override { file_->LeadIn(frames); }
  cap::Result<void> Write(const cap::RawFrame& f) override {
    if (file_->FramesWritten() == at_ && back_us == 0) {
      stall_from_us = cap::MonotonicUs();
      std::this_thread::sleep_for(std::chrono::duration<double>(stall_s_));
      back_us = cap::MonotonicUs();
    }
    return file_->Write(f);
  }
  cap::Result<void> WriteSound(const std::int16_t* s, std::size_t n) override { return file_->WriteSound(s, n); }
  cap::Result<void> Finish() override { return file_->Finish(); }
  std::uint64_t FramesWritten() const override { return file_->FramesWritten(); }
  std::uint64_t FramesDropped() const override { return file_->FramesDropped(); }
  std::atomic<std::int64_t> stall_from_us{0};
  std::atomic<std::int64_t> back_us{0};

 private:
  std::unique_ptr<cap::VideoFile> file_;
  std::uint64_t at_;
  double stall_s_;
};

// Stops at a fixed time, or once the stall has run for `into_stall_s`.
class StopWhen final : public cap::StopRequest {
 public:
  StopWhen(double after_s, const StallingFile* file, double into_stall_s)
      : at_us_(cap::MonotonicUs() + std::int64_t(after_s * 1e6)), file_(file), into_us_(std::int64_t(into_stall_s * 1e6)) {}
  bool StopRequested() override {
    const std::int64_t now = cap::MonotonicUs();
    const bool due = file_ ? file_->stall_from_us != 0 && now - file_->stall_from_us >= into_us_ : now >= at_us_;
    if (due && !stopped_us) stopped_us = now;
    return stopped_us != 0;
  }
  std::int64_t stopped_us = 0;

 private:
  std::int64_t at_us_;
  const StallingFile* file_;
  std::int64_t into_us_;
};

struct Figures {
  cap::RecordingResult r;
  std::int64_t done_after_back_us = 0;
};

Figures RecordOnce(const std::string& folder, const std::string& size, double stall_s, bool stop_in_stall) {
  std::string warning;
  auto camera = cap::ConnectPattern(cap::ParsePatternOptions("size=" + size + ",fps=30,format=mjpeg,ring=30", &warning));
  Figures f;
  if (!camera) {
    f.r.error = camera.error();
    return f;
  }
  PatternSource source(std::move(camera.value()));
  const cap::StreamFormat format{cap::PixelFormat::MJPEG, {}, cap::FrameRate{30, 1}};
  cap::StreamFormat real = format;
  std::sscanf(size.c_str(), "%dx%d", &real.size.width, &real.size.height);
  auto opened = cap::OpenVideoFile(folder + "/bench.avi", {real, std::nullopt});
  if (!opened) {
    f.r.error = opened.error();
    return f;
  }
  StallingFile file(std::move(opened.value()), 30, stall_s);
  NoView view;
  StopWhen stop(1 + stall_s + 2, stop_in_stall ? &file : nullptr, stall_s / 2);
  cap::RawFrame last;
  f.r = cap::Record(source, file, view, stop, last, real.rate);
  f.done_after_back_us = cap::MonotonicUs() - file.back_us;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir tmp;
  const std::string folder = argc > 1 ? argv[1] : tmp.path().toStdString();
  std::printf("30 fps MJPEG, one write held a second in; queue bound %.0f s, %zu MiB\n", cap::QueueLimits{}.seconds,
              cap::QueueLimits{}.bytes >> 20);
  std::printf("%-10s %7s %8s %6s %6s %10s %14s\n", "size", "stall s", "written", "lost", "disk", "queue MiB",
              "stop done ms");
  for (const char* size : {"1280x720", "1920x1080", "3840x2160"}) {
    for (double stall : {0.5, 1.0, 2.0, 4.0}) {
      const Figures whole = RecordOnce(folder, size, stall, false);
      const Figures stopped = RecordOnce(folder, size, stall, true);
      if (whole.r.error) {
        std::printf("%-10s %7.1f error: %s\n", size, stall, whole.r.error->message.c_str());
        continue;
      }
      std::printf("%-10s %7.1f %8llu %6llu %6llu %10.1f %14.0f\n", size, stall, (unsigned long long)whole.r.written,
                  (unsigned long long)whole.r.dropped, (unsigned long long)whole.r.dropped_by_disk,
                  double(whole.r.queue_peak_bytes) / (1 << 20), double(stopped.done_after_back_us) / 1e3);
    }
  }
  return 0;
}
