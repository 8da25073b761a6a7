#include "testkit.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QProcess>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>

#include "capture/core/tj_handle.h"

namespace testkit {
namespace {

std::uint8_t LumaAt(int x, int y, std::uint32_t counter) {
  if (y < 16 && x < 16 * kCounterBits) {
    const int bit = kCounterBits - 1 - x / 16;
    return (counter >> bit) & 1 ? 235 : 16;
  }
  // Changes from frame to frame so that no two JPEGs come out the same.
  return std::uint8_t(40 + (x * 3 + y * 5 + int(counter) * 7) % 160);
}

}  // namespace

cap::RawFrame YuyvFrame(cap::Size size, std::uint32_t counter, std::uint64_t sequence) {
  cap::RawFrame f;
  f.pixel = cap::PixelFormat::YUYV;
  f.size = size;
  f.sequence = sequence;
  f.data.resize(std::size_t(size.width) * size.height * 2);
  std::uint8_t* p = f.data.data();
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; x += 2, p += 4) {
      p[0] = LumaAt(x, y, counter);
      p[1] = 128;
      p[2] = LumaAt(x + 1, y, counter);
      p[3] = 128;
    }
  return f;
}

cap::RawFrame MjpegFrame(cap::Size size, std::uint32_t counter, std::uint64_t sequence) {
  const int w = size.width, h = size.height;
  std::vector<std::uint8_t> y(std::size_t(w) * h), c(std::size_t((w + 1) / 2) * h, 128);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) y[std::size_t(j) * w + i] = LumaAt(i, j, counter);
  const unsigned char* planes[3] = {y.data(), c.data(), c.data()};
  int strides[3] = {w, (w + 1) / 2, (w + 1) / 2};
  cap::TjHandle tj = cap::MakeTjCompressor();
  unsigned char* jpeg = nullptr;
  unsigned long jpeg_size = 0;
  cap::RawFrame f;
  f.pixel = cap::PixelFormat::MJPEG;
  f.size = size;
  f.sequence = sequence;
  const int r = tjCompressFromYUVPlanes(tj.get(), planes, w, strides, h, TJSAMP_422, &jpeg, &jpeg_size, 90, 0);
  const cap::TjBuffer owned(jpeg);
  if (r == 0) f.data.assign(jpeg, jpeg + jpeg_size);
  return f;
}

Run Tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  Run r;
  if (!p.waitForStarted(10000)) {
    r.err = "cannot start " + program.toUtf8();
    return r;
  }
  p.closeWriteChannel();
  p.waitForFinished(240000);
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return r;
}

QString DecodeErrors(const std::string& avi) {
  Run r = Tool("ffmpeg", {"-nostdin", "-v", "error", "-i", QString::fromStdString(avi), "-f", "null", "-"});
  QString all = QString::fromUtf8(r.out + r.err).trimmed();
  if (r.code != 0 && all.isEmpty()) all = QString("ffmpeg exited with %1").arg(r.code);
  return all;
}

Probe ProbeAvi(const std::string& avi) {
  Run r = Tool("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                           "stream=nb_read_frames,duration", "-of", "default=noprint_wrappers=1",
                           QString::fromStdString(avi)});
  Probe p;
  for (const QByteArray& line : r.out.split('\n')) {
    if (line.startsWith("nb_read_frames=")) p.frames = line.mid(15).toLongLong();
    if (line.startsWith("duration=")) {
      bool ok = false;
      double d = line.mid(9).toDouble(&ok);
      if (ok) p.duration = d;
    }
  }
  return p;
}

std::vector<std::uint32_t> ReadCounters(const std::string& avi, cap::Size size) {
  Run r = Tool("ffmpeg", {"-nostdin", "-v", "error", "-i", QString::fromStdString(avi), "-fps_mode",
                          "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  const std::size_t frame = std::size_t(size.width) * size.height;
  std::vector<std::uint32_t> counters;
  for (std::size_t off = 0; off + frame <= std::size_t(r.out.size()); off += frame) {
    const auto* px = reinterpret_cast<const std::uint8_t*>(r.out.constData()) + off;
    std::uint32_t v = 0;
    for (int b = 0; b < kCounterBits; ++b) {
      int sum = 0;
      for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x) sum += px[std::size_t(y) * size.width + 16 * b + x];
      v = (v << 1) | (sum / 64 > 128 ? 1u : 0u);
    }
    counters.push_back(v);
  }
  return counters;
}

std::vector<long long> FrameSlots(const std::string& avi) {
  Run r = Tool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts", "-of", "csv=p=0",
                           QString::fromStdString(avi)});
  std::vector<long long> places;
  for (const QByteArray& line : r.out.split('\n'))
    if (!line.trimmed().isEmpty()) places.push_back(line.trimmed().toLongLong());
  return places;
}

ScratchMount::ScratchMount(long long bytes) {
  if (::geteuid() != 0) return;
  char tmpl[] = "/tmp/brovelta-writers-XXXXXX";
  if (!::mkdtemp(tmpl)) return;
  dir_ = tmpl;
  const std::string opts = "size=" + std::to_string(bytes) + ",mode=0755";
  ok_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, opts.c_str()) == 0;
}

ScratchMount::~ScratchMount() {
  if (ok_) ::umount2(dir_.c_str(), MNT_DETACH);
  if (!dir_.empty()) ::rmdir(dir_.c_str());
}

bool ScratchMount::MakeReadOnly() {
  return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool ScratchMount::Fill() {
  int fd = ::open((dir_ + "/ballast").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::vector<char> block(64 * 1024, 'x');
  for (std::size_t chunk : {block.size(), std::size_t(4096), std::size_t(1)})
    while (::write(fd, block.data(), chunk) == ssize_t(chunk)) {
    }
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}

}  // namespace testkit
