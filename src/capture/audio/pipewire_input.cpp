#include "capture/audio/pipewire_input.h"

#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/audio/input_status.h"
#include "capture/core/capture_clock.h"
#include "capture/pipewire/pipewire_handles.h"

namespace cap {
namespace {

// A recorder that stops taking (it never should) loses the oldest sound,
// not the program's memory.
constexpr std::int64_t kMaxQueuedUs = 5'000'000;
constexpr std::string_view kMonitorSuffix = ".monitor";

class PipeWireInput final : public SoundInput {
 public:
  PipeWireInput(std::string node, SoundFormat format) : node_(std::move(node)), format_(format) {
    taken_.reserve(16);
  }
  ~PipeWireInput() override;

  void Begin();

  std::optional<SoundFormat> WaitReady(std::chrono::milliseconds timeout) override {
    if (!status_.WaitRunning(timeout)) return std::nullopt;
    return format_;
  }

  // Every block is timed as it comes in: nothing waits.
  void Take(std::vector<SoundBlock>& out, bool) override {
    std::lock_guard lock(m_);
    for (SoundBlock& b : queue_) out.push_back(std::move(b));
    queue_.clear();
    queued_frames_ = 0;
  }

  std::int64_t HeardUs() const override { return status_.HeardUs(); }
  float TakePeak() override { return status_.TakePeak(); }
  SoundState State() const override { return status_.State(); }
  std::string Problem() const override { return status_.Problem(); }

 private:
  static void OnCoreError(void* self, std::uint32_t id, int seq, int res, const char* message);
  static void OnState(void* self, pw_stream_state old, pw_stream_state state, const char* error);
  static void OnProcess(void* self);

  void Fail(const std::string& why) { status_.Fail(why); }
  std::string Connect();
  void Push(const std::uint8_t* bytes, std::int64_t frames, std::int64_t capture_us);

  struct Held {
    pw_buffer* buffer;
    const std::uint8_t* bytes;
    std::int64_t frames;
  };

  const std::string node_;
  const SoundFormat format_;
  PwPtr<pw_thread_loop> loop_;
  PwPtr<pw_context> context_;
  PwPtr<pw_core> core_;
  PwPtr<pw_stream> stream_;
  // The data thread's own pointer to the stream: the owner above is emptied
  // before destroying it, while the data thread may still be in a cycle
  // until the stream has left the graph.
  pw_stream* rt_stream_ = nullptr;
  PwHook core_hook_, stream_hook_;
  pw_core_events core_events_{};
  pw_stream_events stream_events_{};
  std::vector<Held> taken_;  // the data thread's only

