// The sound of an AVI judged from the file alone: ffprobe for the streams,
// ffmpeg for the samples and for the flashes of the test pattern.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <vector>

namespace judge {

// Each stream's codec_type, in file order ("video", "audio").
QStringList StreamTypes(const QString& file);

struct SoundInfo {
  QString codec;
  int rate = 0;
  int channels = 0;
  double duration = -1;  // seconds, from the samples decoded
  double stated = -1;    // seconds, as the file's header states it (its sample count)
  long long samples = 0;  // sample frames decoded
};
SoundInfo ProbeSound(const QString& file);
// Duration of the first video stream, from its frames decoded.
double VideoDuration(const QString& file);

// The first sound stream decoded to mono 16-bit at its own rate.
std::vector<std::int16_t> SoundSamples(const QString& file);
// Where a click begins (seconds from the start of the sound): the first
// sample over a threshold after at least a tenth of a second below it.
QVector<double> ClickTimes(const std::vector<std::int16_t>& samples, int rate);
// Times in seconds as one line, to the tenth of a millisecond.
QString ShowTimes(const QVector<double>& seconds);
// Presentation times of the video frames that are almost all white.
QVector<double> FlashTimes(const QString& file);

}  // namespace judge
