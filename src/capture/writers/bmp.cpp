#include "capture/writers/bmp.h"

#include <cstring>

#include "capture/writers/replace_file.h"

namespace cap {
namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;
constexpr std::int32_t kPixelsPerMetre = 2835;  // 72 dpi

void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// The 54 header bytes for a picture; false when the format cannot hold it.
bool Header(const Image& img, std::uint8_t* h, std::size_t* padded_row) {
  if (img.empty() || img.bgr.size() < img.stride() * std::size_t(img.size.height)) return false;
  const std::size_t padded = (img.stride() + 3) & ~std::size_t(3);
  const std::uint64_t image_bytes = std::uint64_t(padded) * std::uint64_t(img.size.height);
  const std::uint64_t file_bytes = kFileHeader + kInfoHeader + image_bytes;
  if (file_bytes > 0xFFFFFFFFu) return false;
  std::memset(h, 0, kFileHeader + kInfoHeader);
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, std::uint32_t(file_bytes));
  Put32(h + 10, kFileHeader + kInfoHeader);  // bfOffBits
  std::uint8_t* bi = h + kFileHeader;
  Put32(bi + 0, kInfoHeader);
  Put32(bi + 4, std::uint32_t(img.size.width));
  Put32(bi + 8, std::uint32_t(img.size.height));  // positive: bottom-up
  Put16(bi + 12, 1);                              // planes
  Put16(bi + 14, 24);                             // bits per pixel
  Put32(bi + 16, 0);                              // BI_RGB
  Put32(bi + 20, std::uint32_t(image_bytes));
  Put32(bi + 24, kPixelsPerMetre);
  Put32(bi + 28, kPixelsPerMetre);
  *padded_row = padded;
  return true;
}

}  // namespace

Result<void> SaveBmp(const std::string& path, const Image& img) {
  if (img.empty()) return Fail("cannot save \"" + path + "\": there is no picture", Cause::NoPicture);
  std::uint8_t header[kFileHeader + kInfoHeader];
  std::size_t padded = 0;
  if (!Header(img, header, &padded)) return Fail("cannot save \"" + path + "\": picture too large or incomplete");
  // Straight from the picture's rows, bottom one first: no second copy of a
  // large picture just to turn it upside down.
  static const std::uint8_t kZeros[4] = {};
  const std::size_t row = img.stride();
  std::vector<iovec> pieces;
  pieces.reserve(1 + 2 * std::size_t(img.size.height));
  pieces.push_back({header, sizeof header});
  for (int y = img.size.height - 1; y >= 0; --y) {
    pieces.push_back({const_cast<std::uint8_t*>(img.bgr.data()) + std::size_t(y) * row, row});
    if (padded > row) pieces.push_back({const_cast<std::uint8_t*>(kZeros), padded - row});
  }
  return ReplaceFile(path, std::move(pieces));
}

}  // namespace cap
