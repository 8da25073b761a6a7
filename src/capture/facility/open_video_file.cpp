#include "open_video_file.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

namespace cap {
namespace {

std::string ExecutableDir() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, size_t(n));
  return path.substr(0, path.rfind('/'));
}

struct Module {
  OpenVideoFileFn open = nullptr;
  OpenSoundInputFn open_sound = nullptr;
  std::string error;
};

// Loaded once and kept: the writer's code must outlive every file it made.
const Module& LoadModule() {
  static const Module module = [] {
    Module m;
    // Beside the executable first (the build tree), then where an install
    // puts it relative to the executable, then where it was configured to
    // be installed, then the tree it was built in.
    const std::vector<std::string> places = {
        ExecutableDir() + "/" BROVELTA_AVI_MODULE_NAME,
        ExecutableDir() + "/" BROVELTA_AVI_MODULE_RELATIVE,
        BROVELTA_AVI_MODULE_INSTALLED,
        BROVELTA_AVI_MODULE_BUILT,
    };
    for (const std::string& place : places) {
      void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        if (m.error.empty()) m.error = dlerror();
        continue;
      }
      m.open = reinterpret_cast<OpenVideoFileFn>(dlsym(handle, BROVELTA_OPEN_VIDEO_FILE));
      m.open_sound = reinterpret_cast<OpenSoundInputFn>(dlsym(handle, BROVELTA_OPEN_SOUND_INPUT));
      if (m.open) return m;
      m.error = place + ": no " BROVELTA_OPEN_VIDEO_FILE;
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
