// Small helpers the driver tests share: frames built from outside the
// drivers (JPEG from Qt's own encoder) and a way to read what went to stderr.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/core/frame.h"

namespace testsupport {

// A YUYV frame of `size` where every pixel pair is (y, u, y, v).
std::vector<std::uint8_t> YuyvFill(cap::Size size, std::uint8_t y, std::uint8_t u, std::uint8_t v);

// A JPEG of a colourful gradient, encoded by Qt.
std::vector<std::uint8_t> QtJpeg(cap::Size size, int quality = 90);
QImage Gradient(cap::Size size);

// The image as QImage (RGB888) for comparing with Qt's own decoder.
QImage ToQImage(const cap::Image& image);

// Redirects fd 2 to a temporary file for its lifetime.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  std::string Text();  // what was written so far

 private:
  int saved_ = -1;
  std::string path_;
};

}  // namespace testsupport
