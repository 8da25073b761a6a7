#include "capture/writers/fd_avio.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace cap {
namespace {
// Larger than the default so a typical MJPEG frame leaves in a few writes.
constexpr int kBufferSize = 256 * 1024;
}  // namespace

void FdOutput::AvioFree::operator()(AVIOContext* c) const {
  if (!c) return;
  av_freep(&c->buffer);
  avio_context_free(&c);
}

std::unique_ptr<FdOutput> FdOutput::Create(int fd) {
  std::unique_ptr<FdOutput> out(new FdOutput(fd));
  auto* buf = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (!buf) return nullptr;
  AVIOContext* c = avio_alloc_context(buf, kBufferSize, 1, out.get(), nullptr, &FdOutput::WritePacket,
                                      &FdOutput::Seek);
  if (!c) {
    av_free(buf);
    return nullptr;
  }
  out->avio_.reset(c);
  return out;
}

FdOutput::~FdOutput() = default;

AVIOContext* FdOutput::avio() const { return avio_.get(); }

int FdOutput::WritePacket(void* opaque, std::uint8_t* buf, int size) {
  auto* self = static_cast<FdOutput*>(opaque);
  if (self->errno_) return AVERROR(self->errno_);
  int done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(self->fd_, buf + done, std::size_t(size - done), self->pos_ + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      self->errno_ = n < 0 ? errno : EIO;
      self->end_ = std::max(self->end_, self->pos_ + done);
      return AVERROR(self->errno_);
    }
    done += int(n);
  }
  self->pos_ += done;
  self->end_ = std::max(self->end_, self->pos_);
  return done;
}

std::int64_t FdOutput::Seek(void* opaque, std::int64_t offset, int whence) {
  auto* self = static_cast<FdOutput*>(opaque);
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return self->end_;
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += self->pos_;
      break;
    case SEEK_END:
      offset += self->end_;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  self->pos_ = offset;
  return offset;
}

}  // namespace cap
