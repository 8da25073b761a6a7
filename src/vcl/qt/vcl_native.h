// The Qt back end's object behind a control or a form.
#pragma once

class QWidget;

namespace vcl {
using NativeWidget = QWidget;
}  // namespace vcl
