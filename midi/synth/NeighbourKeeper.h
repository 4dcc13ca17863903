#pragma once
// Keeps the instruments next to channel 1's loaded, so that stepping through
// the instruments is instant. Three hidden channels hold the instrument
// before, the instrument itself and the one after (wrapping at the ends):
// a step in either direction then finds its samples already read, and none
// of the three is unloaded by a change between them.

#include <array>
#include <optional>
#include <span>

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

  // A program change was sent on `channel`. The keeper starts with the
  // first one on channel 1: only someone who changes instruments gains from
  // neighbours kept loaded, and reading them holds up the notes sent
  // meanwhile.
  void ProgramChanged(int channel) {
    if (channel == 0) started_ = true;
  }
  bool Started() const { return started_; }

  // Given the program of each synthesizer channel (kNoProgram where none is
  // selected; channel 1 counts as program 0 then), the next program change
  // that brings the hidden channels closer to holding channel 1's
  // instrument and its neighbours; nothing when they hold them all, or
  // before the keeper has started.
  std::optional<TChange> Next(std::span<const int> programs) const;

 private:
  bool started_ = false;
};

}  // namespace velmora::midi
