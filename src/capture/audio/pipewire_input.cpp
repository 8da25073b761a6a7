#include "capture/audio/pipewire_input.h"

#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "capture/audio/block_ring.h"
#include "capture/audio/input_status.h"
#include "capture/core/capture_clock.h"
#include "capture/pipewire/pipewire_handles.h"

namespace cap {
namespace {

// A recorder that stops taking (it never should) loses the sound that
// comes after this much, not the program's memory.
constexpr std::int64_t kMaxQueuedUs = 5'000'000;
// More than a stream ever holds (PipeWire's streams have at most 64).
constexpr std::size_t kMaxHeld = 64;
constexpr std::string_view kMonitorSuffix = ".monitor";

class PipeWireInput final : public SoundInput {
 public:
  PipeWireInput(std::string node, SoundFormat format)
      : node_(std::move(node)), format_(format), ring_(format.channels, kMaxQueuedUs * format.rate / 1'000'000) {}
  ~PipeWireInput() override;

  void Begin();

  std::optional<SoundFormat> WaitReady(std::chrono::milliseconds timeout) override {
    if (!status_.WaitRunning(timeout)) return std::nullopt;
    return format_;
  }

  // Every block is timed as it comes in: nothing waits.
  void Take(std::vector<SoundBlock>& out, bool) override { ring_.TakeAll(out); }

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
  std::optional<std::int64_t> FirstSampleUs(pw_stream* stream) const;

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
  std::array<Held, kMaxHeld> taken_{};  // the data thread's only
  // The data thread's only way to the recording thread.
  BlockRing ring_;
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

// What PipeWire means by a capture stream's time (pipewire/stream.h and
// spa/param/latency.h): the cycle began at `now`, on CLOCK_MONOTONIC, and
// `delay`, in the graph's rate, is how long before that the first sample of
// this cycle's sound was captured: the latency its source announced on its
// port and whatever lies between (filters, the graph's own buffering). A
// sound card's source announces a quantum plus the headroom it leaves in the
// card, and hands over the samples read from the card before that; one that
// announces nothing says its first sample is at the cycle's start. The
// resampler on the way, if any, holds back `buffered` samples at the
// stream's rate: older still. Nothing when the stream has no time yet.
std::optional<std::int64_t> PipeWireInput::FirstSampleUs(pw_stream* stream) const {
  pw_time t{};
  if (pw_stream_get_time_n(stream, &t, sizeof t) != 0 || t.now <= 0 || t.rate.denom == 0) return std::nullopt;
  const std::int64_t delay_us = t.delay * 1'000'000 * std::int64_t(t.rate.num) / std::int64_t(t.rate.denom);
  const std::int64_t buffered_us = std::int64_t(t.buffered) * 1'000'000 / format_.rate;
  return t.now / 1000 - delay_us - buffered_us;
}

// On the graph's real-time thread: nothing here allocates or waits on a
// lock another thread can hold.
void PipeWireInput::OnProcess(void* p) {
  auto* self = static_cast<PipeWireInput*>(p);
  pw_stream* stream = self->rt_stream_;
  const std::int64_t frame_bytes = self->format_.BytesPerFrame();
  std::int64_t frames = 0;
  std::size_t held = 0;
  while (held < kMaxHeld) {
    pw_buffer* b = pw_stream_dequeue_buffer(stream);
    if (!b) break;
    const spa_data& d = b->buffer->datas[0];
    Held& h = self->taken_[held++];
    h = Held{b, nullptr, 0};
    if (d.data && d.chunk) {
      const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
      const std::uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
      h.bytes = static_cast<const std::uint8_t*>(d.data) + offset;
      h.frames = std::int64_t(size) / frame_bytes;
    }
    frames += h.frames;
  }
  const std::int64_t arrived_us = MonotonicUs();
  // The last buffer is this cycle's, and begins at its first sample; any
  // taken with it, from cycles whose call came too late, lie end to end
  // before it. Without a time, the last one ended as it came in.
  const std::int64_t last_frames = held > 0 ? self->taken_[held - 1].frames : 0;
  const std::int64_t first_us = self->FirstSampleUs(stream).value_or(
      arrived_us - last_frames * 1'000'000 / self->format_.rate);
  std::int64_t before = frames - last_frames;
  for (std::size_t i = 0; i < held; ++i) {
    const Held& h = self->taken_[i];
    if (h.frames > 0) {
      // Copied byte for byte: nothing promises a chunk's offset keeps samples aligned.
      self->ring_.Push(first_us - before * 1'000'000 / self->format_.rate, h.bytes, h.frames);
      self->status_.Heard(h.bytes, std::size_t(h.frames * self->format_.channels));
    }
    before -= h.frames;
    pw_stream_queue_buffer(stream, h.buffer);
  }
  if (frames > 0) self->status_.CameIn(arrived_us);
}

}  // namespace

std::unique_ptr<SoundInput> OpenPipeWireInput(const std::string& node, SoundFormat format) {
  auto input = std::make_unique<PipeWireInput>(node, format);
  input->Begin();
  return input;
}

}  // namespace cap
