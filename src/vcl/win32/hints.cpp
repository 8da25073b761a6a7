#include "vcl/win32/hints.h"

#include <commctrl.h>


namespace vcl {
namespace {

TOOLINFOW Tool(HWND form, HWND control) {
  TOOLINFOW ti{};
  // The size of the structure every comctl32 from 4.70 on knows.
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = form;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  return ti;
}

}  // namespace

Hints::Hints(HWND form) : form_(form) {
  // No TTS_ALWAYSTIP: tips only while a window of the program is active.
  tip_.reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, form, nullptr,
                         GetModuleHandleW(nullptr), nullptr));
  if (!tip_) return;
  SendMessageW(tip_.get(), TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(hints::kPauseMs, 0));
  SendMessageW(tip_.get(), TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(hints::kHideMs, 0));
  // Moving on to the next tool while tips are up shows its tip at once.
  SendMessageW(tip_.get(), TTM_SETDELAYTIME, TTDT_RESHOW, MAKELPARAM(1, 0));
}

void Hints::Drop(HWND control) {
  if (!tip_) return;
  TOOLINFOW ti = Tool(form_, control);
  SendMessageW(tip_.get(), TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void Hints::Update(const TControl& control) {
  const ControlImpl& c = control.Impl();
  Drop(c.Native());
  if (!tip_) return;
  const AnsiString text = c.TipText();
  if (text.empty()) return;
  TOOLINFOW ti = Tool(form_, c.Native());
  std::wstring wide = Wide(text);
  ti.lpszText = wide.data();
  SendMessageW(tip_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

}  // namespace vcl
