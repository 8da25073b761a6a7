// What the frame path needs of whatever shows it: a picture and a status
// line. The capture window is one; the session and the recorder know only
// this.
#pragma once

#include <QString>

#include "frame.h"

namespace cap {

class FrameView {
 public:
  virtual ~FrameView() = default;
  // The area pictures are shown in, so they can be decoded at about that size.
  virtual Size ViewSize() const = 0;
  // Shows `picture` and paints it before returning, so a burst of grabs is
  // seen live although the program's own event loop does not turn.
  virtual void ShowPicture(const LivePicture& picture) = 0;
  // The line under the picture; painted before returning.
  virtual void ShowStatus(const QString& text) = 0;
};

}  // namespace cap
