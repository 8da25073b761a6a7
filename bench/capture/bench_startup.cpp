// Start-up to window shown: spawns a program on the X server in $DISPLAY and
// times, from outside, the moment its top-level window is mapped and the
// moment the caption of the button at 13,8 (90 x 25) is drawn: a window is
// shown to the user when its text is there, and Qt may map a window before
// it has loaded its fonts. Run without a window manager so the map is seen
// on the root. The programs take turns, and each run of a program is set
// against the run of the last one (the baseline) beside it, so that a
// machine whose speed drifts weighs on all alike.
//   bench_startup RUNS PROGRAM... [BASELINE]
#include <xcb/xcb.h>

#include <fcntl.h>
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

// True once dark (text) pixels stand inside the first button's box.
bool ButtonTextDrawn(xcb_connection_t* c, xcb_window_t w) {
  auto* reply = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 13 + 8, 8 + 4, 74, 17, ~0u), nullptr);
  if (!reply) return false;
  const uint8_t* px = xcb_get_image_data(reply);
  const int n = xcb_get_image_data_length(reply);
  // A window not yet painted reads black: text is dark pixels on a light
  // button face.
  int dark = 0, light = 0;
  for (int i = 0; i + 3 < n; i += 4) {
    const int sum = px[i] + px[i + 1] + px[i + 2];
    dark += sum < 240;
    light += sum > 540;
  }
  free(reply);
  return dark > 10 && light > n / 8;
}

struct Times {
  double map = -1;
  double text = -1;
};

// Seconds from spawn to the first MapNotify of a top-level window and to its
// first button's text; -1 on failure.
Times TimeToShow(xcb_connection_t* c, xcb_window_t root, const char* program) {
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(program), nullptr};
  Times t;
  // What the program prints is not part of what is timed.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const double start = Now();
  const int spawned = posix_spawn(&pid, program, &quiet, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return t;
  xcb_window_t window = 0;
  while (t.text < 0 && Now() - start < 20) {
    if (window && ButtonTextDrawn(c, window)) {
      t.text = Now() - start;
      break;
    }
    std::unique_ptr<xcb_generic_event_t, decltype(&free)> e(xcb_poll_for_event(c), &free);
    if (!e) {
      usleep(100);
      continue;
    }
    if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY && !window) {
      t.map = Now() - start;
      window = reinterpret_cast<xcb_map_notify_event_t*>(e.get())->window;
    }
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  // The server tears down what the program left, and the kernel its pages:
  // let that end before the next program starts, or whichever program comes
  // next in turn pays for it.
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  usleep(50 * 1000);
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RUNS PROGRAM... [BASELINE]\n", argv[0]);
    return 2;
  }
  const int runs = std::max(1, atoi(argv[1]));
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::printf("no X server in DISPLAY\n");
    return 0;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  std::vector<std::vector<double>> maps(argc - 2), texts(argc - 2);
  for (int r = 0; r < runs; ++r)  // alternate, so drift hits both alike
    for (int p = 2; p < argc; ++p) {
      const Times t = TimeToShow(c, root, argv[p]);
      maps[p - 2].push_back(t.map);
      texts[p - 2].push_back(t.text);
    }
  for (int p = 2; p < argc; ++p) {
    auto print = [&](const char* what, std::vector<double> t) {
      std::sort(t.begin(), t.end());
      std::printf("%-44s %-9s min %6.1f ms  median %6.1f ms  max %6.1f ms\n", argv[p], what,
                  t.front() * 1e3, Median(t) * 1e3, t.back() * 1e3);
    };
    print("mapped", maps[p - 2]);
    print("text", texts[p - 2]);
  }
  auto ratios = [](const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] > 0 && b[i] > 0) r.push_back(a[i] / b[i]);
    return r;
  };
  const int base = argc - 3;
  for (int p = 0; p < base; ++p) {
    std::printf("%s against %s:\n", argv[p + 2], argv[argc - 1]);
    std::printf("  mapped:      ratio of medians %.3f, median of paired ratios %.3f (target <= 1.30)\n",
                Median(maps[p]) / Median(maps[base]), Median(ratios(maps[p], maps[base])));
    std::printf("  text drawn:  ratio of medians %.3f, median of paired ratios %.3f (target <= 1.10)\n",
                Median(texts[p]) / Median(texts[base]), Median(ratios(texts[p], texts[base])));
  }
  xcb_disconnect(c);
  return 0;
}
