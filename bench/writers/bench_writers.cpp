// Recorder and bitmap costs against the obvious alternatives, in one run:
//   bench_writers [--dir DIR] avi      YUYV->MJPEG and MJPEG passthrough vs ffmpeg's transcode
//   bench_writers [--dir DIR] bmp      SaveBmp (1080p picture; 4K MJPEG frame, decode included)
//                                      vs open/write/fsync/close of the same bytes
//   bench_writers [--dir DIR] soak S   record paced 1280x720 YUYV for S seconds, print RSS growth
//   bench_writers dump-raw FILE        write the 60 YUYV frames as raw video, for ffmpeg to read
//   bench_writers record-raw FILE OUT  record 1800 frames cycled from that raw file (whole-process
//                                      timing against ffmpeg -stream_loop 29 on the same file)
// Frames: 60 distinct 1280x720 pictures made up front, cycled.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "capture/writers/avi.h"
#include "capture/writers/bmp.h"
#include "capture/drivers/decode.h"
#include "raw_write_yardstick.h"
#include "capture/core/tj_handle.h"

namespace {

constexpr cap::Size kHd{1280, 720};
constexpr int kDistinct = 60;
constexpr int kFrames = 1800;

double CpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}
using bench::Median;
using bench::WallNow;

// A picture with edges, gradients and grain, moving from frame to frame, so
// that the JPEG coder has about as much to do as with a real scene.
std::vector<std::uint8_t> YuyvPicture(int k) {
  std::vector<std::uint8_t> f(std::size_t(kHd.width) * kHd.height * 2);
  std::uint32_t noise = 12345u + k * 7919u;
  std::uint8_t* p = f.data();
  for (int y = 0; y < kHd.height; ++y)
    for (int x = 0; x < kHd.width; x += 2, p += 4) {
      noise = noise * 1664525u + 1013904223u;
      const int base = ((x + 4 * k) / 40 + y / 40) % 2 ? 180 : 60;
      const int grain = int(noise >> 28) - 8;
      p[0] = std::uint8_t(std::clamp(base + (x * 64 / kHd.width) + grain, 0, 255));
      p[1] = std::uint8_t(128 + ((x + k) % 64) - 32);
      p[2] = std::uint8_t(std::clamp(base + (x * 64 / kHd.width) - grain, 0, 255));
      p[3] = std::uint8_t(128 + ((y + k) % 64) - 32);
    }
  return f;
}

std::vector<std::uint8_t> ToJpeg(const std::vector<std::uint8_t>& yuyv) {
  const int w = kHd.width, h = kHd.height;
  std::vector<std::uint8_t> y(std::size_t(w) * h), u(std::size_t(w / 2) * h), v(u.size());
  for (std::size_t i = 0; i < y.size() / 2; ++i) {
    y[2 * i] = yuyv[4 * i];
    u[i] = yuyv[4 * i + 1];
    y[2 * i + 1] = yuyv[4 * i + 2];
    v[i] = yuyv[4 * i + 3];
  }
  const unsigned char* planes[3] = {y.data(), u.data(), v.data()};
  int strides[3] = {w, w / 2, w / 2};
  cap::TjHandle tj = cap::MakeTjCompressor();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompressFromYUVPlanes(tj.get(), planes, w, strides, h, TJSAMP_422, &out, &size, 85, 0);
  const cap::TjBuffer owned(out);
  return std::vector<std::uint8_t>(out, out + size);
}

std::vector<cap::RawFrame> Frames(cap::PixelFormat pixel) {
  std::vector<cap::RawFrame> frames(kDistinct);
  for (int k = 0; k < kDistinct; ++k) {
    frames[k].pixel = pixel;
    frames[k].size = kHd;
    frames[k].data = YuyvPicture(k);
    if (pixel == cap::PixelFormat::MJPEG) frames[k].data = ToJpeg(frames[k].data);
  }
  return frames;
}

// CPU seconds of one recording of kFrames frames.
double Record(const std::string& path, const std::vector<cap::RawFrame>& frames, cap::PixelFormat pixel) {
  const double t0 = CpuNow();
  auto w = cap::AviWriter::Create(path, {pixel, kHd, {30, 1}});
  if (!w.ok()) {
    std::fprintf(stderr, "%s\n", w.error().message.c_str());
    std::exit(1);
  }
  cap::RawFrame f;
  for (int i = 0; i < kFrames; ++i) {
    const cap::RawFrame& src = frames[i % kDistinct];
    f.pixel = src.pixel;
    f.size = src.size;
    f.sequence = std::uint64_t(i);
    f.data = src.data;  // a camera hands over a fresh buffer each time
    if (auto r = (*w)->Write(f); !r.ok()) {
      std::fprintf(stderr, "%s\n", r.error().message.c_str());
      std::exit(1);
    }
  }
  if (auto r = (*w)->Finish(); !r.ok()) std::fprintf(stderr, "%s\n", r.error().message.c_str());
  return CpuNow() - t0;
}

