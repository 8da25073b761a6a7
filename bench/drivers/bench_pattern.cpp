// What the test-pattern camera costs per frame, unpaced, since recording
// benchmarks count its CPU time along with the recorder's. Figures only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "capture/drivers/pattern.h"

int main() {
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* name;
    const char* options;
  };
  for (const Case& c : {Case{"YUYV 640x480", "pace=0"}, Case{"YUYV 1280x720", "pace=0,size=1280x720"},
                        Case{"MJPEG 640x480", "pace=0,format=mjpeg"},
                        Case{"MJPEG 1280x720", "pace=0,format=mjpeg,size=1280x720"}}) {
    auto cam = cap::ConnectPattern(cap::ParsePatternOptions(c.options, nullptr));
    if (!cam) return 1;
    cap::RawFrame raw;
    std::vector<double> rounds;
    for (int r = 0; r < 15; ++r) {
      const auto t0 = Clock::now();
      for (int i = 0; i < 30; ++i)
        if (cam.value()->Next(raw, std::chrono::milliseconds(1000)) != cap::NextStatus::Ok) return 1;
      rounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / 30);
    }
    std::sort(rounds.begin(), rounds.end());
    std::printf("pattern %-15s median %8.1f us/frame (min %7.1f, max %7.1f), %zu bytes/frame\n", c.name,
                rounds[rounds.size() / 2], rounds.front(), rounds.back(), raw.data.size());
  }
  return 0;
}
