// AVI recordings judged from outside: ffmpeg must decode them without a
// word, ffprobe must count the frames, and the counters painted into the
// frames must come back in order, also after a full disk or a kill.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <chrono>
#include <cmath>
#include <functional>

#include "capture/writers/avi.h"
#include "sound_judge.h"
#include "testkit.h"

using cap::PixelFormat;

namespace {

const cap::Size kSize{384, 64};

cap::StreamFormat Format(PixelFormat pixel, int num = 30, int den = 1, cap::Size size = kSize) {
  cap::StreamFormat f;
  f.pixel = pixel;
  f.size = size;
  f.rate = {num, den};
  return f;
}

// Where a camera's clock stands when a test begins: not at zero.
constexpr std::int64_t kCameraEpochUs = 7'000'000'000;

// The counter painted in is the frame's sequence number; the frame was
// captured `at` periods of `num`/`den` fps after the camera's epoch.
cap::RawFrame FrameAt(PixelFormat pixel, std::uint64_t seq, double at, int num = 30, int den = 1,
                      cap::Size size = kSize) {
  const auto counter = std::uint32_t(seq & 0xFFFFFF);
  cap::RawFrame f = pixel == PixelFormat::YUYV ? testkit::YuyvFrame(size, counter, seq)
                                               : testkit::MjpegFrame(size, counter, seq);
  f.timestamp_us = kCameraEpochUs + std::llround(at * 1e6 * den / num);
  return f;
}

// A camera that keeps its word: frame `seq` comes at period `seq`.
cap::RawFrame Frame(PixelFormat pixel, std::uint64_t seq, cap::Size size = kSize) {
  return FrameAt(pixel, seq, double(seq), 30, 1, size);
}

QString Str(const std::string& s) { return QString::fromStdString(s); }

// A frame as a camera hands it over: its sequence number and its capture
// time in periods.
struct Shot {
  qulonglong seq;
  double at;
};

// One frame period of sound for frame `seq` at 30 fps, every sample telling
// where it belongs, so a sample out of place or lost shows.
std::vector<std::int16_t> SoundFor(std::uint64_t seq, const cap::SoundFormat& f) {
  const std::size_t frames = std::size_t(f.rate / 30);
  std::vector<std::int16_t> pcm(frames * std::size_t(f.channels));
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = std::int16_t((seq * pcm.size() + i) * 7919);
  return pcm;
}

cap::Result<void> WriteSoundFor(cap::AviWriter& w, std::uint64_t seq, const cap::SoundFormat& f) {
  const auto pcm = SoundFor(seq, f);
  return w.WriteSound(pcm.data(), pcm.size() / std::size_t(f.channels));
}

// Both streams there, decoding cleanly, the sound as long as the picture
// within one frame period. The length the header states is exact in a
// finished file; in one never finished it is brought up to date at every
// flush, so at most a second short.
void ExpectSoundAlongside(const std::string& path, const cap::SoundFormat& f, bool finished) {
  const QString file = Str(path);
  QCOMPARE(judge::StreamTypes(file), QStringList({"video", "audio"}));
  const judge::SoundInfo sound = judge::ProbeSound(file);
  QCOMPARE(sound.codec, QString("pcm_s16le"));
  QCOMPARE(sound.rate, f.rate);
  QCOMPARE(sound.channels, f.channels);
  const double video = judge::VideoDuration(file);
  QVERIFY2(std::abs(sound.duration - video) <= 1.0 / 30 + 1e-6,
           qPrintable(QString("sound %1 s, video %2 s").arg(sound.duration).arg(video)));
  const double shortfall = sound.duration - sound.stated;
  QVERIFY2(shortfall > -0.001 && shortfall < (finished ? 0.001 : 1.0 + 1.0 / 30),
           qPrintable(QString("header says %1 s of sound, %2 s decoded").arg(sound.stated).arg(sound.duration)));
}

std::vector<std::uint32_t> Range(std::uint32_t first, std::size_t n) {
  std::vector<std::uint32_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = first + std::uint32_t(i);
  return v;
}

QString Show(const std::vector<std::uint32_t>& v) {
  QStringList s;
  for (std::size_t i = 0; i < v.size() && i < 40; ++i) s << QString::number(v[i]);
  if (v.size() > 40) s << "...";
  return s.join(' ');
}

// A file no outside reader complains about, holding exactly the frames with
// `counters`, each in its own time slot (counter - first counter).
void ExpectPlayable(const std::string& path, const std::vector<std::uint32_t>& counters) {
  const QString errors = testkit::DecodeErrors(path);
  QVERIFY2(errors.isEmpty(), qPrintable("ffmpeg: " + errors));
  const auto got = testkit::ReadCounters(path, kSize);
  QVERIFY2(got == counters, qPrintable("counters: " + Show(got) + "\nexpected: " + Show(counters)));
  const auto places = testkit::FrameSlots(path);
  QCOMPARE(places.size(), counters.size());
  for (std::size_t i = 0; i < places.size(); ++i)
    QVERIFY2(places[i] == (long long)(counters[i] - counters[0]),
             qPrintable(QString("frame %1 (counter %2) at slot %3").arg(i).arg(counters[i]).arg(places[i])));
}

// How a recording child killed mid-way ended: the byte it sent when it was
// far enough (0: none) and its wait status.
struct Killed {
  char ready = 0;
  int status = 0;
};

// Runs `record` in a child process, which sends one byte down the fd it is
// given once it has recorded what the test needs, then waits or goes on
// writing; `after_ready` later the child dies of SIGKILL, as a recording
// does when the program is killed.
Killed RecordThenKill(const std::function<void(int ready_fd)>& record,
                      std::chrono::milliseconds after_ready = std::chrono::milliseconds(0)) {
  Killed k;
  int ready[2];
  if (::pipe(ready) != 0) return k;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    record(ready[1]);
    ::_exit(0);
  }
  ::close(ready[1]);
  if (child < 0) {
    ::close(ready[0]);
    return k;
  }
  if (::read(ready[0], &k.ready, 1) != 1) k.ready = 0;
  ::close(ready[0]);
  if (after_ready.count() > 0) QTest::qWait(int(after_ready.count()));
  ::kill(child, SIGKILL);
  ::waitpid(child, &k.status, 0);
  return k;
}

