// Sound blocks laid into the file's one continuous stream: where each block
// lands, what is filled with silence and what is cut.
#include <QtTest>

#include <chrono>
#include <memory>

#include "capture/audio/sound_timeline.h"
#include "capture/audio/sound_track.h"
#include "capture/audio/stream_clock.h"

using cap::SoundTimeline;

namespace {

constexpr int kRate = 48000;
constexpr std::int64_t kZero = 5'000'000'000;  // the first frame's capture time, µs

struct Block {
  double at_ms;  // capture time of its first sample, from the first frame
  double ms;     // length
};

// Block i holds the value i + 1 throughout; silence is 0.
QString Runs(const std::vector<std::int16_t>& pcm, int channels) {
  QStringList runs;
  std::size_t i = 0;
  while (i < pcm.size()) {
    std::size_t j = i;
    while (j < pcm.size() && pcm[j] == pcm[i]) ++j;
    runs << QString("%1:%2").arg(pcm[i]).arg((j - i) / std::size_t(channels));
    i = j;
  }
  return runs.join(' ');
}

std::int64_t Us(double ms) { return std::int64_t(ms * 1000); }

}  // namespace

Q_DECLARE_METATYPE(Block)

namespace {

// The server's word: it had written `written` frames when the next one was
// at the source, at `capture_ms`.
struct Report {
  std::int64_t written;
  double capture_ms;
};

// A time from the stream clock against a row's figure in ms: -1, none yet;
// otherwise equal to within the whole microseconds the clock counts in.
void CheckTimed(const std::optional<std::int64_t>& at, double expectMs) {
  if (expectMs < 0) {
    QVERIFY2(!at, qPrintable(QString("timed at %1 ms").arg(at ? (*at - kZero) / 1000.0 : 0)));
    return;
  }
  QVERIFY(at.has_value());
  const double got = (*at - kZero) / 1000.0;
  QVERIFY2(std::abs(got - expectMs) < 0.002, qPrintable(QString("timed at %1 ms").arg(got)));
}

}  // namespace

Q_DECLARE_METATYPE(Report)

class TestSoundTimeline : public QObject {
  Q_OBJECT
 private slots:
  void placesBlocks_data();
  void placesBlocks();
  void steadyOffsetIsMendedWithoutChopping();
  void trackFinishesToTheLastFrame();
  void streamClockTimesFrames_data();
  void streamClockTimesFrames();
  void streamClockBoundedByArrivals_data();
  void streamClockBoundedByArrivals();
  void settingChoosesTheSource();
};

