#include "capture/audio/pulse_input.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <time.h>

#include "capture/audio/input_status.h"
#include "capture/audio/stream_clock.h"
#include "capture/core/capture_clock.h"

namespace cap {
namespace {

// Fragments of this length keep the timestamps fine-grained without waking
// the loop more than a hundred times a second.
constexpr pa_usec_t kFragmentUs = 10'000;
// A recorder that stops taking (it never should) loses the oldest sound,
// not the program's memory.
constexpr std::int64_t kMaxQueuedUs = 5'000'000;
// How often the server is asked where the stream stands: a step in its
// count is placed at most this late, and sound waits about this long for
// its time.
constexpr std::int64_t kReportEveryUs = 20'000;
constexpr std::int64_t kNoMoreWaitUs = 3'600'000'000;

// CLOCK_REALTIME, which the server's timing reports are stamped on, as a
// monotonic time: the two are read together, so the difference is exact
// unless the wall clock is set at that very moment.
std::int64_t RealtimeToMonotonicUs(const timeval& t) {
  timespec rt{}, mono{};
  clock_gettime(CLOCK_REALTIME, &rt);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  const std::int64_t offset = (std::int64_t(rt.tv_sec) - mono.tv_sec) * 1'000'000 + (rt.tv_nsec - mono.tv_nsec) / 1000;
  return std::int64_t(t.tv_sec) * 1'000'000 + t.tv_usec - offset;
}

class PulseInput final : public PulseSoundInput {
 public:
  explicit PulseInput(std::string source) : source_(std::move(source)) {}
  ~PulseInput() override;

  void Begin();

  std::optional<SoundFormat> WaitReady(std::chrono::milliseconds timeout) override {
    if (!status_.WaitRunning(timeout)) return std::nullopt;
    std::lock_guard lock(m_);
    return format_;
  }

  void Take(std::vector<SoundBlock>& out, bool all) override {
    std::lock_guard lock(m_);
    if (!clock_) return;
    // Past every wait of the clock: it times by what it has.
    const std::int64_t now = all ? MonotonicUs() + kNoMoreWaitUs : MonotonicUs();
    while (!queue_.empty()) {
      Arrived& b = queue_.front();
      const std::int64_t frames = std::int64_t(b.samples.size()) / format_.channels;
      const auto at = clock_->TimeOf(b.position, frames, b.arrived_us, now);
      if (!at) break;
      out.push_back(SoundBlock{*at, std::move(b.samples)});
      queued_frames_ -= frames;
      queue_.pop_front();
    }
    clock_->Forget(queue_.empty() ? next_position_ : queue_.front().position);
  }

  std::int64_t HeardUs() const override { return status_.HeardUs(); }
  float TakePeak() override { return status_.TakePeak(); }
  SoundState State() const override { return status_.State(); }
  std::string Problem() const override { return status_.Problem(); }

  std::string SourceName() const override {
    std::lock_guard lock(m_);
    return source_found_;
  }

  bool OnLocalPipeWire() const override {
    std::lock_guard lock(m_);
    return local_pipewire_;
  }

 private:
  static void OnContextState(pa_context* c, void* self);
  static void OnServerInfo(pa_context* c, const pa_server_info* info, void* self);
  static void OnSourceInfo(pa_context* c, const pa_source_info* info, int eol, void* self);
  static void OnStreamState(pa_stream* s, void* self);
  static void OnRead(pa_stream* s, std::size_t bytes, void* self);
  static void OnTiming(pa_stream* s, void* self);
  static void OnTimingAnswered(pa_stream* s, int success, void* self);

  void Fail(const std::string& why) { status_.Fail(why); }
  void ConnectStream();
  void Push(const void* data, std::size_t bytes);
  void AskWhereTheStreamStands(pa_stream* s);

  // Sample frames as they came in, waiting for the report that times them.
  struct Arrived {
    std::int64_t position;  // in the stream, in sample frames
    std::int64_t arrived_us;
    std::vector<std::int16_t> samples;
  };

  const std::string source_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool source_seen_ = false;