// RIFF chunks of the AVIX kind, found by reading the whole file.
int CountAvix(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  int count = 0;
  QByteArray carry;
  while (!f.atEnd()) {
    QByteArray block = carry + f.read(16 << 20);
    for (qsizetype at = block.indexOf("AVIX"); at >= 0; at = block.indexOf("AVIX", at + 1))
      if (at >= 8 && block.mid(at - 8, 4) == "RIFF") ++count;
    carry = block.right(11);
  }
  return count;
}

// What the first RIFF of a file says of itself: the main header's frame
// count, the entries of its idx1 and the frame chunks in its movi list.
struct FirstRiff {
  long long avih_frames = -1, idx1_entries = -1, movi_frames = 0, movi_sound = 0;
};
FirstRiff ReadFirstRiff(const std::string& path) {
  FirstRiff r;
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return r;
  auto le32 = [](const QByteArray& b, int at) {
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData()) + at);
  };
  auto chunk = [&](qint64 at) {  // fourcc and size, or empty at the end
    f.seek(at);
    const QByteArray h = f.read(12);
    return h.size() == 12 ? h : QByteArray();
  };
  const QByteArray riff = chunk(0);
  if (riff.isEmpty() || riff.left(4) != "RIFF") return r;
  const qint64 end = 8 + qint64(le32(riff, 4));
  for (qint64 at = 12; at + 8 <= end;) {
    const QByteArray h = chunk(at);
    if (h.isEmpty()) break;
    const quint32 size = le32(h, 4);
    if (h.left(4) == "LIST" && h.mid(8, 4) == "hdrl") {
      const QByteArray avih = chunk(at + 12);
      if (avih.left(4) == "avih") {
        f.seek(at + 12 + 8 + 16);
        r.avih_frames = le32(f.read(4), 0);
      }
    } else if (h.left(4) == "LIST" && h.mid(8, 4) == "movi") {
      for (qint64 in = at + 12; in + 8 <= at + 8 + size;) {
        const QByteArray c = chunk(in);
        if (c.isEmpty()) break;
        if (c.left(4) == "00dc") ++r.movi_frames;
        if (c.left(4) == "01wb") ++r.movi_sound;
        const quint32 n = le32(c, 4);
        in += 8 + n + (n & 1);
      }
    } else if (h.left(4) == "idx1") {
      r.idx1_entries = size / 16;
    }
    at += 8 + qint64(size) + (size & 1);
  }
  return r;
}

}  // namespace

Q_DECLARE_METATYPE(Shot)

class TestAvi : public QObject {
  Q_OBJECT
 private slots:
  void recordingsPlayInOrder_data();
  void recordingsPlayInOrder();
  void mjpegGoesInByteForByte();
  void rawFormatsRecordWithTheirSubsampling_data();
  void rawFormatsRecordWithTheirSubsampling();
  void gapsKeepRealTime_data();
  void gapsKeepRealTime();
  void fullRateCameraGivesTheSameFile();
  void unfitFramesAreRefused();
  void recordingTakesItsFirstFramesSize();
  void noFrameLeavesNoFile_data();
  void noFrameLeavesNoFile();
  void createFailsCleanly_data();
  void createFailsCleanly();
  void fullDiskLeavesPlayableFile_data();
  void fullDiskLeavesPlayableFile();
  void killedRecordingStaysPlayable_data();
  void killedRecordingStaysPlayable();
  void nonAsciiPathKeptAsGiven();
  void finishIsIdempotentAndImplicit();
  void pastOneGibibyte_data();
  void pastOneGibibyte();
  void soundGoesAlongside_data();
  void soundGoesAlongside();
  void soundRefusedWhereItDoesNotFit();
};

void TestAvi::recordingsPlayInOrder_data() {
  QTest::addColumn<PixelFormat>("pixel");
  QTest::addColumn<int>("num");
  QTest::addColumn<int>("den");
  QTest::addColumn<int>("frames");
  QTest::newRow("YUYV at 30 fps") << PixelFormat::YUYV << 30 << 1 << 45;
  QTest::newRow("MJPEG at 30 fps") << PixelFormat::MJPEG << 30 << 1 << 45;
  QTest::newRow("YUYV at 15 fps") << PixelFormat::YUYV << 15 << 1 << 20;
  QTest::newRow("MJPEG at 29.97 fps") << PixelFormat::MJPEG << 30000 << 1001 << 40;
  QTest::newRow("YUYV, one frame") << PixelFormat::YUYV << 30 << 1 << 1;
}

void TestAvi::recordingsPlayInOrder() {
  QFETCH(PixelFormat, pixel);
  QFETCH(int, num);
  QFETCH(int, den);
  QFETCH(int, frames);
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/rec.avi";
  {
    auto w = cap::AviWriter::Create(path, Format(pixel, num, den));
    QVERIFY2(w.ok(), w.ok() ? "" : w.error().message.c_str());
    // The camera's clock does not start at zero.
    for (int i = 0; i < frames; ++i) {
      auto r = (*w)->Write(FrameAt(pixel, 1000 + i, 1000 + i, num, den));
      QVERIFY2(r.ok(), qPrintable(Str(r.error().message)));
    }
    auto r = (*w)->Finish();
    QVERIFY2(r.ok(), qPrintable(Str(r.error().message)));
    QCOMPARE((*w)->FramesWritten(), std::uint64_t(frames));
    QCOMPARE((*w)->FramesDropped(), std::uint64_t(0));
  }
  ExpectPlayable(path, Range(1000, frames));
  const auto probe = testkit::ProbeAvi(path);
  QCOMPARE(probe.frames, (long long)frames);
  const double expected = double(frames) * den / num;
  QVERIFY2(std::abs(probe.duration - expected) < 0.5 * den / num,
           qPrintable(QString("duration %1 s, expected %2 s").arg(probe.duration).arg(expected)));
  auto tag = testkit::Tool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_tag_string,width,height",
                                       "-of", "csv=p=0", Str(path)});
  QCOMPARE(tag.out.trimmed(), QByteArray("MJPG,384,64"));
}

