// TSaveDialog on the system's own save dialog, GetSaveFileNameA: the path
// comes back in the ANSI code page, as the capture facility takes it.

#include <algorithm>
#include <cstring>

#include "vcl_internal.h"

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

// The platform's place for a common dialog: centred across the monitor of
// the active window (else the main form's), a third of the spare height
// above it and two thirds below.
void Place(HWND dialog) {
  RECT frame;
  GetWindowRect(dialog, &frame);
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(vcl::OwnerWindow(), MONITOR_DEFAULTTOPRIMARY), &mi);
  const RECT& area = mi.rcWork;
  const int x = area.left + std::max(0, int(area.right - area.left - w) / 2);
  const int y = area.top + std::max(0, int(area.bottom - area.top - h) / 3);
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

UINT_PTR CALLBACK Hook(HWND child, UINT msg, WPARAM, LPARAM lp) {
  // An explorer-style hook is a child of the dialog proper.
  if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == CDN_INITDONE) Place(GetParent(child));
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

  if (!GetSaveFileNameA(&ofn)) {
    // The system ends the dialog without a result when the path does not
    // fit the buffer; the user is told instead of left guessing.
    if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL)
      MessageDlg("La ruta del fichero es demasiado larga (máximo 259 caracteres).\n"
                 "Escriba un nombre o elija una carpeta más cortos.",
                 mtError, TMsgDlgButtons() << mbOK, 0);
    return false;
  }
  FileName = name;
  FilterIndex = int(ofn.nFilterIndex);
  return true;
}
