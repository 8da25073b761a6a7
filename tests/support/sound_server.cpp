#include "sound_server.h"

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

namespace judge {

SoundServer::SoundServer(int rate) : rate_(rate) {
  const QString runtime = dir_.filePath("rt");
  QDir().mkpath(runtime);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", runtime);
  env.insert("HOME", dir_.path());
  env.remove("PULSE_SERVER");
  server_.setProcessEnvironment(env);
  server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server_.start("pulseaudio",
                {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr",
                 "--log-level=error",
                 // As on a desktop (where rtkit grants it): a busy machine must
                 // not starve the server into reading its pipe late.
                 "--high-priority=yes", "--realtime=yes",
                 "--load=module-native-protocol-unix auth-anonymous=1 socket=" + runtime + "/native",
                 QString("--load=module-pipe-source source_name=clicks file=%1 format=s16le rate=%2 channels=1")
                     .arg(dir_.filePath("fifo"))
                     .arg(rate)});
  if (!server_.waitForStarted(5000)) {
    error_ = "pulseaudio did not start: " + server_.errorString();
    return;
  }
  const QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired()) {
    if (server_.state() != QProcess::Running) {
      error_ = "pulseaudio exited";
      return;
    }
    if (Pactl({"info"}).contains("Server Name")) {
      ok_ = true;
      return;
    }
    QThread::msleep(50);
  }
  error_ = "pactl info never answered";
}

SoundServer::~SoundServer() {
  if (feeder_.state() != QProcess::NotRunning) {
    feeder_.kill();
    feeder_.waitForFinished(3000);
  }
  if (server_.state() != QProcess::NotRunning) {
    // A frozen server must be woken to hear the request to end.
    Signal(SIGCONT);
    Signal(SIGTERM);
    if (!server_.waitForFinished(3000)) {
      server_.kill();
      server_.waitForFinished(3000);
    }
  }
}

QString SoundServer::address() const { return "unix:" + dir_.filePath("rt") + "/native"; }

pid_t SoundServer::pid() const { return pid_t(server_.processId()); }

void SoundServer::Signal(int sig) const {
  if (pid() > 0) ::kill(pid(), sig);
}

bool SoundServer::StartClicks(int period_ms) {
  feeder_.setProcessChannelMode(QProcess::ForwardedChannels);
  feeder_.start(CLICK_FEEDER, {dir_.filePath("fifo"), QString::number(rate_), QString::number(period_ms)});
  return feeder_.waitForStarted(5000);
}

QByteArray SoundServer::Pactl(const QStringList& args) const {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PULSE_SERVER", address());
  p.setProcessEnvironment(env);
  p.start("pactl", args);
  if (!p.waitForFinished(3000)) {
    p.kill();
    p.waitForFinished(1000);
    return {};
  }
  return p.readAllStandardOutput();
}

}  // namespace judge
