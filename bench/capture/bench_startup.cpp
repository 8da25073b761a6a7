// Start-up to window shown: spawns a program on the X server in $DISPLAY and
// times the moment its top-level window is mapped, watching the root window
// from outside. Run without a window manager so the map is seen on the root.
//   bench_startup RUNS PROGRAM [PROGRAM2]
#include <xcb/xcb.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

extern char** environ;

namespace {

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Seconds from spawn to the first MapNotify of a top-level window; -1 on failure.
double TimeToMap(xcb_connection_t* c, xcb_window_t root, const char* program) {
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(program), nullptr};
  const double start = Now();
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return -1;
  double shown = -1;
  while (shown < 0 && Now() - start < 20) {
    std::unique_ptr<xcb_generic_event_t, decltype(&free)> e(xcb_poll_for_event(c), &free);
    if (!e) {
      usleep(200);
      continue;
    }
    if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) shown = Now() - start;
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return shown;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RUNS PROGRAM [BASELINE]\n", argv[0]);
    return 2;
  }
  const int runs = std::max(1, atoi(argv[1]));
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::printf("no X server in DISPLAY\n");
    return 0;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  std::vector<std::vector<double>> times(argc - 2);
  for (int r = 0; r < runs; ++r)  // alternate, so drift hits both alike
    for (int p = 2; p < argc; ++p) times[p - 2].push_back(TimeToMap(c, root, argv[p]));
  for (int p = 2; p < argc; ++p) {
    auto& t = times[p - 2];
    std::sort(t.begin(), t.end());
    std::printf("%-40s min %.1f ms  median %.1f ms  max %.1f ms\n", argv[p], t.front() * 1e3,
                Median(t) * 1e3, t.back() * 1e3);
  }
  if (argc == 4)
    std::printf("ratio of medians: %.3f (target <= 1.2)\n", Median(times[0]) / Median(times[1]));
  xcb_disconnect(c);
  return 0;
}
