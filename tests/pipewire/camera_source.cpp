// A camera for the PipeWire tests: a Video/Source node that sends the test
// pattern (so every frame carries its counter) as YUY2, or NV12 as capture
// sticks and libcamera do.
//
//   camera_source NODE_NAME [WIDTHxHEIGHT] [FPS] [yuy2|nv12] [DELIVERED_FPS] [monotonic|running]
// A camera may announce FPS and send DELIVERED_FPS frames a second, and
// stamp them on the monotonic clock or with the time since it started.
//
// The counter starts again at 1 each time a reader starts the stream, and
// advances only for frames that were sent: a reader that holds every buffer
// makes the source skip a period, as a real camera drops one. The chunk's
// stride is left at 0, as some sources leave it. Prints "streaming" when a
// reader starts it; runs until killed.
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <libyuv/planar_functions.h>

#include "capture/drivers/pattern.h"

namespace {

struct Source {
  pw_main_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  cap::Size size{640, 480};
  int fps = 30;
  int delivered_fps = 0;  // 0: fps
  bool nv12 = false;
  bool running_time = false;   // stamps count from the stream's start
  std::int64_t started_ns = 0;
  std::unique_ptr<cap::Camera> pattern;  // restarted with each stream start
  std::uint64_t ticks = 0;               // periods since the stream started
};

void OnState(void* data, pw_stream_state, pw_stream_state state, const char* error) {
  auto* s = static_cast<Source*>(data);
  if (state == PW_STREAM_STATE_STREAMING) {
    cap::PatternOptions o;
    o.size = s->size;
    o.fps = s->fps;
    o.paced = false;
    auto p = cap::ConnectPattern(o);
    s->pattern = p ? std::move(p.value()) : nullptr;
    s->ticks = 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    s->started_ns = std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    std::printf("streaming\n");
    std::fflush(stdout);
  }
  if (state == PW_STREAM_STATE_ERROR) {
    std::fprintf(stderr, "camera_source: %s\n", error ? error : "stream error");
    pw_main_loop_quit(s->loop);
  }
}

void OnParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
  auto* s = static_cast<Source*>(data);
  if (id != SPA_PARAM_Format || !param) return;
  const int stride = s->nv12 ? s->size.width : s->size.width * 2;
  const int bytes = s->nv12 ? stride * s->size.height * 3 / 2 : stride * s->size.height;
  std::uint8_t buffer[512];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  const spa_pod* params[2];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
      SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
      SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
      SPA_PARAM_BUFFERS_size, SPA_POD_Int(bytes),
      SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
      SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
  params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
      SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
      SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
  pw_stream_update_params(s->stream, params, 2);
}

// One frame period: send the next pattern frame if a buffer is free.
void OnProcess(void* data) {
  auto* s = static_cast<Source*>(data);
  const std::uint64_t tick = s->ticks++;
  if (!s->pattern) return;
  pw_buffer* b = pw_stream_dequeue_buffer(s->stream);
  if (!b) return;  // the reader holds them all: this period is dropped
  spa_data& d = b->buffer->datas[0];
  cap::RawFrame frame;
  const std::size_t pixels = std::size_t(s->size.width) * std::size_t(s->size.height);
  const std::size_t bytes = s->nv12 ? pixels * 3 / 2 : pixels * 2;
  if (!d.data || d.maxsize < bytes ||
      s->pattern->Next(frame, std::chrono::milliseconds(1000)) != cap::NextStatus::Ok) {
    d.chunk->size = 0;
    pw_stream_queue_buffer(s->stream, b);
    return;
  }
  auto* out = static_cast<std::uint8_t*>(d.data);
  const int w = s->size.width, h = s->size.height;
  if (s->nv12)
    libyuv::YUY2ToNV12(frame.data.data(), w * 2, out, w, out + pixels, w, w, h);
  else
    std::memcpy(out, frame.data.data(), bytes);
  d.chunk->offset = 0;
  d.chunk->size = std::uint32_t(bytes);
  d.chunk->stride = 0;
  if (auto* h = static_cast<spa_meta_header*>(
          spa_buffer_find_meta_data(b->buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    h->pts = std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    if (s->running_time) h->pts -= s->started_ns - 1;
    h->flags = 0;
    h->seq = tick;
    h->dts_offset = 0;
  }
  pw_stream_queue_buffer(s->stream, b);
}

const pw_stream_events kEvents = [] {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = OnState;
  e.param_changed = OnParamChanged;
  e.process = OnProcess;
  return e;
}();

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s NODE_NAME [WIDTHxHEIGHT] [FPS]\n", argv[0]);
    return 2;
  }
  Source s;
  if (argc > 2 && std::sscanf(argv[2], "%dx%d", &s.size.width, &s.size.height) != 2) return 2;
  if (argc > 3) s.fps = std::atoi(argv[3]);
  if (s.fps <= 0) return 2;
  s.nv12 = argc > 4 && std::string(argv[4]) == "nv12";
  if (argc > 5) s.delivered_fps = std::atoi(argv[5]);
  if (s.delivered_fps <= 0) s.delivered_fps = s.fps;
  s.running_time = argc > 6 && std::string(argv[6]) == "running";
  pw_init(&argc, &argv);
  s.loop = pw_main_loop_new(nullptr);
  // Without media.type the session manager leaves the node out.
  pw_properties* props = pw_properties_new(
      PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
      "Capture", PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_NODE_NAME, argv[1], PW_KEY_NODE_DESCRIPTION,
      "Cámara PipeWire de prueba", nullptr);
  s.stream = pw_stream_new_simple(pw_main_loop_get_loop(s.loop), "camera_source", props, &kEvents, &s);
  const spa_rectangle size{std::uint32_t(s.size.width), std::uint32_t(s.size.height)};
  const spa_fraction rate{std::uint32_t(s.fps), 1};
  std::uint8_t buffer[512];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
      SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format, SPA_POD_Id(s.nv12 ? SPA_VIDEO_FORMAT_NV12 : SPA_VIDEO_FORMAT_YUY2),
      SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)))};
  // The source drives the graph at its own frame rate, as a camera does.
  pw_stream_connect(s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                    pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  pw_loop* loop = pw_main_loop_get_loop(s.loop);
  spa_source* timer = pw_loop_add_timer(
      loop, [](void* data, std::uint64_t) { pw_stream_trigger_process(static_cast<Source*>(data)->stream); },
      &s);
  const long period_ns = 1'000'000'000L / s.delivered_fps;
  timespec period{period_ns / 1'000'000'000L, period_ns % 1'000'000'000L};
  pw_loop_update_timer(loop, timer, &period, &period, false);
  pw_main_loop_run(s.loop);
  pw_stream_destroy(s.stream);
  pw_main_loop_destroy(s.loop);
  pw_deinit();
  return 0;
}
