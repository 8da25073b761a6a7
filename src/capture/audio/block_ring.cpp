/*
 * Stores variable-length blocks in one circular byte buffer, each a header followed directly by
 * its samples. Push copies both parts in and then moves the write index; TakeAll walks from the
 * read index, using each header's frame count to find the next header, and moves the read index
 * once its copies are done.
 */
#include "capture/audio/block_ring.h"

#include <bit>

namespace cap {
namespace {

// Each block carries a header; a quarter more than the sound itself covers
// the headers of blocks as short as 128 frames.
std::size_t RingBytes(std::uint32_t frame_bytes, std::int64_t capacity_frames) {
  const std::uint64_t sound = std::uint64_t(capacity_frames > 0 ? capacity_frames : 1) * frame_bytes;
  // A power of two lets index & mask give the offset, and keeps it right when the 32-bit index
  // wraps. Stereo with 240000 frames: 960000 + 240000 + 64 = 1200064, rounded up to 2097152.
  return std::bit_ceil(sound + sound / 4 + 64);
}

}  // namespace

BlockRing::BlockRing(int channels, std::int64_t capacity_frames)
    : frame_bytes_(std::uint32_t(channels) * sizeof(std::int16_t)),
      memory_(RingBytes(frame_bytes_, capacity_frames)) {
  spa_ringbuffer_init(&ring_);
}

bool BlockRing::Push(std::int64_t capture_us, const void* bytes, std::int64_t frames) {
  if (frames <= 0) return true;
  const std::uint64_t size = memory_.size();
  const std::uint64_t need = sizeof(Header) + std::uint64_t(frames) * frame_bytes_;
  std::uint32_t index = 0;
  const std::int32_t filled = spa_ringbuffer_get_write_index(&ring_, &index);
  if (filled < 0 || std::uint64_t(filled) + need > size) return false;
  const Header header{capture_us, frames};
  const auto mask = std::uint32_t(size - 1);
  spa_ringbuffer_write_data(&ring_, memory_.data(), std::uint32_t(size), index & mask, &header, sizeof header);
  index += sizeof header;
  spa_ringbuffer_write_data(&ring_, memory_.data(), std::uint32_t(size), index & mask, bytes,
                            std::uint32_t(need - sizeof header));
  // Publishes header and samples together; moving the index after the header alone would let the
  // reader take samples not yet written.
  spa_ringbuffer_write_update(&ring_, std::int32_t(index + std::uint32_t(need - sizeof header)));
  return true;
}

void BlockRing::TakeAll(std::vector<SoundBlock>& out) {
  const auto size = std::uint32_t(memory_.size());
  const std::uint32_t mask = size - 1;
  std::uint32_t index = 0;
  // Read once: blocks pushed during the loop wait for the next call.
  std::int32_t filled = spa_ringbuffer_get_read_index(&ring_, &index);
  // Blocks go in whole, so whatever is there ends on a block's end.
  while (filled >= std::int32_t(sizeof(Header))) {
    Header header{};
    spa_ringbuffer_read_data(&ring_, memory_.data(), size, index & mask, &header, sizeof header);
    index += sizeof header;
    const auto bytes = std::uint32_t(header.frames) * frame_bytes_;
    SoundBlock block;
    block.capture_us = header.capture_us;
    block.samples.resize(bytes / sizeof(std::int16_t));
    spa_ringbuffer_read_data(&ring_, memory_.data(), size, index & mask, block.samples.data(), bytes);
    index += bytes;
    filled -= std::int32_t(sizeof header + bytes);
    out.push_back(std::move(block));
  }
  // Until here Push still counts these bytes as filled, so it cannot overwrite a block being
  // copied.
  spa_ringbuffer_read_update(&ring_, std::int32_t(index));
}

}  // namespace cap
