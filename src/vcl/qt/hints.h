// Tips over controls: the controller behind vcl::InstallHints. The window
// layer marks each control with the dynamic properties "vcl_hint" (QString:
// the control's Hint, "short|long") and "vcl_showHint" (bool).
#pragma once

class QLabel;

namespace vcl::hints {

// The pointer rests this long on a control before its tip shows...
inline constexpr int kPauseMs = 500;
// ...and the tip stays this long.
inline constexpr int kHideMs = 2500;
// How far below the pointer's hot spot a tip starts: a cursor's height.
inline constexpr int kBelowPointer = 20;

// The tip window while it is on screen, else null.
QLabel* VisibleTip();

}  // namespace vcl::hints
