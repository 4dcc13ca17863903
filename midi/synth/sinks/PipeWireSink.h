#pragma once
// The synthesizer's stream of PipeWire's own. Kept over the pulse stream
// through pipewire-pulse for its key to onset (docs/benchmarks.md, What each
// part buys).

#include <chrono>
#include <cstdint>
#include <memory>

#include "midi/synth/sinks/AudioSink.h"

struct spa_buffer;
struct spa_data;

namespace velmora::midi {

// Asks the graph for a quantum as short as its buffer, which adapts to how
// late the machine is unless `latency` pins it. Never null; Start fails
// without a PipeWire server that plays sound (and always in a build without
// libpipewire, where SystemSink.cpp stands in for it).
std::unique_ptr<TAudioSink> CreatePipeWireSink(std::chrono::microseconds latency = {});

// The plane of a dequeued buffer that a cycle's frames go to, and how many
// stereo frames to render there: those the cycle asks for (`requested`, 0
// when it does not say), at most what the plane holds. No plane where the
// buffer has none, or its first has no memory or no chunk to describe what
// was written.
struct TOutputPlane {
  spa_data* Plane = nullptr;
  std::uint32_t Frames = 0;
};
TOutputPlane OutputPlaneOf(const spa_buffer& buffer, std::uint64_t requested);

}  // namespace velmora::midi
