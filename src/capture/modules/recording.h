// Opens a recording's file, and the sound input, through the recording
// module, loaded on first use.
#pragma once

#include <memory>
#include <string>

#include "capture/core/result.h"
#include "capture/core/sound_input.h"
#include "capture/core/video_file.h"

namespace cap {

Result<std::unique_ptr<VideoFile>> OpenVideoFile(const std::string& path,
                                                 const RecordingFormat& format);
// The sound input from the same module, already connecting; `source` empty
// for the server's default.
Result<std::unique_ptr<SoundInput>> OpenSoundInput(const std::string& source);

}  // namespace cap
