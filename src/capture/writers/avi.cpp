#include "capture/writers/avi.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavformat/avformat.h>
}

#include "capture/writers/avi_state.h"
#include "capture/writers/create_error.h"
#include "capture/core/jpeg_header.h"

namespace cap {

Result<void> AviWriter::State::Usable() const {
  if (finished) return Fault("recording already closed:");
  if (broken) return Fault("recording stopped after a write failure in");
  return {};
}

// One chunk to the muxer; on failure the file is cut back to what was last
// known complete.
Result<void> AviWriter::State::Put(AVPacket* p) {
  const int ret = av_write_frame(ctx.get(), p);
  p->data = nullptr;
  p->size = 0;
  if (ret < 0 || out->error()) {
    const int err = out->error();
    Salvage();
    return err ? Fault("cannot write", err) : Fault("cannot write (" + AvError(ret) + ")");
  }
  return {};
}

Result<Size> AviWriter::State::PictureSize(const RawFrame& f) {
  // A driver that checked the frame has read its header already.
  if (InfoFor(f.pixel).raw() || f.checked) return f.size;
  if (!jpeg_reader) jpeg_reader = MakeTjDecompressor();
  const JpegHeader h = ReadJpegHeader(jpeg_reader.get(), f.data.data(), f.data.size(), f.size);
  if (h.verdict == JpegHeader::NotJpeg) return Fault("frame is not a JPEG picture; not recorded in");
  return h.size;
}

AviWriter::AviWriter(std::unique_ptr<State> s) : s_(std::move(s)) {}

AviWriter::~AviWriter() { (void)Finish(); }

std::uint64_t AviWriter::FramesWritten() const { return s_->written; }
std::uint64_t AviWriter::FramesDropped() const { return s_->dropped; }
std::uint64_t AviWriter::SoundFramesWritten() const { return s_->sound_frames; }

namespace {

// Whether pictures of `size` can be recorded in `pixel`'s format.
bool RecordableSize(PixelFormat pixel, Size size) {
  return size.width > 0 && size.height > 0 && size.width <= kMaxJpegSide && size.height <= kMaxJpegSide &&
         InfoFor(pixel).FitsWidth(size.width);
}

// Whether a recording of `fmt` (with `sound`) can be made at all; nothing
// is touched on disk before it says so.
Result<void> CheckRecordingFormat(const std::string& where, const StreamFormat& fmt, const SoundFormat* sound) {
  if (!RecordableSize(fmt.pixel, fmt.size))
    return Fail("cannot record" + where + ": unusable frame size " + std::to_string(fmt.size.width) + "x" +
                std::to_string(fmt.size.height));
  if (fmt.rate.numerator <= 0 || fmt.rate.denominator <= 0)
    return Fail("cannot record" + where + ": unusable frame rate");
  if (sound && (sound->rate < 8000 || sound->rate > 192000 || sound->channels < 1 || sound->channels > 2))
    return Fail("cannot record" + where + ": unusable sound format " + std::to_string(sound->rate) + " Hz, " +
                std::to_string(sound->channels) + " channels");
  return {};
}

// The muxer over our descriptor, with room claimed for the header.
Result<void> OpenMuxer(AviWriter::State& s, const std::string& where) {
  s.out = FdOutput::Create(s.fd.get());
  if (!s.out || !s.pkt) return Fail("cannot record" + where + ": out of memory");
  s.reserve.emplace(s.fd.get());
  if (auto r = s.reserve->Ensure(kMargin); !r)
    return Fail("cannot record" + where + ": " + r.error().message, r.error().cause);
  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, "avi", nullptr) < 0 || !raw)
    return Fail("cannot record" + where + ": AVI muxer unavailable");
  s.ctx.reset(raw);
  s.ctx->pb = s.out->avio();
  s.ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  return {};
}