  mutable std::mutex m_;
  std::string source_found_;  // the default resolved to its name
  bool local_pipewire_ = false;
  SoundFormat format_;
  std::deque<Arrived> queue_;
  std::int64_t queued_frames_ = 0;
  std::int64_t next_position_ = 0;  // of the next frame read, holes counted
  std::optional<StreamClock> clock_;
  // Libpulse's loop thread only.
  bool asking_ = false;
  std::int64_t asked_at_us_ = 0;
  InputStatus status_;
};

void PulseInput::Begin() {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return Fail("sound: cannot make a main loop");
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Brovelta");
  if (!context_) return Fail("sound: cannot make a context");
  pa_context_set_state_callback(context_, &PulseInput::OnContextState, this);
  // A webcam program must not start a sound server of its own.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return Fail(std::string("sound server: ") + pa_strerror(pa_context_errno(context_)));
  if (pa_threaded_mainloop_start(loop_) < 0) return Fail("sound: cannot start the main loop thread");
}

PulseInput::~PulseInput() {
  if (!loop_) return;
  // Neither call waits for the server: the socket is closed, not drained.
  pa_threaded_mainloop_lock(loop_);
  if (stream_) {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

void PulseInput::OnContextState(pa_context* c, void* p) {
  auto* self = static_cast<PulseInput*>(p);
  switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY: {
      pa_operation* op = pa_context_get_server_info(c, &PulseInput::OnServerInfo, self);
      if (!op) return self->Fail(std::string("sound server: ") + pa_strerror(pa_context_errno(c)));
      pa_operation_unref(op);
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      self->Fail(std::string("sound server: ") + pa_strerror(pa_context_errno(c)));
      break;
    default:
      break;
  }
}

void PulseInput::OnServerInfo(pa_context* c, const pa_server_info* info, void* p) {
  auto* self = static_cast<PulseInput*>(p);
  {
    // PipeWire's pulse server names itself "PulseAudio (on PipeWire x.y.z)".
    std::lock_guard lock(self->m_);
    self->local_pipewire_ = info && info->server_name && std::strstr(info->server_name, "PipeWire") &&
                            pa_context_is_local(c) == 1;
  }
  const char* name = self->source_.empty() ? "@DEFAULT_SOURCE@" : self->source_.c_str();
  pa_operation* op = pa_context_get_source_info_by_name(c, name, &PulseInput::OnSourceInfo, self);
  if (!op) return self->Fail(std::string("sound source: ") + pa_strerror(pa_context_errno(c)));
  pa_operation_unref(op);
}

void PulseInput::OnSourceInfo(pa_context* c, const pa_source_info* info, int eol, void* p) {
  auto* self = static_cast<PulseInput*>(p);
  if (eol < 0) {
    const std::string which = self->source_.empty() ? "default sound source" : "sound source \"" + self->source_ + "\"";
    return self->Fail(which + ": " + pa_strerror(pa_context_errno(c)));
  }
  if (info && !self->source_seen_) {
    self->source_seen_ = true;
    std::lock_guard lock(self->m_);
    self->source_found_ = info->name ? info->name : "";
    const int rate = int(info->sample_spec.rate);
    self->format_.rate = rate >= 8000 && rate <= 192000 ? rate : 48000;
    self->format_.channels = std::clamp(int(info->sample_spec.channels), 1, 2);
    self->clock_.emplace(self->format_.rate);
    return;
  }
  if (eol > 0) {
    if (!self->source_seen_) return self->Fail("no sound source");
    self->ConnectStream();
  }
}

void PulseInput::ConnectStream() {
  SoundFormat f;
  {
    std::lock_guard lock(m_);
    f = format_;
  }
  pa_sample_spec sample{PA_SAMPLE_S16LE, std::uint32_t(f.rate), std::uint8_t(f.channels)};
  pa_channel_map map;
  pa_channel_map_init_auto(&map, sample.channels, PA_CHANNEL_MAP_DEFAULT);
  stream_ = pa_stream_new(context_, "Grabación", &sample, &map);
  if (!stream_) return Fail(std::string("sound stream: ") + pa_strerror(pa_context_errno(context_)));
  pa_stream_set_state_callback(stream_, &PulseInput::OnStreamState, this);
  pa_stream_set_read_callback(stream_, &PulseInput::OnRead, this);
  pa_stream_set_latency_update_callback(stream_, &PulseInput::OnTiming, this);
  pa_buffer_attr attr;
  std::memset(&attr, 0xff, sizeof attr);  // -1: the server's choice
  attr.fragsize = std::uint32_t(pa_usec_to_bytes(kFragmentUs, &sample));
  // No interpolation: its smoothing is what must be kept out (stream_clock.h).
  const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
  const std::string source = SourceName();
  if (pa_stream_connect_record(stream_, source.empty() ? nullptr : source.c_str(), &attr, flags) < 0)
    Fail(std::string("sound stream: ") + pa_strerror(pa_context_errno(context_)));
}

void PulseInput::OnStreamState(pa_stream* s, void* p) {
  auto* self = static_cast<PulseInput*>(p);
  switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
      self->status_.Running();
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      self->Fail(std::string("sound stream: ") + pa_strerror(pa_context_errno(pa_stream_get_context(s))));
      break;
    default:
      break;
  }
}

void PulseInput::OnRead(pa_stream* s, std::size_t, void* p) {
  auto* self = static_cast<PulseInput*>(p);
  const std::size_t frame_bytes = pa_frame_size(pa_stream_get_sample_spec(s));
  // All that this call reads was here before the first peek; PipeWire's
  // pulse server hands over a whole graph cycle at once.
  const std::int64_t arrived = MonotonicUs();
  // Every way out of this loop is a return code that says stop: a peek or
  // drop that keeps failing must not spin the loop thread.
  for (;;) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
    if (data) {
      self->Push(data, bytes);
    } else {
      // A hole: frames the server never sent. They still count in the
      // stream, so what follows keeps its time; the timeline fills them.
      std::lock_guard lock(self->m_);
      self->next_position_ += std::int64_t(bytes / frame_bytes);
    }
    if (pa_stream_drop(s) < 0) break;
  }
  self->status_.CameIn(arrived);
  {
    std::lock_guard lock(self->m_);
    if (self->clock_) self->clock_->Arrived(self->next_position_, arrived);
  }
  self->AskWhereTheStreamStands(s);
}

void PulseInput::AskWhereTheStreamStands(pa_stream* s) {
  const std::int64_t now = MonotonicUs();
  if (asking_ || now - asked_at_us_ < kReportEveryUs) return;
  if (pa_operation* op = pa_stream_update_timing_info(s, &PulseInput::OnTimingAnswered, this)) {
    pa_operation_unref(op);
    asking_ = true;
    asked_at_us_ = now;
  }
}

void PulseInput::OnTimingAnswered(pa_stream*, int, void* p) { static_cast<PulseInput*>(p)->asking_ = false; }

void PulseInput::OnTiming(pa_stream* s, void* p) {
  auto* self = static_cast<PulseInput*>(p);
  const pa_timing_info* t = pa_stream_get_timing_info(s);
  if (!t || t->write_index_corrupt || t->write_index < 0) return;
  const std::int64_t frame_bytes = std::int64_t(pa_frame_size(pa_stream_get_sample_spec(s)));
  // The frame after the last one written was at the source's input, its
  // latency before the report was made. PulseAudio reads the source's
  // pointer for the report; PipeWire's pulse server (0.3.65) stamps it when
  // it answers and counts once a graph cycle, so its figure runs late by
  // however far into the cycle it answered, up to a quantum (43 ms at
  // 2048). Asked right after a read, just after a cycle, it is tight; the
  // clock disbelieves a late one when the next says otherwise, and the
  // reads bound what slips through. As the latency it gives PipeWire's
  // delay, how long before the cycle its first frame was captured, while
  // its count already holds that cycle's frames: on it the sound comes out
  // one graph quantum early, which nothing a client is told can undo. The
  // PipeWire input reads the graph instead wherever it can.
  const std::int64_t capture_us = RealtimeToMonotonicUs(t->timestamp) - std::int64_t(t->source_usec);
  std::lock_guard lock(self->m_);
  if (self->clock_) self->clock_->Report(t->write_index / frame_bytes, capture_us);
}

void PulseInput::Push(const void* data, std::size_t bytes) {
  Arrived block;
  block.arrived_us = MonotonicUs();
  block.samples.resize(bytes / sizeof(std::int16_t));
  std::memcpy(block.samples.data(), data, block.samples.size() * sizeof(std::int16_t));
  status_.Heard(block.samples.data(), block.samples.size());
  std::lock_guard lock(m_);
  const int ch = format_.channels;
  const std::int64_t frames = std::int64_t(block.samples.size()) / ch;
  block.position = next_position_;
  next_position_ += frames;
  queued_frames_ += frames;
  queue_.push_back(std::move(block));
  while (queued_frames_ * 1'000'000 > kMaxQueuedUs * format_.rate && queue_.size() > 1) {
    queued_frames_ -= std::int64_t(queue_.front().samples.size()) / ch;
    queue_.pop_front();
  }
}

}  // namespace

std::unique_ptr<PulseSoundInput> OpenPulseInput(const std::string& source) {
  auto input = std::make_unique<PulseInput>(source);
  input->Begin();
  return input;
}

}  // namespace cap