// ffmpeg's own transcode of the same frames fed on stdin; its CPU from wait4.
double FfmpegTranscode(const std::string& out, const std::vector<cap::RawFrame>& frames) {
  int in[2];
  if (pipe(in) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[0]);
    close(in[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("ffmpeg", "ffmpeg", "-y", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", "1280x720", "-r", "30", "-i",
           "-", "-c:v", "mjpeg", out.c_str(), (char*)nullptr);
    _exit(127);
  }
  close(in[0]);
  signal(SIGPIPE, SIG_IGN);
  for (int i = 0; i < kFrames; ++i) {
    const auto& d = frames[i % kDistinct].data;
    std::size_t done = 0;
    while (done < d.size()) {
      ssize_t n = write(in[1], d.data() + done, d.size() - done);
      if (n <= 0) break;
      done += std::size_t(n);
    }
  }
  close(in[1]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "ffmpeg failed (%d)\n", status);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
}

void BenchAvi(const std::string& dir, int rounds) {
  const auto yuyv = Frames(cap::PixelFormat::YUYV);
  const auto mjpeg = Frames(cap::PixelFormat::MJPEG);
  std::size_t jpeg_bytes = 0;
  for (const auto& f : mjpeg) jpeg_bytes += f.data.size();
  std::printf("frames: %d of 1280x720, %d distinct cycled; passthrough JPEGs average %zu bytes\n", kFrames,
              kDistinct, jpeg_bytes / kDistinct);
  std::vector<double> ours, theirs, pass;
  for (int r = 0; r < rounds; ++r) {
    ours.push_back(Record(dir + "/bench_yuyv.avi", yuyv, cap::PixelFormat::YUYV) / kFrames);
    theirs.push_back(FfmpegTranscode(dir + "/bench_ffmpeg.avi", yuyv) / kFrames);
    pass.push_back(Record(dir + "/bench_mjpeg.avi", mjpeg, cap::PixelFormat::MJPEG) / kFrames);
    std::printf("round %d: yuyv %.3f ms/frame, ffmpeg %.3f ms/frame, passthrough %.4f ms/frame\n", r + 1,
                ours.back() * 1e3, theirs.back() * 1e3, pass.back() * 1e3);
  }
  const double o = Median(ours), t = Median(theirs), p = Median(pass);
  std::printf("median CPU per frame: recorder YUYV %.3f ms, ffmpeg transcode %.3f ms, ratio %.3f (target <= 0.8)\n",
              o * 1e3, t * 1e3, o / t);
  std::printf("median CPU per frame: recorder MJPEG passthrough %.4f ms, ratio to ffmpeg transcode %.4f (target <= 0.05)\n",
              p * 1e3, p / t);
  std::printf("real-time headroom at 30 fps on one core: YUYV %.1fx\n", (1.0 / 30) / o);
  for (const char* n : {"/bench_yuyv.avi", "/bench_ffmpeg.avi", "/bench_mjpeg.avi"}) unlink((dir + n).c_str());
}

void BenchBmp(const std::string& dir, int rounds) {
  cap::Image img;
  img.size = {1920, 1080};
  img.bgr.resize(img.stride() * img.size.height);
  for (std::size_t i = 0; i < img.bgr.size(); ++i) img.bgr[i] = std::uint8_t(i * 7 + i / 5760);
  bench::SaveAgainstRawWrite("1920x1080 bitmap from a picture", dir, rounds, nullptr,
                             [&](const std::string& path) { return cap::SaveBmp(path, img).ok(); }, 1.2);

  // A 4K camera frame as the capture window holds it: the JPEG, decoded in
  // full only when it is saved.
  cap::RawFrame frame;
  frame.pixel = cap::PixelFormat::MJPEG;
  frame.size = {3840, 2160};
  {
    std::vector<std::uint8_t> bgr(std::size_t(frame.size.width) * frame.size.height * 3);
    for (int y = 0; y < frame.size.height; ++y)
      for (int x = 0; x < frame.size.width; ++x) {
        std::uint8_t* p = &bgr[(std::size_t(y) * frame.size.width + x) * 3];
        p[0] = std::uint8_t(x / 15);
        p[1] = std::uint8_t(y / 9);
        p[2] = std::uint8_t((x + y) / 24);
      }
    cap::TjHandle tj = cap::MakeTjCompressor();
    unsigned char* jpeg = nullptr;
    unsigned long len = 0;
    const int r = tjCompress2(tj.get(), bgr.data(), frame.size.width, 0, frame.size.height, TJPF_BGR, &jpeg,
                              &len, TJSAMP_422, 85, 0);
    const cap::TjBuffer owned(jpeg);
    if (r != 0) std::exit(1);
    frame.data.assign(jpeg, jpeg + len);
  }
  cap::FrameDecoder decoder;
  cap::Image full;
  bench::SaveAgainstRawWrite(
      "3840x2160 MJPEG current frame as a bitmap, decode included", dir, rounds, nullptr,
      [&](const std::string& path) { return decoder.Decode(frame, full) && cap::SaveBmp(path, full).ok(); }, 1.3);
}

long RssKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void Soak(const std::string& dir, double seconds) {
  const auto frames = Frames(cap::PixelFormat::YUYV);
  const std::string path = dir + "/bench_soak.avi";
  auto w = cap::AviWriter::Create(path, {cap::PixelFormat::YUYV, kHd, {30, 1}});
  if (!w.ok()) std::exit(1);
  const auto start = std::chrono::steady_clock::now();
  const auto period = std::chrono::microseconds(33333);
  long rss_start = 0;
  cap::RawFrame f;
  std::uint64_t i = 0;
  for (;; ++i) {
    const auto due = start + i * period;
    if (std::chrono::duration<double>(due - start).count() >= seconds) break;
    std::this_thread::sleep_until(due);
    const auto& src = frames[i % kDistinct];
    f.pixel = src.pixel;
    f.size = src.size;
    f.sequence = i;
    f.data = src.data;
    if (!(*w)->Write(f).ok()) break;
    if (i == 30) rss_start = RssKiB();  // after the first second: buffers all allocated
    if (i % 1800 == 0 && i) std::printf("  %5.0f s: RSS %ld KiB\n", i / 30.0, RssKiB());
  }
  const long rss_end = RssKiB();
  (void)(*w)->Finish();
  std::printf("soak %.0f s, %llu frames paced at 30 fps: RSS after 1 s %ld KiB, at end %ld KiB, growth %ld KiB "
              "(target <= 2048 KiB over 10 minutes); written %llu dropped %llu\n",
              seconds, (unsigned long long)i, rss_start, rss_end, rss_end - rss_start,
              (unsigned long long)(*w)->FramesWritten(), (unsigned long long)(*w)->FramesDropped());
  unlink(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  const std::string dir = bench::DirArgument(argc, argv, &i);
  const std::string mode = i < argc ? argv[i] : "avi";
  if (mode == "dump-raw" && i + 1 < argc) {
    FILE* f = std::fopen(argv[i + 1], "wb");
    for (const auto& fr : Frames(cap::PixelFormat::YUYV)) std::fwrite(fr.data.data(), 1, fr.data.size(), f);
    return std::fclose(f) == 0 ? 0 : 1;
  }
  if (mode == "record-raw" && i + 2 < argc) {
    std::vector<cap::RawFrame> frames(kDistinct);
    FILE* f = std::fopen(argv[i + 1], "rb");
    if (!f) return 1;
    for (auto& fr : frames) {
      fr.pixel = cap::PixelFormat::YUYV;
      fr.size = kHd;
      fr.data.resize(std::size_t(kHd.width) * kHd.height * 2);
      if (std::fread(fr.data.data(), 1, fr.data.size(), f) != fr.data.size()) return 1;
    }
    std::fclose(f);
    Record(argv[i + 2], frames, cap::PixelFormat::YUYV);
    return 0;
  }
  if (mode == "avi") BenchAvi(dir, i + 1 < argc ? std::atoi(argv[i + 1]) : 3);
  else if (mode == "bmp") BenchBmp(dir, i + 1 < argc ? std::atoi(argv[i + 1]) : 21);
  else if (mode == "soak") Soak(dir, i + 1 < argc ? std::atof(argv[i + 1]) : 60);
  else {
    std::fprintf(stderr, "usage: %s [--dir DIR] avi [ROUNDS] | bmp [ROUNDS] | soak [SECONDS]\n", argv[0]);
    return 2;
  }
  return 0;
}