// The counter frame in another raw format: its luma, grey chroma.
cap::RawFrame Converted(PixelFormat pixel, std::uint64_t seq) {
  const cap::RawFrame yuyv = Frame(PixelFormat::YUYV, seq);
  const std::size_t n = std::size_t(kSize.width) * kSize.height;
  std::vector<std::uint8_t> luma(n);
  for (std::size_t i = 0; i < n; ++i) luma[i] = yuyv.data[2 * i];
  cap::RawFrame f = yuyv;
  f.pixel = pixel;
  f.data.clear();
  switch (pixel) {
    case PixelFormat::UYVY:
      for (std::size_t i = 0; i < n; ++i) f.data.insert(f.data.end(), {128, luma[i]});
      break;
    case PixelFormat::NV12:
    case PixelFormat::NV21:
    case PixelFormat::I420:
      f.data = luma;
      f.data.resize(n + n / 2, 128);
      break;
    case PixelFormat::GREY:
      f.data = luma;
      break;
    default:  // RGB24, BGR24: the same grey either way round
      for (std::uint8_t l : luma) f.data.insert(f.data.end(), {l, l, l});
      break;
  }
  return f;
}

void TestAvi::rawFormatsRecordWithTheirSubsampling_data() {
  QTest::addColumn<PixelFormat>("pixel");
  QTest::addColumn<QString>("pixFmt");  // what ffprobe says the JPEGs hold
  QTest::newRow("YUYV: 4:2:2") << PixelFormat::YUYV << "yuvj422p";
  QTest::newRow("UYVY: 4:2:2") << PixelFormat::UYVY << "yuvj422p";
  QTest::newRow("NV12: 4:2:0") << PixelFormat::NV12 << "yuvj420p";
  QTest::newRow("NV21: 4:2:0") << PixelFormat::NV21 << "yuvj420p";
  QTest::newRow("YU12: 4:2:0") << PixelFormat::I420 << "yuvj420p";
  QTest::newRow("GREY: grey") << PixelFormat::GREY << "gray";
  QTest::newRow("RGB3: 4:2:2") << PixelFormat::RGB24 << "yuvj422p";
  QTest::newRow("BGR3: 4:2:2") << PixelFormat::BGR24 << "yuvj422p";
}

void TestAvi::rawFormatsRecordWithTheirSubsampling() {
  QFETCH(PixelFormat, pixel);
  QFETCH(QString, pixFmt);
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/raw.avi";
  {
    auto w = cap::AviWriter::Create(path, Format(pixel));
    QVERIFY2(w.ok(), w.ok() ? "" : w.error().message.c_str());
    for (int i = 0; i < 10; ++i) {
      auto r = (*w)->Write(pixel == PixelFormat::YUYV ? Frame(pixel, 50 + i) : Converted(pixel, 50 + i));
      QVERIFY2(r.ok(), qPrintable(Str(r.error().message)));
    }
    QVERIFY((*w)->Finish().ok());
  }
  ExpectPlayable(path, Range(50, 10));
  auto probe = testkit::Tool("ffprobe", {"-v", "error", "-show_entries", "stream=pix_fmt", "-of", "csv=p=0", Str(path)});
  QCOMPARE(QString(probe.out.trimmed()), pixFmt);
}

void TestAvi::mjpegGoesInByteForByte() {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/pass.avi";
  std::vector<cap::RawFrame> frames;
  for (int i = 0; i < 12; ++i) frames.push_back(Frame(PixelFormat::MJPEG, i));
  // An odd-sized JPEG gets a pad byte in the file that must not leak into it.
  frames[3].data.insert(frames[3].data.end() - 2, std::uint8_t(0));
  if (frames[3].data.size() % 2 == 0) frames[3].data.insert(frames[3].data.end() - 2, std::uint8_t(0));
  {
    auto w = cap::AviWriter::Create(path, Format(PixelFormat::MJPEG));
    QVERIFY(w.ok());
    for (const auto& f : frames) QVERIFY((*w)->Write(f).ok());
    QVERIFY((*w)->Finish().ok());
  }
  const QString out = dir.path() + "/pkt%04d.jpg";
  auto r = testkit::Tool("ffmpeg", {"-nostdin", "-v", "error", "-i", Str(path), "-c", "copy", "-f", "image2", out});
  QVERIFY2(r.code == 0 && r.err.isEmpty(), r.err.constData());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto bytes = testkit::ReadAll(QString::asprintf("%s/pkt%04d.jpg", qPrintable(dir.path()), int(i + 1)).toStdString());
    QVERIFY2(bytes == frames[i].data, qPrintable(QString("packet %1 differs from the camera's frame").arg(i)));
  }
  QVERIFY2(!QFile::exists(QString::asprintf("%s/pkt%04d.jpg", qPrintable(dir.path()), int(frames.size() + 1))),
           "more packets than frames");
}

