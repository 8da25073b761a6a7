// The Win32 back end's object behind a control or a form: its window.
#pragma once

struct HWND__;

namespace vcl {
using NativeWidget = HWND__;
}  // namespace vcl
