// Tips over controls: the controller behind vcl::InstallHints. The window
// layer marks each control with the dynamic properties "vcl_hint" (QString:
// the control's Hint, "short|long") and "vcl_showHint" (bool).
#pragma once

#include "vcl/impl_base.h"

class QApplication;
class QLabel;

namespace vcl {

// Tips over controls carrying the "vcl_hint" / "vcl_showHint" properties.
// Once per application; later calls do nothing.
void InstallHints(QApplication* app);

namespace hints {

// How far below the pointer's hot spot a tip starts: a cursor's height.
inline constexpr int kBelowPointer = 20;

// The tip window while it is on screen, else null.
QLabel* VisibleTip();

}  // namespace hints
}  // namespace vcl
