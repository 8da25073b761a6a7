// The module loader: every module from the one module folder, and a module
// or an entry point that is not there reported, never followed.
#include <QtTest>

#include "entry_points.h"
#include "module_loader.h"

class TestModules : public QObject {
  Q_OBJECT

 private slots:
  void findsEntryPointsOrSaysWhy_data() {
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("problem");  // part of the reason, when not found
    QTest::newRow("recording: video file") << cap::kRecordingModule << BROVELTA_OPEN_VIDEO_FILE << true << "";
    QTest::newRow("recording: sound input") << cap::kRecordingModule << BROVELTA_OPEN_SOUND_INPUT << true << "";
    QTest::newRow("PipeWire: list") << cap::kPipeWireModule << BROVELTA_LIST_PIPEWIRE_NODES << true << "";
    QTest::newRow("PipeWire: connect") << cap::kPipeWireModule << BROVELTA_CONNECT_PIPEWIRE << true << "";
    // The entry points are all a module shows: its libraries stay inside.
    const char* pulse = "_ZN3cap14OpenPulseInputERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE";
    QTest::newRow("recording: its sound client's own function") << cap::kRecordingModule << pulse << false
                                                                << QString(": no ") + pulse;
    QTest::newRow("recording: PipeWire's entry") << cap::kRecordingModule << BROVELTA_CONNECT_PIPEWIRE << false
                                                 << QString(cap::kRecordingModule) + ": no " BROVELTA_CONNECT_PIPEWIRE;
    QTest::newRow("no such module") << "brovelta-nothing.so" << BROVELTA_OPEN_VIDEO_FILE << false
                                    << "brovelta-nothing.so: cannot open shared object file";
  }
  void findsEntryPointsOrSaysWhy() {
    QFETCH(QString, module);
    QFETCH(QString, entry);
    QFETCH(bool, found);
    QFETCH(QString, problem);
    const QByteArray file = module.toUtf8(), name = entry.toUtf8();
    const cap::Module& m = cap::LoadModule(file.constData());
    QCOMPARE(m.Symbol(name.constData()) != nullptr, found);
    // Loaded once: asking again gives the same module.
    QCOMPARE(&cap::LoadModule(file.constData()), &m);
    if (!found) {
      const QString why = QString::fromStdString(m.Problem(name.constData()));
      QVERIFY2(why.contains(problem), qPrintable(why));
    }
  }

  // A program run from its build tree loads the modules built with it, not
  // an installed copy.
  void buildTreeUsesItsOwnModules() {
    QCOMPARE(QString::fromStdString(cap::ModuleDir()), QStringLiteral(BUILD_MODULE_DIR));
  }
};

QTEST_GUILESS_MAIN(TestModules)
#include "tst_modules.moc"
