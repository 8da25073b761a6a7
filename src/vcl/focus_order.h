// The platform's dialog rule for moving the focus, the same for every back
// end: step through the form's controls in tab order, wrapping, to the next
// one that fits.
#pragma once

#include <vector>

class TControl;

namespace vcl {

// From `from` (from outside the list when it is not in it), the next control
// that `fits`; null when none but `from` fits.
template <class Fits>
TControl* StepFocus(const std::vector<TControl*>& order, const TControl* from, bool forward, Fits fits) {
  const int n = int(order.size());
  int start = -1;
  for (int i = 0; i < n; ++i)
    if (order[i] == from) start = i;
  for (int k = 1; k <= n; ++k) {
    int i;
    if (start < 0) i = forward ? k - 1 : n - k;
    else i = ((start + (forward ? k : -k)) % n + n) % n;
    if (i == start) break;
    if (fits(order[i])) return order[i];
  }
  return nullptr;
}

}  // namespace vcl
