// TSaveDialog on the system's own save dialog, GetSaveFileNameA: the path
// comes back in the ANSI code page, as the capture facility takes it.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vcl/win32/vcl_internal.h"

#include <commdlg.h>

namespace {

struct FlagOf {
  TOpenOption option;
  DWORD flag;
};

constexpr FlagOf kFlags[] = {
    {ofReadOnly, OFN_READONLY},
    {ofOverwritePrompt, OFN_OVERWRITEPROMPT},
    {ofHideReadOnly, OFN_HIDEREADONLY},
    {ofNoChangeDir, OFN_NOCHANGEDIR},
    {ofShowHelp, OFN_SHOWHELP},
    {ofNoValidate, OFN_NOVALIDATE},
    {ofAllowMultiSelect, OFN_ALLOWMULTISELECT},
    {ofExtensionDifferent, OFN_EXTENSIONDIFFERENT},
    {ofPathMustExist, OFN_PATHMUSTEXIST},
    {ofFileMustExist, OFN_FILEMUSTEXIST},
    {ofCreatePrompt, OFN_CREATEPROMPT},
    {ofShareAware, OFN_SHAREAWARE},
    {ofNoReadOnlyReturn, OFN_NOREADONLYRETURN},
    {ofNoTestFileCreate, OFN_NOTESTFILECREATE},
    {ofNoNetworkButton, OFN_NONETWORKBUTTON},
    {ofNoLongNames, OFN_NOLONGNAMES},
    {ofNoDereferenceLinks, OFN_NODEREFERENCELINKS},
    {ofEnableIncludeNotify, OFN_ENABLEINCLUDENOTIFY},
    {ofEnableSizing, OFN_ENABLESIZING},
};

// The dialog being shown; modal, so one at a time.
const OPENFILENAMEA* g_showing = nullptr;

void TooLong() {
  MessageDlg("La ruta del fichero es demasiado larga (máximo 259 caracteres).\n"
             "Escriba un nombre o elija una carpeta más cortos.",
             mtError, TMsgDlgButtons() << mbOK, 0);
}

// What the name box holds.
std::string Typed(HWND dialog) {
  std::vector<char> name_box(32768);
  if (SendMessageA(dialog, CDM_GETSPEC, name_box.size(), reinterpret_cast<LPARAM>(name_box.data())) <= 0) return {};
  return name_box.data();
}

// The whole path the user is about to accept: the typed name, in the
// dialog's folder unless it names its own, with the default extension the
// dialog adds to a bare name.
std::size_t TypedLength(HWND dialog) {
  std::vector<char> folder(32768);
  const std::string typed = Typed(dialog);
  if (typed.empty()) return 0;
  std::size_t length = typed.size();
  const bool absolute = typed.find(':') != std::string::npos || typed.rfind("\\", 0) == 0;
  if (!absolute && SendMessageA(dialog, CDM_GETFOLDERPATH, folder.size(), reinterpret_cast<LPARAM>(folder.data())) > 0)
    length += std::strlen(folder.data()) + 1;
  const std::size_t slash = typed.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? typed : typed.substr(slash + 1);
  if (g_showing && g_showing->lpstrDefExt && *g_showing->lpstrDefExt && name.find('.') == std::string::npos)
    length += 1 + std::strlen(g_showing->lpstrDefExt);
  return length;
}

WNDPROC g_dialogProc = nullptr;

// Ahead of the dialog's own handling of OK: a path that cannot fit the
// name buffer is refused while the dialog stays open for the user to
// shorten it. (Some implementations of the dialog do not survive such a
// path at all; the system's own would end without a result.) A name of
// spaces does nothing, as an empty one does; not every implementation
// strips the spaces first, and one that does not would save "   .bmp".
LRESULT CALLBACK DialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND && LOWORD(wp) == IDOK) {
    if (vcl::detail::NameIsBlank(Typed(dialog))) return 0;
    if (TypedLength(dialog) >= MAX_PATH) {
      TooLong();
      return 0;
    }
  }
  return CallWindowProcA(g_dialogProc, dialog, msg, wp, lp);
}

UINT_PTR CALLBACK Hook(HWND child, UINT msg, WPARAM, LPARAM lp) {
  if (msg != WM_NOTIFY) return 0;
  // An explorer-style hook is a child of the dialog proper.
  if (reinterpret_cast<NMHDR*>(lp)->code == CDN_INITDONE) {
    const HWND dialog = GetParent(child);
    vcl::PlaceDialog(dialog, vcl::SpareAbove::Third);
    g_dialogProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DialogProc)));
  }
  return 0;
}

}  // namespace

TSaveDialog::TSaveDialog(TComponent* AOwner) : TComponent(AOwner) {
  Options << ofHideReadOnly << ofEnableSizing;
}

bool TSaveDialog::Execute() {
  // The name buffer of the platform's dialog: MAX_PATH with the terminator.
  char name[MAX_PATH] = {};
  if (FileName.size() < sizeof name) std::memcpy(name, FileName.data(), FileName.size());

  AnsiString filter;
  for (const auto& e : vcl::detail::FilterEntries(Filter)) {
    filter += e.description;
    filter += '\0';
    filter += e.patterns;
    filter += '\0';
  }
  filter += '\0';
  AnsiString ext = DefaultExt;
  while (!ext.empty() && ext.front() == '.') ext.erase(0, 1);

  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = vcl::OwnerWindow();
  ofn.lpstrFilter = Filter.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = DWORD(std::max(FilterIndex, 0));
  ofn.lpstrFile = name;
  ofn.nMaxFile = sizeof name;
  ofn.lpstrInitialDir = InitialDir.empty() ? nullptr : InitialDir.c_str();
  ofn.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
  ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
  ofn.lpfnHook = Hook;
  // A hook without OFN_ENABLESIZING keeps the dialog at its size.
  ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK;
  for (const FlagOf& f : kFlags)
    if (Options.Contains(f.option)) ofn.Flags |= f.flag;

  g_showing = &ofn;
  const BOOL accepted = GetSaveFileNameA(&ofn);
  g_showing = nullptr;
  if (!accepted) {
    // The system ends the dialog without a result when the path does not
    // fit the buffer; the user is told instead of left guessing.
    if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) TooLong();
    return false;
  }
  FileName = name;
  FilterIndex = int(ofn.nFilterIndex);
  return true;
}
