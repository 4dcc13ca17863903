#pragma once
// The synthesizer's stream on the desktop's sound server (PulseAudio, or
// PipeWire's pulse server). Kept over FluidSynth's own pulseaudio driver for
// its gaps, underruns and idle CPU at a like key to onset (docs/benchmarks.md,
// What each part buys).

#include <chrono>
#include <memory>

#include "midi/synth/sinks/AudioSink.h"

namespace velmora::midi {

// Its buffer adapts to how late the machine is, unless `latency` pins it.
// Never null; Start fails without a server.
std::unique_ptr<TAudioSink> CreatePulseSink(std::chrono::microseconds latency = {});

}  // namespace velmora::midi
