#include "capture/writers/riff_fields.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace cap {
namespace {

bool ReadAt(int fd, std::int64_t off, void* buf, std::size_t n) {
  return ::pread(fd, buf, n, off) == ssize_t(n);
}

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

bool Put32(int fd, std::int64_t off, std::uint32_t v) {
  if (off < 0) return true;
  std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
  return ::pwrite(fd, b, 4, off) == 4;
}

// Depth-first over the header lists; stops at LIST movi, whose size is still
// a placeholder.
bool Walk(int fd, std::int64_t pos, std::int64_t end, RiffFields* f, int depth) {
  while (pos + 8 <= end) {
    std::uint8_t h[12];
    if (!ReadAt(fd, pos, h, 8)) return false;
    const std::uint32_t size = Le32(h + 4);
    if (std::memcmp(h, "LIST", 4) == 0) {
      if (!ReadAt(fd, pos + 8, h + 8, 4)) return false;
      if (std::memcmp(h + 8, "movi", 4) == 0) {
        f->movi = pos;
        return true;
      }
      if (depth < 4 && Walk(fd, pos + 12, std::min<std::int64_t>(end, pos + 8 + size), f, depth + 1) &&
          f->movi >= 0)
        return true;
    } else if (std::memcmp(h, "avih", 4) == 0 && f->avih_frames < 0) {
      f->avih_frames = pos + 8 + 16;
    } else if (std::memcmp(h, "strh", 4) == 0 && f->strh_length < 0) {
      f->strh_length = pos + 8 + 32;
    } else if (std::memcmp(h, "strh", 4) == 0 && f->sound_length < 0) {
      f->sound_length = pos + 8 + 32;
    } else if (std::memcmp(h, "dmlh", 4) == 0 && f->dmlh_frames < 0) {
      f->dmlh_frames = pos + 8;
    }
    pos += 8 + std::int64_t(size) + (size & 1);
  }
  return true;
}

// Entries of an idx1 at `at` whose chunk belongs to stream 00, the video.
std::uint32_t CountVideoEntries(int fd, std::int64_t at, std::uint32_t entries) {
  std::uint32_t video = 0;
  std::uint8_t block[16 * 4096];
  for (std::uint32_t done = 0; done < entries;) {
    const std::uint32_t n = std::min<std::uint32_t>(entries - done, 4096);
    if (!ReadAt(fd, at + std::int64_t(done) * 16, block, std::size_t(n) * 16)) return video;
    for (std::uint32_t i = 0; i < n; ++i)
      if (block[i * 16] == '0' && block[i * 16 + 1] == '0') ++video;
    done += n;
  }
  return video;
}

}  // namespace

bool FindRiffFields(int fd, std::int64_t end, RiffFields* out) {
  RiffFields f;
  std::uint8_t h[12];
  if (end < 12 || !ReadAt(fd, 0, h, 12)) return false;
  if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "AVI ", 4) != 0) return false;
  f.riff = 0;
  if (!Walk(fd, 12, end, &f, 0) || f.movi < 0 || f.avih_frames < 0 || f.strh_length < 0) return false;
  *out = f;
  return true;
}

std::int64_t FindNextRiff(int fd, std::int64_t from, std::int64_t end) {
  std::int64_t pos = from;
  while (pos + 8 <= end) {
    std::uint8_t h[8];
    if (!ReadAt(fd, pos, h, 8)) return -1;
    if (std::memcmp(h, "RIFF", 4) == 0) return pos;
    const std::uint32_t size = Le32(h + 4);
    pos += 8 + std::int64_t(size) + (size & 1);
  }
  return -1;
}

// Video chunks only: with sound, the index also lists the sound's chunks,
// which are no frames.
bool SetFirstRiffFrames(int fd, const RiffFields& f) {
  std::uint8_t h[8];
  if (f.avih_frames < 0 || !ReadAt(fd, 0, h, 8)) return false;
  const std::int64_t end = 8 + std::int64_t(Le32(h + 4));
  for (std::int64_t pos = 12; pos + 8 <= end;) {
    if (!ReadAt(fd, pos, h, 8)) return false;
    const std::uint32_t size = Le32(h + 4);
    if (std::memcmp(h, "idx1", 4) == 0) return Put32(fd, f.avih_frames, CountVideoEntries(fd, pos + 8, size / 16));
    pos += 8 + std::int64_t(size) + (size & 1);
  }
  return false;
}

bool PatchRiffFields(int fd, const RiffFields& f, std::int64_t end, std::uint32_t frames,
                     std::uint32_t sound_frames) {
  // Innermost first: at every moment the outer sizes cover the inner ones.
  return Put32(fd, f.movi + 4, std::uint32_t(end - (f.movi + 8))) &&
         Put32(fd, f.riff + 4, std::uint32_t(end - (f.riff + 8))) &&
         Put32(fd, f.avih_frames, frames) && Put32(fd, f.strh_length, frames) &&
         Put32(fd, f.dmlh_frames, frames) && Put32(fd, f.sound_length, sound_frames);
}

}  // namespace cap
