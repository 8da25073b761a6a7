// The message box as the program was written against it, whatever the
// toolkit: the platform's Spanish captions and button texts, the buttons'
// order and modal results, and which buttons Enter and Esc press.
#pragma once

#include "vcl/vcl_dialogs.h"

namespace vcl::texts {

// Modal results, numbered as the platform numbers them.
enum {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
  mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10
};

struct ButtonKind {
  TMsgDlgBtn button;
  const char* text;  // UTF-8
  int result;
};

// In the order they stand in the box, left to right.
inline constexpr ButtonKind kButtons[] = {
    {mbYes, "&Sí", mrYes},           {mbNo, "&No", mrNo},
    {mbOK, "Aceptar", mrOk},         {mbCancel, "Cancelar", mrCancel},
    {mbAbort, "&Anular", mrAbort},   {mbRetry, "&Reintentar", mrRetry},
    {mbIgnore, "&Omitir", mrIgnore}, {mbAll, "&Todos", mrAll},
    {mbNoToAll, "N&o a todo", mrNoToAll}, {mbYesToAll, "Sí a &todo", mrYesToAll},
    {mbHelp, "A&yuda", mrNone},
};

// UTF-8; null for mtCustom, whose box shows the application's title.
inline const char* CaptionFor(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return "Advertencia";
    case mtError: return "Error";
    case mtInformation: return "Información";
    case mtConfirmation: return "Confirmar";
    case mtCustom: break;
  }
  return nullptr;
}

// Enter presses OK, else Yes, else Retry; Esc presses Cancel, else No, else
// OK, so a lone OK button answers both keys.
inline TMsgDlgBtn DefaultOf(TMsgDlgButtons b) {
  return b.Contains(mbOK) ? mbOK : b.Contains(mbYes) ? mbYes : mbRetry;
}
inline TMsgDlgBtn EscapeOf(TMsgDlgButtons b) {
  return b.Contains(mbCancel) ? mbCancel : b.Contains(mbNo) ? mbNo : mbOK;
}

}  // namespace vcl::texts
