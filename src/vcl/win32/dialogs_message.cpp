// MessageDlg as a dialog of our own, not MessageBoxA, whose button texts
// follow the language of Windows: the program's messages are Spanish, and
// so are the box's caption and buttons, wherever it runs.
#include <algorithm>

#include "vcl/dialog_texts.h"
#include "vcl/form_state.h"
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

// The box's measures in pixels at 96 dpi, in the dialog font a form has
// when its description names none.
constexpr int kMargin = 11;       // around the contents
constexpr int kGap = 6;           // between buttons; twice it beside the icon and above them
constexpr int kIconSide = 32;     // a standard icon (SM_CXICON)
constexpr int kButtonWidth = 75;  // a dialog's push button, 50 x 14 dialog units
constexpr int kButtonHeight = 25;
constexpr int kTextWidth = 360;   // a longer line wraps

struct Box {
  std::wstring title, text;
  LPCWSTR icon;
  std::vector<const ButtonKind*> buttons;
  int defaultId = 0, escapeResult = mrCancel;
  OwnedFont font;
};

void Layout(HWND dlg, Box& box) {
  const vcl::FormState plain;
  box.font.reset(CreateFontW(plain.fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                             vcl::WideFromUtf8(plain.fontName).c_str()));
  const HINSTANCE self = GetModuleHandleW(nullptr);
  SetWindowTextW(dlg, box.title.c_str());

  RECT textRect{0, 0, kTextWidth, 0};
  {
    WindowDc dc(dlg);
    Selected font(dc.get(), box.font.get());
    DrawTextW(dc.get(), box.text.c_str(), int(box.text.size()), &textRect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  }

  const int textLeft = kMargin + (box.icon ? kIconSide + 2 * kGap : 0);
  const int textW = textRect.right - textRect.left, textLines = textRect.bottom - textRect.top;
  const int textH = std::max(textLines, box.icon ? kIconSide : 0);
  const int buttonsW = int(box.buttons.size()) * kButtonWidth + (int(box.buttons.size()) - 1) * kGap;
  const int clientW = std::max(textLeft + textW + kMargin, buttonsW + 2 * kMargin);
  const int clientH = kMargin + textH + 2 * kGap + kButtonHeight + kMargin;

  if (box.icon) {
    HWND icon = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, kMargin, kMargin, kIconSide,
                                kIconSide, dlg, nullptr, self, nullptr);
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, box.icon)), 0);
  }
  HWND text = CreateWindowExW(0, L"STATIC", box.text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                              textLeft, kMargin + (textH - textLines) / 2, textW, textLines, dlg,
                              nullptr, self, nullptr);
  SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(box.font.get()), FALSE);
  int x = (clientW - buttonsW) / 2;
  HWND focus = nullptr;
  for (std::size_t i = 0; i < box.buttons.size(); ++i) {
    const int id = kFirstId + int(i);
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (id == box.defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    HWND b = CreateWindowExW(0, L"BUTTON", vcl::WideFromUtf8(box.buttons[i]->text).c_str(), style, x, clientH - kMargin - kButtonHeight, kButtonWidth,
                             kButtonHeight, dlg, reinterpret_cast<HMENU>(INT_PTR(id)), self, nullptr);
    SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(box.font.get()), FALSE);
    if (id == box.defaultId) focus = b;
    x += kButtonWidth + kGap;
  }
  SendMessageW(dlg, DM_SETDEFID, box.defaultId, 0);

  RECT frame{0, 0, clientW, clientH};
  AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrW(dlg, GWL_STYLE)), FALSE,
                     DWORD(GetWindowLongPtrW(dlg, GWL_EXSTYLE)));
  SetWindowPos(dlg, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
  vcl::PlaceDialog(dlg, vcl::SpareAbove::Half);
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
