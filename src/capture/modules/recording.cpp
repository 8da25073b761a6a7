#include "capture/modules/recording.h"

#include "capture/modules/entry_points.h"
#include "capture/modules/modules.h"

namespace cap {
namespace {

const ModuleFile recording_module_file = OpenModuleFile(kRecordingModule);

}  // namespace

Result<std::unique_ptr<VideoFile>> OpenVideoFile(const std::string& path,
                                                 const RecordingFormat& format) {
  const Module& module = LoadModule(recording_module_file);
  const auto open = module.Entry<OpenVideoFileFn>(BROVELTA_OPEN_VIDEO_FILE);
  if (!open) return Fail("cannot load the AVI writer: " + module.Problem(BROVELTA_OPEN_VIDEO_FILE));
  Error error;
  std::unique_ptr<VideoFile> file(open(path.c_str(), &format, &error));
  if (!file) return error;
  return file;
}

Result<std::unique_ptr<SoundInput>> OpenSoundInput(const std::string& source) {
  const Module& module = LoadModule(recording_module_file);
  const auto open = module.Entry<OpenSoundInputFn>(BROVELTA_OPEN_SOUND_INPUT);
  if (!open) return Fail("cannot load the sound input: " + module.Problem(BROVELTA_OPEN_SOUND_INPUT));
  std::unique_ptr<SoundInput> input(open(source.c_str()));
  if (!input) return Fail("cannot open the sound input");
  return input;
}

}  // namespace cap
