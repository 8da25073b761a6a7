#include "pipewire_camera.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/debug/types.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/raw-types.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "buffer_check.h"
#include "pipewire_handles.h"
#include "pixel_format.h"
#include "raw_layout.h"
#include "tj_handle.h"

namespace cap {
namespace {

using Clock = std::chrono::steady_clock;

// How long a connect waits for the session to link the camera and start it.
constexpr std::int64_t kStartTimeoutNs = 5'000'000'000;
// Frames kept for a reader that is behind, as a V4L2 camera keeps its
// buffers; when full, the oldest goes, so a grab after a pause shows the
// present.
constexpr std::size_t kKeptFrames = 4;

class LoopLock {
 public:
  explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
  ~LoopLock() { pw_thread_loop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pw_thread_loop* loop_;
};

// A DmaBuf the stream does not map by itself, mapped for reading.
struct Mapping {
  void* addr = MAP_FAILED;
  std::size_t length = 0;
};

class PipeWireCamera final : public Camera {
 public:
  explicit PipeWireCamera(std::string name) : name_(std::move(name)), tj_(MakeTjDecompressor()) {}
  ~PipeWireCamera() override { Stop(); }

  Result<void> Start(const std::string& target);

  std::string Name() const override { return name_; }
  StreamFormat Format() const override { return format_; }
  CameraCounters Counters() const override {
    LoopLock lock(loop_.get());
    return counters_;
  }
  NextStatus Next(RawFrame& out, std::chrono::milliseconds timeout) override;
  Error Failure() const override {
    LoopLock lock(loop_.get());
    return Fail(name_ + ": " + why_, Cause::CameraLost);
  }

 private:
  void Stop();
  Result<void> Connect(const std::string& target);
  BufferVerdict Take(pw_buffer* b, RawFrame& out);
  static bool GatherPlanes(spa_buffer* sb, const RawLayout& layout, std::vector<std::uint8_t>& out);
  void Count(BufferVerdict v);
  NextStatus ReportLost();
  // Loop thread: these run with the loop locked.
  void MarkLost(std::string why);
  void StateChanged(pw_stream_state state, const char* error);
  void ParamChanged(std::uint32_t id, const spa_pod* param);
  void Global(std::uint32_t id, const char* type, const spa_dict* props);
  void GlobalRemoved(std::uint32_t id);
  void Signal() { pw_thread_loop_signal(loop_.get(), false); }
  void Process();

  static const pw_stream_events kStreamEvents;
  static const pw_core_events kCoreEvents;
  static const pw_registry_events kRegistryEvents;

  std::string name_;
  TjHandle tj_;
  StreamFormat format_;
  CameraCounters counters_;
  std::uint64_t last_sequence_ = 0;
  bool any_frame_ = false;
  bool lost_reported_ = false;

  // Written on the loop thread, read with the loop locked. A buffer is the
  // source's again once the cycle that brought it ends, so each one is
  // copied out at once.
  std::deque<RawFrame> kept_;
  std::vector<RawFrame> spare_;
  bool streaming_ = false;
  bool failed_ = false;
  bool format_known_ = false;
  bool lost_ = false;
  std::string why_;
  std::uint32_t source_node_ = SPA_ID_INVALID;
  std::uint32_t link_ = SPA_ID_INVALID;