void TestAvi::gapsKeepRealTime_data() {
  QTest::addColumn<PixelFormat>("pixel");
  QTest::addColumn<QList<Shot>>("shots");
  QTest::addColumn<QList<int>>("places");  // where each frame that went in lies
  QTest::addColumn<int>("dropped");
  QTest::newRow("one hole") << PixelFormat::YUYV
                            << QList<Shot>{{10, 10}, {11, 11}, {12, 12}, {15, 15}, {16, 16}}
                            << QList<int>{0, 1, 2, 5, 6} << 2;
  QTest::newRow("a second missing") << PixelFormat::MJPEG << QList<Shot>{{0, 0}, {1, 1}, {32, 32}, {33, 33}}
                                    << QList<int>{0, 1, 32, 33} << 30;
  QTest::newRow("a camera at half its word: empty slots, nothing lost")
      << PixelFormat::MJPEG << QList<Shot>{{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 8}}
      << QList<int>{0, 2, 4, 6, 8} << 0;
  QTest::newRow("jitter under half a period changes nothing")
      << PixelFormat::YUYV << QList<Shot>{{0, 0}, {1, 1.3}, {2, 1.8}, {3, 3.4}, {4, 3.6}}
      << QList<int>{0, 1, 2, 3, 4} << 0;
  QTest::newRow("slot taken: the later frame is left out, once")
      << PixelFormat::YUYV << QList<Shot>{{0, 0}, {1, 1}, {2, 1.2}, {3, 3}} << QList<int>{0, 1, 3} << 1;
  QTest::newRow("a camera faster than its word never pushes later frames")
      << PixelFormat::MJPEG
      << QList<Shot>{{0, 0}, {1, 0.92}, {2, 1.84}, {3, 2.76}, {4, 3.68}, {5, 4.6}, {6, 5.52}, {7, 6.44},
                     {8, 7.36}, {9, 8.28}, {10, 9.2}, {11, 10.12}}
      << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << 1;
  QTest::newRow("repeated and older frames left out")
      << PixelFormat::YUYV << QList<Shot>{{5, 5}, {6, 6}, {6, 6}, {4, 4}, {7, 7}, {9, 9}}
      << QList<int>{0, 1, 2, 4} << 3;
  QTest::newRow("a restarted count loses nothing")
      << PixelFormat::MJPEG << QList<Shot>{{500, 0}, {501, 1}, {3, 2}, {4, 3}} << QList<int>{0, 1, 2, 3} << 0;
  QTest::newRow("clock set back by seconds: time goes on from the last frame")
      << PixelFormat::YUYV << QList<Shot>{{0, 0}, {1, 1}, {2, -100}, {3, -99}, {4, -97}}
      << QList<int>{0, 1, 2, 3, 5} << 0;
  QTest::newRow("clock leaps ahead by hours: time goes on from the last frame")
      << PixelFormat::MJPEG << QList<Shot>{{0, 0}, {1, 1}, {2, 400000}, {3, 400001}}
      << QList<int>{0, 1, 2, 3} << 0;
}

void TestAvi::gapsKeepRealTime() {
  QFETCH(PixelFormat, pixel);
  QFETCH(QList<Shot>, shots);
  QFETCH(QList<int>, places);
  QFETCH(int, dropped);
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/gaps.avi";
  {
    auto w = cap::AviWriter::Create(path, Format(pixel));
    QVERIFY(w.ok());
    for (const Shot& shot : shots) QVERIFY((*w)->Write(FrameAt(pixel, shot.seq, shot.at)).ok());
    QVERIFY((*w)->Finish().ok());
    QCOMPARE((*w)->FramesDropped(), std::uint64_t(dropped));
    QCOMPARE((*w)->FramesWritten(), std::uint64_t(places.size()));
  }
  const auto probe = testkit::ProbeAvi(path);
  const double expected = double(places.back() + 1) / 30;
  QVERIFY2(std::abs(probe.duration - expected) < 0.5 / 30,
           qPrintable(QString("duration %1 s, expected %2 s").arg(probe.duration).arg(expected)));
  QCOMPARE(probe.frames, (long long)places.size());
  std::vector<long long> want(places.begin(), places.end());
  QCOMPARE(testkit::FrameSlots(path), want);
  // Played at the stream's rate, the empty slots show the frame before them.
  auto cfr = testkit::Tool("ffmpeg", {"-nostdin", "-v", "error", "-i", Str(path), "-f", "rawvideo", "-pix_fmt",
                                      "gray", "-"});
  QCOMPARE(qsizetype(cfr.out.size()), qsizetype(kSize.width * kSize.height * (places.back() + 1)));
}

// A camera that keeps its word gives the file it always gave, each frame in
// the slot its sequence number names, however its times jitter (under half
// a period) and wherever its clock stands.
void TestAvi::fullRateCameraGivesTheSameFile() {
  QTemporaryDir dir;
  const double jitter[] = {0, 0.31, -0.27, 0.44, -0.41, 0.12, 0.38, -0.08};
  std::vector<std::vector<std::uint8_t>> files;
  for (int run = 0; run < 2; ++run) {
    const std::string path = dir.path().toStdString() + "/same" + std::to_string(run) + ".avi";
    {
      auto w = cap::AviWriter::Create(path, Format(PixelFormat::MJPEG));
      QVERIFY(w.ok());
      for (std::uint64_t seq = 40; seq < 100; ++seq) {
        cap::RawFrame f = FrameAt(PixelFormat::MJPEG, seq, double(seq) + (run ? jitter[seq % 8] : 0.0));
        if (run) f.timestamp_us += 123'456'789;
        QVERIFY((*w)->Write(f).ok());
      }
      QVERIFY((*w)->Finish().ok());
      QCOMPARE((*w)->FramesDropped(), std::uint64_t(0));
    }
    if (run == 0) {
      std::vector<long long> in_order;
      for (long long k = 0; k < 60; ++k) in_order.push_back(k);
      QCOMPARE(testkit::FrameSlots(path), in_order);
    }
    files.push_back(testkit::ReadAll(path));
  }
  QVERIFY(!files[0].empty());
  QVERIFY2(files[0] == files[1], "jittered times gave another file");
}

