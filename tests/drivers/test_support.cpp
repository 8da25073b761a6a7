#include "test_support.h"

#include <QBuffer>
#include <QTemporaryFile>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace testsupport {

std::vector<std::uint8_t> YuyvFill(cap::Size size, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  std::vector<std::uint8_t> out(std::size_t(size.width) * size.height * 2);
  for (std::size_t i = 0; i < out.size(); i += 4) {
    out[i] = y;
    out[i + 1] = u;
    out[i + 2] = y;
    out[i + 3] = v;
  }
  return out;
}

QImage Gradient(cap::Size size) {
  QImage img(size.width, size.height, QImage::Format_RGB888);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      img.setPixel(x, y, qRgb(x * 255 / size.width, y * 255 / size.height, 128));
  return img;
}

std::vector<std::uint8_t> QtJpeg(cap::Size size, int quality) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  Gradient(size).save(&buf, "JPEG", quality);
  return {bytes.begin(), bytes.end()};
}

QImage ToQImage(const cap::Image& image) {
  QImage q(image.size.width, image.size.height, QImage::Format_RGB888);
  for (int y = 0; y < image.size.height; ++y) {
    const std::uint8_t* s = image.bgr.data() + y * image.stride();
    uchar* d = q.scanLine(y);
    for (int x = 0; x < image.size.width; ++x) {
      d[3 * x] = s[3 * x + 2];
      d[3 * x + 1] = s[3 * x + 1];
      d[3 * x + 2] = s[3 * x];
    }
  }
  return q;
}

StderrCapture::StderrCapture() {
  char name[] = "/tmp/drivers-stderr-XXXXXX";
  const int fd = mkstemp(name);
  path_ = name;
  std::fflush(stderr);
  saved_ = dup(2);
  dup2(fd, 2);
  close(fd);
}

StderrCapture::~StderrCapture() {
  std::fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  unlink(path_.c_str());
}

std::string StderrCapture::Text() {
  std::fflush(stderr);
  std::ifstream in(path_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace testsupport
