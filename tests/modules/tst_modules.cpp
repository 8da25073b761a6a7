// The module loader: every module from the one module folder, and a module
// or an entry point that is not there reported, never followed. (Which
// folder that is: tests/capture/module_dir.sh.)
#include <QtTest>

#include <map>

#include "capture/modules/entry_points.h"
#include "capture/modules/modules.h"

namespace {

// Opened once each, as the program opens its modules' files at start.
const cap::ModuleFile& FileOf(const QString& name) {
  static std::map<QString, cap::ModuleFile> files;
  auto it = files.find(name);
  if (it == files.end()) it = files.emplace(name, cap::OpenModuleFile(name.toUtf8().constData())).first;
  return it->second;
}

}  // namespace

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
                                    << "brovelta-nothing.so: No such file or directory";
  }
  void findsEntryPointsOrSaysWhy() {
    QFETCH(QString, module);
    QFETCH(QString, entry);
    QFETCH(bool, found);
    QFETCH(QString, problem);
    const QByteArray name = entry.toUtf8();
    const cap::Module& m = cap::LoadModule(FileOf(module));
    QCOMPARE(m.Symbol(name.constData()) != nullptr, found);
    // Loaded once: asking again gives the same module.
    QCOMPARE(&cap::LoadModule(FileOf(module)), &m);
    if (!found) {
      const QString why = QString::fromStdString(m.Problem(name.constData()));
      QVERIFY2(why.contains(problem), qPrintable(why));
    }
  }
};

QTEST_GUILESS_MAIN(TestModules)
#include "tst_modules.moc"
