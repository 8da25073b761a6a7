// Feeds a sound server's pipe source like a microphone that hears a click on
// every whole second of CLOCK_MONOTONIC: 16-bit mono, written as the
// samples fall due. A full pipe loses samples instead of queueing them, so
// whatever the server reads is never late.
//   click_feeder FIFO RATE [PERIOD_MS]
#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kClickMs = 4;

std::int64_t Ns(const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: click_feeder FIFO RATE [PERIOD_MS]\n");
    return 2;
  }
  const int rate = std::atoi(argv[2]);
  // Each write ends with the sample due at that moment. The pipe source
  // reports no latency of its own, so the server takes the newest sample as
  // captured when it reads it: samples held back for a longer period would
  // look up to a period late. One millisecond keeps that error out of a
  // measurement of sync; ten is what a microphone's server wakes for, the
  // load to measure cost with.
  const long period_ms = argc == 4 ? std::atol(argv[3]) : 1;
  const long wake_ns = std::clamp(period_ms, 1L, 20L) * 1'000'000;
  const int fd = ::open(argv[1], O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || rate < 8000) {
    std::perror(argv[1]);
    return 1;
  }
  // A desktop runs its sound at real-time priority; so does this microphone,
  // where it may (root), so that a busy machine does not make it late.
  sched_param rt{};
  rt.sched_priority = 10;
  (void)sched_setscheduler(0, SCHED_FIFO, &rt);
  // Small: a server that stops reading sees at most a few milliseconds of
  // stale sound when it comes back.
  (void)fcntl(fd, F_SETPIPE_SZ, 4096);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Sample k stands for the instant base + k / rate; base is a whole second.
  const std::int64_t base = std::int64_t(now.tv_sec) * 1'000'000'000;
  std::int64_t next = (Ns(now) - base) * rate / 1'000'000'000;
  const std::int64_t click = std::int64_t(rate) * kClickMs / 1000;
  std::vector<std::int16_t> buf;
  timespec wake = now;
  for (;;) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t due = (Ns(now) - base) * rate / 1'000'000'000;
    buf.clear();
    for (std::int64_t k = next; k < due; ++k) {
      const std::int64_t in_second = k % rate;
      // A square burst: its first sample is unmistakable.
      buf.push_back(in_second < click ? std::int16_t((in_second / 12) % 2 ? -24000 : 24000) : 0);
    }
    if (!buf.empty()) {
      const ssize_t n = ::write(fd, buf.data(), buf.size() * sizeof(std::int16_t));
      if (n < 0 && errno != EAGAIN) {
        if (errno == EPIPE) return 0;  // the server is gone
        std::perror("write");
        return 1;
      }
      // What did not fit is dropped. Writes this small (under PIPE_BUF) are
      // all or nothing, so the samples that do go stay in step.
      next = due;
    }
    wake.tv_nsec += wake_ns;
    if (wake.tv_nsec >= 1'000'000'000) {
      wake.tv_nsec -= 1'000'000'000;
      ++wake.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
  }
}
