// Windows side of the capture API: the system's own AVICAP32.DLL, its names
// from the system's headers. The Linux side, ours, is capture_api/linux/avicap.h.
#pragma once

#include "winapi.h"
#include <vfw.h>
