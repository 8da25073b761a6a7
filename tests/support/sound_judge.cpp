/*
 * Has ffprobe list streams and frame times and ffmpeg decode sound or shrunken pictures, then
 * computes durations, click times and flash times from that output. Clicks come out in seconds
 * from the first sound sample and flashes as the frames' own presentation times, so a test can set
 * the two side by side. Every function that takes a file runs the tools again and waits for them;
 * no result is kept.
 */
#include "sound_judge.h"

#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace judge {
namespace {

QByteArray Out(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(-1);  // a long recording takes minutes to decode
  return p.readAllStandardOutput();
}

// About a quarter of 16-bit full scale. The bursts of click_feeder swing between 24000 and -24000,
// so they clear it even when recorded at half their level.
constexpr int kThreshold = 8000;

}  // namespace

QStringList StreamTypes(const QString& file) {
  const QString out = QString::fromUtf8(
      Out("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", file}));
  return out.split('\n', Qt::SkipEmptyParts);
}

SoundInfo ProbeSound(const QString& file) {
  SoundInfo info;
  const QString out = QString::fromUtf8(Out("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                        "stream=codec_name,sample_rate,channels,nb_frames", "-of",
                                                        "default=nw=1", file}));
  for (const QString& line : out.split('\n')) {
    const QString key = line.section('=', 0, 0), value = line.section('=', 1);
    if (key == "codec_name") info.codec = value;
    if (key == "sample_rate") info.rate = value.toInt();
    if (key == "channels") info.channels = value.toInt();
    // Still a sample count here; it becomes seconds once every line is read, as the rate may not
    // have been seen yet. "N/A" leaves the -1 that means not stated.
    if (key == "nb_frames" && value != "N/A") info.stated = value.toDouble();
  }
  if (info.rate > 0 && info.channels > 0) {
    const QByteArray pcm = Out("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-map", "0:a:0", "-f", "s16le", "-"});
    // Two bytes a sample for each channel: 192000 bytes of stereo are 48000 sample frames, one
    // second at 48000 Hz.
    info.samples = pcm.size() / (2 * info.channels);
    info.duration = double(info.samples) / info.rate;
    if (info.stated >= 0) info.stated /= info.rate;
  }
  return info;
}

double VideoDuration(const QString& file) {
  // The end of the last frame: its time plus one frame period.
  const QString rate = QString::fromUtf8(Out("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                         "stream=r_frame_rate", "-of", "csv=p=0", file}))
                           .trimmed();
  // The lower bound of 1 stands in for a missing or zero denominator, so the division is always
  // defined.
  const double fps = rate.section('/', 0, 0).toDouble() / std::max(1.0, rate.section('/', 1).toDouble());
  const QString out = QString::fromUtf8(Out(
      "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of", "csv=p=0", file}));
  double last = -1;
  // Taking the largest time makes the order of the lines irrelevant. At 25 frames a second a last
  // picture at 0.96 gives a duration of 1.0.
  for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) last = std::max(last, line.toDouble());
  return last < 0 || fps <= 0 ? -1 : last + 1 / fps;
}

std::vector<std::int16_t> SoundSamples(const QString& file) {
  const QByteArray pcm =
      Out("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-map", "0:a:0", "-ac", "1", "-f", "s16le", "-"});
  std::vector<std::int16_t> s(std::size_t(pcm.size()) / 2);
  std::memcpy(s.data(), pcm.constData(), s.size() * 2);
  return s;
}

QVector<double> ClickTimes(const std::vector<std::int16_t>& samples, int rate) {
  QVector<double> at;
  std::size_t quiet = std::size_t(rate) / 10;  // the file may start with a click
  const std::size_t need = std::size_t(rate) / 10;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Widened to int first, because -32768 has no positive 16-bit counterpart. A loud sample
    // resets the quiet run, so one burst counts once: at 8000 Hz `need` is 800 samples, while
    // clicks a second apart leave over 7900 quiet ones.
    if (std::abs(int(samples[i])) > kThreshold) {
      if (quiet >= need) at.push_back(double(i) / rate);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return at;
}

QVector<double> FlashTimes(const QString& file) {
  const QString times = QString::fromUtf8(Out(
      "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of", "csv=p=0", file}));
  const QStringList pts = times.split('\n', Qt::SkipEmptyParts);
  // Each picture shrunk to 8 x 8 grey: 64 bytes a frame, in decoding order.
  const QByteArray grey = Out("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-map", "0:v:0", "-vf", "scale=8:8",
                                         "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  QVector<double> at;
  // Times and pictures pair up by index, and the shorter of the two ends the loop.
  for (qsizetype f = 0; f < pts.size() && (f + 1) * 64 <= grey.size(); ++f) {
    int sum = 0;
    // Without quint8 a white byte of 255 would count as -1 where char is signed.
    for (int i = 0; i < 64; ++i) sum += quint8(grey[f * 64 + i]);
    if (sum / 64 > 220) at.push_back(pts[f].toDouble());
  }
  return at;
}

QString ShowTimes(const QVector<double>& seconds) {
  QStringList s;
  for (double x : seconds) s << QString::number(x, 'f', 4);
  return s.join(' ');
}

}  // namespace judge
