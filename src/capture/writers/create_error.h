// Why a new file could not be made, in the causes a user is told.
#pragma once

#include <string>

#include "capture/core/result.h"

namespace cap {

// The failure of an open(O_CREAT) of `created` that set `err`, reported as
// `what` "`path`": .... Folders that are there but take no new files (/proc
// and its like answer "no such file") are told as a refusal, not as a
// folder that does not exist.
Error CreateFailure(const std::string& what, const std::string& path, const std::string& created, int err);

}  // namespace cap
