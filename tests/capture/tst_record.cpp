// The recording loop on its own, with no window system: the test-pattern
// camera as the source (slowed, its rate changed, lost), a sound input that
// clicks on every whole second of the monotonic clock as the pattern
// flashes, and the real AVI writer. Everything is judged from the file.
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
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
// it handed out was captured, by the counter the frame carries. Asked for
// frames on the recording's capture thread; `handed_out` may be read on
// any thread, the rest once the recording is over.
class PatternSource final : public cap::FrameSource {
 public:
  explicit PatternSource(std::unique_ptr<cap::Camera> camera) : camera_(std::move(camera)) {}
  cap::NextStatus NextFrame(cap::RawFrame& out, std::chrono::milliseconds timeout) override {
    const cap::NextStatus s = camera_->Next(out, timeout);
    if (s == cap::NextStatus::Ok) {  // frame n at [n - 1]
      times_us.push_back(out.timestamp_us);
      sequences.push_back(out.sequence);
      handed_out = times_us.size();
    }
    if (s == cap::NextStatus::Lost) lost = true;
    return s;
  }
  void ShowLive(const cap::RawFrame&) override { ++shown; }
  std::uint64_t Broken() const override {
    const cap::CameraCounters c = camera_->Counters();
    return c.skipped_error + c.skipped_short + c.skipped_corrupt;
  }
  cap::StreamFormat Format() const { return camera_->Format(); }

  std::vector<std::int64_t> times_us;
  std::vector<std::uint64_t> sequences;
  int shown = 0;
  std::atomic<std::size_t> handed_out{0};
  std::atomic<bool> lost{false};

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
  void LeadIn(std::uint64_t frames) override { file_->LeadIn(frames); }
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

// The file on a disk that holds one write for `stall_s` once `stall_at`
// frames are in, or takes `each_s` over every frame, slower than the stream.
// Counts the stop requests answered while it holds a write.
class SlowFile final : public cap::VideoFile {
 public:
  SlowFile(std::unique_ptr<cap::VideoFile> file, std::uint64_t stall_at, double stall_s, double each_s)
      : file_(std::move(file)), stall_at_(stall_at), stall_s_(stall_s), each_s_(each_s) {}
  void LeadIn(std::uint64_t frames) override { file_->LeadIn(frames); }
  cap::Result<void> Write(const cap::RawFrame& f) override {
    if (stall_s_ > 0 && file_->FramesWritten() == stall_at_ && !stalled_) {
      stalled_ = true;
      stalling = true;
      std::this_thread::sleep_for(std::chrono::duration<double>(stall_s_));
      stalling = false;
    }
    if (each_s_ > 0) std::this_thread::sleep_for(std::chrono::duration<double>(each_s_));
    return file_->Write(f);
  }
  cap::Result<void> WriteSound(const std::int16_t* s, std::size_t n) override { return file_->WriteSound(s, n); }
  cap::Result<void> Finish() override { return file_->Finish(); }
  std::uint64_t FramesWritten() const override { return file_->FramesWritten(); }
  std::uint64_t FramesDropped() const override { return file_->FramesDropped(); }
  std::atomic<bool> stalling{false};

 private:
  std::unique_ptr<cap::VideoFile> file_;
  std::uint64_t stall_at_;
  double stall_s_, each_s_;
  bool stalled_ = false;
};

// Stops after `seconds`, and counts how often it was asked while `file`
// held a write: the caller's events run all the while.
class StopAfterCounting final : public cap::StopRequest {
 public:
  StopAfterCounting(double seconds, const SlowFile& file) : stop_(seconds), file_(file) {}
  bool StopRequested() override {
    if (file_.stalling) ++asked_in_stall;
    return stop_.StopRequested();
  }
  StopAfter stop_;
  int asked_in_stall = 0;

