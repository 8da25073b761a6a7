// MessageDlg as a dialog of our own, not MessageBoxA, whose button texts
// follow the language of Windows: the program's messages are Spanish, and
// so are the box's caption and buttons, wherever it runs.
#include <algorithm>

#include "vcl/dialog_texts.h"
#include "vcl/win32/vcl_internal.h"

namespace {

using namespace vcl::texts;
using vcl::OwnedFont, vcl::Selected, vcl::WindowDc;

LPCWSTR IconFor(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return reinterpret_cast<LPCWSTR>(IDI_EXCLAMATION);
    case mtError: return reinterpret_cast<LPCWSTR>(IDI_HAND);
    case mtInformation: return reinterpret_cast<LPCWSTR>(IDI_ASTERISK);
    case mtConfirmation: return reinterpret_cast<LPCWSTR>(IDI_QUESTION);
    case mtCustom: break;
  }
  return nullptr;
}

constexpr int kFirstId = 100;

struct Box {
  std::wstring title, text;
  LPCWSTR icon;
  std::vector<const ButtonKind*> buttons;
  int defaultId = 0, escapeResult = mrCancel;
  OwnedFont font;
};

void Layout(HWND dlg, Box& box) {
  box.font.reset(CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                         DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif"));
  const HINSTANCE self = GetModuleHandleW(nullptr);
  const int margin = 11, iconSize = 32, gap = 6, buttonW = 75, buttonH = 25;
  SetWindowTextW(dlg, box.title.c_str());

  RECT textRect{0, 0, 360, 0};
  {
    WindowDc dc(dlg);
    Selected font(dc.get(), box.font.get());
    DrawTextW(dc.get(), box.text.c_str(), int(box.text.size()), &textRect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  }

  const int textLeft = margin + (box.icon ? iconSize + 2 * gap : 0);
  const int textW = textRect.right - textRect.left, textLines = textRect.bottom - textRect.top;
  const int textH = std::max(textLines, box.icon ? iconSize : 0);
  const int buttonsW = int(box.buttons.size()) * buttonW + (int(box.buttons.size()) - 1) * gap;
  const int clientW = std::max(textLeft + textW + margin, buttonsW + 2 * margin);
  const int clientH = margin + textH + 2 * gap + buttonH + margin;

  if (box.icon) {
    HWND icon = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, margin, margin, iconSize,
                                iconSize, dlg, nullptr, self, nullptr);
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, box.icon)), 0);
  }
  HWND text = CreateWindowExW(0, L"STATIC", box.text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                              textLeft, margin + (textH - textLines) / 2, textW, textLines, dlg,
                              nullptr, self, nullptr);
  SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(box.font.get()), FALSE);
  int x = (clientW - buttonsW) / 2;
  HWND focus = nullptr;
  for (std::size_t i = 0; i < box.buttons.size(); ++i) {
    const int id = kFirstId + int(i);
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (id == box.defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    HWND b = CreateWindowExW(0, L"BUTTON", vcl::WideFromUtf8(box.buttons[i]->text).c_str(), style, x, clientH - margin - buttonH, buttonW,
                             buttonH, dlg, reinterpret_cast<HMENU>(INT_PTR(id)), self, nullptr);
    SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(box.font.get()), FALSE);
    if (id == box.defaultId) focus = b;
    x += buttonW + gap;
  }
  SendMessageW(dlg, DM_SETDEFID, box.defaultId, 0);

  // Centred on the screen the box belongs to.
  RECT frame{0, 0, clientW, clientH};
  AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrW(dlg, GWL_STYLE)), FALSE,
                     DWORD(GetWindowLongPtrW(dlg, GWL_EXSTYLE)));
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(GetParent(dlg) ? GetParent(dlg) : dlg, MONITOR_DEFAULTTOPRIMARY), &mi);
  const RECT& area = mi.rcWork;
  SetWindowPos(dlg, nullptr, area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2,
               w, h, SWP_NOZORDER);
  if (focus) SetFocus(focus);
}

INT_PTR CALLBACK BoxProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto* box = reinterpret_cast<Box*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      Layout(dlg, *reinterpret_cast<Box*>(lp));
      return FALSE;  // the focus is set
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      if (id == IDCANCEL) {
        EndDialog(dlg, box->escapeResult);
        return TRUE;
      }
      if (id >= kFirstId && id < kFirstId + int(box->buttons.size())) {
        EndDialog(dlg, box->buttons[id - kFirstId]->result);
        return TRUE;
      }
      break;
    }
  }
  return FALSE;
}

// An empty dialog template: the box lays its controls out itself.
struct alignas(4) EmptyTemplate {
  DLGTEMPLATE head;
  WORD menu = 0, windowClass = 0, title = 0;
};

}  // namespace

namespace vcl::detail {

int ShowMessageBox(const AnsiString& title, const AnsiString& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  Box box;
  box.title = title.empty() ? Wide(Application ? Application->Title() : AnsiString()) : Wide(title);
  box.text = Wide(text);
  box.icon = IconFor(type);
  // A box without buttons could only be closed by ending the program.
  if (buttons.Empty()) buttons << mbOK;
  for (const ButtonKind& kind : kButtons) {
    if (!buttons.Contains(kind.button)) continue;
    if (kind.button == DefaultOf(buttons)) box.defaultId = kFirstId + int(box.buttons.size());
    if (kind.button == EscapeOf(buttons)) box.escapeResult = kind.result;
    box.buttons.push_back(&kind);
  }
  EmptyTemplate tpl{};
  tpl.head.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &tpl.head, OwnerWindow(), BoxProc,
                                                 reinterpret_cast<LPARAM>(&box));
  return result < 0 ? mrCancel : int(result);
}

}  // namespace vcl::detail

int MessageDlg(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) {
  const char* caption = vcl::texts::CaptionFor(DlgType);
  // mtCustom carries no caption of its own: the application's title stands.
  return vcl::detail::ShowMessageBox(caption ? vcl::AnsiFromUtf8(caption) : AnsiString(), Msg, DlgType, Buttons);
}
