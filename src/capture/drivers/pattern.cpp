#include "capture/drivers/pattern.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "capture/drivers/buffer_check.h"
#include "capture/core/capture_clock.h"
#include "capture/drivers/camera_options.h"
#include "capture/drivers/pattern_frames.h"
#include "capture/core/tj_handle.h"

namespace cap {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::int64_t> g_cpu_ns{0};

std::int64_t ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Adds the calling thread's CPU time over its life to the pattern's total.
struct CpuTimer {
  std::int64_t start = ThreadCpuNs();
  ~CpuTimer() { g_cpu_ns += ThreadCpuNs() - start; }
};

// A real camera queues this many frames; a caller further behind than that
// gets the newest one, as from a driver whose queue ran over.
constexpr std::uint64_t kQueuedTicks = 4;

class PatternCamera final : public Camera {
 public:
  explicit PatternCamera(const PatternOptions& o)
      : opt_(o),
        frames_(o.pixel, o.size),
        t0_(o.flash ? WholeSecond(Clock::now()) : Clock::now()),
        check_tj_(ChecksHeader(o.pixel) ? MakeTjDecompressor() : nullptr) {}

  // Frames made before the clock starts, so that a benchmark sees only
  // what the facility spends on them.
  void FillRing(std::size_t count) {
    ring_.resize(count);
    for (std::size_t i = 0; i < count; ++i) Produce(i, std::uint32_t(i + 1), ring_[i]);
  }

  bool Ready() const { return frames_.Ready() && (check_tj_ || !ChecksHeader(opt_.pixel)); }

  std::string Name() const override { return kPatternName; }

  StreamFormat Format() const override { return {opt_.pixel, opt_.size, FrameRate{opt_.fps, 1}}; }

  CameraCounters Counters() const override { return counters_; }

  // The schedule moves on to the frame under way now, as a camera's queue
  // is emptied.
  void DropQueued() override {
    if (opt_.paced) next_tick_ = std::max(next_tick_, TickAt(Clock::now()));
  }

  NextStatus Next(RawFrame& out, std::chrono::milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (opt_.lost_after && counters_.delivered >= *opt_.lost_after) return NextStatus::Lost;
      Clock::time_point due = Clock::now();
      if (opt_.paced) {
        const Clock::time_point now = Clock::now();
        const std::uint64_t newest = TickAt(now);
        if (newest > next_tick_ + kQueuedTicks) next_tick_ = newest;
        due = DueTime(next_tick_);
        if (due > now) {
          if (due > deadline) {
            std::this_thread::sleep_until(deadline);
            return NextStatus::Timeout;
          }
          std::this_thread::sleep_until(due);
        }
      }
      const std::uint64_t tick = next_tick_++;
      ++produced_;
      {
        const CpuTimer timer;
        if (ring_.empty()) {
          Produce(tick, std::uint32_t(counters_.delivered + 1), out);
        } else {
          const RawFrame& made = ring_[counters_.delivered % ring_.size()];
          out.pixel = made.pixel;
          out.size = made.size;
          out.data.assign(made.data.begin(), made.data.end());
          out.sequence = tick;
        }
        if (opt_.flash && FirstInSecond(DueTime(tick))) frames_.PaintWhite(out);
        if (ring_.empty()) BreakIfDue(out);
      }
      // Its own schedule is the frame's capture time.
      out.timestamp_us = MonotonicUs(due);

      const BufferCheck c =
          CheckBuffer(out.pixel, out.size, 0, out.data.data(), out.data.size(), false, check_tj_.get());
      if (c.verdict == BufferVerdict::Good) {
        out.checked = ChecksHeader(out.pixel);
        ++counters_.delivered;
        return NextStatus::Ok;
      }
      if (c.verdict == BufferVerdict::Corrupt)
        ++counters_.skipped_corrupt;
      else
        ++counters_.skipped_short;
      if (Clock::now() >= deadline) return NextStatus::Timeout;
    }
  }

