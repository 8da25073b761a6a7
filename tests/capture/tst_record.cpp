// The recording loop on its own, with no window system: the test-pattern
// camera as the source (slowed, its rate changed, lost), a sound input that
// clicks on every whole second of the monotonic clock as the pattern
// flashes, and the real AVI writer. Everything is judged from the file.
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "capture/core/capture_clock.h"
#include "media_judge.h"
#include "capture/modules/recording.h"
#include "capture/drivers/pattern.h"
#include "capture/facility/recorder.h"
#include "sound_judge.h"
#include "capture/audio/sound_track.h"

namespace {

constexpr int kSoundRate = 48000;
// Sound and picture within this of each other.
constexpr double kSyncSeconds = 0.005;

// The pattern camera as the recorder's source; remembers when each frame
// it handed out was captured, by the counter the frame carries.
class PatternSource final : public cap::FrameSource {
 public:
  explicit PatternSource(std::unique_ptr<cap::Camera> camera) : camera_(std::move(camera)) {}
  cap::NextStatus NextFrame(cap::RawFrame& out, std::chrono::milliseconds timeout) override {
    const cap::NextStatus s = camera_->Next(out, timeout);
    if (s == cap::NextStatus::Ok) {  // frame n at [n - 1]
      times_us.push_back(out.timestamp_us);
      sequences.push_back(out.sequence);
    }
    lost = lost || s == cap::NextStatus::Lost;
    return s;
  }
  void ShowLive(const cap::RawFrame&) override { ++shown; }
  cap::StreamFormat Format() const { return camera_->Format(); }

  std::vector<std::int64_t> times_us;
  std::vector<std::uint64_t> sequences;
  int shown = 0;
  bool lost = false;

 private:
  std::unique_ptr<cap::Camera> camera_;
};

class ProgressLog final : public cap::FrameView {
 public:
  cap::Size ViewSize() const override { return {320, 240}; }
  void ShowPicture(const cap::LivePicture&) override {}
  void ShowProgress(const cap::RecordingProgress& p) override { seen.push_back(p); }
  std::vector<cap::RecordingProgress> seen;
};

class StopAfter final : public cap::StopRequest {
 public:
  explicit StopAfter(double seconds) : at_us_(cap::MonotonicUs() + std::int64_t(seconds * 1e6)) {}
  bool StopRequested() override {
    if (!stopped_us && cap::MonotonicUs() >= at_us_) stopped_us = cap::MonotonicUs();
    return stopped_us.has_value();
  }
  std::optional<std::int64_t> stopped_us;

 private:
  std::int64_t at_us_;
};

// The file on a disk that fills up after `room` frames.
class FillingFile final : public cap::VideoFile {
 public:
  FillingFile(std::unique_ptr<cap::VideoFile> file, std::uint64_t room) : file_(std::move(file)), room_(room) {}
  cap::Result<void> Write(const cap::RawFrame& f) override {
    if (file_->FramesWritten() >= room_) return cap::Fail("cannot write: No space left on device", cap::Cause::DiskFull);
    return file_->Write(f);
  }
  cap::Result<void> WriteSound(const std::int16_t* s, std::size_t n) override { return file_->WriteSound(s, n); }
  cap::Result<void> Finish() override { return file_->Finish(); }
  std::uint64_t FramesWritten() const override { return file_->FramesWritten(); }
  std::uint64_t FramesDropped() const override { return file_->FramesDropped(); }

 private:
  std::unique_ptr<cap::VideoFile> file_;
  std::uint64_t room_;
};

// A file whose sound can no longer be written once the camera is lost.
class SoundFailsAfterLoss final : public cap::VideoFile {
 public:
  SoundFailsAfterLoss(std::unique_ptr<cap::VideoFile> file, const PatternSource& source)
      : file_(std::move(file)), source_(source) {}
  cap::Result<void> Write(const cap::RawFrame& f) override { return file_->Write(f); }
  cap::Result<void> WriteSound(const std::int16_t* s, std::size_t n) override {
    if (source_.lost) return cap::Fail("cannot write: No space left on device", cap::Cause::DiskFull);
    return file_->WriteSound(s, n);
  }
  cap::Result<void> Finish() override { return file_->Finish(); }
  std::uint64_t FramesWritten() const override { return file_->FramesWritten(); }
  std::uint64_t FramesDropped() const override { return file_->FramesDropped(); }

