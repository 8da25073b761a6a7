#include "capture/audio/chosen_input.h"

#include <algorithm>
#include <cstdio>

#include "capture/audio/pipewire_input.h"
#include "capture/audio/pulse_input.h"

namespace cap {
namespace {

// What PipeWire is given to link the source, however long the pulse server
// took: a session manager links a new stream in well under this.
constexpr std::chrono::milliseconds kGraphWait{500};

class ChosenInput final : public SoundInput {
 public:
  explicit ChosenInput(std::unique_ptr<PulseSoundInput> pulse) : pulse_(std::move(pulse)) {}

  std::optional<SoundFormat> WaitReady(std::chrono::milliseconds timeout) override {
    if (graph_) return graph_->WaitReady(timeout);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto format = pulse_->WaitReady(timeout);
    if (!format || tried_ || !pulse_->OnLocalPipeWire()) return format;
    tried_ = true;
    auto graph = OpenPipeWireInput(pulse_->SourceName(), *format);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (graph->WaitReady(std::max(left, kGraphWait))) {
      graph_ = std::move(graph);
      pulse_.reset();
      return format;
    }
    std::fprintf(stderr, "brovelta: sound through the pulse server: PipeWire did not give \"%s\": %s\n",
                 pulse_->SourceName().c_str(),
                 graph->Problem().empty() ? "not linked in time" : graph->Problem().c_str());
    return format;
  }

  void Take(std::vector<SoundBlock>& out, bool all) override { Current().Take(out, all); }
  std::int64_t HeardUs() const override { return Current().HeardUs(); }
  float TakePeak() override { return Current().TakePeak(); }
  SoundState State() const override { return Current().State(); }
  std::string Problem() const override { return Current().Problem(); }

 private:
  SoundInput& Current() const { return graph_ ? *graph_ : static_cast<SoundInput&>(*pulse_); }

  std::unique_ptr<PulseSoundInput> pulse_;
  std::unique_ptr<SoundInput> graph_;
  bool tried_ = false;
};

}  // namespace

std::unique_ptr<SoundInput> OpenChosenInput(const std::string& source) {
  return std::make_unique<ChosenInput>(OpenPulseInput(source));
}

}  // namespace cap
