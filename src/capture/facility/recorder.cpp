#include "recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdlib>
#include <utility>

#include "capture_window.h"
#include "input_guard.h"
#include "sound_track.h"
#include "video_file.h"

namespace cap {
namespace {

// Live picture while recording is for the eye only; decoding every frame of
// an MJPEG camera would cost more than writing it.
constexpr qint64 kShowEveryMs = 66;
constexpr std::chrono::milliseconds kFrameWait{200};
// A sound server that has not answered by then is not waited for: the
// recording goes on without sound.
constexpr std::chrono::milliseconds kSoundWait{1000};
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
  // The sound comes right after the time: on a narrow line the end is what
  // gets cut, and whether the microphone is live must stay in view.
  return QStringLiteral("● %1:%2 · %3%4 fotogramas · %5 perdidos · Esc o clic para detener")
      .arg(s / 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'))
      .arg(sound.isEmpty() ? QString() : sound + QStringLiteral(" · "))
      .arg(written)
      .arg(dropped);
}

// The sound BROVELTA_AUDIO asks for, already connecting; nullptr for none.
std::unique_ptr<SoundTrack> BeginSound(std::string* problem) {
  const SoundSetting setting = ParseSoundSetting(std::getenv("BROVELTA_AUDIO"));
  if (setting.off) return nullptr;
  auto input = OpenSoundInput(setting.source);
  if (!input) {
    *problem = input.error().message;
    return nullptr;
  }
  return std::make_unique<SoundTrack>(std::move(input.value()));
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
  std::unique_ptr<SoundTrack> sound = BeginSound(&result.sound_problem);
  std::optional<SoundFormat> sound_format;
  if (sound) {
    sound_format = sound->WaitReady(kSoundWait);
    if (!sound_format) {
      result.sound_problem = "recording without sound: " + sound->Problem();
      sound.reset();
    }
  }
  auto created = OpenVideoFile(session.CaptureFile(), camera.Format(), sound_format ? &*sound_format : nullptr);
  if (!created) {
    result.error = created.error().message;
    return result;
  }
  std::unique_ptr<VideoFile> writer = std::move(created.value());
  const SoundTrack::Sink to_file = [&](const std::int16_t* samples, std::size_t count) {
    return writer->WriteSound(samples, count);
  };
  std::int64_t last_capture_us = 0;
  const FrameRate rate = camera.Format().rate;
  const std::int64_t period_us =
      rate.numerator > 0 ? std::int64_t(1'000'000) * rate.denominator / rate.numerator : 0;
  bool sound_was_lost = false;
  double meter_db = -100;
  auto sound_status = [&]() -> QString {
    if (!sound) return {};
    if (!sound->Live()) {
      sound_was_lost = true;
      return QStringLiteral("sin sonido");
    }
    const float peak = sound->TakeLevel();
    meter_db = std::max(peak > 0 ? 20 * std::log10(double(peak)) : -100.0, meter_db - kMeterFallDb);
    return SoundMeter(meter_db);
  };

  RawFrame raw, last;
  bool have_last = false;
  bool fault = false;
  {
    InputGuard guard(window_.window());
    QElapsedTimer clock, since_shown;
    clock.start();
    since_shown.start();
    bool first = true;
    const QString idle = StatusLine(0, 0, 0, sound ? SoundMeter(meter_db) : QString());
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
        if (sound && !have_last) sound->Start(raw.timestamp_us);
        last_capture_us = raw.timestamp_us;
        std::swap(raw, last);
        have_last = true;
        if (first || since_shown.elapsed() >= kShowEveryMs) {
          first = false;
          since_shown.restart();
          Image picture;
          if (session.decoder().Decode(last, picture)) window_.ShowPicture(picture);
          window_.SetStatus(StatusLine(clock.elapsed(), writer->FramesWritten(), writer->FramesDropped(),
                                       sound_status()));
          window_.PaintNow();
        }
      }
      if (sound && have_last) {
        if (auto w = sound->Pump(last_capture_us + period_us, to_file); !w) {
          result.error = "recording stopped: " + w.error().message;
          fault = true;
          break;
        }
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
  }

  // The sound runs to the end of the last frame, as long as the picture.
  if (sound && have_last && !fault) {
    if (auto w = sound->Finish(last_capture_us + period_us, to_file); !w) {
      result.error = "recording stopped: " + w.error().message;
      fault = true;
    }
  }
  if (sound && (sound_was_lost || !sound->Live()) && result.sound_problem.empty())
    result.sound_problem = "sound lost during the recording" +
                           (sound->Problem().empty() ? std::string() : ": " + sound->Problem());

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
                        .arg(fault ? QStringLiteral(" · grabación interrumpida")
                                   : sound_was_lost ? QStringLiteral(" · sonido interrumpido")
                                                    : QString()));
  window_.PaintNow();
  return result;
}

}  // namespace cap
