#include "pipewire_format.h"

#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>

namespace cap {
namespace {

// PipeWire's names for the raw formats we take, most wanted first as in
// pixel_formats.h.
struct SpaFormat {
  spa_video_format spa;
  PixelFormat pixel;
};
constexpr SpaFormat kRawFormats[] = {
    {SPA_VIDEO_FORMAT_YUY2, PixelFormat::YUYV}, {SPA_VIDEO_FORMAT_UYVY, PixelFormat::UYVY},
    {SPA_VIDEO_FORMAT_NV12, PixelFormat::NV12}, {SPA_VIDEO_FORMAT_I420, PixelFormat::I420},
    {SPA_VIDEO_FORMAT_NV21, PixelFormat::NV21}, {SPA_VIDEO_FORMAT_BGR, PixelFormat::BGR24},
    {SPA_VIDEO_FORMAT_RGB, PixelFormat::RGB24}, {SPA_VIDEO_FORMAT_GRAY8, PixelFormat::GREY},
};

}  // namespace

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
  params.push_back(static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
      SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(9, kRawFormats[0].spa, kRawFormats[0].spa, kRawFormats[1].spa,
                             kRawFormats[2].spa, kRawFormats[3].spa, kRawFormats[4].spa,
                             kRawFormats[5].spa, kRawFormats[6].spa, kRawFormats[7].spa),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &min_size, &max_size),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &min_rate, &max_rate))));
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
    const SpaFormat* known = nullptr;
    for (const SpaFormat& f : kRawFormats)
      if (f.spa == info.info.raw.format) known = &f;
    if (!known) return std::nullopt;
    format.pixel = known->pixel;
    size = info.info.raw.size;
    rate = info.info.raw.framerate;
  } else {
    return std::nullopt;
  }
  if (size.width == 0 || size.height == 0 || size.width > 8192 || size.height > 8192) return std::nullopt;
  if ((format.pixel == PixelFormat::YUYV || format.pixel == PixelFormat::UYVY) && size.width % 2 != 0)
    return std::nullopt;
  format.size = {int(size.width), int(size.height)};
  // A source that does not say its rate is taken at the nominal 30 fps the
  // recorder would assume anyway.
  format.rate = rate.num > 0 && rate.denom > 0 ? FrameRate{int(rate.num), int(rate.denom)}
                                                : FrameRate{30, 1};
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
