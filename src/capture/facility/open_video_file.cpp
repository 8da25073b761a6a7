#include "open_video_file.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "unique_fd.h"
#include "module_dir.h"

namespace cap {
namespace {

// The module's file, opened when the program starts and loaded through that
// descriptor on the first recording: a package removed or upgraded while the
// program runs leaves it the very module it started with, while the codec
// libraries still stay out of start-up.
struct ModuleFile {
  std::string place;
  UniqueFd fd;
  std::string error;
};

ModuleFile OpenModuleFile(const char* name) {
  ModuleFile f;
  const std::string dir = ModuleDir();
  if (dir.empty()) {
    f.error = "no module folder for a program run from outside its install or build tree";
    return f;
  }
  f.place = dir + "/" + name;
  f.fd = UniqueFd(open(f.place.c_str(), O_RDONLY | O_CLOEXEC));
  if (!f.fd) f.error = f.place + ": " + std::strerror(errno);
  return f;
}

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
    const ModuleFile& file = avi_module_file;
    if (!file.fd) {
      m.error = file.error;
      return m;
    }
    const std::string place = file.place;
    const std::string through = "/proc/self/fd/" + std::to_string(file.fd.get());
    void* handle = dlopen(through.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      m.error = place + ": " + dlerror();
      return m;
    }
    m.open = reinterpret_cast<OpenVideoFileFn>(dlsym(handle, BROVELTA_OPEN_VIDEO_FILE));
    m.open_sound = reinterpret_cast<OpenSoundInputFn>(dlsym(handle, BROVELTA_OPEN_SOUND_INPUT));
    if (!m.open) {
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
