#include "capture/drivers/pipewire_format.h"

#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/debug/types.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/raw-types.h>

#include "capture/core/pixel_format.h"
#include "capture/drivers/camera_options.h"

namespace cap {
namespace {

// PipeWire's id for a table row's raw format, looked up by the name the row
// gives it; SPA_VIDEO_FORMAT_UNKNOWN for a row that is no raw format there.
spa_video_format SpaFormatOf(const PixelFormatInfo& f) {
  if (!f.pipewire) return SPA_VIDEO_FORMAT_UNKNOWN;
  const std::uint32_t id = spa_debug_type_find_type_short(spa_type_video_format, f.pipewire);
  return id == SPA_ID_INVALID ? SPA_VIDEO_FORMAT_UNKNOWN : spa_video_format(id);
}

}  // namespace

std::vector<const spa_pod*> EnumFormats(spa_pod_builder& b) {
  const spa_rectangle size{kPreferredSize.width, kPreferredSize.height}, min_size{2, 2},
      max_size{kMaxFrameSide, kMaxFrameSide};
  const spa_fraction rate{kPreferredFps, 1}, min_rate{0, 1}, max_rate{kMaxFrameRate, 1};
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

std::optional<StreamFormat> FormatOfParam(const spa_pod* param) {
  StreamFormat format;
  std::uint32_t media_type = 0, media_subtype = 0;
  if (spa_format_parse(param, &media_type, &media_subtype) < 0 || media_type != SPA_MEDIA_TYPE_video)
    return std::nullopt;
  spa_video_info info{};
  info.media_type = media_type;
  info.media_subtype = media_subtype;
  spa_rectangle size{};
  spa_fraction rate{};
  if (media_subtype == SPA_MEDIA_SUBTYPE_mjpg) {
    if (spa_format_video_mjpg_parse(param, &info.info.mjpg) < 0) return std::nullopt;
    format.pixel = PixelFormat::MJPEG;
    size = info.info.mjpg.size;
    rate = info.info.mjpg.framerate;
  } else if (media_subtype == SPA_MEDIA_SUBTYPE_raw) {
    if (spa_format_video_raw_parse(param, &info.info.raw) < 0) return std::nullopt;
    const PixelFormatInfo* known = nullptr;
    for (const PixelFormatInfo& f : PixelFormats())
      if (f.raw() && SpaFormatOf(f) == info.info.raw.format) known = &f;
    if (!known) return std::nullopt;
    format.pixel = known->pixel;
    size = info.info.raw.size;
    rate = info.info.raw.framerate;
  } else {
    return std::nullopt;
  }
  if (size.width == 0 || size.height == 0 || size.width > std::uint32_t(kMaxFrameSide) ||
      size.height > std::uint32_t(kMaxFrameSide))
    return std::nullopt;
  if (!InfoFor(format.pixel).FitsWidth(int(size.width))) return std::nullopt;
  format.size = {int(size.width), int(size.height)};
  // A source that does not say its rate is taken at the nominal rate the
  // recorder would assume anyway.
  format.rate = rate.num > 0 && rate.denom > 0 ? FrameRate{int(rate.num), int(rate.denom)}
                                                : FrameRate{kPreferredFps, 1};
  return format;
}

void BufferParams(spa_pod_builder& b, const spa_pod* out[2]) {
  // Few buffers, as a V4L2 camera has: frames come to us in order and a
  // slow reader gets recent ones, not a long backlog.
  out[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
      SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
      SPA_PARAM_BUFFERS_blocks, SPA_POD_CHOICE_RANGE_Int(1, 1, 3),
      SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_DmaBuf))));
  out[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
      SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
      SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
}

}  // namespace cap