void TestAvi::unfitFramesAreRefused() {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/mixed.avi";
  auto w = cap::AviWriter::Create(path, Format(PixelFormat::MJPEG));
  QVERIFY(w.ok());
  QVERIFY((*w)->Write(Frame(PixelFormat::MJPEG, 0)).ok());

  struct Case {
    const char* what;
    cap::RawFrame frame;
  };
  cap::RawFrame truncated = Frame(PixelFormat::MJPEG, 1);
  truncated.data.resize(3);
  cap::RawFrame garbage = Frame(PixelFormat::MJPEG, 1);
  std::fill(garbage.data.begin(), garbage.data.end(), 0x5A);
  const Case cases[] = {
      {"YUYV into an MJPEG recording", Frame(PixelFormat::YUYV, 1)},
      {"three bytes", truncated},
      {"not a JPEG", garbage},
      {"empty", cap::RawFrame{PixelFormat::MJPEG, kSize, {}, 1, 0}},
  };
  for (const Case& c : cases) {
    auto r = (*w)->Write(c.frame);
    QVERIFY2(!r.ok(), c.what);
    QVERIFY2(r.error().message.find(path) != std::string::npos, r.error().message.c_str());
  }
  // A refused frame whose clock leapt must not move the grid the next one is
  // placed on.
  cap::RawFrame leaping_garbage = garbage;
  leaping_garbage.timestamp_us -= 5'000'000;
  QVERIFY(!(*w)->Write(leaping_garbage).ok());
  QVERIFY((*w)->Write(Frame(PixelFormat::MJPEG, 1)).ok());
  QVERIFY((*w)->Finish().ok());
  QCOMPARE((*w)->FramesWritten(), std::uint64_t(2));
  ExpectPlayable(path, {0, 1});

  // A YUYV recording refuses short buffers too.
  const std::string path2 = dir.path().toStdString() + "/short.avi";
  auto y = cap::AviWriter::Create(path2, Format(PixelFormat::YUYV));
  QVERIFY(y.ok());
  cap::RawFrame short_yuyv = Frame(PixelFormat::YUYV, 0);
  short_yuyv.data.resize(short_yuyv.data.size() - 1);
  QVERIFY(!(*y)->Write(short_yuyv).ok());
  QVERIFY((*y)->Write(Frame(PixelFormat::YUYV, 0)).ok());
  QVERIFY((*y)->Finish().ok());
  ExpectPlayable(path2, {0});
}

// A camera that agreed to one size and sends another: the recording is at
// the size of its first frame, whatever the stream said, and a later frame
// of another size is left out and counted, the recording going on.
void TestAvi::recordingTakesItsFirstFramesSize() {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/sent.avi";
  const cap::Size sent{448, 48};
  auto w = cap::AviWriter::Create(path, Format(PixelFormat::MJPEG));  // agreed: kSize
  QVERIFY(w.ok());
  cap::RawFrame first = Frame(PixelFormat::MJPEG, 0, sent);
  first.size = kSize;  // says what was agreed; its header says otherwise
  cap::RawFrame checked = Frame(PixelFormat::MJPEG, 1, sent);
  checked.checked = true;  // as a driver hands it on, at the size it read
  cap::RawFrame other = Frame(PixelFormat::MJPEG, 2);  // kSize, honestly labelled
  for (const cap::RawFrame& f : {first, checked, other, Frame(PixelFormat::MJPEG, 3, sent)}) {
    auto r = (*w)->Write(f);
    QVERIFY2(r.ok(), r.ok() ? "" : r.error().message.c_str());
  }
  QVERIFY((*w)->Finish().ok());
  QCOMPARE((*w)->FramesWritten(), std::uint64_t(3));
  QCOMPARE((*w)->FramesDropped(), std::uint64_t(1));

  const testkit::Run probe = testkit::Tool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                      "stream=width,height", "-of", "csv=p=0:s=x", Str(path)});
  QCOMPARE(QString::fromUtf8(probe.out).trimmed(), QString("448x48"));
  QCOMPARE(testkit::DecodeErrors(path), QString());
  const auto got = testkit::ReadCounters(path, sent);
  QVERIFY2((got == std::vector<std::uint32_t>{0, 1, 3}), qPrintable("counters: " + Show(got)));
}

// A recording that got no frame is no file: it says why, and nothing is left
// where it was to be, also with a sound stream opened for it.
void TestAvi::noFrameLeavesNoFile_data() {
  QTest::addColumn<bool>("sound");
  QTest::newRow("video alone") << false;
  QTest::newRow("with sound") << true;
}

void TestAvi::noFrameLeavesNoFile() {
  QFETCH(bool, sound);
  const cap::SoundFormat audio{48000, 2};
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/nothing.avi";
  auto w = cap::AviWriter::Create(path, Format(PixelFormat::MJPEG), sound ? &audio : nullptr);
  QVERIFY(w.ok());
  if (sound) {
    const std::int16_t pcm[4] = {1, 2, 3, 4};
    QVERIFY2(!(*w)->WriteSound(pcm, 2).ok(), "sound went in before any picture");
  }
  const auto r = (*w)->Finish();
  QVERIFY2(!r.ok(), "a recording without a frame finished as one");
  QCOMPARE(int(r.error().cause), int(cap::Cause::NoFrames));
  QVERIFY2(r.error().message.find(path) != std::string::npos, r.error().message.c_str());
  QVERIFY2(testkit::ListDir(dir.path().toStdString()).empty(), "a file was left behind");
  QCOMPARE(int((*w)->Finish().error().cause), int(cap::Cause::NoFrames));
}

