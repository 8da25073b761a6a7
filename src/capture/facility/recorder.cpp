#include "recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <utility>


namespace cap {
namespace {

// Live picture while recording is for the eye only; decoding every frame of
// an MJPEG camera would cost more than writing it.
constexpr qint64 kShowEveryMs = 66;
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
        if (first || since_shown.elapsed() >= kShowEveryMs) {
          first = false;
          since_shown.restart();
          source.ShowLive(last);
          view.ShowStatus(StatusLine(clock.elapsed(), file.FramesWritten(), file.FramesDropped()));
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
