#include "avi_writer.h"

#include <cstring>

namespace {

void U32(std::vector<unsigned char>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
void U16(std::vector<unsigned char>& b, std::uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
void Tag(std::vector<unsigned char>& b, const char* t) { b.insert(b.end(), t, t + 4); }

// Where the counts patched on Close sit in the header written by Open.
constexpr long kRiffSize = 4, kTotalFrames = 48, kStreamLength = 140, kMoviSize = 216;

}  // namespace

AviWriter::~AviWriter() {
  if (file_) std::fclose(file_);
}

bool AviWriter::Open(const char* path, int width, int height, int rate) {
  file_ = std::fopen(path, "wb");
  if (!file_) return false;
  const std::uint32_t frameBytes = std::uint32_t(((width * 3 + 3) & ~3) * height);
  std::vector<unsigned char> h;
  Tag(h, "RIFF"), U32(h, 0), Tag(h, "AVI ");
  Tag(h, "LIST"), U32(h, 4 + 8 + 56 + 8 + 4 + 8 + 56 + 8 + 40), Tag(h, "hdrl");
  Tag(h, "avih"), U32(h, 56);
  U32(h, 1000000 / rate), U32(h, frameBytes * rate), U32(h, 0), U32(h, 0x10 /* AVIF_HASINDEX */);
  U32(h, 0 /* total frames, at 48 */), U32(h, 0), U32(h, 1), U32(h, frameBytes);
  U32(h, width), U32(h, height), U32(h, 0), U32(h, 0), U32(h, 0), U32(h, 0);
  Tag(h, "LIST"), U32(h, 4 + 8 + 56 + 8 + 40), Tag(h, "strl");
  Tag(h, "strh"), U32(h, 56);
  Tag(h, "vids"), Tag(h, "DIB "), U32(h, 0), U16(h, 0), U16(h, 0), U32(h, 0);
  U32(h, 1), U32(h, rate), U32(h, 0), U32(h, 0 /* length, at 140 */), U32(h, frameBytes), U32(h, 0xFFFFFFFF),
      U32(h, 0);
  U16(h, 0), U16(h, 0), U16(h, std::uint16_t(width)), U16(h, std::uint16_t(height));
  Tag(h, "strf"), U32(h, 40);
  U32(h, 40), U32(h, width), U32(h, height), U16(h, 1), U16(h, 24), U32(h, 0), U32(h, frameBytes);
  U32(h, 0), U32(h, 0), U32(h, 0), U32(h, 0);
  Tag(h, "LIST"), U32(h, 0 /* at 220 */), Tag(h, "movi");
  moviStart_ = long(h.size()) - 4;
  ok_ = std::fwrite(h.data(), 1, h.size(), file_) == h.size();
  return ok_;
}

bool AviWriter::Add(const unsigned char* frame, std::size_t size) {
  if (!file_ || !ok_) return false;
  const long at = std::ftell(file_);
  std::vector<unsigned char> head;
  Tag(head, "00db"), U32(head, std::uint32_t(size));
  ok_ = std::fwrite(head.data(), 1, 8, file_) == 8 && std::fwrite(frame, 1, size, file_) == size;
  if (size % 2 && ok_) ok_ = std::fputc(0, file_) != EOF;
  offsets_.push_back(std::uint32_t(at - moviStart_));
  sizes_.push_back(std::uint32_t(size));
  return ok_;
}

bool AviWriter::Close() {
  if (!file_) return false;
  const long moviEnd = std::ftell(file_);
  std::vector<unsigned char> idx;
  Tag(idx, "idx1"), U32(idx, std::uint32_t(16 * offsets_.size()));
  for (std::size_t i = 0; i < offsets_.size(); ++i)
    Tag(idx, "00db"), U32(idx, 0x10 /* AVIIF_KEYFRAME */), U32(idx, offsets_[i]), U32(idx, sizes_[i]);
  if (ok_) ok_ = std::fwrite(idx.data(), 1, idx.size(), file_) == idx.size();
  const long end = std::ftell(file_);
  auto patch = [this](long at, std::uint32_t v) {
    const unsigned char b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    if (ok_) ok_ = std::fseek(file_, at, SEEK_SET) == 0 && std::fwrite(b, 1, 4, file_) == 4;
  };
  patch(kRiffSize, std::uint32_t(end - 8));
  patch(kTotalFrames, std::uint32_t(offsets_.size()));
  patch(kStreamLength, std::uint32_t(offsets_.size()));
  patch(kMoviSize, std::uint32_t(moviEnd - (moviStart_ - 4) - 4));
  ok_ = std::fclose(file_) == 0 && ok_;
  file_ = nullptr;
  return ok_;
}