void TestAvi::createFailsCleanly_data() {
  QTest::addColumn<QString>("where");
  QTest::addColumn<cap::StreamFormat>("format");
  const auto good = Format(PixelFormat::YUYV);
  QTest::newRow("read-only folder") << "readonly" << good;
  QTest::newRow("missing folder") << "missing" << good;
  QTest::newRow("zero size") << "" << Format(PixelFormat::YUYV, 30, 1, {0, 64});
  QTest::newRow("odd YUYV width") << "" << Format(PixelFormat::YUYV, 30, 1, {383, 64});
  QTest::newRow("zero rate") << "" << Format(PixelFormat::MJPEG, 0, 1);
  QTest::newRow("negative rate") << "" << Format(PixelFormat::MJPEG, 30, -1);
}

void TestAvi::createFailsCleanly() {
  QFETCH(QString, where);
  QFETCH(cap::StreamFormat, format);
  QTemporaryDir tmp;
  std::optional<testkit::ScratchMount> disk;
  std::string dir = tmp.path().toStdString();
  if (where == "readonly") {
    disk.emplace(1 << 20);
    if (!disk->ok() || !disk->MakeReadOnly()) QSKIP("needs root and tmpfs to make a read-only folder");
    dir = disk->dir();
  }
  const std::string path = dir + (where == "missing" ? "/no/such/dir/rec.avi" : "/rec.avi");
  auto w = cap::AviWriter::Create(path, format);
  QVERIFY2(!w.ok(), "Create succeeded");
  QVERIFY2(w.error().message.find(path) != std::string::npos, w.error().message.c_str());
  if (where == "readonly")
    QVERIFY2(w.error().message.find("Read-only") != std::string::npos, w.error().message.c_str());
  QVERIFY2(testkit::ListDir(dir).empty(), "something was left behind");
}

void TestAvi::fullDiskLeavesPlayableFile_data() {
  QTest::addColumn<bool>("sound");
  QTest::newRow("video only") << false;
  QTest::newRow("with sound") << true;
}

void TestAvi::fullDiskLeavesPlayableFile() {
  QFETCH(bool, sound);
  const cap::SoundFormat audio{48000, 2};
  testkit::ScratchMount disk(2 << 20);
  if (!disk.ok()) QSKIP("needs root and tmpfs to make a real small disk");
  // An earlier recording on the same disk must come through untouched.
  const std::string earlier = disk.dir() + "/earlier.avi";
  {
    auto w = cap::AviWriter::Create(earlier, Format(PixelFormat::YUYV));
    QVERIFY(w.ok());
    for (int i = 0; i < 10; ++i) QVERIFY((*w)->Write(Frame(PixelFormat::YUYV, i)).ok());
    QVERIFY((*w)->Finish().ok());
  }
  const auto earlier_bytes = testkit::ReadAll(earlier);

  const std::string path = disk.dir() + "/full.avi";
  auto w = cap::AviWriter::Create(path, Format(PixelFormat::MJPEG), sound ? &audio : nullptr);
  QVERIFY(w.ok());
  std::uint64_t seq = 0;
  cap::Result<void> r;
  for (; seq < 100000; ++seq) {
    r = (*w)->Write(Frame(PixelFormat::MJPEG, seq));
    if (!r.ok()) break;
    if (sound && !(r = WriteSoundFor(**w, seq, audio)).ok()) {
      ++seq;  // the frame went in, its sound did not
      break;
    }
  }
  QVERIFY2(!r.ok(), "a 2 MiB disk never filled up");
  QVERIFY2(seq > 50, qPrintable(QString("gave up after only %1 frames").arg(seq)));
  QVERIFY2(r.error().message.find(path) != std::string::npos, r.error().message.c_str());
  QVERIFY2(r.error().message.find("No space") != std::string::npos, r.error().message.c_str());
  auto fin = (*w)->Finish();
  QVERIFY2(fin.ok(), qPrintable(Str(fin.error().message)));
  QCOMPARE((*w)->FramesWritten(), seq);

  ExpectPlayable(path, Range(0, seq));
  QCOMPARE(testkit::ProbeAvi(path).frames, (long long)seq);
  if (sound) ExpectSoundAlongside(path, audio, true);
  QVERIFY2(testkit::ReadAll(earlier) == earlier_bytes, "the earlier recording changed");
  ExpectPlayable(earlier, Range(0, 10));
  // The room kept for the index is given back.
  struct stat st {};
  QCOMPARE(::stat(path.c_str(), &st), 0);
  QVERIFY2(st.st_blocks * 512 < st.st_size + 8192,
           qPrintable(QString("%1 bytes allocated for a %2-byte file").arg(st.st_blocks * 512).arg(st.st_size)));
}

void TestAvi::killedRecordingStaysPlayable_data() {
  QTest::addColumn<bool>("whileWriting");
  QTest::addColumn<bool>("sound");
  QTest::newRow("killed between frames") << false << false;
  QTest::newRow("killed while writing") << true << false;
  QTest::newRow("killed between frames, with sound") << false << true;
  QTest::newRow("killed while writing, with sound") << true << true;
}

