// Owners for the system's windows, GDI objects and device contexts: each is
// given back exactly once, on every path out.
#pragma once

#include <memory>
#include <type_traits>

#include "winapi.h"

namespace vcl {

struct WindowDestroyer {
  void operator()(HWND w) const {
    if (IsWindow(w)) DestroyWindow(w);
  }
};
using OwnedWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

struct GdiDeleter {
  void operator()(void* object) const { DeleteObject(static_cast<HGDIOBJ>(object)); }
};
using OwnedFont = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiDeleter>;

struct IconDestroyer {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using OwnedIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;

// A window's device context (the screen's for none) while in scope.
class WindowDc {
 public:
  explicit WindowDc(HWND w = nullptr) : w_(w), dc_(GetDC(w)) {}
  ~WindowDc() {
    if (dc_) ReleaseDC(w_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND w_;
  HDC dc_;
};

// `object` selected into `dc` while in scope.
class Selected {
 public:
  Selected(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  ~Selected() { SelectObject(dc_, old_); }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// Painting a window between BeginPaint and EndPaint.
class Painting {
 public:
  explicit Painting(HWND w) : w_(w), dc_(BeginPaint(w, &ps_)) {}
  ~Painting() { EndPaint(w_, &ps_); }
  Painting(const Painting&) = delete;
  Painting& operator=(const Painting&) = delete;
  HDC dc() const { return dc_; }

 private:
  HWND w_;
  PAINTSTRUCT ps_;
  HDC dc_;
};

}  // namespace vcl
