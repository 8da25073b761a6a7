// A source's frame times brought onto the monotonic clock, checked against
// when the frames arrived.
#include <QtTest>

#include "capture/core/capture_clock.h"

namespace {

// Source time and arrival, in ms.
struct Tick {
  double source;
  double arrival;
};

}  // namespace

Q_DECLARE_METATYPE(Tick)

class ClockTest : public QObject {
  Q_OBJECT
 private slots:
  void mapsOntoArrival_data();
  void mapsOntoArrival();
};

void ClockTest::mapsOntoArrival_data() {
  QTest::addColumn<QList<Tick>>("ticks");
  QTest::addColumn<QList<double>>("mapped");  // ms on the monotonic clock
  QTest::addColumn<int>("moves");
  QTest::newRow("already our clock: kept as it is")
      << QList<Tick>{{1000, 1010}, {1033, 1045}, {1066, 1070}, {1100, 1130}} << QList<double>{1000, 1033, 1066, 1100}
      << 0;
  QTest::newRow("boot-time clock hours ahead: onto the arrivals, its spacing kept")
      << QList<Tick>{{9e6, 1010}, {9e6 + 33, 1045}, {9e6 + 66, 1076}} << QList<double>{1010, 1043, 1076} << 0;
  QTest::newRow("running time from zero") << QList<Tick>{{0, 5000}, {33, 5040}, {66, 5070}}
                                          << QList<double>{5000, 5033, 5066} << 0;
  QTest::newRow("clock set back by seconds: moved after the second frame says so")
      << QList<Tick>{{1000, 1010}, {1033, 1043}, {-4000, 1076}, {-3967, 1110}, {-3934, 1143}}
      << QList<double>{1000, 1033, 1000, 1100, 1133} << 1;
  QTest::newRow("one frame held up on its way: bounded, nothing moved")
      << QList<Tick>{{1000, 1010}, {1033, 1130}, {1066, 1135}, {1100, 1140}}
      << QList<double>{1000, 1054, 1066, 1100} << 0;
  QTest::newRow("clock ahead of the arrivals: never after them")
      << QList<Tick>{{1000, 1010}, {1100, 1043}, {1133, 1076}} << QList<double>{1000, 1043, 1076} << 1;
}

void ClockTest::mapsOntoArrival() {
  QFETCH(QList<Tick>, ticks);
  QFETCH(QList<double>, mapped);
  QFETCH(int, moves);
  cap::ClockMapper clock(66'000);
  QList<double> got;
  for (const Tick& t : ticks)
    got << double(clock.Map(std::int64_t(t.source * 1000), std::int64_t(t.arrival * 1000))) / 1000;
  QCOMPARE(got, mapped);
  QCOMPARE(int(clock.Moves()), moves);
}

QTEST_GUILESS_MAIN(ClockTest)
#include "tst_capture_clock.moc"