 private:
  std::unique_ptr<cap::VideoFile> file_;
  const PatternSource& source_;
};

// A microphone hearing a click on every whole second of the monotonic
// clock: 10 ms blocks, each handed over 20 ms after its capture with its
// capture time. It can fall silent for good once the source has handed out
// `dies_at_frame` frames, and it can stamp the block with one click in it
// 478 ms late, as one wrong latency figure from a sound server would.
class ClickingInput final : public cap::SoundInput {
 public:
  ClickingInput(const PatternSource& source, std::optional<std::size_t> dies_at_frame, bool one_wrong_stamp)
      : source_(source), dies_at_(dies_at_frame), wrong_stamp_(one_wrong_stamp) {
    base_us_ = cap::MonotonicUs() / 1'000'000 * 1'000'000;
    next_ = std::uint64_t(cap::MonotonicUs() - base_us_) * kSoundRate / 1'000'000;
  }
  std::optional<cap::SoundFormat> WaitReady(std::chrono::milliseconds) override {
    return cap::SoundFormat{kSoundRate, 1};
  }
  void Take(std::vector<cap::SoundBlock>& out, bool) override {
    if (State() != cap::SoundState::Running) return;
    constexpr std::uint64_t kBlock = kSoundRate / 100;
    const std::int64_t heard_until = cap::MonotonicUs() - 20'000;
    while (TimeOf(next_ + kBlock) <= heard_until) {
      cap::SoundBlock b;
      b.capture_us = TimeOf(next_);
      b.samples.resize(kBlock);
      bool click = false;
      for (std::uint64_t i = 0; i < kBlock; ++i) {
        const bool on = (next_ + i) % kSoundRate < kSoundRate / 1000;
        b.samples[i] = on ? 20000 : 0;
        click = click || on;
      }
      // The second click heard: the first may fall before the recording.
      if (click && wrong_stamp_ && ++clicks_ == 2) b.capture_us += 478'000;
      next_ += kBlock;
      out.push_back(std::move(b));
    }
  }
  std::int64_t HeardUs() const override { return TimeOf(next_) + 20'000; }
  // Half scale; or, for a meter to fall from, full scale once and then silence.
  float TakePeak() override { return loud_once_ ? (peaks_++ == 0 ? 1.0f : 0.0f) : 0.5f; }
  void LoudOnce() { loud_once_ = true; }
  cap::SoundState State() const override {
    return dies_at_ && source_.times_us.size() >= *dies_at_ ? cap::SoundState::Failed : cap::SoundState::Running;
  }
  std::string Problem() const override { return State() == cap::SoundState::Failed ? "input gone" : ""; }

 private:
  std::int64_t TimeOf(std::uint64_t sample) const {
    return base_us_ + std::int64_t(sample * 1'000'000 / kSoundRate);
  }
  const PatternSource& source_;
  std::optional<std::size_t> dies_at_;
  bool wrong_stamp_;
  int clicks_ = 0;
  bool loud_once_ = false;
  int peaks_ = 0;
  std::int64_t base_us_;
  std::uint64_t next_;
};


}  // namespace

class TestRecord : public QObject {
  Q_OBJECT
 private slots:
  void recordsByCaptureTime_data();
  void recordsByCaptureTime();
  void lostCameraStaysTheCause();
  void meterFallsByTheClock();
};

void TestRecord::recordsByCaptureTime_data() {
  QTest::addColumn<QString>("camera");       // pattern options
  QTest::addColumn<double>("seconds");       // until the stop request
  QTest::addColumn<bool>("sound");
  QTest::addColumn<int>("diskFullAfter");    // frames; 0: never
  QTest::addColumn<int>("soundDiesAt");      // frame; 0: never
  QTest::addColumn<bool>("wrongStamp");      // one sound block stamped 478 ms late
  QTest::addColumn<int>("cause");            // -1: ended by the stop request
  // The real rate the user is told at the end; 0: none, ever; -1: some time
  // while recording, whatever the end says.
  QTest::addColumn<double>("realFps");
  const int none = -1;
  QTest::newRow("a camera that keeps its word") << "fps=30" << 3.2 << true << 0 << 0 << false << none << 0.0;
  QTest::newRow("a camera at half its word") << "fps=30,deliver=15" << 3.2 << true << 0 << 0 << false << none
                                             << 15.0;
  QTest::newRow("the rate changes 30, 15, 30")
      << "fps=30,deliver=30:15:30,hold=1" << 3.5 << true << 0 << 0 << false << none << -1.0;
  QTest::newRow("the rate changes 15, 30, 10") << "fps=30,deliver=15:30:10,hold=1" << 4.2 << true << 0 << 0
                                               << false << none << -1.0;
  QTest::newRow("one wrong sound stamp moves nothing")
      << "fps=30,deliver=30:15,hold=1" << 3.5 << true << 0 << 0 << true << none << -1.0;
  QTest::newRow("sound dies at frame 70") << "fps=30" << 3.2 << true << 0 << 70 << false << none << 0.0;
  QTest::newRow("lost camera") << "fps=30,deliver=15,lost=40" << 5.0 << true << 0 << 0 << false
                               << int(cap::Cause::CameraLost) << 15.0;
  QTest::newRow("full disk") << "fps=30,deliver=15" << 5.0 << false << 20 << 0 << false << int(cap::Cause::DiskFull)
                             << 15.0;
}

void TestRecord::recordsByCaptureTime() {
  QFETCH(QString, camera);
  QFETCH(double, seconds);
  QFETCH(bool, sound);
  QFETCH(int, diskFullAfter);
  QFETCH(int, soundDiesAt);
  QFETCH(bool, wrongStamp);
  QFETCH(int, cause);
  QFETCH(double, realFps);

  std::string warning;
  cap::PatternOptions options = cap::ParsePatternOptions(("size=384x96,flash," + camera).toStdString(), &warning);
  QVERIFY2(warning.empty(), warning.c_str());
  auto connected = cap::ConnectPattern(options);
  QVERIFY(connected.ok());
  PatternSource source(std::move(connected.value()));
  const cap::StreamFormat format = source.Format();
  const double period = 1.0 / format.rate.fps();

  std::unique_ptr<cap::SoundTrack> track;
  std::optional<cap::SoundFormat> sound_format;
  if (sound) {
    track = std::make_unique<cap::SoundTrack>(
        std::make_unique<ClickingInput>(source, soundDiesAt ? std::optional<std::size_t>(soundDiesAt) : std::nullopt,
                                        wrongStamp),
        std::int64_t(period * 1e6));
    sound_format = track->WaitReady(std::chrono::milliseconds(100));
    QVERIFY(sound_format);
  }
  QTemporaryDir dir;
  const QString path = dir.filePath("rec.avi");
  auto opened = cap::OpenVideoFile(path.toStdString(), {format, sound_format});
  QVERIFY2(opened.ok(), opened.ok() ? "" : opened.error().message.c_str());
  std::unique_ptr<cap::VideoFile> file = std::move(opened.value());
  if (diskFullAfter) file = std::make_unique<FillingFile>(std::move(file), std::uint64_t(diskFullAfter));

  ProgressLog view;
  StopAfter stop(seconds);
  cap::RawFrame last;
  const std::int64_t started_us = cap::MonotonicUs();
  const cap::RecordingResult r = cap::Record(source, *file, view, stop, last, format.rate, track.get());
  file.reset();

  // How it ended, and what the user was told.
  if (cause < 0) {
    QVERIFY2(!r.error, r.error ? r.error->message.c_str() : "");
  } else {
    QVERIFY(r.error);
    QCOMPARE(int(r.error->cause), cause);
  }
  QCOMPARE(r.sound_lost, soundDiesAt > 0);
  QVERIFY(!last.data.empty());
  QVERIFY(!view.seen.empty());
  QVERIFY(view.seen.back().written <= r.written);
  QCOMPARE(view.seen.back().sound_db.has_value(), sound && !soundDiesAt);
  QCOMPARE(view.seen.back().sound_lost, soundDiesAt > 0);
  QVERIFY(source.shown > 0);
  // Lost are the holes in the camera's count (a loaded machine may cause
  // some), never the slots a slow camera left empty.
  std::uint64_t holes = 0;
  for (std::size_t n = 1; n < r.written; ++n) holes += source.sequences[n] - source.sequences[n - 1] - 1;
  QCOMPARE(r.dropped, holes);
  const bool shown_slow =
      std::any_of(view.seen.begin(), view.seen.end(), [](const auto& p) { return p.real_fps.has_value(); });
  if (realFps > 0)
    QVERIFY2(r.real_fps && std::abs(*r.real_fps - realFps) < 0.2 * realFps,
             qPrintable(QString("real rate %1").arg(r.real_fps.value_or(-1))));
  if (realFps == 0) QVERIFY2(!r.real_fps, qPrintable(QString("real rate %1 told").arg(r.real_fps.value_or(-1))));
  QCOMPARE(shown_slow, realFps != 0);

  // Each frame in the slot nearest its capture time, counted from the
  // first: the pattern's counter (frame n carries n) read back with each
  // picture's place in the file.
  const QVector<judge::Placed> placed = judge::PlacedCounters(path);
  const std::vector<std::int64_t>& at = source.times_us;
  const std::size_t frames = r.written;  // the first `frames` handed out went in
  QVERIFY(at.size() >= frames && frames > 0);
  QCOMPARE(std::size_t(placed.size()), frames);
  for (std::size_t n = 0; n < frames; ++n) {
    const long long slot = std::llround(double(at[n] - at[0]) / 1e6 / period);
    const judge::Placed& p = placed[qsizetype(n)];
    QVERIFY2(p.slot == slot && (p.counter == n + 1 || p.counter == 0xFFFFFFu),  // a flash hides the counter
             qPrintable(QString("frame %1 (captured %2 ms in) is frame %3 at slot %4, not at slot %5")
                            .arg(n + 1)
                            .arg((at[n] - at[0]) / 1000)
                            .arg(p.counter)
                            .arg(p.slot)
                            .arg(slot)));
  }

  // The file plays as long as the recording took, and no longer.
  const double video = judge::VideoDuration(path);
  const double took = double(at[frames - 1] - at[0]) / 1e6 + period;
  QVERIFY2(std::abs(video - took) < period / 2,
           qPrintable(QString("video %1 s for frames spanning %2 s").arg(video).arg(took)));
  if (stop.stopped_us) {
    // From the start, or from the oldest frame the camera still had queued.
    const double wall = double(*stop.stopped_us - std::min(started_us, at[0])) / 1e6;
    const double slowest = 1.0 / 10;
    QVERIFY2(std::abs(video - wall) < slowest + 0.1,
             qPrintable(QString("video %1 s for a recording of %2 s").arg(video).arg(wall)));
  }
  if (!sound) return;

  // Both streams as long as each other, every flash with its click.
  const judge::SoundInfo info = judge::ProbeSound(path);
  QVERIFY2(std::abs(info.duration - video) < 0.002,
           qPrintable(QString("sound %1 s, video %2 s").arg(info.duration).arg(video)));
  const QVector<double> flashes = judge::FlashTimes(path);
  const QVector<double> clicks = judge::ClickTimes(judge::SoundSamples(path), kSoundRate);
  QVERIFY2(flashes.size() >= 2, qPrintable("flashes at " + judge::ShowTimes(flashes)));
  int matched = 0;
  for (double f : flashes) {
    // A click right at the start is cut: the sound begins with the first frame.
    if (f < 0.1) continue;
    if (soundDiesAt && f > double(at[std::size_t(soundDiesAt) - 1] - at[0]) / 1e6 - 0.6) break;
    double best = 1e9;
    for (double c : clicks)
      if (std::abs(c - f) < std::abs(best)) best = c - f;
    QVERIFY2(std::abs(best) <= kSyncSeconds,
             qPrintable(QString("flash at %1 s: nearest click %2 ms away\nclicks at %3\nflashes at %4")
                            .arg(f)
                            .arg(best * 1000)
                            .arg(judge::ShowTimes(clicks), judge::ShowTimes(flashes))));
    ++matched;
  }
  QVERIFY(matched >= 1);
  // Nothing heard once the input was gone.
  if (soundDiesAt)
    QVERIFY2(clicks.isEmpty() || clicks.last() < double(at[std::size_t(soundDiesAt) - 1] - at[0]) / 1e6 + 0.1,
             qPrintable("clicks after the sound died: " + judge::ShowTimes(clicks)));
}

// The camera goes, and then the rest of the sound cannot be written either:
// the user is told the camera went, which is what ended the recording.
void TestRecord::lostCameraStaysTheCause() {
  std::string warning;
  auto connected = cap::ConnectPattern(cap::ParsePatternOptions("size=384x96,fps=30,lost=20", &warning));
  QVERIFY(connected.ok());
  PatternSource source(std::move(connected.value()));
  const cap::StreamFormat format = source.Format();
  cap::SoundTrack track(std::make_unique<ClickingInput>(source, std::nullopt, false),
                        std::int64_t(1e6 / format.rate.fps()));
  const auto sound_format = track.WaitReady(std::chrono::milliseconds(100));
  QVERIFY(sound_format);
  QTemporaryDir dir;
  auto opened = cap::OpenVideoFile(dir.filePath("lost.avi").toStdString(), {format, sound_format});
  QVERIFY(opened.ok());
  SoundFailsAfterLoss file(std::move(opened.value()), source);
  ProgressLog view;
  StopAfter stop(10);
  cap::RawFrame last;
  const cap::RecordingResult r = cap::Record(source, file, view, stop, last, format.rate, &track);
  QVERIFY(source.lost);
  QVERIFY(r.error);
  QCOMPARE(r.error->cause, cap::Cause::CameraLost);
}

// The status line is told at its own pace, not once per picture or per
// frame: the meter must fall by the time that passed, not by the looks.
void TestRecord::meterFallsByTheClock() {
  std::string warning;
  auto connected = cap::ConnectPattern(cap::ParsePatternOptions("size=384x96,fps=30", &warning));
  QVERIFY(connected.ok());
  PatternSource source(std::move(connected.value()));
  const cap::StreamFormat format = source.Format();
  auto input = std::make_unique<ClickingInput>(source, std::nullopt, false);
  input->LoudOnce();
  cap::SoundTrack track(std::move(input), std::int64_t(1e6 / format.rate.fps()));
  const auto sound_format = track.WaitReady(std::chrono::milliseconds(100));
  QVERIFY(sound_format);
  QTemporaryDir dir;
  auto opened = cap::OpenVideoFile(dir.filePath("meter.avi").toStdString(), {format, sound_format});
  QVERIFY(opened.ok());
  ProgressLog view;
  StopAfter stop(2.5);
  cap::RawFrame last;
  const cap::RecordingResult r = cap::Record(source, *opened.value(), view, stop, last, format.rate, &track);
  QVERIFY2(!r.error, r.error ? r.error->message.c_str() : "");
  const auto loud = std::find_if(view.seen.begin(), view.seen.end(),
                                 [](const auto& p) { return p.sound_db && *p.sound_db > -0.01; });
  QVERIFY2(loud != view.seen.end(), "the full-scale peak never reached the meter");
  int looks = 0;
  for (auto p = loud + 1; p != view.seen.end(); ++p) {
    QVERIFY(p->sound_db);
    const double expected = std::max(-100.0, -20.0 * double(p->elapsed_us - loud->elapsed_us) / 1e6);
    QVERIFY2(std::abs(*p->sound_db - expected) < 1.0,
             qPrintable(QStringLiteral("%1 dB after %2 s, expected %3 dB")
                            .arg(*p->sound_db)
                            .arg(double(p->elapsed_us - loud->elapsed_us) / 1e6)
                            .arg(expected)));
    ++looks;
  }
  QVERIFY2(looks >= 4, "too few looks at the meter to see it fall");
}

QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
