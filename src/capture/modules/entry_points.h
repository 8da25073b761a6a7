// What each module exports, by name, and the shape of each entry point. The
// program's side finds them through modules.h; a module's side
// defines them as extern "C" functions of these types. Nothing may unwind
// across an entry point: each catches what it throws and answers with null.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capture/core/camera.h"
#include "capture/core/result.h"
#include "capture/core/sound_input.h"
#include "capture/core/video_file.h"

namespace cap {

struct PipeWireNode;

// The recording module: the AVI writer and the sound input.
inline constexpr const char* kRecordingModule = "brovelta-avi.so";
// On failure it returns null and fills `error`.
extern "C" typedef VideoFile* (*OpenVideoFileFn)(const char* path, const RecordingFormat* format,
                                                Error* error);
#define BROVELTA_OPEN_VIDEO_FILE "brovelta_open_video_file"
// `source` is a source name, or empty for the server's default.
extern "C" typedef SoundInput* (*OpenSoundInputFn)(const char* source);
#define BROVELTA_OPEN_SOUND_INPUT "brovelta_open_sound_input"

// The PipeWire camera driver.
inline constexpr const char* kPipeWireModule = "brovelta-pipewire.so";
// Fills `nodes` with the session's cameras (see ListPipeWireNodes).
extern "C" typedef void (*ListPipeWireNodesFn)(std::vector<PipeWireNode>* nodes);
#define BROVELTA_LIST_PIPEWIRE_NODES "brovelta_list_pipewire_nodes"
// Fills `camera` or `error` (see ConnectPipeWire).
extern "C" typedef void (*ConnectPipeWireFn)(const std::string* target, const std::string* name,
                                             std::unique_ptr<Camera>* camera, Error* error);
#define BROVELTA_CONNECT_PIPEWIRE "brovelta_connect_pipewire"

}  // namespace cap