void TestSoundTimeline::placesBlocks_data() {
  QTest::addColumn<int>("channels");
  QTest::addColumn<QList<Block>>("blocks");
  QTest::addColumn<double>("fillToMs");  // < 0: no fill
  QTest::addColumn<double>("cutAtMs");   // < 0: no cut
  QTest::addColumn<QString>("runs");     // value:sample frames, in order
  // 10 ms = 480 sample frames at 48 kHz.
  QTest::newRow("end to end") << 1 << QList<Block>{{0, 10}, {10, 10}, {20, 10}} << -1.0 << -1.0
                              << "1:480 2:480 3:480";
  QTest::newRow("stereo end to end") << 2 << QList<Block>{{0, 10}, {10, 10}} << -1.0 << -1.0 << "1:480 2:480";
  QTest::newRow("sound starts after the first frame") << 1 << QList<Block>{{25, 10}} << -1.0 << -1.0
                                                      << "0:1200 1:480";
  QTest::newRow("captured before the first frame: front cut")
      << 1 << QList<Block>{{-4, 10}, {6, 10}} << -1.0 << -1.0 << "1:288 2:480";
  QTest::newRow("wholly before the first frame: dropped")
      << 1 << QList<Block>{{-30, 10}, {0, 10}} << -1.0 << -1.0 << "2:480";
  // A gap or overlap is believed once the next block confirms it; until
  // then the block that shows it waits.
  QTest::newRow("server stalled: the gap is silence")
      << 1 << QList<Block>{{0, 10}, {10, 10}, {100, 10}, {110, 10}} << -1.0 << -1.0
      << "1:480 2:480 0:3840 3:480 4:480";
  QTest::newRow("a graph cycle's 10 ms lost: the gap is silence at once")
      << 1 << QList<Block>{{0, 10}, {10, 10}, {30, 10}, {40, 10}} << -1.0 << -1.0 << "1:480 2:480 0:480 3:480 4:480";
  QTest::newRow("overlap: the repeated part is cut")
      << 1 << QList<Block>{{0, 50}, {20, 50}, {70, 50}} << -1.0 << -1.0 << "1:2400 2:960 3:2400";
  QTest::newRow("a gap nothing confirms: laid by the sample count at the end")
      << 1 << QList<Block>{{0, 10}, {10, 10}, {100, 10}} << -1.0 << 30.0 << "1:480 2:480 3:480";
  QTest::newRow("two wrong figures in a row move nothing")
      << 1 << QList<Block>{{0, 10}, {10, 10}, {498, 10}, {-400, 10}, {40, 10}, {50, 10}} << -1.0 << -1.0
      << "1:480 2:480 3:480 4:480 5:480 6:480";
  QTest::newRow("one latency figure 478 ms too short moves nothing")
      << 1 << QList<Block>{{0, 10}, {10, 10}, {498, 10}, {30, 10}, {40, 10}} << -1.0 << -1.0
      << "1:480 2:480 3:480 4:480 5:480";
  QTest::newRow("one latency figure 478 ms too long moves nothing")
      << 1 << QList<Block>{{0, 10}, {10, 10}, {-458, 10}, {30, 10}, {40, 10}} << -1.0 << -1.0
      << "1:480 2:480 3:480 4:480 5:480";
  QTest::newRow("latency jitter under a millisecond: nothing chopped")
      << 1 << QList<Block>{{0, 10}, {10.4, 10}, {19.7, 10}, {30.6, 10}, {39.5, 10}} << -1.0 << -1.0
      << "1:480 2:480 3:480 4:480 5:480";
  QTest::newRow("source gone quiet: silence to the present")
      << 1 << QList<Block>{{0, 10}} << 50.0 << -1.0 << "1:480 0:1920";
  QTest::newRow("cut at the last frame") << 1 << QList<Block>{{0, 50}} << -1.0 << 30.0 << "1:1440";
  QTest::newRow("a fill short of what is there adds nothing")
      << 1 << QList<Block>{{0, 50}} << 20.0 << -1.0 << "1:2400";
}

void TestSoundTimeline::placesBlocks() {
  QFETCH(int, channels);
  QFETCH(QList<Block>, blocks);
  QFETCH(double, fillToMs);
  QFETCH(double, cutAtMs);
  QFETCH(QString, runs);
  SoundTimeline t({kRate, channels});
  t.Start(kZero);
  for (int i = 0; i < blocks.size(); ++i) {
    const auto frames = std::size_t(blocks[i].ms * kRate / 1000);
    const std::vector<std::int16_t> pcm(frames * std::size_t(channels), std::int16_t(i + 1));
    t.Place(kZero + Us(blocks[i].at_ms), pcm.data(), frames);
  }
  if (fillToMs >= 0) t.FillTo(kZero + Us(fillToMs));
  if (cutAtMs >= 0) t.CutAt(kZero + Us(cutAtMs));
  QCOMPARE(Runs(t.Pending(), channels), runs);
  QCOMPARE(t.Position(), std::uint64_t(t.Pending().size()) / std::uint64_t(channels));
}

// A source whose latency figure is off by a steady 3 ms: the stream is
// brought to within a millisecond of it, in a few small steps, not sample
// by sample.
void TestSoundTimeline::steadyOffsetIsMendedWithoutChopping() {
  SoundTimeline t({kRate, 1});
  t.Start(kZero);
  const std::vector<std::int16_t> pcm(480, 1);
  t.Place(kZero, pcm.data(), pcm.size());
  for (int i = 1; i < 100; ++i) t.Place(kZero + Us(10.0 * i + 3.0), pcm.data(), pcm.size());
  const double lag_ms = (10.0 * 100 + 3.0) - t.Position() * 1000.0 / kRate;
  QVERIFY2(std::abs(lag_ms) <= 1.0, qPrintable(QString("stream %1 ms off").arg(lag_ms)));
  QCOMPARE(t.CutFrames(), std::uint64_t(0));
  QString pattern = Runs(t.Pending(), 1);
  QVERIFY2(pattern.count("0:") <= 4, qPrintable("silence inserted too often: " + pattern.left(200)));
}

