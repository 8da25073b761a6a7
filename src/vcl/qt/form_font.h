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
// from Wine's copy when the system has none of its own, else a close sans
// font; that copy is only looked for by LoadDescriptionFonts.
QFont DescriptionFont(const std::string& name, int height);

// Makes the families asked for by DescriptionFont available. It reads the
// system's whole font list, several milliseconds, so a form calls it when
// its window is first exposed, after the window is mapped and before the
// first paint; a measurement calls it before it measures. Qt re-resolves
// fonts already set once the family is added.
void LoadDescriptionFonts();

// The height of the text "0": what the description's TextHeight recorded.
int TextHeight(const QFont& font);

}  // namespace vcl
