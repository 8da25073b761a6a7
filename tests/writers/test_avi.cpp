#include <QtTest>
class TestAvi : public QObject {
  Q_OBJECT
};
QTEST_GUILESS_MAIN(TestAvi)
#include "test_avi.moc"