  PwPtr<pw_thread_loop> loop_;
  PwPtr<pw_context> context_;
  PwPtr<pw_core> core_;
  PwHook core_hook_;
  PwPtr<pw_proxy> registry_;
  PwHook registry_hook_;
  PwPtr<pw_stream> stream_;
  PwHook stream_hook_;
};

const pw_stream_events PipeWireCamera::kStreamEvents = [] {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = [](void* d, pw_stream_state, pw_stream_state state, const char* error) {
    static_cast<PipeWireCamera*>(d)->StateChanged(state, error);
  };
  e.param_changed = [](void* d, std::uint32_t id, const spa_pod* param) {
    static_cast<PipeWireCamera*>(d)->ParamChanged(id, param);
  };
  e.add_buffer = [](void*, pw_buffer* b) {
    spa_data& d = b->buffer->datas[0];
    if (b->buffer->n_datas < 1 || d.type != SPA_DATA_DmaBuf || d.data) return;
    auto* m = new Mapping;
    m->length = std::size_t(d.mapoffset) + d.maxsize;
    m->addr = mmap(nullptr, m->length, PROT_READ, MAP_SHARED, int(d.fd), 0);
    b->user_data = m;
  };
  e.remove_buffer = [](void*, pw_buffer* b) {
    auto* m = static_cast<Mapping*>(b->user_data);
    if (!m) return;
    if (m->addr != MAP_FAILED) munmap(m->addr, m->length);
    delete m;
    b->user_data = nullptr;
  };
  e.process = [](void* d) { static_cast<PipeWireCamera*>(d)->Process(); };
  return e;
}();

const pw_core_events PipeWireCamera::kCoreEvents = [] {
  pw_core_events e{};
  e.version = PW_VERSION_CORE_EVENTS;
  e.error = [](void* d, std::uint32_t id, int, int res, const char* message) {
    // The session itself went away (daemon stopped or restarted).
    if (id == PW_ID_CORE && res == -EPIPE)
      static_cast<PipeWireCamera*>(d)->MarkLost(std::string("PipeWire session ended: ") + message);
  };
  return e;
}();

const pw_registry_events PipeWireCamera::kRegistryEvents = [] {
  pw_registry_events e{};
  e.version = PW_VERSION_REGISTRY_EVENTS;
  e.global = [](void* d, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                const spa_dict* props) { static_cast<PipeWireCamera*>(d)->Global(id, type, props); };
  e.global_remove = [](void* d, std::uint32_t id) {
    static_cast<PipeWireCamera*>(d)->GlobalRemoved(id);
  };
  return e;
}();

// PipeWire's id for a table row's raw format, looked up by the name the row
// gives it; SPA_VIDEO_FORMAT_UNKNOWN for a row that is no raw format there.
spa_video_format SpaFormatOf(const PixelFormatInfo& f) {
  if (!f.pipewire) return SPA_VIDEO_FORMAT_UNKNOWN;
  const std::uint32_t id = spa_debug_type_find_type_short(spa_type_video_format, f.pipewire);
  return id == SPA_ID_INVALID ? SPA_VIDEO_FORMAT_UNKNOWN : spa_video_format(id);
}

// The formats we can show, most wanted first as the table has them, each at
// any size with 640x480 at 30 fps preferred, as the V4L2 driver asks.
std::vector<const spa_pod*> EnumFormats(spa_pod_builder& b) {
  const spa_rectangle size{640, 480}, min_size{2, 2}, max_size{8192, 8192};
  const spa_fraction rate{30, 1}, min_rate{0, 1}, max_rate{240, 1};
  std::vector<const spa_pod*> params;
  params.push_back(static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
      SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_mjpg),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &min_size, &max_size),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &min_rate, &max_rate))));
  spa_pod_frame object{}, choice{};
  spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_add(&b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), 0);
  spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_format, 0);
  spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Enum, 0);
  bool first = true;
  for (const PixelFormatInfo& f : PixelFormats()) {
    const spa_video_format id = SpaFormatOf(f);
    if (id == SPA_VIDEO_FORMAT_UNKNOWN) continue;
    if (first) spa_pod_builder_id(&b, id);  // an enum choice's default comes first
    first = false;
    spa_pod_builder_id(&b, id);
  }
  spa_pod_builder_pop(&b, &choice);
  spa_pod_builder_add(&b,
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &min_size, &max_size),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &min_rate, &max_rate), 0);
  params.push_back(static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object)));
  return params;
}

