// The session ends under the program: a logout or shutdown, a plain kill,
// Ctrl+C or a closed terminal (SIGTERM, SIGINT, SIGHUP). The handler only
// notes the signal in a pipe; the event loop picks it up, also the one a
// recording turns, and asks the main window to go, so that a recording under
// way is finished first. The program then ends as at a logout, without the
// main window's close handler, and dies of the same signal, so that whoever
// sent it sees it obeyed.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>

#include "vcl/qt/vcl_internal.h"

namespace vcl {
namespace {

int g_pipe[2] = {-1, -1};
int g_signal = 0;  // the first one that came; only the event loop touches it

void NoteSignal(int sig) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  (void)!::write(g_pipe[1], &b, 1);
  errno = saved;
}

void EndSession() {
  TForm* main = Application ? Application->MainForm() : nullptr;
  // Through the window's own close, which a recording holds until its file
  // is complete; the window then sees that the session is ending.
  if (main && main->Widget())
    QCoreApplication::postEvent(main->Widget(), new QCloseEvent);
  else if (Application)
    Application->Terminate();
  else
    QCoreApplication::exit(0);
}

}  // namespace

void CatchSessionEnd() {
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    unsigned char b[16];
    bool first = false;
    for (ssize_t n; (n = ::read(g_pipe[0], b, sizeof b)) > 0;) {
      if (!g_signal) {
        g_signal = b[0];
        first = true;
      }
    }
    if (first) EndSession();
  });
  struct sigaction sa {};
  sa.sa_handler = NoteSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    // One ignored when the program started stays ignored (nohup, a
    // background job's Ctrl+C).
    struct sigaction was {};
    if (::sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

bool SessionEnding() { return g_signal != 0; }

void EndAsSignalled() {
  if (!g_signal) return;
  ::signal(g_signal, SIG_DFL);
  ::raise(g_signal);
}

}  // namespace vcl
