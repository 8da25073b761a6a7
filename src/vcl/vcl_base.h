// The language-level pieces a program of this kind is written with: the
// object and component roots, strings, sets, properties and the keywords of
// its compiler, so that the program's own files read the same here as on the
// platform they also build for.
#pragma once

#include <bitset>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "winapi.h"

// mingw's 32-bit compilers know __fastcall as a calling convention; here it
// marks a handler only, as on every other build.
#undef __fastcall
#define __fastcall
#define __published public
#define PACKAGE

typedef std::string AnsiString;
typedef AnsiString String;

// A set of enumerators, built up with <<.
template <class E, int N = 32>
class TSet {
 public:
  TSet& operator<<(E e) { bits_.set(static_cast<int>(e)); return *this; }
  TSet& operator>>(E e) { bits_.reset(static_cast<int>(e)); return *this; }
  bool Contains(E e) const { return bits_.test(static_cast<int>(e)); }
  bool Empty() const { return bits_.none(); }
  friend bool operator==(const TSet&, const TSet&) = default;

 private:
  std::bitset<N> bits_;
};

// A value read and written through accessors: `button->Enabled = false;`
// runs the control's setter, as a property does on the platform.
template <class T>
class TProperty {
 public:
  TProperty(std::function<T()> get, std::function<void(const T&)> set)
      : get_(std::move(get)), set_(std::move(set)) {}
  TProperty(const TProperty&) = delete;
  operator T() const { return get_(); }
  T operator()() const { return get_(); }
  TProperty& operator=(const T& v) { set_(v); return *this; }
  TProperty& operator=(const TProperty& other) { set_(other.get_()); return *this; }

 private:
  std::function<T()> get_;
  std::function<void(const T&)> set_;
};

class TObject {
 public:
  virtual ~TObject() = default;
};

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;  // frees the components it owns, newest first
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  AnsiString Name;
  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return int(owned_.size()); }
  TComponent* Components(int i) const { return owned_[i]; }

 private:
  void Remove(TComponent* c);
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> owned_;
};

// The platform's exception root; anything a handler throws that is not one
// of these is reported with a generic message.
class Exception : public std::exception {
 public:
  explicit Exception(const AnsiString& Msg) : Message(Msg) {}
  const char* what() const noexcept override { return Message.c_str(); }
  AnsiString Message;
};
