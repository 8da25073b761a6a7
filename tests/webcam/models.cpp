#include "models.h"

#include <linux/videodev2.h>

namespace webcam {
namespace {

// Rates as v4l2-ctl prints them ("Interval: Discrete 0.133s (7.500 fps)").
constexpr Interval k30{1, 30}, k25{1, 25}, k24{1, 24}, k20{1, 20}, k15{1, 15}, k10{1, 10},
    k7_5{2, 15}, k5{1, 5}, k2{1, 2};

// One USB 2.0 high-bandwidth isochronous endpoint: 3 x 1024 bytes in each
// 125 us microframe. A camera alone on its bus gets this much at most.
constexpr double kUsb2Endpoint = 3 * 1024 * 8000.0;
// The largest alternate setting a USB 3 (SuperSpeed) camera lists: the
// BRIO's 1966 Mb/s endpoint.
constexpr double kUsb3Endpoint = 1966e6 / 8;

std::vector<Model> Table() {
  const std::vector<Interval> c920_all{k30, k24, k20, k15, k10, k7_5, k5};
  const std::vector<Interval> c270_all{k30, k25, k20, k15, k10, k5};
  const std::vector<Interval> lifecam_all{k30, k15, k10, k7_5};
  const std::vector<Interval> generic_all{k30, k20, k15, k10, k7_5};
  const std::vector<Interval> brio_all{k30, k24, k20, k15, k10, k7_5, k5};
  return {
      // Logitech HD Pro Webcam C920 (046d:082d), from the listings in
      // github.com/pikvm/ustreamer/issues/213 and
      // github.com/Motion-Project/motion/issues/86 (sizes abridged: the
      // smallest, the common ones and the largest of each format).
      {"c920",
       "HD Pro Webcam C920",
       {{V4L2_PIX_FMT_YUYV,
         "YUYV 4:2:2",
         {{640, 480, c920_all},
          {160, 90, c920_all},
          {320, 240, c920_all},
          {800, 600, {k24, k20, k15, k10, k7_5, k5}},
          {1280, 720, {k10, k7_5, k5}},
          {1920, 1080, {k5}},
          {2304, 1536, {k2}}}},
        {V4L2_PIX_FMT_H264,
         "H.264",
         {{640, 480, c920_all}, {1280, 720, c920_all}, {1920, 1080, c920_all}}},
        {V4L2_PIX_FMT_MJPEG,
         "Motion-JPEG",
         {{640, 480, c920_all},
          {160, 90, c920_all},
          {320, 240, c920_all},
          {800, 600, c920_all},
          {1280, 720, c920_all},
          {1920, 1080, c920_all}}}},
       kUsb2Endpoint},
      // Logitech C270, card "UVC Camera (046d:0825)", from the listings in
      // github.com/Motion-Project/motion/issues/1179 (YUYV) and the frame
      // descriptors in github.com/espressif/esp-idf/issues/14811.
      {"c270",
       "UVC Camera (046d:0825)",
       {{V4L2_PIX_FMT_YUYV,
         "YUYV 4:2:2",
         {{640, 480, c270_all},
          {160, 120, c270_all},
          {176, 144, c270_all},
          {320, 240, c270_all},
          {352, 288, c270_all},
          {800, 600, {k20, k15, k10, k5}},
          {1280, 720, {k7_5, k5}},
          {1280, 960, {k7_5, k5}}}},
        {V4L2_PIX_FMT_MJPEG,
         "Motion-JPEG",
         {{640, 480, c270_all},
          {160, 120, c270_all},
          {320, 240, c270_all},
          {800, 600, c270_all},
          {1280, 720, c270_all},
          {1280, 960, c270_all}}}},
       kUsb2Endpoint},
      // Microsoft LifeCam HD-3000 (045e:0779), from the frame descriptors in
      // github.com/nopnop2002/esp-idf-video-streaming/issues/8 (abridged).
      {"lifecam",
       "Microsoft® LifeCam HD-3000",
       {{V4L2_PIX_FMT_YUYV,
         "YUYV 4:2:2",
         {{640, 480, lifecam_all},
          {160, 120, lifecam_all},
          {320, 240, lifecam_all},
          {1280, 720, {k10, k7_5}}}},
        {V4L2_PIX_FMT_MJPEG,
         "Motion-JPEG",
         {{640, 480, lifecam_all}, {320, 240, lifecam_all}, {1280, 720, lifecam_all}}}},
       kUsb2Endpoint},
      // A generic 1080p UVC camera, card "USB 2.0 Camera", from the listing in
      // github.com/jacksonliam/mjpg-streamer/issues/169.
      {"generic1080",
       "USB 2.0 Camera",
       {{V4L2_PIX_FMT_MJPEG,
         "Motion-JPEG",
         {{640, 480, generic_all},
          {1920, 1080, generic_all},
          {1280, 720, generic_all},
          {960, 544, generic_all},
          {800, 448, generic_all},
          {320, 240, generic_all}}},
        {V4L2_PIX_FMT_YUYV,
         "YUYV 4:2:2",
         {{640, 480, generic_all},
          {1280, 720, {k10, k7_5}},
          {960, 544, {k20, k15, k10, k7_5}},
          {800, 448, generic_all},
          {320, 240, generic_all}}}},
       kUsb2Endpoint},
      // A camera that offers MJPEG alone: the MJPEG part of the listing in
      // github.com/ihrapsa/OctoWrt/issues/8.
      {"mjpegonly",
       "USB Camera",
       {{V4L2_PIX_FMT_MJPEG,
         "Motion-JPEG",
         {{1280, 720, {k30, k25, k20, k15, k10, k5}},
          {640, 480, {k30, k25, k20, k15, k10, k5}},
          {352, 288, {k30, k25, k20, k15, k10, k5}}}}},
       kUsb2Endpoint},
      // A node that offers H.264 alone, as a camera with an encoder of its
      // own can show its H.264 stream on a node apart from its other
      // formats: the C920's H.264 rows above on a node of their own. Made
      // from that listing, not typed from one of such a node.
      {"h264only",
       "HD Pro Webcam C920",
       {{V4L2_PIX_FMT_H264,
         "H.264",
         {{640, 480, c920_all}, {1280, 720, c920_all}, {1920, 1080, c920_all}}}},
       kUsb2Endpoint},
      // Logitech BRIO Ultra HD (046d:085e) on a USB 3 port, the one 4K row:
      // sizes and rates from a published `v4l2-ctl --list-formats-ext` of
      // it (a GStreamer pipeline's v4l2_webcam_pipe.cpp) and
      // github.com/soyersoyer/cameractrls/issues/48 (4K at 30 fps on USB 3
      // only); its endpoints ("Endpoints: 24Mb/s ... 1966Mb/s") from a
      // published descriptor dump. Its NV12 is left out: this camera paints
      // none. Abridged: the common sizes of each format, and its largest.
      {"brio",
       "Logitech BRIO",
       {{V4L2_PIX_FMT_YUYV,
         "YUYV 4:2:2",
         {{640, 480, brio_all},
          {160, 120, brio_all},
          {320, 240, brio_all},
          {1280, 720, brio_all},
          {1920, 1080, brio_all}}},
        {V4L2_PIX_FMT_MJPEG,
         "Motion-JPEG",
         {{640, 480, {{1, 120}, {1, 90}, {1, 60}, k30, k24, k20, k15, k10, k7_5, k5}},
          {160, 120, brio_all},
          {320, 240, brio_all},
          {1280, 720, {{1, 90}, {1, 60}, k30, k24, k20, k15, k10, k7_5, k5}},
          {1920, 1080, {{1, 60}, k30, k24, k20, k15, k10, k7_5, k5}},
          {2560, 1440, brio_all},
          {3840, 2160, brio_all},
          {4096, 2160, brio_all}}}},
       kUsb3Endpoint},
  };
}

const std::vector<Model>& Models() {
  static const std::vector<Model> table = Table();
  return table;
}

}  // namespace

const Model* FindModel(std::string_view key) {
  for (const Model& m : Models())
    if (key == m.key) return &m;
  return nullptr;
}

std::vector<std::string_view> ModelKeys() {
  std::vector<std::string_view> keys;
  for (const Model& m : Models()) keys.push_back(m.key);
  return keys;
}

bool Compressed(std::uint32_t fourcc) {
  return fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_H264;
}

// Raw modes need every byte of every frame. A compressed mode needs what the
// camera declares in its streaming negotiation (dwMaxPayloadTransferSize),
// which is the vendor's guess at its worst frame; we take a fifth of the same
// mode in YUYV for MJPEG and a twentieth for H.264. The exact figure matters
// less than the order it gives: compressed below raw at one size, smaller
// sizes and lower rates below larger and faster ones, as on real cameras.
double BytesPerSecond(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height, double fps) {
  const double raw = double(width) * height * 2 * fps;
  if (fourcc == V4L2_PIX_FMT_MJPEG) return raw / 5;
  if (fourcc == V4L2_PIX_FMT_H264) return raw / 20;
  return raw;
}

}  // namespace webcam
