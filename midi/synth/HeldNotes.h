#pragma once
// The notes held now on each channel, with their velocities, whether or not
// they could sound yet. Before the SoundFont is in nothing can sound: the
// notes still held when it arrives start then, and those released meanwhile
// are not played late.

#include <array>
#include <atomic>
#include <cstdint>

#include "midi/ShortMessage.h"
#include "midi/synth/SynthChannels.h"

namespace velmora::midi {

class THeldNotes {
 public:
  // Follows a note-on or note-off (a note-on of velocity 0 included); other
  // messages change nothing. Under the caller's lock.
  void Track(const TShortMsg& message);

  // Whether any note is held; any thread, without the lock.
  bool Any() const { return count_ > 0; }
  // Under the caller's lock.
  bool AnyOn(int channel) const;
  // Calls play(channel, note, velocity) for every held note, channel by
  // channel and from the lowest note up. Under the caller's lock.
  template <typename Play>
  void ForEach(Play play) const {
    for (int channel = 0; channel < kMessageChannels; ++channel) {
      for (int note = 0; note < 128; ++note) {
        const int velocity = velocities_[static_cast<std::size_t>(channel)][static_cast<std::size_t>(note)];
        if (velocity != 0) play(channel, note, velocity);
      }
    }
  }

 private:
  std::array<std::array<std::uint8_t, 128>, kMessageChannels> velocities_{};
  std::atomic<int> count_{0};
};

}  // namespace velmora::midi