void TestAvi::killedRecordingStaysPlayable() {
  QFETCH(bool, whileWriting);
  QFETCH(bool, sound);
  const cap::SoundFormat audio{48000, 2};
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/killed.avi";
  constexpr int kBefore = 100;
  const Killed k = RecordThenKill(
      [&](int ready) {
        auto w = cap::AviWriter::Create(path, Format(PixelFormat::YUYV), sound ? &audio : nullptr);
        if (!w.ok()) ::_exit(2);
        for (std::uint64_t seq = 0;; ++seq) {
          if (!(*w)->Write(Frame(PixelFormat::YUYV, seq)).ok()) ::_exit(3);
          if (sound && !WriteSoundFor(**w, seq, audio).ok()) ::_exit(4);
          if (seq + 1 == kBefore) {
            (void)!::write(ready, "r", 1);
            if (!whileWriting)
              for (;;) ::pause();
          }
        }
      },
      std::chrono::milliseconds(whileWriting ? 300 : 0));
  QVERIFY2(k.ready == 'r', qPrintable(QString("child never got going (status %1)").arg(k.status)));
  QVERIFY2(WIFSIGNALED(k.status) && WTERMSIG(k.status) == SIGKILL, "the child ended some other way");

  const auto counters = testkit::ReadCounters(path, kSize);
  // Flushed at least once a second of video: at 30 fps, 30 frames at most
  // may be missing at the end.
  QVERIFY2(counters.size() >= kBefore - 30, qPrintable(QString("only %1 frames survived").arg(counters.size())));
  ExpectPlayable(path, Range(0, counters.size()));
  // The header is brought up to date at each flush, so the length it
  // states is at most a second short of the frames that made it.
  const auto probe = testkit::ProbeAvi(path);
  QCOMPARE(probe.frames, (long long)counters.size());
  QVERIFY2(probe.duration > counters.size() / 30.0 - 1.0 - 0.5 / 30 && probe.duration < counters.size() / 30.0 + 0.5 / 30,
           qPrintable(QString("duration %1 s for %2 frames").arg(probe.duration).arg(counters.size())));
  if (sound) ExpectSoundAlongside(path, audio, false);
}

void TestAvi::nonAsciiPathKeptAsGiven() {
  QTemporaryDir dir;
  const std::string sub = dir.path().toStdString() + "/grabación de año";
  QVERIFY(::mkdir(sub.c_str(), 0755) == 0);
  const std::string path = sub + "/vídeo ñandú á.avi";
  {
    auto w = cap::AviWriter::Create(path, Format(PixelFormat::MJPEG));
    QVERIFY2(w.ok(), w.ok() ? "" : w.error().message.c_str());
    for (int i = 0; i < 3; ++i) QVERIFY((*w)->Write(Frame(PixelFormat::MJPEG, i)).ok());
    QVERIFY((*w)->Finish().ok());
  }
  const auto names = testkit::ListDir(sub);
  QCOMPARE(names.size(), std::size_t(1));
  QCOMPARE(names[0], std::string("v\xc3\xad" "deo \xc3\xb1" "and\xc3\xba \xc3\xa1.avi"));
  ExpectPlayable(path, {0, 1, 2});
}

void TestAvi::finishIsIdempotentAndImplicit() {
  QTemporaryDir dir;
  const std::string a = dir.path().toStdString() + "/a.avi";
  auto w = cap::AviWriter::Create(a, Format(PixelFormat::YUYV));
  QVERIFY(w.ok());
  QVERIFY((*w)->Write(Frame(PixelFormat::YUYV, 0)).ok());
  QVERIFY((*w)->Finish().ok());
  QVERIFY((*w)->Finish().ok());
  QVERIFY2(!(*w)->Write(Frame(PixelFormat::YUYV, 1)).ok(), "wrote after Finish");
  ExpectPlayable(a, {0});

  // Dropped without Finish: the destructor closes it properly.
  const std::string b = dir.path().toStdString() + "/b.avi";
  {
    auto v = cap::AviWriter::Create(b, Format(PixelFormat::YUYV));
    QVERIFY(v.ok());
    for (int i = 0; i < 5; ++i) QVERIFY((*v)->Write(Frame(PixelFormat::YUYV, i)).ok());
  }
  ExpectPlayable(b, Range(0, 5));
  QCOMPARE(testkit::ProbeAvi(b).frames, 5LL);
}

void TestAvi::pastOneGibibyte_data() {
  QTest::addColumn<bool>("killed");
  QTest::addColumn<bool>("sound");
  QTest::newRow("finished") << false << false;
  QTest::newRow("killed after the first GiB") << true << false;
  QTest::newRow("finished, with sound") << false << true;
  QTest::newRow("killed after the first GiB, with sound") << true << true;
}

