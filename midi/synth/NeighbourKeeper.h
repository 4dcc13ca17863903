#pragma once
// Keeps the instruments next to those of the keyboard's channel loaded, so
// that stepping through the instruments is instant. Three hidden channels hold the instrument
// before, the instrument itself and the one after (wrapping at the ends):
// a step in either direction then finds its samples already read, and none
// of the three is unloaded by a change between them.

#include <array>
#include <optional>
#include <span>

#include "midi/synth/SynthChannels.h"

namespace velmora::midi {

class TNeighbourKeeper {
 public:
  // The hidden channels, behind the sixteen that messages reach.
  static constexpr std::array<int, 3> kChannels{16, 17, 18};

  struct TChange {
    int Channel;
    int Program;
    bool operator==(const TChange&) const = default;
  };

  // For the keyboard's channel (0 to 15). The hidden channels play
  // melodic instruments: on the drum channel there is nothing to keep.
  explicit TNeighbourKeeper(int channel = 0) : channel_(channel) {}

  // A program change was sent on `channel`. The keeper starts with the
  // first one on the keyboard's channel: only someone who changes
  // instruments gains from neighbours kept loaded, and reading them holds up
  // the notes sent meanwhile.
  void ProgramChanged(int channel) {
    if (channel == channel_ && channel_ != kDrumChannel) started_ = true;
  }
  bool Started() const { return started_; }

  // Given the program of each synthesizer channel (kNoProgram where none is
  // selected; the keyboard's channel counts as program 0 then), the next
  // program change that brings the hidden channels closer to holding the
  // keyboard's instrument and its neighbours; nothing when they hold them
  // all, or before the keeper has started.
  std::optional<TChange> Next(std::span<const int> programs) const;

 private:
  int channel_;
  bool started_ = false;
};

}  // namespace velmora::midi