 private:
  // The delivered rates, each holding for hold_ns_ from its start; the last
  // one runs on. Ticks count delivered frames from t0_.
  int Rates() const { return opt_.deliver.empty() ? 1 : int(opt_.deliver.size()); }
  int RateOf(int segment) const { return opt_.deliver.empty() ? opt_.fps : opt_.deliver[std::size_t(segment)]; }
  std::uint64_t TicksIn(int segment) const {
    return std::uint64_t(hold_ns_) * std::uint64_t(RateOf(segment)) / 1'000'000'000u;
  }
  std::uint64_t TickAt(Clock::time_point t) const {
    std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t - t0_).count();
    if (ns <= 0) return 0;
    std::uint64_t ticks = 0;
    int seg = 0;
    for (; seg + 1 < Rates() && ns >= hold_ns_; ++seg) {
      ticks += TicksIn(seg);
      ns -= hold_ns_;
    }
    return ticks + std::uint64_t(ns) * std::uint64_t(RateOf(seg)) / 1'000'000'000u;
  }
  Clock::time_point DueTime(std::uint64_t tick) const {
    std::int64_t start = 0;
    int seg = 0;
    for (; seg + 1 < Rates() && tick >= TicksIn(seg); ++seg) {
      tick -= TicksIn(seg);
      start += hold_ns_;
    }
    return t0_ + std::chrono::nanoseconds(start + std::int64_t(tick * 1'000'000'000u / std::uint64_t(RateOf(seg))));
  }
  int RateAt(Clock::time_point t) const {
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t - t0_).count();
    return RateOf(std::clamp<int>(int(ns / hold_ns_), 0, Rates() - 1));
  }

  static Clock::time_point WholeSecond(Clock::time_point t) {
    return Clock::time_point(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()));
  }
  bool FirstInSecond(Clock::time_point due) const {
    const auto into = due - WholeSecond(due);
    return into < std::chrono::nanoseconds(1'000'000'000 / RateAt(due));
  }
  void Produce(std::uint64_t tick, std::uint32_t n, RawFrame& out) {
    frames_.Paint(tick, n, out);
    out.sequence = tick;
  }
  // A raw frame comes up short, a JPEG is cut off in the middle of its data;
  // after any flash, which is painted whole.
  void BreakIfDue(RawFrame& out) const {
    const bool bad = (opt_.corrupt_every && produced_ % *opt_.corrupt_every == 0) ||
                     (opt_.broken_first && produced_ <= *opt_.broken_first);
    if (bad && !out.data.empty()) out.data.resize(out.data.size() / 2);
  }

  PatternOptions opt_;
  PatternFrames frames_;
  Clock::time_point t0_;
  std::int64_t hold_ns_ = std::int64_t(opt_.hold_seconds) * 1'000'000'000;
  std::uint64_t next_tick_ = 0;
  std::uint64_t produced_ = 0;
  std::vector<RawFrame> ring_;
  CameraCounters counters_;
  TjHandle check_tj_;
};

}  // namespace

std::chrono::nanoseconds PatternCpuTime() { return std::chrono::nanoseconds(g_cpu_ns.load()); }

Result<std::unique_ptr<Camera>> ConnectPattern(const PatternOptions& options) {
  if (options.busy)
    return Fail(std::string(kPatternName) + ": device busy (simulated): Device or resource busy",
                Cause::CameraBusy);
  if (!PatternSizeFits(options.size)) return Fail(std::string(kPatternName) + ": frame size out of range");
  if (options.fps < 1 || options.fps > kMaxFrameRate || options.hold_seconds < 1 ||
      std::any_of(options.deliver.begin(), options.deliver.end(),
                  [](int r) { return r < 1 || r > kMaxFrameRate; }))
    return Fail(std::string(kPatternName) + ": frame rate out of range");
  if (!PatternPaints(InfoFor(options.pixel)))
    return Fail(std::string(kPatternName) + ": cannot paint " + InfoFor(options.pixel).name + " frames");
  auto cam = std::make_unique<PatternCamera>(options);
  if (!cam->Ready()) return Fail(std::string(kPatternName) + ": JPEG encoder could not be created");
  if (options.ring) cam->FillRing(*options.ring);
  return std::unique_ptr<Camera>(std::move(cam));
}

std::uint32_t ReadFrameCounter(const Image& picture) {
  if (picture.size.width < kCounterBits * kCounterBlock || picture.size.height < kCounterBlock ||
      picture.bgr.size() < picture.stride() * kCounterBlock)
    return 0;
  std::uint32_t n = 0;
  for (int i = 0; i < kCounterBits; ++i) {
    unsigned sum = 0;
    for (int y = 0; y < kCounterBlock; ++y) {
      const std::uint8_t* p = picture.bgr.data() + y * picture.stride() + i * kCounterBlock * 3;
      for (int k = 0; k < kCounterBlock * 3; ++k) sum += p[k];
    }
    const bool one = sum >= 128u * kCounterBlock * kCounterBlock * 3;
    n = (n << 1) | (one ? 1u : 0u);
  }
  return n;
}

}  // namespace cap
