// A real sound server for tests, in user space: PulseAudio as a child
// process with a private runtime folder, its only source a pipe fed by
// click_feeder. Stopped by its pid when the object goes.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

namespace judge {

class SoundServer {
 public:
  // Starts the server and waits until `pactl info` answers. ok() says
  // whether it came up; error() why not.
  explicit SoundServer(int rate);
  ~SoundServer();
  bool ok() const { return ok_; }
  const QString& error() const { return error_; }

  // What PULSE_SERVER must say to reach it.
  QString address() const;
  pid_t pid() const;
  // Starts the feeder (its path from the CLICK_FEEDER macro), writing every
  // `period_ms`.
  bool StartClicks(int period_ms = 1);
  void Signal(int sig) const;
  // pactl against this server; its stdout.
  QByteArray Pactl(const QStringList& args) const;

 private:
  QTemporaryDir dir_;
  QProcess server_;
  QProcess feeder_;
  int rate_;
  bool ok_ = false;
  QString error_;
};

}  // namespace judge
