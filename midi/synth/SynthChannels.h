#pragma once
// The embedded synthesizer's channels.

namespace velmora::midi {

inline constexpr int kMessageChannels = 16;
// A channel that has no program selected yet.
inline constexpr int kNoProgram = -1;

}  // namespace velmora::midi
