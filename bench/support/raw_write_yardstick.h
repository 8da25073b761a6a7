// The yardstick for saving a file: open, write, fsync and close of the very
// bytes a save wrote. Shared by the benches that time a save.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline double WallNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// `--dir DIR` at the front of the arguments, else /tmp; `*next` is the index
// of the first argument after it.
inline std::string DirArgument(int argc, char** argv, int* next) {
  if (argc > 2 && std::strcmp(argv[1], "--dir") == 0) {
    *next = 3;
    return argv[2];
  }
  *next = 1;
  return "/tmp";
}

inline std::vector<char> FileBytes(const std::string& path) {
  std::vector<char> out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[1 << 16];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

// Times `save` (which writes its path, in `dir`) against the raw write of
// the bytes it wrote, `rounds` times, taking turns at going first so that
// neither always finds the other's freshly freed pages; `before` runs
// untimed before each save. Prints the medians and the median ratio.
inline void SaveAgainstRawWrite(const std::string& what, const std::string& dir, int rounds,
                                const std::function<void()>& before,
                                const std::function<bool(const std::string&)>& save, double target) {
  const std::string ours = dir + "/bench_save.bmp", raw = dir + "/bench_raw.bmp";
  if (before) before();
  if (!save(ours)) std::exit(1);
  const auto bytes = FileBytes(ours);
  auto timed_save = [&] {
    if (before) before();
    const double t0 = WallNow();
    if (!save(ours)) std::exit(1);
    return WallNow() - t0;
  };
  auto raw_write = [&] {
    const double t0 = WallNow();
    const int fd = open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || fsync(fd) != 0)
      std::exit(1);
    close(fd);
    return WallNow() - t0;
  };
  // Work either leaves behind (a file freed in the background, pages
  // written back) is let finish before the other is timed, so that neither
  // pays for the other.
  const auto settle = [] { usleep(50 * 1000); };
  std::vector<double> a, b, ratio;
  for (int r = 0; r < rounds; ++r) {
    double ta, tb;
    if (r % 2) {
      tb = raw_write();
      settle();
      ta = timed_save();
    } else {
      ta = timed_save();
      settle();
      tb = raw_write();
    }
    settle();
    a.push_back(ta);
    b.push_back(tb);
    ratio.push_back(ta / tb);
  }
  std::printf("%s (%zu bytes) in %s, %d rounds: save median %.2f ms, raw write+fsync median %.2f ms, "
              "median ratio %.3f",
              what.c_str(), bytes.size(), dir.c_str(), rounds, Median(a) * 1e3, Median(b) * 1e3, Median(ratio));
  if (target > 0) std::printf(" (target <= %.1f)", target);
  std::printf("\n");
  unlink(ours.c_str());
  unlink(raw.c_str());
}

}  // namespace bench
