// turbojpeg handles and the buffers it allocates, as owned values.
#pragma once

#include <turbojpeg.h>

#include <memory>
#include <type_traits>

namespace cap {

struct TjDeleter {
  void operator()(tjhandle h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<std::remove_pointer_t<tjhandle>, TjDeleter>;

inline TjHandle MakeTjDecompressor() { return TjHandle(tjInitDecompress()); }
inline TjHandle MakeTjCompressor() { return TjHandle(tjInitCompress()); }

struct TjBufferFree {
  void operator()(unsigned char* p) const { tjFree(p); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjBufferFree>;

}  // namespace cap