Result<void> PipeWireCamera::Start(const std::string& target) {
  EnsurePipeWire();
  loop_.reset(pw_thread_loop_new("brovelta-camera", nullptr));
  if (!loop_) return Fail("PipeWire: cannot create a loop");
  context_.reset(pw_context_new(pw_thread_loop_get_loop(loop_.get()), nullptr, 0));
  if (!context_) return Fail("PipeWire: cannot create a context");
  if (pw_thread_loop_start(loop_.get()) < 0) return Fail("PipeWire: cannot start its thread");
  LoopLock lock(loop_.get());
  if (auto r = Connect(target); !r) return r;
  timespec deadline{};
  pw_thread_loop_get_time(loop_.get(), &deadline, kStartTimeoutNs);
  while (!streaming_ && !failed_ && !lost_) {
    if (pw_thread_loop_timed_wait_full(loop_.get(), &deadline) != 0) break;
  }
  const std::string who = target.empty() ? "PipeWire default camera" : "PipeWire camera " + target;
  if (failed_ || lost_) return Fail(who + ": " + why_);
  if (!streaming_) return Fail(who + ": did not start within 5 s (no such camera, or it is in use)");
  if (!format_known_) return Fail(who + ": no format we can show");
  return {};
}

Result<void> PipeWireCamera::Connect(const std::string& target) {
  core_.reset(pw_context_connect(context_.get(), nullptr, 0));
  if (!core_) return Fail(std::string("PipeWire: no session to connect to: ") + std::strerror(errno));
  pw_core_add_listener(core_.get(), core_hook_.get(), &kCoreEvents, this);
  registry_.reset(reinterpret_cast<pw_proxy*>(pw_core_get_registry(core_.get(), PW_VERSION_REGISTRY, 0)));
  pw_registry_add_listener(reinterpret_cast<pw_registry*>(registry_.get()), registry_hook_.get(),
                           &kRegistryEvents, this);

  pw_properties* props = pw_properties_new(
      PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
      PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
  // A camera that goes away is lost, as a V4L2 camera unplugged is: the
  // session must not quietly swap in another one.
  if (!target.empty()) pw_properties_set(props, PW_KEY_TARGET_OBJECT, target.c_str());
  stream_.reset(pw_stream_new(core_.get(), "Brovelta", props));
  if (!stream_) return Fail(std::string("PipeWire: cannot create a stream: ") + std::strerror(errno));
  pw_stream_add_listener(stream_.get(), stream_hook_.get(), &kStreamEvents, this);

  std::uint8_t buffer[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  std::vector<const spa_pod*> params = EnumFormats(b);
  const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                     PW_STREAM_FLAG_DONT_RECONNECT);
  if (int r = pw_stream_connect(stream_.get(), PW_DIRECTION_INPUT, PW_ID_ANY, flags, params.data(),
                                std::uint32_t(params.size()));
      r < 0)
    return Fail(std::string("PipeWire: cannot connect a stream: ") + std::strerror(-r));
  return {};
}

void PipeWireCamera::Stop() {
  if (!loop_) return;
  {
    LoopLock lock(loop_.get());
    stream_hook_.Reset();
    stream_.reset();
    registry_hook_.Reset();
    registry_.reset();
    core_hook_.Reset();
    core_.reset();
  }
  pw_thread_loop_stop(loop_.get());
  context_.reset();
  loop_.reset();
}

void PipeWireCamera::StateChanged(pw_stream_state state, const char* error) {
  switch (state) {
    case PW_STREAM_STATE_STREAMING:
      streaming_ = true;
      break;
    case PW_STREAM_STATE_ERROR:
      if (streaming_) MarkLost(error ? error : "stream error");
      failed_ = true;
      if (why_.empty()) why_ = error ? error : "stream error";
      break;
    case PW_STREAM_STATE_UNCONNECTED:
      if (streaming_) MarkLost("disconnected by the session");
      break;
    default:
      break;
  }
  Signal();
}

void PipeWireCamera::ParamChanged(std::uint32_t id, const spa_pod* param) {
  if (id != SPA_PARAM_Format || !param) return;
  std::uint32_t media_type = 0, media_subtype = 0;
  if (spa_format_parse(param, &media_type, &media_subtype) < 0 || media_type != SPA_MEDIA_TYPE_video)
    return;
  spa_video_info info{};
  info.media_type = media_type;
  info.media_subtype = media_subtype;
  spa_rectangle size{};
  spa_fraction rate{};
  if (media_subtype == SPA_MEDIA_SUBTYPE_mjpg) {
    if (spa_format_video_mjpg_parse(param, &info.info.mjpg) < 0) return;
    format_.pixel = PixelFormat::MJPEG;
    size = info.info.mjpg.size;
    rate = info.info.mjpg.framerate;
  } else if (media_subtype == SPA_MEDIA_SUBTYPE_raw) {
    if (spa_format_video_raw_parse(param, &info.info.raw) < 0) return;
    const PixelFormatInfo* known = nullptr;
    for (const PixelFormatInfo& f : PixelFormats())
      if (f.raw() && SpaFormatOf(f) == info.info.raw.format) known = &f;
    if (!known) return;
    format_.pixel = known->pixel;
    size = info.info.raw.size;
    rate = info.info.raw.framerate;
  } else {
    return;
  }
  if (size.width == 0 || size.height == 0 || size.width > 8192 || size.height > 8192) return;
  if (!InfoFor(format_.pixel).FitsWidth(int(size.width))) return;
  format_.size = {int(size.width), int(size.height)};
  // A source that does not say its rate is taken at the nominal 30 fps the
  // recorder would assume anyway.
  format_.rate = rate.num > 0 && rate.denom > 0 ? FrameRate{int(rate.num), int(rate.denom)}
                                                : FrameRate{30, 1};
  format_known_ = true;

  std::uint8_t buffer[512];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  const spa_pod* params[2];
  // Few buffers, as a V4L2 camera has: frames come to us in order and a
  // slow reader gets recent ones, not a long backlog.
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
      SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
      SPA_PARAM_BUFFERS_blocks, SPA_POD_CHOICE_RANGE_Int(1, 1, 3),
      SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_DmaBuf))));
  params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
      SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
      SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
  pw_stream_update_params(stream_.get(), params, 2);
}

