#pragma once
// The embedded synthesizer's channels: the sixteen that messages reach, and
// behind them hidden ones whose only job is to keep the samples of channel
// 1's neighbouring instruments loaded (NeighbourKeeper.h).

namespace velmora::midi {

inline constexpr int kMessageChannels = 16;
inline constexpr int kSynthChannels = 32;
inline constexpr int kDrumChannel = 9;  // channel 10
inline constexpr int kPrograms = 128;
// A channel that has no program selected yet.
inline constexpr int kNoProgram = -1;

// Which preset a program on a channel is: channel 10 plays the drum kits.
constexpr int PresetKey(int channel, int program) {
  return channel % kMessageChannels == kDrumChannel ? kPrograms + program : program;
}

}  // namespace velmora::midi
