// A microphone for the sound tests on PipeWire: an Audio/Source node that
// hears a click on every whole second of CLOCK_MONOTONIC. It follows the
// graph's driver like a sound card's source and times its samples by the
// graph's own clock, not by when it happens to run.
//
// Given a HEADROOM it behaves as spa's ALSA source does: it announces a
// capture latency of one quantum plus HEADROOM sample frames on its port,
// and the buffer of the cycle that starts at the clock's `nsec` holds the
// `duration` samples captured from nsec minus that latency on: what the
// card had read into its ring by the cycle, less the headroom still in it.
// Without one it announces nothing, a latency of none: the buffer's first
// sample is at the cycle's start, as for a source that makes its sound as
// it is asked (a generator). Either way the click of second S starts in
// whichever buffer covers S, at the sample that falls on it, whatever the
// quantum and however late the process call comes.
//
//   click_source NODE_NAME [RATE [HEADROOM]]
// 16-bit mono. Prints "streaming" each time a reader starts it; runs until
// killed.
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/latency-utils.h>

#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstdint>

namespace {

constexpr std::int64_t kNsPerS = 1'000'000'000;
// As click_feeder's: a square burst whose first sample is unmistakable.
constexpr std::int64_t kClickNs = 4'000'000;

struct Source {
  pw_main_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  int rate = 48000;
  int headroom = -1;  // sample frames; none: no latency announced
  spa_io_position* position = nullptr;
  bool realtime_tried = false;
};

// A card's source runs inside the server on its real-time data thread and
// never misses a cycle; its samples wait in the card's ring buffer when the
// server is late. A client that misses a cycle instead leaves a hole in the
// stream that no microphone makes. Where the system lets us (root, or an
// RTPRIO limit), this thread gets the same class as the graph's own; where
// it does not, the node runs as it is and may miss cycles on a busy machine.
void TakeRealtime() {
  sched_param p{};
  p.sched_priority = 88;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &p) != 0)
    std::fprintf(stderr, "click_source: no real-time thread; cycles may be missed under load\n");
}

void OnState(void* data, pw_stream_state, pw_stream_state state, const char* error) {
  auto* s = static_cast<Source*>(data);
  if (state == PW_STREAM_STATE_STREAMING) {
    std::printf("streaming\n");
    std::fflush(stdout);
  }
  if (state == PW_STREAM_STATE_ERROR) {
    std::fprintf(stderr, "click_source: %s\n", error ? error : "stream error");
    pw_main_loop_quit(s->loop);
  }
}

void OnIoChanged(void* data, std::uint32_t id, void* area, std::uint32_t) {
  if (id == SPA_IO_Position) static_cast<Source*>(data)->position = static_cast<spa_io_position*>(area);
}

// Runs on the graph's data thread, once a cycle.
void OnProcess(void* data) {
  auto* s = static_cast<Source*>(data);
  if (!s->realtime_tried) {
    s->realtime_tried = true;
    TakeRealtime();
  }
  pw_buffer* b = pw_stream_dequeue_buffer(s->stream);
  if (!b) return;
  spa_data& d = b->buffer->datas[0];
  auto* out = static_cast<std::int16_t*>(d.data);
  std::uint32_t frames = b->requested ? std::uint32_t(b->requested) : 0;
  std::int64_t cycle_ns = 0;
  if (s->position) {
    if (!frames) frames = std::uint32_t(s->position->clock.duration);
    cycle_ns = std::int64_t(s->position->clock.nsec);
  }
  if (!out || !s->position || frames == 0) {
    d.chunk->size = 0;
    pw_stream_queue_buffer(s->stream, b);
    return;
  }
  frames = std::min<std::uint32_t>(frames, d.maxsize / sizeof(std::int16_t));
  // The latency announced, as a reader works it out for this cycle.
  const std::int64_t latency = s->headroom < 0 ? 0 : std::int64_t(s->position->clock.duration) + s->headroom;
  for (std::uint32_t i = 0; i < frames; ++i) {
    // Sample i was taken (latency - i) sample periods before the cycle.
    const std::int64_t t = cycle_ns - (latency - std::int64_t(i)) * kNsPerS / s->rate;
    const std::int64_t into_second = t % kNsPerS;
    const std::int64_t k = into_second * s->rate / kNsPerS;  // samples into the second
    out[i] = into_second < kClickNs ? std::int16_t((k / 12) % 2 ? -24000 : 24000) : 0;
  }
  d.chunk->offset = 0;
  d.chunk->stride = sizeof(std::int16_t);
  d.chunk->size = frames * sizeof(std::int16_t);
  pw_stream_queue_buffer(s->stream, b);
}

const pw_stream_events kEvents = [] {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = OnState;
  e.io_changed = OnIoChanged;
  e.process = OnProcess;
  return e;
}();

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s NODE_NAME [RATE [HEADROOM]]\n", argv[0]);
    return 2;
  }
  Source s;
  if (argc > 2) s.rate = std::atoi(argv[2]);
  if (argc > 3) s.headroom = std::atoi(argv[3]);
  if (s.rate < 8000 || (argc > 3 && s.headroom < 0)) return 2;
  pw_init(&argc, &argv);
  s.loop = pw_main_loop_new(nullptr);
  pw_properties* props = pw_properties_new(
      PW_KEY_MEDIA_CLASS, "Audio/Source", PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
      PW_KEY_NODE_NAME, argv[1], PW_KEY_NODE_DESCRIPTION, "Micrófono de prueba", nullptr);
  pw_properties_setf(props, PW_KEY_NODE_RATE, "1/%d", s.rate);
  s.stream = pw_stream_new_simple(pw_main_loop_get_loop(s.loop), "click_source", props, &kEvents, &s);
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_S16;
  info.rate = std::uint32_t(s.rate);
  info.channels = 1;
  info.position[0] = SPA_AUDIO_CHANNEL_MONO;
  std::uint8_t buffer[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  const spa_pod* params[2] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info), nullptr};
  std::uint32_t n_params = 1;
  if (s.headroom >= 0) {
    // As spa's ALSA source: a quantum, whatever it is at the time, and the headroom.
    spa_latency_info latency = SPA_LATENCY_INFO(SPA_DIRECTION_OUTPUT, .min_quantum = 1.0f, .max_quantum = 1.0f,
                                                .min_rate = std::uint32_t(s.headroom),
                                                .max_rate = std::uint32_t(s.headroom));
    params[n_params++] = spa_latency_build(&b, SPA_PARAM_Latency, &latency);
  }
  // A follower: the graph's driver says when each cycle is, as it does for
  // a sound card's source. Processed on the data thread, where the cycle's
  // clock is current.
  pw_stream_connect(s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                    pw_stream_flags(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS), params, n_params);
  pw_main_loop_run(s.loop);
  pw_stream_destroy(s.stream);
  pw_main_loop_destroy(s.loop);
  pw_deinit();
  return 0;
}
