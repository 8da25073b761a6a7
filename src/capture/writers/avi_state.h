// What an AVI recording holds while it is written, shared by the writer's
// pieces: the file and the muxer, where frames go in time, and the last state
// the file on disk describes completely. Inside the writer only.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include "capture/core/capture_clock.h"
#include "capture/writers/avi.h"
#include "capture/writers/disk_reserve.h"
#include "capture/writers/fd_avio.h"
#include "capture/writers/raw_jpeg.h"
#include "capture/writers/riff_fields.h"
#include "capture/core/tj_handle.h"
#include "capture/core/unique_fd.h"

namespace cap {

// The closing index costs at most 16 bytes per chunk in idx1 plus 8 in an
// OpenDML ix00; the margin covers the headers around them.
constexpr std::int64_t kIndexBytesPerChunk = 24;
constexpr std::int64_t kMargin = 64 * 1024;

struct FormatContextFree {
  void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

inline std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

struct AviWriter::State {
  std::string path;
  StreamFormat fmt;
  UniqueFd fd;
  std::unique_ptr<FdOutput> out;
  std::unique_ptr<AVFormatContext, FormatContextFree> ctx;
  std::unique_ptr<AVPacket, PacketFree> pkt{av_packet_alloc()};
  std::optional<DiskReserve> reserve;
  RawJpegEncoder encoder;
  TjHandle jpeg_reader;
  RiffFields fields;
  AVRational tick{1, 30};  // one frame period
  std::optional<SoundFormat> sound;
  std::uint64_t sound_frames = 0;  // sample frames in the sound stream

  // The header goes to disk with the first frame, at that frame's size:
  // cameras do not always send the size they agreed to.
  bool header_written = false;
  bool have_first = false;
  std::int64_t lead_in = 0;  // empty slots before the first frame
  double origin_us = 0;     // the capture time slot 0 stands for
  std::int64_t last_slot = -1;
  std::uint64_t last_seq = 0;
  std::int64_t slots = 0;   // frame periods in the file, filled ones included
  std::int64_t chunks = 0;  // index entries the muxer will write
  std::uint64_t written = 0, dropped = 0;

  // The last state the file on disk describes completely.
  std::int64_t committed_end = 0;
  std::int64_t committed_slots = 0;
  std::uint64_t committed_sound = 0;
  std::int64_t committed_at_us = MonotonicUs();
  std::int64_t slots_per_commit = 30;

  bool broken = false;
  std::optional<Result<void>> finished;

  Error Fault(const std::string& what, Cause cause = Cause::Other) const {
    return Fail(what + " \"" + path + "\"", cause);
  }
  Error Fault(const std::string& what, int err) const {
    return Fail(what + " \"" + path + "\": " + std::strerror(err), CauseOfErrno(err));
  }

  Result<void> Commit();
  Result<void> CommitIfDue();
  void Salvage();
  Result<void> Usable() const;
  Result<void> Put(AVPacket* pkt);
  // The size of the picture a frame holds: a JPEG's own header says it.
  Result<Size> PictureSize(const RawFrame& f);
  Result<void> WriteHeaderFor(Size size);
  double PeriodUs() const { return 1e6 * fmt.rate.denominator / fmt.rate.numerator; }
  // Where a frame goes: its slot, and the grid's origin once it is written
  // (a leaping clock moves the grid; only a frame that is written may).
  struct Placement {
    std::int64_t slot = 0;
    double origin_us = 0;
  };
  std::optional<Placement> SlotOf(const RawFrame& f) const;
};

}  // namespace cap
