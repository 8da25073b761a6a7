// What the camera sees: a grey scene with a bar that moves, and the frame
// counter the built-in test pattern carries (24 blocks of 16 x 16 along
// the top-left edge, most significant first, white = 1), so that the same
// readers find it in a BMP or an AVI.
#pragma once

#include <turbojpeg.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace webcam {

struct PictureStyle {
  bool no_dht = false;  // drop the Huffman tables, as many UVC cameras do
};

class Painter {
 public:
  Painter(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height, PictureStyle style);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // Writes frame `counter` into `out` (at most `capacity` bytes); returns the
  // bytes written, 0 when the format has no picture of ours (H.264).
  std::size_t Paint(std::uint32_t counter, std::uint8_t* out, std::size_t capacity);

 private:
  void Scene(std::uint32_t counter);
  std::size_t Jpeg(std::uint8_t* out, std::size_t capacity);
  std::size_t Yuyv(std::uint8_t* out, std::size_t capacity) const;

  std::uint32_t fourcc_, width_, height_;
  PictureStyle style_;
  std::vector<std::uint8_t> y_, u_, v_;  // 4:2:2 planes
  tjhandle tj_ = nullptr;
  std::vector<std::uint8_t> jpeg_;
};

// Removes every DHT segment from a JPEG; the decoder then takes the standard
// tables, which is what such cameras count on.
std::size_t StripHuffmanTables(std::uint8_t* jpeg, std::size_t size);

}  // namespace webcam
