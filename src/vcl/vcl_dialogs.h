// The common dialogs a program of this kind asks for by name: the save
// dialog, the message box with its platform texts, the report of an escaped
// exception.
#pragma once

#include <functional>
#include <vector>

#include "vcl/vcl_base.h"

enum TOpenOption {
  ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp,
  ofNoValidate, ofAllowMultiSelect, ofExtensionDifferent, ofPathMustExist,
  ofFileMustExist, ofCreatePrompt, ofShareAware, ofNoReadOnlyReturn,
  ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames, ofOldStyleDialog,
  ofNoDereferenceLinks, ofEnableIncludeNotify, ofEnableSizing
};
typedef TSet<TOpenOption> TOpenOptions;

class TSaveDialog : public TComponent {
 public:
  explicit TSaveDialog(TComponent* AOwner);

  AnsiString DefaultExt;  // added, without its dot, to a name typed bare
  AnsiString Filter;      // "Description|*.ext;*.ext2|Description2|*.x"
  AnsiString FileName;    // offered on showing; the chosen path afterwards
  AnsiString Title;       // empty: the system's own title for saving
  AnsiString InitialDir;  // used while FileName names no folder
  TOpenOptions Options;   // honoured: ofOverwritePrompt, ofNoChangeDir,
                          // ofPathMustExist, ofEnableSizing
  int FilterIndex = 1;    // 1-based; updated to the type in use on accept

  // Modal. True with FileName set to the chosen full path (UTF-8, at most
  // MAX_PATH - 1 characters); false when cancelled, FileName then unchanged.
  bool Execute();
};

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn {
  mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll,
  mbYesToAll, mbHelp
};
typedef TSet<TMsgDlgBtn> TMsgDlgButtons;

// Modal box centred on the screen; returns the modal result of the button
// pressed (mrOk = 1, mrCancel = 2, ... mrYesToAll = 10), 0 for Help.
int MessageDlg(const AnsiString& Msg, TMsgDlgType DlgType,
               TMsgDlgButtons Buttons, int HelpCtx);

namespace vcl {

// The application's report of an exception that escaped a handler: caption
// `title`, error icon, one OK button; the text is `message` with a full stop
// added when its last character sorts after '.'.
void ShowExceptionReport(const AnsiString& title, const AnsiString& message);

namespace detail {
// The box behind MessageDlg with a caption of the caller's choosing; an
// empty one is the application's name.
int ShowMessageBox(const AnsiString& title, const AnsiString& text,
                   TMsgDlgType type, TMsgDlgButtons buttons);
// "Desc|*.a;*.b|Desc2|*.c" as Qt name filters: "Desc (*.a *.b)", ...
std::vector<AnsiString> QtNameFilters(const AnsiString& filter);
// The same entries as the platform's dialog takes them: each description
// with its patterns joined by ';', entries without a pattern dropped.
struct FilterEntry {
  AnsiString description, patterns;
};
std::vector<FilterEntry> FilterEntries(const AnsiString& filter);
// Whether what the user typed in a save dialog's name box ends in a name of
// spaces alone ("   ", "carpeta/  "). The system's dialog strips the spaces
// a name ends with, so such a name is the empty one and is refused as that
// is, before a default extension could make "   .bmp" of it.
bool NameIsBlank(const AnsiString& typed);
}  // namespace detail

}  // namespace vcl
