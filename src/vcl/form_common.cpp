// What forms and the application do the same on every back end: closing
// (OnClose decides, the main form ends the application), and the report of
// an exception that escaped a handler.
#include <algorithm>
#include <exception>

#include "vcl/vcl.h"
// Each back end has its own internal header of this name.
#include "vcl_internal.h"

TForm::~TForm() {
  if (Application && Application->Impl().mainForm == this) Application->Impl().mainForm = nullptr;
  // The controls go before the window that holds theirs.
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
}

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

TApplication::TApplication()
    : TComponent(nullptr),
      Title([this] { return impl_->title; },
            [this](const AnsiString& v) {
              impl_->title = v;
              impl_->TitleChanged();
            }),
      impl_(std::make_unique<vcl::ApplicationImpl>()) {
  if (!Application) Application = this;
}

TApplication::~TApplication() {
  // The forms go while this is still the application they ask for.
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  if (impl_->initialized) return;
  impl_->initialized = true;
  impl_->InitializeNative();
}

bool TApplication::Terminated() const { return impl_->terminated; }

TForm* TApplication::MainForm() const { return impl_->mainForm; }

void TApplication::ShowException(Exception* E) { vcl::Report(impl_->title, E ? E->Message : AnsiString()); }

void TApplication::HandleException() { vcl::ReportCurrentException(); }

namespace vcl {

void ReportCurrentException() noexcept {
  AnsiString message;
  try {
    throw;
  } catch (Exception& e) {
    if (Application) {
      try {
        Application->ShowException(&e);
        return;
      } catch (...) {
      }
    }
    message = e.Message;
  } catch (std::exception& e) {
    // Not one of the platform's exceptions: the program did not expect it.
    message = AnsiString("Unexpected error: ") + e.what();
  } catch (...) {
    message = "Unexpected error";
  }
  Report(Application ? Application->Title() : AnsiString(), message);
}

}  // namespace vcl
