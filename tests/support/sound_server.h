// A real sound server for tests, in user space, whose default source
// "clicks" hears a click on every whole second of CLOCK_MONOTONIC:
// PulseAudio as a child process with a private runtime folder, its source a
// pipe fed by click_feeder; or a private PipeWire session with its pulse
// server (tests/pipewire/sound_session.sh), its source either the click
// node timed by the graph's clock or pipewire-pulse's own pipe source fed
// by click_feeder. The click node announces a capture latency as a sound
// card's source does, its samples that far before each cycle, or none, its
// samples from each cycle's start. Stopped when the object goes.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

namespace judge {

enum class Server {
  PulseAudio,     // its pipe source
  PipeWireNode,       // pipewire-pulse, the click node with a card's latency
  PipeWireNoLatency,  // pipewire-pulse, the click node announcing none
  PipeWirePipe,       // pipewire-pulse, module-pipe-source
};
// "pulseaudio", "pipewire-pulse", "pipewire-pulse-no-latency",
// "pipewire-pulse-pipe": for row names and benchmark settings.
QString ServerName(Server server);
bool ServerByName(const QString& name, Server* server);

class SoundServer {
 public:
  // Starts the server and its clicks, a feeder writing every `period_ms`
  // (paths from the CLICK_FEEDER, CLICK_SOURCE and SOUND_SESSION macros),
  // and waits until the server answers. ok() says whether it came up;
  // error() why not.
  explicit SoundServer(int rate, Server server = Server::PulseAudio, int period_ms = 1);
  ~SoundServer();
  bool ok() const { return ok_; }
  const QString& error() const { return error_; }

  // What PULSE_SERVER must say to reach it.
  QString address() const { return address_; }
  // Its XDG_RUNTIME_DIR, where a PipeWire session's graph is reached too.
  QString runtimeDir() const { return runtime_dir_; }
  // Sent to the server libpulse talks to and, on PipeWire, to the graph
  // too: held up or killed, as a busy or broken machine does.
  void Signal(int sig) const;
  // pactl against this server; its stdout.
  QByteArray Pactl(const QStringList& args) const;
  // PipeWire only: forces the graph's quantum to `frames` (0: its own
  // choice again). False where there is no graph or pw-metadata failed.
  bool ForceQuantum(int frames) const;
  // PipeWire only: whether the graph has a node called `name` now.
  bool GraphHasNode(const QString& name) const;

  // The click node's headroom past one quantum, in sample frames, when it
  // announces a latency: 10 ms at 48 kHz, beyond what sound and picture may
  // be apart, so that a reading that leaves it out shows.
  static constexpr int kHeadroomFrames = 480;

 private:
  bool StartPulseAudio(int period_ms);
  bool StartPipeWire(int period_ms);
  QByteArray Run(const QString& program, const QStringList& args) const;

  Server kind_;
  QTemporaryDir dir_;
  QProcess server_;
  QProcess feeder_;
  int rate_;
  bool ok_ = false;
  QString error_;
  QString address_;
  QString runtime_dir_;
  pid_t pulse_pid_ = 0, graph_pid_ = 0;
};

}  // namespace judge
