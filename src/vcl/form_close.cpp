// What closing a form does, the same on every back end: OnClose decides,
// the main form ends the application.
#include "vcl.h"
// Each back end has its own internal header of this name.
#include "vcl_internal.h"

void TForm::Close() {
  vcl::FormImpl& d = *impl_;
  TApplication* app = Application;
  const bool isMain = app && app->MainForm() == this;
  // A close from inside OnClose, or once the application is on its way
  // out, has nothing left to do: OnClose runs once.
  if (d.closing || (isMain && app->Terminated())) return;
  d.closing = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{d.closing};

  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  if (isMain) {
    app->Terminate();
    return;
  }
  switch (action) {
    case caHide:
      Hide();
      break;
    case caMinimize:
      d.Minimize();
      break;
    case caFree:
      // Not from inside the handler that is still running on it.
      d.FreeLater();
      break;
    case caNone:
      break;
  }
}