 private:
  const SlowFile& file_;
};

// A file whose sound can no longer be written once the camera is lost.
class SoundFailsAfterLoss final : public cap::VideoFile {
 public:
  SoundFailsAfterLoss(std::unique_ptr<cap::VideoFile> file, const PatternSource& source)
      : file_(std::move(file)), source_(source) {}
  void LeadIn(std::uint64_t frames) override { file_->LeadIn(frames); }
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
    return dies_at_ && source_.handed_out >= *dies_at_ ? cap::SoundState::Failed : cap::SoundState::Running;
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
  void slowDisk_data();
  void slowDisk();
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
  // Broken frames before the first good one take their slots and count,
  // as they would later on.
  QTest::newRow("a camera that starts with broken frames")
      << "fps=30,broken=12" << 3.2 << true << 0 << 0 << false << none << 0.0;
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
  const auto broken_first = std::int64_t(options.broken_first.value_or(0));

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
  QCOMPARE(r.dropped, holes + std::uint64_t(broken_first));
  QCOMPARE(r.dropped_by_disk, std::uint64_t(0));
  const bool shown_slow =
      std::any_of(view.seen.begin(), view.seen.end(), [](const auto& p) { return p.real_fps.has_value(); });
  if (realFps > 0)
    QVERIFY2(r.real_fps && std::abs(*r.real_fps - realFps) < 0.2 * realFps,
             qPrintable(QString("real rate %1").arg(r.real_fps.value_or(-1))));
  if (realFps == 0) QVERIFY2(!r.real_fps, qPrintable(QString("real rate %1 told").arg(r.real_fps.value_or(-1))));
  QCOMPARE(shown_slow, realFps != 0);

