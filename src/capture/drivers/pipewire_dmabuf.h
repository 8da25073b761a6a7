// A DmaBuf a PipeWire stream does not map by itself, mapped for reading
// for as long as the buffer is the stream's. PipeWire keeps it as the
// buffer's user data: Map() hands it over, Adopt() takes it back.
#pragma once

#include <spa/buffer/buffer.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace cap {

class DmaBufMapping {
 public:
  // A mapping of `d` when it is a DmaBuf left unmapped; else nothing.
  static std::unique_ptr<DmaBufMapping> Map(const spa_data& d) {
    if (d.type != SPA_DATA_DmaBuf || d.data) return nullptr;
    const std::size_t length = std::size_t(d.mapoffset) + d.maxsize;
    void* addr = mmap(nullptr, length, PROT_READ, MAP_SHARED, int(d.fd), 0);
    return std::unique_ptr<DmaBufMapping>(new DmaBufMapping(addr, length));
  }
  // Ownership back from a buffer's user data (null stays null).
  static std::unique_ptr<DmaBufMapping> Adopt(void* user_data) {
    return std::unique_ptr<DmaBufMapping>(static_cast<DmaBufMapping*>(user_data));
  }
  ~DmaBufMapping() {
    if (addr_ != MAP_FAILED) munmap(addr_, length_);
  }
  DmaBufMapping(const DmaBufMapping&) = delete;
  DmaBufMapping& operator=(const DmaBufMapping&) = delete;

  // The first byte of `d`'s data, or null when the mapping failed.
  const std::uint8_t* Data(const spa_data& d) const {
    return addr_ == MAP_FAILED ? nullptr : static_cast<const std::uint8_t*>(addr_) + d.mapoffset;
  }

 private:
  DmaBufMapping(void* addr, std::size_t length) : addr_(addr), length_(length) {}
  void* addr_;
  std::size_t length_;
};

}  // namespace cap
