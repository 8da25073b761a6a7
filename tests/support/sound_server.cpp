/*
 * Runs a sound server as a child process and questions it through command-line clients. The
 * constructor takes one of two start paths, and each has to fill the address, runtime folder and
 * process ids, because Run and Signal work from those fields alone. On the PulseAudio path the
 * feeder is a second child of this object; on the PipeWire path the session script is handed the
 * source program's path instead. The destructor ends whichever children are still running.
 */
#include "sound_server.h"

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QThread>

namespace judge {
namespace {

// Both lookups below walk this table, so a Server value without a row has a null name and cannot
// be found by name.
constexpr struct {
  Server server;
  const char* name;
} kServers[] = {
    {Server::PulseAudio, "pulseaudio"},
    {Server::PipeWireNode, "pipewire-pulse"},
    {Server::PipeWireNoLatency, "pipewire-pulse-no-latency"},
    {Server::PipeWirePipe, "pipewire-pulse-pipe"},
};

}  // namespace

QString ServerName(Server server) {
  for (const auto& s : kServers)
    if (s.server == server) return s.name;
  return {};
}

// An unknown name leaves *server untouched, so a default set by the caller survives.
bool ServerByName(const QString& name, Server* server) {
  for (const auto& s : kServers)
    if (name == s.name) {
      *server = s.server;
      return true;
    }
  return false;
}

SoundServer::SoundServer(int rate, Server server, int period_ms) : kind_(server), rate_(rate) {
  server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  ok_ = server == Server::PulseAudio ? StartPulseAudio(period_ms) : StartPipeWire(period_ms);
}

bool SoundServer::StartPulseAudio(int period_ms) {
  runtime_dir_ = dir_.filePath("rt");
  QDir().mkpath(runtime_dir_);
  // Must stay the same path as the socket= argument below; Pactl reaches the server through it as
  // soon as polling begins.
  address_ = "unix:" + runtime_dir_ + "/native";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", runtime_dir_);
  env.insert("HOME", dir_.path());
  env.remove("PULSE_SERVER");
  server_.setProcessEnvironment(env);
  server_.start("pulseaudio",
                {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr",
                 "--log-level=error",
                 // As on a desktop (where rtkit grants it): a busy machine must
                 // not starve the server into reading its pipe late.
                 "--high-priority=yes", "--realtime=yes",
                 "--load=module-native-protocol-unix auth-anonymous=1 socket=" + runtime_dir_ + "/native",
                 QString("--load=module-pipe-source source_name=clicks file=%1 format=s16le rate=%2 channels=1")
                     .arg(dir_.filePath("fifo"))
                     .arg(rate_)});
  if (!server_.waitForStarted(5000)) {
    error_ = "pulseaudio did not start: " + server_.errorString();
    return false;
  }
  pulse_pid_ = pid_t(server_.processId());
  const QDeadlineTimer deadline(10000);
  // Run gives empty output for a failed or timed-out pactl, so the loop goes on until the server
  // really answers, exits or runs out of time.
  while (!Pactl({"info"}).contains("Server Name")) {
    if (server_.state() != QProcess::Running || deadline.hasExpired()) {
      error_ = server_.state() != QProcess::Running ? "pulseaudio exited" : "pactl info never answered";
      return false;
    }
    QThread::msleep(50);
  }
  // Only now is the pipe being read: click_feeder opens it write-only and non-blocking, which
  // fails while there is no reader.
  feeder_.setProcessChannelMode(QProcess::ForwardedChannels);
  feeder_.start(CLICK_FEEDER, {dir_.filePath("fifo"), QString::number(rate_), QString::number(period_ms)});
  if (!feeder_.waitForStarted(5000)) {
    error_ = "click_feeder did not start";
    return false;
  }
  return true;
}

bool SoundServer::StartPipeWire(int period_ms) {
  const bool node = kind_ != Server::PipeWirePipe;
  // The pipe's feeder writes every period; the node announces its headroom or no latency.
  const QString last = !node                          ? QString::number(period_ms)
                       : kind_ == Server::PipeWireNode ? QString::number(kHeadroomFrames)
                                                       : QString("none");
  server_.start("bash", {SOUND_SESSION, node ? "node" : "pipe", node ? CLICK_SOURCE : CLICK_FEEDER,
                         QString::number(rate_), last});
  const QDeadlineTimer deadline(20000);
  QByteArray line;
  // The session counts as up once its output ends in a newline. Waiting in 100 ms steps lets an
  // early exit or the deadline be noticed.
  while (!line.endsWith('\n')) {
    if (server_.state() == QProcess::NotRunning || deadline.hasExpired()) {
      line += server_.readAllStandardOutput();
      error_ = "the PipeWire session did not start: " + QString::fromUtf8(line).trimmed();
      return false;
    }
    server_.waitForReadyRead(100);
    line += server_.readAllStandardOutput();
  }
  // Takes the text after "key=" up to the next whitespace: "PULSE_PID=812" gives "812". A missing
  // key gives an empty string, which toInt turns into 0, and the check below refuses both.
  const auto field = [&](const char* key) {
    return QRegularExpression(QString("%1=(\\S+)").arg(key)).match(QString::fromUtf8(line)).captured(1);
  };
  address_ = field("PULSE_SERVER");
  runtime_dir_ = field("XDG_RUNTIME_DIR");
  pulse_pid_ = pid_t(field("PULSE_PID").toInt());
  graph_pid_ = pid_t(field("GRAPH_PID").toInt());
  if (address_.isEmpty() || pulse_pid_ <= 0 || graph_pid_ <= 0) {
    error_ = "the PipeWire session said: " + QString::fromUtf8(line).trimmed();
    return false;
  }
  return true;
}

SoundServer::~SoundServer() {
  if (feeder_.state() != QProcess::NotRunning) {
    feeder_.kill();
    feeder_.waitForFinished(3000);
  }
  if (server_.state() != QProcess::NotRunning) {
    // A frozen server must be woken to hear the request to end; the
    // session script ends what it started.
    Signal(SIGCONT);
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
      server_.kill();
      server_.waitForFinished(3000);
    }
  }
}

// Ids still 0 are skipped, as graph_pid_ is with PulseAudio: kill(0, sig) would signal the
// caller's own process group.
void SoundServer::Signal(int sig) const {
  for (pid_t pid : {pulse_pid_, graph_pid_})
    if (pid > 0) ::kill(pid, sig);
}

// Empty output means failure. The newline added on success keeps a command that prints nothing
// distinguishable from one that failed, which ForceQuantum relies on.
QByteArray SoundServer::Run(const QString& program, const QStringList& args) const {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PULSE_SERVER", address_);
  env.insert("XDG_RUNTIME_DIR", runtime_dir_);
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForFinished(3000)) {
    p.kill();
    p.waitForFinished(1000);
    return {};
  }
  return p.exitCode() == 0 ? p.readAllStandardOutput() + "\n" : QByteArray();
}

QByteArray SoundServer::Pactl(const QStringList& args) const { return Run("pactl", args); }

bool SoundServer::ForceQuantum(int frames) const {
  if (kind_ == Server::PulseAudio) return false;
  return !Run("pw-metadata", {"-n", "settings", "0", "clock.force-quantum", QString::number(frames)}).isEmpty();
}

// The closing quote is part of the text searched for, so "clicks" does not match a node called
// "clicks2". A failed pw-cli also reads as false.
bool SoundServer::GraphHasNode(const QString& name) const {
  if (kind_ == Server::PulseAudio) return false;
  return Run("pw-cli", {"ls", "Node"}).contains(QString("node.name = \"%1\"").arg(name).toUtf8());
}

}  // namespace judge
