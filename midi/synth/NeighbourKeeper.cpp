/*
 * Proposes one program change at a time, working only from the programs passed in and remembering
 * none it proposed.
 */
#include "midi/synth/NeighbourKeeper.h"

#include <algorithm>

#include "midi/synth/SynthChannels.h"

namespace velmora::midi {

std::optional<TNeighbourKeeper::TChange> TNeighbourKeeper::Next(std::span<const int> programs) const {
  if (!started_) return std::nullopt;
  const int own = programs[static_cast<std::size_t>(channel_)];
  const int current = own == kNoProgram ? 0 : own;
  // Adding kPrograms - 1 keeps the remainder from going negative: program 0 wants kPrograms - 1, 0
  // and 1.
  const std::array<int, 3> wanted = {(current + kPrograms - 1) % kPrograms, current, (current + 1) % kPrograms};
  const auto programOf = [&programs](int channel) { return programs[static_cast<std::size_t>(channel)]; };
  for (const int program : wanted) {
    if (std::any_of(kChannels.begin(), kChannels.end(), [&](int channel) { return programOf(channel) == program; }))
      continue;
    // The first hidden channel whose program is no longer wanted takes it.
    for (const int channel : kChannels) {
      // Stepping from 5 to 6 with 4, 5 and 6 held changes only the channel holding 4, to 7.
      if (std::find(wanted.begin(), wanted.end(), programOf(channel)) == wanted.end()) return TChange{channel, program};
    }
  }
  return std::nullopt;
}

}  // namespace velmora::midi