// The MJPEG video stream, one tick per frame period.
Result<void> AddVideoStream(AviWriter::State& s, const std::string& where) {
  const StreamFormat& fmt = s.fmt;
  AVStream* st = avformat_new_stream(s.ctx.get(), nullptr);
  if (!st) return Fail("cannot record" + where + ": out of memory");
  AVRational period = av_make_q(fmt.rate.denominator, fmt.rate.numerator);
  av_reduce(&period.num, &period.den, period.num, period.den, 1 << 30);
  st->time_base = period;
  st->avg_frame_rate = av_inv_q(period);
  st->r_frame_rate = st->avg_frame_rate;
  s.tick = period;
  AVCodecParameters* par = st->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_MJPEG;
  par->codec_tag = MKTAG('M', 'J', 'P', 'G');
  par->width = fmt.size.width;
  par->height = fmt.size.height;
  par->bits_per_coded_sample = 24;
  switch (InfoFor(fmt.pixel).recorded) {
    case JpegSampling::AsSent: par->format = AV_PIX_FMT_NONE; break;  // whatever the camera's hold
    case JpegSampling::S420: par->format = AV_PIX_FMT_YUVJ420P; break;
    case JpegSampling::S422: par->format = AV_PIX_FMT_YUVJ422P; break;
    case JpegSampling::Grey: par->format = AV_PIX_FMT_GRAY8; break;
  }
  return {};
}

// The 16-bit PCM sound stream after the video.
Result<void> AddSoundStream(AviWriter::State& s, const std::string& where, const SoundFormat& sound) {
  AVStream* as = avformat_new_stream(s.ctx.get(), nullptr);
  if (!as) return Fail("cannot record" + where + ": out of memory");
  as->time_base = AVRational{1, sound.rate};
  AVCodecParameters* ap = as->codecpar;
  ap->codec_type = AVMEDIA_TYPE_AUDIO;
  ap->codec_id = AV_CODEC_ID_PCM_S16LE;
  ap->sample_rate = sound.rate;
  av_channel_layout_default(&ap->ch_layout, sound.channels);
  ap->bits_per_coded_sample = 16;
  ap->block_align = sound.BytesPerFrame();
  ap->bit_rate = std::int64_t(sound.rate) * sound.BytesPerFrame() * 8;
  s.sound = sound;
  return {};
}

}  // namespace

// The header on disk at the first frame's size, the fields later commits
// rewrite found in it, and a first commit: from here on the file is a
// playable recording.
Result<void> AviWriter::State::WriteHeaderFor(Size size) {
  if (!RecordableSize(fmt.pixel, size))
    return Fault("frame size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                 " cannot be recorded in");
  fmt.size = size;
  ctx->streams[0]->codecpar->width = size.width;
  ctx->streams[0]->codecpar->height = size.height;
  const int ret = avformat_write_header(ctx.get(), nullptr);
  if (ret < 0) return Fault("cannot record (" + AvError(ret) + ")");
  avio_flush(out->avio());
  if (out->error()) return Fault("cannot write", out->error());
  if (!FindRiffFields(fd.get(), out->end(), &fields) || (sound && fields.sound_length < 0))
    return Fault("unexpected AVI header layout in");
  slots_per_commit = std::max<std::int64_t>(1, std::int64_t(std::floor(fmt.rate.fps())));
  header_written = true;
  return Commit();
}

Result<std::unique_ptr<AviWriter>> AviWriter::Create(const std::string& path, const StreamFormat& fmt,
                                                     const SoundFormat* sound) {
  const auto where = " \"" + path + "\"";
  if (path.empty()) return Fail("cannot record: empty file name");
  if (auto r = CheckRecordingFormat(where, fmt, sound); !r) return r.error();

  auto s = std::make_unique<State>();
  s->path = path;
  s->fmt = fmt;
  s->fd = UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!s->fd) return CreateFailure("cannot create", path, path, errno);
  // From here on a failure removes the half-made file.
  struct Unlinker {
    const std::string& path;
    bool armed = true;
    ~Unlinker() {
      if (armed) ::unlink(path.c_str());
    }
  } unlinker{path};

  if (auto r = OpenMuxer(*s, where); !r) return r.error();
  if (auto r = AddVideoStream(*s, where); !r) return r.error();
  if (sound)
    if (auto r = AddSoundStream(*s, where, *sound); !r) return r.error();

  unlinker.armed = false;
  return std::unique_ptr<AviWriter>(new AviWriter(std::move(s)));
}