void PipeWireCamera::Global(std::uint32_t id, const char* type, const spa_dict* props) {
  if (!stream_ || std::strcmp(type, PW_TYPE_INTERFACE_Link) != 0 || !props) return;
  const char* in = spa_dict_lookup(props, PW_KEY_LINK_INPUT_NODE);
  const char* out = spa_dict_lookup(props, PW_KEY_LINK_OUTPUT_NODE);
  if (!in || !out || std::strtoul(in, nullptr, 10) != pw_stream_get_node_id(stream_.get())) return;
  link_ = id;
  source_node_ = std::uint32_t(std::strtoul(out, nullptr, 10));
}

void PipeWireCamera::GlobalRemoved(std::uint32_t id) {
  // With node.dont-reconnect the session never links us to another
  // camera, so losing either end is losing the camera.
  if (id == source_node_) {
    MarkLost("the camera's node went away");
  } else if (id == link_ && streaming_) {
    MarkLost("the session unlinked the camera");
  }
}

void PipeWireCamera::MarkLost(std::string why) {
  if (!lost_) {
    lost_ = true;
    why_ = std::move(why);
  }
  Signal();
}

void PipeWireCamera::Process() {
  while (pw_buffer* b = pw_stream_dequeue_buffer(stream_.get())) {
    RawFrame slot;
    if (kept_.size() >= kKeptFrames) {
      slot = std::move(kept_.front());
      kept_.pop_front();
    } else if (!spare_.empty()) {
      slot = std::move(spare_.back());
      spare_.pop_back();
    }
    const BufferVerdict v = Take(b, slot);
    pw_stream_queue_buffer(stream_.get(), b);
    Count(v);
    if (v == BufferVerdict::Good)
      kept_.push_back(std::move(slot));
    else
      spare_.push_back(std::move(slot));
  }
  Signal();
}

NextStatus PipeWireCamera::Next(RawFrame& out, std::chrono::milliseconds timeout) {
  if (lost_reported_) return NextStatus::Lost;
  LoopLock lock(loop_.get());
  timespec deadline{};
  pw_thread_loop_get_time(loop_.get(), &deadline, std::int64_t(timeout.count()) * 1'000'000);
  for (;;) {
    if (!kept_.empty()) {
      // The caller's old buffer becomes a spare: no allocation per frame.
      std::swap(out, kept_.front());
      spare_.push_back(std::move(kept_.front()));
      kept_.pop_front();
      return NextStatus::Ok;
    }
    if (lost_) return ReportLost();
    if (pw_thread_loop_timed_wait_full(loop_.get(), &deadline) != 0) {
      return lost_ ? ReportLost() : NextStatus::Timeout;
    }
  }
}

