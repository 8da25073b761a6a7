// Keeping the file on disk complete while it grows: the sizes and counts a
// reader trusts are rewritten at every commit, and after a failed write the
// file is cut back to the last state they describe.
#include <unistd.h>

#include <cerrno>

#include "capture/writers/avi_state.h"

namespace cap {
namespace {

constexpr std::int64_t kRiffLimit = std::int64_t(1) << 30;  // where the muxer opens an AVIX

}  // namespace

// Pushes everything to the file and rewrites the sizes and counts so that a
// reader sees exactly the frames so far.
Result<void> AviWriter::State::Commit() {
  AVIOContext* pb = out->avio();
  avio_flush(pb);
  if (out->error()) return Fault("cannot write", out->error());
  const std::int64_t end = avio_tell(pb);
  if (end - (fields.riff + 8) > kRiffLimit) {
    // The muxer has opened (or is about to open) a new RIFF: follow it.
    std::int64_t next = FindNextRiff(fd.get(), committed_end, end);
    if (next > fields.riff) {
      // The muxer's count there already includes the frame that opened the
      // new RIFF; it must say what the first RIFF's idx1 holds.
      if (fields.avih_frames >= 0 && !SetFirstRiffFrames(fd.get(), fields))
        return Fault("cannot write", errno ? errno : EIO);
      fields.riff = next;
      fields.movi = next + 12;
      fields.avih_frames = -1;  // counts the first RIFF only: final now
    }
  }
  if (!PatchRiffFields(fd.get(), fields, end, std::uint32_t(slots), std::uint32_t(sound_frames)))
    return Fault("cannot write", errno ? errno : EIO);
  committed_end = end;
  committed_slots = slots;
  committed_sound = sound_frames;
  committed_at_us = MonotonicUs();
  return {};
}

// After a write failed the muxer's view of the file can no longer be
// trusted; keep what was last known complete.
void AviWriter::State::Salvage() {
  broken = true;
  if (committed_end > 0) {
    (void)!::ftruncate(fd.get(), committed_end);
    PatchRiffFields(fd.get(), fields, committed_end, std::uint32_t(committed_slots),
                    std::uint32_t(committed_sound));
  }
}

// A reader of the file while it grows, or after a kill, sees at most about
// a second less than was written.
Result<void> AviWriter::State::CommitIfDue() {
  if (slots - committed_slots < slots_per_commit && MonotonicUs() - committed_at_us < 1'000'000)
    return {};
  if (auto r = Commit(); !r) {
    Salvage();
    return r;
  }
  return {};
}

}  // namespace cap
