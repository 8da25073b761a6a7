// Judges from outside the code: ffmpeg and ffprobe read the AVI files, and
// the pattern's frame counter is read back from what they decode.
#pragma once

#include <QString>
#include <QVector>

namespace judge {

// What `ffmpeg -v error -i FILE -f null -` prints; empty for a sound file.
QString FfmpegErrors(const QString& file);
// Frames in the first video stream, counted by decoding; -1 when unreadable.
int FrameCount(const QString& file);
// Codec name, width and height of the first video stream.
struct StreamInfo {
  QString codec;
  int width = 0;
  int height = 0;
  QString fourcc;
  double fps = 0;
};
StreamInfo Probe(const QString& file);
// The 24-block counter of every frame, decoded to grey by ffmpeg.
QVector<quint32> Counters(const QString& file);
// Each picture the file holds (empty chunks, which repeat the one before,
// are not pictures) as its place in the frame grid (its pts in frame
// periods) and the counter it carries.
struct Placed {
  long long slot = 0;
  quint32 counter = 0;
};
QVector<Placed> PlacedCounters(const QString& file);
// The counter of a bitmap file, read with QImage.
quint32 BitmapCounter(const QString& file);

}  // namespace judge
