// Tips over controls: the controller behind vcl::InstallHints. What a tip
// says and whether it shows is the control's (ControlBase::TipText), asked
// when the pointer comes to it.
#pragma once

#include "vcl/impl_base.h"

class QApplication;
class QLabel;

namespace vcl {

// Tips over the controls of every form. Once per application; later calls
// do nothing.
void InstallHints(QApplication* app);

namespace hints {

// How far below the pointer's hot spot a tip starts: a cursor's height.
inline constexpr int kBelowPointer = 20;

// The tip window while it is on screen, else null.
QLabel* VisibleTip();

}  // namespace hints
}  // namespace vcl
