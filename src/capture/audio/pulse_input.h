// The user's sound input through libpulse, which reaches PulseAudio and
// PipeWire's pulse server alike. Everything that talks to the server runs
// on libpulse's own thread: a server that is slow, frozen or gone costs the
// caller nothing but the sound.
#pragma once

#include <memory>
#include <string>

#include "capture/core/sound_input.h"

namespace cap {

class PulseSoundInput : public SoundInput {
 public:
  // Once running: the source's name on the server (the default resolved),
  // and whether the server is PipeWire's pulse server on this machine, whose
  // graph can then be read directly (pipewire_input.h).
  virtual std::string SourceName() const = 0;
  virtual bool OnLocalPipeWire() const = 0;
};

// Starts connecting and returns at once; never spawns a server. `source`
// names a source, empty = the server's default. 16-bit PCM at the source's
// rate, its channels up to two.
std::unique_ptr<PulseSoundInput> OpenPulseInput(const std::string& source);

}  // namespace cap
