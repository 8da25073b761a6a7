#include "open_video_file.h"

#include <dlfcn.h>

#include <string>

#include "modules.h"

namespace cap {
namespace {

const ModuleFile avi_module_file = OpenModuleFile(BROVELTA_AVI_MODULE);

struct Module {
  OpenVideoFileFn open = nullptr;
  OpenSoundInputFn open_sound = nullptr;
  std::string error;
};

// Loaded once and kept: the writer's code must outlive every file it made.
const Module& LoadModule() {
  static const Module module = [] {
    Module m;
    void* handle = LoadModuleFile(avi_module_file, &m.error);
    if (!handle) return m;
    m.open = reinterpret_cast<OpenVideoFileFn>(dlsym(handle, BROVELTA_OPEN_VIDEO_FILE));
    m.open_sound = reinterpret_cast<OpenSoundInputFn>(dlsym(handle, BROVELTA_OPEN_SOUND_INPUT));
    if (!m.open) {
      m.error = avi_module_file.place + ": no " BROVELTA_OPEN_VIDEO_FILE;
      dlclose(handle);
    }
    return m;
  }();
  return module;
}

}  // namespace

Result<std::unique_ptr<VideoFile>> OpenVideoFile(const std::string& path,
                                                 const RecordingFormat& format) {
  const Module& module = LoadModule();
  if (!module.open) return Fail("cannot load the AVI writer: " + module.error);
  Error error;
  std::unique_ptr<VideoFile> file(module.open(path.c_str(), &format, &error));
  if (!file) return error;
  return file;
}

Result<std::unique_ptr<SoundInput>> OpenSoundInput(const std::string& source) {
  const Module& module = LoadModule();
  if (!module.open_sound) return Fail("cannot load the sound input: " + module.error);
  std::unique_ptr<SoundInput> input(module.open_sound(source.c_str()));
  if (!input) return Fail("cannot open the sound input");
  return input;
}

}  // namespace cap
