// The report of an exception no handler caught: the message as a sentence,
// in an error box captioned with the application's title.
#include "vcl/vcl_dialogs.h"

namespace vcl {

void ShowExceptionReport(const AnsiString& title, const AnsiString& message) {
  AnsiString text = message;
  // The platform's rule, byte-wise: anything after '.' in the character
  // table (letters, digits, a closing quote; every byte of a non-ASCII
  // character) ends a phrase that wants a full stop; '.', '!', ')' and the
  // like already end one.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  detail::ShowMessageBox(title, text, mtError, TMsgDlgButtons() << mbOK);
}

}  // namespace vcl