// Past 1 GiB the muxer closes the first RIFF and goes on in AVIX chunks;
// the file must stay whole both when finished and when killed there.
void TestAvi::pastOneGibibyte() {
  QFETCH(bool, killed);
  QFETCH(bool, sound);
  const cap::SoundFormat audio{48000, 1};
  struct stat shm {};
  if (::stat("/dev/shm", &shm) != 0) QSKIP("needs /dev/shm for a 1.1 GB file");
  QTemporaryDir dir("/dev/shm/tst_writers_avi-XXXXXX");
  QVERIFY(dir.isValid());
  const std::string path = dir.path().toStdString() + "/big.avi";
  constexpr int kFramesNeeded = 1100;  // ~1 MiB each
  // Small pictures made heavy with application segments a decoder skips.
  auto heavy = [](std::uint64_t seq) {
    cap::RawFrame f = Frame(PixelFormat::MJPEG, seq);
    std::vector<std::uint8_t> pad;
    for (int k = 0; k < 16; ++k) {
      pad.insert(pad.end(), {0xFF, 0xE9, 0xFF, 0xFF});
      pad.insert(pad.end(), 65533, std::uint8_t(k));
    }
    f.data.insert(f.data.begin() + 2, pad.begin(), pad.end());
    return f;
  };
  // Every frame, then Finish(); where the test kills it, it says how it went
  // down `ready` instead and waits for its end.
  auto record = [&](int ready) {
    std::string failure;
    auto w = cap::AviWriter::Create(path, Format(PixelFormat::MJPEG), sound ? &audio : nullptr);
    if (!w.ok()) failure = w.error().message;
    for (int i = 0; i < kFramesNeeded && failure.empty(); ++i) {
      if (auto r = (*w)->Write(heavy(i)); !r.ok()) failure = r.error().message;
      if (sound && failure.empty())
        if (auto r = WriteSoundFor(**w, i, audio); !r.ok()) failure = r.error().message;
    }
    if (ready >= 0) {
      (void)!::write(ready, failure.empty() ? "r" : "f", 1);
      for (;;) ::pause();
    }
    if (auto r = (*w)->Finish(); !r.ok() && failure.empty()) failure = r.error().message;
    return failure;
  };
  if (killed) {
    QVERIFY2(RecordThenKill([&](int ready) { record(ready); }).ready == 'r', "the child could not record");
  } else {
    const std::string failure = record(-1);
    QVERIFY2(failure.empty(), failure.c_str());
  }

  struct stat st {};
  QCOMPARE(::stat(path.c_str(), &st), 0);
  QVERIFY2(st.st_size > (1LL << 30), "not past 1 GiB");
  QVERIFY2(CountAvix(path) >= 1, "no AVIX chunk: the file is not OpenDML");
  // Readers that know no OpenDML see the first RIFF alone: its header must
  // count what it holds.
  const FirstRiff first = ReadFirstRiff(path);
  QVERIFY2(first.movi_frames > 900, qPrintable(QString("first RIFF holds %1 frames").arg(first.movi_frames)));
  QCOMPARE(first.idx1_entries, first.movi_frames + first.movi_sound);
  QCOMPARE(first.movi_sound > 0, sound);
  QCOMPARE(first.avih_frames, first.movi_frames);
  const auto counters = testkit::ReadCounters(path, kSize);
  if (killed)
    QVERIFY2(counters.size() >= kFramesNeeded - 30, qPrintable(QString("only %1 frames").arg(counters.size())));
  else
    QCOMPARE(counters.size(), std::size_t(kFramesNeeded));
  ExpectPlayable(path, Range(0, counters.size()));
  QCOMPARE(testkit::ProbeAvi(path).frames, (long long)counters.size());
  if (sound) {
    ExpectSoundAlongside(path, audio, !killed);
    if (!killed) QCOMPARE(judge::ProbeSound(Str(path)).samples, (long long)kFramesNeeded * 1600);
  }
}

void TestAvi::soundGoesAlongside_data() {
  QTest::addColumn<PixelFormat>("pixel");
  QTest::addColumn<int>("rate");
  QTest::addColumn<int>("channels");
  QTest::newRow("YUYV, mono 48 kHz") << PixelFormat::YUYV << 48000 << 1;
  QTest::newRow("MJPEG, stereo 44.1 kHz") << PixelFormat::MJPEG << 44100 << 2;
}

// Every sample comes back from the file exactly as written, in order, while
// the picture stays what it is without sound.
void TestAvi::soundGoesAlongside() {
  QFETCH(PixelFormat, pixel);
  QFETCH(int, rate);
  QFETCH(int, channels);
  const cap::SoundFormat audio{rate, channels};
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/sound.avi";
  constexpr int kFrames = 45;
  std::vector<std::int16_t> expected;
  {
    auto w = cap::AviWriter::Create(path, Format(pixel), &audio);
    QVERIFY2(w.ok(), w.ok() ? "" : w.error().message.c_str());
    for (int i = 0; i < kFrames; ++i) {
      QVERIFY((*w)->Write(Frame(pixel, 200 + i)).ok());
      const auto pcm = SoundFor(i, audio);
      expected.insert(expected.end(), pcm.begin(), pcm.end());
      QVERIFY((*w)->WriteSound(pcm.data(), pcm.size() / std::size_t(channels)).ok());
    }
    QVERIFY((*w)->Finish().ok());
    QCOMPARE((*w)->SoundFramesWritten(), std::uint64_t(expected.size() / std::size_t(channels)));
  }
  ExpectPlayable(path, Range(200, kFrames));
  ExpectSoundAlongside(path, audio, true);
  auto raw = testkit::Tool("ffmpeg", {"-nostdin", "-v", "error", "-i", Str(path), "-map", "0:a", "-f", "s16le", "-"});
  QVERIFY2(raw.code == 0 && raw.err.isEmpty(), raw.err.constData());
  QCOMPARE(qsizetype(raw.out.size()), qsizetype(expected.size() * 2));
  QVERIFY2(std::memcmp(raw.out.constData(), expected.data(), expected.size() * 2) == 0,
           "the sound read back differs from what was written");
}

void TestAvi::soundRefusedWhereItDoesNotFit() {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/nosound.avi";
  const std::int16_t pcm[2] = {1, 2};
  {
    auto w = cap::AviWriter::Create(path, Format(PixelFormat::YUYV));
    QVERIFY(w.ok());
    QVERIFY((*w)->Write(Frame(PixelFormat::YUYV, 0)).ok());
    auto r = (*w)->WriteSound(pcm, 1);
    QVERIFY2(!r.ok() && r.error().message.find(path) != std::string::npos, "sound went into a file without a sound stream");
    QVERIFY((*w)->Write(Frame(PixelFormat::YUYV, 1)).ok());
    QVERIFY((*w)->Finish().ok());
  }
  ExpectPlayable(path, {0, 1});
  QCOMPARE(judge::StreamTypes(Str(path)), QStringList({"video"}));
  for (const cap::SoundFormat bad : {cap::SoundFormat{4000, 1}, cap::SoundFormat{48000, 0}, cap::SoundFormat{48000, 6}}) {
    const std::string other = dir.path().toStdString() + "/bad.avi";
    auto w = cap::AviWriter::Create(other, Format(PixelFormat::YUYV), &bad);
    QVERIFY2(!w.ok(), qPrintable(QString("accepted %1 Hz, %2 channels").arg(bad.rate).arg(bad.channels)));
    QVERIFY(!QFile::exists(Str(other)));
  }
}

QTEST_GUILESS_MAIN(TestAvi)
#include "tst_avi.moc"
