// The font of a stored description and the platform's rule for a screen of
// another resolution: the font follows the screen, and if its text height
// changes the form's layout is scaled by the same ratio.
#pragma once

#include <QFont>
#include <string>

#include "vcl/form_loader.h"

namespace vcl {

// `height` as the description gives it: negative is the character height in
// pixels (the usual case), positive the cell height. "MS Sans Serif" comes
// from Wine's copy when the system has one, else a close sans font.
QFont DescriptionFont(const std::string& name, int height);

// The height of the text "0": what the description's TextHeight recorded.
int TextHeight(const QFont& font);

}  // namespace vcl
