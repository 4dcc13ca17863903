// What came before the SoundFont, applied once it is in: the instruments
// chosen meanwhile are selected, and the notes still held start.

#include <algorithm>

#include "midi/synth/SynthState.h"

namespace velmora::midi {

void TSynthState::ReplayWhatCameBeforeTheFont() {
  std::unique_lock lock(Mutex);
  // Reading a preset's samples takes long and happens with Mutex free;
  // program changes that come in meanwhile make another round.
  for (;;) {
    std::array<int, kMessageChannels> wanted{};
    for (int channel = 0; channel < kMessageChannels; ++channel) {
      int program = PendingPrograms[static_cast<std::size_t>(channel)];
      // The keyboard's channel is played first, and a held note needs a
      // preset.
      if (program == kNoProgram && (channel == Options.Channel || Held.AnyOn(channel))) program = 0;
      wanted[static_cast<std::size_t>(channel)] = program;
    }
    if (std::equal(wanted.begin(), wanted.end(), Programs.begin())) break;
    lock.unlock();
    // Only this thread writes Programs until the font counts as loaded.
    for (int channel = 0; channel < kMessageChannels; ++channel) {
      const int program = wanted[static_cast<std::size_t>(channel)];
      if (program != kNoProgram && program != Programs[static_cast<std::size_t>(channel)]) {
        fluid_synth_program_change(Synth, channel, program);
      }
    }
    lock.lock();
    std::copy(wanted.begin(), wanted.end(), Programs.begin());
  }
  Held.ForEach([this](int channel, int note, int velocity) { fluid_synth_noteon(Synth, channel, note, velocity); });
  // The stream restarts before anyone learns the font is in (Wake never
  // blocks).
  if (Held.Any() && Gate.Wake() && Sink) Sink->Wake();
  FontLoaded = true;
  LoadDone = true;
  lock.unlock();
  Changed.notify_all();
}

}  // namespace velmora::midi
