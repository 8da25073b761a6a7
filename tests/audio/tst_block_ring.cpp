// The ring that carries sound from a server's real-time thread to the
// recording thread: what goes in comes out whole, in order and with its
// time, across the ring's end, from another thread, and a reader that falls
// behind costs the newest blocks, never the ones it has not taken yet.
#include <QtTest>

#include <cstring>
#include <thread>
#include <vector>

#include "capture/audio/block_ring.h"

using cap::BlockRing;
using cap::SoundBlock;

namespace {

// Block n: frames of `channels` samples, sample k holding n * 1000 + k, laid
// at an odd address as a chunk's offset may put it.
std::vector<std::uint8_t> Bytes(int n, int frames, int channels) {
  std::vector<std::uint8_t> bytes(1 + std::size_t(frames * channels) * 2);
  for (int k = 0; k < frames * channels; ++k) {
    const auto v = std::int16_t(n * 1000 + k);
    std::memcpy(bytes.data() + 1 + 2 * k, &v, 2);
  }
  return bytes;
}

bool Holds(const SoundBlock& b, int n, int frames, int channels) {
  if (b.capture_us != 10'000 * n || b.samples.size() != std::size_t(frames * channels)) return false;
  for (int k = 0; k < frames * channels; ++k)
    if (b.samples[std::size_t(k)] != std::int16_t(n * 1000 + k)) return false;
  return true;
}

}  // namespace

class TestBlockRing : public QObject {
  Q_OBJECT

 private slots:
  // Blocks of uneven lengths, taken a few at a time, so that headers and
  // samples alike are cut by the ring's end over and over.
  void blocksComeOutWholeAndInOrder_data() {
    QTest::addColumn<int>("channels");
    QTest::newRow("mono") << 1;
    QTest::newRow("stereo") << 2;
  }
  void blocksComeOutWholeAndInOrder() {
    QFETCH(int, channels);
    BlockRing ring(channels, 1000);
    int next_in = 0, next_out = 0;
    std::vector<SoundBlock> out;
    for (int round = 0; round < 200; ++round) {
      for (int i = 0; i < round % 4 + 1; ++i, ++next_in) {
        const int frames = 37 + next_in % 90;
        QVERIFY(ring.Push(10'000 * next_in, Bytes(next_in, frames, channels).data() + 1, frames));
      }
      out.clear();
      ring.TakeAll(out);
      for (const SoundBlock& b : out) {
        QVERIFY2(Holds(b, next_out, 37 + next_out % 90, channels), qPrintable(QString("block %1").arg(next_out)));
        ++next_out;
      }
      QCOMPARE(next_out, next_in);
    }
  }

  void aFullRingKeepsWhatItHas() {
    BlockRing ring(1, 1000);
    int pushed = 0;
    while (ring.Push(10'000 * pushed, Bytes(pushed, 300, 1).data() + 1, 300)) ++pushed;
    // Room for what was asked, and not for ever.
    QVERIFY2(pushed >= 1000 / 300 && pushed < 100, qPrintable(QString::number(pushed)));
    QVERIFY(!ring.Push(0, Bytes(99, 300, 1).data() + 1, 300));
    std::vector<SoundBlock> out;
    ring.TakeAll(out);
    QCOMPARE(int(out.size()), pushed);
    for (int n = 0; n < pushed; ++n) QVERIFY(Holds(out[std::size_t(n)], n, 300, 1));
    // Taken, the room is there again.
    QVERIFY(ring.Push(10'000 * 7, Bytes(7, 300, 1).data() + 1, 300));
    out.clear();
    ring.TakeAll(out);
    QCOMPARE(out.size(), std::size_t(1));
    QVERIFY(Holds(out[0], 7, 300, 1));
  }

  // A writer on its own thread, the reader taking as it goes: every block
  // the writer says went in comes out, whole and in order.
  void aWriterOnAnotherThread() {
    constexpr int kBlocks = 20'000;
    BlockRing ring(2, 4096);
    std::vector<bool> went_in(kBlocks);
    std::vector<std::vector<std::uint8_t>> bytes;
    for (int n = 0; n < 64; ++n) bytes.push_back(Bytes(n, 64 + n, 2));
    std::atomic<bool> done{false};
    std::thread writer([&] {
      for (int n = 0; n < kBlocks; ++n) {
        went_in[std::size_t(n)] = ring.Push(10'000 * (n % 64), bytes[std::size_t(n % 64)].data() + 1, 64 + n % 64);
        if (n % 256 == 0) std::this_thread::yield();
      }
      done = true;
    });
    std::vector<SoundBlock> out;
    for (;;) {
      const bool last = done.load();
      ring.TakeAll(out);
      if (last) break;
    }
    writer.join();
    int expected = 0;
    std::size_t i = 0;
    for (int n = 0; n < kBlocks; ++n) {
      if (!went_in[std::size_t(n)]) continue;
      ++expected;
      QVERIFY2(i < out.size() && Holds(out[i], n % 64, 64 + n % 64, 2), qPrintable(QString("block %1").arg(n)));
      ++i;
    }
    QCOMPARE(int(out.size()), expected);
    QVERIFY(expected > 0);
  }
};

QTEST_MAIN(TestBlockRing)
#include "tst_block_ring.moc"
