#include "capture/drivers/pipewire_frames.h"

#include <spa/buffer/meta.h>

#include <cstring>

#include "capture/drivers/pipewire_dmabuf.h"
#include "capture/core/raw_layout.h"

namespace cap {
namespace {

// A planar frame whose planes come in blocks of their own (libcamera's way):
// each block's rows are packed one after the other.
bool GatherPlanes(spa_buffer* sb, const RawLayout& layout, std::vector<std::uint8_t>& out) {
  std::size_t total = 0;
  for (int i = 0; i < layout.count; ++i) total += layout.planes[i].row * layout.planes[i].rows;
  out.resize(total);
  std::uint8_t* dst = out.data();
  for (int i = 0; i < layout.count; ++i) {
    const spa_data& d = sb->datas[i];
    const Plane& p = layout.planes[i];
    if (!d.data || !d.chunk) return false;
    const std::size_t pitch = d.chunk->stride > 0 ? std::size_t(d.chunk->stride) : p.row;
    if (pitch < p.row || d.chunk->offset > d.maxsize ||
        d.maxsize - d.chunk->offset < pitch * (p.rows - 1) + p.row)
      return false;
    const auto* src = static_cast<const std::uint8_t*>(d.data) + d.chunk->offset;
    for (std::size_t y = 0; y < p.rows; ++y) std::memcpy(dst + y * p.row, src + y * pitch, p.row);
    dst += p.row * p.rows;
  }
  return true;
}

}  // namespace

BufferVerdict CopyFrame(pw_buffer* b, const StreamFormat& format, tjhandle tj, RawFrame& out) {
  spa_buffer* sb = b->buffer;
  if (sb->n_datas < 1) return BufferVerdict::Short;
  const spa_data& d = sb->datas[0];
  const std::uint8_t* base = static_cast<const std::uint8_t*>(d.data);
  if (!base && b->user_data) base = static_cast<const DmaBufMapping*>(b->user_data)->Data(d);
  const spa_chunk* c = d.chunk;
  if (!base || !c || c->offset > d.maxsize || c->size > d.maxsize - c->offset)
    return BufferVerdict::Short;
  auto* h = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(sb, SPA_META_Header, sizeof(spa_meta_header)));
  const bool flagged = (c->flags & SPA_CHUNK_FLAG_CORRUPTED) ||
                       (h && (h->flags & SPA_META_HEADER_FLAG_CORRUPTED));
  // Some sources leave the stride at 0, which the layout reads as packed.
  const std::size_t stride = c->stride > 0 ? std::size_t(c->stride) : 0;
  const std::uint8_t* src = base + c->offset;
  const RawLayout layout = LayoutOf(format.pixel, format.size, stride);
  const bool planes_apart = layout.count > 1 && sb->n_datas >= std::uint32_t(layout.count);
  Size picture = format.size;  // a JPEG's own, once its header is read
  if (planes_apart) {
    if (flagged) return BufferVerdict::Error;
    if (!GatherPlanes(sb, layout, out.data)) return BufferVerdict::Short;
  } else {
    const BufferCheck check =
        CheckBuffer(format.pixel, format.size, stride, src, c->size, flagged, tj);
    if (check.verdict != BufferVerdict::Good) return check.verdict;
    CopyPicture(format.pixel, format.size, stride, src, check.length, out.data);
    picture = check.size;
  }
  out.checked = ChecksHeader(format.pixel);
  out.pixel = format.pixel;
  out.size = picture;
  return BufferVerdict::Good;
}

}  // namespace cap
