// The window layer a program of this kind is written against: the
// application object, forms, the controls they hold, and the table through
// which a form's stored description is bound to its members by name.
#pragma once

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "vcl/vcl_base.h"
#include "vcl/vcl_dialogs.h"
#include "vcl_native.h"
#include "winapi.h"

class TForm;
namespace vcl {
class ControlImpl;
class FormImpl;
struct ApplicationImpl;
}  // namespace vcl

enum TCloseAction { caNone, caHide, caFree, caMinimize };
typedef std::function<void(TObject* Sender)> TNotifyEvent;
typedef std::function<void(TObject* Sender, TCloseAction& Action)> TCloseEvent;

class TControl : public TComponent {
 public:
  ~TControl() override;

  TProperty<int> Left, Top, Width, Height;
  TProperty<bool> Enabled, Visible;
  TProperty<AnsiString> Caption, Hint;
  // A control takes the form's ShowHint while ParentShowHint is true;
  // setting ShowHint makes it its own.
  TProperty<bool> ShowHint, ParentShowHint;
  TProperty<TForm*> Parent;
  // Read whenever the focus moves, so plain values suffice.
  int TabOrder = 0;
  bool TabStop = false;

  // The back end's own object for the control (see vcl_native.h).
  vcl::NativeWidget* Widget() const;
  vcl::ControlImpl& Impl() const { return *impl_; }

 protected:
  TControl(TComponent* AOwner, vcl::NativeWidget* widget, bool tabStop);

 private:
  std::unique_ptr<vcl::ControlImpl> impl_;
};

class TButton : public TControl {
 public:
  explicit TButton(TComponent* AOwner);
  bool Cancel = false;  // Esc clicks it
  TNotifyEvent OnClick;
  virtual void Click();
};

class TPanel : public TControl {
 public:
  explicit TPanel(TComponent* AOwner);
};

class TStaticText : public TControl {
 public:
  explicit TStaticText(TComponent* AOwner);
};

class TForm : public TComponent {
 private:
  std::unique_ptr<vcl::FormImpl> impl_;  // first: Handle is taken from it

 public:
  explicit TForm(TComponent* Owner);
  ~TForm() override;

  const HWND Handle;
  TProperty<AnsiString> Caption;
  TProperty<int> Left, Top, ClientWidth, ClientHeight;
  TProperty<bool> Visible, ShowHint;
  TNotifyEvent OnCreate;
  TCloseEvent OnClose;

  void Show();
  void Hide();
  // Runs OnClose; then, unless it answers caNone, the main form ends the
  // application and any other form is hidden, minimised or freed.
  void Close();

  vcl::NativeWidget* Widget() const;
  vcl::FormImpl& Impl() const { return *impl_; }
};

// What a form class publishes to its stored description: its component
// fields and its handlers, by name.
class TPublishedTable {
 public:
  struct FieldEntry {
    std::string name;
    // False when the component is not of the member's class.
    std::function<bool(TForm&, TComponent*)> assign;
  };
  struct MethodEntry {
    std::string name;
    std::function<TNotifyEvent(TForm&)> notify;  // set for (TObject*)
    std::function<TCloseEvent(TForm&)> close;    // set for (TObject*, TCloseAction&)
  };
  const FieldEntry* FindField(const std::string& name) const;
  const MethodEntry* FindMethod(const std::string& name) const;
  const std::vector<FieldEntry>& Fields() const { return fields_; }

 protected:
  std::vector<FieldEntry> fields_;
  std::vector<MethodEntry> methods_;
};

template <class T>
class TPublish : public TPublishedTable {
 public:
  template <class U>
  TPublish& Field(const char* name, U* T::*member) {
    fields_.push_back({name, [member](TForm& form, TComponent* c) {
                         U* typed = dynamic_cast<U*>(c);
                         if (!typed) return false;
                         static_cast<T&>(form).*member = typed;
                         return true;
                       }});
    return *this;
  }
  TPublish& Method(const char* name, void (T::*method)(TObject*)) {
    methods_.push_back({name,
                        [method](TForm& form) -> TNotifyEvent {
                          T* self = &static_cast<T&>(form);
                          return [self, method](TObject* s) { (self->*method)(s); };
                        },
                        nullptr});
    return *this;
  }
  TPublish& Method(const char* name, void (T::*method)(TObject*, TCloseAction&)) {
    methods_.push_back({name, nullptr, [method](TForm& form) -> TCloseEvent {
                          T* self = &static_cast<T&>(form);
                          return [self, method](TObject* s, TCloseAction& a) {
                            (self->*method)(s, a);
                          };
                        }});
    return *this;
  }
};

// A class reference: the class itself, for construction, and its name, to
// find its stored description.
template <class T>
struct TClassRef {
  const char* ClassName;
};
#define __classid(T) TClassRef<T>{#T}

class TApplication : public TComponent {
 public:
  TApplication();  // becomes Application while there is none
  ~TApplication() override;

  void Initialize();
  TProperty<AnsiString> Title;
  template <class T>
  void CreateForm(TClassRef<T> InstanceClass, T** Reference);
  void Run();
  void Terminate();
  bool Terminated() const;
  TForm* MainForm() const;
  void ShowException(Exception* E);
  // Reports the exception being handled; call from inside a catch block.
  void HandleException();

  vcl::ApplicationImpl& Impl() const { return *impl_; }

 private:
  void LoadForm(TForm& form, const char* className, const TPublishedTable& published);
  std::unique_ptr<vcl::ApplicationImpl> impl_;
};

extern TApplication* Application;

template <class T>
void TApplication::CreateForm(TClassRef<T> InstanceClass, T** Reference) {
  // As on the platform, the reference is set before the constructor runs so
  // code reached from it already finds the form.
  void* memory = ::operator new(sizeof(T));
  *Reference = static_cast<T*>(memory);
  T* form = nullptr;
  try {
    form = new (memory) T(this);
  } catch (...) {
    ::operator delete(memory);
    *Reference = nullptr;
    throw;
  }
  try {
    LoadForm(*form, InstanceClass.ClassName, T::Published());
  } catch (...) {
    delete form;
    *Reference = nullptr;
    throw;
  }
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
