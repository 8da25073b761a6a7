#include "recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <cmath>
#include <utility>

namespace cap {
namespace {

// Live picture while recording is for the eye only; decoding every frame of
// an MJPEG camera would cost more than writing it. A picture that is slow to
// decode (a detailed 4K scene) is shown less often, so that showing it never
// takes more than about a quarter of the time.
constexpr qint64 kShowEveryMs = 66;
constexpr qint64 kShowCostShare = 4;
constexpr std::chrono::milliseconds kFrameWait{200};
constexpr int kMeterCells = 6;
// The meter falls back this much per look (about 20 dB a second), so that a
// short sound stays long enough to be seen.
constexpr double kMeterFallDb = 1.5;

// "sonido |||···": a level from -60 dBFS (no bar) to full scale (all bars),
// so a live microphone is seen at once. Characters every font has: the line
// is drawn in whatever the system has.
QString SoundMeter(double db) {
  const int lit = std::clamp(int(std::ceil((db + 60) / 60 * kMeterCells)), 0, kMeterCells);
  return QStringLiteral("sonido ") + QString(lit, QLatin1Char('|')) + QString(kMeterCells - lit, QChar(0x00B7));
}

QString StatusLine(qint64 elapsed_ms, std::uint64_t written, std::uint64_t dropped, const QString& sound) {
  const qint64 s = elapsed_ms / 1000;
  // The sound comes right after the time: whether the microphone is live
  // must be seen at a glance.
  return QStringLiteral("● %1:%2 · %3%4 fotogramas · %5 perdidos · Esc o clic para detener")
      .arg(s / 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'))
      .arg(sound.isEmpty() ? QString() : sound + QStringLiteral(" · "))
      .arg(written)
      .arg(dropped);
}

}  // namespace

RecordingResult Record(FrameSource& source, VideoFile& file, FrameView& view,
                       const StopRequest& stop, RawFrame& last, SoundTrack* sound) {
  RecordingResult result;
  RawFrame raw;
  const SoundTrack::Sink to_file = [&](const std::int16_t* samples, std::size_t count) {
    return file.WriteSound(samples, count);
  };
  std::int64_t newest_frame_us = 0;  // capture time of the newest frame in the file
  bool have_frame = false;
  double meter_db = -100;
  auto sound_status = [&]() -> QString {
    if (!sound) return {};
    if (!sound->Live()) {
      result.sound_lost = true;
      return QStringLiteral("sin sonido");
    }
    const float peak = sound->TakeLevel();
    meter_db = std::max(peak > 0 ? 20 * std::log10(double(peak)) : -100.0, meter_db - kMeterFallDb);
    return SoundMeter(meter_db);
  };
  {
    QElapsedTimer clock, since_shown;
    clock.start();
    since_shown.start();
    bool first = true;
    qint64 show_every_ms = kShowEveryMs;
    view.ShowStatus(StatusLine(0, 0, 0, sound ? SoundMeter(meter_db) : QString()));
    while (!stop.StopRequested()) {
      const NextStatus status = source.NextFrame(raw, kFrameWait);
      if (status == NextStatus::Lost) {
        result.error = Fail("recording stopped: camera lost", Cause::CameraLost);
        break;
      }
      if (status == NextStatus::Ok) {
        if (auto w = file.Write(raw); !w) {
          result.error = Fail("recording stopped: " + w.error().message, w.error().cause);
          break;
        }
        if (sound && !have_frame) sound->Start(raw.timestamp_us);
        have_frame = true;
        newest_frame_us = raw.timestamp_us;
        std::swap(raw, last);
        if (first || since_shown.elapsed() >= show_every_ms) {
          first = false;
          since_shown.restart();
          source.ShowLive(last);
          view.ShowStatus(StatusLine(clock.elapsed(), file.FramesWritten(), file.FramesDropped(), sound_status()));
          show_every_ms = std::max(kShowEveryMs, kShowCostShare * since_shown.elapsed());
        }
      }
      if (sound && have_frame) {
        if (auto w = sound->Pump(newest_frame_us, to_file); !w) {
          result.error = Fail("recording stopped: " + w.error().message, w.error().cause);
          break;
        }
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
  }
  // The sound runs to the end of the last frame, as long as the picture.
  if (sound && have_frame && !result.error) {
    if (auto w = sound->Finish(newest_frame_us, to_file); !w)
      result.error = Fail("recording stopped: " + w.error().message, w.error().cause);
  }
  if (sound && !sound->Live()) result.sound_lost = true;
  if (sound && result.sound_lost)
    result.sound_problem =
        "sound lost during the recording" + (sound->Problem().empty() ? std::string() : ": " + sound->Problem());
  if (auto f = file.Finish(); !f && !result.error)
    result.error = Fail("cannot finish the recording: " + f.error().message, f.error().cause);
  result.written = file.FramesWritten();
  result.dropped = file.FramesDropped();
  return result;
}

}  // namespace cap
