// Windows side of the window API: the program's window-system names are the
// system's own. The Linux side, ours, is window_api/linux/winapi.h.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