namespace {

// A sound input at the interface, for what the track does around it.
class ScriptedInput final : public cap::SoundInput {
 public:
  cap::SoundState state = cap::SoundState::Running;
  std::vector<cap::SoundBlock> blocks;
  std::vector<cap::SoundBlock> untimed;  // waiting for their time
  std::optional<cap::SoundFormat> WaitReady(std::chrono::milliseconds) override {
    if (state != cap::SoundState::Running) return std::nullopt;
    return cap::SoundFormat{kRate, 1};
  }
  void Take(std::vector<cap::SoundBlock>& out, bool all) override {
    for (auto& b : blocks) out.push_back(std::move(b));
    blocks.clear();
    if (!all) return;
    for (auto& b : untimed) out.push_back(std::move(b));
    untimed.clear();
  }
  std::int64_t HeardUs() const override { return 0; }
  float TakePeak() override { return 0; }
  cap::SoundState State() const override { return state; }
  std::string Problem() const override { return state == cap::SoundState::Failed ? "gone" : ""; }
};

}  // namespace

// At the end the sound is exactly as long as the picture: padded with
// silence when the server died, cut when it delivered past the last frame,
// and sound still waiting for its time goes in as well.
void TestSoundTimeline::trackFinishesToTheLastFrame() {
  enum class End { Died, Delivered, StillUntimed };
  for (const End end : {End::Died, End::Delivered, End::StillUntimed}) {
    const bool died = end == End::Died;
    auto input = std::make_unique<ScriptedInput>();
    ScriptedInput* in = input.get();
    cap::SoundTrack track(std::move(input), 100'000);
    QVERIFY(track.WaitReady(std::chrono::milliseconds(0)).has_value());
    const std::int64_t zero = cap::MonotonicUs();
    track.Start(zero);
    in->blocks.push_back({zero, std::vector<std::int16_t>(4800, 7)});  // 100 ms
    cap::SoundBlock more{zero + 100'000, std::vector<std::int16_t>(48000, 9)};  // 1 s more
    if (end == End::Died) in->state = cap::SoundState::Failed;
    if (end == End::Delivered) in->blocks.push_back(std::move(more));
    if (end == End::StillUntimed) in->untimed.push_back(std::move(more));
    std::vector<std::int16_t> file;
    const cap::SoundTrack::Sink sink = [&](const std::int16_t* s, std::size_t n) {
      file.insert(file.end(), s, s + n);
      return cap::Result<void>();
    };
    QVERIFY(track.Pump(zero + 400'000, sink).ok());  // frames of 100 ms: up to 500 ms
    QVERIFY(track.Finish(zero + 400'000, sink).ok());
    QCOMPARE(file.size(), std::size_t(24000));
    QCOMPARE(Runs(file, 1), died ? QString("7:4800 0:19200") : QString("7:4800 9:19200"));
    QCOMPARE(track.Live(), !died);
    QCOMPARE(QString::fromStdString(track.Problem()), died ? QString("gone") : QString());
  }
}

// 480 frames are 10 ms. Times in ms; -1: not yet.
void TestSoundTimeline::streamClockTimesFrames_data() {
  QTest::addColumn<QList<Report>>("reports");
  QTest::addColumn<std::int64_t>("position");
  QTest::addColumn<double>("arrivedMs");
  QTest::addColumn<double>("nowMs");
  QTest::addColumn<double>("expectMs");
  const QList<Report> steady{{4800, 100}, {5760, 120}};
  QTest::newRow("counted back from the report after it") << steady << std::int64_t(5280) << 125.0 << 126.0 << 110.0;
  QTest::newRow("written before the first report") << steady << std::int64_t(0) << 10.0 << 121.0 << 0.0;
  QTest::newRow("no report since it was written: it waits")
      << steady << std::int64_t(5760) << 125.0 << 130.0 << -1.0;
  QTest::newRow("waited too long: the newest report counts on")
      << steady << std::int64_t(5760) << 125.0 << 400.0 << 120.0;
  QTest::newRow("no report at all") << QList<Report>{} << std::int64_t(0) << 0.0 << 900.0 << -1.0;
  // The server stalled 160 ms from about 110 ms on and lost what its source
  // captured meanwhile: its next report stands 160 ms past the count.
  const QList<Report> stalled{{4800, 100}, {5760, 280}, {6240, 290}};
  QTest::newRow("after a stall: frames that came in after it take the later report")
      << stalled << std::int64_t(5280) << 275.0 << 281.0 << 270.0;
  QTest::newRow("after a stall: frames that came in before it keep the earlier report")
      << stalled << std::int64_t(4800) << 108.0 << 281.0 << 100.0;
  QTest::newRow("a step no report has confirmed yet: it waits")
      << QList<Report>{{4800, 100}, {5760, 280}} << std::int64_t(5280) << 275.0 << 281.0 << -1.0;
  QTest::newRow("a step no report confirms in time: taken as it stands")
      << QList<Report>{{4800, 100}, {5760, 280}} << std::int64_t(5280) << 275.0 << 500.0 << 270.0;
  // A reply made while the source was behind with its reading: one report
  // 26 ms out, the next one back in line.
  QTest::newRow("one report out of line is not believed")
      << QList<Report>{{4800, 100}, {5760, 146}, {6240, 130}} << std::int64_t(5280) << 140.0 << 141.0 << 110.0;
  // A step of 26 ms, then a report 6 ms off it and 20 ms off what came
  // before: that says neither, so it confirms nothing; a later one that
  // says the same as the step does.
  const QList<Report> third{{4800, 100}, {5760, 146}, {6240, 150}};
  QTest::newRow("a third, different report confirms no step: it waits")
      << third << std::int64_t(5280) << 140.0 << 141.0 << -1.0;
  QTest::newRow("a report after it that says the same confirms the step")
      << (third + QList<Report>{{6720, 166}}) << std::int64_t(5280) << 140.0 << 167.0 << 136.0;
  // PipeWire's pulse server counts the stream once a graph cycle (1024
  // frames here) but stamps a report when it answers, and gives no source
  // latency: a report made 15 ms into a cycle puts the frames 15 ms late.
  // One made just after a cycle, as the next is, says the truth.
  QTest::newRow("a report made late in a graph cycle is not believed")
      << QList<Report>{{5120, 106.75}, {6144, 143.0}, {7168, 149.5}} << std::int64_t(5280) << 128.5 << 150.0
      << 110.083;
  QTest::newRow("a report that goes back is ignored")
      << QList<Report>{{4800, 100}, {4320, 500}, {5760, 120}} << std::int64_t(5280) << 125.0 << 126.0 << 110.0;
  QTest::newRow("latency jitter is no step") << QList<Report>{{4800, 100}, {5760, 122}} << std::int64_t(4800)
                                            << 106.0 << 121.0 << 102.0;
}

// Where the frames of a record stream lie in time, from the server's
// reports: counted between reports, and a step the server made (frames lost
// in a stall) placed where it happened, not smoothed over seconds.
void TestSoundTimeline::streamClockTimesFrames() {
  QFETCH(QList<Report>, reports);
  QFETCH(std::int64_t, position);
  QFETCH(double, arrivedMs);
  QFETCH(double, nowMs);
  QFETCH(double, expectMs);
  cap::StreamClock clock(kRate);
  for (const Report& r : reports) clock.Report(r.written, kZero + Us(r.capture_ms));
  CheckTimed(clock.TimeOf(position, 480, kZero + Us(arrivedMs), kZero + Us(nowMs)), expectMs);
}

// PipeWire's pulse server at a quantum of 2048 (42.7 ms): every report made
// 12 ms into its cycle, so they agree with one another and no step shows.
// What arrived, and when, still bounds the frames. Arrivals as reports:
// the end of what had come in, and when.
void TestSoundTimeline::streamClockBoundedByArrivals_data() {
  QTest::addColumn<QList<Report>>("reports");
  QTest::addColumn<QList<Report>>("arrivals");
  QTest::addColumn<std::int64_t>("position");
  QTest::addColumn<double>("cameMs");
  QTest::addColumn<double>("nowMs");
  QTest::addColumn<double>("expectMs");
  // The 480 frames after, which came 10 ms later, timed right after; NaN:
  // not asked.
  QTest::addColumn<double>("nextMs");
  const double no = qQNaN();
  // Cycles end at 100 and 142.667 ms; the reports say 112 and 154.667.
  const QList<Report> late{{2048, 69.333}, {4096, 112.0}, {6144, 154.667}};
  QTest::newRow("no arrival known: the reports stand")
      << late << QList<Report>{} << std::int64_t(4096) << 100.1 << 160.0 << 112.0 << no;
  QTest::newRow("a cycle read at once, 1 ms after it ended: its first frames bounded by its end")
      << late << QList<Report>{{4096, 101}} << std::int64_t(2048) << 100.1 << 160.0 << 58.333 << no;
  QTest::newRow("the last fragment of that read")
      << late << QList<Report>{{4096, 101}} << std::int64_t(3616) << 100.1 << 160.0 << 91.0 << no;
  QTest::newRow("a read in two calls: the later one bounds the earlier frames too")
      << late << QList<Report>{{2528, 100.5}, {4096, 101}} << std::int64_t(2048) << 100.1 << 160.0 << 58.333 << no;
  QTest::newRow("a read before the frames does not time them: with no more reads, the reports stand")
      << late << QList<Report>{{4096, 101}} << std::int64_t(4096) << 100.1 << 210.0 << 112.0 << no;
  QTest::newRow("reports earlier than the arrivals allow stand")
      << late << QList<Report>{{4096, 200}} << std::int64_t(2048) << 100.1 << 160.0 << 69.333 << no;
  QTest::newRow("no read after its own yet: it waits")
      << late << QList<Report>{{4096, 101}, {6144, 140}} << std::int64_t(2048) << 140.1 << 160.0 << -1.0 << no;
  // The cycle ending at 100 ms handed over 12.5 ms late, as its report,
  // while the one before came on time: counted on from it, the block is late.
  QTest::newRow("a late cycle waits for a read that shows it on time")
      << late << QList<Report>{{2048, 58.0}, {4096, 112.5}, {6144, 155.0}} << std::int64_t(2048) << 112.5
      << 160.0 << -1.0 << no;
  QTest::newRow("a read on time after it bounds it")
      << late << QList<Report>{{2048, 58.0}, {4096, 112.5}, {6144, 143.5}} << std::int64_t(2048) << 112.5
      << 160.0 << 58.167 << no;
  // PulseAudio frozen from 100 to 250 ms: what its source captured meanwhile
  // is lost, and the frames after 4800 were captured from 250 ms on.
  const QList<Report> stalled{{4800, 100}, {5280, 260}, {5760, 270}};
  QTest::newRow("after a gap in the reads, those before it make nothing wait")
      << stalled << QList<Report>{{4800, 100.5}, {5280, 260.5}, {5760, 270.5}} << std::int64_t(4800) << 260.5
      << 280.5 << 250.0 << no;
  // 70 ms lost from 100 ms on without a gap in the reads: from then on the
  // reads come 10 ms apart, and all of them late by the count before.
  QList<Report> lost{{4800, 100.5}};
  for (int i = 0; i <= 101; ++i) lost.append({5280 + 480 * i, 180.5 + 10 * i});
  // The next block, which has waited not quite a second, need not wait on.
  QTest::newRow("frames lost: the block waits a while, then keeps its own time")
      << QList<Report>{{4800, 100}, {5280, 180}, {5760, 190}} << lost << std::int64_t(4800) << 180.5 << 1181.0
      << 170.0 << 180.0;
  QTest::newRow("frames lost: before that second it still waits")
      << QList<Report>{{4800, 100}, {5280, 180}, {5760, 190}} << lost << std::int64_t(4800) << 180.5 << 1100.0
      << -1.0 << no;
}

void TestSoundTimeline::streamClockBoundedByArrivals() {
  QFETCH(QList<Report>, reports);
  QFETCH(QList<Report>, arrivals);
  QFETCH(std::int64_t, position);
  QFETCH(double, cameMs);
  QFETCH(double, nowMs);
  QFETCH(double, expectMs);
  QFETCH(double, nextMs);
  cap::StreamClock clock(kRate);
  for (const Report& r : reports) clock.Report(r.written, kZero + Us(r.capture_ms));
  for (const Report& a : arrivals) clock.Arrived(a.written, kZero + Us(a.capture_ms));
  CheckTimed(clock.TimeOf(position, 480, kZero + Us(cameMs), kZero + Us(nowMs)), expectMs);
  if (QTest::currentTestFailed() || qIsNaN(nextMs)) return;
  const auto next = clock.TimeOf(position + 480, 480, kZero + Us(cameMs + 10), kZero + Us(nowMs));
  QVERIFY2(next && std::abs((*next - kZero) / 1000.0 - nextMs) < 0.002,
           qPrintable(QString("next timed at %1 ms").arg(next ? (*next - kZero) / 1000.0 : -1)));
}

void TestSoundTimeline::settingChoosesTheSource() {
  struct Case {
    const char* value;
    bool off;
    const char* source;
  };
  const Case cases[] = {{nullptr, false, ""}, {"", false, ""},     {"auto", false, ""},
                        {"none", true, ""},   {"mic.2", false, "mic.2"}};
  for (const Case& c : cases) {
    const cap::SoundSetting s = cap::ParseSoundSetting(c.value);
    QVERIFY2(s.off == c.off && s.source == c.source, c.value ? c.value : "(unset)");
  }
}

QTEST_GUILESS_MAIN(TestSoundTimeline)
#include "tst_timeline.moc"
