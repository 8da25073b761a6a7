// Which names a save dialog takes as no name at all, whatever the toolkit.
#include "vcl/vcl_dialogs.h"

namespace vcl::detail {

bool NameIsBlank(const AnsiString& typed) {
  const auto slash = typed.find_last_of("/\\");
  const AnsiString name = slash == AnsiString::npos ? typed : typed.substr(slash + 1);
  return !name.empty() && name.find_first_not_of(' ') == AnsiString::npos;
}

}  // namespace vcl::detail