  mutable std::mutex m_;
  std::deque<SoundBlock> queue_;
  std::int64_t queued_frames_ = 0;
  InputStatus status_;
};

void PipeWireInput::Begin() {
  EnsurePipeWire();
  loop_.reset(pw_thread_loop_new("brovelta-sound", nullptr));
  if (!loop_) return Fail("PipeWire: cannot make a loop");
  // The real-time client set-up: where the system allows it, the thread that
  // takes each cycle's sound runs with the graph's own priority and is not
  // the one to miss a cycle on a busy machine.
  context_.reset(pw_context_new(pw_thread_loop_get_loop(loop_.get()),
                                pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0));
  if (!context_) return Fail(std::string("PipeWire: ") + std::strerror(errno));
  if (pw_thread_loop_start(loop_.get()) < 0) return Fail("PipeWire: cannot start the loop thread");

  pw_thread_loop_lock(loop_.get());
  const std::string problem = Connect();
  pw_thread_loop_unlock(loop_.get());
  if (!problem.empty()) Fail(problem);
}

// Under the loop's lock. What went wrong, or nothing.
std::string PipeWireInput::Connect() {
  core_.reset(pw_context_connect(context_.get(), nullptr, 0));
  if (!core_) return std::string("PipeWire: ") + std::strerror(errno);
  core_events_.version = PW_VERSION_CORE_EVENTS;
  core_events_.error = &PipeWireInput::OnCoreError;
  pw_core_add_listener(core_.get(), core_hook_.get(), &core_events_, this);

  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                           PW_KEY_NODE_NAME, "brovelta-sound", PW_KEY_MEDIA_NAME, "Grabación",
                                           PW_KEY_APP_NAME, "Brovelta",
                                           // The source the pulse server named, or none: never
                                           // another one in its place.
                                           PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
  std::string target = node_;
  if (target.size() > kMonitorSuffix.size() && target.ends_with(kMonitorSuffix)) {
    target.resize(target.size() - kMonitorSuffix.size());
    pw_properties_set(props, PW_KEY_STREAM_CAPTURE_SINK, "true");
  }
  pw_properties_set(props, PW_KEY_TARGET_OBJECT, target.c_str());
  stream_.reset(pw_stream_new(core_.get(), "Grabación", props));
  if (!stream_) return std::string("PipeWire sound stream: ") + std::strerror(errno);
  rt_stream_ = stream_.get();
  stream_events_.version = PW_VERSION_STREAM_EVENTS;
  stream_events_.state_changed = &PipeWireInput::OnState;
  stream_events_.process = &PipeWireInput::OnProcess;
  pw_stream_add_listener(stream_.get(), stream_hook_.get(), &stream_events_, this);

  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_S16_LE;
  info.rate = std::uint32_t(format_.rate);
  info.channels = std::uint32_t(format_.channels);
  if (format_.channels == 1) {
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
  } else {
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
  }
  std::uint8_t pod[512];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(pod, sizeof pod);
  const spa_pod* params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
  // Processed on the data thread, inside the cycle whose clock times it.
  const int res = pw_stream_connect(
      stream_.get(), PW_DIRECTION_INPUT, PW_ID_ANY,
      pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS), params,
      1);
  return res < 0 ? std::string("PipeWire sound stream: ") + std::strerror(-res) : std::string();
}

PipeWireInput::~PipeWireInput() {
  if (!loop_) return;
  pw_thread_loop_lock(loop_.get());
  stream_hook_.Reset();
  stream_.reset();
  core_hook_.Reset();
  core_.reset();
  pw_thread_loop_unlock(loop_.get());
  pw_thread_loop_stop(loop_.get());
  context_.reset();
  loop_.reset();
}

void PipeWireInput::OnCoreError(void* p, std::uint32_t id, int, int res, const char* message) {
  if (id != PW_ID_CORE) return;
  static_cast<PipeWireInput*>(p)->Fail(std::string("sound server: ") +
                                       (message && *message ? message : std::strerror(-res)));
}

void PipeWireInput::OnState(void* p, pw_stream_state old, pw_stream_state state, const char* error) {
  auto* self = static_cast<PipeWireInput*>(p);
  switch (state) {
    case PW_STREAM_STATE_STREAMING:
      self->status_.Running();
      break;
    case PW_STREAM_STATE_ERROR:
      self->Fail(std::string("sound stream: ") + (error ? error : "failed"));
      break;
    case PW_STREAM_STATE_UNCONNECTED:
      if (old != PW_STREAM_STATE_UNCONNECTED) self->Fail("sound stream: disconnected by the server");
      break;
    default:
      break;
  }
}

void PipeWireInput::OnProcess(void* p) {
  auto* self = static_cast<PipeWireInput*>(p);
  pw_stream* stream = self->rt_stream_;
  const std::int64_t frame_bytes = self->format_.BytesPerFrame();
  std::int64_t frames = 0;
  self->taken_.clear();
  while (pw_buffer* b = pw_stream_dequeue_buffer(stream)) {
    const spa_data& d = b->buffer->datas[0];
    Held held{b, nullptr, 0};
    if (d.data && d.chunk) {
      const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
      const std::uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
      held.bytes = static_cast<const std::uint8_t*>(d.data) + offset;
      held.frames = std::int64_t(size) / frame_bytes;
    }
    frames += held.frames;
    self->taken_.push_back(held);
  }
  // The cycle began at `now`: its sound ends there, less the way it came
  // from the source (a card's buffering, a filter). Buffers taken together
  // lie end to end before that.
  const std::int64_t arrived_us = MonotonicUs();
  pw_time t{};
  std::int64_t end_us = arrived_us;
  if (pw_stream_get_time_n(stream, &t, sizeof t) == 0 && t.now > 0 && t.rate.denom > 0)
    end_us = t.now / 1000 - t.delay * 1'000'000 * std::int64_t(t.rate.num) / std::int64_t(t.rate.denom);
  std::int64_t before = frames;
  for (const Held& h : self->taken_) {
    if (h.frames > 0) self->Push(h.bytes, h.frames, end_us - before * 1'000'000 / self->format_.rate);
    before -= h.frames;
    pw_stream_queue_buffer(stream, h.buffer);
  }
  if (frames > 0) self->status_.CameIn(arrived_us);
}

void PipeWireInput::Push(const std::uint8_t* bytes, std::int64_t frames, std::int64_t capture_us) {
  SoundBlock block;
  block.capture_us = capture_us;
  // Copied byte for byte: nothing promises a chunk's offset keeps samples aligned.
  block.samples.resize(std::size_t(frames * format_.channels));
  std::memcpy(block.samples.data(), bytes, block.samples.size() * sizeof(std::int16_t));
  status_.Heard(block.samples.data(), block.samples.size());
  std::lock_guard lock(m_);
  queued_frames_ += frames;
  queue_.push_back(std::move(block));
  while (queued_frames_ * 1'000'000 > kMaxQueuedUs * format_.rate && queue_.size() > 1) {
    queued_frames_ -= std::int64_t(queue_.front().samples.size()) / format_.channels;
    queue_.pop_front();
  }
}

}  // namespace

std::unique_ptr<SoundInput> OpenPipeWireInput(const std::string& node, SoundFormat format) {
  auto input = std::make_unique<PipeWireInput>(node, format);
  input->Begin();
  return input;
}

}  // namespace cap
