// turbojpeg handles as owned values.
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

}  // namespace cap
