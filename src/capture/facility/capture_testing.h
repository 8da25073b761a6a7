// For tests only: make capCreateCaptureWindowA fail, as it does when the
// system is out of window resources.
#pragma once

namespace cap::testing {
void RefuseCaptureWindows(bool refuse);
}
