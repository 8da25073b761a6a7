// For tests only.
#pragma once

#include <optional>
#include <vector>

#include "capture/drivers/registry.h"

namespace cap::testing {
// Makes capCreateCaptureWindowA fail, as it does when the system is out of
// window resources.
void RefuseCaptureWindows(bool refuse);
// Capture windows connect from `drivers` in place of the installed list,
// until called with nullopt.
void UseDrivers(std::optional<std::vector<DriverEntry>> drivers);
}  // namespace cap::testing