  // Each frame in the slot nearest its capture time, counted from the
  // first (after the broken ones before it): the pattern's counter (frame n
  // carries n) read back with each picture's place in the file.
  const QVector<judge::Placed> placed = judge::PlacedCounters(path);
  const std::vector<std::int64_t>& at = source.times_us;
  const std::size_t frames = r.written;  // the first `frames` handed out went in
  QVERIFY(at.size() >= frames && frames > 0);
  QCOMPARE(std::size_t(placed.size()), frames);
  for (std::size_t n = 0; n < frames; ++n) {
    const long long slot = broken_first + std::llround(double(at[n] - at[0]) / 1e6 / period);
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
  const double took = double(at[frames - 1] - at[0]) / 1e6 + period * double(broken_first + 1);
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

void TestRecord::slowDisk_data() {
  QTest::addColumn<double>("seconds");   // until the stop request
  QTest::addColumn<int>("stallAt");      // frames in the file when one write stalls
  QTest::addColumn<double>("stallS");    // how long it stalls; 0: never
  QTest::addColumn<double>("eachS");     // what every write takes; 0: no time
  QTest::addColumn<double>("queueS");    // what the queue to the disk holds
  QTest::addColumn<bool>("loses");       // frames are left out for the disk
  QTest::newRow("one write stalls 1 s") << 2.6 << 15 << 1.0 << 0.0 << 10.0 << false;
  QTest::newRow("one write stalls 2 s") << 3.6 << 15 << 2.0 << 0.0 << 10.0 << false;
  QTest::newRow("stopped while the disk stalls") << 1.2 << 15 << 1.5 << 0.0 << 10.0 << false;
  QTest::newRow("a disk slower than the stream") << 3.0 << 0 << 0.0 << 0.07 << 0.5 << true;
}

// Frames go to the disk through a queue: a write that stalls costs no frame
// and holds up neither the camera nor the caller; a disk slower than the
// stream costs frames, told as the disk's, and the file keeps real time.
void TestRecord::slowDisk() {
  QFETCH(double, seconds);
  QFETCH(int, stallAt);
  QFETCH(double, stallS);
  QFETCH(double, eachS);
  QFETCH(double, queueS);
  QFETCH(bool, loses);

  std::string warning;
  auto connected = cap::ConnectPattern(cap::ParsePatternOptions("size=384x96,fps=30", &warning));
  QVERIFY(connected.ok());
  PatternSource source(std::move(connected.value()));
  const cap::StreamFormat format = source.Format();
  const double period = 1.0 / format.rate.fps();
  QTemporaryDir dir;
  const QString path = dir.filePath("slow.avi");
  auto opened = cap::OpenVideoFile(path.toStdString(), {format, std::nullopt});
  QVERIFY(opened.ok());
  SlowFile file(std::move(opened.value()), std::uint64_t(stallAt), stallS, eachS);
  ProgressLog view;
  StopAfterCounting stop(seconds, file);
  cap::RawFrame last;
  cap::QueueLimits limits;
  limits.seconds = queueS;
  const std::int64_t started_us = cap::MonotonicUs();
  const cap::RecordingResult r = cap::Record(source, file, view, stop, last, format.rate, nullptr, limits);
  QVERIFY2(!r.error, r.error ? r.error->message.c_str() : "");
  QVERIFY(stop.stop_.stopped_us);

  // The caller answered all through a stall: a click or Esc acts at once.
  if (stallS > 0)
    QVERIFY2(stop.asked_in_stall >= 10, qPrintable(QString("asked %1 times in the stall").arg(stop.asked_in_stall)));
  // A slow disk is never a slow camera.
  QVERIFY2(!r.real_fps, qPrintable(QString("camera told at %1 fps").arg(r.real_fps.value_or(0))));
  for (const cap::RecordingProgress& p : view.seen) QVERIFY(!p.real_fps);
  const bool told_behind =
      std::any_of(view.seen.begin(), view.seen.end(), [](const auto& p) { return p.disk_behind; });
  QCOMPARE(told_behind, loses);
  // A stop that waits for the disk says the file is being finished.
  const bool told_finishing =
      std::any_of(view.seen.begin(), view.seen.end(), [](const auto& p) { return p.finishing; });
  if (stallS > 0 && *stop.stop_.stopped_us - started_us < std::int64_t((double(stallAt) * period + stallS) * 1e6))
    QVERIFY(told_finishing);

  // Every frame the camera handed out went in, or was left out for the
  // disk; none other was lost. The last one taken may have come as the
  // queue closed.
  const std::size_t handed_out = source.times_us.size();
  QVERIFY2(r.written + r.dropped_by_disk + 1 >= handed_out && r.written + r.dropped_by_disk <= handed_out,
           qPrintable(QString("%1 written, %2 left out, %3 handed out").arg(r.written).arg(r.dropped_by_disk)
                          .arg(handed_out)));
  std::uint64_t holes = 0;
  for (std::size_t n = 1; n < handed_out; ++n) holes += source.sequences[n] - source.sequences[n - 1] - 1;
  QCOMPARE(r.dropped, r.dropped_by_disk + holes);
  QCOMPARE(r.dropped_by_disk > 0, loses);
  if (loses) QVERIFY(r.queue_peak_bytes <= limits.bytes);

  // Each picture in the slot of its capture time, whatever the disk did:
  // the file keeps real time, frames left out leave their slots empty.
  const QVector<judge::Placed> placed = judge::PlacedCounters(path);
  QCOMPARE(std::size_t(placed.size()), std::size_t(r.written));
  const std::vector<std::int64_t>& at = source.times_us;
  for (const judge::Placed& p : placed) {
    QVERIFY(p.counter >= 1 && p.counter <= handed_out);
    const long long slot = std::llround(double(at[p.counter - 1] - at[0]) / 1e6 / period);
    QVERIFY2(p.slot == slot, qPrintable(QString("frame %1 at slot %2, not %3").arg(p.counter).arg(p.slot).arg(slot)));
  }
  const double video = judge::VideoDuration(path);
  const double wall = double(*stop.stop_.stopped_us - std::min(started_us, at[0])) / 1e6;
  QVERIFY2(std::abs(video - wall) < 0.25, qPrintable(QString("video %1 s for a recording of %2 s").arg(video).arg(wall)));
  QVERIFY(!last.data.empty());
}

QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
