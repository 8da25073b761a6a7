#include "recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <utility>

#include "capture_window.h"
#include "input_guard.h"
#include "video_file.h"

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

RecordingResult Recorder::Run() {
  RecordingResult result;
  CaptureSession& session = window_.session();
  if (!session.Connected() || session.Lost()) {
    result.error = "nothing to record: no camera connected";
    return result;
  }
  if (session.CaptureFile().empty()) {
    result.error = "nothing to record into: no capture file named";
    return result;
  }
  Camera& camera = *session.camera();
  auto created = OpenVideoFile(session.CaptureFile(), camera.Format());
  if (!created) {
    result.error = created.error().message;
    return result;
  }
  std::unique_ptr<VideoFile> writer = std::move(created.value());

  RawFrame raw, last;
  bool have_last = false;
  bool fault = false;
  {
    InputGuard guard(window_.window());
    QElapsedTimer clock, since_shown;
    clock.start();
    since_shown.start();
    bool first = true;
    const QString idle = StatusLine(0, 0, 0);
    window_.SetStatus(idle);
    window_.PaintNow();
    while (!guard.StopRequested()) {
      const NextStatus status = camera.Next(raw, kFrameWait);
      if (status == NextStatus::Lost) {
        result.error = "recording stopped: camera lost";
        fault = true;
        break;
      }
      if (status == NextStatus::Ok) {
        if (auto w = writer->Write(raw); !w) {
          result.error = "recording stopped: " + w.error().message;
          fault = true;
          break;
        }
        std::swap(raw, last);
        have_last = true;
        if (first || since_shown.elapsed() >= kShowEveryMs) {
          first = false;
          since_shown.restart();
          Image picture;
          if (session.decoder().Decode(last, picture)) window_.ShowPicture(picture);
          window_.SetStatus(
              StatusLine(clock.elapsed(), writer->FramesWritten(), writer->FramesDropped()));
          window_.PaintNow();
        }
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
  }

  if (auto f = writer->Finish(); !f) {
    if (result.error.empty()) result.error = "cannot finish " + session.CaptureFile() + ": " + f.error().message;
    fault = true;
  }
  result.written = writer->FramesWritten();
  result.dropped = writer->FramesDropped();
  result.complete = !fault;

  // The picture left in the window, and saved by a later still, is the last
  // one that went into the file.
  if (have_last) {
    Image picture;
    if (session.decoder().Decode(last, picture)) {
      session.SetCurrent(picture);
      window_.ShowPicture(session.Current());
    }
  }
  window_.SetStatus(QStringLiteral("%1 · grabados %2 fotogramas, %3 perdidos%4")
                        .arg(QString::fromLocal8Bit(session.DriverName().c_str()))
                        .arg(result.written)
                        .arg(result.dropped)
                        .arg(fault ? QStringLiteral(" · grabación interrumpida") : QString()));
  window_.PaintNow();
  return result;
}

}  // namespace cap
