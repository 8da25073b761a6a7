// An uncompressed AVI file (24-bit DIB frames, one video stream, idx1
// index), written as frames come and completed on Close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

class AviWriter {
 public:
  ~AviWriter();
  bool Open(const char* path, int width, int height, int rate);
  bool Add(const unsigned char* frame, std::size_t size);
  bool Close();

 private:
  std::FILE* file_ = nullptr;
  long moviStart_ = 0;  // offset of the 'movi' fourcc
  std::vector<std::uint32_t> offsets_, sizes_;
  bool ok_ = true;
};
