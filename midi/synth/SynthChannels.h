#pragma once
// The embedded synthesizer's channels and programs.

namespace velmora::midi {

inline constexpr int kMessageChannels = 16;
inline constexpr int kDrumChannel = 9;  // channel 10
inline constexpr int kPrograms = 128;
// A channel that has no program selected yet.
inline constexpr int kNoProgram = -1;

// Which preset a program on a channel is: channel 10 plays the drum kits.
constexpr int PresetKey(int channel, int program) { return channel == kDrumChannel ? kPrograms + program : program; }

}  // namespace velmora::midi