namespace {

// The bytes of a chunk the muxer is handed.
struct Chunk {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Only frames of the recording's own format go in.
Result<void> Fits(const AviWriter::State& s, const RawFrame& f) {
  if (auto r = s.Usable(); !r) return r;
  if (f.pixel != s.fmt.pixel) return s.Fault("frame format differs from the recording's in");
  return {};
}

// Frames lost on the way are the holes in the camera's count; a slow
// camera's empty slots are not. A count that jumps further than the time
// that passed was restarted, not lost.
std::uint64_t LostBefore(const AviWriter::State& s, const RawFrame& f, std::int64_t gap) {
  if (!s.have_first || f.sequence <= s.last_seq) return 0;
  return std::min<std::uint64_t>(f.sequence - s.last_seq - 1, std::uint64_t(gap));
}

// The frame as a JPEG picture: a raw one compressed, a camera's own checked.
Result<Chunk> AsJpeg(AviWriter::State& s, const RawFrame& f) {
  Chunk c{f.data.data(), f.data.size()};
  if (InfoFor(f.pixel).raw()) {
    if (auto r = s.encoder.Encode(f.pixel, f.size, f.data.data(), f.data.size(), &c.data, &c.size); !r)
      return s.Fault(r.error().message + " in");
  }
  return c;
}

// Room for `bytes` more in the file and the whole closing index of
// `chunks_after` chunks, claimed before a byte of them is written.
Result<void> MakeRoom(AviWriter::State& s, std::int64_t bytes, std::int64_t chunks_after) {
  const std::int64_t need = avio_tell(s.out->avio()) + bytes + 1 + kIndexBytesPerChunk * chunks_after + kMargin;
  return s.reserve->Ensure(need);
}

}  // namespace

Result<void> AviWriter::Write(const RawFrame& f) {
  State& s = *s_;
  if (auto r = Fits(s, f); !r) return r;
  const Result<Size> size = s.PictureSize(f);
  if (!size) return size.error();
  if (!s.header_written) {
    if (auto r = s.WriteHeaderFor(size.value()); !r) {
      s.broken = true;
      return r;
    }
  }
  // A frame of another size than the recording's first is left out and
  // counted as lost, as a frame that finds its slot taken: the picture
  // before it stays, and the recording goes on.
  if (!(size.value() == s.fmt.size)) {
    ++s.dropped;
    s.last_seq = std::max(s.last_seq, f.sequence);
    return {};
  }

  // A frame that finds its slot taken (a camera a little faster than it
  // says, or jitter) is left out, and counted as lost: the picture already
  // there stays and no later frame moves.
  const std::optional<State::Placement> placed = s.SlotOf(f);
  if (!placed) {
    ++s.dropped;
    s.last_seq = std::max(s.last_seq, f.sequence);
    return {};
  }
  const std::int64_t slot = placed->slot;
  const std::int64_t gap = slot - s.last_slot - 1;  // slots left empty before it
  const std::uint64_t lost = s.have_first ? LostBefore(s, f, gap) : std::uint64_t(s.lead_in);

  auto jpeg = AsJpeg(s, f);
  if (!jpeg) return jpeg.error();
  // Each empty slot before it is an empty chunk's 8 bytes.
  const std::int64_t chunks_after = s.chunks + gap + 1;
  if (auto r = MakeRoom(s, 8 * gap + 8 + std::int64_t(jpeg->size), chunks_after); !r)
    return s.Fault(r.error().message + "; recording stopped in", r.error().cause);

  AVPacket* pkt = s.pkt.get();
  // The muxer fills the slots a frame skips only after its first chunk:
  // a file that starts with empty slots starts with an empty chunk.
  if (!s.have_first && slot > 0) {
    pkt->data = nullptr;
    pkt->size = 0;
    pkt->stream_index = 0;
    pkt->pts = pkt->dts = 0;
    pkt->duration = 0;
    pkt->flags = AV_PKT_FLAG_KEY;
    if (auto r = s.Put(pkt); !r) return r;
  }
  pkt->data = const_cast<std::uint8_t*>(jpeg->data);
  pkt->size = int(jpeg->size);
  pkt->stream_index = 0;
  pkt->pts = pkt->dts = av_rescale_q(slot, s.tick, s.ctx->streams[0]->time_base);
  pkt->duration = 0;
  pkt->flags = AV_PKT_FLAG_KEY;
  if (auto r = s.Put(pkt); !r) return r;

  s.have_first = true;
  s.origin_us = placed->origin_us;
  s.last_seq = f.sequence;
  s.last_slot = slot;
  s.slots = slot + 1;
  s.chunks = chunks_after;
  s.written += 1;
  s.dropped += lost;
  return s.CommitIfDue();
}

void AviWriter::LeadIn(std::uint64_t frames) {
  State& s = *s_;
  if (s.have_first) return;
  // Broken for longer than this is a camera that never started, not one
  // starting up: its first good frame starts the file near itself.
  const auto most = std::uint64_t(10 * std::max(1.0, s.fmt.rate.fps()));
  s.lead_in = std::int64_t(std::min(frames, most));
}

Result<void> AviWriter::WriteSound(const std::int16_t* samples, std::size_t count) {
  State& s = *s_;
  if (auto r = s.Usable(); !r) return r;
  if (!s.sound) return s.Fault("no sound stream in");
  // The sound starts with the pictures; before the first there is no file
  // to put it in.
  if (!s.header_written) return s.Fault("no picture yet for the sound in");
  if (count == 0) return {};
  // Well under the 32-bit chunk size, and a chunk a reader takes whole.
  const std::size_t bytes = count * std::size_t(s.sound->BytesPerFrame());
  if (bytes > (std::size_t(1) << 24)) return s.Fault("sound block too large for");

  const std::int64_t chunks_after = s.chunks + 1;
  if (auto r = MakeRoom(s, 8 + std::int64_t(bytes), chunks_after); !r)
    return s.Fault(r.error().message + "; recording stopped in");

  AVPacket* pkt = s.pkt.get();
  pkt->data = reinterpret_cast<std::uint8_t*>(const_cast<std::int16_t*>(samples));
  pkt->size = int(bytes);
  pkt->stream_index = 1;
  pkt->pts = pkt->dts = std::int64_t(s.sound_frames);
  pkt->duration = std::int64_t(count);
  pkt->flags = AV_PKT_FLAG_KEY;
  if (auto r = s.Put(pkt); !r) return r;
  s.chunks = chunks_after;
  s.sound_frames += count;
  return s.CommitIfDue();
}

Result<void> AviWriter::Finish() {
  State& s = *s_;
  if (s.finished) return *s.finished;
  // A file without a single picture is no recording: nothing is left of it.
  if (s.written == 0) {
    s.ctx.reset();
    s.out.reset();
    ::unlink(s.path.c_str());
    (void)s.fd.close();
    s.finished = Result<void>(s.Fault("no frame came to be recorded in", Cause::NoFrames));
    return *s.finished;
  }
  Result<void> result;
  if (!s.broken) {
    const int ret = av_write_trailer(s.ctx.get());
    avio_flush(s.out->avio());
    if (ret < 0 || s.out->error()) {
      const int err = s.out->error();
      s.Salvage();
      result = err ? s.Fault("cannot finish", err) : s.Fault("cannot finish (" + AvError(ret) + ")");
    } else if (s.fields.riff == 0 && FindNextRiff(s.fd.get(), s.committed_end, s.out->end()) > 0 &&
               !SetFirstRiffFrames(s.fd.get(), s.fields)) {
      // A second RIFF opened after the last commit, which did not see it.
      result = s.Fault("cannot finish", errno ? errno : EIO);
    }
  } else {
    result = s.Fault("recording incomplete after a write failure:");
  }
  // Not avio_tell(): the trailer ends by patching the header, far from the end.
  const std::int64_t end = s.broken ? s.committed_end : s.out->end();
  s.reserve->Release(end);
  if (::fsync(s.fd.get()) != 0 && result.ok()) result = s.Fault("cannot finish", errno);
  s.ctx.reset();
  s.out.reset();
  if (s.fd.close() != 0 && result.ok()) result = s.Fault("cannot finish", errno);
  s.finished = result;
  return result;
}

}  // namespace cap
