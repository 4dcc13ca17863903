#pragma once
// The synthesizer's stream of PipeWire's own.

#include <chrono>
#include <memory>

#include "midi/synth/sinks/AudioSink.h"

namespace velmora::midi {

// Asks the graph for a quantum as short as its buffer, which adapts to how
// late the machine is unless `latency` pins it. Never null; Start fails
// without a PipeWire server that plays sound (and always in a build without
// libpipewire, where SystemSink.cpp stands in for it).
std::unique_ptr<TAudioSink> CreatePipeWireSink(std::chrono::microseconds latency = {});

}  // namespace velmora::midi