BufferVerdict PipeWireCamera::Take(pw_buffer* b, RawFrame& out) {
  spa_buffer* sb = b->buffer;
  if (sb->n_datas < 1) return BufferVerdict::Short;
  const spa_data& d = sb->datas[0];
  const std::uint8_t* base = static_cast<const std::uint8_t*>(d.data);
  if (!base && b->user_data) {
    auto* m = static_cast<Mapping*>(b->user_data);
    if (m->addr != MAP_FAILED) base = static_cast<const std::uint8_t*>(m->addr) + d.mapoffset;
  }
  const spa_chunk* c = d.chunk;
  if (!base || !c || c->offset > d.maxsize || c->size > d.maxsize - c->offset)
    return BufferVerdict::Short;
  auto* h = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(sb, SPA_META_Header, sizeof(spa_meta_header)));
  const bool flagged = (c->flags & SPA_CHUNK_FLAG_CORRUPTED) ||
                       (h && (h->flags & SPA_META_HEADER_FLAG_CORRUPTED));
  // Some sources leave the stride at 0, which the layout reads as packed.
  const std::size_t stride = c->stride > 0 ? std::size_t(c->stride) : 0;
  const std::uint8_t* src = base + c->offset;
  const RawLayout layout = LayoutOf(format_.pixel, format_.size, stride);
  const bool planes_apart = layout.count > 1 && sb->n_datas >= std::uint32_t(layout.count);
  if (planes_apart) {
    if (flagged) return BufferVerdict::Error;
    if (!GatherPlanes(sb, layout, out.data)) return BufferVerdict::Short;
  } else {
    const BufferCheck check =
        CheckBuffer(format_.pixel, format_.size, stride, src, c->size, flagged, tj_.get());
    if (check.verdict != BufferVerdict::Good) return check.verdict;
    CopyPicture(format_.pixel, format_.size, stride, src, check.length, out.data);
  }
  out.checked = format_.pixel == PixelFormat::MJPEG;  // CheckBuffer read its header

  out.pixel = format_.pixel;
  out.size = format_.size;
  const auto now_us = std::chrono::duration_cast<std::chrono::microseconds>(
                          Clock::now().time_since_epoch()).count();
  out.timestamp_us = h && h->pts > 0 ? h->pts / 1000 : now_us;
  // The source's own frame count keeps a recording's time; a source that
  // does not count forward gets one from us.
  std::uint64_t seq = h ? h->seq : last_sequence_ + 1;
  if (any_frame_ && seq <= last_sequence_) seq = last_sequence_ + 1;
  out.sequence = last_sequence_ = seq;
  any_frame_ = true;
  return BufferVerdict::Good;
}

// A planar frame whose planes come in blocks of their own (libcamera's way):
// each block's rows are packed one after the other.
bool PipeWireCamera::GatherPlanes(spa_buffer* sb, const RawLayout& layout,
                                  std::vector<std::uint8_t>& out) {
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

void PipeWireCamera::Count(BufferVerdict v) {
  switch (v) {
    case BufferVerdict::Good: ++counters_.delivered; break;
    case BufferVerdict::Error: ++counters_.skipped_error; break;
    case BufferVerdict::Short: ++counters_.skipped_short; break;
    case BufferVerdict::Corrupt: ++counters_.skipped_corrupt; break;
  }
}

// One line, once; the stream is let go at once so the session can hand the
// camera to someone else.
NextStatus PipeWireCamera::ReportLost() {
  if (!lost_reported_) {
    lost_reported_ = true;
    std::fprintf(stderr, "%s: camera lost: %s\n", name_.c_str(), why_.c_str());
    if (stream_) pw_stream_disconnect(stream_.get());
  }
  return NextStatus::Lost;
}

}  // namespace

Result<std::unique_ptr<Camera>> ConnectPipeWire(const std::string& target, const std::string& name) {
  auto cam = std::make_unique<PipeWireCamera>(name);
  if (auto r = cam->Start(target); !r) return r.error();
  return std::unique_ptr<Camera>(std::move(cam));
}

}  // namespace cap
