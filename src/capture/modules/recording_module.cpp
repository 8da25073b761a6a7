// The recording module: the AVI writer and the sound input, which the
// capture facility loads when a recording starts, so the codec libraries and
// the sound client load only then.
#include <memory>
#include <string>

#include "capture/writers/avi.h"
#include "capture/modules/entry_points.h"
#include "capture/audio/chosen_input.h"
#include "capture/core/video_file.h"

namespace {

class AviVideoFile final : public cap::VideoFile {
 public:
  explicit AviVideoFile(std::unique_ptr<cap::AviWriter> w) : w_(std::move(w)) {}
  void LeadIn(std::uint64_t frames) override { w_->LeadIn(frames); }
  cap::Result<void> Write(const cap::RawFrame& frame) override { return w_->Write(frame); }
  cap::Result<void> WriteSound(const std::int16_t* samples, std::size_t count) override {
    return w_->WriteSound(samples, count);
  }
  cap::Result<void> Finish() override { return w_->Finish(); }
  std::uint64_t FramesWritten() const override { return w_->FramesWritten(); }
  std::uint64_t FramesDropped() const override { return w_->FramesDropped(); }

 private:
  std::unique_ptr<cap::AviWriter> w_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) cap::VideoFile* brovelta_open_video_file(
    const char* path, const cap::RecordingFormat* format, cap::Error* error) {
  try {
    auto writer = cap::AviWriter::Create(path, format->video, format->sound ? &*format->sound : nullptr);
    if (!writer) {
      if (error) *error = writer.error();
      return nullptr;
    }
    return new AviVideoFile(std::move(writer.value()));
  } catch (const std::exception& e) {
    if (error) *error = cap::Fail(e.what());
    return nullptr;
  }
}

extern "C" __attribute__((visibility("default"))) cap::SoundInput* brovelta_open_sound_input(const char* source) {
  try {
    return cap::OpenChosenInput(source ? source : "").release();
  } catch (const std::exception&) {
    return nullptr;
  }
}
