// While a recording runs, input to the program is swallowed; Esc or a mouse
// button asks the recording to stop. The key or click that stopped it is
// consumed whole: its release is eaten too, after the recording has ended.
// A request to close `window` (its close box, the window manager, Alt+F4)
// stops the recording too, and is passed on once the recording has ended.
// It is what the recording waits on, so it runs the event loop meanwhile.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "capture/facility/recorder.h"

namespace cap {

class InputGuard final : public QObject, public StopRequest {
 public:
  explicit InputGuard(QWidget* window);
  ~InputGuard() override;
  // Lets the program's events run (its windows keep painting, the user's
  // Esc or click comes in here), then says whether to stop.
  bool StopRequested() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool IsCloseOfWindow(QObject* watched) const;

  QPointer<QWidget> window_;
  QPointer<QObject> held_close_;  // where the held close request goes
  bool stop_ = false;
  int stop_key_ = 0;       // key whose release is still to come
  int stop_buttons_ = 0;   // mouse buttons whose release is still to come
};

}  // namespace cap
