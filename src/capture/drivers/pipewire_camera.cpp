#include "capture/drivers/pipewire_camera.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "capture/drivers/buffer_check.h"
#include "capture/core/capture_clock.h"
#include "capture/drivers/pipewire_dmabuf.h"
#include "capture/drivers/pipewire_format.h"
#include "capture/drivers/pipewire_frames.h"
#include "capture/pipewire/pipewire_handles.h"
#include "capture/core/tj_handle.h"

namespace cap {
namespace {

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
  // What the stream handed over while nobody asked is old by now.
  void DropQueued() override {
    LoopLock lock(loop_.get());
    while (!kept_.empty()) {
      spare_.push_back(std::move(kept_.front()));
      kept_.pop_front();
    }
  }
  Error Failure() const override {
    LoopLock lock(loop_.get());
    return Fail(name_ + ": " + why_, Cause::CameraLost);
  }

 private:
  void Stop();
  Result<void> Connect(const std::string& target);
  BufferVerdict Take(pw_buffer* b, RawFrame& out);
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
  // Set with the format: see ParamChanged.
  ClockMapper clock_{kClockJumpUs};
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
    if (b->buffer->n_datas < 1) return;
    b->user_data = DmaBufMapping::Map(b->buffer->datas[0]).release();
  };
  e.remove_buffer = [](void*, pw_buffer* b) {
    DmaBufMapping::Adopt(b->user_data);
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
  if (!streaming_) return Fail(who + ": did not start within " + std::to_string(kStartTimeoutNs / 1'000'000'000) +
                               " s (no such camera, or it is in use)");
  if (!format_known_) return Fail(who + ": no format we can show", Cause::NoFormat);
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
  const std::optional<StreamFormat> format = FormatOfParam(param);
  if (!format) return;
  format_ = *format;
  format_known_ = true;
  // A frame more than two of this camera's periods later than the quickest
  // seen was held up on its way: its own time is not trusted that far.
  if (!any_frame_) clock_ = ClockMapper(2 * format_.rate.period_us());
  std::uint8_t buffer[512];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  const spa_pod* params[2];
  BufferParams(b, params);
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
    Count(v, counters_);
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
  const BufferVerdict v = CopyFrame(b, format_, tj_.get(), out);
  if (v != BufferVerdict::Good) return v;
  auto* h = static_cast<spa_meta_header*>(
      spa_buffer_find_meta_data(b->buffer, SPA_META_Header, sizeof(spa_meta_header)));
  // Format and size are CopyFrame's: a JPEG is as large as its header says.
  // The source's time, on whatever clock it keeps, brought onto ours and
  // held near the arrival; a source without one is stamped on arrival.
  const std::int64_t now_us = MonotonicUs();
  out.timestamp_us = h && h->pts > 0 ? clock_.Map(h->pts / 1000, now_us) : now_us;
  // The source's own frame count keeps a recording's time; a source that
  // does not count forward gets one from us.
  std::uint64_t seq = h ? h->seq : last_sequence_ + 1;
  if (any_frame_ && seq <= last_sequence_) seq = last_sequence_ + 1;
  out.sequence = last_sequence_ = seq;
  any_frame_ = true;
  return BufferVerdict::Good;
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
