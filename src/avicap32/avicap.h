// On Windows the capture facility is the system's own, AVICAP32.DLL: the
// program's capture names come from the system's headers.
#pragma once

#include "winapi.h"
#include <vfw.h>
