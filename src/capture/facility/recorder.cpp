#include "recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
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

QString StatusLine(qint64 elapsed_ms, std::uint64_t written, std::uint64_t dropped) {
  const qint64 s = elapsed_ms / 1000;
  return QStringLiteral("● %1:%2 · %3 fotogramas · %4 perdidos · Esc o clic para detener")
      .arg(s / 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'))
      .arg(written)
      .arg(dropped);
}

}  // namespace

RecordingResult Record(FrameSource& source, VideoFile& file, FrameView& view,
                       const StopRequest& stop, RawFrame& last) {
  RecordingResult result;
  RawFrame raw;
  {
    QElapsedTimer clock, since_shown;
    clock.start();
    since_shown.start();
    bool first = true;
    qint64 show_every_ms = kShowEveryMs;
    view.ShowStatus(StatusLine(0, 0, 0));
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
        std::swap(raw, last);
        if (first || since_shown.elapsed() >= show_every_ms) {
          first = false;
          since_shown.restart();
          source.ShowLive(last);
          view.ShowStatus(StatusLine(clock.elapsed(), file.FramesWritten(), file.FramesDropped()));
          show_every_ms = std::max(kShowEveryMs, kShowCostShare * since_shown.elapsed());
        }
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
  }
  if (auto f = file.Finish(); !f && !result.error)
    result.error = Fail("cannot finish the recording: " + f.error().message, f.error().cause);
  result.written = file.FramesWritten();
  result.dropped = file.FramesDropped();
  return result;
}

}  // namespace cap
