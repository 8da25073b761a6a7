// Opens a recording's file through the writer module, loaded on first use.
#pragma once

#include <memory>
#include <string>

#include "result.h"
#include "video_file.h"

namespace cap {

Result<std::unique_ptr<VideoFile>> OpenVideoFile(const std::string& path,
                                                 const RecordingFormat& format);

}  // namespace cap
