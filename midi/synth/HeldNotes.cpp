/*
 * Tracks held notes in a velocity table, with an atomic count of its nonzero entries kept in step.
 */
#include "midi/synth/HeldNotes.h"

#include <algorithm>

namespace velmora::midi {

void THeldNotes::Track(const TShortMsg& message) {
  if (!message.IsChannelMessage()) return;
  auto& velocity = velocities_[static_cast<std::size_t>(message.Channel())][static_cast<std::size_t>(message.Value1())];
  if (message.IsNoteOn()) {
    // A repeated note-on only replaces the velocity, so a single note-off still brings the count
    // back down.
    if (velocity == 0) ++count_;
    velocity = static_cast<std::uint8_t>(message.Value2());
  } else if (message.IsNoteOff() && velocity != 0) {
    --count_;
    velocity = 0;
  }
}

bool THeldNotes::AnyOn(int channel) const {
  const auto& notes = velocities_[static_cast<std::size_t>(channel)];
  return std::any_of(notes.begin(), notes.end(), [](std::uint8_t velocity) { return velocity != 0; });
}

}  // namespace velmora::midi
