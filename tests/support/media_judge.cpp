/*
 * Runs ffmpeg and ffprobe as child processes and turns what they print into error text, frame
 * counts, stream facts and frame counters. The two functions that read counters from a video probe
 * its size first, since a picture under 384 x 16 cannot hold the 24 blocks. They then have ffmpeg
 * write raw grey pixels and decode one frame-sized slice at a time. Nothing is kept between calls:
 * each one starts the tools afresh and blocks until they end.
 */
#include "media_judge.h"

#include <QImage>
#include <QProcess>
#include <QStringList>

namespace judge {
namespace {

// The exit code is not passed on: callers have only the text to go by, and must read empty or
// short output as failure.
QByteArray Run(const QString& program, const QStringList& args, QByteArray* err = nullptr) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(-1);  // a long recording takes minutes to decode
  if (err) *err = p.readAllStandardError();
  return p.readAllStandardOutput();
}

// Each 16 x 16 block along the top edge is one bit, the leftmost the highest: with only the last
// two white the result is 3. `grey` must hold 16 rows of `stride` bytes, at least 384 each.
quint32 CounterOfGrey(const uchar* grey, int stride) {
  quint32 n = 0;
  for (int i = 0; i < 24; ++i) {
    int sum = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) sum += grey[y * stride + 16 * i + x];
    // The mean of 256 pixels decides, so compression noise in single pixels does not flip a bit: a
    // sum of 32768 gives 128 and a 1, 32767 gives 127 and a 0.
    n = (n << 1) | (sum / 256 >= 128 ? 1u : 0u);
  }
  return n;
}

}  // namespace

QString FfmpegErrors(const QString& file) {
  QByteArray err;
  Run("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-f", "null", "-"}, &err);
  return QString::fromUtf8(err).trimmed();
}

int FrameCount(const QString& file) {
  const QByteArray out = Run("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                         "-show_entries", "stream=nb_read_frames", "-of",
                                         "default=nw=1:nk=1", file});
  bool ok = false;
  const int n = QString::fromUtf8(out).trimmed().toInt(&ok);
  return ok ? n : -1;
}

StreamInfo Probe(const QString& file) {
  const QByteArray out =
      Run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=codec_name,width,height,codec_tag_string,r_frame_rate", "-of",
                      "default=nw=1", file});
  StreamInfo info;
  for (const QString& line : QString::fromUtf8(out).split('\n')) {
    const QString key = line.section('=', 0, 0), value = line.section('=', 1);
    if (key == "codec_name") info.codec = value;
    if (key == "width") info.width = value.toInt();
    if (key == "height") info.height = value.toInt();
    if (key == "codec_tag_string") info.fourcc = value;
    if (key == "r_frame_rate") {
      // The rate comes as a fraction: "30000/1001" gives about 29.97, and "0/0" leaves 0.
      const double num = value.section('/', 0, 0).toDouble(), den = value.section('/', 1).toDouble();
      info.fps = den > 0 ? num / den : 0;
    }
  }
  return info;
}

QVector<quint32> Counters(const QString& file) {
  const StreamInfo info = Probe(file);
  QVector<quint32> counters;
  if (info.width < 384 || info.height < 16) return counters;
  // Only the blocks that hold the counter: a long recording in full would
  // not fit in memory.
  const QByteArray grey = Run("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-vf",
                                         "crop=384:16:0:0", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  const qsizetype frame = 384 * 16;
  for (qsizetype off = 0; off + frame <= grey.size(); off += frame)
    counters.push_back(CounterOfGrey(reinterpret_cast<const uchar*>(grey.constData() + off), 384));
  return counters;
}

QVector<Placed> PlacedCounters(const QString& file) {
  const StreamInfo info = Probe(file);
  QVector<Placed> placed;
  if (info.width < 384 || info.height < 16) return placed;
  const QByteArray pts = Run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts",
                                         "-of", "csv=p=0", file});
  const QByteArray grey =
      Run("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-map", "0:v:0", "-vf", "crop=iw:16:0:0", "-fps_mode",
                     "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  const qsizetype frame = qsizetype(info.width) * 16;
  qsizetype off = 0;
  for (const QByteArray& line : pts.split('\n')) {
    // Line n belongs to picture n, which holds because passthrough neither repeats nor drops
    // frames. A blank line uses up no picture, and lines beyond the last whole picture are
    // skipped.
    if (line.trimmed().isEmpty() || off + frame > grey.size()) continue;
    placed.push_back({line.trimmed().toLongLong(),
                      CounterOfGrey(reinterpret_cast<const uchar*>(grey.constData() + off), info.width)});
    off += frame;
  }
  return placed;
}

quint32 BitmapCounter(const QString& file) {
  QImage img(file);
  if (img.isNull() || img.width() < 384) return 0;
  // One byte a pixel from here on. QImage pads rows to four bytes, so the stride is bytesPerLine,
  // not the width: 385 pixels take 388 bytes.
  img = img.convertToFormat(QImage::Format_Grayscale8);
  return CounterOfGrey(img.constBits(), int(img.bytesPerLine()));
}

}  // namespace judge
